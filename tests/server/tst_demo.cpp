// planning-server init --demo and --scale, run as a real process: the company it makes, that
// it is the same on every run and on both databases, and that its passwords are usable and
// kept private.

#include "server_process.h"
#include "test_client.h"
#include "test_database.h"

#include "rules/cost_target.h"
#include "server/crypto.h"
#include "server/storage/storage.h"
#include "wire/packet.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

namespace {

// in workDir, where the password file of a PostgreSQL database goes
CommandResult planningServer(const QStringList &args, const QProcessEnvironment &env,
                             const QString &workDir = QDir::tempPath())
{
    // Waits for the command to finish and returns its exit code and both output streams, which the
    // tests examine separately.
    return ServerProcess::run(args, {}, env, workDir);
}

// A table takes part in the comparisons between databases only if it is named here, so one added
// to the demo company needs an entry.
const QStringList kCompanyTables = {
    "FILIAL",       "GRUPFILI",  "FILIGRUP",    "SERVICO",    "PARAMGERAL", "OPERADOR",     "FILIOPER", "GRUPOPER",
    "OPERGRUP",     "DIREGRUP",  "AUTORIZACAO", "DESTMATRIZ", "TIPOCUSTO",  "CATEPROD",     "PRODUTO",  "CUSTPROD",
    "PARAMPLANEJA", "METACUSTO", "CARDMES",     "ITEMCARD",   "RESTRCONTR", "LOGAPROVCARD",
};

// Every row of the company in one text form on both databases, password hashes left out
// (they are salted: no two are alike).
QStringList dump(server::Storage &st)
{
    // Each row becomes one line made of the table name and its values, so two databases can be
    // compared as plain lists of strings.
    QStringList lines;
    for (const QString &table : kCompanyTables) {
        // A table name can't be bound as a parameter. It is joined to the text and comes only from
        // the constant list above. With SELECT *, the columns must stand in the same order in both
        // schemas for the lines to agree.
        QSqlQuery q = st.exec(QStringLiteral("SELECT * FROM ") + table);
        // Taken once per table, since the column names and their number are the same for all its
        // rows.
        const QSqlRecord rec = q.record();
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < rec.count(); ++i) {
                // NULL is written out as a word so that it differs from an empty string. Typed
                // dates and times get a fixed format, so the text doesn't depend on how a driver's
                // values convert to strings by default.
                const QVariant v = q.value(i);
                // The comparison ignores case because PostgreSQL folds unquoted column names to
                // lower case. Only a value with the argon2id prefix is replaced by the marker;
                // anything else in this column goes into the line as it is.
                if (rec.fieldName(i).compare(QLatin1String("DSHASHSENHA"), Qt::CaseInsensitive) == 0)
                    values << (v.toString().startsWith(QLatin1String("$argon2id$")) ? QStringLiteral("<hash>")
                                                                                    : v.toString());
                else if (v.isNull())
                    values << QStringLiteral("NULL");
                else if (v.metaType().id() == QMetaType::QDateTime)
                    values << v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
                else if (v.metaType().id() == QMetaType::QDate)
                    values << v.toDate().toString(Qt::ISODate);
                else
                    values << v.toString();
            }
            lines << table + QLatin1Char('|') + values.join(QLatin1Char('|'));
        }
    }
    // The queries have no ORDER BY, and a database may return rows in any order. Sorting makes the
    // lists comparable and lets firstDifference walk them in step.
    lines.sort();
    return lines;
}

// Returns -1 when the query gives no row. No count can have that value, so a missing result isn't
// mistaken for zero.
qlonglong scalar(server::Storage &st, const QString &sql, const QVariantList &params = {})
{
    QSqlQuery q = st.exec(sql, params);
    return q.next() ? q.value(0).toLongLong() : -1;
}

// Meant for two sorted lists already known to differ. It shows the first pair of lines that
// disagree.
QString firstDifference(const QStringList &a, const QStringList &b)
{
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i) {
        if (a[i] != b[i])
            return a[i] + QStringLiteral("\n  against\n") + b[i];
    }
    // Reached when one list is the beginning of the other, so only the lengths can tell them
    // apart, as in "10 rows against 11".
    return QStringLiteral("%1 rows against %2").arg(a.size()).arg(b.size());
}

} // namespace

// initTestCase makes one demo company on SQLite, and most tests read it through st(). Tests that
// need a database in another state, such as a scaled, a used or a PostgreSQL one, make their own
// and leave the shared one alone.
class tst_Demo : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Declared after m_db so that it is destroyed first: the connection must be gone before the
    // database it uses.
    std::unique_ptr<server::Storage> m_st;
    // Kept from the first init because passwordsArePrivateAndWork needs what the command printed.
    CommandResult m_init;
    // The first day of the current month. Set in initTestCase, which runs before the _data
    // functions that use it.
    QDate m_thisMonth;

    // Usable only between initTestCase and cleanupTestCase; outside them there is no Storage to
    // refer to.
    server::Storage &st() { return *m_st; }

