// Additions beside the approval flow: the summary line of the marked menus under the grid,
// and "Por que fora da meta?" opened from a grid row.

#include "approval_screen_test.h"
#include "Cli_pla07600_changes.h"
#include "Cli_pla07600_why.h"
#include "modal_answer.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "wire/packet.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>

namespace {

// Next month's lunch of 0001 under the branch's cost type 03, standard 10.00 a meal,
// tolerances 8 % and 3 %:
//   day 2, 100 meals: fish 0.24 x 100 = 24 kg x 50.00 = 1200.00 -> 12.00 a meal, 2.00 (20 %) above
//   day 4, 100 meals: fish 0.18 x 100 = 18 kg = 900.00 -> 9.00; lettuce 1 x 100 has no cost under 03
//   month: 2100.00 / 200 = 10.50, +5 %: within the upper tolerance, beyond the second.
QStringList costMenu(QDate month)
{
    const auto day = [&](int d) {
        return QLatin1Char('\'') + month.addDays(d - 1).toString(Qt::ISODate) + QLatin1Char('\'');
    };
    const QString item = QStringLiteral(
        "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO)"
        " VALUES ('0001', '00001', %1, %2, '%3', %4, 100)");
    return {
        "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('PEIXE', 'Peixe grelhado', 'FRITO', 'KG'),"
        " ('ALFACE', 'Alface', 'FRITO', 'UN')",
        "INSERT INTO CUSTPROD (CDPRODUTO, CDTIPOCUSTO, DTINIVIGE, VRCUSTUNIT) VALUES ('PEIXE', '03', '2020-01-01', 50.0)",
        "INSERT INTO METACUSTO (CDFILIAL, CDSERVFILI, VRCUSTPADR, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA) VALUES"
        " ('0001', '00001', 10, 8, 3)",
        item.arg(day(1), day(2), "PEIXE", "0.24"),
        item.arg(day(1), day(4), "PEIXE", "0.18"),
        item.arg(day(1), day(4), "ALFACE", "1"),
    };
}

QStringList rowTexts(const QTableWidget *t)
{
    QStringList rows;
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells << t->item(r, c)->text();
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// What the dialog showed, read before it is closed.
struct Shown {
    QString title, menu, verdict, planned, standard, difference, upper, lower;
    QStringList days, products, unpriced;
};

} // namespace

using namespace pla07600;

class TestPla07600Additions : public ApprovalScreenTest {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QString failed;
        QVERIFY2(setUpCompany(failed, costMenu(nextMonth())), qPrintable(failed));
    }
    void init() { setUpScreenContext(); }
    void cleanup() { QVERIFY(tearDownScreenContext()); }

    void summaryFollowsTheMarks();
    void whyOutsideTheTarget_data();
    void whyOutsideTheTarget();
    void whyWithoutTarget();
    void whyTolerances_data();
    void whyTolerances();
    void whyCallFails();
    void changedAfterApproval();

private:
    // Runs trigger, which opens the dialog modally, and reads what it shows.
    static Shown readDialog(const std::function<void()> &trigger, bool &opened)
    {
        Shown out;
        ModalAnswer answer([&](QWidget *w) {
            auto *d = qobject_cast<TfrmPorQueForaMeta *>(w);
            if (!d)
                return;
            out = {d->windowTitle(),     d->lblCardapio->text(),   d->lblVeredito->text(),    d->lblPlanejado->text(),
                   d->lblPadrao->text(), d->lblDiferenca->text(),  d->lblTolSuperior->text(), d->lblTolInferior->text(),
                   rowTexts(d->tblDias), rowTexts(d->tblProdutos), rowTexts(d->tblSemPreco)};
            d->reject();
        });
        trigger();
        opened = answer.answered() && !answer.timedOut();
        return out;
    }
    static QPoint cellCenter(TfrmAprovCardFil *f, int row, const char *field)
    {
        const int c = parts(f).dbgDados->columnOf(QString::fromLatin1(field));
        return parts(f).dbgDados->visualRect(parts(f).dbgDados->model()->index(row, c)).center();
    }
    // A right click on a cell, as the window system delivers it: the press, the release, then
    // the context menu event; the action picked from the menu with a click.
    static void contextMenuOn(TfrmAprovCardFil *f, int row, const char *field, QAction *action = nullptr)
    {
        QWidget *viewport = parts(f).dbgDados->viewport();
        const QPoint at = cellCenter(f, row, field);
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menu);
        if (!QTest::qWaitFor([f] { return parts(f).menGrid->isVisible(); }, 2000)) {
            qWarning("the grid's context menu did not open");
            return;
        }
        QTest::mouseClick(parts(f).menGrid, Qt::LeftButton, {},
                          parts(f).menGrid->actionGeometry(action ? action : parts(f).actPorQueForaMeta).center());
    }
    QString markOf(TfrmAprovCardFil *f, int row) const
    {
        return parts(f)
            .cdsAprovCardFil->valueAt(row, *parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("IDMARCADO")))
            .toText();
    }

    static void clickMarkTitle(TfrmAprovCardFil *f)
    {
        QHeaderView *header = parts(f).dbgDados->horizontalHeader();
        const int c = parts(f).dbgDados->columnOf(QStringLiteral("IDMARCADO"));
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
    }
    static void setMark(TfrmAprovCardFil *f, int row, const char *mark)
    {
        host::ClientDataSet *ds = parts(f).cdsAprovCardFil;
        ds->moveTo(row);
        ds->edit();
        ds->fieldByName(QStringLiteral("IDMARCADO"))->setValue(QString::fromLatin1(mark));
        ds->post();
    }
    static QString line(int marked, int hq, int past, const QString &outside, const QString &restricted, int due)
    {
        return QStringLiteral("Marcados: %1 · aprovados pela matriz: %2 · data limite vencida: %3 · fora da meta: %4"
                              " · restrição contratual: %5 · vencem em até 3 dias: %6")
            .arg(marked)
            .arg(hq)
            .arg(past)
            .arg(outside, restricted)
            .arg(due);
    }
};

