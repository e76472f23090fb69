// The approval grid: loading, the calculated texts, the marking rules with the contract
// restrictions, the mark-all toggle, what may be edited, and 5,000 rows.

#include "approval_screen_test.h"

#include "host/ui/widgets/column_fit.h"
#include "host/ui/widgets/data_memo.h"

#include "host/data/client_data_set.h"
#include "host/ui/widgets/button_flat.h"
#include "host/ui/widgets/data_grid_model.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QMdiSubWindow>
#include <QSettings>

using namespace pla07600;

namespace {

// The keys that come out of the grid to the screen around it.
class KeysPassedOn : public QObject {
public:
    // Key codes in the order they arrived, read by the test after it takes the filter off.
    QList<int> keys;
    // Meant to be installed on the form: a key the grid ignores travels up to its parents and is
    // seen here, while one the grid accepts is not.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Other events give 0, which the next line drops.
        const int key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent *>(event)->key() : 0;
        // Qt Test sends the Ctrl and Shift presses of a key combination as events of their own;
        // they are not the keys being counted.
        if (key && key != Qt::Key_Control && key != Qt::Key_Shift)
            keys << key;
        // Returning false lets the event go on, so the screen behaves as it would without the
        // filter.
        return false;
    }
};

} // namespace

// Loads the approval grid from set criteria and checks rows, texts, marks, editing, painting and
// size. Rows are named by branch plus service, such as "000100001", and clickCell and markOf turn
// that name into a record of the data set. A test follows the order open, load, clear the
// transcript, act, then compare the dialogs, the marks and the data set's state. The company's
// data is set up once and shared, so tests that change it undo the change with a scope guard.
class TestPla07600Grid : public ApprovalScreenTest {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void loadingShowsTheRowsAndEnablesTheButtons_data();
    void loadingShowsTheRowsAndEnablesTheButtons();
    void calculatedTextsUnderTheSystemsFormats();
    void markingRules_data();
    void markingRules();
    void restrictedBranchAsksOnEveryMarkAndNeverOnUnmark();
    void restrictionCheckFailingLeavesTheRowUnmarked();
    void restrictedMarkedRowsAreFoundOnAPrivateCopy();
    void markAllToggle();
    void observationsFollowTheFirstRow_data();
    void observationsFollowTheFirstRow();
    void rowsAreNeverDeletedNorAdded();
    void emptyLoadSaysSoInTheGrid();
    void searchFromTheGridEmptiesIt_data();
    void searchFromTheGridEmptiesIt();
    void checkImageFollowsSOnly();
    void fiveThousandRowsLoadWithoutPerRowWork();
    void keyboardGoesFromTheCriteriaToTheGridAndOut();
    void opensShowingADozenRowsAndGrowsWithItsWindow();
    void textsFitTheirColumnsAtLoad();

private:
    // Clicks the cell of the row (branch + service) in the column of the field.
    void clickCell(TfrmAprovCardFil *f, const QString &row, const QString &field);
    // Gives the mark of the row, or a text that is no mark when the row does not exist.
    QString markOf(TfrmAprovCardFil *f, const QString &row);
};

void TestPla07600Grid::initTestCase()
{
    QString failed;
    // Besides the usual rows the company gets 5,000 menus, which the tests of a full grid load
    // with January 2030.
    QVERIFY2(setUpCompany(failed, ModuleFixture::manyMenus(5000)), qPrintable(failed));
}

void TestPla07600Grid::init() { setUpScreenContext(); }

void TestPla07600Grid::cleanup() { QVERIFY(tearDownScreenContext()); }

// Finds the record first, then clicks its cell as the mouse would. The record's number is used as
// the row in the model, which holds because the grid shows the data set in its own order.
void TestPla07600Grid::clickCell(TfrmAprovCardFil *f, const QString &row, const QString &field)
{
    host::ClientDataSet *ds = parts(f).cdsAprovCardFil;
    int record = -1;
    for (int i = 0; i < ds->recordCount() && record < 0; ++i)
        if (ds->valueAt(i, *ds->fieldByName(QStringLiteral("CDFILIAL"))).toText()
                + ds->valueAt(i, *ds->fieldByName(QStringLiteral("CDSERVFILI"))).toText()
            == row)
            record = i;
    // Within a helper this returns to the test, not out of it: the failure is recorded and the
    // test carries on without the click.
    QVERIFY2(record >= 0, qPrintable(row));
    const QModelIndex index = parts(f).dbgDados->model()->index(record, parts(f).dbgDados->columnOf(field));
    // The cell is brought into view first, since the rectangle of a row scrolled away lies outside
    // the viewport and the click would miss.
    parts(f).dbgDados->scrollTo(index);
    QTest::mouseClick(parts(f).dbgDados->viewport(), Qt::LeftButton, {}, parts(f).dbgDados->visualRect(index).center());
}

// Walks the records by position, so the test can read a mark without choosing the row in the grid.
QString TestPla07600Grid::markOf(TfrmAprovCardFil *f, const QString &row)
{
    host::ClientDataSet *ds = parts(f).cdsAprovCardFil;
    for (int i = 0; i < ds->recordCount(); ++i)
        if (ds->valueAt(i, *ds->fieldByName(QStringLiteral("CDFILIAL"))).toText()
                + ds->valueAt(i, *ds->fieldByName(QStringLiteral("CDSERVFILI"))).toText()
            == row)
            return ds->valueAt(i, *ds->fieldByName(QStringLiteral("IDMARCADO"))).toText();
    // Makes a comparison fail with a clear text instead of an empty mark.
    return QStringLiteral("(no row)");
}