private Q_SLOTS:
    void initTestCase()
    {
        // planning-server runs as a separate process, so whatever it sets up for itself doesn't
        // serve the verifyPassword calls made in this one.
        server::crypto::initialise();
        m_db = std::make_unique<TestDatabase>(QStringLiteral("sqlite"));
        // Runs before the Storage is opened, since the command creates what the Storage reads. If
        // it fails, Qt Test skips the remaining tests, which would have nothing to look at.
        m_init = planningServer(QStringList{"init", "--demo"} + m_db->args(), m_db->env());
        QVERIFY2(m_init.exitCode == 0, qPrintable(m_init.err));
        // Storages that are alive at the same time in this class each get a name of their own,
        // here demo-check.
        m_st = std::make_unique<server::Storage>(m_db->settings(), QStringLiteral("demo-check"));
        const QDate today = QDate::currentDate();
        m_thisMonth = QDate(today.year(), today.month(), 1);
    }

    void cleanupTestCase() { m_st.reset(); }

    void passwordsArePrivateAndWork()
    {
        // On SQLite the password file lies beside the database and takes its full name plus a
        // suffix. The command must print this path, as it is how the user learns where the
        // passwords are.
        const QString file = m_db->sqlitePath() + QStringLiteral(".passwords");
        QVERIFY2(m_init.out.contains(QStringLiteral("passwords in ") + file), qPrintable(m_init.out));
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        // The mask drops the file type bits: a regular file with mode 0100600 gives 0600. Only the
        // owner may read or write it.
        QCOMPARE(info.st_mode & 0777, 0600u);

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        int operators = 0;
        // A newline at the end of the file gives an empty last piece, which is passed over.
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            // A line is the operator code, one space and the password. Exactly two pieces also
            // means that a password can't contain a space, which servedToItsOperators relies on
            // too.
            const QList<QByteArray> parts = line.split(' ');
            QCOMPARE(parts.size(), 2);
            const QString code = QString::fromLatin1(parts[0]);
            // The spaces on both sides are part of the search, so a short code isn't found inside
            // a longer one.
            QVERIFY2(m_init.out.contains(QStringLiteral("  ") + code + QLatin1Char(' ')), qPrintable(code));
            // The code is printed but the password must not be. The failure message doesn't quote
            // it either.
            QVERIFY2(!m_init.out.contains(QString::fromLatin1(parts[1])), "a password was printed");
            QSqlQuery q = st().exec(QStringLiteral("SELECT DSHASHSENHA FROM OPERADOR WHERE CDOPERADOR = ?"), {code});
            QVERIFY2(q.next(), qPrintable(code));
            QVERIFY2(server::crypto::verifyPassword(q.value(0).toString(), parts[1]), qPrintable(code));
            // The counterpart of the check above: one more character must be rejected, or a
            // verification that accepts everything would pass.
            QVERIFY(!server::crypto::verifyPassword(q.value(0).toString(), parts[1] + 'x'));
            ++operators;
        }
        // The lines were matched to operators one by one. Comparing the totals catches the
        // opposite case, an operator for whom no line was written.
        QCOMPARE(operators, scalar(st(), QStringLiteral("SELECT COUNT(*) FROM OPERADOR")));
        QVERIFY(operators >= 6);
    }

    // What the company must hold for every screen to have something to show; each query
    // counts the rows that satisfy a condition, and must find at least min of them.
    void companyHolds_data()
    {
        // The columns must be declared in the order in which each row streams its values. params
        // are bound to the question marks of the query in turn.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("min");
        QTest::addColumn<QVariantList>("params");
        const QDate today = QDate::currentDate();
        // min is a floor and not the exact size: ten branches besides headquarters are enough, and
        // more do no harm.
        QTest::newRow("headquarters and a dozen branches")
            << "SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL <> '0001'" << 10 << QVariantList{};
        QTest::newRow("headquarters 0001")
            << "SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL = '0001'" << 1 << QVariantList{};
        QTest::newRow("several branch groups") << "SELECT COUNT(*) FROM GRUPFILI" << 3 << QVariantList{};
        QTest::newRow("a few hundred products") << "SELECT COUNT(*) FROM PRODUTO" << 200 << QVariantList{};
        QTest::newRow("categories") << "SELECT COUNT(DISTINCT CDCATEPROD) FROM PRODUTO" << 9 << QVariantList{};
        QTest::newRow("two cost types") << "SELECT COUNT(*) FROM TIPOCUSTO WHERE CDTIPOCUSTO IN ('01', '02')" << 2
                                        << QVariantList{};
        // The same service codes recur from branch to branch, so they are counted as distinct.
        // Three of three codes means that each meal exists somewhere.
        QTest::newRow("lunch, dinner, breakfast")
            << "SELECT COUNT(DISTINCT CDSERVFILI) FROM SERVICO WHERE CDSERVFILI IN ('ALMOC', 'JANTA', 'CAFEM')" << 3
            << QVariantList{};
        QTest::newRow("an inactive service")
            << "SELECT COUNT(*) FROM SERVICO WHERE IDSERVATIV = 'N'" << 1 << QVariantList{};
        QTest::newRow("restriction: at most")
            << "SELECT COUNT(*) FROM RESTRCONTR WHERE IDTIPORESTR = 'A'" << 1 << QVariantList{};
        QTest::newRow("restriction: at least")
            << "SELECT COUNT(*) FROM RESTRCONTR WHERE IDTIPORESTR = 'O'" << 1 << QVariantList{};
        QTest::newRow("restriction: forbidden product")
            << "SELECT COUNT(*) FROM RESTRCONTR WHERE IDTIPORESTR = 'P' AND CDPRODUTO IS NOT NULL" << 1
            << QVariantList{};
        // A right belongs to a group, so the operator is reached through OPERGRUP. DISTINCT counts
        // a person once even if two of their groups carry the right.
        QTest::newRow("an operator who may withdraw")
            << "SELECT COUNT(DISTINCT o.CDOPERADOR) FROM OPERGRUP o JOIN DIREGRUP d ON d.CDGRUPOPER = o.CDGRUPOPER"
               " WHERE d.CDDIREITO = 'CANC_APROV_CARD'"
            << 1 << QVariantList{};
        // NOT EXISTS also covers an operator who is in no group at all, whom a join would drop.
        QTest::newRow("an operator who may not withdraw")
            << "SELECT COUNT(*) FROM OPERADOR x WHERE NOT EXISTS (SELECT 1 FROM OPERGRUP o JOIN DIREGRUP d"
               " ON d.CDGRUPOPER = o.CDGRUPOPER WHERE o.CDOPERADOR = x.CDOPERADOR AND d.CDDIREITO = 'CANC_APROV_CARD')"
            << 1 << QVariantList{};
        // Both joins hang on the same group. An operator who has the right through one group and
        // LCMR through another doesn't count.
        QTest::newRow("a releaser in a group of LCMR")
            << "SELECT COUNT(*) FROM OPERGRUP o JOIN DIREGRUP d ON d.CDGRUPOPER = o.CDGRUPOPER"
               " JOIN AUTORIZACAO a ON a.CDGRUPOPER = o.CDGRUPOPER"
               " WHERE d.CDDIREITO = 'LIBERA_CAR_FOR_META' AND a.CDAUTORIZACAO = 'LCMR'"
            << 1 << QVariantList{};
        // In LIKE an underscore stands for any one character, so the pattern asks for at least one
        // character on each side of the @.
        QTest::newRow("headquarters recipients with addresses")
            << "SELECT COUNT(*) FROM DESTMATRIZ d JOIN OPERADOR o ON o.CDOPERADOR = d.CDOPERADOR"
               " WHERE d.CDFILIAL = '0001' AND o.DSEMAILOPER LIKE '%_@_%'"
            << 2 << QVariantList{};
        QTest::newRow("branches that mail headquarters")
            << "SELECT COUNT(*) FROM PARAMPLANEJA WHERE IDENVMAILCARD = 'S'" << 2 << QVariantList{};
        QTest::newRow("branches that approve only within restrictions")
            << "SELECT COUNT(*) FROM PARAMPLANEJA WHERE IDRESTRAPROVCARD = 'S'" << 2 << QVariantList{};
        QTest::newRow("services under the release scheme")
            << "SELECT COUNT(*) FROM METACUSTO WHERE IDESQUEMALIB = 'S'" << 1 << QVariantList{};
        QTest::newRow("menus approved by headquarters, current month on")
            << "SELECT COUNT(*) FROM CARDMES WHERE DTAPROCARDMATR IS NOT NULL AND DTMESCARD >= ?" << 2
            << QVariantList{m_thisMonth};
        // Strictly after the current month, unlike the row above, which includes it.
        QTest::newRow("headquarters approval without the branch's")
            << "SELECT COUNT(*) FROM CARDMES WHERE DTAPROCARDMATR IS NOT NULL AND DTAPROCARDFILI IS NULL AND DTMESCARD > ?"
            << 1 << QVariantList{m_thisMonth};
        // The join ties each change to its menu. The menu must still carry the branch's approval,
        // and the month must lie after the current one.
        QTest::newRow("a menu changed by headquarters after its approval, next month")
            << "SELECT COUNT(DISTINCT h.CDSERVFILI) FROM HISTITEMCARD h JOIN CARDMES c ON c.CDFILIAL = h.CDFILIAL"
               " AND c.CDSERVFILI = h.CDSERVFILI AND c.DTMESCARD = h.DTMESCARD"
               " WHERE c.DTAPROCARDFILI IS NOT NULL AND h.CDOPERADOR = 'MATRIZ' AND h.DTMESCARD > ?"
            << 1 << QVariantList{m_thisMonth};
        QTest::newRow("no other change in the trail")
            << "SELECT COUNT(*) FROM HISTITEMCARD WHERE CDOPERADOR IS NULL" << 0 << QVariantList{};
        // A limit that falls today is not past. Such a menu belongs to the next row, whose
        // condition is "on or after today", so no menu can satisfy both.
        QTest::newRow("menus past their limit, not approved")
            << "SELECT COUNT(*) FROM CARDMES WHERE DTAPROCARDFILI IS NULL AND DTLIMAPROVFILI < ?" << 3
            << QVariantList{today};
        QTest::newRow("menus the branch may approve now")
            << "SELECT COUNT(*) FROM CARDMES WHERE DTAPROCARDFILI IS NULL AND DTAPROCARDMATR IS NULL"
               " AND DTLIMAPROVFILI >= ?"
            << 10 << QVariantList{today};
        QTest::newRow("menus approved by the branch, current month on")
            << "SELECT COUNT(*) FROM CARDMES WHERE DTAPROCARDFILI IS NOT NULL AND DTMESCARD >= ?" << 5
            << QVariantList{m_thisMonth};
        QTest::newRow("approvals withdrawn")
            << "SELECT COUNT(*) FROM LOGAPROVCARD WHERE IDACAO = 'C'" << 1 << QVariantList{};
        // The window runs from today to today + 30 with both ends included. Its width equals the
        // 30 that the query asks of NRDIAAVISOAPROV, so the two numbers must change together.
        QTest::newRow("menus a reminder lists today")
            << "SELECT COUNT(*) FROM CARDMES c JOIN PARAMPLANEJA p ON p.CDFILIAL = c.CDFILIAL"
               " JOIN SERVICO s ON s.CDFILIAL = c.CDFILIAL AND s.CDSERVFILI = c.CDSERVFILI"
               " WHERE p.NRDIAAVISOAPROV = 30 AND s.IDSERVATIV = 'S' AND c.DTAPROCARDFILI IS NULL"
               " AND c.DTAPROCARDMATR IS NULL AND c.DTLIMAPROVFILI >= ? AND c.DTLIMAPROVFILI <= ?"
            << 1 << QVariantList{today, today.addDays(30)};
    }

    void companyHolds()
    {
        QFETCH(QString, sql);
        QFETCH(int, min);
        QFETCH(QVariantList, params);
        const qlonglong n = scalar(st(), sql, params);
        // The number found is put in the message, so a failure shows how far the company falls
        // short.
        QVERIFY2(n >= min, qPrintable(QStringLiteral("%1 rows").arg(n)));
    }

    // Each must find no row: a row found is a fault in the company.
    void invariants_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        // Kept as ISO text because the approval row below compares it with the first ten
        // characters of a stored time. In that form text order is date order.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        QTest::newRow("active service without a target")
            << "SELECT s.CDFILIAL || s.CDSERVFILI FROM SERVICO s WHERE s.IDSERVATIV = 'S' AND NOT EXISTS"
               " (SELECT 1 FROM METACUSTO m WHERE m.CDFILIAL = s.CDFILIAL AND m.CDSERVFILI = s.CDSERVFILI)"
            << QVariantList{};
        // From ten months back to one month ahead is twelve months. If the current month is May
        // 2025, they run from July 2024 to June 2025. The comparison is <> 12, so a surplus month
        // is as much a fault as a missing one.
        QTest::newRow("active service without twelve months")
            << "SELECT s.CDFILIAL || s.CDSERVFILI FROM SERVICO s WHERE s.IDSERVATIV = 'S' AND (SELECT COUNT(*) FROM CARDMES c"
               " WHERE c.CDFILIAL = s.CDFILIAL AND c.CDSERVFILI = s.CDSERVFILI AND c.DTMESCARD BETWEEN ? AND ?) <> 12"
            << QVariantList{m_thisMonth.addMonths(-10), m_thisMonth.addMonths(1)};
        // ITEMCARD has a row per item, so days are counted as distinct. A menu without items
        // counts 0 and is found as well.
        QTest::newRow("menu with fewer than 18 planned days")
            << "SELECT c.CDFILIAL || c.CDSERVFILI || c.DTMESCARD FROM CARDMES c WHERE (SELECT COUNT(DISTINCT i.DTCARDAPIO)"
               " FROM ITEMCARD i WHERE i.CDFILIAL = c.CDFILIAL AND i.CDSERVFILI = c.CDSERVFILI AND i.DTMESCARD = c.DTMESCARD) < 18"
            << QVariantList{};
        // BETWEEN includes its ends, so tolerances of exactly 2 or 5 pass. The same goes for the
        // cost ranges below.
        QTest::newRow("tolerance outside 2 to 5 percent")
            << "SELECT CDFILIAL || CDSERVFILI FROM METACUSTO WHERE VRPEMAXDIFPLAPA NOT BETWEEN 2 AND 5"
               " OR VRPEMINDIFPLAPA NOT BETWEEN 2 AND 5"
            << QVariantList{};
        QTest::newRow("lunch or dinner standard outside R$ 10 to 14")
            << "SELECT CDFILIAL || CDSERVFILI FROM METACUSTO WHERE CDSERVFILI IN ('ALMOC', 'JANTA') AND VRCUSTPADR NOT BETWEEN 10 AND 14"
            << QVariantList{};
        QTest::newRow("breakfast standard outside R$ 3 to 5")
            << "SELECT CDFILIAL || CDSERVFILI FROM METACUSTO WHERE CDSERVFILI = 'CAFEM' AND VRCUSTPADR NOT BETWEEN 3 AND 5"
            << QVariantList{};
        // Pairs each product with each cost type and looks for a cost in force by the first of the
        // twelve months. With one that early, plannedCostsMostlyOnTarget finds a price for any
        // later day.
        QTest::newRow("product without a cost under a type")
            << "SELECT p.CDPRODUTO || t.CDTIPOCUSTO FROM PRODUTO p, TIPOCUSTO t WHERE NOT EXISTS (SELECT 1 FROM CUSTPROD c"
               " WHERE c.CDPRODUTO = p.CDPRODUTO AND c.CDTIPOCUSTO = t.CDTIPOCUSTO AND c.DTINIVIGE <= ?)"
            << QVariantList{m_thisMonth.addMonths(-10)};
        // With the LEFT JOIN a branch that has no parameter row gives nulls and is caught by the
        // first condition. An inner join would leave it out of the result.
        QTest::newRow("branch without planning parameters or marker")
            << "SELECT f.CDFILIAL FROM FILIAL f LEFT JOIN PARAMPLANEJA p ON p.CDFILIAL = f.CDFILIAL"
               " WHERE p.IDCONSPROD IS NULL OR p.CDTIPOCUSTO IS NULL OR p.CDFILIMATR <> '0001'"
            << QVariantList{};
        QTest::newRow("approval by an operator not linked to the branch")
            << "SELECT c.CDFILIAL || c.CDOPERAPROCARDFILI FROM CARDMES c WHERE c.CDOPERAPROCARDFILI IS NOT NULL AND NOT EXISTS"
               " (SELECT 1 FROM FILIOPER f WHERE f.CDFILIAL = c.CDFILIAL AND f.CDOPERADOR = c.CDOPERAPROCARDFILI)"
            << QVariantList{};
        // Only the date part of the approval is compared. With the time kept, an approval at
        // 2025-03-10T09:00 would sort after a limit of 2025-03-10, although the limit day itself
        // is allowed. Dates equal to today are reported too, so approvals must lie on earlier
        // days. Menus without an approval give null and are passed over.
        QTest::newRow("branch approval after its limit or in the future")
            << "SELECT CDFILIAL || CDSERVFILI || DTMESCARD FROM CARDMES WHERE substr(DTAPROCARDFILI, 1, 10) > DTLIMAPROVFILI"
               " OR substr(DTAPROCARDFILI, 1, 10) >= ? OR substr(DTAPROCARDMATR, 1, 10) >= ?"
            << QVariantList{today, today};
        // The last entry is the one with the highest number for that menu. It must be an approval
        // and must agree with the menu on both the time and the operator, so an older matching
        // entry isn't enough.
        QTest::newRow("branch approval whose last log entry is not that approval")
            << "SELECT c.CDFILIAL || c.CDSERVFILI || c.DTMESCARD FROM CARDMES c WHERE c.DTAPROCARDFILI IS NOT NULL AND NOT EXISTS"
               " (SELECT 1 FROM LOGAPROVCARD l WHERE l.CDFILIAL = c.CDFILIAL AND l.CDSERVFILI = c.CDSERVFILI"
               " AND l.DTMESCARD = c.DTMESCARD AND l.IDACAO = 'A' AND l.DTCLIENTE = c.DTAPROCARDFILI"
               " AND l.CDOPERADOR = c.CDOPERAPROCARDFILI AND l.NRLOGAPROVCARD = (SELECT MAX(x.NRLOGAPROVCARD) FROM LOGAPROVCARD x"
               " WHERE x.CDFILIAL = c.CDFILIAL AND x.CDSERVFILI = c.CDSERVFILI AND x.DTMESCARD = c.DTMESCARD))"
            << QVariantList{};
        // A menu that was never approved has no log entry. The subquery then gives null, the
        // comparison isn't true, and the menu is rightly not reported.
        QTest::newRow("unapproved menu whose last log entry is an approval")
            << "SELECT c.CDFILIAL || c.CDSERVFILI || c.DTMESCARD FROM CARDMES c WHERE c.DTAPROCARDFILI IS NULL AND 'A' ="
               " (SELECT l.IDACAO FROM LOGAPROVCARD l WHERE l.CDFILIAL = c.CDFILIAL AND l.CDSERVFILI = c.CDSERVFILI"
               " AND l.DTMESCARD = c.DTMESCARD ORDER BY l.NRLOGAPROVCARD DESC LIMIT 1)"
            << QVariantList{};
        // Compares each pair of entries of one menu. The one with the higher number must be
        // strictly later, so two equal times are reported as well.
        QTest::newRow("log entries out of time order")
            << "SELECT a.NRLOGAPROVCARD FROM LOGAPROVCARD a JOIN LOGAPROVCARD b ON b.CDFILIAL = a.CDFILIAL"
               " AND b.CDSERVFILI = a.CDSERVFILI AND b.DTMESCARD = a.DTMESCARD AND b.NRLOGAPROVCARD > a.NRLOGAPROVCARD"
               " WHERE b.DTSERVIDOR <= a.DTSERVIDOR"
            << QVariantList{};
        QTest::newRow("withdrawal without the right")
            << "SELECT l.CDOPERADOR FROM LOGAPROVCARD l WHERE l.IDACAO = 'C' AND NOT EXISTS (SELECT 1 FROM OPERGRUP o"
               " JOIN DIREGRUP d ON d.CDGRUPOPER = o.CDGRUPOPER WHERE o.CDOPERADOR = l.CDOPERADOR AND d.CDDIREITO = 'CANC_APROV_CARD')"
            << QVariantList{};
    }

    void invariants()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        QSqlQuery q = st().exec(sql, params);
        QStringList found;
        // Stops after five, enough to see what is wrong without filling the output. An empty list
        // is the only way to pass.
        while (q.next() && found.size() < 5)
            found << q.value(0).toString();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral(", "))));
    }

    // The planned cost per meal of each menu under its branch's cost type, against the target,
    // judged by the same test the server and the screens use.
    void plannedCostsMostlyOnTarget()
    {
        // cost adds up, for each menu, quantity per person times meals times the latest unit cost
        // in force on that day. meals takes the highest meal count of each day, so several items
        // on one day don't multiply it. With 100 meals and items of 0.1 at 20.00 and 0.2 at 5.00,
        // the total is 300.00 over 100 meals, or 3.00 each.
        QSqlQuery q = st().exec(QStringLiteral(
            "WITH cost AS ("
            "  SELECT i.CDFILIAL, i.CDSERVFILI, i.DTMESCARD, SUM(i.QTPERCAPITA * i.QTREFEICAO * ("
            "    SELECT c.VRCUSTUNIT FROM CUSTPROD c WHERE c.CDPRODUTO = i.CDPRODUTO AND c.CDTIPOCUSTO = p.CDTIPOCUSTO"
            "    AND c.DTINIVIGE <= i.DTCARDAPIO ORDER BY c.DTINIVIGE DESC LIMIT 1)) AS total"
            "  FROM ITEMCARD i JOIN PARAMPLANEJA p ON p.CDFILIAL = i.CDFILIAL GROUP BY 1, 2, 3),"
            " meals AS ("
            "  SELECT CDFILIAL, CDSERVFILI, DTMESCARD, SUM(n) AS meals FROM (SELECT CDFILIAL, CDSERVFILI, DTMESCARD,"
            "  DTCARDAPIO, MAX(QTREFEICAO) AS n FROM ITEMCARD GROUP BY 1, 2, 3, 4) GROUP BY 1, 2, 3)"
            " SELECT cost.total / meals.meals, m.VRCUSTPADR, m.VRPEMAXDIFPLAPA, m.VRPEMINDIFPLAPA, cost.DTMESCARD"
            " FROM cost JOIN meals USING (CDFILIAL, CDSERVFILI, DTMESCARD) JOIN METACUSTO m USING (CDFILIAL, CDSERVFILI)"));
        int inside = 0, outside = 0, outsideNextMonth = 0, near = 0;
        while (q.next()) {
            const double planned = q.value(0).toDouble(), standard = q.value(1).toDouble();
            // A signed percentage of the standard: 12.60 against 12.00 is +5, 11.40 is -5. The
            // sign matters because the target has separate tolerances above and below.
            const double difference = (planned - standard) / standard * 100.0;
            if (rules::isOutsideTarget(difference, q.value(2).toDouble(), q.value(3).toDouble())) {
                ++outside;
                if (q.value(4).toDate() == m_thisMonth.addMonths(1))
                    ++outsideNextMonth;
            } else {
                ++inside;
            }
            // Counted apart from the target test, with a fixed 5 percent on either side whatever
            // the tolerance of the service.
            if (std::abs(difference) <= 5.0)
                ++near;
        }
        const int total = inside + outside;
        // The joins silently drop a menu without items or without a target. Comparing with the
        // full count shows that none was lost and that the shares below cover them all.
        QCOMPARE(total, int(scalar(st(), QStringLiteral("SELECT COUNT(*) FROM CARDMES"))));
        // Integer arithmetic that multiplies first: of 100 menus 70 must be inside. Written as 7 /
        // 10 first, the bound would be 0.
        QVERIFY2(inside >= total * 7 / 10, qPrintable(QStringLiteral("%1 of %2 inside").arg(inside).arg(total)));
        // The demo also needs failures to show: with 100 menus at least 5 must be outside.
        QVERIFY2(outside >= total / 20, qPrintable(QStringLiteral("%1 of %2 outside").arg(outside).arg(total)));
        QVERIFY2(near >= total * 7 / 10, qPrintable(QStringLiteral("%1 of %2 within 5%").arg(near).arg(total)));
        QVERIFY2(outsideNextMonth >= 2, "next month needs menus outside the target to release");
    }

    // Next month, each branch that approves only within its restrictions has a menu that
    // breaks one and one that keeps all.
    void restrictionsBrokenAndKept()
    {
        // For each restriction the inner query counts the days of next month on which the category
        // or the product appears. Several matching items on one day count once. A null category or
        // product matches nothing, so a restriction applies through whichever of the two it names.
        QSqlQuery q = st().exec(
            QStringLiteral(
                "SELECT r.CDFILIAL, r.CDSERVFILI, r.IDTIPORESTR, r.QTLIMITE, p.IDRESTRAPROVCARD,"
                " (SELECT COUNT(DISTINCT i.DTCARDAPIO) FROM ITEMCARD i JOIN PRODUTO d ON d.CDPRODUTO = i.CDPRODUTO"
                "  WHERE i.CDFILIAL = r.CDFILIAL AND i.CDSERVFILI = r.CDSERVFILI AND i.DTMESCARD = ?"
                "  AND (d.CDCATEPROD = r.CDCATEPROD OR d.CDPRODUTO = r.CDPRODUTO))"
                " FROM RESTRCONTR r JOIN PARAMPLANEJA p ON p.CDFILIAL = r.CDFILIAL"),
            {m_thisMonth.addMonths(1)});
        QMap<QString, bool> brokenMenu; // branch + service, restricted branches only
        while (q.next()) {
            const QString kind = q.value(2).toString();
            const int limit = q.value(3).toInt(), days = q.value(5).toInt();
            // For A the limit is a maximum, for O a minimum, and for the remaining kind a single
            // day is too many. With a limit of 4 and 5 days found, A is broken and O is kept.
            const bool broken = kind == QLatin1String("A") ? days > limit
                : kind == QLatin1String("O")               ? days < limit
                                                           : days > 0;
            if (q.value(4).toString() == QLatin1String("S")) {
                // The first access inserts false, so a menu that keeps all its restrictions gets
                // an entry too. Later rows can only turn it to true: one broken restriction breaks
                // the menu.
                bool &b = brokenMenu[q.value(0).toString() + q.value(1).toString()];
                b = b || broken;
            }
        }
        QVERIFY(brokenMenu.values().contains(true));
        QVERIFY(brokenMenu.values().contains(false));
    }

    // Every demo operator logs in with the password from the file, and a branch operator is
    // served next month's menus of the branch.
    void servedToItsOperators()
    {
        // Serves the shared demo database from a real process, so the logins go through the same
        // path as a user's.
        ServerProcess server;
        QVERIFY2(server.start(m_db->args(), m_db->env()), qPrintable(server.errorText()));
        QFile f(m_db->sqlitePath() + QStringLiteral(".passwords"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QMap<QString, QString> tokens;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            // Passes over the empty piece after the last newline.
            if (parts.size() != 2)
                continue;
            // Each operator logs in on a connection of its own. The tokens outlive these
            // connections and are kept by operator code.
            TestClient c;
            QVERIFY(c.connectTo(server.port()));
            const QString token = c.login(QString::fromLatin1(parts[0]), QString::fromLatin1(parts[1]));
            QVERIFY2(!token.isEmpty(), parts[0].constData());
            tokens.insert(QString::fromLatin1(parts[0]), token);
        }
        // value() on a missing code would give an empty token and a confusing failure further
        // down, so the operator used below is checked first.
        QVERIFY(tokens.contains(QStringLiteral("LITORAL")));

        // A new connection that presents a token obtained on an earlier one.
        TestClient c;
        QVERIFY(c.connectTo(server.port()));
        const wire::Reply r =
            c.call(QStringLiteral("PLA07600.rdmAprovCardFili"), QStringLiteral("getDados"),
                   {QStringLiteral("_0003_"), QStringLiteral("T"), m_thisMonth.addMonths(1), QStringLiteral("LITORAL")},
                   tokens.value(QStringLiteral("LITORAL")));
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        // The expected number comes straight from the tables and not from a constant, so it
        // follows the demo company when that changes.
        const qlonglong menus =
            scalar(st(), QStringLiteral("SELECT COUNT(*) FROM CARDMES WHERE CDFILIAL = '0003' AND DTMESCARD = ?"),
                   {m_thisMonth.addMonths(1)});
        // Without a floor, no menus in the table and no rows served would agree and prove nothing.
        QVERIFY(menus >= 3);
        QCOMPARE(qlonglong(r.result.toPacket().rows.size()), menus);
    }

    void sameCompanyEveryRun()
    {
        // A second, empty database gets the same command. Nothing is shared with the first, so
        // equal rows can only come from the command itself.
        TestDatabase other(QStringLiteral("sqlite"));
        const CommandResult r = planningServer(QStringList{"init", "--demo"} + other.args(), other.env());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        server::Storage otherSt(other.settings(), QStringLiteral("demo-other"));
        const QStringList a = dump(st()), b = dump(otherSt);
        QVERIFY2(a == b, qPrintable(firstDifference(a, b)));
    }

    void passwordsKeptOnSecondInit()
    {
        QFile f(m_db->sqlitePath() + QStringLiteral(".passwords"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // File and rows are read before the second init, as they are what its outcome is compared
        // with.
        const QByteArray before = f.readAll();
        const QStringList rows = dump(st());
        const CommandResult r = planningServer(QStringList{"init", "--demo"} + m_db->args(), m_db->env());
        // Repeating init on a demo company is a success that changes nothing, while
        // refusesADatabaseInUse expects an error for a database with other branches.
        QVERIFY2(r.exitCode == 0 && r.out.contains(QStringLiteral("already present")), qPrintable(r.out + r.err));
        // The first readAll left the position at the end of the file.
        f.seek(0);
        QCOMPARE(f.readAll(), before);
        QCOMPARE(dump(st()), rows);
    }

    // A database with branches of its own is left as it is: no operators, no password file.
    void refusesADatabaseInUse()
    {
        TestDatabase used(QStringLiteral("sqlite"));
        // Plain init creates the tables and no company, which the insert below and the count of
        // operators at the end rely on.
        QCOMPARE(planningServer(QStringList{"init"} + used.args(), used.env()).exitCode, 0);
        {
            // The inner scope closes this Storage before the command works on the same database,
            // and frees its name for the second one below.
            server::Storage s(used.settings(), QStringLiteral("demo-used"));
            s.exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)"),
                   {QStringLiteral("0001"), QStringLiteral("Sede")});
        }
        const CommandResult r = planningServer(QStringList{"init", "--demo"} + used.args(), used.env());
        // Exit code 1 is for a refusal that depends on what the database holds. Options that can't
        // be accepted give 2, as badScale checks.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("holds branches already")), qPrintable(r.err));
        QVERIFY(!QFile::exists(used.sqlitePath() + QStringLiteral(".passwords")));
        server::Storage s(used.settings(), QStringLiteral("demo-used"));
        // Checked after the refusal to show that it came before anything was written: still no
        // operator, and only the one branch inserted above.
        QCOMPARE(scalar(s, QStringLiteral("SELECT COUNT(*) FROM OPERADOR")), 0);
        QCOMPARE(scalar(s, QStringLiteral("SELECT COUNT(*) FROM FILIAL")), 1);
    }

    void scaledCompany()
    {
        TestDatabase big(QStringLiteral("sqlite"));
        const CommandResult r = planningServer(QStringList{"init", "--scale", "50"} + big.args(), big.env());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("passwords in ") + big.sqlitePath() + QStringLiteral(".passwords")),
                 qPrintable(r.out));
        server::Storage s(big.settings(), QStringLiteral("demo-scale"));
        // The scale counts branches besides headquarters. The operator who works for every branch
        // therefore has 51 links in the last check: these 50 and 0001.
        QCOMPARE(scalar(s, QStringLiteral("SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL <> '0001'")), 50);
        // 500 services for 50 branches, ten times the scale. This number and the two other counts
        // of 500 depend on the 50 given to the command.
        QCOMPARE(scalar(s, QStringLiteral("SELECT COUNT(*) FROM SERVICO")), 500);
        QCOMPARE(scalar(s, QStringLiteral("SELECT COUNT(*) FROM METACUSTO")), 500);
        // one open menu of this month per service, with its items
        QCOMPARE(scalar(s,
                        QStringLiteral("SELECT COUNT(*) FROM CARDMES WHERE DTMESCARD = ? AND DTAPROCARDFILI IS NULL"
                                       " AND DTAPROCARDMATR IS NULL AND DTLIMAPROVFILI >= ?"),
                        {m_thisMonth, QDate::currentDate()}),
                 500);
        // The equal counts above say nothing about contents, so menus without a single item are
        // looked for separately.
        QCOMPARE(
            scalar(
                s,
                QStringLiteral(
                    "SELECT COUNT(*) FROM CARDMES c WHERE NOT EXISTS (SELECT 1 FROM ITEMCARD i"
                    " WHERE i.CDFILIAL = c.CDFILIAL AND i.CDSERVFILI = c.CDSERVFILI AND i.DTMESCARD = c.DTMESCARD)")),
            0);
        // an operator who works for every branch
        QCOMPARE(scalar(s, QStringLiteral("SELECT COUNT(*) FROM FILIOPER WHERE CDOPERADOR = 'BENCH'")), 51);
    }

    void badScale_data()
    {
        // Each row gives only the options. The test puts init in front and the database arguments
        // behind.
        QTest::addColumn<QStringList>("options");
        QTest::newRow("zero") << QStringList{"--scale", "0"};
        QTest::newRow("negative") << QStringList{"--scale", "-4"};
        // Must be refused as a whole and not read as 50 up to the first letter.
        QTest::newRow("not a number") << QStringList{"--scale", "50x"};
        // Headquarters already takes 0001. 9999 further branches would need 10000 codes, one more
        // than 0001 to 9999 provide.
        QTest::newRow("past four-digit codes") << QStringList{"--scale", "9999"};
        // Either option is accepted alone, as other tests here show. The fault is their
        // combination.
        QTest::newRow("with --demo") << QStringList{"--scale", "5", "--demo"};
    }

    void badScale()
    {
        QFETCH(QStringList, options);
        TestDatabase fresh(QStringLiteral("sqlite"));
        const CommandResult r = planningServer(QStringList{"init"} + options + fresh.args(), fresh.env());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("--")), qPrintable(r.err));
        // The options must be judged before the database is touched, so not even an empty file may
        // appear.
        QVERIFY(!QFile::exists(fresh.sqlitePath()));
    }

    // The same company, row for row, on PostgreSQL; its password file goes beside the
    // command, named after the database.
    void postgres()
    {
        // PostgreSQL is optional for a run of the tests. A skip is reported as such and doesn't
        // count as a pass or a failure.
        if (!TestDatabase::postgresConfigured())
            QSKIP("PLANNING_TEST_PG is not set: no PostgreSQL to make the demo on");
        TestDatabase pg(QStringLiteral("postgres"));
        QVERIFY2(pg.ok(), qPrintable(pg.error()));
        // The password file is written to the working directory, so the command gets one of its
        // own that is removed at the end of the test.
        QTemporaryDir workDir;
        const CommandResult r = planningServer(QStringList{"init", "--demo"} + pg.args(), pg.env(), workDir.path());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The last of the connection arguments is the database name, from which the password file
        // takes its own.
        const QString name = pg.args().last();
        const QString file = QDir(workDir.path()).filePath(name + QStringLiteral(".passwords"));
        QVERIFY2(r.out.contains(QStringLiteral("passwords in ") + file), qPrintable(r.out));
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        // Being in the working directory doesn't loosen the mode: owner only, as on SQLite.
        QCOMPARE(info.st_mode & 0777, 0600u);

        server::Storage s(pg.settings(), QStringLiteral("demo-pg"));
        // Compares with the SQLite company of initTestCase. This is where the fixed text forms in
        // dump() matter, since the two drivers may return different types for the same value.
        const QStringList a = dump(st()), b = dump(s);
        QVERIFY2(a == b, qPrintable(firstDifference(a, b)));

        const CommandResult scaled =
            planningServer(QStringList{"init", "--scale", "5"} + pg.args(), pg.env(), workDir.path());
        QCOMPARE(scaled.exitCode, 1); // the demo company is there: nothing is added on top
        QVERIFY2(scaled.err.contains(QStringLiteral("holds branches already")), qPrintable(scaled.err));
    }
};

// A main function without a GUI application, which is enough for tests that only run processes and
// read databases.
QTEST_GUILESS_MAIN(tst_Demo)
#include "tst_demo.moc"
