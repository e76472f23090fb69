// TfrmEnviarEmailMatriz: the e-mail to headquarters.

#include "Cli_pla07620.h"
#include "email_checks.h"

#include "Cli_pla07600.h"
#include "focus_chain.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/ui/widgets/accessible_names.h"
#include "host/db/adoib_query.h"
#include "host/net/net_connection.h"
#include "host/services/helpers.h"
#include "host/services/mail.h"
#include "host/services/operation.h"
#include "host/services/search.h"
#include "host/context/services.h"
#include "host/services/show_avi.h"
#include "host/ui/widgets/btn_pesquisa.h"
#include "host/ui/widgets/button_flat.h"
#include "host/ui/widgets/data_grid.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHideEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace pla07600 {

namespace {

using wire::FieldType;

// These names serve as the data sets' field names, and CDFILIAL is also the parameter name of
// qryFilial. The operator's address travels under two of them: DSEMAILOPER in the operator list
// and DSEMAIL in the recipient rows, with copiaOperador carrying it across.
const QString CDFILIAL = QStringLiteral("CDFILIAL");
const QString NMFILIAL = QStringLiteral("NMFILIAL");
const QString CDOPERADOR = QStringLiteral("CDOPERADOR");
const QString NMOPERADOR = QStringLiteral("NMOPERADOR");
const QString DSEMAIL = QStringLiteral("DSEMAIL");
const QString DSEMAILOPER = QStringLiteral("DSEMAILOPER");

void setBold(QWidget *w)
{
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
}

void setBase(QWidget *w, const QColor &c)
{
    // Works on a copy of the widget's palette, so just the Base role changes and the other colours
    // stay as they were.
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

QLabel *boldLabel(const QString &text, QWidget *parent, const char *name)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    setBold(l);
    return l;
}

host::TButtonFlat *rowButton(QWidget *parent, const char *name, const QString &hint, QStyle::StandardPixmap icon)
{
    auto *b = new host::TButtonFlat(parent);
    b->setObjectName(QLatin1String(name));
    b->setHint(hint);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIcon(b->style()->standardIcon(icon));
    return b;
}

// Returns the new field so that callers can chain further settings, such as setVisible(false). An
// empty label leaves the field's display label alone.
host::Field *declare(host::ClientDataSet *ds, const QString &name, int size, const QString &label = {})
{
    host::Field *f = ds->addField(name, FieldType::String, size);
    if (!label.isEmpty())
        f->setDisplayLabel(label);
    return f;
}

// A failure of the local mail hand-off, carrying the text to report.
class LocalMailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

// The build steps depend on their order: buildControls binds the grid and the search button to the
// data sources made by buildDataSets, and connectHandlers needs both the controls and the texts
// filled in by buildCatalogue.
TfrmEnviarEmailMatriz::TfrmEnviarEmailMatriz(QWidget *parent) : host::TfrmRotiGeral(parent)
{
    setObjectName(QStringLiteral("frmEnviarEmailMatriz"));
    setWindowTitle(QStringLiteral("Enviar E-mail para Matriz"));
    // a window of its own with a title and a close button; CriaEnvioEmail frees it
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    lblCodTela->setText(QStringLiteral("PLA07620"));
    sbtCancel->setVisible(false);
    sbtConfirma->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    sbtConfirma->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    sbtConfirma->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    buildDataSets();
    buildControls();
    buildCatalogue();
    connectHandlers();
    setClientSize(747, 383);
    // the screen's keys wherever the focus is, cell editors included
    qApp->installEventFilter(this);
    FormCreate();
}

TfrmEnviarEmailMatriz::~TfrmEnviarEmailMatriz()
{
    // The filter sits on the application object, so it has to come off here. The global pointer is
    // cleared only when it still refers to this instance, which leaves a newer screen's pointer
    // untouched.
    qApp->removeEventFilter(this);
    if (frmEnviarEmailMatriz == this)
        frmEnviarEmailMatriz = nullptr;
}

void TfrmEnviarEmailMatriz::buildDataSets()
{
    // Holds the sender, subject and message that GetDados copies into the edit fields. The sizes
    // are the declared lengths of the text fields.
    cdsRemetente = new host::ClientDataSet(this);
    cdsRemetente->setObjectName(QStringLiteral("cdsRemetente"));
    declare(cdsRemetente, DSEMAIL, 100);
    declare(cdsRemetente, QStringLiteral("DSASSUNTO"), 100);
    declare(cdsRemetente, QStringLiteral("TXMENSAGEM"), 4000);

    cdsDestinatarios = new host::ClientDataSet(this);
    cdsDestinatarios->setObjectName(QStringLiteral("cdsDestinatarios"));
    // Each recipient row carries its own headquarters code and name, filled by
    // cdsDestinatariosNewRecord. They stay hidden because the branch is shown once above the grid,
    // but jaDestinatario needs the code as half of its key.
    declare(cdsDestinatarios, CDFILIAL, 4)->setVisible(false);
    declare(cdsDestinatarios, NMFILIAL, 30)->setVisible(false);
    // The column is bound to the code, yet it mostly displays the operator's name through
    // cdsDestinatariosCDOPERADORGetText. That is why NMOPERADOR is hidden and still has to be
    // filled.
    declare(cdsDestinatarios, CDOPERADOR, 12, QStringLiteral("Operador"));
    declare(cdsDestinatarios, NMOPERADOR, 40)->setVisible(false);
    declare(cdsDestinatarios, DSEMAIL, 100, QStringLiteral("Email"));

    // The operators that GetVdOperadores fetches: either the list behind the grid's edit button or
    // the result of looking up one typed code.
    cdsVdOperadores = new host::ClientDataSet(this);
    cdsVdOperadores->setObjectName(QStringLiteral("cdsVdOperadores"));
    declare(cdsVdOperadores, CDOPERADOR, 12, QStringLiteral("Código"));
    declare(cdsVdOperadores, NMOPERADOR, 40, QStringLiteral("Nome"));
    declare(cdsVdOperadores, DSEMAILOPER, 50)->setVisible(false);

    // A snapshot of the recipients, used to find duplicates while a row is being typed. No fields
    // are declared because refreshDestAux loads it whole from cdsDestinatarios.
    cdsDestAux = new host::ClientDataSet(this);
    cdsDestAux->setObjectName(QStringLiteral("cdsDestAux"));

    qryFilial = new host::TADOIBQuery(this);
    qryFilial->setObjectName(QStringLiteral("qryFilial"));
    qryFilial->setStatement(QStringLiteral("PLA07620.qryFilial"));
    declare(qryFilial, CDFILIAL, 4, QStringLiteral("Código"));
    declare(qryFilial, NMFILIAL, 30, QStringLiteral("Nome"));

    dtsDestinatarios = new host::DataSource(cdsDestinatarios, this);
    dtsDestinatarios->setObjectName(QStringLiteral("dtsDestinatarios"));
    dtsVdOperadores = new host::DataSource(cdsVdOperadores, this);
    dtsVdOperadores->setObjectName(QStringLiteral("dtsVdOperadores"));
    dtsFilial = new host::DataSource(qryFilial, this);
    dtsFilial->setObjectName(QStringLiteral("dtsFilial"));
}

void TfrmEnviarEmailMatriz::buildControls()
{
    lblRemetente = boldLabel(QStringLiteral("De"), grbDadosRel, "lblRemetente");
    edtRemetente = new QLineEdit(grbDadosRel);
    edtRemetente->setObjectName(QStringLiteral("edtRemetente"));
    chbServSMTP = new QCheckBox(QStringLiteral("Utiliza servidor SMTP"), grbDadosRel);
    chbServSMTP->setObjectName(QStringLiteral("chbServSMTP"));
    setBold(chbServSMTP);
    // Sending starts out through the SMTP option. Unticking it makes sbtConfirmaClick hand the
    // mail to the local mail program as well, after the server call.
    chbServSMTP->setChecked(true);

    lblFilialMatriz = boldLabel(QStringLiteral("Matriz"), grbDadosRel, "lblFilialMatriz");
    edtCdFilialMatriz = new QLineEdit(grbDadosRel);
    edtCdFilialMatriz->setObjectName(QStringLiteral("edtCdFilialMatriz"));
    // Matches the declared length of CDFILIAL and the width that Vd_FilialMatriz passes to Ajusta.
    edtCdFilialMatriz->setMaxLength(4);
    edtCdFilialMatriz->setFixedWidth(60);
    btnFilialMatriz = new host::TBtnPesquisa(grbDadosRel);
    btnFilialMatriz->setObjectName(QStringLiteral("btnFilialMatriz"));
    btnFilialMatriz->setHint(QStringLiteral("Pesquisar"));
    btnFilialMatriz->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btnFilialMatriz->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    btnFilialMatriz->setAssociate(edtCdFilialMatriz);
    btnFilialMatriz->setDataSource(dtsFilial);
    // Without a focus policy, a click here does not take the focus from the code field, so a
    // half-typed code is not checked by edtCdFilialMatrizExit before the search opens.
    btnFilialMatriz->setFocusPolicy(Qt::NoFocus);
    edtNmFilialMatriz = new QLineEdit(grbDadosRel);
    edtNmFilialMatriz->setObjectName(QStringLiteral("edtNmFilialMatriz"));
    // Display only: the name is written by the lookup, the search or the initial load, and is
    // cleared whenever the code changes.
    edtNmFilialMatriz->setEnabled(false);
    edtNmFilialMatriz->setFocusPolicy(Qt::NoFocus);
    setBase(edtNmFilialMatriz, palette().color(QPalette::Button));

    lblDestinatarios = boldLabel(QStringLiteral("Para"), grbDadosRel, "lblDestinatarios");
    panDestinatarios = new QFrame(grbDadosRel);
    panDestinatarios->setObjectName(QStringLiteral("panDestinatarios"));
    dbgDestinatarios = new host::DataGrid(panDestinatarios);
    dbgDestinatarios->setObjectName(QStringLiteral("dbgDestinatarios"));
    dbgDestinatarios->setDataSource(dtsDestinatarios);
    dbgDestinatarios->setRowEditing(true);
    dbgDestinatarios->setEditing(true);
    // The button in the operator cell leads to dbgDestinatariosEditButtonClick, which opens the
    // operator search.
    dbgDestinatarios->setEditButtonField(CDOPERADOR);
    dbgDestinatarios->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    dbgDestinatarios->setColumnWidthOf(CDOPERADOR, 195);
    dbgDestinatarios->setColumnWidthOf(DSEMAIL, 258);
    setBase(dbgDestinatarios, palette().color(QPalette::ToolTipBase));
    {
        // the current row stays highlighted without the focus
        QPalette p = dbgDestinatarios->palette();
        p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
        dbgDestinatarios->setPalette(p);
    }
    sbtIncluir =
        rowButton(panDestinatarios, "sbtIncluir", QStringLiteral("Incluir (F2)"), QStyle::SP_FileDialogNewFolder);
    sbtExcluir = rowButton(panDestinatarios, "sbtExcluir", QStringLiteral("Excluir (F4)"), QStyle::SP_TrashIcon);
    sbtConfirmaDest = rowButton(panDestinatarios, "sbtConfirmaDest", QStringLiteral("Confirmar (CTRL + ENTER)"),
                                QStyle::SP_DialogApplyButton);
    sbtCancela =
        rowButton(panDestinatarios, "sbtCancela", QStringLiteral("Cancelar (ESC)"), QStyle::SP_DialogCancelButton);
    // The buttons must not take the focus. Leaving the grid runs dbgDestinatariosExit, which
    // commits and posts the row, so a focusable Cancel button would post the very row it is meant
    // to drop.
    for (host::TButtonFlat *b : {sbtIncluir, sbtExcluir, sbtConfirmaDest, sbtCancela})
        b->setFocusPolicy(Qt::NoFocus);
    // No row is in edit yet. From here on HabilitaBotoesDest switches these two opposite to
    // Incluir.
    sbtConfirmaDest->setEnabled(false);
    sbtCancela->setEnabled(false);
    auto *rowButtons = new QVBoxLayout;
    rowButtons->setSpacing(2);
    for (host::TButtonFlat *b : {sbtIncluir, sbtExcluir, sbtConfirmaDest, sbtCancela})
        rowButtons->addWidget(b);
    rowButtons->addStretch();
    auto *dest = new QHBoxLayout(panDestinatarios);
    dest->setContentsMargins(0, 0, 0, 0);
    dest->addWidget(dbgDestinatarios, 1);
    dest->addLayout(rowButtons);

    lblAssunto = boldLabel(QStringLiteral("Assunto"), grbDadosRel, "lblAssunto");
    edtAssunto = new QLineEdit(grbDadosRel);
    edtAssunto->setObjectName(QStringLiteral("edtAssunto"));
    lblMensagem = boldLabel(QStringLiteral("Mensagem"), grbDadosRel, "lblMensagem");
    menMensagem = new QPlainTextEdit(grbDadosRel);
    menMensagem->setObjectName(QStringLiteral("menMensagem"));
    // Tab moves on to the next control instead of putting a tab character into the message.
    menMensagem->setTabChangesFocus(true);
    host::linkCaption(lblRemetente, edtRemetente);
    host::linkCaption(lblFilialMatriz, edtCdFilialMatriz);
    host::linkCaption(lblDestinatarios, dbgDestinatarios);
    host::linkCaption(lblAssunto, edtAssunto);
    host::linkCaption(lblMensagem, menMensagem);

    auto *grid = new QGridLayout(grbDadosRel);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setVerticalSpacing(4);
    auto *from = new QHBoxLayout;
    from->addWidget(edtRemetente, 1);
    from->addWidget(chbServSMTP);
    grid->addWidget(lblRemetente, 0, 0);
    grid->addLayout(from, 0, 1);
    auto *hq = new QHBoxLayout;
    hq->addWidget(edtCdFilialMatriz);
    hq->addWidget(btnFilialMatriz);
    hq->addWidget(edtNmFilialMatriz, 1);
    grid->addWidget(lblFilialMatriz, 1, 0);
    grid->addLayout(hq, 1, 1);
    grid->addWidget(lblDestinatarios, 2, 0, Qt::AlignTop);
    grid->addWidget(panDestinatarios, 2, 1);
    grid->addWidget(lblAssunto, 3, 0);
    grid->addWidget(edtAssunto, 3, 1);
    grid->addWidget(lblMensagem, 4, 0, Qt::AlignTop);
    grid->addWidget(menMensagem, 4, 1);
    // Spare height is shared 3 to 2 between the recipients and the message. With 100 extra pixels
    // the grid's row gets about 60 and the message about 40.
    grid->setRowStretch(2, 3);
    grid->setRowStretch(4, 2);

    // The tab chain goes through the fields the operator can fill in. The search button, the row
    // buttons and the branch name have no focus policy and are left out.
    QWidget::setTabOrder(edtRemetente, chbServSMTP);
    QWidget::setTabOrder(chbServSMTP, edtCdFilialMatriz);
    QWidget::setTabOrder(edtCdFilialMatriz, dbgDestinatarios);
    QWidget::setTabOrder(dbgDestinatarios, edtAssunto);
    QWidget::setTabOrder(edtAssunto, menMensagem);
}

void TfrmEnviarEmailMatriz::buildCatalogue()
{
    // Each entry is a key, a bar and the text shown. The keys are repeated as literals in the
    // checks and in textoErroLocal, so renaming one here means renaming it there too. Where a text
    // holds %s, the caller replaces it after looking the text up.
    msgPadrao.setItems({
        QStringLiteral("FILIAL_N_INF|Filial deve ser informada."),
        QStringLiteral("FILIAL_NCAD_NLIB|Filial informada não relacionada à operação de liberação atual."),
        QStringLiteral("OPERADOR_N_INF|Operador deve ser informado."),
        QStringLiteral("OPERADOR_NCAD|Operador informado não cadastrado."),
        QStringLiteral("EMAILREM_N_INF|E-mail do remetente deve ser informado."),
        QStringLiteral("ASSUNTO_N_INF|Assunto deve ser informado."),
        QStringLiteral("MENSAGEM_N_INF|Mensagem deve ser informada."),
        QStringLiteral("EMAILDEST_N_INF|E-mail deve ser informado"),
        QStringLiteral("OPERADOR|Operador"),
        QStringLiteral("N_HA_OPERADOR|Não há operador cadastrado."),
        QStringLiteral("FILIAL|Filial"),
        QStringLiteral("N_HA_FILIAL|Não há filial cadastrada."),
        QStringLiteral("OPERADOR_JUSADO|Operador informado já relacionado aos destinatários."),
        QStringLiteral("CARACTER_INV|Caracter \"%s\" é inválido no e-mail"),
        QStringLiteral("EMAIL_INV|Endereço de e-mail inválido."),
        QStringLiteral("CONFIRM_ENVIO_EMAIL|Confirma envio do email aos destinatários informados?"),
        QStringLiteral("ENVIANDO_EMAIL|Enviando e-mail aos destinatários..."),
        QStringLiteral(
            "ERRO_ENVIO_EMAIL_LOCAL|Erro de envio do e-mail através dos recursos locais. Código do erro : %s"),
        QStringLiteral("MAPI_E_AMBIGUOUS_RECIPIENT|E-mail não enviado. Lista de destinatários está ambígua."),
        QStringLiteral(
            "MAPI_E_ATTACHMENT_NOT_FOUND|E-mail não enviado. O arquivo de anexo especificado não foi encontrado."),
        QStringLiteral("MAPI_E_ATTACHMENT_OPEN_FAILURE|E-mail não enviado. O arquivo de anexo não pôde ser aberto."),
        QStringLiteral(
            "MAPI_E_BAD_RECIPTYPE|E-mail não enviado. Tipo do destinatário não é um tipo esperado (TO, CC, BCC)."),
        QStringLiteral("MAPI_E_FAILURE|E-mail não enviado. Um ou mais erros ocorreram e o email não foi enviado."),
        QStringLiteral(
            "MAPI_E_INSUFFICIENT_MEMORY|E-mail não enviado. Não há memória suficiente para continuar o processo."),
        QStringLiteral("MAPI_E_LOGIN_FAILURE|E-mail não enviado. Não há logon default para o usuário."),
        QStringLiteral(
            "MAPI_E_TEXT_TOO_LARGE|E-mail não enviado. A mensagem de texto é muito extensa para ser enviada."),
        QStringLiteral("MAPI_E_TOO_MANY_FILES|E-mail não enviado. Há muitos arquivos anexos especificados."),
        QStringLiteral("MAPI_E_TOO_MANY_RECIPIENTS|E-mail não enviado. Há muitos destinatários especificados."),
        QStringLiteral("MAPI_E_UNKNOWN_RECIPIENT|E-mail não enviado. Destinatário não aparece na lista de endereços."),
        QStringLiteral("MAPI_E_USER_ABORT|E-mail não enviado. Usuário cancelou o processo."),
        QStringLiteral("SUCCESS_SUCCESS| Email enviado com sucesso."),
        QStringLiteral("ENVIE_ANTES|Envie o e-mail para a matriz antes de fechar esta tela."),
        QStringLiteral("FECHAR_SEM_ENVIO|O e-mail não foi enviado. Fechar mesmo assim?"),
        QStringLiteral("FILIAL_NCAD|Filial informada não cadastrada."),
        QStringLiteral("MATRIZ_N_INF|Filial matriz deve ser informada."),
        QStringLiteral("DESTINATARIO_N_INF|Destinatário deve ser informado."),
    });
}

// Ties the screen's behaviour together. Typed input runs the change handlers, which mark codes as
// unchecked; leaving a column or control, or posting a row, runs the Vd_ checks, which clear those
// marks.
void TfrmEnviarEmailMatriz::connectHandlers()
{
    using host::guarded;
    // textChanged also fires when the program sets the text. GetDados therefore blocks it, while
    // the search and the code normalisation let it run and write the branch name afterwards.
    connect(edtCdFilialMatriz, &QLineEdit::textChanged, this, guarded([this] { edtCdFilialMatrizChange(); }));
    // the button runs the search itself (it opens on a click): these prepare it and take the pick
    btnFilialMatriz->setTitle(msgPadrao.Msg(QStringLiteral("FILIAL")));
    btnFilialMatriz->setEmptyError(msgPadrao.Msg(QStringLiteral("N_HA_FILIAL")));
    btnFilialMatriz->setOnBeforePesq([this] { btnFilialMatrizBeforePesq(); });
    btnFilialMatriz->setOnAfterPesq([this](host::DataSet &) { btnFilialMatrizAfterPesq(); });
    connect(sbtIncluir, &QToolButton::clicked, this, guarded([this] { sbtIncluirClick(); }));
    connect(sbtExcluir, &QToolButton::clicked, this, guarded([this] { sbtExcluirClick(); }));
    connect(sbtConfirmaDest, &QToolButton::clicked, this, guarded([this] { sbtConfirmaDestClick(); }));
    connect(sbtCancela, &QToolButton::clicked, this, guarded([this] { sbtCancelaClick(); }));
    connect(sbtConfirma, &QToolButton::clicked, this, guarded([this] { sbtConfirmaClick(); }));
    connect(dbgDestinatarios, &host::DataGrid::colEnter, this, guarded([this] { dbgDestinatariosColEnter(); }));
    connect(dbgDestinatarios, &host::DataGrid::colExit, this, guarded([this] { dbgDestinatariosColExit(); }));
    connect(dbgDestinatarios, &host::DataGrid::editButtonClick, this,
            guarded([this] { dbgDestinatariosEditButtonClick(); }));
    dbgDestinatarios->setOnKeyPress([this](QKeyEvent *e, host::Field *f) { return dbgDestinatariosKeyPress(e, f); });

    connect(cdsDestinatarios, &host::ClientDataSet::afterOpen, this, guarded([this] { cdsDestinatariosAfterOpen(); }));
    // The hooks that return a value are set without the guarded wrapper, so an exception from a
    // failed check goes on to the data set operation that called the hook instead of ending here.
    cdsDestinatarios->setBeforeInsert([this](host::ClientDataSet &) { return cdsDestinatariosBeforeInsert(); });
    connect(cdsDestinatarios, &host::ClientDataSet::newRecord, this, [this] { cdsDestinatariosNewRecord(); });
    cdsDestinatarios->setBeforeEdit([this](host::ClientDataSet &) { return cdsDestinatariosBeforeEdit(); });
    cdsDestinatarios->setBeforePost([this](host::ClientDataSet &) { return cdsDestinatariosBeforePost(); });
    connect(cdsDestinatarios, &host::ClientDataSet::afterCancel, this,
            guarded([this] { cdsDestinatariosAfterCancel(); }));
    connect(cdsDestinatarios, &host::ClientDataSet::afterDelete, this,
            guarded([this] { cdsDestinatariosAfterDelete(); }));
    connect(cdsDestinatarios, &host::ClientDataSet::afterScroll, this,
            guarded([this] { cdsDestinatariosAfterScroll(); }));
    connect(cdsDestinatarios, &host::ClientDataSet::fieldChanged, this, [this](host::Field *f) {
        // Reacting to the operator code alone is essential: the handler clears the name and
        // address, so running it for those fields would wipe what copiaOperador has just written.
        if (f && f->name() == CDOPERADOR)
            cdsDestinatariosCDOPERADORChange();
    });
    cdsDestinatarios->fieldByName(CDOPERADOR)->setOnGetText([this](const host::Field &f) {
        return cdsDestinatariosCDOPERADORGetText(f);
    });
    cdsDestinatarios->fieldByName(CDFILIAL)->setOnGetText(
        [this](const host::Field &f) { return cdsDestinatariosCDFILIALGetText(f); });
    connect(dtsDestinatarios, &host::DataSource::stateChanged, this, [this] { dtsDestinatariosStateChange(); });

    // Leaving the branch field checks its code, and leaving the grid posts the row in edit.
    // Controls that cannot take the focus do not trigger either.
    auto *focus = new FocusChain(this);
    focus->onExit(edtCdFilialMatriz, [this] { edtCdFilialMatrizExit(); });
    focus->onExit(dbgDestinatarios, [this] { dbgDestinatariosExit(); });
}

void TfrmEnviarEmailMatriz::FormCreate()
{
    // Both flags mean that a code has been typed but not looked up yet. While one is false, the
    // matching Vd_ check skips its lookup.
    boOperadorAlterado = false;
    boMatrizAlterada = false;
}

void TfrmEnviarEmailMatriz::FormClose() { host::TfrmRotiGeral::FormClose(); }

// Runs the screen modally on a local event loop and returns 1 after a successful send, otherwise
// 0. hideEvent ends the loop, so any way of closing the window returns here.
int TfrmEnviarEmailMatriz::exec()
{
    m_result = 0;
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    // Deleting the screen while the loop runs, for instance along with its parent, must also end
    // the loop; the guarded pointer below then tells that the members can no longer be touched.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    QPointer<TfrmEnviarEmailMatriz> self(this);
    // Set before show() so that hideEvent knows a modal run is on.
    m_loop = &loop;
    show();
    raise();
    activateWindow();
    // If the screen was closed again during show(), its quit() came before the loop started and
    // would have no effect, so the loop must not be entered.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (!self)
        return 0;
    m_loop = nullptr;
    return m_result;
}

void TfrmEnviarEmailMatriz::hideEvent(QHideEvent *event)
{
    host::TfrmRotiGeral::hideEvent(event);
    // a minimised screen (a hide from the window system) stays in its modal run
    if (m_loop && !event->spontaneous())
        m_loop->quit();
}

// Decides whether the window may close. m_closing is set once the answer is yes, or by
// sbtConfirmaClick after a successful send, and a further close event then passes without another
// question.
void TfrmEnviarEmailMatriz::closeEvent(QCloseEvent *event)
{
    // The notice goes out before the screen closes; once a send has failed (the mail server
    // down, say) the operator may give it up rather than be held here.
    if (!m_closing) {
        // Starts as false so that a question which fails before giving an answer keeps the screen
        // open.
        bool giveUp = false;
        host::runGuarded([&] { giveUp = mayCloseUnsent(); });
        if (!giveUp) {
            event->ignore();
            return;
        }
        m_closing = true;
    }
    host::TfrmRotiGeral::closeEvent(event);
}

bool TfrmEnviarEmailMatriz::mayCloseUnsent()
{
    // Before the first send attempt, closing is refused with a notice. After one, the operator is
    // asked and only a yes lets the window close.
    if (!m_sendTried) {
        msgPadrao.ShowMsg(QStringLiteral("ENVIE_ANTES"), host::MsgType::Information, host::mbOK, 0);
        return false;
    }
    return msgPadrao.ShowMsg(QStringLiteral("FECHAR_SEM_ENVIO"), host::MsgType::Confirmation, host::mbYes | host::mbNo,
                             0)
        == host::mbYes;
}

bool TfrmEnviarEmailMatriz::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the key, so a character not allowed in an address never reaches the
    // sender field.
    if (event->type() == QEvent::KeyPress && watched == edtRemetente
        && edtRemetenteKeyPress(static_cast<QKeyEvent *>(event)))
        return true;
    // The nesting depth of event loops. A key handler may open a dialog that runs its own loop, so
    // presses of different depths can be in progress at the same time.
    const int level = QThread::currentThread()->loopLevel();
    // Entries of outer levels are kept. If a press at level 1 opened a dialog and a key is pressed
    // there at level 2, the level 1 entry stays, because that event is still being delivered;
    // entries at level 2 or deeper go.
    if (event->type() == QEvent::ShortcutOverride) {
        // announces a new key press: the presses seen at this level are over
        m_keysSeen.removeIf([level](const std::pair<const QEvent *, int> &k) { return k.second >= level; });
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        // once per key: at the control that has the focus, or at the screen itself. A key the
        // control ignores goes on to its parents as the same event, and a handler may have
        // moved the focus to one of them (a cell editor closed): that is no second key
        const bool first = focus && focus->window() == this ? w == focus : w == this;
        const bool seen = std::any_of(m_keysSeen.cbegin(), m_keysSeen.cend(),
                                      [event](const std::pair<const QEvent *, int> &k) { return k.first == event; });
        if (first && !seen && w->window() == this && isVisible()) {
            // Recorded before the handler runs, because the handler itself can move the focus and
            // the same event may come through this filter again.
            m_keysSeen.append({event, level});
            FormKeyDown(static_cast<QKeyEvent *>(event));
        }
    }
    return host::TfrmRotiGeral::eventFilter(watched, event);
}

