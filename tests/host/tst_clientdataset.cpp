/*
 * Exercises a client-side data set from load to close: posted changes and their log, filters,
 * locates, bookmarks, calculated fields, misuse errors and packet round trips. The tests start
 * from the same five approval rows, with filler rows added where size matters, and build their own
 * data sets, so they share no state. Small helpers load rows, post changes from a text script and
 * list the keys shown. Data-driven tests take their cases from a matching _data slot, and some
 * cases carry a callable that acts on the data set. Expected record numbers are zero-based
 * positions among the rows shown at that moment.
 */
#include "approval_rows.h"

#include "host/data/bookmark.h"
#include "host/data/client_data_set.h"
#include "host/data/data_set_error.h"
#include "wire/codec.h"
#include "wire/decoder.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using host::ClientDataSet;
using host::DataSetError;
using State = host::DataSet::State;

using DataSetAction = std::function<void(ClientDataSet &)>;
// Lets QTest::addColumn and QFETCH carry a callable through QVariant, which the bookmark and
// misuse tables need for their action column.
Q_DECLARE_METATYPE(DataSetAction)

namespace {

// The five rows followed by filler rows that match no key of the tests, enough for a locate
// to go through the data set's index.
wire::DataPacket paddedRows(int filler = 100)
{
    // The five known rows stay in front, so record numbers 0 to 4 mean the same rows with or
    // without filler. With the default count the set has 105 rows, the last at position 104.
    wire::DataPacket p = approvalRows();
    // The service code is the counter padded to four digits, so i = 7 gives F0007. Filler shares
    // branch 9999 with the rows runScript inserts, but those carry S0009, so the two-field key
    // still tells them apart. The mark is N, which keeps filler out of a filter on IDMARCADO =
    // 'S'.
    for (int i = 0; i < filler; ++i)
        p.rows.push_back(
            {"N", "9999", QStringLiteral("F%1").arg(i, 4, 10, QLatin1Char('0')), "Outro", {}, "N", "y", 9.0});
    return p;
}

// Hands out an open data set standing on its first record. The object name has to be set because
// one misuse case expects it as the prefix of an error message, "cdsAprov: field 'NOPE' not
// found".
std::unique_ptr<ClientDataSet> loaded(const wire::DataPacket &p = approvalRows())
{
    auto ds = std::make_unique<ClientDataSet>();
    ds->setObjectName(QStringLiteral("cdsAprov"));
    ds->setData(p);
    return ds;
}

// The CDSERVFILI/CDFILIAL keys of the records shown, in order: "0001S0001 0002S0001".
QString keys(ClientDataSet &ds)
{
    // Reads through valueAt with a row number, so the current record and a pending edit stay as
    // they are; pendingEditSurvivesPrivateCopy calls this on a data set in edit state and relies
    // on that. An empty data set gives an empty string.
    QStringList out;
    for (int i = 0; i < ds.recordCount(); ++i)
        out << ds.valueAt(i, *ds.fieldByName(QStringLiteral("CDFILIAL"))).toText()
                + ds.valueAt(i, *ds.fieldByName(QStringLiteral("CDSERVFILI"))).toText();
    return out.join(QLatin1Char(' '));
}

// Posts one field change as a complete move, edit, set and post cycle. A failing QVERIFY returns
// from this helper only: the test is recorded as failed, but its caller runs on with the next
// statement. The data set is left standing on the changed row.
void setAt(ClientDataSet &ds, int row, const char *field, const wire::Value &v)
{
    ds.moveTo(row);
    QVERIFY(ds.edit());
    ds.fieldByName(QLatin1String(field))->setValue(v);
    QVERIFY(ds.post());
}

// A tiny script of posted changes: "mark 1", "insert", "append", "delete 2", separated by ';'.
void runScript(ClientDataSet &ds, const QString &script)
{
    // Row numbers refer to the rows as they stand when the step runs, not to the loaded ones. In
    // "mark 0; insert 0; delete 5; append" the insert pushes the five loaded rows down to 1 to 5,
    // so "delete 5" removes ab12S0002, which was loaded as row 4.
    for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList w = step.trimmed().split(QLatin1Char(' '));
        if (w[0] == QLatin1String("mark")) {
            setAt(ds, w[1].toInt(), "IDMARCADO", "S");
        } else if (w[0] == QLatin1String("unmark")) {
            setAt(ds, w[1].toInt(), "IDMARCADO", "N");
        } else if (w[0] == QLatin1String("insert") || w[0] == QLatin1String("append")) {
            // The row number is optional here: a bare "insert" or "append" works from the current
            // record. An insert puts the new row before the row moved to, an append puts it after
            // the last one.
            if (w.size() > 1)
                ds.moveTo(w[1].toInt());
            QVERIFY(w[0] == QLatin1String("insert") ? ds.insert() : ds.append());
            // Both key parts are filled so the new row shows up as 9999S0009 in keys() and can be
            // found by a locate on the two fields.
            ds.fieldByName(QStringLiteral("CDFILIAL"))->setValue("9999");
            ds.fieldByName(QStringLiteral("CDSERVFILI"))->setValue("S0009");
            QVERIFY(ds.post());
        } else if (w[0] == QLatin1String("delete")) {
            ds.moveTo(w[1].toInt());
            QVERIFY(ds.deleteRecord());
        } else {
            // A misspelt step has to fail loudly, since a skipped one would leave the script
            // testing fewer changes than its row claims.
            QFAIL(qPrintable(QStringLiteral("bad step ") + step));
        }
    }
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a slot with the suffix _data
// before the test of the same name, which then runs once per table row. A new test needs its
// declaration here, and a table without the matching name is not picked up by its test.
class TestClientDataSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changeLog_data();
    void changeLog();
    void pendingEditSurvivesPrivateCopy();
    void filterOnPrivateCopy_data();
    void filterOnPrivateCopy();
    void filterErrors_data();
    void filterErrors();
    void locate_data();
    void locate();
    void indexedLocateFollowsEveryChange_data();
    void indexedLocateFollowsEveryChange();
    void bookmark_data();
    void bookmark();
    void bookmarkGuardRestoresOnEveryPath();
    void beforeInsertCancelsSilently();
    void declaredAndCalculatedFields();
    void displayTextReadsTheRowShown();
    void misuse_data();
    void misuse();
    void emptyTextIsNotNull();
    void dateTimesKeepTheirOffset();
    void replyColumnsLoadAsRows();
    void filterFollowsEditsOfItsColumn();
};