void TestPla07600Grid::loadingShowsTheRowsAndEnablesTheButtons_data()
{
    QTest::addColumn<QString>("operador");
    // Whether the cancel button is enabled once rows are loaded; confirm is enabled for both
    // operators.
    QTest::addColumn<bool>("cancel");
    QTest::newRow("operator who may cancel") << "ANA" << true;
    QTest::newRow("operator who may not") << "BIA" << false;
}

// Checks one complete load: the parameters, the buttons, the rows of the operator, the columns and
// their widths, and finally the closing of the grid.
void TestPla07600Grid::loadingShowsTheRowsAndEnablesTheButtons()
{
    QFETCH(QString, operador);
    QFETCH(bool, cancel);
    TfrmAprovCardFil *f = open(operador);
    QVERIFY(f);
    // Watches the model while it loads and reports signals or indexes that break Qt's rules for
    // item models as test failures.
    QAbstractItemModelTester tester(parts(f).dbgDados->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    load(f, nextMonth());
    QCOMPARE(shown(), QStringList());
    // All branches and all services are both sent as "T", not as a list of codes.
    QCOMPARE(stPCDFILIAL, QStringLiteral("T"));
    QCOMPARE(f->listServ(), QStringLiteral("T"));
    QVERIFY(f->sbtConfirma->isEnabled());
    QCOMPARE(parts(f).sbtCancela->isEnabled(), cancel);
    QStringList rows;
    host::ClientDataSet *ds = parts(f).cdsAprovCardFil;
    for (ds->first(); !ds->eof(); ds->next())
        rows << ds->fieldByName(QStringLiteral("CDFILIAL"))->asString() + QLatin1Char('/')
                + ds->fieldByName(QStringLiteral("CDSERVFILI"))->asString();
    // The loop above leaves the data set past its last row, so it is put back on the first.
    ds->first();
    // The same criteria give six rows to one operator and three to the other: BIA sees branch 0001
    // alone.
    const QStringList expected = operador == QLatin1String("ANA")
        ? QStringList{"0001/00001", "0001/00004", "0001/00005", "0002/00001", "0004/00001", "0004/00002"}
        : QStringList{"0001/00001", "0001/00004", "0001/00005"};
    QCOMPARE(rows, expected);

    // the grid's columns, titles and widths
    QStringList titles;
    for (int c = 0; c < parts(f).dbgDados->model()->columnCount(); ++c)
        titles << parts(f).dbgDados->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles,
             (QStringList{QStringLiteral("\u2713"), "Filial", QStringLiteral("Código"), "Nome", "Data Limite",
                          QStringLiteral("Aprovação da Filial"), QStringLiteral("Observação da Filial"),
                          QStringLiteral("Alteração"), QStringLiteral("Situação")}));
    // every title, and the codes and dates of every row, fit their columns in the grid's font
    const auto room = [&](int column, const QString &text, const QFont &font) {
        // Asks for eight pixels beyond the width of the text.
        return QFontMetrics(font).horizontalAdvance(text) + 8 <= parts(f).dbgDados->columnWidth(column);
    };
    for (int c = 0; c < titles.size(); ++c) {
        // A column may have a title font of its own. When the model gives none, the header's font
        // is the one painted.
        const QVariant font = parts(f).dbgDados->model()->headerData(c, Qt::Horizontal, Qt::FontRole);
        QVERIFY2(
            room(c, titles[c], font.isValid() ? font.value<QFont>() : parts(f).dbgDados->horizontalHeader()->font()),
            qPrintable(titles[c]));
    }
    QVERIFY(parts(f).dbgDados->columnWidth(0) >= 18);
    QVERIFY(parts(f).dbgDados->columnWidth(parts(f).dbgDados->columnOf(QStringLiteral("DSOBSAPROCARDFILI"))) >= 168);
    for (const char *name : {"CDFILIAL", "CDSERVFILI", "DTLIMITE"}) {
        const int c = parts(f).dbgDados->columnOf(QLatin1String(name));
        for (int r = 0; r < parts(f).dbgDados->model()->rowCount(); ++r) {
            const QString text = parts(f).dbgDados->model()->index(r, c).data().toString();
            // An empty text would fit any column, so it is refused as well.
            QVERIFY2(!text.isEmpty() && room(c, text, parts(f).dbgDados->font()), qPrintable(text));
        }
    }

    // back to the criteria: the rows close and the buttons wait again
    focus(parts(f).cbbTipoCust);
    // Going back to a criterion closes the rows at once, since they may no longer match what is
    // selected.
    QVERIFY(!ds->active());
    QVERIFY(!f->sbtConfirma->isEnabled());
    QVERIFY(!parts(f).sbtCancela->isEnabled());
}

// Checks the texts for a fixed month, whose result can be written out, and then for the next
// month, where the approval date moves with the calendar.
void TestPla07600Grid::calculatedTextsUnderTheSystemsFormats()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    stListFili = QStringLiteral("_0001_");
    parts(f).depMesCard->SetDate(QDate(2024, 3, 1));
    focus(parts(f).cbbTipoCust);
    focus(parts(f).dbgDados);
    QCOMPARE(shown(), QStringList());
    host::ClientDataSet *ds = parts(f).cdsAprovCardFil;
    // One row is enough to read the fields below without moving the record.
    QCOMPARE(ds->recordCount(), 1);
    // 15 March 2024 was a Friday, shown as the short Portuguese day name with a capital.
    QCOMPARE(ds->fieldByName(QStringLiteral("DTLIMITE"))->asString(), QStringLiteral("15/03/2024 Sex"));
    QCOMPARE(ds->fieldByName(QStringLiteral("DTAPROVACAO"))->asString(),
             QStringLiteral("15/03/2024 Sex 14:32 ANA Souza"));
    // and as the grid shows them; an empty approval leaves its text empty
    load(f, nextMonth());
    const QAbstractItemModel *m = parts(f).dbgDados->model();
    const int approval = parts(f).dbgDados->columnOf(QStringLiteral("DTAPROVACAO"));
    // The approved row was approved two days before today, so the expected text is worked out from
    // the current date.
    const QDate approvedOn = QDate::currentDate().addDays(-2);
    const QString day = QLocale().dayName(approvedOn.dayOfWeek(), QLocale::ShortFormat);
    // Takes three letters of the day's short name with the first in capitals: "sex." becomes
    // "Sex".
    QCOMPARE(m->index(1, approval).data().toString(),
             approvedOn.toString(QStringLiteral("dd/MM/yyyy ")) + day.left(1).toUpper() + day.mid(1, 2)
                 + QStringLiteral(" 09:15 ANA Souza"));
    QCOMPARE(m->index(0, approval).data().toString(), QString());
}