void TestPla07600Additions::summaryFollowsTheMarks()
{
    // month N: 0001/00001 open, 0001/00004 approved by headquarters, 0001/00005 on its limit
    // day, 0002/00001 past it, 0004/00001 breaking its restriction, 0004/00002 within it
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth());
    QCOMPARE(parts(f).lblResumo->text(), line(0, 0, 0, "não calculado", "0", 1));

    // the mark-all click marks without judging; one call judges the month's restrictions
    parts(f).cdsAprovCardFil->moveTo(0);
    clickMarkTitle(f);
    QCOMPARE(parts(f).lblResumo->text(), line(5, 0, 1, "não calculado", "1", 1));
    QCOMPARE(shown().join("\n"), QString());

    // one row at a time: the row past its limit, then the restricted one, taken off
    setMark(f, 3, "N");
    QCOMPARE(parts(f).lblResumo->text(), line(4, 0, 0, "não calculado", "1", 1));
    setMark(f, 4, "N");
    QCOMPARE(parts(f).lblResumo->text(), line(3, 0, 0, "não calculado", "0", 1));
    // a mark arriving on a row approved by headquarters counts as such
    setMark(f, 1, "S");
    QCOMPARE(parts(f).lblResumo->text(), line(4, 1, 0, "não calculado", "0", 1));

    // a cost calculation of some of the rows: the others stay "não calculado"
    using wire::FieldType;
    wire::DataPacket costs;
    costs.fields = {{QStringLiteral("CDFILIAL"), FieldType::String, 4},
                    {QStringLiteral("CDSERVFILI"), FieldType::String, 5},
                    {QStringLiteral("VRPEMAXDIFPLAPA"), FieldType::Float, 0},
                    {QStringLiteral("VRPEMINDIFPLAPA"), FieldType::Float, 0},
                    {QStringLiteral("DTMESCARD"), FieldType::DateTime, 0},
                    {QStringLiteral("VRCUSTPRODMAT"), FieldType::Float, 0},
                    {QStringLiteral("VRCUSTPADR"), FieldType::Float, 0},
                    {QStringLiteral("DIFECUSTO"), FieldType::Float, 0}};
    const QDateTime month = nextMonth().startOfDay();
    costs.rows.push_back({wire::Value(QStringLiteral("0001")), wire::Value(QStringLiteral("00001")), wire::Value(5.0),
                          wire::Value(3.0), wire::Value(month), wire::Value(11.0), wire::Value(10.0),
                          wire::Value(10.0)});
    costs.rows.push_back({wire::Value(QStringLiteral("0001")), wire::Value(QStringLiteral("00005")), wire::Value(5.0),
                          wire::Value(3.0), wire::Value(month), wire::Value(10.1), wire::Value(10.0),
                          wire::Value(1.0)});
    parts(f).cdsCustoMedio->setData(costs);
    QCOMPARE(parts(f).lblResumo->text(), line(4, 1, 0, "1 (2 não calculado)", "0", 1));

    // undone changes count again from the rows
    parts(f).cdsAprovCardFil->cancelUpdates();
    QCOMPARE(parts(f).lblResumo->text(), line(0, 0, 0, "0", "0", 1));
    // a reload starts over, without a calculation of its own
    focus(parts(f).cbbTipoCust);
    QCOMPARE(parts(f).lblResumo->text(), QString());
    focus(parts(f).dbgDados);
    QCOMPARE(parts(f).lblResumo->text(), line(0, 0, 0, "0", "0", 1));
}