// The keys go through click() on enabled buttons, so they follow the same path and the same
// enabling rules as the mouse.
void TfrmEnviarEmailMatriz::FormKeyDown(QKeyEvent *event)
{
    host::runGuarded([&] {
        switch (event->key()) {
        // Escape works in two stages: with a row in edit it cancels that row, and otherwise it
        // asks to close the screen, which still goes through closeEvent.
        case Qt::Key_Escape:
            if (sbtCancela->isEnabled())
                sbtCancela->click();
            else
                close();
            break;
        case Qt::Key_F2:
            if (sbtIncluir->isEnabled())
                sbtIncluir->click();
            break;
        case Qt::Key_F4:
            if (sbtExcluir->isEnabled())
                sbtExcluir->click();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter alone is left to the focused control. With Ctrl it confirms the row in edit,
            // or starts the sending when no row is open.
            if (!(event->modifiers() & Qt::ControlModifier))
                break;
            if (sbtConfirmaDest->isEnabled())
                sbtConfirmaDest->click();
            else
                sbtConfirmaClick(); // enabled or not
            break;
        default: break;
        }
    });
}

void TfrmEnviarEmailMatriz::FormKeyPress(QKeyEvent *) {}

host::ClientOf<protocol::aprov_card_fili::AprovCardFiliClient> TfrmEnviarEmailMatriz::aprovCardFili()
{
    // netConexao is set by CriaEnvioEmail and is null when the approval screen does not exist.
    // Raising a ServerError lets sbtConfirmaClick report this like any other server failure.
    if (!netConexao)
        throw host::ServerError(host::ErrConnection, QStringLiteral("Sem conexão com o servidor de aplicação."));
    return host::ClientOf<protocol::aprov_card_fili::AprovCardFiliClient>(*netConexao);
}

