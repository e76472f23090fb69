/*
 * Builds the screen on which a branch approves menus, prepares it from the server and manages its
 * single open instance. The constructor creates data sets, criteria, grid, connections, messages
 * and handlers without contacting a server; FormCreate then applies the login's branch mode, opens
 * the connection, and reads the operator's access and the cost types. CriaLibCardFilial runs both
 * steps and shows the result, or shows again the screen that is already open. The flag boCriado,
 * the pointer frmAprovCardFil and the branch list stListFili live outside the instance, so
 * closing, destroying and unloading must keep them in step.
 */
#include "Cli_pla07600.h"

#include "focus_chain.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/ui/widgets/accessible_names.h"
#include "host/db/adoib_query.h"
#include "host/net/net_connection.h"
#include "protocol/cust_prod.h"
#include "host/services/cost_types.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/services/show_avi.h"
#include "host/ui/widgets/btn_pesquisa.h"
#include "host/ui/widgets/button_flat.h"
#include "host/ui/widgets/data_grid.h"
#include "host/ui/widgets/data_grid_model.h"
#include "host/ui/widgets/data_memo.h"
#include "host/ui/widgets/date_edit_plus.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace pla07600 {

namespace {

using wire::FieldType;

// QPalette() is the application's palette at the moment of the call. Callers store the colour in a
// widget, so a later theme change does not reach widgets already coloured.
QColor infoBackground() { return QPalette().color(QPalette::ToolTipBase); }
QColor buttonFace() { return QPalette().color(QPalette::Button); }

// Works on a copy of the widget's palette and replaces the Base role alone, the background of
// entry fields and lists; text and selection colours stay as they were.
void setBase(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

void setBold(QWidget *w)
{
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
}

// Child widgets inherit the bold font unless they set their own, which is why buildCriteria and
// buildGrid give a regular font back to the controls inside these boxes.
QGroupBox *boldGroup(const QString &title, QWidget *parent, const char *name)
{
    auto *g = new QGroupBox(title, parent);
    g->setObjectName(QLatin1String(name));
    setBold(g);
    return g;
}

QRadioButton *radio(const QString &text, QWidget *parent, const char *name, bool checked)
{
    auto *r = new QRadioButton(text, parent);
    r->setObjectName(QLatin1String(name));
    r->setChecked(checked);
    return r;
}

// Takes a button that already exists, so plain flat buttons and TBtnPesquisa buttons get the same
// look, and returns it so that creation and dressing fit in one expression.
host::TButtonFlat *searchButton(host::TButtonFlat *b, const char *name)
{
    b->setObjectName(QLatin1String(name));
    b->setHint(QStringLiteral("Pesquisar"));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIcon(b->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    return b;
}

// The images' background, drawn as transparent.
QColor olive() { return QColor(128, 128, 0); }

// The glyph of a check box in one state, for the grid's mark column.
QPixmap checkGlyph(QWidget *w, bool checked)
{
    // A new pixmap has undefined content, so it is filled first. Olive serves as the key colour:
    // whatever the style leaves unpainted stays olive and is later cut out by oliveAsTransparent.
    QPixmap pix(16, 16);
    pix.fill(olive());
    QPainter painter(&pix);
    QStyleOptionButton opt;
    opt.rect = QRect(0, 0, 16, 16);
    opt.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    w->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &painter, w);
    return pix;
}

// Adds one field and returns it, still owned by the data set, so callers can chain further
// settings. An empty label or a width of 0 leaves the field's own default untouched.
host::Field *declare(host::ClientDataSet *ds, const QString &name, FieldType type, int size, const QString &label = {},
                     int width = 0)
{
    host::Field *f = ds->addField(name, type, size);
    if (!label.isEmpty())
        f->setDisplayLabel(label);
    if (width > 0)
        f->setDisplayWidth(width);
    return f;
}

// F9 in a radio button of a list choice runs its search, whatever the shift state.
class F9Search : public QObject {
public:
    // The filter is a child of the widget it watches, so it is destroyed with it and the caller
    // need not keep the pointer that new returns.
    F9Search(QWidget *w, std::function<void()> search) : QObject(w), m_search(std::move(search))
    {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // key() carries no modifiers, so Shift+F9 and Ctrl+F9 match as well. Other events return
        // false and go on to the button as usual.
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(event)->key() != Qt::Key_F9)
            return false;
        // The search may end by an exception, which must not travel through Qt's event delivery;
        // runGuarded stops it here.
        host::runGuarded(m_search);
        // The key counts as handled even when the search failed, so neither the button nor its
        // parents see F9 again.
        return true;
    }

private:
    std::function<void()> m_search;
};

QPixmap oliveAsTransparent(const QPixmap &p)
{
    // Setting the mask detaches the copy, so the source pixmap keeps its olive background. The
    // colour match is exact: a pixel the style blended with olive at an edge stays visible.
    QPixmap out = p;
    out.setMask(p.createMaskFromColor(olive(), Qt::MaskInColor));
    return out;
}

// Step 8 of the set-up, run however step 7 ends.
class CostModuleCleanUp {
public:
    // Keeps a plain pointer without owning it, so the connection must outlive this object. In
    // CarregaTiposCusto it does, being a child of the screen.
    explicit CostModuleCleanUp(host::TNetConnection *net) : m_net(net) {}
    ~CostModuleCleanUp()
    {
        // The animation goes first, then dtmCustProd is released while the connection it was
        // filled with is still open, and the connection closes last. The connected() test covers
        // an exit before the opening succeeded.
        host::DeactiveShowAvi();
        host::dtmCustProd.reset();
        if (m_net->connected())
            m_net->close();
    }
    // A copy would run the clean-up a second time, at the end of its own life.
    CostModuleCleanUp(const CostModuleCleanUp &) = delete;
    CostModuleCleanUp &operator=(const CostModuleCleanUp &) = delete;

private:
    host::TNetConnection *m_net;
};

} // namespace