// One row for each outcome of a click on the mark: accepted, or refused because of headquarters'
// approval, a passed limit or a broken restriction. The mark column is the result after the first
// click.
void TestPla07600Grid::markingRules_data()
{
    QTest::addColumn<QString>("row");
    // The buttons are kept as plain integers in the table and turned back into host::MsgButton
    // when queued.
    QTest::addColumn<QList<int>>("answers"); // to the restriction question
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<int>("opened"); // PLA00113 screens
    QTest::addColumn<int>("month");  // months after the next
    // The transcript adds the button pressed after the text, so the rows append " [No]" or "
    // [Yes]".
    const QString restricted = QStringLiteral(
        "information: Operação bloqueada! O cardápio infrigiu as restrições contratuais. Deseja visualizar?");
    QTest::newRow("open menu") << "000100001" << QList<int>{} << QStringList{} << "S" << 0 << 0;
    QTest::newRow("approved by headquarters")
        << "000100004" << QList<int>{} << QStringList{"error: Operação bloqueada. Cardápio já aprovado pela matriz."}
        << "N" << 0 << 0;
    // The limit day itself still counts as open; the refusal begins on the day after.
    QTest::newRow("on its limit day") << "000100005" << QList<int>{} << QStringList{} << "S" << 0 << 0;
    QTest::newRow("the day after its limit")
        << "000200001" << QList<int>{}
        << QStringList{QStringLiteral("error: Data limite para aprovação do cardápio pela filial expirada.")} << "N"
        << 0 << 0;
    QTest::newRow("restricted branch, menu within its restrictions")
        << "000400002" << QList<int>{} << QStringList{} << "S" << 0 << 0;
    // Yes and No differ only in whether the restriction screen opens. The row stays unmarked both
    // times.
    QTest::newRow("restricted branch, menu breaking one, not shown")
        << "000400001" << QList<int>{int(host::mbNo)} << QStringList{restricted + " [No]"} << "N" << 0 << 0;
    QTest::newRow("restricted branch, menu breaking one, shown")
        << "000400001" << QList<int>{int(host::mbYes)} << QStringList{restricted + " [Yes]"} << "N" << 1 << 0;
    // headquarters' approval is told first, even past the limit
    QTest::newRow("approved by headquarters, past its limit")
        << "000100004" << QList<int>{} << QStringList{"error: Operação bloqueada. Cardápio já aprovado pela matriz."}
        << "N" << 0 << 1;
}

// Tries the rule twice, with the mouse and then with the space key, and finally clicks in another
// column. The answers are queued again for the second try because the first has used them up.
void TestPla07600Grid::markingRules()
{
    QFETCH(QString, row);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, messages);
    QFETCH(QString, mark);
    QFETCH(int, opened);
    QFETCH(int, month);
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth(month));
    m_dialogs.clearTranscript();
    for (int a : answers)
        m_dialogs.answerMessage(host::MsgButton(a));
    clickCell(f, row, QStringLiteral("IDMARCADO"));
    QCOMPARE(shown(), messages);
    QCOMPARE(markOf(f, row), mark);
    QCOMPARE(m_opened.size(), opened);
    if (opened) {
        // The restriction screen gets five values: the text "CALCULA", the branch, the service,
        // the month and a number that must not be zero.
        const QVariantList &values = m_opened.constFirst();
        QCOMPARE(values.size(), 5);
        QCOMPARE(values[0].toString(), QStringLiteral("CALCULA"));
        QCOMPARE(values[1].toString(), QStringLiteral("0004"));
        QCOMPARE(values[2].toString(), QStringLiteral("00001"));
        QCOMPARE(values[3].toDate(), nextMonth());
        QVERIFY(values[4].toLongLong() != 0);
    }
    // the space key is a click in the current cell: the same rule once more
    m_dialogs.clearTranscript();
    for (int a : answers)
        m_dialogs.answerMessage(host::MsgButton(a));
    // The click left the current cell in the mark column, which is where the key has to arrive.
    QTest::keyClick(parts(f).dbgDados, Qt::Key_Space);
    QCOMPARE(shown(), messages);
    // A row that was marked is now unmarked, and a refused one stays as it was: "open menu" goes
    // from "S" to "N", while "approved by headquarters" is "N" both times.
    QCOMPARE(markOf(f, row), mark == QLatin1String("S") && messages.isEmpty() ? QStringLiteral("N") : mark);
    // a click in another column never marks
    clickCell(f, row, QStringLiteral("NMSERVICO"));
    QCOMPARE(markOf(f, row), mark == QLatin1String("S") && messages.isEmpty() ? QStringLiteral("N") : mark);
}