// Loads the prepared mail from the server into the data sets and the edit fields. The animation is
// stopped on both the normal and the failing path, and a failure is passed on so that
// CriaEnvioEmail never shows a half-filled screen.
void TfrmEnviarEmailMatriz::GetDados()
{
    QWidget *mainForm = host::Services::current() ? host::Services::current()->mainForm() : nullptr;
    host::ActiveShowAvi(mainForm, 1);
    try {
        const protocol::aprov_card_fili::DadosEmail answer = aprovCardFili()->GetDadosEmail(host::FiliProc());
        cdsRemetente->setData(answer.sender);
        cdsDestinatarios->setData(answer.recipients);

        host::Field *filial = cdsDestinatarios->fieldByName(CDFILIAL);
        // The display text handler joins code and name, but the edit field below needs the code
        // alone. The handler is taken off while the fields are filled and put back on both paths.
        filial->setOnGetText({});
        {
            // Without the blocker, setting the code would run edtCdFilialMatrizChange, which
            // empties the recipients that have just been loaded and marks the branch as unchecked.
            const QSignalBlocker blocker(edtCdFilialMatriz);
            if (!cdsRemetente->isEmpty()) {
                edtRemetente->setText(cdsRemetente->fieldByName(DSEMAIL)->asString());
                if (!cdsDestinatarios->isEmpty()) {
                    // The headquarters branch is read from the first recipient. With no recipients
                    // it stays blank for the operator to fill in.
                    cdsDestinatarios->first();
                    edtCdFilialMatriz->setText(filial->asString());
                    edtNmFilialMatriz->setText(cdsDestinatarios->fieldByName(NMFILIAL)->asString());
                }
                edtAssunto->setText(cdsRemetente->fieldByName(QStringLiteral("DSASSUNTO"))->asString());
                menMensagem->setPlainText(cdsRemetente->fieldByName(QStringLiteral("TXMENSAGEM"))->asString());
            }
        }
        filial->setOnGetText([this](const host::Field &f) { return cdsDestinatariosCDFILIALGetText(f); });
    } catch (...) {
        cdsDestinatarios->fieldByName(CDFILIAL)->setOnGetText(
            [this](const host::Field &f) { return cdsDestinatariosCDFILIALGetText(f); });
        host::DeactiveShowAvi();
        throw;
    }
    host::DeactiveShowAvi();
    // Called once the rows are in place, because Excluir depends on whether there are any.
    HabilitaBotoesDest();
}

