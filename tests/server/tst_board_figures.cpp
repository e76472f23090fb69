// The board's figures kept per branch and month (CARDMESFILI) on SQLite and PostgreSQL: after
// every kind of change that moves one, the kept rows equal a plain count of the menus, and the
// board's counts at the top equal those of its own lines; the migration fills the table on a
// database that already has menus.

#include "backend_test.h"

#include "server/storage/item_change_trail.h"
#include "server/storage/migrator.h"
#include "server/web/board_query.h"

#include <QSqlQuery>
#include <QTest>

namespace {

using server::web::BoardLine;

// A month is stored as its first day, so this date has to match DTMESCARD in the rows of Company
// exactly.
const QDate March(2024, 3, 1);
// Fixed, so that the clock cannot move the counts. It falls between the two limit dates used for
// March, 2024-02-25 and 2024-03-25, so an open menu with the first is past its limit and one with
// the second is not.
const QDate Today(2024, 3, 20);

// ANA holds 0001, 0002 (group SUL) and 0003 (NORTE); 0004 is in SUL but not hers; 0005 is
// BIA's. In 03/2024: 0001 lunch approved, its dinner open past its limit date, 0002 lunch open
// within it, 0003 lunch open past it, 0004 lunch approved, 0005 lunch open within it.
const QStringList Company = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Centro'), ('0002', 'Campinas'), ('0003', 'Recife'),"
    " ('0004', 'Outra'), ('0005', 'Da Bia')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('ANA', 'Ana'), ('BIA', 'Bia')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'ANA'), ('0002', 'ANA'), ('0003', 'ANA'),"
    " ('0004', 'BIA'), ('0005', 'BIA')",
    "INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('SUL', 'Região Sul'), ('NORTE', 'Região Norte')",
    "INSERT INTO FILIGRUP (CDGRUPFILI, CDFILIAL) VALUES ('SUL', '0001'), ('SUL', '0002'), ('SUL', '0004'),"
    " ('NORTE', '0003'), ('NORTE', '0005')",
    "INSERT INTO CATEPROD (CDCATEPROD, NMCATEPROD) VALUES ('BASE', 'Básicos')",
    "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('P1', 'Arroz', 'BASE', 'KG')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0001', 'ALM01', 'Almoço'),"
    " ('0001', 'JAN01', 'Jantar'), ('0002', 'ALM01', 'Almoço'), ('0002', 'JAN01', 'Jantar'),"
    " ('0003', 'ALM01', 'Almoço'), ('0004', 'ALM01', 'Almoço'), ('0005', 'ALM01', 'Almoço')",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI, DTAPROCARDFILI, CDOPERAPROCARDFILI) VALUES"
    " ('0001', 'ALM01', '2024-03-01', '2024-02-25', '2024-02-20T10:00:00', 'ANA'),"
    " ('0001', 'JAN01', '2024-03-01', '2024-02-25', NULL, NULL),"
    " ('0002', 'ALM01', '2024-03-01', '2024-03-25', NULL, NULL),"
    " ('0003', 'ALM01', '2024-03-01', '2024-02-25', NULL, NULL),"
    " ('0004', 'ALM01', '2024-03-01', '2024-02-25', '2024-02-20T10:00:00', 'BIA'),"
    " ('0005', 'ALM01', '2024-03-01', '2024-03-25', NULL, NULL),"
    " ('0001', 'ALM01', '2024-02-01', '2024-01-25', '2024-01-20T10:00:00', 'ANA')",
    "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO) VALUES"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-04', 'P1', 1, 100),"
    " ('0002', 'ALM01', '2024-03-01', '2024-03-04', 'P1', 1, 100)",
    // the approval saw the items
    "INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR, NRULTHISTITEM)"
    " SELECT '0001', 'ALM01', '2024-03-01', 'A', 'ANA', '2024-02-20T10:00:00', MAX(NRHISTITEMCARD) FROM HISTITEMCARD",
};

// Adds to the quantity instead of setting it, so each run really changes the item and the same
// statement can be used several times.
const QString ChangeApprovedItem =
    QStringLiteral("UPDATE ITEMCARD SET QTPERCAPITA = QTPERCAPITA + 1 WHERE CDFILIAL = '0001' AND CDSERVFILI = 'ALM01'"
                   " AND DTMESCARD = '2024-03-01'");

