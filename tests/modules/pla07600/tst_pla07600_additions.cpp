// Additions beside the approval flow: the summary line of the marked menus under the grid,
// and "Por que fora da meta?" opened from a grid row.

#include "approval_screen_test.h"
#include "Cli_pla07600_changes.h"
#include "Cli_pla07600_why.h"
#include "modal_answer.h"
#include "overlapping_children.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "wire/packet.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Next month's lunch of 0001 under the branch's cost type 03, standard 10.00 a meal,
// tolerances 8 % and 3 %:
//   day 2, 100 meals: fish 0.24 x 100 = 24 kg x 50.00 = 1200.00 -> 12.00 a meal, 2.00 (20 %) above
//   day 4, 100 meals: fish 0.18 x 100 = 18 kg = 900.00 -> 9.00; lettuce 1 x 100 has no cost under 03
//   month: 2100.00 / 200 = 10.50, +5 %: within the upper tolerance, beyond the second.
QStringList costMenu(QDate month)
{
    // Gives a quoted ISO date ready for SQL. d counts from 1, so day(1) is month itself, which
    // must be the first of the month: it also goes into DTMESCARD.
    const auto day = [&](int d) {
        return QLatin1Char('\'') + month.addDays(d - 1).toString(Qt::ISODate) + QLatin1Char('\'');
    };
    // The four markers are filled in one call from four strings. Only %3 has its quotes here: the
    // dates bring their own from day, and %4 goes in bare, as a number.
    const QString item = QStringLiteral(
        "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO)"
        " VALUES ('0001', '00001', %1, %2, '%3', %4, 100)");
    // PEIXE alone gets a row in CUSTPROD. ALFACE must stay without one, because the list of
    // unpriced products in whyOutsideTheTarget rests on it; changedAfterApproval inserts a price
    // for it and deletes that price again at its end.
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

// One string a row, cells joined by " | ", so that a whole table compares with a QStringList.
// Every cell must hold an item, since QTableWidget::item returns null for a cell never set. An
// empty table gives an empty list.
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
    // readDialog fills the members from here down to unpriced with one braced list, by position.
    // They share two types, so a member moved or inserted among them would take its neighbour's
    // value without a compile error. The members after unpriced start empty there and are filled
    // one by one.
    QString title, menu, verdict, planned, standard, difference, upper, lower;
    QStringList days, products, unpriced;
    QStringList captions;  // of the five figures
    QStringList boxes;     // "title" of each list's box, ": its text" when the list is empty
    QString unpricedNote;  // the note under the products without a price, when shown
    QStringList misplaced; // what the layout left outside the dialog or over another part
};

// A packet of fields named 1, 2, ... and rows of nulls.
wire::DataPacket nulls(int fields, int rows = 0)
{
    // nulls(7, 1) has fields 1 to 7 and one row of seven default values; nulls(10) has fields and
    // no row, for the caller to add its own. The names carry no meaning, so a packet made here
    // only suits a reader that goes by position.
    wire::DataPacket p;
    for (int i = 1; i <= fields; ++i)
        p.fields.push_back({QString::number(i), wire::FieldType::Float, 0});
    for (int r = 0; r < rows; ++r)
        p.rows.push_back(wire::Row(size_t(fields)));
    return p;
}

} // namespace

using namespace pla07600;

// The company's database is set up once for all the tests, while the screen context is made anew
// for each test and each data row. A test that changes the database must therefore put it back
// itself, as whyCallFails and changedAfterApproval do.
class TestPla07600Additions : public ApprovalScreenTest {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // setUpCompany runs the statements of costMenu on top of its own data and puts the reason
        // of a failure into failed, which becomes the test's message.
        QString failed;
        QVERIFY2(setUpCompany(failed, costMenu(nextMonth())), qPrintable(failed));
    }
    void init() { setUpScreenContext(); }
    // The result is verified, so that a context that does not come down properly counts as a
    // failure of the test that has just run.
    void cleanup() { QVERIFY(tearDownScreenContext()); }

    void summaryFollowsTheMarks();
    void whyOutsideTheTarget_data();
    void whyOutsideTheTarget();
    void whyWithoutTarget();
    void whyRefusesAnswersOfAnotherShape_data();
    void whyRefusesAnswersOfAnotherShape();
    void whyTolerances_data();
    void whyTolerances();
    void whyCallFails();
    void changedAfterApproval();
    void changesDialogSaysWhatHappened_data();
    void changesDialogSaysWhatHappened();

