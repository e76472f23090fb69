/*
 * Shows, read-only, the contract restrictions on the menu of one branch, service and month, and
 * marks those the menu breaks. CriaRestricoes turns the caller's values into a request, creates
 * the screen, loads it through FormCreate and then waits in a local event loop until the screen
 * closes. The rows arrive from the server in one call and go into a client data set, whose
 * calculated fields supply display texts for the grid. The flag IDINFRINGIDA decides the red rows,
 * the "Sim" column and the count in the summary line.
 */
#include "Cli_pla00113.h"

#include "host/data/client_data_set.h"
#include "host/data/data_set_error.h"
#include "host/data/data_source.h"
#include "host/ui/widgets/accessible_names.h"
#include "host/net/connection_caller.h"
#include "host/net/net_connection.h"
#include "protocol/aprov_card_fili_client.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/services/show_avi.h"
#include "host/ui/widgets/button_flat.h"
#include "host/ui/widgets/data_grid.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScopeGuard>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

namespace pla00113 {

// Becomes null by itself when the screen is destroyed, so it never dangles between calls.
QPointer<TfrmRestrCardapio> frmRestrCardapio;

namespace {

using wire::FieldType;

const QColor kBrokenBackground(255, 205, 205);
// Also colours the summary line as soon as one restriction is broken.
const QColor kBrokenText(150, 0, 0);

// A field without a label is hidden: it carries data for calculations and drawing, as IDINFRINGIDA
// does, and is not meant for the user. A width of 0 leaves the field's default display width.
host::Field *declare(host::ClientDataSet *ds, const QString &name, FieldType type, int size, const QString &label = {},
                     int width = 0)
{
    host::Field *f = ds->addField(name, type, size);
    if (label.isEmpty())
        f->setVisible(false);
    else
        f->setDisplayLabel(label);
    if (width > 0)
        f->setDisplayWidth(width);
    return f;
}

// Read-only alone would still let the field take the focus; NoFocus also keeps it out of the Tab
// order and away from clicks.
QLineEdit *shownValue(QWidget *parent, const char *name, int width)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setFixedWidth(width);
    return e;
}

} // namespace

