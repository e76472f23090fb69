// The data grid and the data-bound memo over a real data set.

#include "approval_rows.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/ui/widgets/data_grid.h"
#include "host/ui/widgets/data_grid_model.h"
#include "host/ui/widgets/data_memo.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHelpEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace host;

namespace {

// QTest::keyClicks asserts on non-ASCII characters; one event per character types them.
void typeText(QWidget *w, const QString &text)
{
    // Qt::Key_unknown names no key, so the widget has just the event's text to go by. The loop
    // walks UTF-16 units, one event for each: "ç" is one event, while a character beyond 16 bits
    // would arrive as two halves.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

} // namespace

// Drives a visible grid with real mouse and key events and checks the outcome on both sides, in
// the grid's current index and signals and in the data set's record number and stored values. Each
// test gets its own data set, source and grid, so edits and hooks don't leak into the next.
class TestDataGrid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void currentRowFollowsBothWays();
    void titleClickGivesTheFieldAndNeverSorts();
    void columnEnterAndExit();
    void keyDownHookSwallowsKeys();
    void ownerDrawnCellsPaintOnlyTheirOwn();
    void editingIsSwitchedAsAWhole();
    void memoEditsTheCurrentRowsField();
    void widthsFollowTheFontAndCutCellsShowTheirText_data();
    void widthsFollowTheFontAndCutCellsShowTheirText();

private:
    // The point is in viewport coordinates, so it goes with the grid's viewport as the event
    // target and with images grabbed from it.
    QPoint cellCentre(int row, const QString &field) const;

    // The source takes a raw pointer to the data set, and the grid one to the source. Members are
    // destroyed in reverse order of declaration, so keep this order: it lets each user go before
    // what it points to.
    std::unique_ptr<ClientDataSet> m_ds;
    std::unique_ptr<DataSource> m_source;
    std::unique_ptr<DataGrid> m_grid;
};

void TestDataGrid::init()
{
    m_ds = std::make_unique<ClientDataSet>();
    m_ds->setData(approvalRows());
    m_source = std::make_unique<DataSource>(m_ds.get());
    m_grid = std::make_unique<DataGrid>();
    m_grid->setDataSource(m_source.get());
    m_grid->resize(800, 300);
    m_grid->show();
    // Cell rectangles and clicks need a window that is on screen. If it does not appear, the check
    // fails here and the test itself is skipped.
    QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
}

void TestDataGrid::cleanup()
{
    // The grid goes first and the data set last, so nothing is destroyed while something above it
    // still holds its pointer.
    m_grid.reset();
    m_source.reset();
    m_ds.reset();
}

QPoint TestDataGrid::cellCentre(int row, const QString &field) const
{
    // Finds the column by field name, so the tests don't depend on where a field stands in the
    // grid.
    return m_grid->visualRect(m_grid->model()->index(row, m_grid->columnOf(field))).center();
}

void TestDataGrid::currentRowFollowsBothWays()
{
    // Checks the model's own consistency on each signal it sends and turns a violation into a test
    // failure.
    QAbstractItemModelTester tester(m_grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Moves the data set before the spy exists, so the spy counts the later click alone. Records
    // and grid rows are both numbered from 0: record 3 is row 3.
    m_ds->moveTo(3);
    QCOMPARE(m_grid->currentIndex().row(), 3);
    QSignalSpy clicks(m_grid.get(), &DataGrid::cellClick);
    // The opposite direction: the click on row 1 must take the data set from record 3 to record 1.
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, cellCentre(1, QStringLiteral("NMSERVICO")));
    QCOMPARE(m_ds->recNo(), 1);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).value<Field *>()->name(), QStringLiteral("NMSERVICO"));
    QCOMPARE(m_grid->selectedField()->name(), QStringLiteral("NMSERVICO"));
}

void TestDataGrid::titleClickGivesTheFieldAndNeverSorts()
{
    QSignalSpy titles(m_grid.get(), &DataGrid::titleClick);
    QHeaderView *header = m_grid->horizontalHeader();
    const int column = m_grid->columnOf(QStringLiteral("NMSERVICO"));
    // Aims 5 pixels inside the section's left edge, in the coordinates of the header's viewport.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    QCOMPARE(titles.count(), 1);
    QCOMPARE(titles.at(0).at(0).value<Field *>()->name(), QStringLiteral("NMSERVICO"));
    // Row 3 holds "Ceia d'água", so an ascending sort would push it between "Almoço" and "Jantar"
    // and change row 1, while a descending one would take "Almoço" off row 0.
    QCOMPARE(m_grid->model()->index(0, column).data().toString(), QStringLiteral("Almoço"));
    QCOMPARE(m_grid->model()->index(1, column).data().toString(), QStringLiteral("Jantar"));
}