private:
    // Runs trigger, which opens the dialog modally, and reads what it shows.
    static Shown readDialog(const std::function<void()> &trigger, bool &opened)
    {
        // The answer has to be in place before trigger is called: the dialog is modal, so trigger
        // returns only once the handler below has closed it. By then the widgets may be gone,
        // which is why all of it is copied into out first.
        Shown out;
        ModalAnswer answer([&](QWidget *w) {
            // Any other window is left alone, and out then keeps its empty strings.
            auto *d = qobject_cast<TfrmPorQueForaMeta *>(w);
            if (!d)
                return;
            out = {d->windowTitle(),     d->lblCardapio->text(),   d->lblVeredito->text(),    d->lblPlanejado->text(),
                   d->lblPadrao->text(), d->lblDiferenca->text(),  d->lblTolSuperior->text(), d->lblTolInferior->text(),
                   rowTexts(d->tblDias), rowTexts(d->tblProdutos), rowTexts(d->tblSemPreco)};
            // The captions are reached through the form layout, as the label paired with each
            // figure. This also checks the pairing: a caption moved to another row shows up under
            // the wrong figure.
            const auto *form = d->findChild<QFormLayout *>();
            for (QLabel *figure :
                 {d->lblPlanejado, d->lblPadrao, d->lblDiferenca, d->lblTolSuperior, d->lblTolInferior}) {
                // A figure without a caption gives "(none)" and not a shorter list, so the
                // captions after it keep their places in the comparison.
                const auto *caption = form ? qobject_cast<QLabel *>(form->labelForField(figure)) : nullptr;
                out.captions << (caption ? caption->text() : QStringLiteral("(none)"));
            }
            for (const QTableWidget *t : {d->tblDias, d->tblProdutos, d->tblSemPreco}) {
                const auto *box = qobject_cast<QGroupBox *>(t->parentWidget());
                QString line = box ? box->title() : QStringLiteral("(no box)");
                // A hidden table stands for an empty list, and the text that replaces it is the
                // first label directly inside the box. A box with rows gives "Dias mais acima do
                // padrão" alone; an empty one adds ": Nenhum dia acima do custo padrão."
                if (box && !t->isVisible())
                    line += QStringLiteral(": ")
                        + box->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).value(0)->text();
                out.boxes << line;
            }
            // Read only when visible: a hidden label may still hold its text, and whyWithoutTarget
            // expects an empty string when no note is shown.
            if (d->lblSemPreco->isVisible())
                out.unpricedNote = d->lblSemPreco->text();
            out.misplaced = overlappingChildren(d);
            // The close button is judged together with the layout. If it is missing, hidden, not
            // the default button or worded differently, an entry joins misplaced, and the tests
            // that expect misplaced to be empty fail with that text.
            const auto *close = d->findChild<QPushButton *>(QStringLiteral("btnFechar"));
            if (!close || !close->isVisible() || !close->isDefault() || close->text() != QStringLiteral("Fechar"))
                out.misplaced << QStringLiteral("no Fechar button");
            // Ends the modal loop, which lets trigger return.
            d->reject();
        });
        trigger();
        // A dialog that never came leaves this false, as whyCallFails expects. The other callers
        // must check it before they look at the result, since an unopened dialog also gives empty
        // lists.
        opened = answer.answered() && !answer.timedOut();
        return out;
    }
    static QPoint cellCenter(TfrmAprovCardFil *f, int row, const char *field)
    {
        // The column is looked up by its field name, so the tests do not depend on the order of
        // the grid's columns.
        const int c = parts(f).dbgDados->columnOf(QString::fromLatin1(field));
        // visualRect answers in the coordinates of the viewport, so the events aimed at this point
        // go to the viewport and not to the grid.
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
        // QTest's press and release do not bring a context menu event with them, so it is sent by
        // hand, with the same point in local and in screen coordinates.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menu);
        // The menu is given up to two seconds to appear. If it does not, the warning tells why,
        // and the caller then fails because no dialog was answered.
        if (!QTest::qWaitFor([f] { return parts(f).menGrid->isVisible(); }, 2000)) {
            qWarning("the grid's context menu did not open");
            return;
        }
        // Without an action given, the click goes to "Por que fora da meta?". actionGeometry is
        // relative to the menu, which is also the widget clicked.
        QTest::mouseClick(parts(f).menGrid, Qt::LeftButton, {},
                          parts(f).menGrid->actionGeometry(action ? action : parts(f).actPorQueForaMeta).center());
    }
    QString markOf(TfrmAprovCardFil *f, int row) const
    {
        // Reads the value by row number without moving the current record, so a test can look at
        // any row and still check recNo.
        return parts(f)
            .cdsAprovCardFil->valueAt(row, *parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("IDMARCADO")))
            .toText();
    }

    static void clickMarkTitle(TfrmAprovCardFil *f)
    {
        // Clicks the middle of the column's title. The position is that of the header's viewport,
        // so scrolling is allowed for: a section at 40 that is 20 wide is clicked at 50.
        QHeaderView *header = parts(f).dbgDados->horizontalHeader();
        const int c = parts(f).dbgDados->columnOf(QStringLiteral("IDMARCADO"));
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
    }
    static void setMark(TfrmAprovCardFil *f, int row, const char *mark)
    {
        // Writes the mark through the data set and not with a click, so it can also reach a row
        // that the mark-all click passes over. edit works on the current record, hence moveTo
        // first; the cursor stays on that row afterwards.
        host::ClientDataSet *ds = parts(f).cdsAprovCardFil;
        ds->moveTo(row);
        ds->edit();
        ds->fieldByName(QStringLiteral("IDMARCADO"))->setValue(QString::fromLatin1(mark));
        ds->post();
    }
    static QString line(int marked, int hq, int past, const QString &outside, const QString &restricted, int due)
    {
        // Each arg call fills the lowest markers left, so the order of the calls matters: three
        // numbers, then %4 and %5 together, then %6. outside and restricted are texts because they
        // may read "não calculado" or "1 (2 não calculado)".
        return QStringLiteral("Marcados: %1 · aprovados pela matriz: %2 · data limite vencida: %3 · fora da meta: %4"
                              " · restrição contratual: %5 · vencem em até 3 dias: %6")
            .arg(marked)
            .arg(hq)
            .arg(past)
            .arg(outside, restricted)
            .arg(due);
    }
};