void TestPla07600Additions::whyOutsideTheTarget_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("Ctrl+M") << false;
    QTest::newRow("context menu") << true;
}

void TestPla07600Additions::whyOutsideTheTarget()
{
    QFETCH(bool, byMenu);
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth());
    QCOMPARE(parts(f).actPorQueForaMeta->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
    bool opened = false;
    const Shown d = readDialog(
        [&] {
            if (byMenu) {
                // from another row: the menu is about the row under the pointer, on its mark cell,
                // which a right click does not toggle
                parts(f).cdsAprovCardFil->moveTo(2);
                contextMenuOn(f, 0, "IDMARCADO");
            } else {
                parts(f).cdsAprovCardFil->moveTo(0);
                QTest::keyClick(parts(f).dbgDados, Qt::Key_M, Qt::ControlModifier);
            }
        },
        opened);
    QVERIFY(opened);
    QCOMPARE(d.title, QStringLiteral("Por que fora da meta?"));
    const QString month = nextMonth().toString(QStringLiteral("MM/yyyy"));
    QCOMPARE(d.menu,
             QStringLiteral("Filial 0001 · serviço 00001 Almoço · %1 · tipo de custo 03 Última compra").arg(month));
    QCOMPARE(d.verdict, QStringLiteral("Fora da meta."));
    QCOMPARE(d.planned, QStringLiteral("10,50 (200 refeições no mês)"));
    QCOMPARE(d.standard, QStringLiteral("10,00"));
    QCOMPARE(d.difference, QStringLiteral("+5,00% (+0,50 por refeição)"));
    QCOMPARE(d.upper, QStringLiteral("8,00%: diferença dentro dela"));
    QCOMPARE(d.lower, QStringLiteral("3,00%: diferença, em módulo, acima dela"));
    const QDate second = nextMonth().addDays(1);
    const QString weekday = QLocale().dayName(second.dayOfWeek(), QLocale::ShortFormat);
    QCOMPARE(d.days,
             QStringList{QStringLiteral("%1 %2 | 100 | 12,00 | 2,00 | +20,00%")
                             .arg(second.toString(QStringLiteral("dd/MM/yyyy")),
                                  weekday.left(1).toUpper() + weekday.mid(1, 2))});
    QCOMPARE(d.products, QStringList{"PEIXE | Peixe grelhado | 24,000 | KG | 50,00 | 100,00%"});
    QCOMPARE(d.unpriced, QStringList{"ALFACE | Alface | 1"});
    QCOMPARE(shown().join("\n"), QString());
    QCOMPARE(parts(f).cdsAprovCardFil->recNo(), 0);
    QCOMPARE(markOf(f, 0), QStringLiteral("N"));
}

void TestPla07600Additions::whyWithoutTarget()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth());
    parts(f).cdsAprovCardFil->moveTo(2); // 0001/00005: no target, no items
    bool opened = false;
    const Shown d = readDialog([&] { QTest::keyClick(parts(f).dbgDados, Qt::Key_M, Qt::ControlModifier); }, opened);
    QVERIFY(opened);
    QCOMPARE(d.verdict, QStringLiteral("Serviço sem meta de custo cadastrada."));
    QCOMPARE(d.planned, QStringLiteral("0,00 (0 refeições no mês)"));
    QVERIFY(d.days.isEmpty() && d.products.isEmpty() && d.unpriced.isEmpty());
}

void TestPla07600Additions::whyTolerances_data()
{
    QTest::addColumn<double>("difference");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("lower");
    QTest::addColumn<QString>("upperText");
    QTest::addColumn<QString>("lowerText");
    const QString above = QStringLiteral("diferença acima dela"), within = QStringLiteral("diferença dentro dela");
    const QString absAbove = QStringLiteral("diferença, em módulo, acima dela");
    const QString absWithin = QStringLiteral("diferença, em módulo, dentro dela");
    QTest::newRow("no tolerance: every menu inside") << 12.0 << 0.0 << 0.0 << "não cadastrada"
                                                     << "não cadastrada";
    QTest::newRow("equal to both: inside") << 5.0 << 5.0 << 5.0 << "5,00%: " + within << "5,00%: " + absWithin;
    QTest::newRow("above the upper only") << 6.0 << 5.0 << 8.0 << "5,00%: " + above << "8,00%: " + absWithin;
    QTest::newRow("below the standard beyond the second")
        << -4.0 << 5.0 << 3.0 << "5,00%: " + within << "3,00%: " + absAbove;
    QTest::newRow("only a second tolerance") << 0.5 << 0.0 << 3.0 << "0,00%: " + above << "3,00%: " + absWithin;
}