void TestClientDataSet::changeLog_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("changes");
    QTest::addColumn<QString>("keysAfter");

    // The keys of the unchanged five rows; edits of the mark alone leave this list as it is, so
    // those cases test the change count by itself.
    const QString all = QStringLiteral("0001S0001 0001S0002 0002S0001 0002S0003 ab12S0002");
    QTest::newRow("edit") << "mark 0" << 1 << all;
    // The log holds one entry per row, not one per post: two posts to row 0 still count 1.
    QTest::newRow("edit one row twice") << "mark 0; mark 0" << 1 << all;
    // Row 0 is loaded with N, so the second post brings back its original value. It still counts
    // as modified; the log does not compare values to drop an entry.
    QTest::newRow("mark and unmark") << "mark 0; unmark 0" << 1 << all;
    QTest::newRow("insert before row 2") << "insert 2" << 1
                                         << "0001S0001 0001S0002 9999S0009 0002S0001 0002S0003 ab12S0002";
    QTest::newRow("append") << "append" << 1 << all + QStringLiteral(" 9999S0009");
    QTest::newRow("delete") << "delete 2" << 1 << "0001S0001 0001S0002 0002S0003 ab12S0002";
    // The deletion takes over the entry of the earlier edit, so the row counts once and not twice.
    QTest::newRow("edit then delete") << "mark 3; delete 3" << 1 << "0001S0001 0001S0002 0002S0001 ab12S0002";
    // A row that was inserted and deleted inside the same log leaves no trace, hence 0 changes and
    // the loaded keys.
    QTest::newRow("insert then delete") << "insert 1; delete 1" << 0 << all;
    // Four entries: row 0 modified, one row inserted in front, the last loaded row deleted and one
    // row appended. The two new rows have equal keys, which the log keeps as separate changes.
    QTest::newRow("mixed") << "mark 0; insert 0; delete 5; append" << 4
                           << "9999S0009 0001S0001 0001S0002 0002S0001 0002S0003 9999S0009";
}

// The log counts rows, survives data()/setData(), and both merge and cancel end it.
void TestClientDataSet::changeLog()
{
    QFETCH(QString, script);
    QFETCH(int, changes);
    QFETCH(QString, keysAfter);

    // Four data sets are needed because cancelling and merging both use up the log: this one is
    // merged at the end, a copy made from its packet is cancelled, and a fresh one runs the script
    // again to be cancelled in place.
    auto ds = loaded();
    runScript(*ds, script);
    QCOMPARE(ds->changeCount(), changes);
    QCOMPARE(keys(*ds), keysAfter);

    // The packet carries the log as well as the rows, so a data set loaded from it reports the
    // same count and gives back an equal packet.
    const wire::DataPacket packet = ds->data();
    QCOMPARE(packet.changeCount(), changes);
    auto copy = loaded(packet);
    QCOMPARE(copy->changeCount(), changes);
    QCOMPARE(keys(*copy), keysAfter);
    QCOMPARE(copy->data(), packet);

    // A packet does not say where its deleted rows stood: a copy restores them at the end.
    copy->cancelUpdates();
    QCOMPARE(copy->changeCount(), 0);
    // Sorting takes the row order out of the comparison, so that just the set of restored keys is
    // checked here.
    QStringList restored = keys(*copy).split(QLatin1Char(' '));
    restored.sort();
    QCOMPARE(restored.join(QLatin1Char(' ')), QStringLiteral("0001S0001 0001S0002 0002S0001 0002S0003 ab12S0002"));

    // The data set that recorded the changes itself still knows where its deleted rows stood, so
    // here the whole packet must equal the loaded one, order and values included.
    auto cancelled = loaded();
    runScript(*cancelled, script);
    cancelled->cancelUpdates();
    QCOMPARE(cancelled->changeCount(), 0);
    QCOMPARE(cancelled->data(), approvalRows());

    // Merging makes the current rows the new baseline: the rows stay as they are while status,
    // originals and deleted become empty. The cancel that follows therefore finds nothing to undo
    // and the keys must not move.
    ds->mergeChangeLog();
    QCOMPARE(ds->changeCount(), 0);
    QCOMPARE(keys(*ds), keysAfter);
    const wire::DataPacket merged = ds->data();
    QVERIFY(merged.status.empty() && merged.originals.empty() && merged.deleted.empty());
    QCOMPARE(merged.rows, packet.rows);
    ds->cancelUpdates();
    QCOMPARE(keys(*ds), keysAfter);
}

void TestClientDataSet::pendingEditSurvivesPrivateCopy()
{
    auto grid = loaded();
    // Row 0 is loaded unmarked. Marking it gives the log one posted entry and makes it show up in
    // the filtered copy below, which proves the copy got the posted value.
    setAt(*grid, 0, "IDMARCADO", "S"); // posted
    grid->moveTo(3);
    QVERIFY(grid->edit());
    grid->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->setValue("still typing");

    // The copy sees the posted rows and the same log; the edit being typed is not in it.
    ClientDataSet copy;
    // data() is called while the grid is in edit state. It must neither post nor cancel that edit,
    // so the copy reports one change although a second one is being typed.
    copy.setData(grid->data());
    QCOMPARE(copy.changeCount(), 1);
    QCOMPARE(keys(copy), keys(*grid));
    copy.setFilter(QStringLiteral("IDMARCADO = 'S'"));
    copy.setFiltered(true);
    // Four rows pass: the three loaded as marked and row 0, marked above. Row 3, the one being
    // edited, is unmarked and drops out.
    QCOMPARE(keys(copy), QStringLiteral("0001S0001 0001S0002 0002S0001 ab12S0002"));
    copy.moveTo(2);

    // Filtering and moving in the copy must leave the grid untouched: same record, same state,
    // same five rows and the text still in its edit buffer.
    QCOMPARE(grid->state(), State::Edit);
    QCOMPARE(grid->recNo(), 3);
    QVERIFY(!grid->filtered());
    QCOMPARE(grid->recordCount(), 5);
    QCOMPARE(grid->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->asString(), QStringLiteral("still typing"));
    QCOMPARE(grid->changeCount(), 1);
    QVERIFY(grid->post());
    // The typed text becomes a log entry only now. Row 3 had none before, so the count goes from 1
    // to 2.
    QCOMPARE(grid->changeCount(), 2);
}