// One screen goes through a chain of marks, and each expected line builds on the one before; a
// step put in between changes all the counts after it. The last figure stays 1 throughout,
// whatever is marked, so it is not a count of marked rows.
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
    // Five of the six rows are marked: row 1, approved by headquarters, is passed over. Of the
    // five, row 3 is past its limit and row 4 breaks its restriction. The cost figure has no
    // calculation to go by yet.
    QCOMPARE(parts(f).lblResumo->text(), line(5, 0, 1, "não calculado", "1", 1));
    QCOMPARE(shown().join("\n"), QString());

    // one row at a time: the row past its limit, then the restricted one, taken off
    setMark(f, 3, "N");
    QCOMPARE(parts(f).lblResumo->text(), line(4, 0, 0, "não calculado", "1", 1));
    setMark(f, 4, "N");
    QCOMPARE(parts(f).lblResumo->text(), line(3, 0, 0, "não calculado", "0", 1));
    // a mark arriving on a row approved by headquarters counts as such
    setMark(f, 1, "S");
    // Rows 0, 2 and 5 were left marked; row 1 makes four, and the second figure goes from 0 to 1.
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
    // 11.00 against 10.00 is 10 % above, beyond the upper tolerance of 5 %: outside the target.
    // The second row, 10.10, is 1 % above and within both tolerances: inside.
    costs.rows.push_back({wire::Value(QStringLiteral("0001")), wire::Value(QStringLiteral("00001")), wire::Value(5.0),
                          wire::Value(3.0), wire::Value(month), wire::Value(11.0), wire::Value(10.0),
                          wire::Value(10.0)});
    costs.rows.push_back({wire::Value(QStringLiteral("0001")), wire::Value(QStringLiteral("00005")), wire::Value(5.0),
                          wire::Value(3.0), wire::Value(month), wire::Value(10.1), wire::Value(10.0),
                          wire::Value(1.0)});
    // a calculation of the same menus a year on (the report screen makes them on this screen
    // too) is not this month's
    wire::DataPacket later = costs;
    // Element 4 is DTMESCARD. Branch, service and figures stay the same, so only the month can
    // keep these rows from being matched.
    for (wire::Row &r : later.rows)
        r[4] = wire::Value(nextMonth().addMonths(12).startOfDay());
    parts(f).cdsCustoMedio->setData(later);
    // With a calculation present but none for the month on screen, the figure is no longer the
    // bare "não calculado": it counts 0 outside and all four marked rows as not calculated.
    QCOMPARE(parts(f).lblResumo->text(), line(4, 1, 0, "0 (4 não calculado)", "0", 1));
    parts(f).cdsCustoMedio->setData(costs);
    // Marked are rows 0, 1, 2 and 5. The packet covers row 0, outside, and row 2, inside; rows 1
    // and 5 are the two not calculated.
    QCOMPARE(parts(f).lblResumo->text(), line(4, 1, 0, "1 (2 não calculado)", "0", 1));

    // undone changes count again from the rows
    parts(f).cdsAprovCardFil->cancelUpdates();
    // The marks are gone with the other pending changes. The cost figure is a plain "0", since the
    // calculation is still there and no marked row lacks one.
    QCOMPARE(parts(f).lblResumo->text(), line(0, 0, 0, "0", "0", 1));
    // a reload starts over, without a calculation of its own
    focus(parts(f).cbbTipoCust);
    // Leaving the grid for the cost type empties the line; going back to the grid below loads the
    // rows and writes it again.
    QCOMPARE(parts(f).lblResumo->text(), QString());
    focus(parts(f).dbgDados);
    QCOMPARE(parts(f).lblResumo->text(), line(0, 0, 0, "0", "0", 1));
    // a mark the server judged on the click counts as judged: 0004/00002 keeps to its contract
    QTest::mouseClick(parts(f).dbgDados->viewport(), Qt::LeftButton, {}, cellCenter(f, 5, "IDMARCADO"));
    QCOMPARE(markOf(f, 5), QStringLiteral("S"));
    // The restriction figure is "0" and not "não calculado", because the click had the row judged.
    // The cost figure does report it as not calculated: 0004/00002 is not in the packet set above.
    QCOMPARE(parts(f).lblResumo->text(), line(1, 0, 0, "0 (1 não calculado)", "0", 1));
}