void TestPla07600Additions::whyTolerances()
{
    QFETCH(double, difference);
    QFETCH(double, upper);
    QFETCH(double, lower);
    QFETCH(QString, upperText);
    QFETCH(QString, lowerText);
    // the dialog reads only what the server answered: a summary row and three empty lists
    using wire::FieldType;
    const auto packet = [](QList<QString> names) {
        wire::DataPacket p;
        for (const QString &n : names)
            p.fields.push_back({n, FieldType::Float, 0});
        return wire::Value(p);
    };
    wire::DataPacket summary = packet({"QTREFEICOES", "VRCUSTPRODMAT", "VRCUSTPADR", "DIFECUSTO", "VRPEMAXDIFPLAPA",
                                       "VRPEMINDIFPLAPA", "IDFORAMETA"})
                                   .toPacket();
    summary.rows.push_back({wire::Value(qint64(10)), wire::Value(10.0 + difference / 10), wire::Value(10.0),
                            wire::Value(difference), wire::Value(upper), wire::Value(lower), wire::Value("N")});
    using protocol::aprov_card_fili::PacketResult;
    const TfrmPorQueForaMeta d({},
                               {PacketResult(summary), PacketResult(packet({"1", "2", "3", "4", "5"})),
                                PacketResult(packet({"1", "2", "3", "4", "5", "6"})),
                                PacketResult(packet({"1", "2", "3"}))});
    QCOMPARE(d.lblTolSuperior->text(), upperText);
    QCOMPARE(d.lblTolInferior->text(), lowerText);
}

void TestPla07600Additions::whyCallFails()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth());
    const int rows = parts(f).cdsAprovCardFil->recordCount();
    // the menu of the last row withdrawn on the server after the load
    const QString month = QLatin1Char('\'') + nextMonth().toString(Qt::ISODate) + QLatin1Char('\'');
    QCOMPARE(m_fixture.exec(
                 {"DELETE FROM CARDMES WHERE CDFILIAL = '0004' AND CDSERVFILI = '00002' AND DTMESCARD = " + month}),
             QString());
    parts(f).cdsAprovCardFil->moveTo(rows - 1);
    bool opened = false;
    readDialog([&] { QTest::keyClick(parts(f).dbgDados, Qt::Key_M, Qt::ControlModifier); }, opened);
    QCOMPARE(m_fixture.exec(
                 {"INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES ('0004', '00002', "
                  + month + ", " + month + ")"}),
             QString());
    QVERIFY(!opened);
    QCOMPARE(shown(),
             QStringList{QStringLiteral("error: Não foi possível ver por que o cardápio está fora da meta: "
                                        "Não há cardápio do serviço 00002 da filial 0004 em %1.")
                             .arg(nextMonth().toString(QStringLiteral("MM/yyyy")))});
    // the grid stands as it was
    QCOMPARE(parts(f).cdsAprovCardFil->recordCount(), rows);
    QCOMPARE(parts(f).cdsAprovCardFil->recNo(), rows - 1);
}