// The order of the build calls matters: buildCriteria and buildGrid bind to the data sources made
// in buildDataSets, and connectHandlers needs the widgets of both, so it comes last.
TfrmAprovCardFil::TfrmAprovCardFil(QWidget *parent) : host::TfrmRotiGeral(parent)
{
    setObjectName(QStringLiteral("frmAprovCardFil"));
    setWindowTitle(QStringLiteral("Aprovação do Cardápio pela Filial"));
    lblCodTela->setText(QStringLiteral("PLA07600"));

    buildDataSets();
    buildCriteria();
    buildGrid();

    // Confirm and cancel start disabled because no menus are loaded yet; print and exit are left
    // as they are.
    sbtConfirma->setEnabled(false);
    // Two names differ by one letter: sbtCancela is this screen's "Cancelar" button, while
    // sbtCancel is the base's exit button, which gets the close icon below.
    sbtCancela = new host::TButtonFlat(panBotoes);
    sbtCancela->setObjectName(QStringLiteral("sbtCancela"));
    sbtCancela->setText(QStringLiteral("Cancelar"));
    sbtCancela->setHint(QStringLiteral("Cancelar"));
    sbtCancela->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    sbtCancela->setEnabled(false);
    sbtImprimir = new host::TButtonFlat(panBotoes);
    sbtImprimir->setObjectName(QStringLiteral("sbtImprimir"));
    sbtImprimir->setText(QStringLiteral("Imprimir"));
    sbtImprimir->setHint(QStringLiteral("Imprimir"));
    sbtImprimir->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    sbtConfirma->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    sbtCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // the screen's buttons go between the base's confirm and exit buttons
    if (auto *buttons = qobject_cast<QVBoxLayout *>(panBotoes->layout())) {
        // Both insertions use the same index, so the second pushes the first down. With confirm at
        // 0 and exit at 1, print goes in at 1, then cancel at 1, giving confirm, cancel, print,
        // exit.
        const int at = buttons->indexOf(sbtCancel);
        buttons->insertWidget(at, sbtImprimir);
        buttons->insertWidget(at, sbtCancela);
    }
    for (host::TButtonFlat *b : {sbtConfirma, sbtCancela, sbtImprimir, sbtCancel}) {
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Each connection names its server module here, but the session's server is set in the
    // before-connect handler, so the screen can be built before that server is needed.
    netAprovCardFili = new host::TNetConnection(this);
    netAprovCardFili->setObjectName(QStringLiteral("netAprovCardFili"));
    netAprovCardFili->setServerName(QString::fromLatin1(protocol::aprov_card_fili::Module));
    netAprovCardFili->setThrowException(false);
    netAprovCardFili->setBeforeConnect([this](host::TNetConnection &net) { netAprovCardFiliBeforeConnect(net); });
    netCustProd = new host::TNetConnection(this);
    netCustProd->setObjectName(QStringLiteral("netCustProd"));
    netCustProd->setServerName(QString::fromLatin1(protocol::cust_prod::Module));
    netCustProd->setThrowException(false);
    netCustProd->setBeforeConnect([this](host::TNetConnection &net) { netCustProdBeforeConnect(net); });

    buildCatalogue();
    connectHandlers();
    // it opens showing a dozen rows and more in the document area of a 1366x768 display; the
    // grid takes whatever the window grows by
    setResizable(QSize(780, 355), QSize(1000, 560));
}

// The comparison with the shared pointer keeps the destruction of some other instance from marking
// the open screen as closed.
TfrmAprovCardFil::~TfrmAprovCardFil()
{
    // a screen destroyed without being closed (the host shutting down) is not open either
    if (frmAprovCardFil == this)
        boCriado = false;
}

// Declares the fields up front, so labels, widths and update flags exist before any data arrives.
// The data sources come at the end because each takes a finished data set, and everything is a
// child of the screen, which frees it.
void TfrmAprovCardFil::buildDataSets()
{
    cdsParametros = new host::ClientDataSet(this);
    cdsParametros->setObjectName(QStringLiteral("cdsParametros"));
    declare(cdsParametros, QStringLiteral("CDTIPOCUSTO"), FieldType::String, 2);

    cdsGrupFili = new host::ClientDataSet(this);
    cdsGrupFili->setObjectName(QStringLiteral("cdsGrupFili"));
    declare(cdsGrupFili, QStringLiteral("CDGRUPFILI"), FieldType::String, 10, QStringLiteral("Código"), 13);
    declare(cdsGrupFili, QStringLiteral("NMGRUPFILI"), FieldType::String, 40, QStringLiteral("Nome"));

    cdsFilial = new host::ClientDataSet(this);
    cdsFilial->setObjectName(QStringLiteral("cdsFilial"));
    declare(cdsFilial, QStringLiteral("IDMARCADO"), FieldType::String, 1)->setReadOnly(true);
    declare(cdsFilial, QStringLiteral("CDFILIAL"), FieldType::String, 4, QStringLiteral("Código"), 10);
    declare(cdsFilial, QStringLiteral("NMFILIAL"), FieldType::String, 30, QStringLiteral("Nome"));

    cdsMesCard = new host::ClientDataSet(this);
    cdsMesCard->setObjectName(QStringLiteral("cdsMesCard"));
    host::Field *mes =
        declare(cdsMesCard, QStringLiteral("DTMESCARD"), FieldType::String, 18, QStringLiteral("Mês"), 10);
    // The mask clears the InUpdate bit and leaves the other provider flags as they were, so
    // DTMESCARD takes no part in updates.
    mes->setProviderFlags(mes->providerFlags() & ~quint16(wire::InUpdate));
    declare(cdsMesCard, QStringLiteral("DTORDENA"), FieldType::DateTime, 0)->setVisible(false);
    // NMMES does not come from the server; cdsMesCardCalcFields, attached in connectHandlers, is
    // the handler for this data set's calculated fields.
    cdsMesCard->addCalculatedField(QStringLiteral("NMMES"), FieldType::String, 15)
        ->setDisplayLabel(QStringLiteral(" "));

    cdsAprovCardFil = new host::ClientDataSet(this);
    cdsAprovCardFil->setObjectName(QStringLiteral("cdsAprovCardFil"));
    // the grid's columns first, in their order; every other field stays out of the grid
    const auto noFlags = [](host::Field *f) {
        // Zero clears every provider flag, which keeps the field out of the updates sent back.
        // Returning the field lets the call wrap a declaration.
        f->setProviderFlags(0);
        return f;
    };
    noFlags(declare(cdsAprovCardFil, QStringLiteral("IDMARCADO"), FieldType::FixedString, 1));
    // Unlike its neighbours, CDFILIAL keeps its default provider flags. Wrapping it in noFlags for
    // the sake of uniformity would change what an update carries.
    declare(cdsAprovCardFil, QStringLiteral("CDFILIAL"), FieldType::String, 4, QStringLiteral("Filial"), 5);
    noFlags(declare(cdsAprovCardFil, QStringLiteral("CDSERVFILI"), FieldType::String, 5, QStringLiteral("Código")));
    noFlags(declare(cdsAprovCardFil, QStringLiteral("NMSERVICO"), FieldType::String, 40, QStringLiteral("Nome")));
    // DTLIMITE, DTAPROVACAO, DSALTERACAO and DSSITUACAO are calculated text columns;
    // cdsAprovCardFilCalcFields is the handler attached for them. They stand among the stored
    // fields because declaration order is column order.
    cdsAprovCardFil->addCalculatedField(QStringLiteral("DTLIMITE"), FieldType::String, 20)
        ->setDisplayLabel(QStringLiteral("Data Limite"));
    cdsAprovCardFil->fieldByName(QStringLiteral("DTLIMITE"))->setDisplayWidth(22);
    cdsAprovCardFil->addCalculatedField(QStringLiteral("DTAPROVACAO"), FieldType::String, 100)
        ->setDisplayLabel(QStringLiteral("Aprovação da Filial"));
    noFlags(declare(cdsAprovCardFil, QStringLiteral("DSOBSAPROCARDFILI"), FieldType::String, 80,
                    QStringLiteral("Observação da Filial")));
    // from the hidden IDALTAPOSAPROV of the rows, when the server sends it
    cdsAprovCardFil->addCalculatedField(QStringLiteral("DSALTERACAO"), FieldType::String, 30)
        ->setDisplayLabel(QStringLiteral("Alteração"));
    cdsAprovCardFil->fieldByName(QStringLiteral("DSALTERACAO"))->setDisplayWidth(24);
    // what keeps a row from being marked, before the click that would say so
    cdsAprovCardFil->addCalculatedField(QStringLiteral("DSSITUACAO"), FieldType::String, 30)
        ->setDisplayLabel(QStringLiteral("Situação"));
    // These fields must be declared although no column shows them, since handlers and the memo use
    // them by name: DSGERAPROCARDFILI, for one, is the field behind the general observation.
    const std::pair<const char *, FieldType> hidden[] = {
        {"DTLIMAPROVFILI", FieldType::DateTime},   {"DTAPROCARDFILI", FieldType::DateTime},
        {"CDOPERAPROCARDFILI", FieldType::String}, {"NMOPERADOR", FieldType::String},
        {"DTMESCARDAPROV", FieldType::DateTime},   {"DTAPROCARDMATR", FieldType::DateTime},
        {"DSGERAPROCARDFILI", FieldType::String},  {"VRPEMAXDIFPLAPA", FieldType::Float},
        {"VRPEMINDIFPLAPA", FieldType::Float},     {"IDCONSPROD", FieldType::String},
        {"IDRESTRAPROVCARD", FieldType::String}};
    // Lengths are listed for the text fields alone. A name not found here gets 0 in the loop:
    // NMOPERADOR is declared with 40, the date DTAPROCARDFILI with 0. A new text field in the list
    // above needs its length added here too.
    const QHash<QString, int> sizes = {{"CDOPERAPROCARDFILI", 12},
                                       {"NMOPERADOR", 40},
                                       {"DSGERAPROCARDFILI", 2000},
                                       {"IDCONSPROD", 3},
                                       {"IDRESTRAPROVCARD", 1}};
    for (const auto &[name, type] : hidden) {
        const QString n = QString::fromLatin1(name);
        host::Field *f = declare(cdsAprovCardFil, n, type, sizes.value(n, 0));
        f->setVisible(false);
        // Four of the eleven hidden fields lose their provider flags; the other seven, the general
        // observation among them, keep the defaults.
        if (n == QLatin1String("DTLIMAPROVFILI") || n == QLatin1String("DTAPROCARDFILI")
            || n == QLatin1String("CDOPERAPROCARDFILI") || n == QLatin1String("NMOPERADOR"))
            noFlags(f);
    }
    cdsCustoMedio = new host::ClientDataSet(this);
    cdsCustoMedio->setObjectName(QStringLiteral("cdsCustoMedio"));
    declareCostRows();
    cdsGrupoInformado = new host::ClientDataSet(this);
    cdsGrupoInformado->setObjectName(QStringLiteral("cdsGrupoInformado"));
    declare(cdsGrupoInformado, QStringLiteral("CDGRUPOPER"), FieldType::String, 2);

    qryServico = new host::TADOIBQuery(this);
    qryServico->setObjectName(QStringLiteral("qryServico"));
    // This is the name of a statement, not SQL text, so the fields declared below have to match
    // the columns that the named statement returns.
    qryServico->setStatement(QStringLiteral("PLA07600.qryServico"));
    declare(qryServico, QStringLiteral("CDSERVICO"), FieldType::String, 9)->setVisible(false);
    declare(qryServico, QStringLiteral("CDFILIAL"), FieldType::String, 4, QStringLiteral("Filial"), 6);
    declare(qryServico, QStringLiteral("CDSERVFILI"), FieldType::String, 5, QStringLiteral("Serviço"));
    declare(qryServico, QStringLiteral("NMSERVICO"), FieldType::String, 40, QStringLiteral("Nome"), 48);

    qryParamGeral = new host::TADOIBQuery(this);
    qryParamGeral->setObjectName(QStringLiteral("qryParamGeral"));
    qryParamGeral->setStatement(QStringLiteral("PLA07600.qryParamGeral"));
    declare(qryParamGeral, QStringLiteral("IDUTCARDPADR"), FieldType::String, 1);

    dtsGrupFili = new host::DataSource(cdsGrupFili, this);
    dtsFilial = new host::DataSource(cdsFilial, this);
    dtsServico = new host::DataSource(qryServico, this);
    dtsMesCard = new host::DataSource(cdsMesCard, this);
    dtsAprovCardFil = new host::DataSource(cdsAprovCardFil, this);
    dtsGrupFili->setObjectName(QStringLiteral("dtsGrupFili"));
    dtsFilial->setObjectName(QStringLiteral("dtsFilial"));
    dtsServico->setObjectName(QStringLiteral("dtsServico"));
    dtsMesCard->setObjectName(QStringLiteral("dtsMesCard"));
    dtsAprovCardFil->setObjectName(QStringLiteral("dtsAprovCardFil"));
}

void TfrmAprovCardFil::buildCriteria()
{
    // imgCheck and imgUnC never show; they merely hold the two glyphs until connectHandlers reads
    // them and makes the transparent versions drawn in the grid.
    imgCheck = new QLabel(grbDadosRel);
    imgCheck->setObjectName(QStringLiteral("imgCheck"));
    imgCheck->setFixedSize(16, 16);
    imgCheck->setPixmap(checkGlyph(this, true));
    imgCheck->setVisible(false);
    imgUnC = new QLabel(grbDadosRel);
    imgUnC->setObjectName(QStringLiteral("imgUnC"));
    imgUnC->setFixedSize(16, 16);
    imgUnC->setPixmap(checkGlyph(this, false));
    imgUnC->setVisible(false);

    panTop = new QFrame(grbDadosRel);
    panTop->setObjectName(QStringLiteral("panTop"));
    // The height is shared by three grid rows: 142 less 4 for the margins and 4 for two gaps
    // leaves 134 pixels. Another row of criteria needs a larger value.
    panTop->setFixedHeight(142);

    lblGrupFili = new QLabel(QStringLiteral("Agrupamento de Filiais"), panTop);
    lblGrupFili->setObjectName(QStringLiteral("lblGrupFili"));
    setBold(lblGrupFili);
    medCdGrupFili = new QLineEdit(panTop);
    medCdGrupFili->setObjectName(QStringLiteral("medCdGrupFili"));
    // Equals the declared size of CDGRUPFILI in cdsGrupFili; the two should change together.
    medCdGrupFili->setMaxLength(10);
    medCdGrupFili->setFixedWidth(90);
    setBase(medCdGrupFili, Qt::white);
    btpGrupFili = new host::TBtnPesquisa(panTop);
    searchButton(btpGrupFili, "btpGrupFili");
    btpGrupFili->setTitle(QStringLiteral("Agrupamento de Filiais"));
    btpGrupFili->setEmptyError(QStringLiteral("Não há Agrupamento de Filiais cadastrado."));
    btpGrupFili->setAssociate(medCdGrupFili);
    btpGrupFili->setDataSource(dtsGrupFili);
    edtNmGrupFili = new QLineEdit(panTop);
    edtNmGrupFili->setObjectName(QStringLiteral("edtNmGrupFili"));
    // Shows the name that belongs to the code and is not for typing. Disabled and without a focus
    // policy, it is passed over by Tab and by focusFirstInput.
    edtNmGrupFili->setEnabled(false);
    edtNmGrupFili->setFocusPolicy(Qt::NoFocus);
    setBase(edtNmGrupFili, buttonFace());
    host::linkCaption(lblGrupFili, medCdGrupFili);

    grbFilial = boldGroup(QStringLiteral("Filial"), panTop, "grbFilial");
    // Radio buttons exclude each other within one parent, so the branch pair and the service pair,
    // each in its own group box, work independently. Branches start on the list choice, services
    // on all.
    rbtTodaFili = radio(QStringLiteral("Todos"), grbFilial, "rbtTodaFili", false);
    rbtListaFili = radio(QStringLiteral("Lista"), grbFilial, "rbtListaFili", true);
    btnFilial = searchButton(new host::TButtonFlat(grbFilial), "btnFilial");

    grbServico = boldGroup(QStringLiteral("Serviço"), panTop, "grbServico");
    rbtTodosServ = radio(QStringLiteral("Todos"), grbServico, "rbtTodosServ", true);
    rbtListaServ = radio(QStringLiteral("Lista"), grbServico, "rbtListaServ", false);
    btnServico = searchButton(new host::TButtonFlat(grbServico), "btnServico");
    btnServico->setEnabled(false);

    grbCardapio = boldGroup(QStringLiteral("Cardápio de"), panTop, "grbCardapio");
    depMesCard = new host::TDateEditPlus(grbCardapio);
    depMesCard->setObjectName(QStringLiteral("depMesCard"));
    setBase(depMesCard, infoBackground());
    depMesCard->setValidColor(Qt::blue);
    depMesCard->setShowDia(false);
    depMesCard->setSaveTime(false);
    // a month is typed as the month search shows it: MM/yyyy
    depMesCard->setDisplayFormat(QStringLiteral("MM/yyyy"));
    depMesCard->setNomeSemana({QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                               QStringLiteral("Quarta"), QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                               QStringLiteral("Sábado")});
    // A null date leaves the month empty, so the operator has to choose one rather than accept a
    // default unnoticed.
    depMesCard->SetDate(QDate());
    btpMes = new host::TBtnPesquisa(grbCardapio);
    searchButton(btpMes, "btpMes");
    btpMes->setTitle(QStringLiteral("Mês"));
    btpMes->setEmptyError(QStringLiteral("Não há cardápio cadastrado."));
    btpMes->setAssociate(depMesCard);
    btpMes->setDataSource(dtsMesCard);

    grbTipoCusto = boldGroup(QStringLiteral("Tipo de Custo"), panTop, "grbTipoCusto");
    cbbTipoCust = new QComboBox(grbTipoCusto);
    cbbTipoCust->setObjectName(QStringLiteral("cbbTipoCust"));
    cbbTipoCust->setEditable(false);
    setBase(cbbTipoCust, infoBackground());

    // Controls inside the bold boxes keep a regular font but for the radio buttons.
    for (QWidget *w : std::initializer_list<QWidget *>{btnFilial, btnServico, depMesCard, btpMes, cbbTipoCust}) {
        QFont f = w->font();
        f.setBold(false);
        w->setFont(f);
    }

    auto *filial = new QHBoxLayout(grbFilial);
    filial->addWidget(rbtTodaFili);
    filial->addWidget(rbtListaFili);
    filial->addWidget(btnFilial);
    auto *servico = new QHBoxLayout(grbServico);
    servico->addWidget(rbtTodosServ);
    servico->addWidget(rbtListaServ);
    servico->addWidget(btnServico);
    auto *cardapio = new QHBoxLayout(grbCardapio);
    cardapio->addWidget(depMesCard);
    cardapio->addWidget(btpMes);
    auto *tipo = new QHBoxLayout(grbTipoCusto);
    tipo->addWidget(cbbTipoCust, 1);
    // the four boxes share the panel's fixed height with the group line
    for (QLayout *l : std::initializer_list<QLayout *>{filial, servico, cardapio, tipo}) {
        l->setContentsMargins(6, 2, 6, 2);
        l->setSpacing(4);
    }

    auto *top = new QGridLayout(panTop);
    top->setContentsMargins(4, 2, 4, 2);
    top->setVerticalSpacing(2);
    auto *group = new QHBoxLayout;
    group->setSpacing(6);
    group->addWidget(lblGrupFili);
    group->addWidget(medCdGrupFili);
    group->addWidget(btpGrupFili);
    group->addWidget(edtNmGrupFili, 1);
    // The group line spans both columns; the four boxes below it form a two by two grid.
    top->addLayout(group, 0, 0, 1, 2);
    top->addWidget(grbFilial, 1, 0);
    top->addWidget(grbServico, 1, 1);
    top->addWidget(grbCardapio, 2, 0);
    top->addWidget(grbTipoCusto, 2, 1);
}

// Puts the observation and the grid in a splitter under the criteria, with the summary and status
// lines below. It runs after buildCriteria, whose panTop and controls it places in the layout and
// in the tab order.
void TfrmAprovCardFil::buildGrid()
{
    panGrid = new QFrame(grbDadosRel);
    panGrid->setObjectName(QStringLiteral("panGrid"));

    // Made without a parent, like dbgDados below; the splitter becomes the owner of both when they
    // are added to it.
    panObs = new QFrame;
    panObs->setObjectName(QStringLiteral("panObs"));
    grbObs = boldGroup(QStringLiteral("Observação geral"), panObs, "grbObs");
    dbmObs = new host::DataMemo(grbObs);
    dbmObs->setObjectName(QStringLiteral("dbmObs"));
    QFont regular = dbmObs->font();
    regular.setBold(false);
    dbmObs->setFont(regular);
    // The memo and the grid share one data source, so the memo shows the observation of the row
    // the grid stands on.
    dbmObs->setDataSource(dtsAprovCardFil);
    dbmObs->setDataField(QStringLiteral("DSGERAPROCARDFILI"));
    // The same limit as the declared size of DSGERAPROCARDFILI, so the operator cannot type more
    // than the field holds.
    dbmObs->setMaxLength(2000);
    dbmObs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *obs = new QVBoxLayout(grbObs);
    obs->setContentsMargins(4, 2, 4, 4);
    obs->addWidget(dbmObs);
    auto *obsPanel = new QVBoxLayout(panObs);
    obsPanel->setContentsMargins(0, 0, 0, 0);
    obsPanel->addWidget(grbObs);

    dbgDados = new host::DataGrid;
    dbgDados->setObjectName(QStringLiteral("dbgDados"));
    dbgDados->setAccessibleName(QStringLiteral("Cardápios"));
    dbgDados->setDataSource(dtsAprovCardFil);
    setBase(dbgDados, infoBackground());
    // one line a row in the small font the column widths are made for
    QFont small = dbgDados->font();
    small.setPointSize(8);
    dbgDados->setFont(small);
    dbgDados->setWordWrap(false);
    dbgDados->setEmptyText(QStringLiteral("Nenhum cardápio para a seleção."));
    // the arrows go from cell to cell; Tab goes on to the next field
    dbgDados->setTabKeyNavigation(false);
    // The row height comes from the font metrics, so the small font has to be set first. A font 13
    // pixels high gives rows of 19.
    dbgDados->verticalHeader()->setDefaultSectionSize(dbgDados->fontMetrics().height() + 6);

    splAjuste = new QSplitter(Qt::Vertical, panGrid);
    splAjuste->setObjectName(QStringLiteral("splAjuste"));
    splAjuste->setHandleWidth(5);
    // Keeps either part from being dragged down to nothing, so the minimum heights set below hold.
    splAjuste->setChildrenCollapsible(false);
    splAjuste->addWidget(panObs);
    splAjuste->addWidget(dbgDados);
    // Index 1 is the grid, so extra window height goes to the rows and not to the observation.
    splAjuste->setStretchFactor(1, 1);
    splAjuste->setSizes({75, 200});
    auto *grid = new QVBoxLayout(panGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(splAjuste);
    // Has to run before the next line, which puts lblResumo into the layout.
    buildResumo();
    grid->addWidget(lblResumo);
    lblStatus = new QLabel(panGrid);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->setAccessibleName(QStringLiteral("Situação da última operação"));
    grid->addWidget(lblStatus);
    // the summary line's height comes out of the general observation, not out of the rows
    // three lines of the observation stay on show however the splitter is dragged
    dbmObs->setMinimumHeight(3 * dbmObs->fontMetrics().lineSpacing() + 2 * dbmObs->frameWidth() + 8);
    panObs->setMinimumHeight(48);
    // The two numbers work as weights: a splitter with 170 pixels to share gives exactly 81 and
    // 89, another height is divided in about that proportion, within the minimum heights.
    splAjuste->setSizes({81, 89});

    auto *area = new QVBoxLayout(grbDadosRel);
    area->setContentsMargins(4, 4, 4, 4);
    area->setSpacing(2);
    area->addWidget(panTop);
    // The stretch of 1 gives all extra height to this panel; panTop has a fixed height.
    area->addWidget(panGrid, 1);

    // The criteria first, in their order, then the grid (where a load puts the operator) and
    // the general observation.
    QWidget::setTabOrder(medCdGrupFili, btpGrupFili);
    // Each call places its second widget right after its first, so the calls form a chain and must
    // run in this order. A new control goes in by splitting a pair in two. focusFirstInput walks
    // the same chain.
    QWidget::setTabOrder(btpGrupFili, rbtTodaFili);
    QWidget::setTabOrder(rbtTodaFili, rbtListaFili);
    QWidget::setTabOrder(rbtListaFili, btnFilial);
    QWidget::setTabOrder(btnFilial, rbtTodosServ);
    QWidget::setTabOrder(rbtTodosServ, rbtListaServ);
    QWidget::setTabOrder(rbtListaServ, btnServico);
    QWidget::setTabOrder(btnServico, depMesCard);
    QWidget::setTabOrder(depMesCard, btpMes);
    QWidget::setTabOrder(btpMes, cbbTipoCust);
    QWidget::setTabOrder(cbbTipoCust, dbgDados);
    QWidget::setTabOrder(dbgDados, dbmObs);
}

// Ties widgets, data sets and focus changes to the methods that handle them. Signal handlers are
// wrapped in guarded because MensErro can end an operation by an exception, which must not escape
// into Qt's event loop.
void TfrmAprovCardFil::connectHandlers()
{
    using host::guarded;
    connect(medCdGrupFili, &QLineEdit::textChanged, this, guarded([this] { medCdGrupFiliChange(); }));
    btpGrupFili->setOnBeforePesq([this] { btpGrupFiliBeforePesq(); });
    btpGrupFili->setOnAfterPesq([this](host::DataSet &ds) { btpGrupFiliAfterPesq(ds); });
    // clicked, unlike toggled, is not emitted when code calls setChecked, so changing the choice
    // from code does not run these handlers.
    connect(rbtTodaFili, &QRadioButton::clicked, this, guarded([this] { rbtTodaFiliClick(); }));
    connect(rbtListaFili, &QRadioButton::clicked, this, guarded([this] { rbtListaFiliClick(); }));
    connect(btnFilial, &QToolButton::clicked, this, guarded([this] { btnFilialClick(); }));
    new F9Search(rbtListaFili, [this] { btnFilialClick(); });
    connect(rbtTodosServ, &QRadioButton::clicked, this, guarded([this] { rbtTodosServClick(); }));
    connect(rbtListaServ, &QRadioButton::clicked, this, guarded([this] { rbtListaServClick(); }));
    connect(btnServico, &QToolButton::clicked, this, guarded([this] { btnServicoClick(); }));
    new F9Search(rbtListaServ, [this] { btnServicoClick(); });
    btpMes->setOnBeforePesq([this] { btpMesBeforePesq(); });
    btpMes->setOnAfterPesq([this](host::DataSet &ds) { btpMesAfterPesq(ds); });
    cdsMesCard->setOnCalcFields([this](host::ClientDataSet &ds) { cdsMesCardCalcFields(ds); });

    cdsAprovCardFil->setOnCalcFields([this](host::ClientDataSet &ds) { cdsAprovCardFilCalcFields(ds); });
    cdsAprovCardFil->setBeforeInsert([this](host::ClientDataSet &ds) { return cdsAprovCardFilBeforeInsert(ds); });
    // The masks are made once here and kept, so drawing a cell need not build them again for each
    // row.
    m_check = oliveAsTransparent(imgCheck->pixmap());
    m_uncheck = oliveAsTransparent(imgUnC->pixmap());
    dbgDados->setOnDrawColumnCell([this](QPainter *p, const QStyleOptionViewItem &o, host::Field *f, int record) {
        return dbgDadosDrawColumnCell(p, o, f, record);
    });
    dbgDados->setOnKeyDown([this](QKeyEvent *e) { return dbgDadosKeyDown(e); });
    connect(dbgDados, &host::DataGrid::cellClick, this, guarded([this](host::Field *f) { dbgDadosCellClick(f); }));
    connect(dbgDados, &host::DataGrid::titleClick, this, guarded([this](host::Field *f) { dbgDadosTitleClick(f); }));
    connect(dbgDados, &host::DataGrid::colEnter, this, guarded([this] { dbgDadosColEnter(); }));
    connect(dbgDados, &host::DataGrid::enter, this, guarded([this] { dbgDadosEnter(); }));
    connectResumo();
    connectPorQue();
    connect(sbtImprimir, &QAbstractButton::clicked, this, guarded([this] { sbtImprimirClick(); }));
    connect(sbtConfirma, &QAbstractButton::clicked, this, guarded([this] { sbtConfirmaClick(); }));
    connect(sbtCancela, &QAbstractButton::clicked, this, guarded([this] { sbtCancelaClick(); }));
    // Copied from the grid after buildGrid made its font small, so the bold heading keeps the 8
    // point size.
    QFont title = dbgDados->font();
    title.setBold(true);
    // Title and font are set by field name, not by column number, so they stay with the mark
    // column if the order changes.
    dbgDados->gridModel()->setTitle(QStringLiteral("IDMARCADO"), QStringLiteral("\u2713"));
    dbgDados->gridModel()->setTitleFont(QStringLiteral("IDMARCADO"), title);
    // a reset of the rows gives the columns their default widths again
    connect(dbgDados->gridModel(), &QAbstractItemModel::modelReset, this, [this] { applyGridLayout(); });
    // The connection above reacts to later resets, so the first layout has to be applied by hand.
    applyGridLayout();

    // exits innermost first, then the panels
    m_focus = new FocusChain(this);
    // Moving from the group code straight to the grid leaves both the field and panTop: the
    // field's exit comes first, so panTopExit finds the code already dealt with, and panGridEnter
    // follows.
    m_focus->onExit(medCdGrupFili, [this] { medCdGrupFiliExit(); });
    m_focus->onExit(depMesCard, [this] { depMesCardExit(); });
    m_focus->onExit(grbFilial, [this] { grbFilialExit(); });
    m_focus->onExit(panTop, [this] { panTopExit(); });
    m_focus->onEnter(panTop, [this] { panTopEnter(); });
    m_focus->onEnter(panGrid, [this] { panGridEnter(); });
}

// Fills the message list with items made of a key, a bar and the text shown. Code asks by key, as
// Vd_TipoCusto does with TIPOCUS_INF, so a key must not be renamed here alone.
void TfrmAprovCardFil::buildCatalogue()
{
    // %1 and %2 are places for values and must survive any rewording. Results have separate texts
    // for one, several and none, as in APROVADO_UM, APROVADOS and APROVADO_NENHUM.
    msgPadrao.setItems({
        QStringLiteral("GRUPO_N_CAD|Agrupamento de Filiais não cadastrado."),
        QStringLiteral("FILIAL|Filial"),
        QStringLiteral("SERVICO|Serviço"),
        QStringLiteral("CARD_INF|Cardápio deve ser informado."),
        QStringLiteral("CONF_CAD_APROV|Os cardápios já aprovados serão desconsiderados. Confirma operação?"),
        QStringLiteral("CONFIRMA|Confirmação"),
        QStringLiteral("CARD_APROV|Operação bloqueada. Cardápio já aprovado pela matriz."),
        QStringLiteral("FILIAL_INF|Filial deve ser informada."),
        QStringLiteral("SERV_INF|Serviço deve ser informado."),
        QStringLiteral("CARD_DESC|O sistema não utiliza cardápio descentralizado."),
        QStringLiteral("MES_INF|Mês do cardápio deve ser informado."),
        QStringLiteral("OBS_INF_CONF|Nenhum cardápio foi selecionado para aprovação. Confirma observação geral?"),
        QStringLiteral("CONFIRMA_OP|Confirma operação?"),
        QStringLiteral("OBS_INF_CANC|Nenhum cardápio foi selecionado para cancelamento. Confirma observação geral?"),
        QStringLiteral("CONF_CAD_CANC|Os cardápios já cancelados serão desconsiderados. Confirma operação?"),
        QStringLiteral("OPER_SEM_ACESSO|Operador não pertence ao grupo de operadores com permissão de liberação e "
                       "revisão de cardápio descentralizado."),
        QStringLiteral("DATA_LIMITE|Data limite para aprovação do cardápio pela filial expirada."),
        QStringLiteral("DATA_EXPIRADA|Data de aprovação pela matriz expirada."),
        QStringLiteral("CARD_NAO_APROVADO|Existe(m) cardápio(s) fora da meta."),
        QStringLiteral("CALCULANDO|Calculando custos do cardápio..."),
        QStringLiteral("CANC_APROV|Cancelando aprovações..."),
        QStringLiteral("APROV_CARD|Aprovando cardápios..."),
        QStringLiteral("Verif_reg|Verificando registros no servidor..."),
        QStringLiteral("TIPOCUS_INF|Tipo de custo deve ser informado."),
        QStringLiteral("CONF_CARD_RES_MET|Existe cardápio acima da meta. Confirma liberação?"),
        QStringLiteral("Sim|Sim"),
        QStringLiteral("Nao|Não"),
        QStringLiteral("Cancelar|Cancelar"),
        QStringLiteral("CONSPROD_INF|Não encontrado o parâmetro: considerar na aprovação de cardápio pela filial"),
        QStringLiteral("VERIFICA_RESTR|Serão aprovados somente os cardápios das filiais que não infrigiram nenhuma "
                       "restrição contratual, conforme parametrizado para a filial na tela \"Parâmetros do "
                       "Planejamento\"."),
        QStringLiteral("EXISTE_RESTRICAO|Alguns cardápios não foram aprovados por terem infrigido restrições "
                       "contratuais. Ao selecionar o cardápio não aprovado (coluna \"Aprovação da Filial\" em "
                       "branco) , as restrições serão exibidas."),
        QStringLiteral("RESTRICAO_CARD|Operação bloqueada! O cardápio infrigiu as restrições contratuais. Deseja "
                       "visualizar?"),
        QStringLiteral("CARD_NAO_APROV_CONFIRM|Existe(m) cardápio(s) fora da meta. Confirma liberação?"),
        QStringLiteral(
            "CARD_FORA_APROV|Não foram aprovados, por estarem fora da meta, os cardápios %1: %2. As marcas e "
            "as observações digitadas continuam na tela."),
        QStringLiteral("LIB_NAO_AUTORIZADA|a liberação não foi autorizada"),
        QStringLiteral("LIB_NAO_CONFIRMADA|a liberação não foi confirmada"),
        QStringLiteral("APROVADO_UM|1 cardápio aprovado."),
        QStringLiteral("APROVADOS|%1 cardápios aprovados."),
        QStringLiteral("APROVADO_NENHUM|Nenhum cardápio aprovado."),
        QStringLiteral("CANCELADA_UMA|1 aprovação cancelada."),
        QStringLiteral("CANCELADAS|%1 aprovações canceladas."),
        QStringLiteral("CANCELADA_NENHUMA|Nenhuma aprovação cancelada."),
        QStringLiteral("OBS_GRAVADA|Observação geral gravada."),
    });
}

// Both connections take their server from the session and differ in the module name given in the
// constructor.
void TfrmAprovCardFil::netAprovCardFiliBeforeConnect(host::TNetConnection &net) { host::setSessionServer(net); }

void TfrmAprovCardFil::netCustProdBeforeConnect(host::TNetConnection &net) { host::setSessionServer(net); }

// Runs once for each new screen, after the constructor. Steps that need no menu connection come
// first, so the screen is still usable in part when a later one fails.
void TfrmAprovCardFil::FormCreate()
{
    host::TfrmRotiGeral::FormCreate();
    // Closing first makes Open read the parameter afresh instead of keeping an earlier result.
    qryParamGeral->Close();
    qryParamGeral->Open();
    chMarcaTodos = QStringLiteral("N");
    // branch mode comes from the login: it holds even when the server cannot be reached
    validaModoProc();
    // Comes after validaModoProc, which in branch mode replaces the branch list shown here.
    mostraFiliais();
    // An exception from here on skips the remaining steps. The cost types can still arrive later,
    // since Vd_TipoCusto loads them when it finds the list empty.
    netAprovCardFili->open();
    // Asked once and stored; OperadorTemAcesso returns this answer for as long as the screen
    // lives, without another call to the server.
    boTemAcesso = aprovCardFili()->verificaAcessoOper();
    CarregaTiposCusto();
}

// Works in two stages: inside the block it reads the cost types and the branch's parameters with
// the cost module connected, and after the block it selects the branch's type. Called from
// FormCreate and again from Vd_TipoCusto while the list is empty.
void TfrmAprovCardFil::CarregaTiposCusto()
{
    // Emptied first, so a second load does not list the types twice.
    cbbTipoCust->clear();
    // Declared outside the block because the selection needs it after the clean-up has run.
    QString tipoCustoText;
    {
        // Destroyed at the end of the block or when an exception leaves it, so the animation stops
        // and the cost connection closes in both cases, before the combo box selection below.
        CostModuleCleanUp cleanUp(netCustProd);
        QWidget *mainForm = host::Services::current() ? host::Services::current()->mainForm() : nullptr;
        host::ActiveShowAvi(mainForm, 0);
        if (!netCustProd->connected())
            netCustProd->open();
        cbbTipoCust->addItems(host::ListaTipoCusto(*netCustProd, host::dtmCustProd));
        // An empty QComboBox selects its first item when items are added. Without this reset, a
        // failure in the next call would leave a type chosen that nobody picked.
        cbbTipoCust->setCurrentIndex(-1); // the branch's parameter chooses, below
        const protocol::aprov_card_fili::Parametros answer =
            aprovCardFili()->getParametros(host::FiliProc(), host::RetornaIdioma());
        // A refusal arrives as a normal answer, so it is turned into an exception here, carrying
        // the server's text to whoever guards the operation. The animation is stopped before that.
        if (answer.refused) {
            host::DeactiveShowAvi();
            throw std::runtime_error(answer.refusal.toStdString());
        }
        cdsParametros->setData(answer.parameters);
        tipoCustoText = answer.costTypeName;
    }
    host::PreencheCombo(cbbTipoCust, cdsParametros->fieldByName(QStringLiteral("CDTIPOCUSTO"))->asString(),
                        tipoCustoText);
}

// With boCriado cleared, the next CriaLibCardFilial builds a fresh screen instead of showing this
// one. The cost connection needs no closing after CarregaTiposCusto, which closes it itself.
void TfrmAprovCardFil::FormClose()
{
    host::TfrmRotiGeral::FormClose();
    boCriado = false;
    netAprovCardFili->close();
}

// In branch mode locks the group and branch criteria to the login's branch; otherwise it changes
// nothing and the operator chooses freely.
void TfrmAprovCardFil::validaModoProc()
{
    if (!host::ModuFili())
        return;
    lblGrupFili->setEnabled(false);
    medCdGrupFili->setEnabled(false);
    // Disabling does not replace a base colour set by hand, so the white from buildCriteria is
    // changed to the button colour to make the field look locked.
    setBase(medCdGrupFili, buttonFace());
    btpGrupFili->setEnabled(false);
    grbFilial->setEnabled(false);
    // Disabling the box already blocks its children. Disabling them one by one as well keeps them
    // locked if the box alone is enabled again.
    rbtTodaFili->setEnabled(false);
    rbtListaFili->setEnabled(false);
    btnFilial->setEnabled(false);
    // The list keeps each code between underscores: branch 0001 gives "_0001_", the form that
    // mostraFiliais splits.
    stListFili = QStringLiteral("_") + host::FiliProc() + QStringLiteral("_");
}

// Puts the chosen branches on the list radio button. It reads stListFili and does not follow it,
// so it has to be called again after the list changes.
void TfrmAprovCardFil::mostraFiliais()
{
    // The underscores at both ends would give empty parts, which are skipped. An empty list gives
    // no codes and the plain text "Lista".
    const QStringList codes = stListFili.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    constexpr int kShown = 3;
    QString text = QStringLiteral("Lista");
    if (!codes.isEmpty()) {
        // Five codes from 0001 to 0005 read "Lista: 0001, 0002, 0003 e mais 2"; with three or
        // fewer, mid returns them all and nothing is appended.
        text += QStringLiteral(": ") + codes.mid(0, kShown).join(QStringLiteral(", "));
        if (codes.size() > kShown)
            text += QStringLiteral(" e mais %1").arg(codes.size() - kShown);
    }
    rbtListaFili->setText(text);
    rbtListaFili->setToolTip(codes.join(QStringLiteral(", ")));
    // The visible text may be cut short, so screen readers get the full list here, as the tooltip
    // does for the mouse.
    rbtListaFili->setAccessibleName(
        QStringLiteral("Lista de filiais")
        + (codes.isEmpty() ? QString() : QStringLiteral(": ") + codes.join(QStringLiteral(", "))));
}

void TfrmAprovCardFil::focusToCorrect(QWidget *w)
{
    // A line edit selects its text by itself when reached by Tab, but not for this focus reason,
    // hence the selection below. Other widgets, such as the cost combo box, just get the focus.
    w->setFocus(Qt::OtherFocusReason);
    // what the operator types next replaces the wrong text
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->selectAll();
}

void TfrmAprovCardFil::focusFirstInput()
{
    // a field to type in: a radio button or a search button shows no sign of the focus until a
    // key moves it, so in branch mode (group and branch locked) the month gets it
    for (QWidget *w = medCdGrupFili; w && isAncestorOf(w); w = w->nextInFocusChain()) {
        // The chain is circular; the loop ends when it comes to a widget outside the screen or to
        // the screen itself, which is not its own ancestor. isVisibleTo asks about the widget
        // within this screen, so the test also holds before the window is on display.
        if (w->isEnabled() && w->isVisibleTo(this) && (w->focusPolicy() & Qt::TabFocus)
            && !qobject_cast<QAbstractButton *>(w)) {
            focusToCorrect(w);
            return;
        }
    }
}

bool TfrmAprovCardFil::hasUnsentChanges() const
{
    // changeCount covers changes already posted, the state test a row still being edited and not
    // yet posted. A data set that is not open has nothing to send, and the other two are then not
    // asked.
    return cdsAprovCardFil->active()
        && (cdsAprovCardFil->changeCount() > 0 || cdsAprovCardFil->state() != host::DataSet::State::Browse);
}

bool TfrmAprovCardFil::OperadorTemAcesso() const { return boTemAcesso; }

// Makes sure a cost type is chosen before an operation goes on. It returns normally if one is, and
// otherwise ends the operation by an exception with the focus on the combo box.
void TfrmAprovCardFil::Vd_TipoCusto()
{
    try {
        // the cost types the set-up could not read (the server was down) are read now
        if (cbbTipoCust->count() == 0)
            CarregaTiposCusto();
        // The text is empty while the index is -1. After a load just above, the branch's own type
        // may already be selected, and the check then passes without the operator's help.
        if (cbbTipoCust->currentText().isEmpty())
            host::MensErro(msgPadrao.Msg(QStringLiteral("TIPOCUS_INF")), true);
    } catch (...) {
        // Runs for a failed load as well as for a missing choice. The rethrow leaves the exception
        // to the caller's guard, so the operation still stops.
        focusToCorrect(cbbTipoCust);
        throw;
    }
}

// Entry point that keeps to one screen at a time: the first call builds, prepares and shows it,
// and later calls show the same one until FormClose or the destructor clears boCriado.
void CriaLibCardFilial()
{
    if (!boCriado) {
        auto *screen = new TfrmAprovCardFil;
        // Stored before FormCreate runs, so the shared pointer is already valid for anything the
        // set-up calls.
        frmAprovCardFil = screen;
        // a failed set-up is reported and the screen opens with what it reached
        host::runGuarded([screen] { screen->FormCreate(); });
        // Set even when the set-up failed, because the screen is shown regardless and a second
        // call must find it rather than build another.
        boCriado = true;
        screen->showAsChild();
        screen->focusFirstInput();
        return;
    }
    // FormCreate is not repeated here, so criteria, marks and loaded rows stay as the operator
    // left them.
    frmAprovCardFil->showAsChild();
}

void finalizeUnit()
{
    // When the screen sits in an MDI window, that window is its parent and deleting it takes the
    // screen along; deleting just the screen would leave an empty frame. Without such a window the
    // screen is deleted directly.
    if (frmAprovCardFil) {
        // no screen may outlive the code that runs it
        if (QMdiSubWindow *w = frmAprovCardFil->subWindow())
            delete w;
        else
            delete frmAprovCardFil.data();
    }
    boCriado = false;
    // FormClose as written here leaves both strings alone, so they last from one opening to the
    // next and are emptied when the unit ends.
    stPCDFILIAL.clear();
    stListFili.clear();
}

} // namespace pla07600