void TestDataGrid::columnEnterAndExit()
{
    m_grid->setFocus();
    // Sets the starting cell before the spies are made, so arriving there isn't counted. From
    // column 0, Right must lead to column 1, CDFILIAL.
    m_grid->setCurrentIndex(m_grid->model()->index(0, 0));
    QSignalSpy enter(m_grid.get(), &DataGrid::colEnter);
    QSignalSpy exit(m_grid.get(), &DataGrid::colExit);
    QTest::keyClick(m_grid.get(), Qt::Key_Right);
    QCOMPARE(exit.count(), 1);
    QCOMPARE(enter.count(), 1);
    QCOMPARE(m_grid->selectedField()->name(), QStringLiteral("CDFILIAL"));
    QTest::keyClick(m_grid.get(), Qt::Key_Down); // another row, the same column
    QCOMPARE(enter.count(), 1);
    QCOMPARE(m_ds->recNo(), 1);
}

void TestDataGrid::keyDownHookSwallowsKeys()
{
    QList<int> seen;
    // The hook's result decides the key's fate: true swallows it, false lets the grid handle it.
    // Here Down is swallowed and Right goes through.
    m_grid->setOnKeyDown([&](QKeyEvent *e) {
        seen << e->key();
        return e->key() == Qt::Key_Down;
    });
    m_grid->setFocus();
    m_grid->setCurrentIndex(m_grid->model()->index(0, 1));
    QTest::keyClick(m_grid.get(), Qt::Key_Down);
    QCOMPARE(m_ds->recNo(), 0);
    QTest::keyClick(m_grid.get(), Qt::Key_Right);
    QCOMPARE(m_grid->currentIndex().column(), 2);
    // The hook sees a key before its fate is decided, so the swallowed Down is in the list as
    // well.
    QCOMPARE(seen, (QList<int>{Qt::Key_Down, Qt::Key_Right}));
    // a hook that fails is reported, not let into the event loop, and the key is dropped
    m_grid->setOnKeyDown([](QKeyEvent *) -> bool { throw std::runtime_error("falhou"); });
    QTest::keyClick(m_grid.get(), Qt::Key_Down); // nobody to report to here: printed
    QCOMPARE(m_ds->recNo(), 0);
}

void TestDataGrid::ownerDrawnCellsPaintOnlyTheirOwn()
{
    const QColor mark(128, 128, 0);
    // Returning false leaves the cell to the grid's normal painting; returning true means the hook
    // has dealt with it. The value is read by the record number passed in, because the record
    // being painted is usually not the current one.
    m_grid->setOnDrawColumnCell([&](QPainter *p, const QStyleOptionViewItem &opt, Field *f, int record) {
        if (f->name() != QLatin1String("IDMARCADO"))
            return false;
        // For "N" nothing is filled, yet the hook still returns true, so the grid must not add its
        // own text.
        if (m_ds->valueAt(record, *f).toText() == QLatin1String("S"))
            p->fillRect(opt.rect, mark);
        return true;
    });
    m_grid->viewport()->update();
    const QImage shot = m_grid->viewport()->grab().toImage();
    QCOMPARE(QColor(shot.pixel(cellCentre(1, QStringLiteral("IDMARCADO")))), mark);  // "S"
    QVERIFY(QColor(shot.pixel(cellCentre(0, QStringLiteral("IDMARCADO")))) != mark); // "N": erased, no text
    // The hook returned false for this column, so the same marked record keeps its usual look
    // here.
    QVERIFY(QColor(shot.pixel(cellCentre(1, QStringLiteral("CDFILIAL")))) != mark);
}

void TestDataGrid::editingIsSwitchedAsAWhole()
{
    const QModelIndex obs = m_grid->model()->index(0, m_grid->columnOf(QStringLiteral("DSOBSAPROCARDFILI")));
    m_grid->setFocus();
    // F2 acts on the current cell, so the field to edit is made current before either attempt.
    m_grid->setCurrentIndex(obs);
    m_grid->setEditing(false);
    QTest::keyClick(m_grid.get(), Qt::Key_F2);
    QCOMPARE(QApplication::focusWidget(), m_grid.get()); // no cell editor opened

    m_grid->setEditing(true);
    QTest::keyClick(m_grid.get(), Qt::Key_F2);
    // The editor is a line edit inside the grid that takes the focus, which is why the focus
    // widget receives the typing that follows.
    QVERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    QVERIFY(m_grid->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("sem sal"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // the delegate commits on its next turn of the event loop
    QTRY_COMPARE(m_ds->valueAt(0, *m_ds->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))).toText(),
                 QStringLiteral("sem sal"));
    // Seven characters were typed, but the edit is committed once and counts as one change.
    QCOMPARE(m_ds->changeCount(), 1);
}