// Each case pairs a filter text with the keys it must leave, in row order. The loaded marks are N,
// S, S, N, S for rows 0 to 4, which explains most of the lists below.
void TestClientDataSet::filterOnPrivateCopy_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("shown");

    QTest::newRow("marked") << "IDMARCADO = 'S'"
                            << "0001S0002 0002S0001 ab12S0002";
    QTest::newRow("marked and approved") << "IDMARCADO = 'S' AND DTAPROCARDFILI IS NOT NULL"
                                         << "0001S0002 ab12S0002";
    // The closing quote ends the literal, so a keyword may follow it directly without a blank.
    QTest::newRow("no blank before AND") << "IDMARCADO = 'S'AND IDRESTRAPROVCARD = 'S'"
                                         << "0002S0001 ab12S0002";
    QTest::newRow("marked, not approved") << "IDMARCADO = 'S' AND DTAPROCARDFILI IS NULL"
                                          << "0002S0001";
    QTest::newRow("or") << "IDMARCADO = 'N' OR CDFILIAL = 'ab12'"
                        << "0001S0001 0002S0003 ab12S0002";
    QTest::newRow("not and parentheses") << "NOT (IDMARCADO = 'S')"
                                         << "0001S0001 0002S0003";
    // Read as '0002' OR ('0001' AND marked): both 0002 rows pass whatever their mark, and of the
    // 0001 rows just the marked S0002. The next case puts parentheses round the OR, which then
    // drops the unmarked 0002S0003.
    QTest::newRow("and binds tighter than or") << "CDFILIAL = '0002' OR CDFILIAL = '0001' AND IDMARCADO = 'S'"
                                               << "0001S0002 0002S0001 0002S0003";
    QTest::newRow("parentheses override") << "(CDFILIAL = '0002' OR CDFILIAL = '0001') AND IDMARCADO = 'S'"
                                          << "0001S0002 0002S0001";
    // Keywords and field names ignore letter case, while the case after this one shows that
    // literals do not: 'AB12' fails to match the stored ab12.
    QTest::newRow("lower-case keywords, names") << "cdfilial = '0001' and not idmarcado = 'N'"
                                                << "0001S0002";
    QTest::newRow("values keep letter case") << "CDFILIAL = 'AB12'"
                                             << "";
    // Two quotes inside a literal stand for one, so the text compared is Ceia d'água.
    QTest::newRow("doubled quote") << "NMSERVICO = 'Ceia d''água'"
                                   << "0002S0003";
    // A comparison with a null is not true, even for <>. Row 0 has no observation and stays hidden
    // although a null is not 'ok'; IS NULL is the way to ask for such rows.
    QTest::newRow("null never compares") << "DSOBSAPROCARDFILI <> 'ok'"
                                         << "ab12S0002";
    // Texts compare by order: 0002 and ab12 both lie after 0001, and S0003 falls out because it
    // lies after S0002.
    QTest::newRow("text order") << "CDFILIAL > '0001' AND CDSERVFILI <= 'S0002'"
                                << "0002S0001 ab12S0002";
    QTest::newRow("number") << "VRPEMAXDIFPLAPA >= 2"
                            << "0001S0002 0002S0003";
    // With the literal on the left the operator has to be mirrored, so this must show the same
    // rows as VRPEMAXDIFPLAPA >= 2 above.
    QTest::newRow("literal on the left") << "2 <= VRPEMAXDIFPLAPA"
                                         << "0001S0002 0002S0003";
    // The minus sign belongs to the literal. Row 4 holds 0 and is the one match; the empty value
    // in row 2 must not be read as 0.
    QTest::newRow("negative number") << "VRPEMAXDIFPLAPA > -1 AND VRPEMAXDIFPLAPA < 1.5"
                                     << "ab12S0002";
    // A date without a time is accepted for a date-time field. Row 3 is dated 09:00 on 11 March
    // and must stay out, so the literal does not take in that day's later hours.
    QTest::newRow("date-time") << "DTAPROCARDFILI < '2024-03-11'"
                               << "0001S0002";
    // An empty text switched on as a filter hides nothing.
    QTest::newRow("empty filter") << ""
                                  << "0001S0001 0001S0002 0002S0001 0002S0003 ab12S0002";
}

void TestClientDataSet::filterOnPrivateCopy()
{
    QFETCH(QString, filter);
    QFETCH(QString, shown);

    auto grid = loaded();
    // The grid is put on a row other than the first, so a copy that disturbed its position would
    // show in the check of recNo below.
    grid->moveTo(2);
    ClientDataSet copy;
    copy.setData(grid->data());
    copy.setFilter(filter);
    copy.setFiltered(true);
    QCOMPARE(keys(copy), shown);
    QCOMPARE(copy.isEmpty(), shown.isEmpty());
    // Switching a filter on leaves the copy on the first row shown, or on record number -1 when no
    // row passes.
    QCOMPARE(copy.recNo(), shown.isEmpty() ? -1 : 0);

    QCOMPARE(grid->recNo(), 2);
    QCOMPARE(grid->recordCount(), 5);
    QVERIFY(grid->filter().isEmpty());

    copy.setFiltered(false);
    QCOMPARE(copy.recordCount(), 5);
}

void TestClientDataSet::filterErrors_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("message");

    // Positions in the messages count characters from 1. This text has 12 characters, the last a
    // blank, so an unexpected end is reported at 13, one past the last character.
    QTest::newRow("missing literal") << "IDMARCADO = "
                                     << "unexpected end at position 13";
    QTest::newRow("unterminated text") << "IDMARCADO = 'S"
                                       << "unterminated text at position 13";
    QTest::newRow("no operator") << "IDMARCADO 'S'"
                                 << "comparison expected instead of 'S' at position 11";
    QTest::newRow("unclosed parenthesis") << "(IDMARCADO = 'S'"
                                          << "')' expected at position 17";
    QTest::newRow("dangling AND") << "IDMARCADO = 'S' AND"
                                  << "unexpected end at position 20";
    QTest::newRow("unknown operator word") << "IDMARCADO = 'S' XOR CDFILIAL = 'N'"
                                           << "unexpected 'XOR' at position 17";
    QTest::newRow("doubled =") << "IDMARCADO == 'S'"
                               << "unexpected '=' at position 12";
    // A comparison needs a field on one side and a literal on the other; two literals are refused
    // rather than evaluated.
    QTest::newRow("two literals") << "'S' = 'S'"
                                  << "one field and one literal";
    QTest::newRow("IS without NULL") << "DTAPROCARDFILI IS 'x'"
                                     << "NULL expected at position 19";
    QTest::newRow("stray character") << "IDMARCADO = 'S' & 1"
                                     << "unexpected character '&' at position 17";
    QTest::newRow("unknown field") << "IDMARCADO = 'S' AND NOPE = 'S'"
                                   << "unknown field 'NOPE' at position 21";
    // The syntax is fine here and in the next case; the fault shows only when the literal is
    // matched with the type of its field.
    QTest::newRow("text for a number") << "VRPEMAXDIFPLAPA = 'abc'"
                                       << "'abc' does not fit the float field";
    QTest::newRow("text for a date") << "DTAPROCARDFILI = 'soon'"
                                     << "'soon' does not fit";
    // found by fuzz_filter: the parser's recursion overflowed the stack
    QTest::newRow("parentheses nested too deep") << QString(100000, u'(') + "IDMARCADO = 'S'"
                                                 << "more than 64 nested NOT or '(' at position 65";
    // Each "NOT " takes four characters, so the 65th begins at 64 * 4 + 1 = 257. NOT and the
    // opening parenthesis share the limit of 64 levels.
    QTest::newRow("NOT nested too deep") << QString("NOT ").repeated(65) + "IDMARCADO = 'S'"
                                         << "more than 64 nested NOT or '(' at position 257";
    // Each comparison has 15 characters and each " OR " four, so the 1001st starts at 1000 * 19 +
    // 1 = 19001. The terms are not nested, so the limit on depth does not catch this one.
    QTest::newRow("too many comparisons")
        << QStringList(1001, "IDMARCADO = 'S'").join(" OR ") << "more than 1000 comparisons at position 19001";
}

