// The schema on a fresh SQLite file and, when PLANNING_TEST_PG names a server, on a fresh
// PostgreSQL database: the migrations apply once, the desktop host's own query texts run
// unchanged, and dates go in and come back the same way on both.

#include "test_database.h"

#include "server/storage/migrator.h"
#include "server/storage/planning_schema.h"
#include "server/storage/storage.h"

#include "rules/statement_catalog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <ctime>
#include <memory>

namespace {

// the host's texts, from the catalog both sides share
QString serviceQuery() { return rules::findStatement(QStringLiteral("PLA07600.qryServico"))->text(); }
QString paramGeralQuery() { return rules::findStatement(QStringLiteral("PLA07600.qryParamGeral"))->text(); }

// A small company: the operator OPER1 works for branches 0001 and 0002, not for 0010.
void insertFixture(server::Storage &st)
{
    // Three of the five services are left out of OPER1's list, each for a single reason: JAN01 of
    // 0001 is inactive, ALM01 of 0002 is not decentralised, and ALM01 of 0010 belongs to a branch
    // where only OPER2 works. If one filter of the query stopped working, exactly one extra key
    // would appear.
    const QStringList statements = {
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz'), ('0002', 'Campinas'), ('0010', 'Santos')",
        "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('OPER1', 'Ana'), ('OPER2', 'Bruno')",
        "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'OPER1'), ('0002', 'OPER1'), ('0010', 'OPER2')",
        "INSERT INTO PARAMGERAL (CDPARGERAL, IDUTCARDPADR) VALUES ('0001', 'S'), ('0002', 'N')",
        "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDSERVATIV, IDCARDDESCENTR) VALUES"
        " ('0001', 'ALM01', 'Almoço', 'S', 'S'),"
        " ('0001', 'JAN01', 'Jantar', 'N', 'S'),"
        " ('0002', 'ALM01', 'Almoço', 'S', 'N'),"
        " ('0002', 'CAF01', 'Café da manhã', 'S', 'S'),"
        " ('0010', 'ALM01', 'Almoço', 'S', 'S')",
    };
    for (const QString &sql : statements)
        st.exec(sql);
}

// A failed query also has no keys, so an empty list means "no services" only while error is empty.
struct Services {
    QStringList keys; // CDSERVICO of each row, in order
    QString error;
};

// The branches go in as one text, either "T" or codes with an underscore around each, as in
// "_0001_0002_". The query is prepared here directly because the host's text uses named
// parameters, bound by name.
Services runServiceQuery(server::Storage &st, const QString &branches, const QString &op)
{
    Services r;
    QSqlQuery q(st.database());
    if (!q.prepare(serviceQuery())) {
        r.error = q.lastError().text();
        return r;
    }
    q.bindValue(QStringLiteral(":P_CDFILIAL"), branches);
    q.bindValue(QStringLiteral(":P_CDOPERADOR"), op);
    if (!q.exec()) {
        r.error = q.lastError().text();
        return r;
    }
    while (q.next()) {
        const QString key = q.value(3).toString();
        // Column 3 has to equal column 0 followed by column 1, as "0001" and "ALM01" give
        // "0001ALM01". A mismatch is noted and the reading goes on, so the keys stay complete for
        // the failure report.
        if (key != q.value(0).toString() + q.value(1).toString())
            r.error = QStringLiteral("CDSERVICO %1 is not branch plus service").arg(key);
        r.keys << key;
    }
    return r;
}

// Runs sql expecting the database to refuse it; a message for the failure, empty when refused.
// The query outlives the rollback: PostgreSQL frees a prepared statement only outside an
// aborted transaction.
QString refused(server::Storage &st, const QString &sql, const QVariantList &params)
{
    // Needs a transaction already open, which integrity() begins. After an error PostgreSQL
    // refuses further statements in the transaction until it is rolled back to a savepoint, so
    // without this the first refusal would make all later cases look refused too.
    st.exec(QStringLiteral("SAVEPOINT probe"));
    QSqlQuery q(st.database());
    // Returns with the savepoint still in place. The caller takes a message as a failure and rolls
    // the whole transaction back, which removes it.
    if (!q.prepare(sql))
        return QStringLiteral("cannot prepare: ") + q.lastError().text();
    for (qsizetype i = 0; i < params.size(); ++i)
        q.bindValue(int(i), params[i]);
    // The result is kept before rolling back. The rollback runs in either case, so a row that was
    // wrongly accepted doesn't stay to disturb the next case.
    const bool accepted = q.exec();
    st.exec(QStringLiteral("ROLLBACK TO SAVEPOINT probe"));
    st.exec(QStringLiteral("RELEASE SAVEPOINT probe"));
    return accepted ? QStringLiteral("accepted: ") + sql : QString();
}

} // namespace