// The memo hangs on the same source as the grid, so moving the data set is enough to change its
// text.
void TestDataGrid::memoEditsTheCurrentRowsField()
{
    DataMemo memo;
    memo.setDataSource(m_source.get());
    memo.setDataField(QStringLiteral("DSOBSAPROCARDFILI"));
    memo.setMaxLength(10);
    memo.show();
    m_ds->moveTo(1);
    QCOMPARE(memo.toPlainText(), QStringLiteral("ok"));
    m_ds->moveTo(0);
    QVERIFY(memo.toPlainText().isEmpty());

    memo.setFocus();
    // The limit is 10 and "observação" has exactly 10 characters, so the space and "longa" must be
    // dropped as they are typed.
    typeText(&memo, QStringLiteral("observação longa"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("observação"));
    QCOMPARE(m_ds->state(), DataSet::State::Edit); // posting is the data set's business
    m_ds->moveTo(2);                               // leaving the row posts it
    // Reads record 0 by number, since the data set now stands on record 2.
    QCOMPARE(m_ds->valueAt(0, *m_ds->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))).toText(),
             QStringLiteral("observação"));
    QVERIFY(memo.toPlainText().isEmpty());
    m_ds->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->setReadOnly(true);
    m_ds->moveTo(1);
    QVERIFY(memo.isReadOnly());
}

// Creates the QApplication that widgets need. The test functions defined below still run, because
// the class declaration already lists them as slots.
QTEST_MAIN(TestDataGrid)
void TestDataGrid::widthsFollowTheFontAndCutCellsShowTheirText_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("small font") << 11;
    QTest::newRow("large font") << 22;
}

// A design width grows with the font: the text it held at a 5-pixel average still fits; a
// column without one holds its display width of characters; a cut cell tells its whole text.
void TestDataGrid::widthsFollowTheFontAndCutCellsShowTheirText()
{
    // Both fonts are set first, then the source, and the design width last, so the width is given
    // when the larger or smaller font is already in place.
    QFETCH(int, pixelSize);
    QFont font = m_grid->font();
    font.setPixelSize(pixelSize);
    m_grid->setFont(font);
    m_grid->horizontalHeader()->setFont(font);
    m_grid->setDataSource(m_source.get());
    // At 5 pixels a letter "Jantar" takes 30 of the 60 pixels. With the large font its real
    // advance is greater, so the column may have to end up wider than the 60 asked for.
    m_grid->setColumnWidthOf(QStringLiteral("NMSERVICO"), 60); // "Jantar" at 5 pixels a letter
    const QFontMetrics fm(font);
    // Measures with the font under test and demands 8 pixels beyond the text itself.
    const auto fits = [&](const QString &field, const QString &text) {
        return fm.horizontalAdvance(text) + 8 <= m_grid->columnWidth(m_grid->columnOf(field));
    };
    QVERIFY(fits(QStringLiteral("NMSERVICO"), QStringLiteral("Jantar")));
    QVERIFY(m_grid->columnWidth(m_grid->columnOf(QStringLiteral("NMSERVICO"))) >= 60);
    QVERIFY(fits(QStringLiteral("CDFILIAL"), QStringLiteral("0002")));
    QVERIFY(fits(QStringLiteral("CDSERVFILI"), QStringLiteral("S0003")));
    QVERIFY(fits(QStringLiteral("IDRESTRAPROVCARD"), QStringLiteral("IDRESTRAPROVCARD"))); // its title

    m_grid->setColumnWidth(m_grid->columnOf(QStringLiteral("NMSERVICO")), 20); // as a drag may leave it
    const QModelIndex ceia = m_grid->model()->index(3, m_grid->columnOf(QStringLiteral("NMSERVICO")));
    const QModelIndex branch = m_grid->model()->index(3, m_grid->columnOf(QStringLiteral("CDFILIAL")));
    // Sends the help event straight to the viewport, so no hovering or waiting is involved and the
    // tip's state can be read as soon as sendEvent returns.
    const auto tipAt = [&](const QModelIndex &index) {
        const QPoint at = m_grid->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, m_grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(m_grid->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The cell that fits is asked first, while no tip is showing. In the other order a tip left
    // over from the cut cell could be taken for its own.
    QCOMPARE(tipAt(branch), QString());
    QCOMPARE(tipAt(ceia), QStringLiteral("Ceia d'água"));
}

#include "tst_datagrid.moc"
