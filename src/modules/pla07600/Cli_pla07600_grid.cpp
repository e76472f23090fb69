// TfrmAprovCardFil: loading the approval rows, the grid's display and editing rules, the
// marking rules and the contract-restriction check of a row being marked.

#include "Cli_pla07600.h"
#include "approval_rows.h"

#include "host/data/bookmark.h"
#include "host/data/client_data_set.h"
#include "host/data/disable_controls.h"
#include "host/net/net_connection.h"
#include "host/services/operation.h"
#include "host/services/screen_registry.h"
#include "host/context/services.h"
#include "host/services/show_avi.h"
#include "host/ui/widgets/button_flat.h"
#include "host/ui/widgets/column_fit.h"
#include "host/ui/widgets/data_grid.h"
#include "host/ui/widgets/data_grid_model.h"
#include "host/ui/widgets/date_edit_plus.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace pla07600 {

namespace {

// The mark column is known to this code by field name alone: drawing, the cell click and the title
// click each compare against this constant. The mark itself is text, with "S" for a marked row.
const QString kMarcado = QStringLiteral("IDMARCADO");

} // namespace

// The checks run before the server is asked, so one that throws leaves the rows already loaded as
// they were.
void TfrmAprovCardFil::panTopExit()
{
    host::WaitIndicator wait(msgPadrao.Msg(QStringLiteral("Verif_reg")));
    Vd_GrupFili();
    Vd_Filial();
    Vd_Servico();
    Vd_Mes();
    Vd_TipoCusto();
    ListaFilial();
    cdsAprovCardFil->setData(aprovCardFili()->getDados(stPCDFILIAL, stListServ, depMesCard->GetDate()).take());
    // Worked out again after each load, because the answer depends on the rows just put in the
    // data set and on today's date. The flag sits on the field, so it holds for the whole column
    // and not row by row.
    cdsAprovCardFil->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))
        ->setReadOnly(ApprovalRows(*cdsAprovCardFil).observationReadOnly(QDate::currentDate()));
}

// Confirming is open to whoever reaches the grid; cancelling depends on OperadorTemAcesso, asked
// again at each entry.
void TfrmAprovCardFil::panGridEnter()
{
    sbtConfirma->setEnabled(true);
    sbtCancela->setEnabled(OperadorTemAcesso());
}

void TfrmAprovCardFil::cdsAprovCardFilCalcFields(host::ClientDataSet &ds) { ApprovalRows::calcFields(ds); }

bool TfrmAprovCardFil::cdsAprovCardFilBeforeInsert(host::ClientDataSet &) { return false; }

// Focus can come to the grid without a change of column, so the editing state is set here as well.
void TfrmAprovCardFil::dbgDadosEnter() { dbgDadosColEnter(); }

// Editing is switched on in the observation column and off in the others, and also when no field
// is selected. Whether the text can then be changed also depends on the read-only flag set in
// panTopExit.
void TfrmAprovCardFil::dbgDadosColEnter()
{
    const host::Field *f = dbgDados->selectedField();
    dbgDados->setEditing(f && f->name() == QLatin1String("DSOBSAPROCARDFILI"));
}

// Returns true when the cell was painted here and false when the painter was not touched: for
// another column, or for a data set that is closed or empty.
bool TfrmAprovCardFil::dbgDadosDrawColumnCell(QPainter *painter, const QStyleOptionViewItem &option, host::Field *field,
                                              int record)
{
    if (!field || field->name() != kMarcado || !cdsAprovCardFil->active() || cdsAprovCardFil->isEmpty())
        return false;
    // Read by record number, since the row being painted need not be the current one.
    const bool marked = cdsAprovCardFil->valueAt(record, *field).toText() == QLatin1String("S");
    const QPixmap &image = marked ? m_check : m_uncheck;
    const bool selected = option.state & QStyle::State_Selected;
    // The image does not fill the cell, so the background is painted first, in the highlight
    // colour for a selected cell.
    painter->fillRect(option.rect,
                      selected ? option.palette.brush(QPalette::Highlight) : option.palette.brush(QPalette::Base));
    // A low row cuts the image instead of shrinking it: a 16 pixel image in a 12 pixel row shows
    // its top 12 pixels at full width.
    const int height = qMin(option.rect.height(), image.height());
    painter->drawPixmap(QRect(option.rect.left() + 2, option.rect.top(), image.width(), height), image,
                        QRect(0, 0, image.width(), height));
    return true;
}