// ---- headquarters branch ----------------------------------------------------------------

void TfrmEnviarEmailMatriz::edtCdFilialMatrizChange()
{
    // Recipients belong to the headquarters branch, so each change of its code drops the name and
    // all recipient rows. The code then counts as unchecked until Vd_FilialMatriz or the search
    // confirms it.
    edtNmFilialMatriz->clear();
    if (cdsDestinatarios->active()) {
        // A row in edit is cancelled, not posted: posting would run the operator and address
        // checks on a row that is about to be removed anyway.
        if (editingRow())
            cdsDestinatarios->cancel();
        cdsDestinatarios->emptyDataSet();
        // The snapshot has to be emptied too, or operators of the former rows could still count as
        // recipients.
        refreshDestAux();
    }
    boMatrizAlterada = true;
}

// Leaving a blank code is accepted silently here. It is reported when a recipient is added or
// searched for, and when the mail is sent.
void TfrmEnviarEmailMatriz::edtCdFilialMatrizExit() { Vd_FilialMatriz(false); }

void TfrmEnviarEmailMatriz::btnFilialMatrizBeforePesq()
{
    // An open row is confirmed before the search, since picking another branch clears the
    // recipients. If the row fails its checks, the error stops the search.
    if (editingRow())
        sbtConfirmaDestClick();
    qryFilial->Close();
    // The search passes T where Vd_FilialMatriz passes one branch code, so the same statement
    // serves both the list and the single lookup.
    qryFilial->ParamByName(CDFILIAL).setAsString(QStringLiteral("T"));
    qryFilial->Open();
}

