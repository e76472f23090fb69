// TfrmLogAprovCard: the approval-log report screen.

#include "Cli_pla07610.h"
#include "log_params.h"

#include "Cli_pla07600.h"
#include "focus_chain.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/ui/widgets/accessible_names.h"
#include "host/db/adoib_query.h"
#include "host/net/connection_caller.h"
#include "host/net/net_connection.h"
#include "protocol/aprov_card_fili_client.h"
#include "host/report/report_params.h"
#include "host/services/branch_check.h"
#include "host/services/helpers.h"
#include "host/services/operation.h"
#include "host/services/search.h"
#include "host/context/services.h"
#include "host/services/show_avi.h"
#include "host/ui/widgets/btn_pesquisa.h"
#include "host/ui/widgets/button_flat.h"
#include "host/ui/widgets/date_edit_plus.h"
#include "host/ui/report/report_designer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace pla07600 {

namespace {

using wire::FieldType;

// Changes the Base role on a copy of the widget's own palette, so its other colours stay as they
// are.
void setBase(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

// Returns the same pointer with its own type, so it can wrap a new expression. Qt passes a
// parent's font on to its children, so a bold group box also makes the controls inside it bold.
template <class W>
W *bold(W *w)
{
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
    return w;
}

// An empty label or a width of 0 leaves the field's own setting alone. The field is returned so
// that a caller can add one more property in the same statement.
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

// A template because it serves two button classes, the single search and the flat button of the
// service list. With the icon alone on the button, the hint is its one piece of text.
template <class B>
B *searchButton(B *b, const char *name)
{
    b->setObjectName(QLatin1String(name));
    b->setHint(QStringLiteral("Pesquisar"));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIcon(b->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    return b;
}

// Counted from zero, so this is the third entry of cbbReportNames. It is tied to the order of that
// list and has to change with it.
constexpr int kCalculatedReport = 2;

} // namespace

// The order matters: the search buttons take data sources made by buildDataSets, connectHandlers
// needs the controls and data sets to exist, and the fixed size is taken when the content is
// complete.
TfrmLogAprovCard::TfrmLogAprovCard(QWidget *parent) : host::TfrmDadosGerRel(parent)
{
    setObjectName(QStringLiteral("frmLogAprovCard"));
    setWindowTitle(QStringLiteral("Aprovação do Cardápio pela Filial "));
    // The dialog is destroyed once it closes, so its pointer is of no use after exec has returned.
    setAttribute(Qt::WA_DeleteOnClose);
    // Not just for show: btnServicoClick takes the first six characters of this label to build the
    // report's file name.
    lblCodTela->setText(QStringLiteral("PLA07610"));
    lblCodRel->setText(QStringLiteral("PLA07610"));

    buildDataSets();
    buildControls();
    buildCatalogue();

    netAprovCardFili = new host::TNetConnection(this);
    netAprovCardFili->setObjectName(QStringLiteral("netAprovCardFili"));
    netAprovCardFili->setServerName(QString::fromLatin1(protocol::aprov_card_fili::Module));
    netAprovCardFili->setThrowException(false);
    // The hook has to be in place before FormCreate opens the connection, because it gives the
    // connection the session's server.
    netAprovCardFili->setBeforeConnect([this](host::TNetConnection &net) { netAprovCardFiliBeforeConnect(net); });

    connectHandlers();
    setSizeGripEnabled(false);
    setFixedSize(sizeHint());
}

// The base size, but at least 560 by 191: a natural size of 480 by 230 becomes 560 by 230.
QSize TfrmLogAprovCard::sizeHint() const
{
    const QSize natural = host::TfrmDadosGerRel::sizeHint();
    return {std::max(560, natural.width()), std::max(191, natural.height())};
}

void TfrmLogAprovCard::buildDataSets()
{
    qryFilial = new host::TADOIBQuery(this);
    qryFilial->setObjectName(QStringLiteral("qryFilial"));
    qryFilial->setStatement(QStringLiteral("PLA07610.qryFilial"));
    declare(qryFilial, QStringLiteral("CDFILIAL"), FieldType::String, 4, QStringLiteral("Código"), 10);
    declare(qryFilial, QStringLiteral("NMFILIAL"), FieldType::String, 30, QStringLiteral("Nome"), 50);

    qryServico = new host::TADOIBQuery(this);
    qryServico->setObjectName(QStringLiteral("qryServico"));
    qryServico->setStatement(QStringLiteral("PLA07610.qryServico"));
    declare(qryServico, QStringLiteral("CDSERVFILI"), FieldType::String, 5, QStringLiteral("Código"))
        ->setRequired(true);
    declare(qryServico, QStringLiteral("NMSERVICO"), FieldType::String, 50, QStringLiteral("Nome"));
    // Hidden in the search list, but btnServicoClick uses it as the key field for one of the
    // reports.
    declare(qryServico, QStringLiteral("CDSERVICO"), FieldType::String, 45)->setVisible(false);

    cdsMesCard = new host::ClientDataSet(this);
    cdsMesCard->setObjectName(QStringLiteral("cdsMesCard"));
    host::Field *mes =
        declare(cdsMesCard, QStringLiteral("DTMESCARD"), FieldType::String, 18, QStringLiteral("Mês"), 10);
    // Clears the one flag and keeps the others. The cast brings the mask back to 16 bits, as ~
    // works on an int.
    mes->setProviderFlags(mes->providerFlags() & ~quint16(wire::InUpdate));
    // The month as a real date beside its text in DTMESCARD. It is hidden from the list, but
    // btpMesAfterPesq takes the chosen month from here.
    declare(cdsMesCard, QStringLiteral("DTORDENA"), FieldType::DateTime, 0)->setVisible(false);
    // Not part of the server's answer: cdsMesCardCalcFields fills it for each row. Its title is a
    // single space.
    cdsMesCard->addCalculatedField(QStringLiteral("NMMES"), FieldType::String, 15)
        ->setDisplayLabel(QStringLiteral(" "));

    dtsFilial = new host::DataSource(qryFilial, this);
    dtsFilial->setObjectName(QStringLiteral("dtsFilial"));
    dtsServico = new host::DataSource(qryServico, this);
    dtsServico->setObjectName(QStringLiteral("dtsServico"));
    dtsMesCard = new host::DataSource(cdsMesCard, this);
    dtsMesCard->setObjectName(QStringLiteral("dtsMesCard"));
}

void TfrmLogAprovCard::buildControls()
{
    grbDadosRel->setFixedHeight(164);
    auto *area = new QWidget(grbDadosRel);
    area->setObjectName(QStringLiteral("panCriterios"));

    lblCdFilial = bold(new QLabel(QStringLiteral("Filial"), area));
    lblCdFilial->setObjectName(QStringLiteral("lblCdFilial"));
    medCdFilial = new QLineEdit(area);
    medCdFilial->setObjectName(QStringLiteral("medCdFilial"));
    // Up to four letters or digits, turned to capitals. None of the places is compulsory, so a
    // shorter code can be typed, and medCdFilialExit adjusts it to 4.
    medCdFilial->setInputMask(QStringLiteral(">nnnn; "));
    medCdFilial->setMaxLength(4);
    medCdFilial->setFixedWidth(50);
    setBase(medCdFilial, QPalette().color(QPalette::ToolTipBase));
    btnFilial = searchButton(new host::TBtnPesquisa(area), "btnFilial");
    btnFilial->setTitle(QStringLiteral("Filial"));
    btnFilial->setEmptyError(QStringLiteral("Não há filial cadastrada."));
    btnFilial->setAssociate(medCdFilial);
    btnFilial->setDataSource(dtsFilial);
    edtNmFilial = new QLineEdit(area);
    edtNmFilial->setObjectName(QStringLiteral("edtNmFilial"));
    // Shows the name that belongs to the code. Disabled and without a focus policy, it is passed
    // over by Tab.
    edtNmFilial->setEnabled(false);
    edtNmFilial->setFocusPolicy(Qt::NoFocus);
    setBase(edtNmFilial, QPalette().color(QPalette::Button));
    host::linkCaption(lblCdFilial, medCdFilial);

    grbServico = bold(new QGroupBox(QStringLiteral("Serviço"), area));
    grbServico->setObjectName(QStringLiteral("grbServico"));
    rbtTodosServ = bold(new QRadioButton(QStringLiteral("Todos"), grbServico));
    rbtTodosServ->setObjectName(QStringLiteral("rbtTodosServ"));
    rbtTodosServ->setChecked(true);
    rbtListaServ = bold(new QRadioButton(QStringLiteral("Lista"), grbServico));
    rbtListaServ->setObjectName(QStringLiteral("rbtListaServ"));
    // A flat button and not a TBtnPesquisa, because a list of several services is picked through
    // btnServicoClick, where the key field depends on the report.
    btnServico = searchButton(new host::TButtonFlat(grbServico), "btnServico");
    btnServico->setEnabled(false);

    grbCardapio = bold(new QGroupBox(QStringLiteral("Cardápio de"), area));
    grbCardapio->setObjectName(QStringLiteral("grbCardapio"));
    depMesCard = new host::TDateEditPlus(grbCardapio);
    depMesCard->setObjectName(QStringLiteral("depMesCard"));
    setBase(depMesCard, QPalette().color(QPalette::ToolTipBase));
    depMesCard->setValidColor(Qt::blue);
    depMesCard->setShowDia(false);
    depMesCard->setSaveTime(false);
    // a month is typed as the month search shows it: MM/yyyy
    depMesCard->setDisplayFormat(QStringLiteral("MM/yyyy"));
    depMesCard->setNomeSemana({QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                               QStringLiteral("Quarta"), QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                               QStringLiteral("Sábado")});
    // Starts without a date; FormCreate tests for this before it proposes the month of the
    // approval screen.
    depMesCard->SetDate(QDate());
    btpMes = searchButton(new host::TBtnPesquisa(grbCardapio), "btpMes");
    btpMes->setTitle(QStringLiteral("Mês"));
    btpMes->setEmptyError(QStringLiteral("Não há cardápio cadastrado."));
    btpMes->setAssociate(depMesCard);
    btpMes->setDataSource(dtsMesCard);

    chbCardAprov = bold(new QCheckBox(QStringLiteral("Somente Cardápio Aprovado"), area));
    chbCardAprov->setObjectName(QStringLiteral("chbCardAprov"));

    // These three sit in bold group boxes and would take over the bold font, so the normal weight
    // is put back.
    for (QWidget *w : std::initializer_list<QWidget *>{btnServico, depMesCard, btpMes}) {
        QFont f = w->font();
        f.setBold(false);
        w->setFont(f);
    }

    auto *servico = new QHBoxLayout(grbServico);
    servico->setContentsMargins(6, 2, 6, 2);
    servico->addWidget(rbtTodosServ);
    servico->addWidget(rbtListaServ);
    servico->addWidget(btnServico);
    auto *cardapio = new QHBoxLayout(grbCardapio);
    cardapio->setContentsMargins(6, 2, 6, 2);
    cardapio->addWidget(depMesCard);
    cardapio->addWidget(btpMes);
    auto *grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *branch = new QHBoxLayout;
    branch->addWidget(lblCdFilial);
    branch->addWidget(medCdFilial);
    branch->addWidget(btnFilial);
    branch->addWidget(edtNmFilial, 1);
    grid->addLayout(branch, 0, 0, 1, 2);
    grid->addWidget(grbServico, 1, 0);
    grid->addWidget(grbCardapio, 1, 1);
    grid->addWidget(chbCardAprov, 2, 0, 1, 2);
    // Position 0 puts the criteria above what the base screen already has in the box. With a
    // layout of another type the area would not be placed at all.
    if (auto *data = qobject_cast<QVBoxLayout *>(grbDadosRel->layout()))
        data->insertWidget(0, area);

    // Each call links just two widgets, so each one has to start where the one before it ended. A
    // new control goes in by splitting one pair into two.
    QWidget::setTabOrder(medCdFilial, btnFilial);
    QWidget::setTabOrder(btnFilial, rbtTodosServ);
    QWidget::setTabOrder(rbtTodosServ, rbtListaServ);
    QWidget::setTabOrder(rbtListaServ, btnServico);
    QWidget::setTabOrder(btnServico, depMesCard);
    QWidget::setTabOrder(depMesCard, btpMes);
    QWidget::setTabOrder(btpMes, chbCardAprov);
    QWidget::setTabOrder(chbCardAprov, cbbReportNames);
    // the fields first, then the buttons beside them
    QWidget::setTabOrder(cbbReportNames, sbtPrint);
    QWidget::setTabOrder(sbtPrint, sbtPreview);
    QWidget::setTabOrder(sbtPreview, sbtSalvarComo);
    QWidget::setTabOrder(sbtSalvarComo, sbtReportEdit);
    QWidget::setTabOrder(sbtReportEdit, sbtCancel);
}

// Each entry is a key, a bar and the text. The keys are the strings that this screen passes to
// msgPadrao.Msg, so a key renamed here has to be renamed there too.
void TfrmLogAprovCard::buildCatalogue()
{
    msgPadrao.setItems({
        QStringLiteral("Arq_Rel_Err|O arquivo contendo a definição do relatório de código '%s' não foi encontrado no "
                       "diretório '%s'."),
        QStringLiteral("NovoCaption|Título do relatório"),
        QStringLiteral("NovoPrompt|Informe o título do relatório:"),
        QStringLiteral("SERVICO|Serviço"),
        QStringLiteral("SERV_VAZIO|Serviço deve ser informado."),
        QStringLiteral("DATA_INF|Data deve ser informada."),
        QStringLiteral("FILI_INF|Filial deve ser informada."),
        QStringLiteral("Verif_reg|Verificando registros no servidor..."),
    });
}

// Joins the controls to the methods below. The signal handlers go through host::guarded, as an
// exception must not travel back into Qt's event loop.
void TfrmLogAprovCard::connectHandlers()
{
    using host::guarded;
    // textChanged also fires for setText in code, so the name is cleared then as well. Code that
    // fills both fields has to set the code first and the name second.
    connect(medCdFilial, &QLineEdit::textChanged, this, guarded([this] { medCdFilialChange(); }));
    btnFilial->setOnBeforePesq([this] { btnFilialBeforePesq(); });
    btnFilial->setOnAfterPesq([this](host::DataSet &ds) { btnFilialAfterPesq(ds); });
    // clicked answers to the user and not to setChecked, so cbbReportNamesChange has to call the
    // click method itself.
    connect(rbtTodosServ, &QRadioButton::clicked, this, guarded([this] { rbtTodosServClick(); }));
    connect(rbtListaServ, &QRadioButton::clicked, this, guarded([this] { rbtListaServClick(); }));
    rbtListaServ->installEventFilter(this);
    connect(btnServico, &QToolButton::clicked, this, guarded([this] { btnServicoClick(); }));
    connect(cbbReportNames, &QComboBox::currentIndexChanged, this, guarded([this] { cbbReportNamesChange(); }));
    btpMes->setOnBeforePesq([this] { btpMesBeforePesq(); });
    btpMes->setOnAfterPesq([this](host::DataSet &ds) { btpMesAfterPesq(ds); });
    cdsMesCard->setOnCalcFields([this](host::ClientDataSet &ds) { cdsMesCardCalcFields(ds); });
    // The report's parameters are collected when the report asks for them, so they come from the
    // controls as they stand at that moment.
    rpddPadrao->setOnBeforeGetQueryParams(
        [this](host::report::ReportParams &params, bool &handled) { rpddPadraoBeforeGetQueryParams(params, handled); });
    m_focus = new FocusChain(this);
    m_focus->onExit(medCdFilial, [this] { medCdFilialExit(); });
    m_focus->onExit(depMesCard, [this] { depMesCardExit(); });
}

bool TfrmLogAprovCard::eventFilter(QObject *watched, QEvent *event)
{
    // F9 in "Lista" runs the service search, whatever the shift state
    if (watched == rbtListaServ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F9) {
        // Called from inside an event filter, so a failure has to be dealt with here and not
        // thrown through Qt.
        host::runGuarded([this] { btnServicoClick(); });
        return true;
    }
    return host::TfrmDadosGerRel::eventFilter(watched, event);
}

void TfrmLogAprovCard::netAprovCardFiliBeforeConnect(host::TNetConnection &net) { host::setSessionServer(net); }

// Set-up and close.

void TfrmLogAprovCard::FormCreate()
{
    host::TfrmDadosGerRel::FormCreate();
    netAprovCardFili->open();
    // The code comes before the name, since changing the code clears the name.
    medCdFilial->setText(host::FiliProc());
    edtNmFilial->setText(host::NomeFiliProc());
    // Where ModuFili holds, the branch stays the one just filled in: field, caption and search
    // button are all disabled.
    if (host::ModuFili()) {
        lblCdFilial->setEnabled(false);
        medCdFilial->setEnabled(false);
        btnFilial->setEnabled(false);
    }
    stListServRel = QStringLiteral("T");
    // the month the approval screen works on
    if (frmAprovCardFil && depMesCard->isEmpty())
        depMesCard->SetDate(frmAprovCardFil->approvalContext().month);
    // Comes last, because the search for a field passes over disabled ones and the branch may just
    // have been disabled.
    focusFirstInput();
}

// Starts at the branch code and follows the Tab order. When the branch is locked, its search
// button and the service buttons are passed over, so the month is the next candidate.
void TfrmLogAprovCard::focusFirstInput()
{
    for (QWidget *w = medCdFilial; w && isAncestorOf(w); w = w->nextInFocusChain()) {
        // a field to type in: a radio button or a search button shows no sign of the focus until
        // a key moves it
        if (!w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractButton *>(w))
            continue;
        w->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void TfrmLogAprovCard::FormActivate()
{
    host::TfrmDadosGerRel::FormActivate();
    update();
}

void TfrmLogAprovCard::FormClose()
{
    host::TfrmDadosGerRel::FormClose();
    netAprovCardFili->close();
}

// Branch.

void TfrmLogAprovCard::medCdFilialChange() { edtNmFilial->clear(); }

// Runs on leaving the field and again from Valida_Campos. It adjusts the code, asks for the
// branch's name on behalf of the operator, and empties the chosen services when the branch under
// the search has changed.
void TfrmLogAprovCard::medCdFilialExit()
{
    try {
        medCdFilial->setText(host::Ajusta(medCdFilial->text(), 4));
        edtNmFilial->setText(host::ValidaFilial(medCdFilial->text(), host::Operador(), false));
    } catch (...) {
        // Takes the user back to the code that failed; the exception then goes on to the caller,
        // which also stops Valida_Campos.
        medCdFilial->setFocus(Qt::OtherFocusReason);
        throw;
    }
    // The branch on which the search's data set stands, or an empty text while that query is
    // closed or has no rows.
    const QString lookup = qryFilial->active() && !qryFilial->isEmpty()
        ? qryFilial->fieldByName(QStringLiteral("CDFILIAL"))->asString()
        : QString();
    // Services are chosen per branch. With stFiliAnt empty and the search on 0012, the list is
    // emptied and 0012 is remembered; leaving the field a second time finds them equal and keeps
    // the list.
    if (lookup != stFiliAnt)
        stListServRel.clear();
    stFiliAnt = lookup;
}

void TfrmLogAprovCard::btnFilialBeforePesq()
{
    // Closed before the parameter changes, so no rows from an earlier search remain.
    qryFilial->Close();
    qryFilial->ParamByName(QStringLiteral("P_CDOPERADOR")).setAsString(host::Operador());
}

void TfrmLogAprovCard::btnFilialAfterPesq(host::DataSet &ds)
{
    const QString code = ds.fieldByName(QStringLiteral("CDFILIAL"))->asString();
    const QString name = ds.fieldByName(QStringLiteral("NMFILIAL"))->asString();
    // Code first, name second: setting the code fires medCdFilialChange, which would wipe out a
    // name already written.
    medCdFilial->setText(code);
    edtNmFilial->setText(name);
}

// Services.

void TfrmLogAprovCard::rbtTodosServClick()
{
    btnServico->setEnabled(false);
    stListServRel = QStringLiteral("T");
}

// "Lista" starts from an empty choice. Until services are picked, Valida_Campos and the month
// search both refuse to go on.
void TfrmLogAprovCard::rbtListaServClick()
{
    btnServico->setEnabled(true);
    stListServRel.clear();
}

void TfrmLogAprovCard::btnServicoClick()
{
    qryServico->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(medCdFilial->text());
    // The label PLA07610 gives PLA076. With report code 02 the file is PLA07602.QR2 and the key is
    // CDSERVICO; any other code uses CDSERVFILI.
    const QString prefix = lblCodTela->text().left(6);
    const QString file = prefix + selectedReportCode() + QStringLiteral(".QR2");
    const QString key =
        file == prefix + QStringLiteral("02.QR2") ? QStringLiteral("CDSERVICO") : QStringLiteral("CDSERVFILI");
    // The list goes in as the last argument; the checks, the month search and the reports read the
    // choice from this same variable.
    host::PesquisaListaMsg(dtsServico, key, msgPadrao.Msg(QStringLiteral("SERVICO")), false, stListServRel);
}

// Services picked for one report may be codes of a different key field than the next report uses,
// so a change of report goes back to all services.
void TfrmLogAprovCard::cbbReportNamesChange()
{
    rbtTodosServ->setChecked(true);
    rbtTodosServClick();
    stListServRel = QStringLiteral("T");
}

// Month.

void TfrmLogAprovCard::btpMesBeforePesq()
{
    const QString format = TfrmAprovCardFil::FormatoMes(QLocale().dateFormat(QLocale::ShortFormat));
    try {
        // Lives inside the try block, so the indicator is gone before the handler below moves the
        // focus.
        host::WaitIndicator wait(msgPadrao.Msg(QStringLiteral("Verif_reg")), 6);
        QString services = QStringLiteral("T");
        // With "Lista" an empty choice is an error. It is raised inside the try block, so it leads
        // to the month field just like a failed server call.
        if (!rbtTodosServ->isChecked()) {
            if (stListServRel.isEmpty())
                host::MensErro(msgPadrao.Msg(QStringLiteral("SERV_VAZIO")), true);
            services = stListServRel;
        }
        // Replaces the month list on each search, as the answer depends on the branch and the
        // services set at that moment.
        cdsMesCard->setData(host::ClientOf<protocol::aprov_card_fili::AprovCardFiliClient>(*netAprovCardFili)
                                ->getMesCardapio(medCdFilial->text(), services));
    } catch (...) {
        depMesCard->setFocus(Qt::OtherFocusReason);
        throw;
    }
    // Works on the rows just loaded, so it comes after setData and is not reached when the call
    // fails. This helper, FormatoMes and NomeMesCalc are static, so the approval screen need not
    // be open.
    TfrmAprovCardFil::FormataMesCard(*cdsMesCard, format);
}

void TfrmLogAprovCard::cdsMesCardCalcFields(host::ClientDataSet &ds) { TfrmAprovCardFil::NomeMesCalc(ds); }

// The month is taken from the hidden date and not from the displayed text, so the format of the
// list has no effect on it.
void TfrmLogAprovCard::btpMesAfterPesq(host::DataSet &ds)
{
    depMesCard->SetDate(host::PriDiaMes(ds.fieldByName(QStringLiteral("DTORDENA"))->asDate()));
}

void TfrmLogAprovCard::depMesCardExit() { depMesCard->CheckValidDate(true); }

// Checks branch, services and month in that order and stops at the first one that fails, by an
// exception. Print, preview and save call it before they start the report.
void TfrmLogAprovCard::Valida_Campos()
{
    // Run again because an action can start while the branch field still has the focus, before its
    // exit check has taken place.
    medCdFilialExit();
    if (host::EmptyString(medCdFilial->text()))
        host::MensErro(msgPadrao.Msg(QStringLiteral("FILI_INF")), true);
    if (stListServRel.isEmpty() && rbtListaServ->isChecked()) {
        // The focus is moved before the message, since MensErro is expected to leave the method.
        rbtListaServ->setFocus(Qt::OtherFocusReason);
        host::MensErro(msgPadrao.Msg(QStringLiteral("SERV_VAZIO")), true);
    }
    depMesCard->CheckValidDate(true);
    // An empty month is tested separately from a badly typed one, and has a message of its own.
    if (depMesCard->isEmpty()) {
        depMesCard->setFocus(Qt::OtherFocusReason);
        host::MensErro(msgPadrao.Msg(QStringLiteral("DATA_INF")), true);
    }
}

// Report parameters and actions.

void TfrmLogAprovCard::rpddPadraoBeforeGetQueryParams(host::report::ReportParams &params, bool &)
{
    // Gathers the criteria from the controls, and apply then writes them to the report's
    // parameters. The second argument has no name and is left as it came.
    LogParams log;
    log.allServices = rbtTodosServ->isChecked();
    log.services = stListServRel;
    log.branch = medCdFilial->text();
    log.month = depMesCard->GetDateTime();
    log.approvedOnly = chbCardAprov->isChecked();
    // The approval screen's context is added when that screen is open; otherwise log.approval
    // keeps its initial value.
    if (frmAprovCardFil)
        log.approval = frmAprovCardFil->approvalContext();
    log.apply(params);
}

// Wraps a base action for the report at kCalculatedReport: CriaConsPlan on the approval screen
// first, then the action, then DelConsplan. Other reports go straight to the action.
void TfrmLogAprovCard::reportAction(const std::function<void()> &baseAction)
{
    if (cbbReportNames->currentIndex() == kCalculatedReport) {
        // The calculation belongs to the approval screen, so without that screen this one report
        // stops with a message before the base action starts.
        if (!frmAprovCardFil)
            host::MensErro(
                QStringLiteral("A tela de aprovação do cardápio não está aberta: o relatório de custos usa o seu "
                               "cálculo."),
                true);
        frmAprovCardFil->CriaConsPlan(depMesCard->GetDateTime(), medCdFilial->text(), stListServRel);
    }
    baseAction();
    // Both conditions are read again after the action, because the pointer is shared with other
    // code and may have been reset in the meantime.
    if (cbbReportNames->currentIndex() == kCalculatedReport && frmAprovCardFil)
        frmAprovCardFil->DelConsplan();
}

// The lambda names the base class explicitly; an unqualified call would come back to this method
// and loop without end.
void TfrmLogAprovCard::sbtPrintClick()
{
    Valida_Campos();
    reportAction([this] { host::TfrmDadosGerRel::sbtPrintClick(); });
}

void TfrmLogAprovCard::sbtPreviewClick()
{
    Valida_Campos();
    reportAction([this] { host::TfrmDadosGerRel::sbtPreviewClick(); });
}

void TfrmLogAprovCard::sbtSalvarComoClick()
{
    Valida_Campos();
    reportAction([this] { host::TfrmDadosGerRel::sbtSalvarComoClick(); });
}

// The layout editor starts without Valida_Campos, so empty criteria do not block it. The
// calculated report still goes through its preparation.
void TfrmLogAprovCard::sbtReportEditClick()
{
    reportAction([this] { host::TfrmDadosGerRel::sbtReportEditClick(); });
}

namespace {
// The hourglass while the screen is made and set up (connecting to the server takes a while);
// the cursor comes back on every path, before a failure is shown.
class Hourglass {
public:
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore.
    Hourglass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time, so copying is ruled out.
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;
};
} // namespace

// Makes the screen, sets it up and runs it as a modal dialog, returning the dialog's result.
int CriaLogAprovCard()
{
    // Declared outside the lambda so that it keeps its value when the set-up fails halfway.
    TfrmLogAprovCard *screen = nullptr;
    // a failed set-up is reported and the screen opens with what it reached
    host::runGuarded([&screen] {
        Hourglass wait;
        screen = new TfrmLogAprovCard(QApplication::activeWindow());
        // Set before FormCreate, so the shared pointer also refers to a screen whose set-up
        // failed.
        frmLogAprovCard = screen;
        screen->FormCreate();
    });
    // Null means that the constructor itself threw, and the answer is then Rejected. After a
    // failure in FormCreate the pointer is set and the dialog still opens.
    return screen ? screen->exec() : QDialog::Rejected;
}

// These two texts do not belong to the screen object and outlive it. FormCreate resets the service
// list at each opening, while stFiliAnt keeps its value until it is cleared here.
void finalizeLogAprovCardUnit()
{
    stListServRel.clear();
    stFiliAnt.clear();
}

} // namespace pla07600