void TestPla07600Additions::changedAfterApproval()
{
    // 0001/00001 approved, then headquarters raises the fish of day 2; 0001/00005, approved and
    // not changed since, is not flagged
    const QString month = QLatin1Char('\'') + nextMonth().toString(Qt::ISODate) + QLatin1Char('\'');
    const QString approvedAt =
        QLatin1Char('\'') + QDate::currentDate().toString(Qt::ISODate) + QStringLiteral("T08:00:00'");
    QCOMPARE(
        m_fixture.exec(
            {"UPDATE CARDMES SET DTAPROCARDFILI = " + approvedAt
                 + ", CDOPERAPROCARDFILI = 'ANA'"
                   " WHERE CDFILIAL = '0001' AND CDSERVFILI IN ('00001', '00005') AND DTMESCARD = "
                 + month,
             "UPDATE ITEMCARD SET QTPERCAPITA = 0.3 WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001'"
             " AND CDPRODUTO = 'PEIXE' AND QTPERCAPITA = 0.24",
             "UPDATE PARAMPLANEJA SET IDCONSPROD = 'S' WHERE CDFILIAL = '0001'",
             "INSERT INTO CUSTPROD (CDPRODUTO, CDTIPOCUSTO, DTINIVIGE, VRCUSTUNIT) VALUES ('ALFACE', '03', '2020-01-01', 0.5)"}),
        QString());
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth());
    const int column = parts(f).dbgDados->columnOf(QStringLiteral("DSALTERACAO"));
    QCOMPARE(parts(f).dbgDados->model()->headerData(column, Qt::Horizontal).toString(), QStringLiteral("Alteração"));
    QStringList flags;
    for (int r = 0; r < parts(f).dbgDados->model()->rowCount(); ++r)
        flags << parts(f).dbgDados->model()->index(r, column).data().toString();
    QCOMPARE(flags, (QStringList{QStringLiteral("Alterado após aprovação"), "", "", "", "", ""}));
    if (const QString dir = qEnvironmentVariable("PLANNING_SCREENSHOTS"); !dir.isEmpty()) {
        parts(f).dbgDados->scrollTo(parts(f).dbgDados->model()->index(0, column));
        f->grab().save(dir + QStringLiteral("/screenshot-changed-grid.png"));
    }

    // "O que mudou?" from the context menu lists the change
    QStringList changes;
    QString approval;
    ModalAnswer answer([&](QWidget *w) {
        if (auto *d = qobject_cast<TfrmOQueMudou *>(w)) {
            // docs/screenshot-changes.png: PLANNING_SCREENSHOTS=docs bin/tst_pla07600_additions
            if (const QString dir = qEnvironmentVariable("PLANNING_SCREENSHOTS"); !dir.isEmpty())
                d->grab().save(dir + QStringLiteral("/screenshot-changes.png"));
            approval = d->lblAprovacao->text();
            changes = rowTexts(d->tblAlteracoes);
            d->reject();
        }
    });
    contextMenuOn(f, 0, "NMSERVICO", parts(f).actOQueMudou);
    QVERIFY(answer.answered() && !answer.timedOut());
    QCOMPARE(approval,
             QStringLiteral("Aprovado pela filial em %1 08:00 por ANA Souza. Alterado após aprovação: 1 alteração.")
                 .arg(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))));
    QCOMPARE(changes.size(), 1);
    QStringList cells = changes[0].split(QStringLiteral(" | "));
    QVERIFY(cells.size() == 8);
    cells.removeAt(6); // when
    QCOMPARE(
        cells,
        (QStringList{nextMonth().addDays(1).toString(QStringLiteral("dd/MM/yyyy")), "PEIXE", "Peixe grelhado",
                     "Alterado", QStringLiteral("0,240 → 0,300 KG"), QStringLiteral("100 → 100"), "(banco de dados)"}));

    // marked, it is approved again: the question for an approved menu, a fresh stamp, the log
    // says so
    setMark(f, 0, "S");
    m_dialogs.answerMessage(host::mbYes);
    f->sbtConfirma->click();
    QCOMPARE(shown(),
             QStringList{QStringLiteral(
                 "question: Os cardápios já aprovados serão desconsiderados. Confirma operação? [Yes]")});
    QCOMPARE(m_fixture.rows(
                 QStringLiteral("SELECT CDSERVFILI, IDAPROVAPOSALT, CDOPERADOR FROM LOGAPROVCARD WHERE IDACAO = 'A'")),
             QStringList{"00001 S ANA"});
    parts(f).cdsAprovCardFil->moveTo(0);
    QCOMPARE(parts(f).dbgDados->model()->index(0, column).data().toString(), QString());
    QVERIFY(parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("DTAPROCARDFILI"))->asDateTime()
            > QDateTime(QDate::currentDate(), QTime(8, 0)));
    QCOMPARE(m_fixture.exec({"UPDATE PARAMPLANEJA SET IDCONSPROD = NULL WHERE CDFILIAL = '0001'",
                             "UPDATE CARDMES SET DTAPROCARDFILI = NULL, CDOPERAPROCARDFILI = NULL"
                             " WHERE CDFILIAL = '0001' AND CDSERVFILI IN ('00001', '00005') AND DTMESCARD = "
                                 + month,
                             "UPDATE ITEMCARD SET QTPERCAPITA = 0.24 WHERE CDPRODUTO = 'PEIXE' AND QTPERCAPITA = 0.3",
                             "DELETE FROM LOGAPROVCARD", "DELETE FROM CUSTPROD WHERE CDPRODUTO = 'ALFACE'"}),
             QString());
}

QTEST_MAIN(TestPla07600Additions)
#include "tst_pla07600_additions.moc"
