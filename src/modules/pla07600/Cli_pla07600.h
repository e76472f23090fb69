#pragma once
// The approval screen PLA07600 (TfrmAprovCardFil): the branch approves, or withdraws the
// approval of, the monthly menus headquarters planned for its services. This unit holds the
// screen's controls, data sets and catalogue, its set-up and access checks, the selection
// criteria, the loading and marking of the approval rows, the contract-restriction checks,
// the module-level variables the module's units share, and CriaLibCardFilial, which opens
// the one screen. The criteria live in Cli_pla07600_criteria.cpp, the grid and the
// restriction check on marking in Cli_pla07600_grid.cpp, confirming and cancelling in
// Cli_pla07600_confirm.cpp.

#include "host/context/dialogs.h"
#include "host/net/connection_caller.h"
#include "marked_summary.h"
#include "module_variables.h"
#include "host/ui/screens/frm_roti_geral.h"
#include "protocol/aprov_card_fili_client.h"

#include <QDateTime>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>

class QAction;
class QComboBox;
class QMenu;
class QKeyEvent;
class QPainter;
class QStyleOptionViewItem;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSplitter;
class QFrame;

namespace host {
class ClientDataSet;
class DataSet;
class Field;
class DataGrid;
class DataMemo;
class DataSource;
class TADOIBQuery;
class TBtnPesquisa;
class TButtonFlat;
class TDateEditPlus;
class TNetConnection;
} // namespace host

namespace pla07600 {

class FocusChain;
struct ApprovalScreenParts;
struct ApprovalContext;
struct ApprovalCriteria;
class UnsentWork;

class TfrmAprovCardFil : public host::TfrmRotiGeral {
    Q_OBJECT
public:
    explicit TfrmAprovCardFil(QWidget *parent = nullptr);
    ~TfrmAprovCardFil() override;

    // Set-up: parameters, the server connection, branch mode, the operator's access, the
    // cost types and the branch's planning parameters. A failure passes on to the caller;
    // the connection to the cost module is closed again on every path.
    void FormCreate() override;
    // Base close handling, then the screen is no longer open and its connection closes.
    void FormClose() override;

    // Marks or observations typed since the last load.
    bool hasUnsentChanges() const override;

    // In branch mode the group and branch criteria are locked to the processing branch.
    void validaModoProc();
    // The branches picked (or the processing branch in branch mode) shown beside "Lista".
    void mostraFiliais();
    // The focus on the first control that takes input (the group, or in branch mode the first
    // one left enabled), as the screen opens.
    void focusFirstInput();
    // Whether the operator may cancel approvals (the server's answer at set-up).
    bool OperadorTemAcesso() const;
    // Ends the running operation when no cost type is chosen.
    void Vd_TipoCusto();

    // Criteria. Each check reports its message, ending the running operation, and leaves the
    // focus on the control to correct.
    void Vd_GrupFili();
    void Vd_Filial();
    void Vd_Servico();
    void Vd_Mes();
    // Rebuilds stPCDFILIAL from the criteria: "T", or "_" + each branch code + "_".
    void ListaFilial();
    // The month display format made from a short date format: the day and one separator
    // taken out, the month in two digits ("dd/MM/yyyy" gives "MM/yyyy").
    static QString FormatoMes(const QString &shortDateFormat);
    // The month list (DTORDENA a month, DTMESCARD its text in format), written from the first
    // row on and left on the first; and the long name of each row's month (NMMES). The report
    // screen's month search shares them.
    static void FormataMesCard(host::ClientDataSet &months, const QString &format);
    static void NomeMesCalc(host::ClientDataSet &months);

    // Criteria handlers. Every search drops the loaded grid first.
    void panTopEnter();
    void medCdGrupFiliChange();
    void medCdGrupFiliExit();
    void btpGrupFiliBeforePesq();
    void btpGrupFiliAfterPesq(host::DataSet &ds);
    void rbtTodaFiliClick();
    void rbtListaFiliClick();
    void btnFilialClick();
    void grbFilialExit();
    void rbtTodosServClick();
    void rbtListaServClick();
    void btnServicoClick();
    void btpMesBeforePesq();
    void btpMesAfterPesq(host::DataSet &ds);
    void depMesCardExit();
    void cdsMesCardCalcFields(host::ClientDataSet &ds);