// A bad filter names its fault and leaves the filter in force as it was.
void TestClientDataSet::filterErrors()
{
    QFETCH(QString, filter);
    QFETCH(QString, message);

    auto ds = loaded();
    // A working filter and a position other than the first are set up beforehand, so the checks
    // after the error can tell an untouched state from one that was reset.
    ds->setFilter(QStringLiteral("IDMARCADO = 'S'"));
    ds->setFiltered(true);
    ds->moveTo(1);
    try {
        ds->setFilter(filter);
        QFAIL("no error");
    } catch (const DataSetError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        // The message must quote the whole filter text besides naming the fault.
        QVERIFY2(e.message().contains(filter), qPrintable(e.message()));
    }
    // The failed call must change nothing: the old text, its three marked rows and the current
    // record all stay.
    QCOMPARE(ds->filter(), QStringLiteral("IDMARCADO = 'S'"));
    QCOMPARE(ds->recordCount(), 3);
    QCOMPARE(ds->recNo(), 1);

    // Also when the filter is switched on later, on a closed data set opened afterwards.
    ClientDataSet later;
    // The error may come from any of the three calls below, because the data set has no fields yet
    // when the filter is set. The test requires just that it comes by the time the data is loaded,
    // and that the data set is then left closed.
    bool failed = false;
    try {
        later.setFilter(filter);
        later.setFiltered(true);
        later.setData(approvalRows());
    } catch (const DataSetError &e) {
        failed = e.message().contains(message);
    }
    QVERIFY(failed);
    QVERIFY(!later.active());
}

// The first twelve cases use the plain five rows; the other twelve repeat them with filler rows,
// marked "(indexed)", and must give the same results. A column "found" of -1 means no match. Add a
// new case in both halves.
void TestClientDataSet::locate_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<QString>("keyFields");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<int>("found");

    QTest::newRow("two keys ignoring case")
        << false << "CDFILIAL;CDSERVFILI" << QVariantList{"AB12", "s0002"} << true << false << 4;
    QTest::newRow("two keys, case matters")
        << false << "CDFILIAL;CDSERVFILI" << QVariantList{"AB12", "S0002"} << false << false << -1;
    // Branch 0002 and service S0002 both occur, but in different rows, so a search that accepted a
    // match on one field would wrongly succeed.
    QTest::newRow("two keys, both must match")
        << false << "CDFILIAL;CDSERVFILI" << QVariantList{"0002", "S0002"} << true << false << -1;
    // Blanks after the semicolon in the field list are ignored. Row 0 has the same service and row
    // 3 the same branch, so just row 2 fits both.
    QTest::newRow("second of several") << false << "CDFILIAL; CDSERVFILI" << QVariantList{"0002", "S0001"} << false
                                       << false << 2;
    // Ignoring case, row 0 matches first, Ç and ç being the same letter in two cases. The exact
    // search below passes over row 0 and stops at row 2, which holds the lower-case spelling.
    QTest::newRow("first match, accents folded by case only")
        << false << "NMSERVICO" << QVariantList{QStringLiteral("ALMOÇO")} << true << false << 0;
    QTest::newRow("exact case finds the later row")
        << false << "NMSERVICO" << QVariantList{QStringLiteral("almoço")} << false << false << 2;
    // A partial key has to match only the beginning of the text. With the option off, "Jan" finds
    // nothing although row 1 starts with it.
    QTest::newRow("partial key") << false << "NMSERVICO" << QVariantList{"jan"} << true << true << 1;
    QTest::newRow("partial key off") << false << "NMSERVICO" << QVariantList{"Jan"} << false << false << -1;
    // Unlike a filter comparison, a locate treats null as a value that can be looked for. The
    // empty text in the next case is different from null and is not found.
    QTest::newRow("null matches null") << false << "DSOBSAPROCARDFILI" << QVariantList{QVariant()} << false << false
                                       << 0;
    QTest::newRow("empty text is not null") << false << "DSOBSAPROCARDFILI" << QVariantList{""} << false << false << -1;
    // The integer 3 must be compared as a number with the float column, not by its type.
    QTest::newRow("integer for a float") << false << "VRPEMAXDIFPLAPA" << QVariantList{3} << false << false << 3;
    QTest::newRow("date-time") << false << "DTAPROCARDFILI" << QVariantList{QDateTime(QDate(2024, 3, 11), QTime(9, 0))}
                               << false << false << 3;
    QTest::newRow("two keys ignoring case (indexed)")
        << true << "CDFILIAL;CDSERVFILI" << QVariantList{"AB12", "s0002"} << true << false << 4;
    QTest::newRow("two keys, case matters (indexed)")
        << true << "CDFILIAL;CDSERVFILI" << QVariantList{"AB12", "S0002"} << false << false << -1;
    QTest::newRow("two keys, both must match (indexed)")
        << true << "CDFILIAL;CDSERVFILI" << QVariantList{"0002", "S0002"} << true << false << -1;
    QTest::newRow("second of several (indexed)")
        << true << "CDFILIAL; CDSERVFILI" << QVariantList{"0002", "S0001"} << false << false << 2;
    QTest::newRow("first match, accents folded by case only (indexed)")
        << true << "NMSERVICO" << QVariantList{QStringLiteral("ALMOÇO")} << true << false << 0;
    QTest::newRow("exact case finds the later row (indexed)")
        << true << "NMSERVICO" << QVariantList{QStringLiteral("almoço")} << false << false << 2;
    QTest::newRow("partial key (indexed)") << true << "NMSERVICO" << QVariantList{"jan"} << true << true << 1;
    QTest::newRow("partial key off (indexed)") << true << "NMSERVICO" << QVariantList{"Jan"} << false << false << -1;
    QTest::newRow("null matches null (indexed)")
        << true << "DSOBSAPROCARDFILI" << QVariantList{QVariant()} << false << false << 0;
    QTest::newRow("empty text is not null (indexed)")
        << true << "DSOBSAPROCARDFILI" << QVariantList{""} << false << false << -1;
    QTest::newRow("integer for a float (indexed)")
        << true << "VRPEMAXDIFPLAPA" << QVariantList{3} << false << false << 3;
    QTest::newRow("date-time (indexed)") << true << "DTAPROCARDFILI"
                                         << QVariantList{QDateTime(QDate(2024, 3, 11), QTime(9, 0))} << false << false
                                         << 3;
}

void TestClientDataSet::locate()
{
    QFETCH(bool, large);
    QFETCH(QString, keyFields);
    QFETCH(QVariantList, values);
    QFETCH(bool, caseInsensitive);
    QFETCH(bool, partial);
    QFETCH(int, found);

    auto ds = loaded(large ? paddedRows() : approvalRows());
    // Starting on row 1 makes a failed search visible as an unchanged position, since 1 differs
    // from both -1 and the first record.
    ds->moveTo(1);
    QSignalSpy scrolled(ds.get(), &ClientDataSet::afterScroll);
    const bool ok = ds->locate(keyFields, values, {caseInsensitive, partial});
    QCOMPARE(ok, found >= 0);
    QCOMPARE(ds->recNo(), found >= 0 ? found : 1);
    // One scroll signal when the record changes, none when the search fails or when the match is
    // the row already current, as with the partial key found at row 1.
    QCOMPARE(scrolled.count(), found >= 0 && found != 1 ? 1 : 0);
}