// menus, approved, past the limit date, changed after the approval
using Figures = std::array<int, 4>;

// Writes each row as one string, such as "0001 2024-03-01 2024-02-25 2 1 1", so that a failed
// comparison shows readable rows. Dates and counts go through QDate and int first, because the two
// databases may hand back different types for a stored column and for a SUM. Columns are read by
// position, so both queries below must select them in this order.
QStringList rowsOf(QSqlQuery q)
{
    QStringList rows;
    while (q.next())
        rows << QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(q.value(0).toString(), q.value(1).toDate().toString(Qt::ISODate),
                         q.value(2).toDate().toString(Qt::ISODate))
                    .arg(q.value(3).toInt())
                    .arg(q.value(4).toInt())
                    .arg(q.value(5).toInt());
    return rows;
}

// The kept rows and the same counted from the menus.
std::pair<QStringList, QStringList> keptAndCounted(server::Storage &db)
{
    // The limit date is part of the grouping, so one branch and month can have several rows. GROUP
    // BY gives no row where no menu is left, so a kept row left at zero after its last menu is
    // gone would make the lists differ. Both queries sort alike because the lists are compared
    // position by position.
    return {rowsOf(db.exec(QStringLiteral("SELECT CDFILIAL, DTMESCARD, DTLIMAPROVFILI, QTCARD, QTAPROV, QTALTER"
                                          " FROM CARDMESFILI ORDER BY 1, 2, 3"))),
            rowsOf(db.exec(QStringLiteral("SELECT m.CDFILIAL, m.DTMESCARD, m.DTLIMAPROVFILI, COUNT(*),"
                                          " SUM(CASE WHEN m.DTAPROCARDFILI IS NULL THEN 0 ELSE 1 END),"
                                          " SUM(CASE WHEN %1 THEN 1 ELSE 0 END) FROM CARDMES m"
                                          " GROUP BY m.CDFILIAL, m.DTMESCARD, m.DTLIMAPROVFILI ORDER BY 1, 2, 3")
                               .arg(server::changedAfterApproval(QStringLiteral("m")))))};
}

} // namespace

// Lets a test data column hold Figures. The alias is needed here, since the comma in
// std::array<int, 4> would split the macro's argument.
Q_DECLARE_METATYPE(Figures)

class tst_BoardFigures : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return Company; }
    server::Storage &db() { return fixture().storage(); }

    // An empty group asks for ANA's whole month.
    server::web::BoardFilter filter(const QString &group)
    {
        server::web::BoardFilter f;
        f.operatorCode = QStringLiteral("ANA");
        f.today = Today;
        f.month = March;
        f.group = group;
        return f;
    }

    // The group's figures counted from the board's lines of every menu of it.
    Figures fromLines(const QString &group)
    {
        server::web::BoardPaging everything;
        // Large enough for one page to hold every menu of this small company; with a smaller page
        // the count would miss lines.
        everything.size = 100000;
        Figures f{};
        for (const BoardLine &l : server::web::boardLines(db(), filter(group), everything).lines) {
            ++f[0];
            // The comparisons add 0 or 1. A line has one state, so it counts as approved or as
            // past its limit but not both, while the change after approval is counted apart from
            // the state.
            f[1] += l.state == BoardLine::State::Approved;
            f[2] += l.state == BoardLine::State::PastLimit;
            f[3] += l.changedAfterApproval;
        }
        return f;
    }