// The private steps are run by backends() in a fixed order on one database, and each builds on the
// rows the earlier ones left. The menu of 2024-03-01 from datesRoundTrip(), for example, is needed
// by integrity() for its item and by sessionTakesItsCalculations() for its cost row.
class TstSchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void backends_data();
    void backends();

private:
    void migrations(server::Storage &st);
    void hostQueries(server::Storage &st);
    void datesRoundTrip(server::Storage &st);
    void integrity(server::Storage &st);
    void counters(server::Storage &st, const server::DatabaseSettings &settings);
    void sessionTakesItsCalculations(server::Storage &st);
};

void TstSchema::initTestCase()
{
    // a zone away from UTC, so that a date-time shifted between writing and reading shows
    qputenv("TZ", "America/Sao_Paulo");
    // Makes the C library take up the new TZ at once. It happens before any database is opened, so
    // connections and date conversions all start in this zone.
    tzset();
}

void TstSchema::backends_data() { TestDatabase::addBackendRows(); }

void TstSchema::backends()
{
    QFETCH(QString, backend);
    if (const QString why = TestDatabase::unavailable(backend); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Declared before st, so the connection is closed before the database is removed, also when a
    // step throws or returns early.
    TestDatabase db(backend);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    const server::DatabaseSettings settings = db.settings();
    std::unique_ptr<server::Storage> st;
    try {
        st = std::make_unique<server::Storage>(settings, QStringLiteral("schema-") + backend);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    try {
        migrations(*st);
        // A failed QCOMPARE returns only from migrations(), not from here. Without this check the
        // next steps would run on missing tables and bury the first failure under others.
        if (QTest::currentTestFailed())
            return;
        insertFixture(*st);
        hostQueries(*st);
        datesRoundTrip(*st);
        integrity(*st);
        counters(*st, settings);
        sessionTakesItsCalculations(*st);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

void TstSchema::migrations(server::Storage &st)
{
    server::Migrator migrator(st);
    // migrate() returns the versions it applied, in order. A new migration has to be added to this
    // list and to the version below. The second run must return an empty list, which shows that
    // applied versions are remembered.
    QCOMPARE(migrator.migrate(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    QCOMPARE(migrator.currentVersion(), 15);
    QCOMPARE(migrator.migrate(), QList<int>());
}

void TstSchema::hostQueries(server::Storage &st)
{
    // active, decentralised services of listed branches the operator works for
    const Services listed = runServiceQuery(st, QStringLiteral("_0001_0002_0010_"), QStringLiteral("OPER1"));
    QVERIFY2(listed.error.isEmpty(), qPrintable(listed.error));
    // Out of five services, two remain: ALM01 of 0001 and CAF01 of 0002. Branch 0010 is in the
    // list asked for, yet adds nothing, because OPER1 is not linked to it.
    QCOMPARE(listed.keys, (QStringList{"0001ALM01", "0002CAF01"}));

    // "T" stands for all branches, but still only those the operator works for, so the keys are
    // the same as with the full list.
    const Services all = runServiceQuery(st, QStringLiteral("T"), QStringLiteral("OPER1"));
    QCOMPARE(all.keys, listed.keys);

    const Services one = runServiceQuery(st, QStringLiteral("_0002_"), QStringLiteral("OPER1"));
    QCOMPARE(one.keys, (QStringList{"0002CAF01"}));

    const Services notLinked = runServiceQuery(st, QStringLiteral("_0010_"), QStringLiteral("OPER1"));
    // The error is checked first because a query that failed would give the same empty list.
    QVERIFY2(notLinked.error.isEmpty(), qPrintable(notLinked.error));
    QCOMPARE(notLinked.keys, QStringList());

    QSqlQuery q(st.database());
    QVERIFY2(q.exec(paramGeralQuery()), qPrintable(q.lastError().text()));
    QVERIFY(q.next());
    // The table has two rows, 'S' for 0001 and 'N' for 0002, and the query must return just the
    // first of them.
    QCOMPARE(q.value(0).toString(), QStringLiteral("S"));
    QVERIFY(!q.next());
}

void TstSchema::datesRoundTrip(server::Storage &st)
{
    const QDate month(2024, 3, 1);
    const QDate limit(2024, 2, 25);
    // The 250 milliseconds are there to show a loss of precision, as the comparison below is
    // exact.
    const QDateTime approved(QDate(2024, 2, 20), QTime(14, 32, 5, 250));
    st.exec(QStringLiteral("INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI,"
                           " DTAPROCARDFILI, CDOPERAPROCARDFILI) VALUES (?, ?, ?, ?, ?, ?)"),
            {"0001", "ALM01", month, limit, approved, "OPER1"});
    // A second menu, one month later, so that the range query for March has something to leave
    // out. Its approval columns are not given.
    st.exec(QStringLiteral("INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI)"
                           " VALUES (?, ?, ?, ?)"),
            {"0001", "ALM01", QDate(2024, 4, 1), QDate(2024, 3, 25)});

    QSqlQuery q = st.exec(QStringLiteral("SELECT DTMESCARD, DTLIMAPROVFILI, DTAPROCARDFILI, DTAPROCARDMATR"
                                         " FROM CARDMES WHERE CDFILIAL = ? AND DTMESCARD = ?"),
                          {"0001", month});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toDate(), month);
    QCOMPARE(q.value(1).toDate(), limit);
    QCOMPARE(q.value(2).toDateTime(), approved);
    // DTAPROCARDMATR was not set by the insert and must come back as NULL, not as some empty date.
    QVERIFY(q.isNull(3));

    // a bound day compares as a day with the stored ones
    q = st.exec(QStringLiteral("SELECT DTMESCARD FROM CARDMES WHERE DTMESCARD >= ? AND DTMESCARD <= ?"
                               " ORDER BY DTMESCARD"),
                {QDate(2024, 3, 1), QDate(2024, 3, 31)});
    // The stored day equals the lower bound, which is the delicate case. Bound as a date-time text
    // such as 2024-03-01T00:00:00, it would sort after the stored text 2024-03-01 on SQLite, and
    // the row would be lost.
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toDate(), month);
    QVERIFY(!q.next());

    // the database clock in the dialect's form is a local date-time the CHECKs accept
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    // now() is an SQL expression for the database to evaluate, so it is placed in the text through
    // %1; bound as a parameter it would be stored as plain text. The client's time is bound as
    // usual.
    st.exec(QStringLiteral("INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR,"
                           " DTSERVIDOR, DTCLIENTE) VALUES (?, ?, ?, 'A', ?, %1, ?)")
                .arg(st.dialect().now()),
            {"0001", "ALM01", month, "OPER1", approved});
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);
    q = st.exec(QStringLiteral("SELECT DTSERVIDOR, DTCLIENTE FROM LOGAPROVCARD"
                               " WHERE CDFILIAL = ? AND DTMESCARD = ? AND DTSERVIDOR > ?"),
                {"0001", month, approved});
    QVERIFY(q.next());
    const QDateTime server = q.value(0).toDateTime();
    // The two seconds on each side allow for rounding and for small differences between the two
    // clocks. A time written in UTC would be hours off in the zone set by initTestCase() and fail.
    QVERIFY2(server >= before && server <= after, qPrintable(server.toString(Qt::ISODateWithMs)));
    QCOMPARE(q.value(1).toDateTime(), approved);
}

void TstSchema::integrity(server::Storage &st)
{
    // One statement the schema has to refuse. The field why is only used to name the case in the
    // failure message.
    struct Case {
        const char *why;
        QString sql;
        QVariantList params;
        bool sqliteOnly = false; // PostgreSQL's own type rules decide these
    };
    const QString menu = QStringLiteral("INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI,"
                                        " DTAPROCARDFILI, CDOPERAPROCARDFILI) VALUES (?, ?, ?, ?, ?, ?)");
    // Takes the month of the menu and the day of the item, in that order; everything else is fixed
    // and valid.
    const QString item = QStringLiteral("INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO,"
                                        " QTPERCAPITA, QTREFEICAO) VALUES ('0001', 'ALM01', ?, ?, 'ARROZ', 0.08, 120)");
    st.exec(QStringLiteral("INSERT INTO CATEPROD (CDCATEPROD, NMCATEPROD) VALUES ('GRAO', 'Grãos')"));
    st.exec(QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE)"
                           " VALUES ('ARROZ', 'Arroz tipo 1', 'GRAO', 'KG')"));
    // A valid item on the last day of March must go in. It proves that the same statement with
    // 2024-04-01 is refused below for its day, and not for the product or the menu. It is stored
    // outside the transaction and stays.
    st.exec(item, {QDate(2024, 3, 1), QDate(2024, 3, 31)});

    // Each case is meant to break a single rule, with the other values valid, so that a refusal
    // can be put down to that rule. The menu cases use CAF01 of 0002, which has no menu yet; with
    // ALM01 of 0001 a clash with the existing key could cause the refusal instead.
    const QList<Case> cases = {
        {"month not on its first day",
         menu,
         {"0002", "CAF01", QDate(2024, 3, 2), QDate(2024, 2, 25), QVariant(), QVariant()}},
        {"day that does not exist", menu, {"0002", "CAF01", QDate(2024, 3, 1), "2024-02-30", QVariant(), QVariant()}},
        {"day written in another form",
         menu,
         {"0002", "CAF01", "01/03/2024", QDate(2024, 2, 25), QVariant(), QVariant()}},
        {"date-time where a day belongs",
         menu,
         {"0002", "CAF01", QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDate(2024, 2, 25), QVariant(), QVariant()},
         true},
        {"approval time that is no time",
         menu,
         {"0002", "CAF01", QDate(2024, 3, 1), QDate(2024, 2, 25), "2024-02-31T10:00:00", "OPER1"}},
        {"approval time with a zone",
         menu,
         {"0002", "CAF01", QDate(2024, 3, 1), QDate(2024, 2, 25), "2024-02-20T10:00:00Z", "OPER1"},
         true},
        {"approval without its operator",
         menu,
         {"0002", "CAF01", QDate(2024, 3, 1), QDate(2024, 2, 25), QDateTime::currentDateTime(), QVariant()}},
        {"menu of an unknown service",
         menu,
         {"0002", "XXXXX", QDate(2024, 3, 1), QDate(2024, 2, 25), QVariant(), QVariant()}},
        {"item outside its menu's month", item, {QDate(2024, 3, 1), QDate(2024, 4, 1)}},
        {"flag other than S or N",
         QStringLiteral("INSERT INTO PARAMGERAL (CDPARGERAL, IDUTCARDPADR) VALUES ('0003', 'X')"),
         {}},
        {"forbidding with a limit",
         QStringLiteral("INSERT INTO RESTRCONTR (CDFILIAL, CDSERVFILI, IDTIPORESTR, CDPRODUTO, QTLIMITE, DSRESTRCONTR)"
                        " VALUES ('0001', 'ALM01', 'P', 'ARROZ', 2, 'Sem arroz')"),
         {}},
        {"restriction on both category and product",
         QStringLiteral("INSERT INTO RESTRCONTR (CDFILIAL, CDSERVFILI, IDTIPORESTR, CDCATEPROD, CDPRODUTO, QTLIMITE,"
                        " DSRESTRCONTR) VALUES ('0001', 'ALM01', 'A', 'GRAO', 'ARROZ', 2, 'Pouco grão')"),
         {}},
        {"log entry of an unknown kind",
         QStringLiteral("INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR)"
                        " VALUES ('0001', 'ALM01', ?, 'X', 'OPER1', ?)"),
         {QDate(2024, 3, 1), QDateTime::currentDateTime()}},
        {"log entry of no menu",
         QStringLiteral("INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR)"
                        " VALUES ('0002', 'CAF01', ?, 'A', 'OPER1', ?)"),
         {QDate(2030, 1, 1), QDateTime::currentDateTime()}},
        {"reminder days past two months",
         QStringLiteral("INSERT INTO PARAMPLANEJA (CDFILIAL, NRDIAAVISOAPROV) VALUES ('0001', 61)"),
         {}},
        {"reminder marked sent without its time",
         QStringLiteral("INSERT INTO AVISOAPROV (CDOPERADOR, DTAVISO, IDENVIADO, DSRESERVA, DTRESERVA)"
                        " VALUES ('OPER1', ?, 'S', 'r', 0)"),
         {QDate(2030, 1, 1)}},
    };
    // The savepoints in refused() live inside this transaction, and the ROLLBACK at the end throws
    // it away as a whole.
    st.exec(st.dialect().beginTransaction());
    for (const Case &c : cases) {
        if (c.sqliteOnly && !st.dialect().isSqlite())
            continue;
        const QString failure = refused(st, c.sql, c.params);
        if (!failure.isEmpty()) {
            // QFAIL returns from this function at once, so the rollback has to come first.
            // backends() goes on with the next steps after a failure here, and they would
            // otherwise run inside the leftover transaction.
            st.exec(QStringLiteral("ROLLBACK"));
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.why), failure)));
        }
    }
    st.exec(QStringLiteral("ROLLBACK"));
}

