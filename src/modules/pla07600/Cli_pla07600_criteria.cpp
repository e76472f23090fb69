// TfrmAprovCardFil: the selection criteria (group, branches, services, month) and the
// branch list parameter that every server call of the screen receives.

#include "Cli_pla07600.h"
#include "approval_criteria.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/data/disable_controls.h"
#include "host/db/adoib_query.h"
#include "host/net/net_connection.h"
#include "host/services/helpers.h"
#include "host/services/operation.h"
#include "host/services/search.h"
#include "host/context/services.h"
#include "host/services/show_avi.h"
#include "host/ui/widgets/button_flat.h"
#include "host/ui/widgets/date_edit_plus.h"

#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>

#include <optional>

namespace pla07600 {

// Builds a client over the screen's connection for each call, so callers use it at once and keep
// none.
host::ClientOf<protocol::aprov_card_fili::AprovCardFiliClient> TfrmAprovCardFil::aprovCardFili()
{
    return host::ClientOf<protocol::aprov_card_fili::AprovCardFiliClient>(*netAprovCardFili);
}

QString TfrmAprovCardFil::FormatoMes(const QString &shortDateFormat) { return monthFormat(shortDateFormat); }

// A snapshot of the widgets and lists for the rules in ApprovalCriteria. It does not follow later
// changes, so callers take a new one each time.
ApprovalCriteria TfrmAprovCardFil::criteria() const
{
    ApprovalCriteria c;
    c.group = medCdGrupFili->text();
    c.allBranches = !rbtListaFili->isChecked();
    c.pickedBranches = stListFili;
    c.allServices = !rbtListaServ->isChecked();
    c.services = stListServ;
    c.monthEmpty = depMesCard->isEmpty();
    c.branchMode = host::ModuFili();
    c.processingBranch = host::FiliProc();
    return c;
}

// Once the criteria may change, the rows on screen no longer belong to them: they are closed, and
// both operations are disabled. The look-ups below call this too.
void TfrmAprovCardFil::panTopEnter()
{
    cdsAprovCardFil->close();
    sbtConfirma->setEnabled(false);
    sbtCancela->setEnabled(false);
}

// Group of branches.

void TfrmAprovCardFil::medCdGrupFiliChange()
{
    // Lists picked for another group would not fit the new one, so both choices go back to all and
    // their buttons are switched off.
    edtNmGrupFili->clear();
    rbtTodaFili->setChecked(true);
    rbtTodosServ->setChecked(true);
    btnFilial->setEnabled(false);
    btnServico->setEnabled(false);
}

void TfrmAprovCardFil::medCdGrupFiliExit() { Vd_GrupFili(); }

// An empty group is accepted. A code that is typed is looked up in a fresh list and replaced by
// its stored form; on failure the focus returns to the field and the error goes on.
void TfrmAprovCardFil::Vd_GrupFili()
{
    try {
        const QString code = medCdGrupFili->text();
        if (host::EmptyString(code))
            return;
        cdsGrupFili->setData(aprovCardFili()->GetGrupFili());
        const QString adjusted = host::Ajusta(code, 10);
        if (!cdsGrupFili->locate(QStringLiteral("CDGRUPFILI"), {adjusted}, {.caseInsensitive = true}))
            host::MensErro(msgPadrao.Msg(QStringLiteral("GRUPO_N_CAD")), true);
        // the stored code, so that a code typed in lower case still finds its branches
        const QString found = cdsGrupFili->fieldByName(QStringLiteral("CDGRUPFILI"))->asString();
        const QString name = cdsGrupFili->fieldByName(QStringLiteral("NMGRUPFILI"))->asString();
        medCdGrupFili->setText(found);
        // Set after the code, because a change of the code clears the name in medCdGrupFiliChange.
        edtNmGrupFili->setText(name);
    } catch (...) {
        focusToCorrect(medCdGrupFili);
        throw;
    }
}

void TfrmAprovCardFil::btpGrupFiliBeforePesq()
{
    // A choice of "list" with nothing picked is checked before the search opens. The look-ups for
    // services and month begin with the same test.
    if (stListFili.isEmpty() && rbtListaFili->isChecked())
        Vd_Filial();
    if (stListServ.isEmpty() && rbtListaServ->isChecked())
        Vd_Servico();
    panTopEnter();
    host::WaitIndicator wait(msgPadrao.Msg(QStringLiteral("Verif_reg")));
    cdsGrupFili->setData(aprovCardFili()->GetGrupFili());
}

void TfrmAprovCardFil::btpGrupFiliAfterPesq(host::DataSet &ds)
{
    const QString code = ds.fieldByName(QStringLiteral("CDGRUPFILI"))->asString();
    const QString name = ds.fieldByName(QStringLiteral("NMGRUPFILI"))->asString();
    medCdGrupFili->setText(code);
    // The name follows the code here for the same reason as in Vd_GrupFili.
    edtNmGrupFili->setText(name);
}

// Branches.

void TfrmAprovCardFil::rbtTodaFiliClick() { btnFilial->setEnabled(false); }

void TfrmAprovCardFil::rbtListaFiliClick()
{
    btnFilial->setEnabled(true);
    // Choosing the list starts a new one. The services depend on the branches, so they go back to
    // all.
    stListFili.clear();
    rbtTodosServ->setChecked(true);
    // setChecked sends no clicked signal, so the handler is called directly to switch the services
    // button off.
    rbtTodosServClick();
    rbtListaFili->setFocus(Qt::OtherFocusReason);
}

void TfrmAprovCardFil::btnFilialClick()
{
    panTopEnter();
    {
        host::WaitIndicator wait(msgPadrao.Msg(QStringLiteral("Verif_reg")));
        const QString group = medCdGrupFili->text();
        const bool noGroup = host::EmptyString(group);
        // Without a group the first argument is "T" and the second empty; with one the first is
        // empty and the second holds the code adjusted to 10.
        cdsFilial->setData(aprovCardFili()->getFilial(noGroup ? QStringLiteral("T") : QString(),
                                                      noGroup ? QString() : host::Ajusta(group, 10)));
        // An earlier choice gets its closing underscore, so that codes added by the search do not
        // run into the last one.
        if (!stListFili.isEmpty())
            stListFili += QLatin1Char('_');
    }
    host::PesquisaLista(dtsFilial, QStringLiteral("CDFILIAL"), msgPadrao.Msg(QStringLiteral("FILIAL")), false,
                        stListFili);
    // Brought into whole form before anything reads it as a list.
    stListFili = wholeCodeList(stListFili);
    // Services picked for the former branches are dropped.
    stListServ.clear();
    mostraFiliais();
}

void TfrmAprovCardFil::grbFilialExit() { Vd_Filial(); }

void TfrmAprovCardFil::Vd_Filial()
{
    // branchProblem returns the key of a message; an empty key means that the choice is complete.
    if (const QString key = criteria().branchProblem(); !key.isEmpty()) {
        focusToCorrect(rbtListaFili);
        host::MensErro(msgPadrao.Msg(key), true);
    }
}

// Builds stPCDFILIAL from the present criteria. It is called again before each use, since the
// group or the list may have changed since the last call. The server is asked for the group's
// branches only when the criteria need them.
void TfrmAprovCardFil::ListaFilial()
{
    // a failed look-up of the group's branches leaves no list of an earlier choice behind
    stPCDFILIAL = QStringLiteral("_");
    const ApprovalCriteria c = criteria();
    QStringList groupBranches;
    if (c.needsGroupBranches()) {
        cdsFilial->setData(aprovCardFili()->getFilial(QString(), host::Ajusta(c.group, 10)));
        // The values are read by record number, so the current row of cdsFilial does not move.
        const host::Field *code = cdsFilial->fieldByName(QStringLiteral("CDFILIAL"));
        for (int i = 0; i < cdsFilial->recordCount(); ++i)
            groupBranches << cdsFilial->valueAt(i, *code).toText();
    }
    stPCDFILIAL = c.branchParam(groupBranches);
}

// Services.

void TfrmAprovCardFil::rbtTodosServClick() { btnServico->setEnabled(false); }

void TfrmAprovCardFil::rbtListaServClick()
{
    btnServico->setEnabled(true);
    // An empty list is not yet valid for this choice; Vd_Servico checks it before a look-up goes
    // on.
    stListServ.clear();
}

void TfrmAprovCardFil::btnServicoClick()
{
    // Held in an optional so that it can end before the search window opens, and still ends by
    // itself if a call in between fails.
    std::optional<host::WaitIndicator> wait(std::in_place, msgPadrao.Msg(QStringLiteral("Verif_reg")));
    if (stListFili.isEmpty() && rbtListaFili->isChecked())
        Vd_Filial();
    panTopEnter();
    ListaFilial();
    // Closed first, so that Open runs the query with the new branches and operator.
    qryServico->Close();
    qryServico->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(stPCDFILIAL);
    qryServico->ParamByName(QStringLiteral("P_CDOPERADOR")).setAsString(host::Operador());
    qryServico->Open();
    wait.reset();
    host::PesquisaLista(dtsServico, QStringLiteral("CDSERVICO"), msgPadrao.Msg(QStringLiteral("SERVICO")), false,
                        stListServ);
    rbtListaServ->setFocus(Qt::OtherFocusReason);
}

void TfrmAprovCardFil::Vd_Servico()
{
    try {
        const ApprovalCriteria c = criteria();
        if (const QString key = c.serviceProblem(); !key.isEmpty()) {
            focusToCorrect(rbtListaServ);
            host::MensErro(msgPadrao.Msg(key), true);
        }
        // Replaced only after the check has passed, with the list as ApprovalCriteria returns it.
        stListServ = c.checkedServices();
    } catch (...) {
        focusToCorrect(rbtListaServ);
        throw;
    }
}

// Month.

void TfrmAprovCardFil::btpMesBeforePesq()
{
    if (stListFili.isEmpty() && rbtListaFili->isChecked())
        Vd_Filial();
    if (stListServ.isEmpty() && rbtListaServ->isChecked())
        Vd_Servico();
    panTopEnter();
    const QLocale locale;
    const QString format = FormatoMes(locale.dateFormat(QLocale::ShortFormat));
    // The branch list has to be current before getMesCardapio receives it in the next call.
    ListaFilial();
    host::WaitIndicator wait(msgPadrao.Msg(QStringLiteral("Verif_reg")));
    cdsMesCard->setData(aprovCardFili()->getMesCardapio(stPCDFILIAL, criteria().servicesOrAll()));
    FormataMesCard(*cdsMesCard, format);
}

// Writes the display text into DTMESCARD from the date in DTORDENA, which stays as it is: with the
// format MM/yyyy, a date in June 2024 reads 06/2024.
void TfrmAprovCardFil::FormataMesCard(host::ClientDataSet &months, const QString &format)
{
    const QLocale locale;
    host::Field *text = months.fieldByName(QStringLiteral("DTMESCARD"));
    host::Field *month = months.fieldByName(QStringLiteral("DTORDENA"));
    // The loop moves through all the rows and edits each; with the controls off the search grid
    // does not follow every step.
    host::DisableControls quiet(months);
    for (months.first(); !months.eof(); months.next()) {
        months.edit();
        text->setValue(locale.toString(month->asDate(), format));
        months.post();
    }
    months.first();
}

// Fills the calculated field with the full month name in the user's language; a null date gives an
// empty name.
void TfrmAprovCardFil::NomeMesCalc(host::ClientDataSet &months)
{
    const host::Field *month = months.fieldByName(QStringLiteral("DTORDENA"));
    months.fieldByName(QStringLiteral("NMMES"))
        ->setValue(month->isNull() ? QString()
                                   : QLocale().toString(host::PriDiaMes(month->asDate()), QStringLiteral("MMMM")));
}

void TfrmAprovCardFil::cdsMesCardCalcFields(host::ClientDataSet &ds) { NomeMesCalc(ds); }

void TfrmAprovCardFil::btpMesAfterPesq(host::DataSet &ds)
{
    // Taken from the real date and not from the formatted text, then moved to the first day: 15
    // June becomes 1 June.
    depMesCard->SetDate(host::PriDiaMes(ds.fieldByName(QStringLiteral("DTORDENA"))->asDate()));
}

void TfrmAprovCardFil::depMesCardExit() { Vd_Mes(); }

// The rule of the criteria comes first, then the field's own check of the date. Either failure
// returns the focus to the month and passes the error on.
void TfrmAprovCardFil::Vd_Mes()
{
    try {
        if (const QString key = criteria().monthProblem(); !key.isEmpty())
            host::MensErro(msgPadrao.Msg(key), true);
        depMesCard->CheckValidDate(true);
    } catch (...) {
        focusToCorrect(depMesCard);
        throw;
    }
}

} // namespace pla07600