private Q_SLOTS:
    // Qt Test pairs this slot with the test by name and runs the test once per row. Since the
    // database carries over from row to row, the rows' order matters, and a later row run alone
    // would not start from the state its figures assume.
    void keptFiguresFollowEveryChange_data()
    {
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<Figures>("all"); // ANA's whole month
        // each row builds on the rows before it
        QTest::newRow("as made") << QStringList() << Figures{4, 1, 2, 0};
        QTest::newRow("an item of an approved menu changed") << QStringList{ChangeApprovedItem} << Figures{4, 1, 2, 1};
        // The last figure counts menus, not changes, so a second change to the same menu leaves it
        // at 1.
        QTest::newRow("changed again") << QStringList{ChangeApprovedItem} << Figures{4, 1, 2, 1};
        // The new log entry carries the newest item history number, so both changes now lie before
        // the approval.
        QTest::newRow("approved again after the changes")
            << QStringList{"INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR,"
                           " NRULTHISTITEM) SELECT '0001', 'ALM01', '2024-03-01', 'A', 'ANA', '2024-03-02T10:00:00',"
                           " MAX(NRHISTITEMCARD) FROM HISTITEMCARD"}
            << Figures{4, 1, 2, 0};
        // The February entry is the latest approval again, and its history number is older than
        // the two changes.
        QTest::newRow("that approval taken out of the log")
            << QStringList{"DELETE FROM LOGAPROVCARD WHERE DTSERVIDOR = '2024-03-02T10:00:00'"} << Figures{4, 1, 2, 1};
        // The dinner was open past its limit, so approved goes from 1 to 2 and past limit from 2
        // to 1. It has no items, hence history number 0; the 1 at the end is still the lunch.
        QTest::newRow("a branch's approval")
            << QStringList{"UPDATE CARDMES SET DTAPROCARDFILI = '2024-03-02T11:00:00', CDOPERAPROCARDFILI = 'ANA'"
                           " WHERE CDFILIAL = '0001' AND CDSERVFILI = 'JAN01' AND DTMESCARD = '2024-03-01'",
                           "INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR,"
                           " NRULTHISTITEM) VALUES ('0001', 'JAN01', '2024-03-01', 'A', 'ANA', '2024-03-02T11:00:00', 0)"}
            << Figures{4, 2, 1, 1};
        // The lunch loses its approval and with it the mark of a later change. Its limit date of
        // 2024-02-25 has gone by, so it joins 0003 as past limit: 1 becomes 2.
        QTest::newRow("an approval withdrawn")
            << QStringList{"UPDATE CARDMES SET DTAPROCARDFILI = NULL, CDOPERAPROCARDFILI = NULL"
                           " WHERE CDFILIAL = '0001' AND CDSERVFILI = 'ALM01' AND DTMESCARD = '2024-03-01'",
                           "INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR)"
                           " VALUES ('0001', 'ALM01', '2024-03-01', 'C', 'ANA', '2024-03-03T10:00:00')"}
            << Figures{4, 1, 2, 0};
        QTest::newRow("a limit date moved")
            << QStringList{"UPDATE CARDMES SET DTLIMAPROVFILI = '2024-03-25' WHERE CDFILIAL = '0003'"}
            << Figures{4, 1, 1, 0};
        QTest::newRow("a new menu")
            << QStringList{"INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI)"
                           " VALUES ('0002', 'JAN01', '2024-03-01', '2024-02-25')"}
            << Figures{5, 1, 2, 0};
        // This menu was open within its limit, so only the number of menus falls.
        QTest::newRow("a menu taken out")
            << QStringList{"DELETE FROM CARDMES WHERE CDFILIAL = '0002' AND CDSERVFILI = 'ALM01'"}
            << Figures{4, 1, 2, 0};
        // The whole month stays the same here; what moves is the split between SUL and NORTE,
        // which the comparison with the lines checks group by group.
        QTest::newRow("a branch moved to another group")
            << QStringList{"UPDATE FILIGRUP SET CDGRUPFILI = 'NORTE' WHERE CDFILIAL = '0002'"} << Figures{4, 1, 2, 0};
        QTest::newRow("a branch added")
            << QStringList{"INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0006', 'Nova')",
                           "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0006', 'ANA')",
                           "INSERT INTO FILIGRUP (CDGRUPFILI, CDFILIAL) VALUES ('SUL', '0006')",
                           "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0006', 'ALM01', 'Almoço')",
                           "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI)"
                           " VALUES ('0006', 'ALM01', '2024-03-01', '2024-02-25')"}
            << Figures{5, 1, 3, 0};
        // The delegation runs from 18 to 22 March and so covers Today. It changes no menu: ANA's
        // count rises from 5 to 6 because she now sees 0005, whose lunch is still within its
        // limit.
        QTest::newRow("a branch delegated for the day")
            << QStringList{"INSERT INTO DELEGACAO (CDOPERDELEG, CDOPERSUBST, DTINICIO, DTFIM, DSMOTIVO, CDOPERCRIA,"
                           " DTCRIACAO) VALUES ('BIA', 'ANA', '2024-03-18', '2024-03-22', 'Férias', 'BIA',"
                           " '2024-03-01T08:00:00')",
                           "INSERT INTO DELEGFILIAL (NRDELEGACAO, CDFILIAL) SELECT MAX(NRDELEGACAO), '0005' FROM DELEGACAO"}
            << Figures{6, 1, 3, 0};
        QTest::newRow("a branch removed")
            << QStringList{"DELETE FROM CARDMES WHERE CDFILIAL = '0006'", "DELETE FROM SERVICO WHERE CDFILIAL = '0006'",
                           "DELETE FROM FILIOPER WHERE CDFILIAL = '0006'", "DELETE FROM FILIAL WHERE CDFILIAL = '0006'"}
            << Figures{5, 1, 2, 0};
    }

    void keptFiguresFollowEveryChange()
    {
        QFETCH(QStringList, change);
        QFETCH(Figures, all);
        for (const QString &sql : std::as_const(change))
            db().exec(sql);
        // Compares the rows of every branch, including those ANA does not see.
        const auto [kept, counted] = keptAndCounted(db());
        QCOMPARE(kept, counted);
        // the counts at the top: ANA's whole month, then each group that holds one of her branches
        const QList<server::web::BoardGroupSummary> summary = server::web::boardSummary(db(), filter({}));
        QVERIFY(!summary.isEmpty());
        QMap<QString, Figures> shown, lines;
        for (const server::web::BoardGroupSummary &s : summary) {
            shown.insert(s.code, {s.menus, s.approved, s.pastLimit, s.changedAfterApproval});
            // The summary's code is used as the filter's group, so the entry with the empty code
            // is counted over the whole month.
            lines.insert(s.code, fromLines(s.code));
        }
        // Figures worked out by hand, so an error shared by the summary and the lines would still
        // show.
        QCOMPARE(shown.value(QString()), all);
        QCOMPARE(shown, lines);
        // With a group chosen, the entry after the whole month must still carry that group's full
        // count. If the entry were missing, value(1) would give a default one instead of reading
        // past the end.
        QCOMPARE(server::web::boardSummary(db(), filter(QStringLiteral("NORTE"))).value(1).menus,
                 lines.value(QStringLiteral("NORTE"))[0]);
        // Newest first; February comes from the one lunch menu of 0001 in that month.
        QCOMPARE(server::web::boardMonths(db(), QStringLiteral("ANA"), Today),
                 (QList<QDate>{March, QDate(2024, 2, 1)}));
    }

    // A database with menus, approved and changed ones among them, before the table was made.
    void migrationFillsTheTable()
    {
        TestDatabase older(backend());
        QVERIFY2(older.ok(), qPrintable(older.error()));
        server::Storage st(older.settings(), QStringLiteral("board-figures-older"));
        // Stops at version 13, before the table exists, so the menus below go in with nothing
        // keeping their figures.
        server::Migrator(st).migrate(13);
        for (const QString &sql : Company)
            st.exec(sql);
        // Runs after Company has logged the approval, so the migration meets a menu changed since
        // then.
        st.exec(ChangeApprovedItem);
        server::Migrator(st).migrate();
        const auto [kept, counted] = keptAndCounted(st);
        // Company has seven menus, but the March lunch and dinner of 0001 share a limit date and
        // so one row, which leaves six. The fixed number also rules out two empty lists comparing
        // equal.
        QCOMPARE(kept.size(), 6);
        QCOMPARE(kept, counted);
        QVERIFY(kept.contains(QStringLiteral("0001 2024-03-01 2024-02-25 2 1 1")));
    }
};

QTEST_GUILESS_MAIN(tst_BoardFigures)
#include "tst_board_figures.moc"