// The argument is ignored and the grid's selected column decides. That is why the space key, which
// passes the mark field, still marks nothing while another column is selected.
void TfrmAprovCardFil::dbgDadosCellClick(host::Field *)
{
    const host::Field *selected = dbgDados->selectedField();
    if (!selected || selected->name() != kMarcado || !cdsAprovCardFil->active() || cdsAprovCardFil->isEmpty())
        return;
    host::ClientDataSet &ds = *cdsAprovCardFil;
    ApprovalRows rows(ds);
    // An empty key means the row may be marked; otherwise it names the message to show. The steps
    // below count on MensErro with true leaving by an exception.
    if (const QString key = rows.markProblem(QDate::currentDate()); !key.isEmpty())
        host::MensErro(msgPadrao.Msg(key), true);
    const QString filial = ds.fieldByName(QStringLiteral("CDFILIAL"))->asString();
    const QString servico = ds.fieldByName(QStringLiteral("CDSERVFILI"))->asString();
    // The order of the two tests matters: VerificaRestricoes calls the server and updates the
    // restriction summary, so it runs just for rows where markAsksRestrictions says so.
    if (rows.markAsksRestrictions() && VerificaRestricoes(filial, servico)) {
        if (msgPadrao.ShowMsg(QStringLiteral("RESTRICAO_CARD"), host::MsgType::Information, host::mbYes | host::mbNo)
            == host::mbYes) {
            // PLA00113 may write through the address while it runs; nothing here reads it afterwards
            bool calcula = true;
            host::LoadBPL(QStringLiteral("PLA00113"),
                          {QStringLiteral("CALCULA"), filial, servico, depMesCard->GetDate(),
                           qlonglong(reinterpret_cast<quintptr>(&calcula))});
        }
        // Reached after Yes and No alike, so a row with a broken restriction keeps the mark state
        // it had.
        return;
    }
    rows.toggleMark();
}

// Delete is answered with true and does nothing to the row. The other keys get false, Space
// included, even after it has run the click rules.
bool TfrmAprovCardFil::dbgDadosKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete)
        return true;
    // the space key works as a click in the current cell, so it marks under the same rules
    if (event->key() == Qt::Key_Space)
        dbgDadosCellClick(cdsAprovCardFil->findField(kMarcado));
    return false;
}

void TfrmAprovCardFil::dbgDadosTitleClick(host::Field *field)
{
    ApprovalRows rows(*cdsAprovCardFil);
    if (!field || field->name() != kMarcado || !rows.canMarkAll(QDate::currentDate()))
        return;
    // The flag belongs to the screen and is not worked out from the rows. Anything but "S" becomes
    // "S", so from an empty flag the first click marks and the second, giving "N", unmarks.
    chMarcaTodos = chMarcaTodos == QLatin1String("S") ? QStringLiteral("N") : QStringLiteral("S");
    rows.markAll(chMarcaTodos);
    // This path asks no restriction question row by row; the month's summary runs once, after the
    // marks have changed.
    resumoRestricoesMes();
}

// True means that a restriction is broken. The answer goes to the summary as well as to the
// caller, and a call that throws leaves the summary untouched.
bool TfrmAprovCardFil::VerificaRestricoes(const QString &filial, const QString &servico)
{
    host::WaitIndicator wait(QString(), 1);
    const bool broken = aprovCardFili()->GetRestricoes(filial, servico, depMesCard->GetDate());
    resumoRestricao(filial, servico, broken);
    return broken;
}

void TfrmAprovCardFil::applyGridLayout()
{
    // Has to come before the widths: Qt does not make a section narrower than the minimum, which
    // could otherwise keep the mark column above 18 pixels.
    dbgDados->horizontalHeader()->setMinimumSectionSize(18);
    const std::pair<const char *, int> widths[] = {{"IDMARCADO", 18}, {"CDFILIAL", 53},     {"NMSERVICO", 117},
                                                   {"DTLIMITE", 88},  {"DTAPROVACAO", 131}, {"DSOBSAPROCARDFILI", 168}};
    for (const auto &[name, pixels] : widths)
        dbgDados->setColumnWidthOf(QString::fromLatin1(name), pixels);
    // a limit date shows its weekday, and weekdays differ in width: make room for the widest
    QStringList limits;
    // 1 January 2024 was a Monday, so adding 0 to 6 days gives each weekday once.
    const QDate monday(2024, 1, 1);
    for (int d = 0; d < 7; ++d)
        limits << ApprovalRows::dateAndWeekday(monday.addDays(d).startOfDay());
    const int c = dbgDados->columnOf(QStringLiteral("DTLIMITE"));
    // The column can grow but not shrink: with 88 pixels set above, a text of 96 widens it to 96
    // and a text of 80 leaves it at 88.
    if (c >= 0)
        dbgDados->setColumnWidth(c, qMax(dbgDados->columnWidth(c), host::textWidth(dbgDados, limits)));
    fitColumnsToRows();
}

// The texts of the first rows and the titles fit at open; the typed observation keeps its
// width. A sample, not every row: a load of thousands of rows calculates only what it shows.
void TfrmAprovCardFil::fitColumnsToRows()
{
    // With 3000 rows loaded the loop below reads 20 of them, with 7 rows it reads 7.
    constexpr int kSample = 20;
    for (const char *name : {"CDFILIAL", "CDSERVFILI", "NMSERVICO", "DTAPROVACAO", "DSALTERACAO", "DSSITUACAO"}) {
        const host::Field *field = cdsAprovCardFil->findField(QString::fromLatin1(name));
        // A missing field and a field without a column both end as -1 and are passed over.
        const int c = field ? dbgDados->columnOf(field->name()) : -1;
        if (c < 0)
            continue;
        // The title goes in first, so there is a text to measure even when the data set is closed
        // or has no rows.
        QStringList texts{field->displayLabel()};
        if (cdsAprovCardFil->active())
            for (int row = 0; row < qMin(kSample, cdsAprovCardFil->recordCount()); ++row)
                texts << cdsAprovCardFil->displayTextAt(row, *field);
        dbgDados->setColumnWidth(c, qMax(dbgDados->columnWidth(c), host::textWidth(dbgDados, texts)));
    }
    host::fitTitles(dbgDados);
}

} // namespace pla07600