void TestPla07600Additions::whyOutsideTheTarget_data()
{
    // Both ways of opening have to lead to the same dialog and the same texts, so only the way
    // differs between the two rows.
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
                // The shortcut has no pointer to go by and works on the current record, so row 0
                // is made current first.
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
    // 5 % is within the upper tolerance of 8 % but beyond the second of 3 %, and failing one of
    // them is enough for this verdict.
    QCOMPARE(d.verdict, QStringLiteral("Fora da meta."));
    // (1200.00 + 900.00) / 200 meals = 10.50. The difference to 10.00 is 0.50 a meal, 5 % of the
    // standard.
    QCOMPARE(d.planned, QStringLiteral("10,50 (200 refeições no mês)"));
    QCOMPARE(d.standard, QStringLiteral("10,00"));
    QCOMPARE(d.difference, QStringLiteral("+5,00% (+0,50 por refeição)"));
    QCOMPARE(d.upper, QStringLiteral("8,00%: diferença dentro dela"));
    QCOMPARE(d.lower, QStringLiteral("3,00%: diferença, em módulo, acima dela"));
    const QDate second = nextMonth().addDays(1);
    // The short day name depends on the locale and may end in a period, so the expected text is
    // its first three letters with a capital: "seg." becomes "Seg".
    const QString weekday = QLocale().dayName(second.dayOfWeek(), QLocale::ShortFormat);
    // Only day 2 is listed: (12.00 - 10.00) / 10.00 = 20 % above. Day 4 comes to 9.00, below the
    // standard, and stays out.
    QCOMPARE(d.days,
             QStringList{QStringLiteral("%1 %2 | 100 | 12,00 | 2,00 | +20,00%")
                             .arg(second.toString(QStringLiteral("dd/MM/yyyy")),
                                  weekday.left(1).toUpper() + weekday.mid(1, 2))});
    // 24 kg is the fish of day 2 alone, not the 42 kg of the month, since this list covers just
    // the days above the standard. No other product has a cost on that day, hence 100 %.
    QCOMPARE(d.products, QStringList{"PEIXE | Peixe grelhado | 24,000 | KG | 50,00 | 100,00%"});
    QCOMPARE(d.unpriced, QStringList{"ALFACE | Alface | 1"});
    QCOMPARE(d.unpricedNote,
             QStringLiteral("O custo planejado não inclui estes produtos; sem preço, o custo do "
                            "cardápio não pode ser calculado para a aprovação."));
    QCOMPARE(d.captions,
             (QStringList{QStringLiteral("Custo planejado por refeição:"), QStringLiteral("Custo padrão por refeição:"),
                          QStringLiteral("Diferença:"), QStringLiteral("Tolerância superior:"),
                          QStringLiteral("Tolerância inferior:")}));
    QCOMPARE(d.boxes,
             (QStringList{QStringLiteral("Dias mais acima do padrão"),
                          QStringLiteral("Produtos que puxam o custo (nos dias acima do padrão)"),
                          QStringLiteral("Produtos sem preço no tipo de custo")}));
    QCOMPARE(d.misplaced, QStringList());
    QCOMPARE(shown().join("\n"), QString());
    // In the menu case the cursor stood on row 2, so this shows that the right click made its own
    // row the current one. The mark below shows that it toggled nothing.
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
    // With no items there are no meals to divide by, and the planned cost is still a readable
    // 0,00. Without a standard there is nothing to compare with, so the three figures that depend
    // on it show a dash.
    QCOMPARE(d.planned, QStringLiteral("0,00 (0 refeições no mês)"));
    QCOMPARE((QStringList{d.standard, d.difference, d.upper, d.lower}),
             (QStringList{QStringLiteral("não cadastrado"), "-", "-", "-"}));
    QCOMPARE(d.misplaced, QStringList());
    QVERIFY(d.days.isEmpty() && d.products.isEmpty() && d.unpriced.isEmpty());
    // each empty list says so in its box
    QCOMPARE(d.boxes,
             (QStringList{QStringLiteral("Dias mais acima do padrão: Nenhum dia acima do custo padrão."),
                          QStringLiteral("Produtos que puxam o custo (nos dias acima do padrão): Nenhum produto acima "
                                         "do custo padrão."),
                          QStringLiteral("Produtos sem preço no tipo de custo: Todos os produtos do cardápio têm "
                                         "preço.")}));
    // The note belongs to the list of unpriced products and must not be shown when that list is
    // empty.
    QCOMPARE(d.unpricedNote, QString());
}