void TfrmEnviarEmailMatriz::btnFilialMatrizAfterPesq()
{
    // Setting a different code runs edtCdFilialMatrizChange, which clears the name and sets the
    // flag. The name and the flag must therefore be written after it.
    edtCdFilialMatriz->setText(qryFilial->fieldByName(CDFILIAL)->asString());
    edtNmFilialMatriz->setText(qryFilial->fieldByName(NMFILIAL)->asString());
    boMatrizAlterada = false;
}

// Checks the typed headquarters code against qryFilial and fills in its name. An unchanged code
// was already confirmed and costs no query. The lines after MensErro rely on it leaving the method
// by an exception, otherwise an unknown branch would be accepted.
void TfrmEnviarEmailMatriz::Vd_FilialMatriz(bool reportEmpty)
{
    if (edtCdFilialMatriz->text().isEmpty()) {
        if (reportEmpty) {
            edtCdFilialMatriz->setFocus(Qt::OtherFocusReason);
            host::MensErro(msgPadrao.Msg(QStringLiteral("MATRIZ_N_INF")), true);
        }
        return;
    }
    if (!boMatrizAlterada)
        return;
    const QString code = host::Ajusta(edtCdFilialMatriz->text(), 4);
    // Writing back the adjusted code runs the change handler again, so the name and the flag are
    // set only at the end of the method.
    if (code != edtCdFilialMatriz->text())
        edtCdFilialMatriz->setText(code);
    qryFilial->Close();
    qryFilial->ParamByName(CDFILIAL).setAsString(code);
    qryFilial->Open();
    if (qryFilial->isEmpty()) {
        edtCdFilialMatriz->setFocus(Qt::OtherFocusReason);
        host::MensErro(msgPadrao.Msg(QStringLiteral("FILIAL_NCAD")), true);
    }
    edtNmFilialMatriz->setText(qryFilial->fieldByName(NMFILIAL)->asString());
    boMatrizAlterada = false;
}

// ---- recipient rows ---------------------------------------------------------------------

bool TfrmEnviarEmailMatriz::editingRow() const
{
    const auto s = cdsDestinatarios->state();
    return s == host::DataSet::State::Edit || s == host::DataSet::State::Insert;
}

void TfrmEnviarEmailMatriz::refreshDestAux()
{
    // Copies the recipients as they stand. It is taken before a row is inserted or edited, and
    // after the list is loaded, deleted from or emptied.
    if (cdsDestinatarios->active())
        cdsDestAux->setData(cdsDestinatarios->data());
}

bool TfrmEnviarEmailMatriz::jaDestinatario(const QString &operador) const
{
    if (!cdsDestAux->active())
        return false;
    // Searches the snapshot and not the live rows, because moving the live cursor would disturb
    // the row in edit. Branch and operator together form the key.
    return cdsDestAux->locate(QStringList{CDFILIAL, CDOPERADOR},
                              {cdsDestinatarios->fieldByName(CDFILIAL)->asString(), operador});
}

void TfrmEnviarEmailMatriz::focusColumn(const QString &field)
{
    // Moves to the named column within the current row. Without a current cell, or when already in
    // that column, it just gives the grid the focus.
    const int column = dbgDestinatarios->columnOf(field);
    const QModelIndex current = dbgDestinatarios->currentIndex();
    if (column >= 0 && current.isValid() && current.column() != column)
        dbgDestinatarios->setCurrentIndex(dbgDestinatarios->model()->index(current.row(), column));
    dbgDestinatarios->setFocus(Qt::OtherFocusReason);
}

void TfrmEnviarEmailMatriz::sbtIncluirClick()
{
    if (cdsDestinatarios->active())
        cdsDestinatarios->insert();
}