    // Loading and the grid.
    void panTopExit();
    void panGridEnter();
    void cdsAprovCardFilCalcFields(host::ClientDataSet &ds);
    bool cdsAprovCardFilBeforeInsert(host::ClientDataSet &ds);
    void dbgDadosEnter();
    void dbgDadosColEnter();
    bool dbgDadosDrawColumnCell(QPainter *painter, const QStyleOptionViewItem &option, host::Field *field, int record);
    void dbgDadosCellClick(host::Field *field);
    bool dbgDadosKeyDown(QKeyEvent *event);
    void dbgDadosTitleClick(host::Field *field);

    // Contract restrictions: whether the menu of the branch and service for the chosen month
    // breaks one (asks the server).
    bool VerificaRestricoes(const QString &filial, const QString &servico);

    // Confirming and cancelling. Whether a marked row belongs to a branch that approves only
    // menus without violations.
    bool restricaocardapio() const;
    void sbtImprimirClick();
    // Confirms the marked menus, then removes the cost calculation from the server; a failed
    // confirmation leaves it there.
    void sbtConfirmaClick();
    void confirmarOperacao();
    void sbtCancelaClick();
    void cancelarOperacao();
    // Tests on a private copy of the approval rows: a row is marked; the rows hold unsent
    // changes; a marked row is approved already; a marked row is not approved.
    bool servicoSelecionado() const;
    bool observacaoInformada() const;
    bool cardapioJaAprovado() const;
    bool cardapioJaCancelado() const;
    // Stamps the client's clock and the operator on the marked rows not yet approved.
    void preencheDataLiberacao();
    // Whether the processing branch's planning parameters ask for the e-mail to headquarters.
    bool FilialEnviaEmail();
    // Whether the cost row on which cdsCustoMedio stands lies outside its service's target.
    bool foraDaMeta() const;

    // The cost calculation of a month on the server, kept under stNrConsPlan with its cost
    // rows in cdsCustoMedio, and its removal. The report screen runs them on this screen too.
    void CriaConsPlan(const QDateTime &month, const QString &branches, const QString &services);
    void DelConsplan();
    // What the report screen takes from this screen: the chosen cost type's code and the
    // number of the last cost calculation.
    ApprovalContext approvalContext() const;

    // Additions beside the approval flow (Cli_pla07600_additions.cpp): the summary line of the
    // marked menus under the grid, and "Por que fora da meta?" for the current row.
    const MarkedSummary &resumo() const { return m_resumo; }
    // Opens "Por que fora da meta?" for the current row's menu under the chosen cost type
    // (the grid's context menu and Ctrl+M). A failed call says why; nothing on the screen changes.
    void PorQueForaDaMeta();
    // Opens "O que mudou?" for the current row's menu: its items' changes since the branch's
    // approval (the grid's context menu). A failed call says why; nothing on the screen changes.
    void OQueMudou();
    void dbgDadosContextMenu(const QPoint &pos);

    // The approval module's connection, which CriaEnvioEmail lends to the e-mail screen.
    host::TNetConnection *netAprovCardFili;

    // Read-only views of the private state, for the screens of this module.
    const QString &listServ() const { return stListServ; }
    const QString &marcaTodos() const { return chMarcaTodos; }
    const QString &nrConsPlan() const { return stNrConsPlan; }

private:
    // The tests reach the controls and data sets through this (tests/modules/pla07600).
    friend struct ApprovalScreenParts;

    // Controls, in the order they take the focus within their parents.
    QLabel *imgCheck;
    QLabel *imgUnC;
    QFrame *panTop;
    QLabel *lblGrupFili;
    QLineEdit *medCdGrupFili;
    host::TBtnPesquisa *btpGrupFili;
    QLineEdit *edtNmGrupFili;
    QGroupBox *grbFilial;
    QRadioButton *rbtTodaFili;
    QRadioButton *rbtListaFili;
    host::TButtonFlat *btnFilial;
    QGroupBox *grbServico;
    QRadioButton *rbtTodosServ;
    QRadioButton *rbtListaServ;
    host::TButtonFlat *btnServico;
    QGroupBox *grbCardapio;
    host::TDateEditPlus *depMesCard;
    host::TBtnPesquisa *btpMes;
    QGroupBox *grbTipoCusto;
    QComboBox *cbbTipoCust;
    QFrame *panGrid;
    QFrame *panObs;
    QGroupBox *grbObs;
    host::DataMemo *dbmObs;
    QSplitter *splAjuste;
    host::DataGrid *dbgDados;
    host::TButtonFlat *sbtCancela;
    host::TButtonFlat *sbtImprimir;
    SummaryLine *lblResumo; // the summary line of the marked menus
    QLabel *lblStatus;      // what the last confirmation or cancellation did
    QMenu *menGrid;         // the grid's context menu
    QAction *actPorQueForaMeta;
    QAction *actOQueMudou;

