// TfrmAprovCardFil: additions beside the approval flow. The summary line under the grid says,
// while the operator marks, what stands in the way of the marked menus; "Por que fora da
// meta?" explains the cost of the current row's menu. Neither changes a mark, a message or
// a server call of the approval itself.

#include "Cli_pla07600.h"
#include "Cli_pla07600_changes.h"
#include "Cli_pla07600_why.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/net/net_connection.h"
#include "host/net/server_result.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/services/show_avi.h"
#include "host/ui/widgets/data_grid.h"
#include "host/ui/widgets/date_edit_plus.h"
#include "rules/cost_target.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>

namespace pla07600 {

namespace {

// Joins the two codes into the key that m_resumoLinhas is filled and searched with. Both sides are
// trimmed so that a padded code from one data set still meets the bare one from another: "0001 "
// and "02" give "0001|02". The bar keeps pairs apart that would otherwise run together, as "1" +
// "23" and "12" + "3" would.
QString rowKey(const QString &filial, const QString &servico)
{
    return filial.trimmed() + QLatin1Char('|') + servico.trimmed();
}

} // namespace

// Has to run before connectResumo, whose last step already writes to this label.
void TfrmAprovCardFil::buildResumo()
{
    lblResumo = new SummaryLine(panGrid);
    lblResumo->setObjectName(QStringLiteral("lblResumo"));
    QFont small = lblResumo->font();
    small.setPointSize(8);
    lblResumo->setFont(small);
}

void TfrmAprovCardFil::connectResumo()
{
    connect(cdsAprovCardFil, &host::ClientDataSet::afterOpen, this, [this] { resumoCarrega(); });
    // Rows and key map are dropped together, so no stored row number outlives the rows it points
    // to.
    connect(cdsAprovCardFil, &host::ClientDataSet::afterClose, this, [this] {
        m_resumo.clear();
        m_resumoLinhas.clear();
        resumoMostra();
    });
    // Takes only the mark from the posted row, so ticking one menu costs one update instead of a
    // pass over the grid. The other facts of the row stay as the last load read them.
    connect(cdsAprovCardFil, &host::ClientDataSet::afterPost, this, [this] {
        m_resumo.setMarked(cdsAprovCardFil->recNo(),
                           cdsAprovCardFil->fieldByName(QStringLiteral("IDMARCADO"))->asString() == QLatin1String("S"));
        resumoMostra();
    });
    // undone changes and the end of a mark-all come as one reset
    connect(cdsAprovCardFil, &host::DataSet::controlsReset, this, [this] { resumoSincroniza(); });
    connect(cdsCustoMedio, &host::ClientDataSet::afterOpen, this, [this] { resumoCustos(); });

    resumoMostra();
}

// Rebuilds the summary from the freshly opened approval rows. Rows are read by index rather than
// by stepping the current record, and entry i of the summary is row i of the data set; the later
// updates by row number depend on that match.
void TfrmAprovCardFil::resumoCarrega()
{
    host::ClientDataSet &ds = *cdsAprovCardFil;
    const host::Field &mark = *ds.fieldByName(QStringLiteral("IDMARCADO"));
    const host::Field &filial = *ds.fieldByName(QStringLiteral("CDFILIAL"));
    const host::Field &servico = *ds.fieldByName(QStringLiteral("CDSERVFILI"));
    const host::Field &matriz = *ds.fieldByName(QStringLiteral("DTAPROCARDMATR"));
    const host::Field &aprovada = *ds.fieldByName(QStringLiteral("DTAPROCARDFILI"));
    const host::Field &limite = *ds.fieldByName(QStringLiteral("DTLIMAPROVFILI"));
    const host::Field &restringe = *ds.fieldByName(QStringLiteral("IDRESTRAPROVCARD"));
    // Taken once, so that every row of a load is held against the same day.
    const QDate today = QDate::currentDate();
    std::vector<SummaryRow> rows;
    rows.reserve(size_t(ds.recordCount()));
    m_resumoLinhas.clear();
    for (int i = 0; i < ds.recordCount(); ++i) {
        // A row without a limit date hands on an invalid QDate, which keeps "no limit" distinct
        // from a real date.
        const wire::Value limit = ds.valueAt(i, limite);
        rows.push_back(MarkedSummary::rowFacts(ds.valueAt(i, mark).toText() == QLatin1String("S"),
                                               !ds.valueAt(i, matriz).isNull(), !ds.valueAt(i, aprovada).isNull(),
                                               ds.valueAt(i, restringe).toText() == QLatin1String("S"),
                                               limit.isNull() ? QDate() : limit.toDate(), today));
        // Were two rows to share branch and service, the later one would replace the earlier in
        // the map, and cost and restriction results would reach that row alone.
        m_resumoLinhas.insert(rowKey(ds.valueAt(i, filial).toText(), ds.valueAt(i, servico).toText()), i);
    }
    m_resumo.reset(std::move(rows));
    // A new load has unjudged rows again, so resumoRestricoesMes may ask the server once more and
    // an old failure text no longer applies.
    m_resumoRestricoesPedidas = false;
    m_resumoFalha.clear();
    // Cost rows may still be open from an earlier calculation; this matches them to the new rows
    // and also refreshes the label.
    resumoCustos();
}

// Reads all the marks again after a reset, when it is not known which rows changed. If the data
// set is closed or its row count differs from the summary's, the indexes would not correspond, so
// nothing is touched.
void TfrmAprovCardFil::resumoSincroniza()
{
    host::ClientDataSet &ds = *cdsAprovCardFil;
    if (!ds.active() || ds.recordCount() != m_resumo.size())
        return;
    const host::Field &mark = *ds.fieldByName(QStringLiteral("IDMARCADO"));
    for (int i = 0; i < ds.recordCount(); ++i)
        m_resumo.setMarked(i, ds.valueAt(i, mark).toText() == QLatin1String("S"));
    resumoMostra();
}

// Gives -1 when the menu is not among the loaded rows. The cost and restriction steps pass that on
// to MarkedSummary's setters untested, so those setters have to accept it.
int TfrmAprovCardFil::resumoLinha(const QString &filial, const QString &servico) const
{
    return m_resumoLinhas.value(rowKey(filial, servico), -1);
}

void TfrmAprovCardFil::resumoCustos()
{
    // Every row goes back to Unknown first, so a menu without a cost row is not taken for one
    // within its target, and no result of an earlier calculation lingers.
    for (int i = 0; i < m_resumo.size(); ++i)
        m_resumo.setOutside(i, Known::Unknown);
    const bool calculated = cdsCustoMedio->active() && !cdsCustoMedio->isEmpty();
    m_resumo.setCalculated(calculated);
    if (calculated) {
        const host::ClientDataSet &c = *cdsCustoMedio;
        const host::Field &filial = *c.fieldByName(QStringLiteral("CDFILIAL"));
        const host::Field &servico = *c.fieldByName(QStringLiteral("CDSERVFILI"));
        const host::Field &mes = *c.fieldByName(QStringLiteral("DTMESCARD"));
        const host::Field &dif = *c.fieldByName(QStringLiteral("DIFECUSTO"));
        const host::Field &max = *c.fieldByName(QStringLiteral("VRPEMAXDIFPLAPA"));
        const host::Field &min = *c.fieldByName(QStringLiteral("VRPEMINDIFPLAPA"));
        // Only year and month are compared below: with 01/03/2024 chosen, a cost row of 15/03/2024
        // counts, while one of 01/03/2025 is skipped.
        const QDate month = depMesCard->GetDate();
        for (int i = 0; i < c.recordCount(); ++i) {
            const QDate costMonth = c.valueAt(i, mes).toDate();
            // the report screen calculates other months on this screen too
            if (costMonth.year() != month.year() || costMonth.month() != month.month())
                continue;
            const int row = resumoLinha(c.valueAt(i, filial).toText(), c.valueAt(i, servico).toText());
            // The order is difference, upper limit, lower limit. All three are doubles, so the
            // compiler would not notice a swap.
            const bool outside = rules::isOutsideTarget(c.valueAt(i, dif).toDouble(), c.valueAt(i, max).toDouble(),
                                                        c.valueAt(i, min).toDouble());
            m_resumo.setOutside(row, outside ? Known::Yes : Known::No);
        }
    }
    resumoMostra();
}

void TfrmAprovCardFil::resumoRestricao(const QString &filial, const QString &servico, bool broken)
{
    m_resumo.setRestricted(resumoLinha(filial, servico), broken ? Known::Yes : Known::No);
    resumoMostra();
}

void TfrmAprovCardFil::resumoRestricoesMes()
{
    // one call a load, and only when marks were made without the server judging them
    if (m_resumoRestricoesPedidas || m_resumo.counts().restrictedUnknown == 0)
        return;
    // Set before the call, so a failed request is not repeated at each further mark; the next load
    // clears it.
    m_resumoRestricoesPedidas = true;
    try {
        QSet<int> rows;
        // Each key is a four-character branch code followed directly by the service code: "000112"
        // splits into "0001" and "12". A menu that is not loaded adds -1 to the set, which no row
        // index in the loop below equals.
        for (const QString &key : aprovCardFili()->GetRestricoesMes(stPCDFILIAL, stListServ, depMesCard->GetDate()))
            rows.insert(resumoLinha(key.left(4), key.mid(4)));
        for (int i = 0; i < m_resumo.size(); ++i) {
            // The server's list decides for every row: those in it become Yes, the rest No, even
            // one that stood at Yes. The test merely skips rows already at No that stay so.
            if (m_resumo.row(i).restricted != Known::No || rows.contains(i))
                m_resumo.setRestricted(i, rows.contains(i) ? Known::Yes : Known::No);
        }
        m_resumoFalha.clear();
    } catch (const std::exception &e) {
        // the marks stand; the line says why the restrictions stay unjudged
        m_resumoFalha = QString::fromUtf8(e.what());
    }
    resumoMostra();
}

void TfrmAprovCardFil::resumoMostra()
{
    // The line is blank only while the data set is closed and the summary empty; a load that found
    // no rows still shows the summary's own text.
    QString text = m_resumo.size() == 0 && !cdsAprovCardFil->active() ? QString() : m_resumo.text();
    if (!m_resumoFalha.isEmpty())
        text += QStringLiteral(" · restrições não verificadas: ") + m_resumoFalha;
    lblResumo->setText(text);
}

void TfrmAprovCardFil::connectPorQue()
{
    actPorQueForaMeta = new QAction(QStringLiteral("Por que fora da meta?"), dbgDados);
    actPorQueForaMeta->setObjectName(QStringLiteral("actPorQueForaMeta"));
    actPorQueForaMeta->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    // only while the focus is in the grid (or in one of its cell editors)
    actPorQueForaMeta->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut works through the widget the action is added to. Being in the pop-up menu alone
    // would not let Ctrl+M fire from the grid.
    dbgDados->addAction(actPorQueForaMeta);
    connect(actPorQueForaMeta, &QAction::triggered, this, host::guarded([this] { PorQueForaDaMeta(); }));
    menGrid = new QMenu(dbgDados);
    menGrid->setObjectName(QStringLiteral("menGrid"));
    menGrid->addAction(actPorQueForaMeta);
    actOQueMudou = new QAction(QStringLiteral("O que mudou?"), dbgDados);
    actOQueMudou->setObjectName(QStringLiteral("actOQueMudou"));
    connect(actOQueMudou, &QAction::triggered, this, host::guarded([this] { OQueMudou(); }));
    menGrid->addAction(actOQueMudou);
    dbgDados->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dbgDados, &QWidget::customContextMenuRequested, this,
            host::guarded([this](const QPoint &pos) { dbgDadosContextMenu(pos); }));
}