void TstSchema::counters(server::Storage &st, const server::DatabaseSettings &settings)
{
    // A second connection to the same database under a name of its own, to stand for another
    // server drawing from the same counter.
    server::Storage other(settings, QStringLiteral("schema-other-") + settings.driver);
    QCOMPARE(server::nextNumber(st, QLatin1String(server::kCalculationCounter)), QStringLiteral("0000000001"));
    QCOMPARE(server::nextNumber(other, QLatin1String(server::kCalculationCounter)), QStringLiteral("0000000002"));
    // The first connection has to see the number taken by the other one. A counter kept in memory
    // by each connection would give 2 here again. Numbers are text of ten digits, filled with
    // zeros on the left.
    QCOMPARE(server::nextNumber(st, QLatin1String(server::kCalculationCounter)), QStringLiteral("0000000003"));
    // An unknown counter is an error; it is not created on first use.
    QVERIFY_THROWS_EXCEPTION(server::StorageError, server::nextNumber(st, QStringLiteral("NOSUCH")));
}

// Builds a chain in which the session owns a calculation through DSHASHSESSAO and the calculation
// owns a cost row through NRCONSPLAN. Deleting the session alone must remove both, so the rows
// have to be inserted from the session downwards.
void TstSchema::sessionTakesItsCalculations(server::Storage &st)
{
    const QString digest(64, QLatin1Char('a'));
    st.exec(QStringLiteral("INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('01', 'Custo médio')"));
    st.exec(QStringLiteral("INSERT INTO server_session (token_hash, cdoperador, created_at, last_used_at, expires_at)"
                           " VALUES (?, 'OPER1', 0, 0, 0)"),
            {digest});
    st.exec(QStringLiteral("INSERT INTO CONSPLAN (NRCONSPLAN, DSHASHSESSAO, CDOPERADOR, CDTIPOCUSTO, DTINICIAL,"
                           " DTFINAL, DTCRIACAO) VALUES ('0000000003', ?, 'OPER1', '01', ?, ?, %1)")
                .arg(st.dialect().now()),
            {digest, QDate(2024, 3, 1), QDate(2024, 3, 31)});
    st.exec(QStringLiteral("INSERT INTO CUSTCONSPLAN (NRCONSPLAN, CDFILIAL, CDSERVFILI, DTMESCARD, VRCUSTPRODMAT,"
                           " VRCUSTPADR, DIFECUSTO, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA)"
                           " VALUES ('0000000003', '0001', 'ALM01', ?, 12.6, 12.0, 5.0, 3.0, 2.0)"),
            {QDate(2024, 3, 1)});
    // Only the session is deleted by hand. Emptying the other two tables is left to the schema.
    st.exec(QStringLiteral("DELETE FROM server_session WHERE token_hash = ?"), {digest});
    QSqlQuery q =
        st.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM CONSPLAN) + (SELECT COUNT(*) FROM CUSTCONSPLAN)"));
    QVERIFY(q.next());
    // Counts can't be negative, so a sum of 0 means that both tables are empty.
    QCOMPARE(q.value(0).toInt(), 0);
}

QTEST_GUILESS_MAIN(TstSchema)
#include "tst_schema.moc"