void TestPla07600Additions::whyRefusesAnswersOfAnotherShape_data()
{
    // the fields and rows of the summary, the fields of days, products and unpriced products
    QTest::addColumn<QList<int>>("shape");
    // The shape the dialog accepts is 7, 1, 5, 6, 3. Each row here lowers exactly one of these
    // numbers by one, so a refusal can only come from that part.
    QTest::newRow("the summary without its row") << QList<int>{7, 0, 5, 6, 3};
    QTest::newRow("the summary short of a field") << QList<int>{6, 1, 5, 6, 3};
    QTest::newRow("days short of a field") << QList<int>{7, 1, 4, 6, 3};
    QTest::newRow("products short of a field") << QList<int>{7, 1, 5, 5, 3};
    QTest::newRow("unpriced products short of a field") << QList<int>{7, 1, 5, 6, 2};
}

void TestPla07600Additions::whyRefusesAnswersOfAnotherShape()
{
    QFETCH(QList<int>, shape);
    using protocol::aprov_card_fili::PacketResult;
    // The constructor itself has to refuse, before there is a dialog to show. The packets go in
    // the server's order: summary, days, products, unpriced products.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             TfrmPorQueForaMeta({},
                                                {PacketResult(nulls(shape[0], shape[1])), PacketResult(nulls(shape[2])),
                                                 PacketResult(nulls(shape[3])), PacketResult(nulls(shape[4]))}));
}