// The position arrives in the viewport's coordinates, hence indexAt without conversion and the
// mapping through viewport() at the end. With neither a row under the pointer nor a current one,
// no menu opens.
void TfrmAprovCardFil::dbgDadosContextMenu(const QPoint &pos)
{
    QModelIndex at = dbgDados->indexAt(pos);
    QPoint where = pos;
    // the keyboard's menu key asks at a point that may lie below the rows: the current row's menu
    if (!at.isValid() && dbgDados->currentIndex().isValid()) {
        at = dbgDados->currentIndex();
        where = dbgDados->visualRect(at).center();
    }
    if (!at.isValid())
        return;
    // the menu is about the row under the pointer; the column stays, so no cell is clicked
    const QModelIndex current = dbgDados->currentIndex();
    // The menu's actions read the data set's current record, so the row must be changed before the
    // menu opens. A click on row 7, column 5 while the focus is at row 2, column 1 moves it to row
    // 7, column 1.
    if (at.row() != current.row())
        dbgDados->setCurrentIndex(current.isValid() ? at.siblingAtColumn(current.column()) : at);
    menGrid->popup(dbgDados->viewport()->mapToGlobal(where));
}

void TfrmAprovCardFil::PorQueForaDaMeta()
{
    const host::ClientDataSet &ds = *cdsAprovCardFil;
    if (!ds.active() || ds.isEmpty())
        return;
    // A row that carries no month of its own is explained for the month chosen in the criteria.
    const host::Field *mes = ds.fieldByName(QStringLiteral("DTMESCARDAPROV"));
    const TfrmPorQueForaMeta::Menu menu{ds.fieldByName(QStringLiteral("CDFILIAL"))->asString(),
                                        ds.fieldByName(QStringLiteral("CDSERVFILI"))->asString(),
                                        ds.fieldByName(QStringLiteral("NMSERVICO"))->asString(),
                                        mes->isNull() ? depMesCard->GetDate() : mes->asDate(),
                                        codigoTipoCusto(),
                                        cbbTipoCust->currentText()};
    const QString failed = QStringLiteral("Não foi possível ver por que o cardápio está fora da meta: ");
    // Declared outside the try so that the wait indicator is gone before the dialog runs, and so
    // that errors raised while it is open are not reported as a failed call.
    std::unique_ptr<TfrmPorQueForaMeta> dialog;
    try {
        host::WaitIndicator wait(msgPadrao.Msg(QStringLiteral("CALCULANDO")), 6);
        dialog = std::make_unique<TfrmPorQueForaMeta>(
            menu, aprovCardFili()->GetDetalheCusto(menu.branch, menu.service, menu.month, menu.costType), this);
    } catch (const host::Abort &) {
        // Abort ends the running operation and is passed on, so that it does not show up as an
        // error message.
        throw;
    } catch (const std::exception &e) {
        // The dialog is still empty at this point, so MensErro, called with true, must not return
        // here: exec() below would use a null pointer.
        host::MensErro(failed + QString::fromUtf8(e.what()), true);
    }
    dialog->exec();
}