// Counts the restriction checks with restrictionQuestions(). They are not dialogs: the menu chosen
// breaks nothing, so the transcript is still empty at the end.
void TestPla07600Grid::restrictedBranchAsksOnEveryMarkAndNeverOnUnmark()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth());
    m_dialogs.clearTranscript();
    const QString row = QStringLiteral("000400002");
    clickCell(f, row, QStringLiteral("IDMARCADO"));
    QCOMPARE(markOf(f, row), QStringLiteral("S"));
    QCOMPARE(restrictionQuestions(), 1);
    clickCell(f, row, QStringLiteral("IDMARCADO"));
    QCOMPARE(markOf(f, row), QStringLiteral("N"));
    // Removing the mark leaves the count at 1, so no check was made.
    QCOMPARE(restrictionQuestions(), 1);
    clickCell(f, row, QStringLiteral("IDMARCADO"));
    QCOMPARE(markOf(f, row), QStringLiteral("S"));
    // Marking again checks again; the earlier good answer is not reused.
    QCOMPARE(restrictionQuestions(), 2);
    // a branch without the restriction never asks
    clickCell(f, QStringLiteral("000100001"), QStringLiteral("IDMARCADO"));
    QCOMPARE(restrictionQuestions(), 2);
    QCOMPARE(shown(), QStringList());
}

// Makes the restriction check fail by moving the menu to another month after the grid has loaded
// it, then tries to mark its row.
void TestPla07600Grid::restrictionCheckFailingLeavesTheRowUnmarked()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth());
    m_dialogs.clearTranscript();
    // the menu is gone from the server meanwhile: its refusal is shown and nothing changes
    QCOMPARE(m_fixture.exec(
                 {"UPDATE CARDMES SET DTMESCARD = '2031-01-01' WHERE CDFILIAL = '0004' AND CDSERVFILI = '00002'"}),
             QString());
    // Puts the menu back in its month even if a check below ends the test, because later tests
    // load that row.
    const auto undo = qScopeGuard([&] {
        m_fixture.exec(
            {QStringLiteral("UPDATE CARDMES SET DTMESCARD = '%1' WHERE CDFILIAL = '0004' AND CDSERVFILI = '00002'")
                 .arg(nextMonth().toString(Qt::ISODate))});
    });
    clickCell(f, QStringLiteral("000400002"), QStringLiteral("IDMARCADO"));
    // The size is checked first, since constFirst() needs at least one entry.
    QCOMPARE(shown().size(), 1);
    QVERIFY2(shown().constFirst().startsWith(QStringLiteral("error: Não há cardápio")),
             qPrintable(shown().constFirst()));
    QCOMPARE(markOf(f, QStringLiteral("000400002")), QStringLiteral("N"));
    // A failed check must also take the wait indicator away, or it would stay over the screen.
    QVERIFY(!m_dialogs.waitShown());
}

// restricaocardapio() tells whether a marked row belongs to a branch with restrictions. The search
// must leave the grid's own data set alone: same record, no filter, and an edit in progress still
// open.
void TestPla07600Grid::restrictedMarkedRowsAreFoundOnAPrivateCopy()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    QVERIFY(!f->restricaocardapio()); // nothing loaded
    load(f, nextMonth());
    // A marked row of branch 0001, which has no restriction, does not count.
    clickCell(f, QStringLiteral("000100001"), QStringLiteral("IDMARCADO"));
    QVERIFY(!f->restricaocardapio());
    clickCell(f, QStringLiteral("000400002"), QStringLiteral("IDMARCADO"));
    const int current = parts(f).cdsAprovCardFil->recNo();
    QVERIFY(f->restricaocardapio());
    // the grid's rows are untouched, even a pending edit
    QCOMPARE(parts(f).cdsAprovCardFil->recNo(), current);
    QVERIFY(parts(f).cdsAprovCardFil->filter().isEmpty());
    // The mark is set to "N" without posting, so the data set holds a value that its posted rows
    // do not.
    parts(f).cdsAprovCardFil->edit();
    parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("IDMARCADO"))->setValue(QStringLiteral("N"));
    QVERIFY(f->restricaocardapio()); // the copy holds the posted rows
    // Shows that the search neither posted nor cancelled the edit.
    QCOMPARE(parts(f).cdsAprovCardFil->state(), host::DataSet::State::Edit);
    parts(f).cdsAprovCardFil->post();
    // Once the edit is posted, no marked row of a restricted branch is left and the answer
    // changes.
    QVERIFY(!f->restricaocardapio());
}