    // Data sets, queries and their sources.
    host::ClientDataSet *cdsParametros;
    host::ClientDataSet *cdsGrupFili;
    host::ClientDataSet *cdsFilial;
    host::ClientDataSet *cdsMesCard;
    host::ClientDataSet *cdsAprovCardFil;
    host::ClientDataSet *cdsCustoMedio;
    host::ClientDataSet *cdsGrupoInformado;
    host::TADOIBQuery *qryServico;
    host::TADOIBQuery *qryParamGeral;
    host::DataSource *dtsGrupFili;
    host::DataSource *dtsFilial;
    host::DataSource *dtsServico;
    host::DataSource *dtsMesCard;
    host::DataSource *dtsAprovCardFil;

    // Server connection of the cost module, for the cost types.
    host::TNetConnection *netCustProd;

    // The criteria as the controls and the module-level lists hold them now.
    ApprovalCriteria criteria() const;
    void connectHandlers();
    // The focus on the control a check names, its text selected.
    void focusToCorrect(QWidget *w);
    void applyGridLayout();
    void fitColumnsToRows();
    // netAprovCardFili's methods, typed
    host::ClientOf<protocol::aprov_card_fili::AprovCardFiliClient> aprovCardFili();
    void buildCriteria();
    void buildGrid();
    void buildDataSets();
    void buildCatalogue();
    // Steps 7 to 9 of the set-up: the cost types and the branch's planning parameters.
    void CarregaTiposCusto();
    void netAprovCardFiliBeforeConnect(host::TNetConnection &net);
    void declareCostRows();
    void postPendingEdit();
    QString pendingPairs();
    bool liberaForaDaMeta(int outside, QStringList &leftOut, QString &why);
    void reloadKeeping(const QStringList &key, const UnsentWork &typed, const QSet<QString> &marks);
    // The status line after an operation: how many menus it approved or withdrew.
    void informaResultado(const QString &one, const QString &many, const QString &none, int count);
    QString codigoTipoCusto() const;
    host::MsgButton ask(const QString &key, host::MsgButtons buttons);
    protocol::aprov_card_fili::Confirmacao callConfirmar(const QString &pairs, const QString &observation,
                                                         const wire::DataPacket *rows, const QString &restricao);
    QStringList currentKey() const;
    void goBackTo(const QStringList &key);
    void reloadTo(const QStringList &key);
    void netCustProdBeforeConnect(host::TNetConnection &net);

    // The summary line: rebuilt on a load, kept one row at a time as rows are posted.
    void buildResumo();
    void connectResumo();
    void resumoCarrega();
    void resumoSincroniza();
    void resumoCustos();
    void resumoRestricoesMes();
    void resumoRestricao(const QString &filial, const QString &servico, bool broken);
    void resumoMostra();
    void connectPorQue();
    int resumoLinha(const QString &filial, const QString &servico) const;

    MarkedSummary m_resumo;
    QHash<QString, int> m_resumoLinhas; // branch + service -> row
    bool m_resumoRestricoesPedidas = false;
    QString m_resumoFalha;

    QString stListServ;
    QString chMarcaTodos = QStringLiteral("N");
    bool boTemAcesso = false;
    QString stNrConsPlan;
    FocusChain *m_focus = nullptr;
    QPixmap m_check; // the images' bitmaps with olive made transparent
    QPixmap m_uncheck;
};

// Creates the approval screen when none is open (its set-up runs then; a failure is reported
// and the screen opens all the same) and shows it, or brings the open one forward.
void CriaLibCardFilial();

// Unit finalisation: closes what is left of the screen and releases the module-level strings.
void finalizeUnit();

} // namespace pla07600
