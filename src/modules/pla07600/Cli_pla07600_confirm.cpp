// TfrmAprovCardFil: confirming and cancelling approvals, what they ask of the marked rows, and
// the cost calculation on the server with its test against the services' targets.

#include "Cli_pla07600.h"
#include "approval_rows.h"
#include "log_params.h"
#include "Cli_pla07610.h"
#include "Cli_pla07620.h"

#include "host/data/bookmark.h"
#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/data/disable_controls.h"
#include "host/net/net_connection.h"
#include "host/services/authorization.h"
#include "host/services/cost_types.h"
#include "host/services/helpers.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/services/show_avi.h"
#include "host/ui/widgets/data_grid.h"
#include "host/ui/widgets/data_memo.h"
#include "host/ui/widgets/date_edit_plus.h"
#include "rules/code_list.h"
#include "unsent_work.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLocale>

#include <memory>

namespace pla07600 {

namespace {

// The two fields that identify a row together. The values given to locate must come in this order,
// as currentKey returns them.
const QString kChave = QStringLiteral("CDFILIAL;CDSERVFILI");
// Menus per GetCustoMedio call: the cost check of a headquarters month shows its count as
// each part ends (2,000 menus take a few tenths of a second).
constexpr qsizetype CostCheckPart = 2000;

// Repaints the screen however the calculation ends.
class RepaintAtEnd {
public:
    // Keeps a plain pointer and does not own the widget, which has to outlive the guard.
    explicit RepaintAtEnd(QWidget *w) : m_w(w) {}
    ~RepaintAtEnd() { m_w->repaint(); }
    // Not copyable, so that one guard means one repaint.
    RepaintAtEnd(const RepaintAtEnd &) = delete;
    RepaintAtEnd &operator=(const RepaintAtEnd &) = delete;

private:
    QWidget *m_w;
};

} // namespace

// Sets up the columns of cdsCustoMedio, the rows that CriaConsPlan fills and that the test against
// the targets reads together with the marked menus.
void TfrmAprovCardFil::declareCostRows()
{
    using wire::FieldType;
    cdsCustoMedio->addField(QStringLiteral("CDFILIAL"), FieldType::String, 4);
    cdsCustoMedio->addField(QStringLiteral("CDSERVFILI"), FieldType::String, 5);
    cdsCustoMedio->addField(QStringLiteral("VRPEMAXDIFPLAPA"), FieldType::Float);
    cdsCustoMedio->addField(QStringLiteral("VRPEMINDIFPLAPA"), FieldType::Float);
    cdsCustoMedio->addField(QStringLiteral("DTMESCARD"), FieldType::DateTime);
    cdsCustoMedio->addField(QStringLiteral("VRCUSTPRODMAT"), FieldType::Float);
    cdsCustoMedio->addField(QStringLiteral("VRCUSTPADR"), FieldType::Float);
    cdsCustoMedio->addField(QStringLiteral("DIFECUSTO"), FieldType::Float);
}

// This and the next four questions build ApprovalRows anew over the grid's data set, so the answer
// holds for the rows at the moment of the call. Ask again after a reload or after marks were taken
// out.
bool TfrmAprovCardFil::restricaocardapio() const { return ApprovalRows(*cdsAprovCardFil).anyMarkedWithRestriction(); }

bool TfrmAprovCardFil::servicoSelecionado() const { return ApprovalRows(*cdsAprovCardFil).anyMarked(); }

// Goes by the changes in the rows, not by the text in dbmObs.
bool TfrmAprovCardFil::observacaoInformada() const { return ApprovalRows(*cdsAprovCardFil).hasChanges(); }

// This one and the next only choose the wording of the question before the operation; neither of
// them stops it.
bool TfrmAprovCardFil::cardapioJaAprovado() const { return ApprovalRows(*cdsAprovCardFil).anyMarkedApproved(); }

bool TfrmAprovCardFil::cardapioJaCancelado() const { return ApprovalRows(*cdsAprovCardFil).anyMarkedNotApproved(); }

void TfrmAprovCardFil::sbtImprimirClick() { CriaLogAprovCard(); }

// ---- the cost calculation ------------------------------------------------------------------

QString TfrmAprovCardFil::codigoTipoCusto() const
{
    // Both GetCustoMedio and confirmar receive this code, read from the combo box at each call, so
    // the box must keep its choice between the two.
    return host::Ajusta(QString::number(host::NumeroTipoCusto(cbbTipoCust->currentIndex())), 2);
}

// The calculation number is passed as it stands; it is empty from the start of CriaConsPlan until
// the first answer has been accepted.
ApprovalContext TfrmAprovCardFil::approvalContext() const
{
    return {codigoTipoCusto(), stNrConsPlan, depMesCard->GetDate()};
}

// Has the server calculate the costs of the listed menus and leaves two results: the calculation
// number in stNrConsPlan and the cost rows in cdsCustoMedio. The list is cut into parts of
// CostCheckPart; the first call sends an empty number, the later ones send the number that came
// back, which ties the parts together.
void TfrmAprovCardFil::CriaConsPlan(const QDateTime &month, const QString &branches, const QString &services)
{
    // Without this the first part would be sent with the number of an earlier calculation.
    stNrConsPlan.clear();
    // This changes the screen's own list of services and not a local copy, so a later cancelar
    // sends "T" as well.
    if (stListServ.isEmpty())
        stListServ = QStringLiteral("T");
    RepaintAtEnd repaint(this);
    // A long list of menus goes in parts that join one calculation, the count shown as they end.
    const QStringList parts = rules::splitCodeList(services, CostCheckPart);
    // A list has an underscore before, between and after its codes, so three menus make four
    // underscores. A list that fits in one part leaves total at 0, which turns the count off.
    const qsizetype total = parts.size() > 1 ? services.count(QLatin1Char('_')) - 1 : 0;
    host::WaitIndicator wait(msgPadrao.Msg(QStringLiteral("CALCULANDO")), 6);
    wire::DataPacket costs;
    qsizetype done = 0;
    for (const QString &part : parts) {
        if (total > 0) {
            const QLocale locale;
            // The count is of menus already finished when a part begins: 4,500 menus show 0, then
            // 2,000, then 4,000 of 4,500.
            host::ActiveShowAvi(
                this, 6,
                QStringLiteral("%1 (%2 de %3 cardápios)")
                    .arg(msgPadrao.Msg(QStringLiteral("CALCULANDO")), locale.toString(done), locale.toString(total)));
        }
        // The month goes as its first and last day, so any day of June asks for the 1st to the
        // 30th.
        const protocol::aprov_card_fili::CustoMedio answer =
            aprovCardFili()->GetCustoMedio(branches, part, host::PriDiaMes(month.date()),
                                           host::UltimoDiaMes(month.date()), codigoTipoCusto(), stNrConsPlan);
        // the number, or a text to show: that one is never kept as the number, which confirmar
        // takes as a calculation of 10 characters
        if (!answer.number.isEmpty() && answer.number.size() != 10) {
            // An earlier part may have left a valid number here; it is dropped before the message,
            // so that a failed calculation cannot be used for an approval.
            stNrConsPlan.clear();
            host::MensErro(answer.number, true);
        }
        // The next turn of the loop sends this number, which is why the parts have to run one
        // after the other.
        stNrConsPlan = answer.number;
        const wire::DataPacket &p = answer.costs;
        // The columns come from the first answer that has any. Later rows are appended by
        // position, so every part has to bring the same columns.
        if (costs.fields.empty())
            costs.fields = p.fields;
        costs.rows.insert(costs.rows.end(), p.rows.begin(), p.rows.end());
        // Counted the same way as total, so that the two agree at the end.
        done += part.count(QLatin1Char('_')) - 1;
    }
    // Stored after the last part, so the target test sees the rows of all parts together; a
    // failure in the loop leaves the previous rows in place.
    cdsCustoMedio->setData(costs);
}

// Rebuilds the branch list and then calls the server. An empty answer means success, any other
// answer is the message to show.
void TfrmAprovCardFil::DelConsplan()
{
    ListaFilial();
    const QString result = aprovCardFili()->DelConsplan();
    if (!result.isEmpty())
        host::MensErro(result, true);
}

// Looks at the cost rows of the last calculation, whatever is marked in the grid.
bool TfrmAprovCardFil::foraDaMeta() const { return ApprovalRows::outsideTarget(*cdsCustoMedio); }

// ---- confirming ----------------------------------------------------------------------------

void TfrmAprovCardFil::sbtConfirmaClick()
{
    // The order matters: confirmar still needs the calculation number, so DelConsplan comes after
    // it. It also runs when the operator answered No.
    confirmarOperacao();
    DelConsplan();
}

// Both operations call this before they look at marks or changes, so that what is still open in a
// cell editor or an unposted row is counted.
void TfrmAprovCardFil::postPendingEdit()
{
    // an open cell editor hands its text to the row when the grid takes the focus back
    if (QWidget *focused = QApplication::focusWidget();
        focused && focused != dbgDados && dbgDados->isAncestorOf(focused))
        dbgDados->setFocus();
    // Read after the focus has moved, since the editor may have handed its text over and changed
    // the state.
    const host::DataSet::State state = cdsAprovCardFil->state();
    if (state == host::DataSet::State::Edit || state == host::DataSet::State::Insert)
        cdsAprovCardFil->post();
}

// key names a text in msgPadrao; it is not the text itself.
host::MsgButton TfrmAprovCardFil::ask(const QString &key, host::MsgButtons buttons)
{
    return host::dialogsService().message(host::MsgType::Confirmation, msgPadrao.Msg(QStringLiteral("CONFIRMA")),
                                          msgPadrao.Msg(key), buttons);
}

// Returns the branch and the service, or an empty list when there is no row. goBackTo relies on
// getting either none or both.
QStringList TfrmAprovCardFil::currentKey() const
{
    if (!cdsAprovCardFil->active() || cdsAprovCardFil->isEmpty())
        return {};
    return {cdsAprovCardFil->fieldByName(QStringLiteral("CDFILIAL"))->asString(),
            cdsAprovCardFil->fieldByName(QStringLiteral("CDSERVFILI"))->asString()};
}

// A reload makes new rows, so the row that was current is found again by its key.
void TfrmAprovCardFil::goBackTo(const QStringList &key)
{
    if (key.isEmpty() || !cdsAprovCardFil->active() || cdsAprovCardFil->isEmpty())
        return;
    const host::DataSet::State state = cdsAprovCardFil->state();
    if (state == host::DataSet::State::Edit || state == host::DataSet::State::Insert)
        return; // moving would post a half-made edit
    // The result is not looked at: a row that did not come back with the reload is no error.
    cdsAprovCardFil->locate(kChave, {key[0], key[1]});
}

// panTopExit brings the rows and goBackTo finds the old place. The key must be read before this
// call, while the old row still exists.
void TfrmAprovCardFil::reloadTo(const QStringList &key)
{
    panTopExit();
    goBackTo(key);
}

// The list returned here names the menus for both the cost calculation and confirmar. A missing
// CONSPROD is reported before anything is sent.
QString TfrmAprovCardFil::pendingPairs()
{
    const ApprovalRows::PendingPairs pending = ApprovalRows(*cdsAprovCardFil).pendingPairs();
    if (pending.consProdMissing)
        host::MensErro(msgPadrao.Msg(QStringLiteral("CONSPROD_INF")), true);
    return pending.pairs;
}

// The release decision: false when the operator gave the operation up. The menus it takes
// out of the approval are added to leftOut, with the reason in why.
bool TfrmAprovCardFil::liberaForaDaMeta(int outside, QStringList &leftOut, QString &why)
{
    // Fetched on the first need and kept while the data set is open, so later decisions make no
    // further call.
    if (!cdsGrupoInformado->active())
        cdsGrupoInformado->setData(aprovCardFili()->getAutorizacao(QStringLiteral("LCMR")));
    // With no such group the question is not put, and the approval goes on with the marks as they
    // are.
    if (cdsGrupoInformado->isEmpty())
        return true;
    // The first button is answered as 10 and the second as 11; whatever else comes back counts as
    // giving up.
    const int answer =
        host::MsgAlertEx(msgPadrao.Msg(QStringLiteral("CARD_NAO_APROV_CONFIRM")), host::MsgType::Information,
                         {msgPadrao.Msg(QStringLiteral("Sim")), msgPadrao.Msg(QStringLiteral("Nao")),
                          msgPadrao.Msg(QStringLiteral("Cancelar"))},
                         2, 0, 0);
    if (answer == 10) {
        const QString what =
            QStringLiteral("Liberar cardápios fora da meta: %1.")
                .arg(outside == 1 ? QStringLiteral("1 cardápio") : QStringLiteral("%1 cardápios").arg(outside));
        // An authorization leaves the marks alone, so the menus outside the target are approved
        // with the others.
        if (host::Autoriza(*netAprovCardFili, 9, QStringLiteral("LIBERA_CAR_FOR_META"), what))
            return true;
        // A refusal does not end the operation: the menus outside the target lose their marks, and
        // true lets the remaining ones go on.
        why = msgPadrao.Msg(QStringLiteral("LIB_NAO_AUTORIZADA"));
        leftOut << ApprovalRows(*cdsAprovCardFil).removeMarkedOutsideTarget(*cdsCustoMedio);
        return true;
    }
    if (answer == 11) {
        why = msgPadrao.Msg(QStringLiteral("LIB_NAO_CONFIRMADA"));
        leftOut << ApprovalRows(*cdsAprovCardFil).removeMarkedOutsideTarget(*cdsCustoMedio);
        return true;
    }
    return false;
}

// Has to run after the release decision, so that menus taken out get no stamp, and before the rows
// are read for confirmar. The time is taken once for the whole call.
void TfrmAprovCardFil::preencheDataLiberacao()
{
    ApprovalRows(*cdsAprovCardFil).stampApproval(QDateTime::currentDateTime(), host::Operador(), host::NomeOperador());
}

// Reads the parameters of the processing branch from the server at each call. No record means no,
// and so does any value other than "S".
bool TfrmAprovCardFil::FilialEnviaEmail()
{
    auto params = std::make_unique<host::ClientDataSet>();
    {
        host::WaitIndicator wait(QString(), 1);
        params->setData(aprovCardFili()->GetParamPlaneja(host::FiliProc()));
    }
    if (params->isEmpty())
        return false;
    return params->fieldByName(QStringLiteral("IDENVMAILCARD"))->asString() == QLatin1String("S");
}

// Part of what is sent comes from the screen's state: ListaFilial must have set stPCDFILIAL, and
// for an approval CriaConsPlan must have set stNrConsPlan. A null rows sends the observation
// without menu rows.
protocol::aprov_card_fili::Confirmacao TfrmAprovCardFil::callConfirmar(const QString &pairs, const QString &observation,
                                                                       const wire::DataPacket *rows,
                                                                       const QString &restricao)
{
    return aprovCardFili()->confirmar(stPCDFILIAL, pairs, depMesCard->GetDate(), observation, rows, stNrConsPlan,
                                      codigoTipoCusto(), restricao);
}

// After a reload, what the operator typed and the run did not send is put back on the rows.
void TfrmAprovCardFil::reloadKeeping(const QStringList &key, const UnsentWork &typed, const QSet<QString> &marks)
{
    // The reload replaces the rows, so the texts and marks can be put back only after it.
    reloadTo(key);
    typed.restore(*cdsAprovCardFil, marks);
}

// Takes message keys. Zero and one have texts of their own; from two on the count is filled into
// the text for many.
void TfrmAprovCardFil::informaResultado(const QString &one, const QString &many, const QString &none, int count)
{
    lblStatus->setText(count == 0       ? msgPadrao.Msg(none)
                           : count == 1 ? msgPadrao.Msg(one)
                                        : msgPadrao.Msg(many).arg(count));
}

// Takes one of two courses. With nothing marked it sends the observation alone. With marks it
// calculates the costs, has menus outside the target released or taken out, stamps the rest and
// sends the rows. After a run the grid is reloaded, and what was not sent is put back.
void TfrmAprovCardFil::confirmarOperacao()
{
    // Decides the last message of the run; restricao further down is a separate flag that goes to
    // the server.
    QString restricaoReport = QStringLiteral("N");
    // Every call below sends stPCDFILIAL, so it is rebuilt from the criteria first.
    ListaFilial();
    postPendingEdit();
    // Kept as what the operator asked for at the start. The release decision may take marks out
    // and the reload replaces the rows, so asking again later could give another answer.
    const bool selected = servicoSelecionado();
    const bool informed = observacaoInformada();
    if (!selected && !informed)
        host::MensErro(msgPadrao.Msg(QStringLiteral("CARD_INF")), true);

    QString restricao = QStringLiteral("N");
    if (restricaocardapio()) {
        restricao = QStringLiteral("S");
        msgPadrao.ShowMsg(QStringLiteral("VERIFICA_RESTR"), host::MsgType::Information, host::mbOK);
    }
    // Taken while the rows of before the run are still there.
    const QStringList saved = currentKey();
    const QString pairs = pendingPairs();
    // what is typed and marked now, so that a reload gives back whatever the run did not send
    const UnsentWork typed = UnsentWork::of(*cdsAprovCardFil);
    const QStringList typedKeys = typed.keys();
    const QSet<QString> everyMark(typedKeys.cbegin(), typedKeys.cend());

    // A failure after the question reloads the grid with the operator's marks and passes on,
    // its message shown already.
    const auto reloadAndPassOn = [&] {
        // Works only when called from inside a catch block, where there is a current exception. It
        // is stored first because the reload below may raise and handle another one.
        const std::exception_ptr failure = std::current_exception();
        host::DeactiveShowAvi();
        // a reload that fails as well is reported on its own
        (void)host::runGuarded([&] {
            reloadKeeping(saved, typed, everyMark);
            resumoRestricoesMes();
            if (selected)
                informaResultado(QStringLiteral("APROVADO_UM"), QStringLiteral("APROVADOS"),
                                 QStringLiteral("APROVADO_NENHUM"),
                                 int(typed.approvalChanged(*cdsAprovCardFil).size()));
        });
        // The first failure is the one passed on, even when the reload failed too.
        std::rethrow_exception(failure);
    };

    QStringList leftOut; // marked menus the release decision took out
    QString leftOutWhy;
    // The menus whose marks return after the reload: none when all were sent, those in leftOut
    // after a partial release, all of them when the operator gave up.
    QSet<QString> marksKept;
    if (!selected) {
        // Yes sends the observation, No leaves everything typed as it is, and Cancel throws the
        // edits away and reloads.
        const host::MsgButton choice = ask(QStringLiteral("OBS_INF_CONF"), host::mbYes | host::mbNo | host::mbCancel);
        if (choice == host::mbYes) {
            try {
                const QString status = callConfirmar(pairs, dbmObs->toPlainText(), nullptr, restricao).status;
                cdsAprovCardFil->mergeChangeLog();
                if (!status.isEmpty())
                    host::MensErro(status, true);
                if (FilialEnviaEmail())
                    CriaEnvioEmail();
            } catch (...) {
                reloadAndPassOn();
            }
        } else if (choice == host::mbNo) {
            return;
        } else {
            // First the edit still open is dropped, then the changes already posted.
            cdsAprovCardFil->cancel();
            cdsAprovCardFil->cancelUpdates();
            reloadTo(saved);
            return;
        }
    } else {
        if (ask(cardapioJaAprovado() ? QStringLiteral("CONF_CAD_APROV") : QStringLiteral("CONFIRMA_OP"),
                host::mbYes | host::mbNo)
            != host::mbYes)
            return;
        // Read before the calculation and the target test, whose locates move the current row.
        const QString observation = dbmObs->toPlainText();
        try {
            // Leaves the cost rows for the target test and the number for callConfirmar, so it has
            // to come first.
            CriaConsPlan(depMesCard->GetDate().startOfDay(), stPCDFILIAL, pairs);
            bool goOn = true;
            {
                // the locates move the grid's row; it comes back before anything is asked
                host::BookmarkGuard position(*cdsAprovCardFil);
                // Counts marked menus only; a cost outside the target on an unmarked menu does not
                // matter here.
                const int outside = int(ApprovalRows(*cdsAprovCardFil).markedOutsideTarget(*cdsCustoMedio).size());
                if (outside > 0) {
                    position.restore();
                    goOn = liberaForaDaMeta(outside, leftOut, leftOutWhy);
                }
            }
            if (goOn) {
                // These menus were not approved, so their marks come back and the operator can
                // deal with them.
                marksKept = QSet<QString>(leftOut.cbegin(), leftOut.cend());
                preencheDataLiberacao();
                protocol::aprov_card_fili::Confirmacao answer;
                {
                    // The inner block ends the wait display before a status message can appear.
                    host::WaitIndicator wait(msgPadrao.Msg(QStringLiteral("APROV_CARD")), 6);
                    // Taken after the stamp, so that date and operator travel with the rows.
                    const wire::DataPacket rows = cdsAprovCardFil->data();
                    answer = callConfirmar(pairs, observation, &rows, restricao);
                }
                const QString &status = answer.status;
                // DATA_LIMITE is a key with a text of its own; any other status that is not empty
                // is shown as it came.
                if (status == QLatin1String("DATA_LIMITE"))
                    host::MensErro(msgPadrao.Msg(QStringLiteral("DATA_LIMITE")), true);
                else if (!status.isEmpty())
                    host::MensErro(status, true);
                // A refusal for restrictions is not treated as a failure: the run goes on to the
                // reload and reports it at the very end.
                if (answer.refusedForRestrictions)
                    restricaoReport = QStringLiteral("S");
                if (FilialEnviaEmail())
                    CriaEnvioEmail();
            } else {
                marksKept = everyMark; // Cancelar: nothing was sent
            }
        } catch (...) {
            reloadAndPassOn();
        }
    }

    // Reached after a run that went through and after a release given up; failures have left
    // through reloadAndPassOn.
    reloadKeeping(saved, typed, marksKept);
    // The count compares the state before the run with the reloaded rows, so it tells what was
    // stored and not what was asked: three marked and two stored reports 2.
    if (selected)
        informaResultado(QStringLiteral("APROVADO_UM"), QStringLiteral("APROVADOS"), QStringLiteral("APROVADO_NENHUM"),
                         int(typed.approvalChanged(*cdsAprovCardFil).size()));
    else
        lblStatus->setText(msgPadrao.Msg(QStringLiteral("OBS_GRAVADA")));
    // Shown after the reload, when the grid already has the new state and the marks of these menus
    // are back.
    if (!leftOut.isEmpty())
        host::dialogsService().message(
            host::MsgType::Information, host::dialogTitle(host::MsgType::Information),
            msgPadrao.Msg(QStringLiteral("CARD_FORA_APROV")).arg(leftOut.join(QStringLiteral(", ")), leftOutWhy),
            host::mbOK);
    if (restricaoReport == QLatin1String("S"))
        msgPadrao.ShowMsg(QStringLiteral("EXISTE_RESTRICAO"), host::MsgType::Information, host::mbOK);
}

// ---- cancelling ----------------------------------------------------------------------------

void TfrmAprovCardFil::sbtCancelaClick() { cancelarOperacao(); }

// Withdraws approvals, or sends only the observation when nothing is marked. With marks the
// server's answer brings the new rows, so the grid is refilled from it before the screen reloads.
void TfrmAprovCardFil::cancelarOperacao()
{
    ListaFilial();
    postPendingEdit();
    const bool selected = servicoSelecionado();
    const bool informed = observacaoInformada();
    if (!selected && !informed)
        host::MensErro(msgPadrao.Msg(QStringLiteral("CARD_INF")), true);
    // Read before the rows are replaced; the failure path uses it too.
    const QStringList saved = currentKey();
    // what is typed now, so that the reload gives back the texts it did not store
    const UnsentWork typed = UnsentWork::of(*cdsAprovCardFil);

    if (!selected) {
        const host::MsgButton choice = ask(QStringLiteral("OBS_INF_CANC"), host::mbYes | host::mbNo | host::mbCancel);
        if (choice == host::mbNo)
            return;
        if (choice == host::mbYes) {
            // No rows are sent, and the services come from the criteria, not from marked menus.
            aprovCardFili()->cancelar(stPCDFILIAL, stListServ, depMesCard->GetDate(), dbmObs->toPlainText(), nullptr);
            // Makes the edits part of the base rows, so that they no longer count as pending
            // changes.
            cdsAprovCardFil->mergeChangeLog();
            lblStatus->setText(msgPadrao.Msg(QStringLiteral("OBS_GRAVADA")));
        } else {
            cdsAprovCardFil->cancel();
            cdsAprovCardFil->cancelUpdates();
        }
        // The rows were not reloaded on this course, so finding the old place is enough.
        goBackTo(saved);
        return;
    }

    if (ask(cardapioJaCancelado() ? QStringLiteral("CONF_CAD_CANC") : QStringLiteral("CONFIRMA_OP"),
            host::mbYes | host::mbNo)
        != host::mbYes)
        return;
    try {
        host::WaitIndicator wait(msgPadrao.Msg(QStringLiteral("CANC_APROV")), 6);
        const QString observation = dbmObs->toPlainText();
        host::ClientDataSet &ds = *cdsAprovCardFil;
        // the display stays off until the rows are reloaded
        host::DisableControls quiet(ds);
        // The branches come from the marked rows here, while the course without marks sends
        // stPCDFILIAL.
        const QString branches = ApprovalRows(ds).markedBranches();
        // Must be read before setData below replaces the contents of the data set.
        const wire::DataPacket rows = ds.data();
        ds.setData(aprovCardFili()->cancelar(branches, stListServ, depMesCard->GetDate(), observation, &rows));
        panTopExit();
    } catch (...) {
        // Only the position is brought back; the error itself goes on to the caller.
        goBackTo(saved);
        throw;
    }
    // The display is on again here, since its guard ended with the try block. No marks are passed,
    // unlike after a confirmation.
    typed.restore(*cdsAprovCardFil);
    goBackTo(saved);
    informaResultado(QStringLiteral("CANCELADA_UMA"), QStringLiteral("CANCELADAS"), QStringLiteral("CANCELADA_NENHUMA"),
                     int(typed.approvalChanged(*cdsAprovCardFil).size()));
}

} // namespace pla07600