void TestPla07600Additions::whyTolerances_data()
{
    QTest::addColumn<double>("difference");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("lower");
    QTest::addColumn<QString>("upperText");
    QTest::addColumn<QString>("lowerText");
    // The two tolerances are compared differently. The upper one takes the difference with its
    // sign, the second its absolute value, and the wording of each text says which.
    const QString above = QStringLiteral("diferença acima dela"), within = QStringLiteral("diferença dentro dela");
    const QString absAbove = QStringLiteral("diferença, em módulo, acima dela");
    const QString absWithin = QStringLiteral("diferença, em módulo, dentro dela");
    QTest::newRow("no tolerance: every menu inside") << 12.0 << 0.0 << 0.0 << "não cadastrada"
                                                     << "não cadastrada";
    // The limit itself still counts as inside: 5 is not above 5.
    QTest::newRow("equal to both: inside") << 5.0 << 5.0 << 5.0 << "5,00%: " + within << "5,00%: " + absWithin;
    QTest::newRow("above the upper only") << 6.0 << 5.0 << 8.0 << "5,00%: " + above << "8,00%: " + absWithin;
    // -4 is not above 5, so the upper tolerance holds; its absolute value 4 is above 3, so the
    // second does not.
    QTest::newRow("below the standard beyond the second")
        << -4.0 << 5.0 << 3.0 << "5,00%: " + within << "3,00%: " + absAbove;
    // Zero reads as "não cadastrada" only when both tolerances are zero. With a second one of 3 %,
    // an upper tolerance of 0 is a real limit, and 0.5 is above it.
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
    // Turned back from a value into a packet because a row still has to be added; the three lists
    // further down are passed on without rows.
    wire::DataPacket summary = packet({"QTREFEICOES", "VRCUSTPRODMAT", "VRCUSTPADR", "DIFECUSTO", "VRPEMAXDIFPLAPA",
                                       "VRPEMINDIFPLAPA", "IDFORAMETA"})
                                   .toPacket();
    // With a standard of 10.00, one per cent is 0.10, so the planned cost is 10.00 + difference /
    // 10: -4 gives 9.60. IDFORAMETA is "N" in every case, which does not matter here as only the
    // two tolerance texts are compared.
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
    // The grid keeps its row while the server no longer has the menu, so the call made for that
    // row has to fail.
    QCOMPARE(m_fixture.exec(
                 {"DELETE FROM CARDMES WHERE CDFILIAL = '0004' AND CDSERVFILI = '00002' AND DTMESCARD = " + month}),
             QString());
    parts(f).cdsAprovCardFil->moveTo(rows - 1);
    bool opened = false;
    readDialog([&] { QTest::keyClick(parts(f).dbgDados, Qt::Key_M, Qt::ControlModifier); }, opened);
    // The menu is put back before the outcome is checked. A failed check leaves the function at
    // once, and the tests after this one would then miss the sixth row.
    QCOMPARE(m_fixture.exec(
                 {"INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES ('0004', '00002', "
                  + month + ", " + month + ")"}),
             QString());
    QVERIFY(!opened);
    // The error names the action and then the server's reason, with service, branch and month, and
    // it is the only message shown.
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
    // The condition on 0.24 picks the fish of day 2 and leaves the 0.18 of day 4 alone. Lettuce
    // gets a price because the menu is approved again further down, and a product without one
    // keeps its cost from being calculated.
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
    // Rows 0 and 2 carry the same approval, but only the items of row 0 changed since. The other
    // rows are not approved and stay empty as well.
    QCOMPARE(flags, (QStringList{QStringLiteral("Alterado após aprovação"), "", "", "", "", ""}));
    // Pictures are taken only when the variable names a directory; an ordinary run writes nothing.
    if (const QString dir = qEnvironmentVariable("PLANNING_SCREENSHOTS"); !dir.isEmpty()) {
        parts(f).dbgDados->scrollTo(parts(f).dbgDados->model()->index(0, column));
        f->grab().save(dir + QStringLiteral("/screenshot-changed-grid.png"));
    }

    // "O que mudou?" from the context menu lists the change
    QStringList changes;
    QString approval;
    // Set up before the menu is opened, because the click on the action does not return while the
    // dialog is open.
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
    // The count is checked first, so that removing by position takes out the right cell. The time
    // of the change comes from the run itself and cannot be predicted; the seven cells left can.
    QVERIFY(cells.size() == 8);
    cells.removeAt(6); // when
    QCOMPARE(
        cells,
        (QStringList{nextMonth().addDays(1).toString(QStringLiteral("dd/MM/yyyy")), "PEIXE", "Peixe grelhado",
                     "Alterado", QStringLiteral("0,240 → 0,300 KG"), QStringLiteral("100 → 100"), "(banco de dados)"}));

    // marked, it is approved again: the question for an approved menu, a fresh stamp, the log
    // says so
    setMark(f, 0, "S");
    // The answer is queued before the click, since the click is what brings up the question.
    m_dialogs.answerMessage(host::mbYes);
    f->sbtConfirma->click();
    QCOMPARE(shown(),
             QStringList{QStringLiteral(
                 "question: Os cardápios já aprovados serão desconsiderados. Confirma operação? [Yes]")});
    // Only the marked menu is logged, as an approval after a change; 0001/00005 was not marked and
    // leaves no entry.
    QCOMPARE(m_fixture.rows(
                 QStringLiteral("SELECT CDSERVFILI, IDAPROVAPOSALT, CDOPERADOR FROM LOGAPROVCARD WHERE IDACAO = 'A'")),
             QStringList{"00001 S ANA"});
    parts(f).cdsAprovCardFil->moveTo(0);
    // The new stamp is later than the change to the fish, so the row is no longer flagged.
    QCOMPARE(parts(f).dbgDados->model()->index(0, column).data().toString(), QString());
    QVERIFY(parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("DTAPROCARDFILI"))->asDateTime()
            > QDateTime(QDate::currentDate(), QTime(8, 0)));
    // Puts back what the test changed, since the database is shared by the whole run: the
    // parameter, both approvals, the 0.24 of the fish, the log and the lettuce without a price.
    QCOMPARE(m_fixture.exec({"UPDATE PARAMPLANEJA SET IDCONSPROD = NULL WHERE CDFILIAL = '0001'",
                             "UPDATE CARDMES SET DTAPROCARDFILI = NULL, CDOPERAPROCARDFILI = NULL"
                             " WHERE CDFILIAL = '0001' AND CDSERVFILI IN ('00001', '00005') AND DTMESCARD = "
                                 + month,
                             "UPDATE ITEMCARD SET QTPERCAPITA = 0.24 WHERE CDPRODUTO = 'PEIXE' AND QTPERCAPITA = 0.3",
                             "DELETE FROM LOGAPROVCARD", "DELETE FROM CUSTPROD WHERE CDPRODUTO = 'ALFACE'"}),
             QString());
}