void TestClientDataSet::indexedLocateFollowsEveryChange_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("found");
    // The scripts add three steps to those of runScript: "key row branch service" rewrites both
    // key fields, "cancel" undoes the log and "merge" ends it. Searching for the new key here and
    // the old one in the next case shows that the index gained one entry and lost the other.
    QTest::newRow("a key rewritten") << "key 2 0002 S0009" << false << "0002"
                                     << "S0009" << 2;
    QTest::newRow("the old key gone") << "key 2 0002 S0009" << false << "0002"
                                      << "S0001" << -1;
    QTest::newRow("a deleted row") << "delete 2" << false << "0002"
                                   << "S0001" << -1;
    // Rows behind a deleted one move up, so 0002S0003 is now found at 2 instead of 3. The insert
    // cases below test the opposite shift, from 3 to 4.
    QTest::newRow("the row after a deleted one") << "delete 2" << false << "0002"
                                                 << "S0003" << 2;
    QTest::newRow("an inserted row") << "insert 1" << false << "9999"
                                     << "S0009" << 1;
    QTest::newRow("a row after an inserted one") << "insert 1" << false << "0002"
                                                 << "S0003" << 4;
    QTest::newRow("deletions undone") << "delete 2; cancel" << false << "0002"
                                      << "S0001" << 2;
    QTest::newRow("a row the filter hides") << "" << true << "0001"
                                            << "S0001" << -1;
    // The record number counts the rows shown. With the filter on marked rows, rows 1, 2 and 4
    // remain, so 0002S0001 is found at 1 and not at 2.
    QTest::newRow("a row the filter shows") << "" << true << "0002"
                                            << "S0001" << 1;
    QTest::newRow("the log merged") << "delete 0; merge" << false << "0002"
                                    << "S0003" << 2;
}

// The index is built at the first locate; each change after it must show in the next one.
void TestClientDataSet::indexedLocateFollowsEveryChange()
{
    QFETCH(QString, script);
    QFETCH(bool, filtered);
    QFETCH(QString, branch);
    QFETCH(QString, service);
    QFETCH(int, found);
    auto ds = loaded(paddedRows());
    const host::LocateOptions ci{.caseInsensitive = true};
    // Uses the same fields and options as the search at the end, so that the later one could meet
    // an outdated index if a change had been missed.
    QVERIFY(ds->locate(QStringLiteral("CDFILIAL;CDSERVFILI"), {QStringLiteral("AB12"), QStringLiteral("s0002")}, ci));
    for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList w = step.trimmed().split(QLatin1Char(' '));
        if (w[0] == QLatin1String("key")) {
            // Two separate posts, so the row's key changes twice and the index has to follow the
            // state in between as well.
            setAt(*ds, w[1].toInt(), "CDFILIAL", w[2]);
            setAt(*ds, w[1].toInt(), "CDSERVFILI", w[3]);
        } else if (w[0] == QLatin1String("cancel")) {
            ds->cancelUpdates();
        } else if (w[0] == QLatin1String("merge")) {
            ds->mergeChangeLog();
        } else {
            runScript(*ds, step);
        }
    }
    if (filtered) {
        ds->setFilter(QStringLiteral("IDMARCADO = 'S'"));
        ds->setFiltered(true);
    }
    // A known start: when the last search finds nothing, the record number must still be 0.
    ds->moveTo(0);
    QCOMPARE(ds->locate(QStringLiteral("CDFILIAL;CDSERVFILI"), {branch, service}, ci), found >= 0);
    QCOMPARE(ds->recNo(), found >= 0 ? found : 0);
}

void TestClientDataSet::bookmark_data()
{
    QTest::addColumn<DataSetAction>("action");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("recNoAfterGoto");

    // Wraps an action so that it first moves to the given row. The bookmark under test is taken at
    // row 2, the record 0002S0001, before the action runs.
    auto at = [](int row, DataSetAction a) {
        return DataSetAction([row, a](ClientDataSet &ds) {
            ds.moveTo(row);
            a(ds);
        });
    };
    auto del = [](ClientDataSet &ds) { ds.deleteRecord(); };
    QTest::newRow("nothing") << DataSetAction([](ClientDataSet &) {}) << true << 2;
    // For an invalid bookmark the last column is not compared; the test expects gotoBookmark to
    // throw instead.
    QTest::newRow("its row deleted") << at(2, del) << false << -1;
    // A bookmark follows its record, not its position: with row 0 gone the same record is found at
    // 1, and after the insert in the next case at 3.
    QTest::newRow("an earlier row deleted") << at(0, del) << true << 1;
    QTest::newRow("a row inserted before") << DataSetAction([](ClientDataSet &ds) {
        ds.first();
        ds.insert();
        ds.fieldByName(QStringLiteral("CDFILIAL"))->setValue("9999");
        ds.post();
    }) << true << 3;
    // Cancelling brings the deleted row back, and the bookmark becomes valid again for it.
    QTest::newRow("deleted, then updates cancelled") << DataSetAction([](ClientDataSet &ds) {
        ds.moveTo(2);
        ds.deleteRecord();
        ds.cancelUpdates();
    }) << true << 2;
    QTest::newRow("earlier row deleted, log merged") << DataSetAction([](ClientDataSet &ds) {
        ds.moveTo(1);
        ds.deleteRecord();
        ds.mergeChangeLog();
    }) << true << 1;
    // The bookmarked row is marked S, so this filter hides it; a record that is not shown cannot
    // be gone to.
    QTest::newRow("filtered out") << DataSetAction([](ClientDataSet &ds) {
        ds.setFilter(QStringLiteral("IDMARCADO = 'N'"));
        ds.setFiltered(true);
    }) << false << -1;
    // The same rows loaded again are new records. Equal contents do not revive a bookmark taken
    // before the load.
    QTest::newRow("reloaded") << DataSetAction([](ClientDataSet &ds) { ds.setData(approvalRows()); }) << false << -1;
    QTest::newRow("emptied") << DataSetAction([](ClientDataSet &ds) { ds.emptyDataSet(); }) << false << -1;
    QTest::newRow("closed") << DataSetAction([](ClientDataSet &ds) { ds.close(); }) << false << -1;
}

void TestClientDataSet::bookmark()
{
    QFETCH(DataSetAction, action);
    QFETCH(bool, valid);
    QFETCH(int, recNoAfterGoto);

    auto ds = loaded();
    ds->moveTo(2);
    const host::Bookmark b = ds->bookmark();
    action(*ds);
    QCOMPARE(ds->bookmarkValid(b), valid);
    if (valid) {
        // Moves away first, so that gotoBookmark has to do the work in cases where the record was
        // current already. The two key fields then prove it reached the right record and not just
        // the expected number.
        ds->first();
        ds->gotoBookmark(b);
        QCOMPARE(ds->recNo(), recNoAfterGoto);
        QCOMPARE(ds->fieldByName(QStringLiteral("CDFILIAL"))->asString(), QStringLiteral("0002"));
        QCOMPARE(ds->fieldByName(QStringLiteral("CDSERVFILI"))->asString(), QStringLiteral("S0001"));
    } else {
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds->gotoBookmark(b));
    }
    // Holds the same rows as the first data set, yet must refuse the bookmark: it belongs to the
    // data set that made it.
    auto other = loaded();
    QVERIFY(!other->bookmarkValid(b));
}