// Clicks the title of the mark column and follows both the rows' marks and the toggle's own state,
// marcaTodos(). The two can differ after a reload, which the last part shows.
void TestPla07600Grid::markAllToggle()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth());
    m_dialogs.clearTranscript();
    host::ClientDataSet *ds = parts(f).cdsAprovCardFil;
    QHeaderView *header = parts(f).dbgDados->horizontalHeader();
    // Clicks the middle of the title. The section's position in the viewport is used, so it also
    // works with the header scrolled.
    const auto clickTitle = [&](const QString &field) {
        const int c = parts(f).dbgDados->columnOf(field);
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
    };
    // One letter for each row in grid order, so six rows give a text such as "SNSSSS".
    const auto marks = [&] {
        QString out;
        for (int i = 0; i < ds->recordCount(); ++i)
            out += ds->valueAt(i, *ds->fieldByName(QStringLiteral("IDMARCADO"))).toText();
        return out;
    };
    // Starts away from the first row, so that the check of recNo() below proves that the current
    // row was restored.
    ds->moveTo(2);
    QSignalSpy resets(parts(f).dbgDados->model(), &QAbstractItemModel::modelReset);
    // rows approved by headquarters keep their mark; past limits and restrictions are not tested
    clickTitle(QStringLiteral("IDMARCADO"));
    // The second row, 0001/00004, is approved by headquarters and keeps "N". The fourth,
    // 0002/00001, is past its limit and is marked all the same.
    QCOMPARE(marks(), QStringLiteral("SNSSSS"));
    QCOMPARE(f->marcaTodos(), QStringLiteral("S"));
    QCOMPARE(ds->state(), host::DataSet::State::Browse); // every row posted, the last one too
    // Five rows changed; the one left alone is not counted as a change.
    QCOMPARE(ds->changeCount(), 5);
    QCOMPARE(ds->recNo(), 2);
    // The grid is told once about the complete change instead of once per row.
    QCOMPARE(resets.size(), 1);
    QCOMPARE(restrictionQuestions(), 0);
    clickTitle(QStringLiteral("IDMARCADO"));
    // The second click flips the state and clears the marks of the rows it may change.
    QCOMPARE(marks(), QStringLiteral("NNNNNN"));
    // other titles do nothing and never sort
    clickTitle(QStringLiteral("NMSERVICO"));
    QCOMPARE(marks(), QStringLiteral("NNNNNN"));
    QCOMPARE(f->marcaTodos(), QStringLiteral("N"));
    // on a row past its limit the toggle does nothing
    ds->moveTo(3);
    // Row 3 counted from zero is 0002/00001, the one past its limit. The row the operator stands
    // on decides whether the toggle works, although the toggle would mark that row from elsewhere.
    clickTitle(QStringLiteral("IDMARCADO"));
    QCOMPARE(marks(), QStringLiteral("NNNNNN"));
    QCOMPARE(f->marcaTodos(), QStringLiteral("N"));
    QCOMPARE(shown(), QStringList());

    // the toggle's state outlives a reload: after one more flip to "S", a reload and a click clear
    ds->moveTo(0);
    clickTitle(QStringLiteral("IDMARCADO"));
    QCOMPARE(marks(), QStringLiteral("SNSSSS"));
    // Going to a criterion and back to the grid loads the rows anew, without marks.
    focus(parts(f).cbbTipoCust);
    focus(parts(f).dbgDados);
    QCOMPARE(marks(), QStringLiteral("NNNNNN"));
    clickTitle(QStringLiteral("IDMARCADO"));
    // The state was still "S" after the reload, so the click turns it to "N" and clears rows that
    // were already clear.
    QCOMPARE(f->marcaTodos(), QStringLiteral("N"));
    QCOMPARE(marks(), QStringLiteral("NNNNNN"));
}

// The later months have a first row that may not be edited followed by one that may, so they show
// that the first row decides for the rest.
void TestPla07600Grid::observationsFollowTheFirstRow_data()
{
    QTest::addColumn<QDate>("month");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("first row open") << nextMonth() << false;
    QTest::newRow("first row past its limit, the next open") << nextMonth(1) << true;
    QTest::newRow("first row approved by headquarters, the next open") << nextMonth(2) << true;
    // A month without menus leaves the data set open and empty, and the field read-only.
    QTest::newRow("no rows") << QDate(2031, 5, 1) << true;
}

// Whether the observation may be typed is set once per load, on the field, from the first row. The
// checks are made on the last row, whose own state would be a different answer in the read-only
// months.
void TestPla07600Grid::observationsFollowTheFirstRow()
{
    QFETCH(QDate, month);
    QFETCH(bool, readOnly);
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, month);
    QCOMPARE(shown(), QStringList());
    host::ClientDataSet *ds = parts(f).cdsAprovCardFil;
    QCOMPARE(ds->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->readOnly(), readOnly);
    // Without rows there is no cell to stand on, so the grid's part is passed over.
    if (ds->isEmpty())
        return;
    // editing is on in the observation column only, and then for every row alike
    host::DataGrid *grid = parts(f).dbgDados;
    const int obs = grid->columnOf(QStringLiteral("DSOBSAPROCARDFILI"));
    const QModelIndex last = grid->model()->index(grid->model()->rowCount() - 1, obs);
    // Moving to the observation column switches the grid's editing on, and moving to another
    // column below switches it off.
    grid->setCurrentIndex(last);
    QVERIFY(grid->editing());
    QCOMPARE(bool(grid->model()->flags(last) & Qt::ItemIsEditable), !readOnly);
    grid->setCurrentIndex(grid->model()->index(0, grid->columnOf(QStringLiteral("NMSERVICO"))));
    QVERIFY(!grid->editing());
    if (readOnly)
        return;
    grid->setCurrentIndex(last);
    // Typing a letter opens the cell's editor, and the letter becomes its first character; "k"
    // then goes to the editor, which has the focus.
    QTest::keyClick(grid, Qt::Key_O);
    QVERIFY(QApplication::focusWidget() != grid); // the cell's editor
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("k"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Waits for the text because Qt's item delegates commit on Return through a queued call.
    QTRY_COMPARE(ds->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->asString(), QStringLiteral("ok"));
    // The record is still the last one, counted from zero, so the text was written to the row that
    // was edited.
    QCOMPARE(ds->recNo(), ds->recordCount() - 1);
}

// Tries the ways a data grid usually deletes or adds rows: Delete with and without modifiers,
// moving past the last row, and append() and insert() on the data set.
void TestPla07600Grid::rowsAreNeverDeletedNorAdded()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth());
    host::ClientDataSet *ds = parts(f).cdsAprovCardFil;
    host::DataGrid *grid = parts(f).dbgDados;
    const int rows = ds->recordCount();
    // Starts on the last row, since that is where Down could open a new one.
    grid->setCurrentIndex(grid->model()->index(rows - 1, 1));
    KeysPassedOn passed;
    // The filter sits on the form, so it sees the keys the grid did not accept.
    f->installEventFilter(&passed);
    for (auto modifiers : {Qt::NoModifier, Qt::ControlModifier, Qt::ShiftModifier})
        QTest::keyClick(grid, Qt::Key_Delete, modifiers);
    // the grid keeps Delete to itself; a key it has no use for goes on to the screen
    QTest::keyClick(grid, Qt::Key_F12);
    // Taken off before the object goes out of use, and before the keys below that are not part of
    // this comparison.
    f->removeEventFilter(&passed);
    QCOMPARE(passed.keys, QList<int>{Qt::Key_F12});
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_PageDown);
    QCOMPARE(ds->recordCount(), rows);
    QCOMPARE(grid->model()->rowCount(), rows);
    // An added row not yet posted would show here as a state other than Browse.
    QCOMPARE(ds->state(), host::DataSet::State::Browse);
    // The data set itself refuses, so the rule does not depend on the grid's keys alone.
    QVERIFY(!ds->append());
    QVERIFY(!ds->insert());
    QCOMPARE(ds->recordCount(), rows);
    QCOMPARE(ds->changeCount(), 0);
    QCOMPARE(shown(), QStringList());
}