void TestPla07600Additions::changesDialogSaysWhatHappened_data()
{
    QTest::addColumn<bool>("approved");
    QTest::addColumn<int>("changes"); // 0, or an item added and one taken out
    QTest::addColumn<QString>("approval");
    QTest::addColumn<QStringList>("rows");
    const QString at = QStringLiteral("Aprovado pela filial em 02/03/2024 08:00 por ANA Souza. ");
    // Without an approval there is nothing to have changed since, so the text stops there and does
    // not mention changes.
    QTest::newRow("not approved") << false << 0 << "O cardápio não está aprovado pela filial." << QStringList{};
    QTest::newRow("approved, nothing since") << true << 0 << at + "Nenhuma alteração desde então." << QStringList{};
    QTest::newRow("an item added, one taken out")
        << true << 2 << at + QStringLiteral("Alterado após aprovação: 2 alterações.")
        << QStringList{QStringLiteral("05/03/2024 | PEIXE | Peixe | Incluído | - → 0,300 KG | - → 100 | "
                                      "03/03/2024 09:00 | (banco de dados)"),
                       QStringLiteral("06/03/2024 | ALFACE | Alface | Excluído | 1,000 → - UN | 100 → - | "
                                      "03/03/2024 09:00 | BIA")};
}

// Read-only, it says whether the menu is approved and what changed since, item by item.
void TestPla07600Additions::changesDialogSaysWhatHappened()
{
    QFETCH(bool, approved);
    QFETCH(int, changes);
    QFETCH(QString, approval);
    QFETCH(QStringList, rows);
    wire::DataPacket p = nulls(10);
    const QDateTime when(QDate(2024, 3, 3), QTime(9, 0));
    if (changes > 0) {
        // By position: day, product, name, unit, per capita before and after, meals before and
        // after, when, who. Null on the before side makes it "Incluído"; in the next row, null on
        // the after side makes it "Excluído". An empty who is shown as "(banco de dados)".
        p.rows.push_back({QDateTime(QDate(2024, 3, 5), QTime()), "PEIXE", "Peixe", "KG", nullptr, 0.3, nullptr,
                          qint64(100), when, ""});
        p.rows.push_back({QDateTime(QDate(2024, 3, 6), QTime()), "ALFACE", "Alface", "UN", 1.0, nullptr, qint64(100),
                          nullptr, when, "BIA"});
    }
    // A null QDateTime means not approved. The operator's name is passed all the same, and the
    // expected text shows that it is then left out.
    TfrmOQueMudou d({QStringLiteral("0001"), QStringLiteral("00001"), QStringLiteral("Almoço"), QDate(2024, 3, 1)},
                    {approved ? QDateTime(QDate(2024, 3, 2), QTime(8, 0)) : QDateTime(), QStringLiteral("ANA Souza"),
                     protocol::aprov_card_fili::PacketResult(p)});
    QCOMPARE(d.windowTitle(), QStringLiteral("O que mudou?"));
    QCOMPARE(d.lblCardapio->text(), QStringLiteral("Filial 0001 · serviço 00001 Almoço · 03/2024"));
    QCOMPARE(d.lblAprovacao->text(), approval);
    QCOMPARE(rowTexts(d.tblAlteracoes), rows);
    // isHidden is asked and not isVisible: the dialog is not on screen yet, so isVisible would be
    // false for the table in every case.
    QCOMPARE(d.tblAlteracoes->isHidden(), rows.isEmpty());
    QStringList titles;
    for (int c = 0; c < d.tblAlteracoes->columnCount(); ++c)
        titles << d.tblAlteracoes->horizontalHeaderItem(c)->text();
    QCOMPARE(titles,
             (QStringList{"Dia", "Produto", "Nome", QStringLiteral("Alteração"), "Per capita",
                          QStringLiteral("Refeições"), "Quando", "Por"}));
    d.show();
    // The layout gives the widgets their final places only once the window is shown, so overlaps
    // are looked for after this.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(overlappingChildren(&d), QStringList());
    // read, it closes from its one button
    auto *close = d.findChild<QPushButton *>(QStringLiteral("btnFechar"));
    // The pointer is checked before the click that uses it.
    QVERIFY(close && close->isDefault());
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Rejected));
}

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestPla07600Additions)
#include "tst_pla07600_additions.moc"