void TestClientDataSet::bookmarkGuardRestoresOnEveryPath()
{
    auto ds = loaded();
    ds->moveTo(1);
    try {
        // The guard saves the current record when built and returns to it when destroyed. The
        // throw leaves the block by stack unwinding, so the position must be back at 1 by the time
        // the handler has run.
        host::BookmarkGuard guard(*ds);
        ds->last();
        throw std::runtime_error("fails half-way");
    } catch (const std::runtime_error &) {
    }
    QCOMPARE(ds->recNo(), 1);

    {
        host::BookmarkGuard guard(*ds);
        ds->deleteRecord(); // the saved row itself
        ds->last();
    }
    // One of five rows was deleted, so last() stopped at record 3. The guard must accept that its
    // bookmark has become invalid and must not throw from its destructor.
    QCOMPARE(ds->recNo(), 3); // stays: nothing to go back to

    {
        host::BookmarkGuard guard(*ds);
        ds->first();
        ds->edit(); // a pending edit is not posted by leaving the scope
    }
    // The guard was built at record 3 but does not go back there while an edit is pending; state
    // and record stay as the scope left them.
    QCOMPARE(ds->state(), State::Edit);
    QCOMPARE(ds->recNo(), 0);
}

void TestClientDataSet::beforeInsertCancelsSilently()
{
    auto ds = loaded();
    // Returning false vetoes the insert. The refusal is reported through the return value of
    // insert() and append(), with no exception and neither of the two signals watched below.
    ds->setBeforeInsert([](ClientDataSet &) { return false; });
    QSignalSpy inserted(ds.get(), &ClientDataSet::afterInsert);
    QSignalSpy newRecord(ds.get(), &ClientDataSet::newRecord);
    ds->moveTo(2);

    QVERIFY(!ds->insert());
    QVERIFY(!ds->append());
    // Moving past the end just sets eof. The row count, the change count and the state show that
    // no row was started.
    ds->last();
    ds->next(); // moving below the last row adds nothing
    QVERIFY(ds->eof());
    QCOMPARE(ds->state(), State::Browse);
    QCOMPARE(ds->recordCount(), 5);
    QCOMPARE(ds->changeCount(), 0);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(newRecord.count(), 0);

    ds->emptyDataSet();
    // edit() has to become an insert here, so the same hook refuses it and the state stays Browse.
    QVERIFY(!ds->edit()); // editing an empty data set would insert
    QCOMPARE(ds->state(), State::Browse);
}