// Tells three states of the grid apart by its pixels: closed shows nothing, open without rows
// shows the text, and closed again shows nothing.
void TestPla07600Grid::emptyLoadSaysSoInTheGrid()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    // the pixels of the grid's empty area that are not its background
    const auto written = [f] {
        const QImage image = parts(f).dbgDados->viewport()->grab().toImage();
        // Takes a pixel near the bottom right corner as the background, as the text does not reach
        // there.
        const QRgb background = image.pixel(image.width() - 2, image.height() - 2);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) != background;
        return n;
    };
    QCOMPARE(written(), 0); // closed: nothing to say yet
    // Ten months after the next there are no menus, yet the load itself succeeds.
    load(f, nextMonth(10));
    QVERIFY(parts(f).cdsAprovCardFil->active());
    QVERIFY(parts(f).cdsAprovCardFil->isEmpty());
    QCOMPARE(shown(), QStringList()); // no dialog: the grid says it
    QCOMPARE(parts(f).dbgDados->emptyText(), QStringLiteral("Nenhum cardápio para a seleção."));
    // A few dozen pixels that differ are enough to prove that a text was painted, whatever the
    // font.
    QVERIFY(written() > 50);
    focus(parts(f).depMesCard); // back to the criteria: the grid is closed and silent again
    QVERIFY(!parts(f).cdsAprovCardFil->active());
    QCOMPARE(written(), 0);
}

void TestPla07600Grid::searchFromTheGridEmptiesIt_data()
{
    QTest::addColumn<QString>("button");
    // An empty list means the rows load again without a word.
    QTest::addColumn<QStringList>("reload"); // what leaving the criteria again shows
    QTest::newRow("group") << "btpGrupFili" << QStringList{};
    // a new branch search empties the picked services
    QTest::newRow("branches") << "btnFilial" << QStringList{QStringLiteral("error: Serviço deve ser informado.")};
    QTest::newRow("services") << "btnServico" << QStringList{};
    QTest::newRow("month") << "btpMes" << QStringList{};
}

// Loads one row, opens a search from the grid and gives it up. The grid must close even though
// nothing new was picked, and load again when the focus leaves the criteria.
void TestPla07600Grid::searchFromTheGridEmptiesIt()
{
    QFETCH(QString, button);
    QFETCH(QStringList, reload);
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    // The branch list is chosen before the services, because choosing it sets the services back to
    // all.
    parts(f).rbtListaFili->click();
    stListFili = QStringLiteral("_0001_");
    parts(f).rbtListaServ->click();
    m_dialogs.answerPickList(QStringLiteral("_000100001_"));
    parts(f).btnServico->click();
    focus(parts(f).depMesCard);
    parts(f).depMesCard->SetDate(nextMonth());
    focus(parts(f).dbgDados);
    // The service pick is the single entry, so the load that followed raised no message.
    QCOMPARE(shown(), QStringList{QStringLiteral("pickList: Serviço [_000100001_]")});
    QCOMPARE(parts(f).cdsAprovCardFil->recordCount(), 1);
    QVERIFY(f->sbtConfirma->isEnabled());

    m_dialogs.clearTranscript();
    // The two kinds of search use different dialogs: the "btp" buttons pick one row, while the
    // "btn" buttons open a pick list of several.
    if (button.startsWith(QLatin1String("btp")))
        m_dialogs.pickGiveUp();
    else
        m_dialogs.pickListGiveUp();
    QTest::mouseClick(f->findChild<QWidget *>(button), Qt::LeftButton);
    QCOMPARE(shown().size(), 1);
    QVERIFY(!parts(f).cdsAprovCardFil->active());
    QVERIFY(!f->sbtConfirma->isEnabled());
    QVERIFY(!parts(f).sbtCancela->isEnabled());
    // the rows come back when the focus next leaves the criteria
    m_dialogs.clearTranscript();
    focus(parts(f).cbbTipoCust);
    focus(parts(f).dbgDados);
    QCOMPARE(shown(), reload);
    // The rows are back exactly when the reload had nothing to complain about; after a branch
    // search the services must be picked again first.
    QCOMPARE(parts(f).cdsAprovCardFil->active(), reload.isEmpty());
}