void TfrmEnviarEmailMatriz::sbtExcluirClick()
{
    if (!cdsDestinatarios->active() || cdsDestinatarios->isEmpty())
        return;
    cdsDestinatarios->deleteRecord();
}

void TfrmEnviarEmailMatriz::sbtConfirmaDestClick()
{
    // Text still in the cell editor has to reach its field first, or the row would be posted and
    // checked with the old value. Posting then runs cdsDestinatariosBeforePost.
    dbgDestinatarios->commitEdit();
    if (editingRow())
        cdsDestinatarios->post();
}

void TfrmEnviarEmailMatriz::sbtCancelaClick()
{
    if (editingRow()) {
        // the cell being typed in is dropped with the row
        dbgDestinatarios->cancelEdit();
        cdsDestinatarios->cancel();
    }
}

void TfrmEnviarEmailMatriz::dbgDestinatariosColEnter()
{
    host::Field *f = dbgDestinatarios->selectedField();
    // Remembers the column now entered, so that dbgDestinatariosColExit can tell which check
    // belongs to the column being left.
    m_coluna = f ? f->name() : QString();
    if (!cdsDestinatarios->isEmpty() || cdsDestinatarios->pendingInsertIndex() >= 0)
        dbgDestinatarios->setProperty("tag", dbgDestinatarios->currentIndex().row());
    dbgDestinatarios->viewport()->update();
}

void TfrmEnviarEmailMatriz::dbgDestinatariosColExit()
{
    // a check putting the focus back on the column to correct is no exit of the column it
    // left: that would check the code the check has just cleared
    if (!editingRow() || m_colExitRunning)
        return;
    // The rollback also resets the flag when a check leaves by an exception, so later column exits
    // are checked again.
    const QScopedValueRollback running(m_colExitRunning, true);
    // A blank operator is reported on leaving its column, while a blank address is tolerated until
    // the row is posted.
    if (m_coluna == CDOPERADOR)
        Vd_Operador(true);
    else if (m_coluna == DSEMAIL)
        Vd_Email(false);
}

void TfrmEnviarEmailMatriz::dbgDestinatariosEditButtonClick()
{
    // The branch must be confirmed first, since the operators offered depend on it.
    Vd_FilialMatriz(true);
    GetVdOperadores(edtCdFilialMatriz->text(), QStringLiteral("T"));
    // Entering edit runs cdsDestinatariosBeforeEdit, which takes the row's own operator out of the
    // snapshot, so picking the same operator again is not seen as a duplicate.
    if (!editingRow())
        cdsDestinatarios->edit();
    // When the operator leaves the search without a choice, the row stays in edit with its values
    // unchanged.
    if (!host::Pesquisar(dtsVdOperadores,
                         msgPadrao.Msg(QStringLiteral("OPERADOR")) + u'|'
                             + msgPadrao.Msg(QStringLiteral("N_HA_OPERADOR")),
                         false, true))
        return;
    if (jaDestinatario(cdsVdOperadores->fieldByName(CDOPERADOR)->asString())) {
        cdsDestinatarios->fieldByName(CDOPERADOR)->clear();
        focusColumn(CDOPERADOR);
        host::MensErro(msgPadrao.Msg(QStringLiteral("OPERADOR_JUSADO")), true);
    }
    copiaOperador();
    dbgDestinatarios->viewport()->update();
}

void TfrmEnviarEmailMatriz::copiaOperador()
{
    // The code must be written first: its change handler clears the name and address and sets the
    // flag. Name, address and the cleared flag then follow, so Vd_Operador does not look the same
    // operator up again.
    cdsDestinatarios->fieldByName(CDOPERADOR)->setValue(cdsVdOperadores->fieldByName(CDOPERADOR)->asString());
    cdsDestinatarios->fieldByName(NMOPERADOR)->setValue(cdsVdOperadores->fieldByName(NMOPERADOR)->asString());
    // Cuts the address to the declared length of the recipient's DSEMAIL.
    cdsDestinatarios->fieldByName(DSEMAIL)->setValue(cdsVdOperadores->fieldByName(DSEMAILOPER)->asString().left(100));
    boOperadorAlterado = false;
}

void TfrmEnviarEmailMatriz::dbgDestinatariosExit()
{
    // Leaving the grid confirms the row just as the Confirmar button does, so an open row does not
    // stay behind while other fields are filled in.
    dbgDestinatarios->commitEdit();
    if (editingRow())
        cdsDestinatarios->post();
}

void TfrmEnviarEmailMatriz::cdsDestinatariosAfterOpen() { refreshDestAux(); }

bool TfrmEnviarEmailMatriz::cdsDestinatariosBeforeInsert()
{
    // A recipient needs a confirmed branch, as its code and name are copied into the new row. A
    // failed check leaves by an exception before the insert takes place.
    Vd_FilialMatriz(true);
    refreshDestAux();
    focusColumn(CDOPERADOR);
    return true;
}

void TfrmEnviarEmailMatriz::cdsDestinatariosNewRecord()
{
    // Fills the hidden branch fields that the duplicate check uses. The operator is still blank
    // here, so the flag starts as false.
    cdsDestinatarios->fieldByName(CDFILIAL)->setValue(edtCdFilialMatriz->text());
    cdsDestinatarios->fieldByName(NMFILIAL)->setValue(edtNmFilialMatriz->text());
    boOperadorAlterado = false;
}

bool TfrmEnviarEmailMatriz::cdsDestinatariosBeforeEdit()
{
    // The row being edited is removed from the fresh snapshot so that it is not compared with
    // itself. With OP1 and OP2 in the list and OP1 in edit, the snapshot holds only OP2: typing
    // OP1 again passes, typing OP2 is refused.
    refreshDestAux();
    if (cdsDestAux->locate(QStringList{CDFILIAL, CDOPERADOR},
                           {cdsDestinatarios->fieldByName(CDFILIAL)->asString(),
                            cdsDestinatarios->fieldByName(CDOPERADOR)->asString()}))
        cdsDestAux->deleteRecord();
    return true;
}

bool TfrmEnviarEmailMatriz::cdsDestinatariosBeforePost()
{
    // The last gate for a row: both checks report blanks, and a failing one stops the post by an
    // exception. The operator goes first because its lookup also fills in the address that is
    // checked next.
    Vd_Operador(true);
    Vd_Email(true);
    return true;
}

void TfrmEnviarEmailMatriz::cdsDestinatariosAfterCancel()
{
    // The code typed in the dropped row no longer needs a lookup.
    boOperadorAlterado = false;
    HabilitaBotoesDest();
}

// Without a new snapshot, the deleted operator would still be refused as an existing recipient.
void TfrmEnviarEmailMatriz::cdsDestinatariosAfterDelete() { refreshDestAux(); }

void TfrmEnviarEmailMatriz::cdsDestinatariosAfterScroll()
{
    if (!cdsDestinatarios->isEmpty())
        dbgDestinatarios->setProperty("tag", cdsDestinatarios->recNo());
}

void TfrmEnviarEmailMatriz::cdsDestinatariosCDOPERADORChange()
{
    if (!editingRow())
        return;
    // The name and address belong to the previous code, so they are removed until the new one has
    // been looked up. An address typed before the operator code is therefore lost.
    cdsDestinatarios->fieldByName(NMOPERADOR)->clear();
    cdsDestinatarios->fieldByName(DSEMAIL)->clear();
    boOperadorAlterado = true;
}