// The order of the steps matters: the grid attaches to the data source made by buildDataSet, and
// the width at the end is summed from the grid's columns. The request is not known yet, so no data
// is loaded here; FormCreate does that.
TfrmRestrCardapio::TfrmRestrCardapio(QWidget *parent) : host::TfrmRotiGeral(parent)
{
    setObjectName(QStringLiteral("frmRestrCardapio"));
    setWindowTitle(QStringLiteral("Restrições Contratuais do Cardápio"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Keeps the user out of the application's other windows while CriaRestricoes waits in its
    // nested loop, even though control has returned to event processing.
    setWindowModality(Qt::ApplicationModal);
    lblCodTela->setText(QStringLiteral("PLA00113"));

    // nothing to confirm here: the only action is to close
    sbtConfirma->setVisible(false);
    sbtCancel->setText(QStringLiteral("Fechar"));
    sbtCancel->setHint(QStringLiteral("Fechar"));
    sbtCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    sbtCancel->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    sbtCancel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Escape leaves as "Fechar" does, as in any dialog
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, sbtCancel, &QAbstractButton::click);

    buildDataSet();
    buildControls();

    netAprovCardFili = new host::TNetConnection(this);
    netAprovCardFili->setObjectName(QStringLiteral("netAprovCardFili"));
    netAprovCardFili->setServerName(QString::fromLatin1(protocol::aprov_card_fili::Module));
    netAprovCardFili->setThrowException(false);
    netAprovCardFili->setBeforeConnect(host::setSessionServer);

    // wide enough for the grid's columns in the font in use, beside the button column
    int columns = 0;
    for (int c = 0; c < dbgRestricoes->model()->columnCount(); ++c)
        columns += dbgRestricoes->columnWidth(c);
    // The floor of 700 applies until the columns pass 550 pixels: columns of 500 give 700, columns
    // of 600 give 750.
    setClientSize(qMax(700, columns + 150), 330);
}

QSize TfrmRestrCardapio::sizeHint() const { return minimumSize(); }

// Declares the fields before any data arrives, so that the constructor can already measure the
// grid's columns. Labelled fields are the visible ones; the codes and names declared last only
// feed the calculated texts and the row colour.
void TfrmRestrCardapio::buildDataSet()
{
    cdsRestricoes = new host::ClientDataSet(this);
    cdsRestricoes->setObjectName(QStringLiteral("cdsRestricoes"));
    declare(cdsRestricoes, QStringLiteral("NRRESTRCONTR"), FieldType::Integer, 0);
    declare(cdsRestricoes, QStringLiteral("DSRESTRCONTR"), FieldType::String, 80, QStringLiteral("Restrição"), 32);
    declare(cdsRestricoes, QStringLiteral("IDTIPORESTR"), FieldType::FixedString, 1);
    declare(cdsRestricoes, QStringLiteral("DSTIPORESTR"), FieldType::String, 20, QStringLiteral("Tipo"), 11);
    cdsRestricoes->addCalculatedField(QStringLiteral("DSITEM"), FieldType::String, 80)
        ->setDisplayLabel(QStringLiteral("Categoria ou produto"));
    cdsRestricoes->fieldByName(QStringLiteral("DSITEM"))->setDisplayWidth(26);
    declare(cdsRestricoes, QStringLiteral("QTPLANEJADO"), FieldType::Integer, 0, QStringLiteral("Dias planejados"), 8);
    declare(cdsRestricoes, QStringLiteral("QTLIMITE"), FieldType::Integer, 0, QStringLiteral("Limite"), 6);
    cdsRestricoes->addCalculatedField(QStringLiteral("DSINFRINGIDA"), FieldType::String, 3)
        ->setDisplayLabel(QStringLiteral("Infringida"));
    declare(cdsRestricoes, QStringLiteral("CDCATEPROD"), FieldType::String, 6);
    declare(cdsRestricoes, QStringLiteral("NMCATEPROD"), FieldType::String, 40);
    declare(cdsRestricoes, QStringLiteral("CDPRODUTO"), FieldType::String, 10);
    declare(cdsRestricoes, QStringLiteral("NMPRODUTO"), FieldType::String, 60);
    declare(cdsRestricoes, QStringLiteral("IDINFRINGIDA"), FieldType::FixedString, 1);

    // An empty product code means the restriction applies to a whole category. Category "12" named
    // "Carnes" without a product gives "Categoria 12 - Carnes"; with product "345" named "Arroz"
    // the text is "Produto 345 - Arroz" and the category is not shown.
    cdsRestricoes->setOnCalcFields([](host::ClientDataSet &ds) {
        const QString product = ds.fieldByName(QStringLiteral("CDPRODUTO"))->asString();
        const QString item = product.isEmpty()
            ? QStringLiteral("Categoria %1 - %2")
                  .arg(ds.fieldByName(QStringLiteral("CDCATEPROD"))->asString(),
                       ds.fieldByName(QStringLiteral("NMCATEPROD"))->asString())
            : QStringLiteral("Produto %1 - %2").arg(product, ds.fieldByName(QStringLiteral("NMPRODUTO"))->asString());
        ds.fieldByName(QStringLiteral("DSITEM"))->setValue(item);
        // Only an exact "S" counts as broken; any other value, empty included, reads "Não".
        // drawCell and the count in GetDetalheRestricoes make the same comparison, and the three
        // must change together or colour, text and summary will disagree.
        const bool broken = ds.fieldByName(QStringLiteral("IDINFRINGIDA"))->asString() == QLatin1String("S");
        ds.fieldByName(QStringLiteral("DSINFRINGIDA"))
            ->setValue(broken ? QStringLiteral("Sim") : QStringLiteral("Não"));
    });
    cdsRestricoes->setBeforeInsert([](host::ClientDataSet &) { return false; });
    cdsRestricoes->setBeforeDelete([](host::ClientDataSet &) { return false; });

    dtsRestricoes = new host::DataSource(cdsRestricoes, this);
    dtsRestricoes->setObjectName(QStringLiteral("dtsRestricoes"));
}

void TfrmRestrCardapio::buildControls()
{
    auto *header = new QGridLayout;
    header->setContentsMargins(0, 0, 0, 0);
    const auto caption = [this](const QString &text, QWidget *field) {
        auto *l = new QLabel(text, grbDadosRel);
        host::linkCaption(l, field);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    // The three fields are created before the layout is filled because each caption is linked to
    // its field as it is made.
    edtFilial = shownValue(grbDadosRel, "edtFilial", 60);
    edtServico = shownValue(grbDadosRel, "edtServico", 70);
    edtMes = shownValue(grbDadosRel, "edtMes", 80);
    header->addWidget(caption(QStringLiteral("Filial"), edtFilial), 0, 0);
    header->addWidget(edtFilial, 0, 1);
    header->addWidget(caption(QStringLiteral("Serviço"), edtServico), 0, 2);
    header->addWidget(edtServico, 0, 3);
    header->addWidget(caption(QStringLiteral("Cardápio de"), edtMes), 0, 4);
    header->addWidget(edtMes, 0, 5);
    // Column 6 holds nothing and takes all the spare width, which keeps the captions and values
    // together on the left.
    header->setColumnStretch(6, 1);

    dbgRestricoes = new host::DataGrid(grbDadosRel);
    dbgRestricoes->setObjectName(QStringLiteral("dbgRestricoes"));
    dbgRestricoes->setAccessibleName(QStringLiteral("Restrições"));
    dbgRestricoes->setDataSource(dtsRestricoes);
    // the last column takes the room left, so a short list does not sit in an empty grid
    dbgRestricoes->horizontalHeader()->setStretchLastSection(true);
    // The result tells whether drawCell painted the cell itself; false leaves it to the grid's
    // normal drawing.
    dbgRestricoes->setOnDrawColumnCell([this](QPainter *p, const QStyleOptionViewItem &o, host::Field *f, int record) {
        return drawCell(p, o, f, record);
    });

    lblResumo = new QLabel(grbDadosRel);
    lblResumo->setObjectName(QStringLiteral("lblResumo"));

    auto *area = new QVBoxLayout(grbDadosRel);
    area->setContentsMargins(4, 4, 4, 4);
    area->addLayout(header);
    area->addWidget(dbgRestricoes, 1);
    area->addWidget(lblResumo);
}

// A broken restriction's row is red, so that it stands out before its "Sim" is read.
bool TfrmRestrCardapio::drawCell(QPainter *painter, const QStyleOptionViewItem &option, host::Field *, int record) const
{
    const host::Field *broken = cdsRestricoes->findField(QStringLiteral("IDINFRINGIDA"));
    // The range is checked before valueAt is called, since a paint request can name a row the data
    // set does not hold: with 3 records, record 3 is already outside. Such cells and those of
    // unbroken rows are left to the grid.
    if (!broken || record < 0 || record >= cdsRestricoes->recordCount()
        || cdsRestricoes->valueAt(record, *broken).toText() != QLatin1String("S"))
        return false;
    QStyleOptionViewItem opt = option;
    // A selected row keeps the style's highlight, otherwise the current row could not be told
    // apart among broken ones.
    if (!(opt.state & QStyle::State_Selected))
        opt.backgroundBrush = kBrokenBackground;
    opt.palette.setColor(QPalette::Text, kBrokenText);
    // The option may carry no widget, in which case the application's style does the drawing.
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    return true;
}

// Needs the request to be set beforehand, as both the header fields and the server call read it.
// An exception from the load passes on to the caller, so the screen is not shown without its data.
void TfrmRestrCardapio::FormCreate()
{
    host::TfrmRotiGeral::FormCreate();
    edtFilial->setText(m_request.branch);
    edtServico->setText(m_request.service);
    edtMes->setText(m_request.month.toString(QStringLiteral("MM/yyyy")));
    // Closes the connection only if the load throws. On success the guard is dismissed and the
    // connection stays as it is until FormClose closes it.
    auto closeOnFailure = qScopeGuard([this] { netAprovCardFili->close(); });
    GetDetalheRestricoes();
    closeOnFailure.dismiss();
}

// Replaces the rows with the server's answer, then refreshes the count and the summary. A refusal
// by the server and data that does not fit the data set are reported with the same sentence, each
// with its own reason filled in.
void TfrmRestrCardapio::GetDetalheRestricoes()
{
    const QString failed = QStringLiteral("Não foi possível obter as restrições contratuais do cardápio: %1");
    try {
        // Lives inside the try block, so it is already destroyed when a catch clause shows its
        // message.
        host::WaitIndicator wait(QStringLiteral("Verificando restrições contratuais no servidor..."));
        cdsRestricoes->setData(host::ClientOf<protocol::aprov_card_fili::AprovCardFiliClient>(*netAprovCardFili)
                                   ->GetDetalheRestricoes(m_request.branch, m_request.service, m_request.month));
    } catch (const host::ServerError &e) {
        host::MensErro(failed.arg(e.message()), true);
    } catch (const host::DataSetError &e) {
        host::MensErro(failed.arg(e.message()), true);
    }

    // Reset first so that a repeated load does not add to the old count. Flags "S", "N", "S" give
    // 2, which the summary shows as 2 de 3.
    m_infringidas = 0;
    const host::Field *broken = cdsRestricoes->fieldByName(QStringLiteral("IDINFRINGIDA"));
    for (int i = 0; i < cdsRestricoes->recordCount(); ++i)
        if (cdsRestricoes->valueAt(i, *broken).toText() == QLatin1String("S"))
            ++m_infringidas;
    cdsRestricoes->first();
    showSummary();
}

void TfrmRestrCardapio::showSummary()
{
    const int total = cdsRestricoes->recordCount();
    QPalette p = lblResumo->palette();
    // The normal colour comes from the screen's palette and not from the label's, because the
    // label's may still hold the red of an earlier call.
    p.setColor(QPalette::WindowText, m_infringidas > 0 ? kBrokenText : palette().color(QPalette::WindowText));
    lblResumo->setPalette(p);
    // The empty list is tested first: its broken count is 0 too, and it would otherwise be
    // reported as breaking none of 0 restrictions.
    if (total == 0)
        lblResumo->setText(QStringLiteral("Este serviço não tem restrições contratuais."));
    else if (m_infringidas == 0)
        lblResumo->setText(QStringLiteral("O cardápio não infringe nenhuma das %1 restrições contratuais.").arg(total));
    else
        lblResumo->setText(
            QStringLiteral("Restrições infringidas pelo cardápio: %1 de %2.").arg(m_infringidas).arg(total));
}

// The signal comes last because it ends the wait in CriaRestricoes, after which the screen is
// deleted.
void TfrmRestrCardapio::FormClose()
{
    host::TfrmRotiGeral::FormClose();
    netAprovCardFili->close();
    Q_EMIT closed();
}

// Returns only when the screen has gone, so to the caller it behaves like a modal dialog. An
// exception while reading the values leaves before any screen exists.
void CriaRestricoes(const QVariantList &values)
{
    const RestrictionRequest request = RestrictionRequest::fromValues(values);
    const host::Services *s = host::Services::current();
    // The main form, when there is one, owns the screen and may destroy it during the wait. The
    // guarded pointer is then null and the deletion below does nothing, so the screen is not
    // deleted twice.
    QPointer<TfrmRestrCardapio> screen = new TfrmRestrCardapio(s ? s->mainForm() : nullptr);
    // the screen goes with the call, however the call ends
    const auto dispose = qScopeGuard([&screen] { delete screen.data(); });
    frmRestrCardapio = screen;
    // Must precede FormCreate, which sends the request to the server. If that load throws, the
    // guard above deletes the screen before it was ever shown.
    screen->setRequest(request);
    screen->FormCreate();

    QEventLoop loop;
    QObject::connect(screen, &TfrmRestrCardapio::closed, &loop, &QEventLoop::quit);
    // Covers a screen destroyed without passing through FormClose, for instance with its parent or
    // by finalizeUnit; without it the loop would have nothing to end it.
    QObject::connect(screen, &QObject::destroyed, &loop, &QEventLoop::quit);
    screen->show();
    loop.exec();
}

// After a completed call the pointer is already null and deleting it does nothing. Otherwise this
// destroys the open screen, whose destroyed signal asks the waiting loop to quit.
void finalizeUnit() { delete frmRestrCardapio.data(); }

} // namespace pla00113