// Follows the same course as PorQueForaDaMeta, but neither the request nor the dialog takes a cost
// type, so the choice in that criterion has no effect on the changes listed.
void TfrmAprovCardFil::OQueMudou()
{
    const host::ClientDataSet &ds = *cdsAprovCardFil;
    if (!ds.active() || ds.isEmpty())
        return;
    const host::Field *mes = ds.fieldByName(QStringLiteral("DTMESCARDAPROV"));
    const TfrmOQueMudou::Menu menu{ds.fieldByName(QStringLiteral("CDFILIAL"))->asString(),
                                   ds.fieldByName(QStringLiteral("CDSERVFILI"))->asString(),
                                   ds.fieldByName(QStringLiteral("NMSERVICO"))->asString(),
                                   mes->isNull() ? depMesCard->GetDate() : mes->asDate()};
    std::unique_ptr<TfrmOQueMudou> dialog;
    try {
        host::WaitIndicator wait(QString(), 1);
        dialog = std::make_unique<TfrmOQueMudou>(
            menu, aprovCardFili()->GetAlteracoesCardapio(menu.branch, menu.service, menu.month), this);
    } catch (const host::Abort &) {
        throw;
    } catch (const std::exception &e) {
        host::MensErro(QStringLiteral("Não foi possível ver o que mudou no cardápio: ") + QString::fromUtf8(e.what()),
                       true);
    }
    dialog->exec();
}

} // namespace pla07600