QString TfrmEnviarEmailMatriz::cdsDestinatariosCDOPERADORGetText(const host::Field &f)
{
    // With no rows and no row being inserted there is nothing to show. A pending insert counts as
    // a row although the data set is still empty.
    if (cdsDestinatarios->isEmpty() && cdsDestinatarios->pendingInsertIndex() < 0)
        return {};
    host::Field *selected = dbgDestinatarios->selectedField();
    const bool operatorColumn = selected && selected->name() == CDOPERADOR;
    // the code for typing in the current row, else the operator's name
    if (operatorColumn && dbgDestinatarios->hasFocus()) {
        const wire::Value code = f.value();
        // While a row is in edit, the data set tells whether this value is read from it. Otherwise
        // the code is compared with that of the current record, which works because a branch lists
        // an operator once.
        const int current = dbgDestinatarios->currentRecord();
        const bool here = editingRow() ? cdsDestinatarios->readsEditedRow()
                                       : current >= 0 && code == cdsDestinatarios->valueAt(current, f);
        if (here)
            return f.asString();
    }
    return f.dataSet()->fieldByName(NMOPERADOR)->asString();
}

QString TfrmEnviarEmailMatriz::cdsDestinatariosCDFILIALGetText(const host::Field &f)
{
    if (cdsDestinatarios->isEmpty())
        return {};
    // Joins code and name for display: code 0001 with name CENTRO gives "0001 CENTRO".
    return f.asString() + u' ' + f.dataSet()->fieldByName(NMFILIAL)->asString();
}

void TfrmEnviarEmailMatriz::dtsDestinatariosStateChange() { HabilitaBotoesDest(); }

void TfrmEnviarEmailMatriz::HabilitaBotoesDest()
{
    // The buttons form two opposite groups. In Browse, Incluir is enabled, and Excluir too if
    // there are rows; during an edit or insert, only Confirmar and Cancelar are.
    sbtIncluir->setEnabled(cdsDestinatarios->state() == host::DataSet::State::Browse);
    sbtExcluir->setEnabled(sbtIncluir->isEnabled() && !cdsDestinatarios->isEmpty());
    sbtConfirmaDest->setEnabled(!sbtIncluir->isEnabled());
    sbtCancela->setEnabled(!sbtIncluir->isEnabled());
}

// Confirms the operator typed in the current row and completes it from the server's data. Nothing
// is asked of the server when the code has not changed since it was last confirmed. Both failures
// clear the code, which also clears name and address, and put the focus back on the column before
// reporting.
void TfrmEnviarEmailMatriz::Vd_Operador(bool reportEmpty)
{
    if (!editingRow())
        return;
    host::Field *code = cdsDestinatarios->fieldByName(CDOPERADOR);
    if (host::EmptyString(code->asString())) {
        if (reportEmpty) {
            focusColumn(CDOPERADOR);
            host::MensErro(msgPadrao.Msg(QStringLiteral("OPERADOR_N_INF")), true);
        }
        return;
    }
    if (!boOperadorAlterado)
        return;
    // codes are stored upper case, as the login takes them
    const QString normalised = host::Ajusta(code->asString().toUpper(), 12);
    GetVdOperadores(edtCdFilialMatriz->text(), normalised);
    if (cdsVdOperadores->isEmpty()) {
        code->clear();
        focusColumn(CDOPERADOR);
        host::MensErro(msgPadrao.Msg(QStringLiteral("OPERADOR_NCAD")), true);
    }
    // Comes after the lookup, so a code that does not exist is reported as such and only a
    // registered one is tested as a duplicate.
    if (jaDestinatario(normalised)) {
        code->clear();
        focusColumn(CDOPERADOR);
        host::MensErro(msgPadrao.Msg(QStringLiteral("OPERADOR_JUSADO")), true);
    }
    // Takes code, name and address from the looked-up record, replacing what was typed, and clears
    // the flag.
    copiaOperador();
}

void TfrmEnviarEmailMatriz::GetVdOperadores(const QString &filial, const QString &operador)
{
    // The server call takes the operator before the branch, the reverse of this method's
    // parameters.
    cdsVdOperadores->setData(aprovCardFili()->GetVdOperadores(operador, filial));
    // Existing recipients are left out of the list alone. A lookup of one code keeps them, so that
    // Vd_Operador can say the operator is already a recipient instead of calling the code
    // unregistered.
    if (operador == QLatin1String("T") && cdsDestAux->active()) {
        for (int i = 0; i < cdsDestAux->recordCount(); ++i) {
            const QString code = cdsDestAux->valueAt(i, *cdsDestAux->fieldByName(CDOPERADOR)).toText();
            if (cdsVdOperadores->locate(CDOPERADOR, {code}))
                cdsVdOperadores->deleteRecord();
        }
    }
    if (!cdsVdOperadores->isEmpty())
        cdsVdOperadores->first();
}

// ---- addresses --------------------------------------------------------------------------

void TfrmEnviarEmailMatriz::ConsisteEmail(const QString &kind)
{
    // Checks one address: R is the sender field, D the recipient row in edit, and any other kind
    // is ignored. Each kind brings its own way to return the focus, which has to happen before the
    // message because MensErro is relied on not to return.
    QString address;
    std::function<void()> focusField;
    if (kind == QLatin1String("R")) {
        address = edtRemetente->text();
        focusField = [this] { edtRemetente->setFocus(Qt::OtherFocusReason); };
    } else if (kind == QLatin1String("D")) {
        address = cdsDestinatarios->fieldByName(DSEMAIL)->asString();
        focusField = [this] { focusColumn(DSEMAIL); };
    } else {
        return;
    }
    const AddressProblem problem = checkAddress(address);
    if (problem.key.isEmpty())
        return;
    focusField();
    QString text = msgPadrao.Msg(problem.key);
    // This is the one text with a placeholder: its %s is replaced by the offending character.
    if (problem.key == QLatin1String("CARACTER_INV"))
        text.replace(QLatin1String("%s"), QString(problem.character));
    host::MensErro(text, true);
}

void TfrmEnviarEmailMatriz::Vd_Email(bool reportEmpty)
{
    if (!editingRow())
        return;
    host::Field *email = cdsDestinatarios->fieldByName(DSEMAIL);
    if (host::EmptyString(email->asString())) {
        if (reportEmpty) {
            focusColumn(DSEMAIL);
            host::MensErro(msgPadrao.Msg(QStringLiteral("EMAILDEST_N_INF")), true);
        }
        return;
    }
    // The trimmed address is written back first, so surrounding spaces are neither reported as an
    // error nor stored.
    email->setValue(email->asString().trimmed());
    ConsisteEmail(QStringLiteral("D"));
}

bool TfrmEnviarEmailMatriz::caracterEmailValido(QChar c) { return emailKeyAllowed(c); }

namespace {
// True when the key is a typed character the address filter must drop.
bool dropsKey(QKeyEvent *event)
{
    const QString text = event->text();
    // Ctrl and Meta combinations pass, so shortcuts such as paste keep working. Pasted text
    // therefore escapes this filter and is first checked by ConsisteEmail.
    if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    if (text.size() == 1 && text.at(0).unicode() == 127) // the delete key is no character
        return false;
    // One key event can carry several characters, and a single forbidden one drops the whole key.
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return !TfrmEnviarEmailMatriz::caracterEmailValido(c); });
}
} // namespace

bool TfrmEnviarEmailMatriz::dbgDestinatariosKeyPress(QKeyEvent *event, host::Field *field)
{
    // The filter applies to the address column alone; operator codes may hold other characters.
    return field && field->name() == DSEMAIL && dropsKey(event);
}

bool TfrmEnviarEmailMatriz::edtRemetenteKeyPress(QKeyEvent *event) { return dropsKey(event); }

// ---- sending ----------------------------------------------------------------------------