// Compares painted cells pixel by pixel with images built here from the two glyphs. "S" has the
// check, and another value has the empty box.
void TestPla07600Grid::checkImageFollowsSOnly()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth());
    host::ClientDataSet *ds = parts(f).cdsAprovCardFil;
    host::DataGrid *grid = parts(f).dbgDados;
    grid->setCurrentIndex(grid->model()->index(0, 1)); // the painted cells are not the selected one
    // Pending events are handled before the picture is taken, so that the cell shows the value
    // last posted.
    const auto cell = [&](int row) {
        QCoreApplication::processEvents();
        return grid->viewport()->grab(grid->visualRect(grid->model()->index(row, 0))).toImage();
    };
    // Writes the mark through the data set, past the marking rules. Afterwards the current cell
    // goes back to the first row, column 1, because moveTo() may take the selection along and
    // colour the cell being compared.
    const auto setMark = [&](int row, const QString &value) {
        ds->moveTo(row);
        ds->edit();
        ds->fieldByName(QStringLiteral("IDMARCADO"))->setValue(value);
        ds->post();
        grid->setCurrentIndex(grid->model()->index(0, 1));
    };
    setMark(1, QStringLiteral("S"));
    setMark(2, QStringLiteral("X"));
    // "X" draws like "N": the field's own text never shows through
    const QImage unmarked = cell(0);
    QVERIFY(!unmarked.isNull());
    // These two checks come before the drawn images: the marked cell differs and the one with "X"
    // does not, whatever the glyphs look like.
    QVERIFY(cell(1) != unmarked);
    QCOMPARE(cell(2), unmarked);
    // each cell is its background with the glyph at its left, the olive of the image transparent
    const auto drawn = [&](const QLabel *glyph, const QColor &background) {
        QPixmap image = glyph->pixmap();
        // The olive colour 128, 128, 0 becomes the transparent part of the glyph, so the cell's
        // background shows through it.
        image.setMask(image.createMaskFromColor(QColor(128, 128, 0), Qt::MaskInColor));
        QImage out(unmarked.size(), unmarked.format());
        out.fill(background);
        QPainter painter(&out);
        // The glyph starts two pixels from the left at the top and is cut off at the cell's
        // height.
        painter.drawPixmap(QPoint(2, 0), image, QRect(0, 0, image.width(), qMin(out.height(), image.height())));
        return out;
    };
    const QPalette palette = grid->viewport()->palette();
    QCOMPARE(unmarked, drawn(parts(f).imgUnC, palette.color(QPalette::Base)));
    QCOMPARE(cell(1), drawn(parts(f).imgCheck, palette.color(QPalette::Base)));
    // the other columns keep their text: a cell of the branch column differs from a glyph cell
    const QImage branch =
        grid->viewport()
            ->grab(grid->visualRect(grid->model()->index(2, grid->columnOf(QStringLiteral("CDFILIAL")))))
            .toImage();
    // Builds what the branch cell would look like if it held nothing but the glyph, at that
    // column's size.
    QImage glyphOnly(branch.size(), branch.format());
    glyphOnly.fill(palette.color(QPalette::Base));
    {
        QPainter painter(&glyphOnly);
        painter.drawImage(QPoint(0, 0), unmarked);
    }
    QVERIFY(branch != glyphOnly);
    // the selected one on the selection's colour
    grid->setCurrentIndex(grid->model()->index(1, 0));
    const QImage selected = cell(1);
    // The bottom right corner lies away from the glyph, so its colour is the background of the
    // cell.
    const QColor corner = selected.pixelColor(selected.width() - 1, selected.height() - 1);
    // Both highlight colours are accepted, as the palette uses a different one when the window is
    // not active.
    QVERIFY2(corner == palette.color(QPalette::Active, QPalette::Highlight)
                 || corner == palette.color(QPalette::Inactive, QPalette::Highlight),
             qPrintable(corner.name()));
}

// After a load no cell of the fixed columns ends in "…": the widths follow the rows' texts.
void TestPla07600Grid::textsFitTheirColumnsAtLoad()
{
    // Collects the texts that are cut and reports them together, so one run names the columns and
    // rows at fault. The observation column is not in the list.
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth());
    host::DataGrid *grid = parts(f).dbgDados;
    // Without rows the loops would check nothing and the test would pass.
    QVERIFY(grid->model()->rowCount() > 0);
    QStringList cut;
    for (const char *name :
         {"CDFILIAL", "CDSERVFILI", "NMSERVICO", "DTLIMITE", "DTAPROVACAO", "DSALTERACAO", "DSSITUACAO"}) {
        const int c = grid->columnOf(QString::fromLatin1(name));
        // An unknown field would give a negative column; its name is printed instead.
        QVERIFY2(c >= 0, name);
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (const QString whole = host::clippedText(grid, grid->model()->index(r, c)); !whole.isEmpty())
                cut << QString::fromLatin1(name) + QLatin1Char(' ') + whole;
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
}

// Counts work instead of measuring time: how often the calculated fields run while loading, and
// how many signals the mark-all toggle sends.
void TestPla07600Grid::fiveThousandRowsLoadWithoutPerRowWork()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    host::ClientDataSet *ds = parts(f).cdsAprovCardFil;
    int calculated = 0;
    // Replaces the data set's handler with one that counts and then calls the screen's own. It has
    // to be in place before the load.
    ds->setOnCalcFields([&](host::ClientDataSet &d) {
        ++calculated;
        f->cdsAprovCardFilCalcFields(d);
    });
    load(f, QDate(2030, 1, 1));
    QCOMPARE(shown(), QStringList());
    QCOMPARE(ds->recordCount(), 5000);
    // Lets the grid paint, since painting is what asks for the calculated texts.
    QTest::qWait(50); // painted
    // only the rows on show are calculated
    const int visible =
        parts(f).dbgDados->viewport()->height() / parts(f).dbgDados->verticalHeader()->defaultSectionSize() + 2;
    // Rows may be calculated several times but not all 5,000. With a viewport of 400 pixels and
    // rows of 20, visible is 22 and up to 220 calculations pass.
    QVERIFY2(calculated <= 10 * visible,
             qPrintable(QStringLiteral("%1 calculations, %2 rows on show").arg(calculated).arg(visible)));

    // marking all of them repaints once, not row by row
    QSignalSpy resets(parts(f).dbgDados->model(), &QAbstractItemModel::modelReset);
    // A dataChanged signal per row would mean 5,000 updates; the toggle is expected to send a
    // single reset instead.
    QSignalSpy changed(parts(f).dbgDados->model(), &QAbstractItemModel::dataChanged);
    // Nine pixels from the left falls in the mark column, the first one, which is at least 18
    // wide.
    QTest::mouseClick(parts(f).dbgDados->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(9, 5));
    QCOMPARE(f->marcaTodos(), QStringLiteral("S"));
    QCOMPARE(resets.size(), 1);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(ds->changeCount(), 5000);
}

