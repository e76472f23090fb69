#pragma once
// The e-mail screen PLA07620 (TfrmEnviarEmailMatriz): the branch tells headquarters that it
// approved its menus. It borrows the approval screen's connection and never closes it. The
// screen is modal and has no way out but a successful send.

#include "host/net/connection_caller.h"
#include "host/ui/screens/frm_roti_geral.h"
#include "module_variables.h"
#include "protocol/aprov_card_fili_client.h"

#include <QList>
#include <QPointer>

#include <utility>

class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class QEventLoop;
class QHideEvent;

namespace host {
class ClientDataSet;
class DataGrid;
class DataSource;
class Field;
class TADOIBQuery;
class TBtnPesquisa;
class TButtonFlat;
class TNetConnection;
} // namespace host

namespace pla07600 {

class TfrmEnviarEmailMatriz : public host::TfrmRotiGeral {
    Q_OBJECT
public:
    explicit TfrmEnviarEmailMatriz(QWidget *parent = nullptr);
    ~TfrmEnviarEmailMatriz() override;

    // Loads the sender, subject, text and recipients over netConexao.
    void GetDados();

    // Shows the screen modally until it closes; its modal result (1 after a send).
    int exec();
    int result() const { return m_result; }

    // The approval screen's connection, lent for the screen's life.
    host::TNetConnection *netConexao = nullptr;

    void FormCreate() override;
    void FormClose() override;
    // The screen's keys, wherever the focus is; the key goes on to the control.
    void FormKeyDown(QKeyEvent *event);
    void FormKeyPress(QKeyEvent *event);

    // Headquarters branch.
    void edtCdFilialMatrizChange();
    void edtCdFilialMatrizExit();
    // The search button: "T" into the branch query, then the picked branch into the fields.
    void btnFilialMatrizBeforePesq();
    void btnFilialMatrizAfterPesq();
    void Vd_FilialMatriz(bool reportEmpty);

    // Recipient rows.
    void sbtIncluirClick();
    void sbtExcluirClick();
    void sbtConfirmaDestClick();
    void sbtCancelaClick();
    void dbgDestinatariosColEnter();
    void dbgDestinatariosColExit();
    void dbgDestinatariosEditButtonClick();
    void dbgDestinatariosExit();
    void cdsDestinatariosAfterOpen();
    bool cdsDestinatariosBeforeInsert();
    void cdsDestinatariosNewRecord();
    bool cdsDestinatariosBeforeEdit();
    bool cdsDestinatariosBeforePost();
    void cdsDestinatariosAfterCancel();
    void cdsDestinatariosAfterDelete();
    void cdsDestinatariosAfterScroll();
    void cdsDestinatariosCDOPERADORChange();
    QString cdsDestinatariosCDOPERADORGetText(const host::Field &f);
    QString cdsDestinatariosCDFILIALGetText(const host::Field &f);
    void dtsDestinatariosStateChange();
    void HabilitaBotoesDest();
    void Vd_Operador(bool reportEmpty);
    void GetVdOperadores(const QString &filial, const QString &operador);

    // Addresses and sending.
    void ConsisteEmail(const QString &kind);
    void Vd_Email(bool reportEmpty);
    // True when the typed character passes the address filter (the key is kept).
    static bool caracterEmailValido(QChar c);
    bool dbgDestinatariosKeyPress(QKeyEvent *event, host::Field *field);
    bool edtRemetenteKeyPress(QKeyEvent *event);
    void ValidaCampos();
    void ValidaCamposDestinatario();
    void sbtConfirmaClick();
    // The catalogue text of a local mail result code.
    QString textoErroLocal(int code) const;

    // Controls, in tab order.
    QLabel *lblRemetente;
    QLineEdit *edtRemetente;
    QCheckBox *chbServSMTP;
    QLabel *lblFilialMatriz;
    QLineEdit *edtCdFilialMatriz;
    host::TBtnPesquisa *btnFilialMatriz;
    QLineEdit *edtNmFilialMatriz;
    QLabel *lblDestinatarios;
    QFrame *panDestinatarios;
    host::DataGrid *dbgDestinatarios;
    host::TButtonFlat *sbtIncluir;
    host::TButtonFlat *sbtExcluir;
    host::TButtonFlat *sbtConfirmaDest;
    host::TButtonFlat *sbtCancela;
    QLabel *lblAssunto;
    QLineEdit *edtAssunto;
    QLabel *lblMensagem;
    QPlainTextEdit *menMensagem;

    // Data sets and their sources.
    host::ClientDataSet *cdsRemetente;
    host::ClientDataSet *cdsDestinatarios;
    host::ClientDataSet *cdsVdOperadores;
    host::ClientDataSet *cdsDestAux;
    host::TADOIBQuery *qryFilial;
    host::DataSource *dtsDestinatarios;
    host::DataSource *dtsVdOperadores;
    host::DataSource *dtsFilial;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Closing before a successful send: refused until a send was tried, then asked.
    bool mayCloseUnsent();
    void hideEvent(QHideEvent *event) override;

private:
    void buildControls();
    void buildDataSets();
    void buildCatalogue();
    void connectHandlers();
    // netConexao's methods, typed; throws ServerError without a connection
    host::ClientOf<protocol::aprov_card_fili::AprovCardFiliClient> aprovCardFili();
    void refreshDestAux();
    bool editingRow() const;
    bool jaDestinatario(const QString &operador) const;
    void copiaOperador();
    // Focuses a column of the recipient grid on the current row.
    void focusColumn(const QString &field);

    bool boOperadorAlterado = false;
    bool boMatrizAlterada = false;
    QString m_coluna; // the grid column last entered
    bool m_colExitRunning = false;
    // key presses FormKeyDown took, with the event-loop level they came at
    QList<std::pair<const QEvent *, int>> m_keysSeen;
    bool m_closing = false;
    bool m_sendTried = false; // a send was confirmed (and failed): closing without one is allowed
    int m_result = 0;
    QEventLoop *m_loop = nullptr; // the modal run of exec(), ended when the screen hides
};

// Creates the e-mail screen on the approval screen's connection, loads it, shows it modally
// and destroys it; returns its modal result.
int CriaEnvioEmail();

} // namespace pla07600