void TfrmEnviarEmailMatriz::ValidaCampos()
{
    // A row still in edit is posted first so that the recipient check sees it. The remaining
    // checks follow the fields from top to bottom, and the first failure sets the focus, reports
    // and ends the sending.
    if (editingRow())
        sbtConfirmaDestClick();
    if (host::EmptyString(edtRemetente->text())) {
        edtRemetente->setFocus(Qt::OtherFocusReason);
        host::MensErro(msgPadrao.Msg(QStringLiteral("EMAILREM_N_INF")), true);
    }
    ConsisteEmail(QStringLiteral("R"));
    Vd_FilialMatriz(true);
    ValidaCamposDestinatario();
    if (host::EmptyString(edtAssunto->text())) {
        edtAssunto->setFocus(Qt::OtherFocusReason);
        host::MensErro(msgPadrao.Msg(QStringLiteral("ASSUNTO_N_INF")), true);
    }
    if (host::EmptyString(menMensagem->toPlainText())) {
        menMensagem->setFocus(Qt::OtherFocusReason);
        host::MensErro(msgPadrao.Msg(QStringLiteral("MENSAGEM_N_INF")), true);
    }
}

void TfrmEnviarEmailMatriz::ValidaCamposDestinatario()
{
    // The result names both the message and the column to correct; an empty key means that no
    // problem was found.
    const RecipientProblem problem = checkRecipients(*cdsDestinatarios);
    if (problem.key.isEmpty())
        return;
    focusColumn(problem.field);
    host::MensErro(msgPadrao.Msg(problem.key), true);
}

QString TfrmEnviarEmailMatriz::textoErroLocal(int code) const
{
    // Maps the local mail program's result codes to catalogue keys. Code 3 gives the missing-logon
    // text, while code 4 is not in the table and gives the general text ending in "4".
    static const QHash<int, QString> keys = {
        {1, QStringLiteral("MAPI_E_USER_ABORT")},
        {2, QStringLiteral("MAPI_E_FAILURE")},
        {3, QStringLiteral("MAPI_E_LOGIN_FAILURE")},
        {5, QStringLiteral("MAPI_E_INSUFFICIENT_MEMORY")},
        {9, QStringLiteral("MAPI_E_TOO_MANY_FILES")},
        {10, QStringLiteral("MAPI_E_TOO_MANY_RECIPIENTS")},
        {11, QStringLiteral("MAPI_E_ATTACHMENT_NOT_FOUND")},
        {12, QStringLiteral("MAPI_E_ATTACHMENT_OPEN_FAILURE")},
        {14, QStringLiteral("MAPI_E_UNKNOWN_RECIPIENT")},
        {15, QStringLiteral("MAPI_E_BAD_RECIPTYPE")},
        {18, QStringLiteral("MAPI_E_TEXT_TOO_LARGE")},
        {21, QStringLiteral("MAPI_E_AMBIGUOUS_RECIPIENT")},
    };
    if (const auto it = keys.find(code); it != keys.end())
        return msgPadrao.Msg(*it);
    // a code outside the table still tells the operator what happened
    return msgPadrao.Msg(QStringLiteral("ERRO_ENVIO_EMAIL_LOCAL")).replace(QLatin1String("%s"), QString::number(code));
}

// Checks, confirms and sends. The server call comes first and returns a number for the mail; if a
// later step fails, that number is used to remove the server's record again. Only a complete
// success sets the result and closes the screen.
void TfrmEnviarEmailMatriz::sbtConfirmaClick()
{
    ValidaCampos();
    if (msgPadrao.ShowMsg(QStringLiteral("CONFIRM_ENVIO_EMAIL"), host::MsgType::Information, host::mbYes | host::mbNo,
                          0)
        != host::mbYes)
        return;
    // Set before the attempt, so that even a failed send lets the operator close the screen
    // through the question in mayCloseUnsent.
    m_sendTried = true;
    // Stays 0 until the server has accepted the mail, so a failure of the server call itself leads
    // to no ApagaInfoEmail.
    qint64 nrEmail = 0;
    QWidget *mainForm = host::Services::current() ? host::Services::current()->mainForm() : nullptr;
    host::ActiveShowAvi(mainForm, 1, msgPadrao.Msg(QStringLiteral("ENVIANDO_EMAIL")));
    QString failure;
    try {
        nrEmail =
            aprovCardFili()->EnviaEmailMatriz(host::FiliProc(), edtRemetente->text(), cdsDestinatarios->data(),
                                              edtAssunto->text(), menMensagem->toPlainText(), chbServSMTP->isChecked());

        QString destinatarios;
        // The loop moves through the live recipient rows, so the grid is detached meanwhile. Both
        // the normal and the failing path attach it again.
        cdsDestinatarios->disableControls();
        try {
            cdsDestinatarios->first();
            while (!cdsDestinatarios->eof()) {
                // Builds one text for the local mail program: each recipient as name, then the
                // address in angle brackets, then a semicolon, which is the separator passed to
                // SendMail.
                destinatarios += cdsDestinatarios->fieldByName(NMOPERADOR)->asString() + u'<'
                    + cdsDestinatarios->fieldByName(DSEMAIL)->asString() + QStringLiteral(">;");
                cdsDestinatarios->next();
            }
        } catch (...) {
            cdsDestinatarios->enableControls();
            throw;
        }
        cdsDestinatarios->enableControls();

        if (!chbServSMTP->isChecked()) {
            const int code = host::SendMail(edtAssunto->text(), menMensagem->toPlainText(), destinatarios, {}, {}, {},
                                            QStringLiteral(";"), host::moDirect);
            if (code != host::MailSuccess)
                throw LocalMailError(textoErroLocal(code).toStdString());
        }
        host::DeactiveShowAvi();
    } catch (const host::Abort &) {
        failure = QString();
        host::DeactiveShowAvi();
        // An abort also withdraws the mail's record on the server, then goes on to the caller
        // without a message of its own.
        if (nrEmail > 0)
            aprovCardFili()->ApagaInfoEmail(nrEmail);
        throw;
    } catch (const host::ServerError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromStdString(e.what());
    }
    if (!failure.isNull()) {
        host::DeactiveShowAvi();
        if (nrEmail > 0)
            aprovCardFili()->ApagaInfoEmail(nrEmail);
        // The failure text may be a catalogue key sent by the server or a finished message. It is
        // looked up first and shown as it is when the catalogue has nothing for it.
        const QString text = msgPadrao.Msg(failure);
        host::MensErro(text.isEmpty() ? failure : text, true);
    }
    msgPadrao.ShowMsg(QStringLiteral("SUCCESS_SUCCESS"), host::MsgType::Information, host::mbOK, 0);
    // Both values must be set before close(): m_closing lets closeEvent pass without a question,
    // and exec returns m_result once the hidden window ends the loop.
    m_result = 1;
    m_closing = true;
    close();
}

// Opens the screen, runs it and returns 1 when the mail was sent, otherwise 0.
int CriaEnvioEmail()
{
    if (!frmEnviarEmailMatriz)
        frmEnviarEmailMatriz = new TfrmEnviarEmailMatriz(QApplication::activeWindow());
    // destroyed on every path, a failure of GetDados included
    QPointer<TfrmEnviarEmailMatriz> screen = frmEnviarEmailMatriz;
    // Declared after the guarded pointer, so it runs before that pointer goes away. If the screen
    // is already gone, the pointer is null and the delete does nothing.
    const auto release = qScopeGuard([&] {
        delete screen.data();
        frmEnviarEmailMatriz = nullptr;
    });
    // Must come before GetDados, which already calls the server over this connection. The
    // connection is borrowed from the approval screen.
    screen->netConexao = frmAprovCardFil ? frmAprovCardFil->netAprovCardFili : nullptr;
    screen->GetDados();
    return screen->exec();
}

} // namespace pla07600