// With the keyboard alone: Tab out of the criteria loads and lands on the grid's first row,
// Space marks it, Tab goes on to the general observation, and Tab and Shift+Tab leave it
// again without typing a tab.
void TestPla07600Grid::keyboardGoesFromTheCriteriaToTheGridAndOut()
{
    // The keys are sent to the widget that should have the focus, and the focus is compared after
    // each move, so a broken tab order fails at the step where it breaks.
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    focus(parts(f).cbbTipoCust);
    // The branches and the month are set from code; the keyboard part begins with the Tab from the
    // cost type.
    parts(f).rbtTodaFili->click();
    parts(f).depMesCard->SetDate(nextMonth());
    focus(parts(f).cbbTipoCust);
    QTest::keyClick(parts(f).cbbTipoCust, Qt::Key_Tab);
    QCOMPARE(shown(), QStringList());
    QVERIFY(parts(f).cdsAprovCardFil->active());
    QCOMPARE(QApplication::focusWidget(), parts(f).dbgDados);
    QCOMPARE(parts(f).dbgDados->currentIndex().row(), 0);
    // The grid's current row and the data set's record must agree, otherwise Space would mark a
    // different row from the one shown.
    QCOMPARE(parts(f).cdsAprovCardFil->recNo(), 0);
    QTest::keyClick(parts(f).dbgDados, Qt::Key_Space);
    QCOMPARE(parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("IDMARCADO"))->asString(), QStringLiteral("S"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), parts(f).dbmObs);
    QTest::keyClicks(parts(f).dbmObs, QStringLiteral("ok"));
    // A text editor normally takes Tab as a character, so both the focus and the text, compared
    // below, matter here.
    QTest::keyClick(parts(f).dbmObs, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != parts(f).dbmObs);
    focus(parts(f).dbmObs);
    QTest::keyClick(parts(f).dbmObs, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), parts(f).dbgDados);
    QCOMPARE(parts(f).dbmObs->toPlainText(), QStringLiteral("ok"));
    // Drops the mark made above, so the screen holds no change when the clean-up closes it.
    parts(f).cdsAprovCardFil->cancelUpdates();
}

// In the document area of a 1366x768 display the screen opens showing a dozen rows and more;
// a larger window goes to the grid; the size is kept for the operator, not for another.
void TestPla07600Grid::opensShowingADozenRowsAndGrowsWithItsWindow()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("host.ini")), QSettings::IniFormat);
    m_services.setSettings(&settings);
    // Declared after the settings and therefore run before they are destroyed, so the services do
    // not keep a pointer to an object that is gone.
    const auto noSettings = qScopeGuard([this] { m_services.setSettings(nullptr); });
    m_area->resize(1366, 640);
    const auto rowsOnShow = [](TfrmAprovCardFil *f) {
        host::DataGrid *grid = parts(f).dbgDados;
        // Whole rows only, by integer division: 250 pixels with rows of 20 count as 12.
        return grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize();
    };

    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, QDate(2030, 1, 1));
    QCOMPARE(shown(), QStringList());
    // The window's lower edge must lie inside the area, or the rows counted below would be partly
    // out of sight.
    QVERIFY(f->subWindow()->geometry().bottom() < m_area->viewport()->height());
    QVERIFY2(rowsOnShow(f) >= 12, qPrintable(QString::number(rowsOnShow(f))));
    // the general observation keeps three lines on show beside them, the splitter dragged as far as it goes
    const auto obsLines = [](TfrmAprovCardFil *s) {
        return parts(s).dbmObs->viewport()->height() / parts(s).dbmObs->fontMetrics().lineSpacing();
    };
    QVERIFY2(obsLines(f) >= 3, qPrintable(QString::number(obsLines(f))));
    // Asks for no room at all for the first pane. The splitter stops at the panes' own limits, and
    // both the lines and the rows are counted again there.
    parts(f).splAjuste->setSizes({0, 10000});
    QVERIFY2(obsLines(f) >= 3, qPrintable(QString::number(obsLines(f))));
    QVERIFY2(rowsOnShow(f) >= 12, qPrintable(QString::number(rowsOnShow(f))));
    // the summary line shows whole, however long
    QVERIFY(parts(f).lblResumo->height() >= parts(f).lblResumo->heightForWidth(parts(f).lblResumo->width()));

    // The size as opened is the measure for the rest: the larger window, the reopened screen and
    // the other operator.
    const QSize opened = f->size();
    const QSize grid = parts(f).dbgDados->size();
    const int criteria = parts(f).panTop->height();
    f->subWindow()->resize(f->subWindow()->size() + QSize(150, 30));
    QCoreApplication::processEvents();
    QCOMPARE(f->size(), opened + QSize(150, 30));
    // The grid takes the full gain in width and height, which is why the criteria panel keeps its
    // height in the next check.
    QCOMPARE(parts(f).dbgDados->size(), grid + QSize(150, 30));
    QCOMPARE(parts(f).panTop->height(), criteria);

    f->sbtCancel->click();
    // A widget marked for later deletion is deleted when control is back in the event loop. This
    // carries it out now, so that the pointer to the screen is empty and open() makes a new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!frmAprovCardFil);
    f = open();
    QVERIFY(f);
    // The enlarged size comes back for the same operator.
    QCOMPARE(f->size(), opened + QSize(150, 30));
    f->sbtCancel->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    f = open(QStringLiteral("BIA"));
    QVERIFY(f);
    // BIA has no size kept, so the screen opens for that operator as it first did for the other.
    QCOMPARE(f->size(), opened);
}

QTEST_MAIN(TestPla07600Grid)
#include "tst_pla07600_grid.moc"