void TestClientDataSet::declaredAndCalculatedFields()
{
    ClientDataSet ds;
    // Fields can be declared only while the data set is closed, so this has to come before
    // setData.
    host::Field *marked = ds.addField(QStringLiteral("IDMARCADO"), wire::FieldType::FixedString, 1);
    host::Field *limit = ds.addCalculatedField(QStringLiteral("DTLIMITE"), wire::FieldType::String, 20);
    limit->setDisplayLabel(QStringLiteral("Data Limite"));
    limit->setDisplayWidth(22);
    int calcRuns = 0;
    // The handler works on whichever row is being calculated: fieldByName on the data set gives
    // that row's values, not those of the current record. It may write to the calculated field,
    // which other code cannot do, as the exception further down shows. A row without a date gets a
    // null text.
    ds.setOnCalcFields([&](ClientDataSet &self) {
        ++calcRuns;
        const QDateTime dt = self.fieldByName(QStringLiteral("DTAPROCARDFILI"))->asDateTime();
        self.fieldByName(QStringLiteral("DTLIMITE"))
            ->setValue(dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy")) : QString());
    });
    ds.setData(approvalRows());
    QCOMPARE(calcRuns, 0); // computed when read, not at load

    // Declared fields first, the packet's others after them in its order.
    QCOMPARE(ds.fieldCount(), 9);
    QCOMPARE(ds.field(0), marked);
    QCOMPARE(ds.field(1), limit);
    QCOMPARE(ds.field(2)->name(), QStringLiteral("CDFILIAL"));
    // A declared field starts with the default provider flags, while a field made from the packet
    // alone takes 0 here.
    QCOMPARE(marked->providerFlags(), quint16(wire::DefaultProviderFlags));
    QCOMPARE(ds.findField(QStringLiteral("CDSERVFILI"))->providerFlags(), quint16(0));

    QCOMPARE(ds.valueAt(3, *limit).toText(), QStringLiteral("11/03/2024")); // row 3, not the current one
    QCOMPARE(ds.recNo(), 0);
    // Reads the current row, which has no date, so its value is now calculated. The count is taken
    // after this, and the next read must not run the handler again.
    QVERIFY(limit->value().isNull() || limit->asString().isEmpty());
    const int runs = calcRuns;
    QCOMPARE(limit->asString(), QString());
    QCOMPARE(calcRuns, runs); // kept for the row

    // The edit buffer recalculates; a posted change reaches the row's text.
    QVERIFY(ds.edit());
    ds.fieldByName(QStringLiteral("DTAPROCARDFILI"))->setValue(QDateTime(QDate(2024, 4, 1), QTime(8, 0)));
    QCOMPARE(limit->asString(), QStringLiteral("01/04/2024"));
    QVERIFY_THROWS_EXCEPTION(DataSetError, limit->setValue("typed"));
    QVERIFY(ds.post());
    // The stored result of row 0 was computed before the edit, so posting has to replace it;
    // otherwise the old empty text would come back here.
    QCOMPARE(ds.valueAt(0, *limit).toText(), QStringLiteral("01/04/2024"));

    // The filter compares the calculated text as the handler formats it, day first. Row 1, service
    // S0002, is the one dated 10 March.
    ds.setFilter(QStringLiteral("DTLIMITE = '10/03/2024'"));
    ds.setFiltered(true);
    QCOMPARE(ds.recordCount(), 1);
    QCOMPARE(ds.fieldByName(QStringLiteral("CDSERVFILI"))->asString(), QStringLiteral("S0002"));
    // a stored field's condition narrows the rows first; the calculated one reads each row left
    ds.setFilter(QStringLiteral("CDSERVFILI = 'S0002' AND DTLIMITE = '10/03/2024'"));
    QCOMPARE(ds.recordCount(), 1);
    // The one row with that date is S0002, which the first condition now removes, so nothing is
    // left.
    ds.setFilter(QStringLiteral("CDSERVFILI <> 'S0002' AND DTLIMITE = '10/03/2024'"));
    QCOMPARE(ds.recordCount(), 0);

    // Calculated fields are not part of the packet.
    QCOMPARE(ds.data().fieldIndex(QStringLiteral("DTLIMITE")), -1);
}

void TestClientDataSet::displayTextReadsTheRowShown()
{
    auto ds = loaded();
    host::Field *branch = ds->fieldByName(QStringLiteral("CDFILIAL"));
    // The handler reads a second field through the data set. For displayTextAt both fields must
    // come from the row asked for: row 4 gives ab12/S0002 although the current record stays 0.
    branch->setOnGetText([](const host::Field &f) {
        return QStringLiteral("%1/%2").arg(f.asString(),
                                           f.dataSet()->fieldByName(QStringLiteral("CDSERVFILI"))->asString());
    });
    QCOMPARE(branch->displayText(), QStringLiteral("0001/S0001"));
    QCOMPARE(ds->displayTextAt(4, *branch), QStringLiteral("ab12/S0002"));
    QCOMPARE(ds->recNo(), 0);
    // A stored 0 is shown as "0" and a missing value as an empty text, so the two can be told
    // apart on screen.
    QCOMPARE(ds->displayTextAt(4, *ds->fieldByName(QStringLiteral("VRPEMAXDIFPLAPA"))), QStringLiteral("0"));
    QCOMPARE(ds->displayTextAt(2, *ds->fieldByName(QStringLiteral("VRPEMAXDIFPLAPA"))), QString());
}

void TestClientDataSet::misuse_data()
{
    QTest::addColumn<DataSetAction>("action");
    QTest::addColumn<QString>("message");

    // Builds an action that sets one field without entering edit state first. On its own it gives
    // the browsing error; wrapped in editing() it reaches the checks on the value itself.
    auto set = [](const char *field, wire::Value v) {
        return DataSetAction([field, v](ClientDataSet &ds) { ds.fieldByName(QLatin1String(field))->setValue(v); });
    };
    auto editing = [](DataSetAction a) {
        return DataSetAction([a](ClientDataSet &ds) {
            ds.edit();
            a(ds);
        });
    };
    QTest::newRow("set while browsing") << set("IDMARCADO", "S") << "not in edit or insert state";
    QTest::newRow("read-only field") << DataSetAction([](ClientDataSet &ds) {
        ds.fieldByName(QStringLiteral("IDMARCADO"))->setReadOnly(true);
        ds.edit();
        ds.fieldByName(QStringLiteral("IDMARCADO"))->setValue("S");
    }) << "field 'IDMARCADO' cannot be modified: it is read-only";
    // The branch field holds four characters and the text has five; it is refused, not cut.
    QTest::newRow("text too long") << editing(set("CDFILIAL", "00001")) << "'CDFILIAL' holds at most 4 characters";
    QTest::newRow("text for a number") << editing(set("VRPEMAXDIFPLAPA", "many"))
                                       << "cannot take the text value 'many'";
    // Setting the field is not attempted, so the check has to happen in post().
    QTest::newRow("required field empty at post") << DataSetAction([](ClientDataSet &ds) {
        ds.fieldByName(QStringLiteral("CDFILIAL"))->setRequired(true);
        ds.append();
        ds.post();
    }) << "field 'CDFILIAL' must have a value";
    QTest::newRow("unknown field") << DataSetAction([](ClientDataSet &ds) { ds.fieldByName(QStringLiteral("NOPE")); })
                                   << "cdsAprov: field 'NOPE' not found";
    QTest::newRow("locate on an unknown field") << DataSetAction([](ClientDataSet &ds) {
        ds.locate(QStringLiteral("CDFILIAL;NOPE"), {"0001", "x"});
    }) << "field 'NOPE' not found";
    QTest::newRow("locate with too few values")
        << DataSetAction([](ClientDataSet &ds) { ds.locate(QStringLiteral("CDFILIAL;CDSERVFILI"), {"0001"}); })
        << "one value per key field";
    // Five rows are numbered 0 to 4, so 5 is the first number out of range.
    QTest::newRow("record out of range") << DataSetAction([](ClientDataSet &ds) { ds.moveTo(5); }) << "no record 5";
    QTest::newRow("declare while open") << DataSetAction([](ClientDataSet &ds) {
        ds.addField(QStringLiteral("X"), wire::FieldType::String, 1);
    }) << "only while the data set is closed";
    // The close comes first because declaring on an open data set is the error of the case above.
    // The field is accepted when declared, and its absence is reported when the packet is loaded.
    QTest::newRow("declared field not in the packet") << DataSetAction([](ClientDataSet &ds) {
        ds.close();
        ds.addField(QStringLiteral("DTLIMAPROVFILI"), wire::FieldType::DateTime);
        ds.setData(approvalRows());
    }) << "the data packet has no field 'DTLIMAPROVFILI'";
    QTest::newRow("short packet row") << DataSetAction([](ClientDataSet &ds) {
        wire::DataPacket p = approvalRows();
        p.rows[3].pop_back();
        ds.setData(p);
    }) << "row 3 of the data packet has 7 values for 8 fields";
    QTest::newRow("packet value of another type") << DataSetAction([](ClientDataSet &ds) {
        wire::DataPacket p = approvalRows();
        p.rows[2][7] = wire::Value("lots");
        ds.setData(p);
    }) << "row 2 of the data packet: field 'VRPEMAXDIFPLAPA'";
    // An original is a pair of row number and old values, and it is allowed only for a row whose
    // status says modified. The plain approval rows have no such status.
    QTest::newRow("original of an unmodified row") << DataSetAction([](ClientDataSet &ds) {
        wire::DataPacket p = approvalRows();
        p.originals.emplace_back(1, p.rows[1]);
        ds.setData(p);
    }) << "original values for row 1, which is not a modified row";
    // Closing keeps the field findable by name; the error comes from reading its value.
    QTest::newRow("read a closed data set") << DataSetAction([](ClientDataSet &ds) {
        ds.close();
        ds.fieldByName(QStringLiteral("CDFILIAL"))->asString();
    }) << "cannot read field 'CDFILIAL' of a closed data set";
    QTest::newRow("data of a closed data set") << DataSetAction([](ClientDataSet &ds) {
        ds.close();
        ds.data();
    }) << "cannot read the data of a closed data set";
}

void TestClientDataSet::misuse()
{
    QFETCH(DataSetAction, action);
    QFETCH(QString, message);

    auto ds = loaded();
    try {
        // Reaching the line below without an exception fails the case. Only DataSetError is
        // caught, so an error of another type would fail it too.
        action(*ds);
        QFAIL("no error");
    } catch (const DataSetError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

// An observation cleared to "" is a value, and must not come back as null after a round trip.
void TestClientDataSet::emptyTextIsNotNull()
{
    auto ds = loaded();
    // QString("") is empty but not null, whereas QString() is null; the test depends on that
    // difference. Row 0 keeps its null observation as the counterpart in the copy.
    setAt(*ds, 1, "DSOBSAPROCARDFILI", QString(""));
    host::Field *obs = ds->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"));
    QVERIFY(!obs->isNull());
    ClientDataSet copy;
    copy.setData(ds->data());
    copy.moveTo(1);
    QVERIFY(!copy.fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->isNull());
    copy.moveTo(0);
    QVERIFY(copy.fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->isNull());
}

void TestClientDataSet::dateTimesKeepTheirOffset()
{
    // 17:00 at three hours behind UTC and 20:00 UTC are the same instant. QDateTime compares
    // instants, so equality alone would not notice a lost offset; the offset, the local time and
    // the time spec are therefore checked separately.
    const QDateTime offset(QDate(2024, 6, 1), QTime(17, 0), Qt::OffsetFromUTC, -3 * 3600);
    const QDateTime utc(QDate(2024, 6, 1), QTime(20, 0), Qt::UTC);
    wire::DataPacket p = approvalRows();
    p.rows[0][4] = offset;
    p.rows[1][4] = utc;
    auto ds = loaded(p);
    const QDateTime a = ds->valueAt(0, *ds->fieldByName(QStringLiteral("DTAPROCARDFILI"))).toDateTime();
    const QDateTime b = ds->valueAt(1, *ds->fieldByName(QStringLiteral("DTAPROCARDFILI"))).toDateTime();
    QCOMPARE(a, offset);
    QCOMPARE(a.offsetFromUtc(), -3 * 3600);
    QCOMPARE(a.time(), QTime(17, 0));
    QCOMPARE(b.timeSpec(), Qt::UTC);
    QCOMPARE(ds->data(), p);
}

// A reply's packet decoded into columns loads what its rows load: nulls and empty texts,
// offsets, declared fields, whether the columns are taken or shared.
void TestClientDataSet::replyColumnsLoadAsRows()
{
    wire::DataPacket p = approvalRows();
    p.rows[0][4] = QDateTime(QDate(2024, 6, 1), QTime(17, 0), Qt::OffsetFromUTC, -3 * 3600);
    p.rows[2][4] = QDateTime(QDate(2024, 6, 1), QTime(20, 0), Qt::UTC);
    p.rows[2][6] = QString("");
    const QByteArray bytes = wire::encode(wire::Value(p));
    // Decodes the bytes afresh on each call, so the result used directly as an argument has no
    // other holder, while the one kept in a variable stays referenced during the load.
    const auto columns = [&] {
        wire::Decoder d(bytes);
        d.setColumnPackets(true);
        return d.value();
    };
    ClientDataSet rows, shared, taken;
    // Declared alike on all three, which puts the service name first instead of in its packet
    // position, so the columns have to be matched by field and not by order.
    for (ClientDataSet *ds : {&rows, &shared, &taken})
        ds->addField(QStringLiteral("NMSERVICO"), wire::FieldType::FixedString, 40);
    rows.setData(p);
    const wire::Value kept = columns();
    // Makes sure the decoder really produced the column form; otherwise the comparisons below
    // would test the row path three times.
    QVERIFY(kept.columnPacket());
    shared.setData(kept);
    taken.setData(columns());
    QCOMPARE(shared.data(), rows.data());
    QCOMPARE(taken.data(), rows.data());
    // Loading from a value that is still held must not move its columns out. Comparing with the
    // row form also shows that both forms count as equal.
    QVERIFY(kept == wire::Value(p)); // a shared packet is left whole
    QCOMPARE(taken.field(0)->name(), QStringLiteral("NMSERVICO"));
    taken.moveTo(2);
    QVERIFY(!taken.fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->isNull());
    taken.moveTo(0);
    QVERIFY(taken.fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->isNull());
    QCOMPARE(taken.fieldByName(QStringLiteral("DTAPROCARDFILI"))->asDateTime().offsetFromUtc(), -3 * 3600);
}

// The filter reads a text column of few distinct texts as a byte a row, kept through edits;
// a column of many distinct texts is read as texts. Either way it shows what a scan shows.
void TestClientDataSet::filterFollowsEditsOfItsColumn()
{
    // Compares the filter's row count with a count made by reading each row unfiltered. Returns an
    // empty text when they agree and otherwise both numbers, so a failure shows them. The filter
    // is switched off first, since the scan has to see all rows, and again at the end, so that
    // later script steps use unfiltered row numbers.
    const auto shown = [](ClientDataSet &ds, const char *field, const QString &text) {
        ds.setFiltered(false);
        int expected = 0;
        for (int i = 0; i < ds.recordCount(); ++i)
            expected += ds.valueAt(i, *ds.fieldByName(QLatin1String(field))).toText() == text;
        ds.setFilter(QStringLiteral("%1 = '%2'").arg(QLatin1String(field), text));
        ds.setFiltered(true);
        const int got = ds.recordCount();
        ds.setFiltered(false);
        return got == expected ? QString() : QStringLiteral("%1 shown, %2 expected").arg(got).arg(expected);
    };
    // The padded set ends at row 104, so the two appended rows become 105 and 106; marking 106 and
    // deleting 105 then tests a change near the end followed by a shift. The steps "merge" and
    // "cancel" are handled in the loop below because runScript does not know them.
    for (const char *script :
         {"mark 0", "mark 0; unmark 0; mark 3", "insert 1; mark 1", "append; append; mark 106; delete 105",
          "delete 1; merge; mark 3", "mark 2; delete 0; mark 0", "mark 4; cancel; mark 5"}) {
        auto ds = loaded(paddedRows());
        // Filtering once before the script matters: the changes must then keep an existing
        // encoding up to date rather than have it built from the final rows.
        QCOMPARE(shown(*ds, "IDMARCADO", QStringLiteral("S")), QString()); // the codes made
        for (const QString &step : QString::fromLatin1(script).split(QLatin1Char(';'))) {
            if (step.trimmed() == QLatin1String("merge"))
                ds->mergeChangeLog();
            else if (step.trimmed() == QLatin1String("cancel"))
                ds->cancelUpdates();
            else
                runScript(*ds, step);
        }
        // Both values are checked, since a row that left one group without joining the other would
        // show in just one of the counts.
        QVERIFY2(shown(*ds, "IDMARCADO", QStringLiteral("S")).isEmpty(), script);
        QVERIFY2(shown(*ds, "IDMARCADO", QStringLiteral("N")).isEmpty(), script);
    }
    // 300 distinct names: past the codes, and an edit to a name not met before
    wire::DataPacket p = paddedRows(300);
    // The five approval rows are renamed too, giving 305 distinct names, more than the 256 values
    // one byte can tell apart.
    for (std::size_t r = 0; r < p.rows.size(); ++r)
        p.rows[r][3] = QStringLiteral("Serviço %1").arg(r);
    auto ds = loaded(p);
    QCOMPARE(shown(*ds, "NMSERVICO", QStringLiteral("Serviço 150")), QString());
    // Row 7 now repeats the name of row 150, so the filter must find two rows where it found one
    // before. Row 8 gets a name the column did not hold.
    setAt(*ds, 7, "NMSERVICO", QStringLiteral("Serviço 150"));
    setAt(*ds, 8, "NMSERVICO", QStringLiteral("Novo"));
    QCOMPARE(shown(*ds, "NMSERVICO", QStringLiteral("Serviço 150")), QString());
    QCOMPARE(shown(*ds, "NMSERVICO", QStringLiteral("Novo")), QString());
}

// Supplies main() with a core application and no GUI. The include after it brings in the generated
// meta-object code, needed because the test class with Q_OBJECT is defined in this source and not
// in a header.
QTEST_GUILESS_MAIN(TestClientDataSet)
#include "tst_clientdataset.moc"
