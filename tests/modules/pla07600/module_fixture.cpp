/*
 * Builds the test data of a small company and serves it from a real server process that the tests
 * log in to. setUp must come first, because exec, rows and login all reach through the server
 * object it creates. The static lists only return SQL text; nothing changes until a caller hands
 * them to exec, which writes straight to the server's SQLite file. rows reads that same file back
 * as plain strings for comparison, while login goes over the network port like a client.
 */
#include "module_fixture.h"

#include "host/net/login.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Rights run through groups: ANA gets CANC_APROV_CARD by belonging to GE, and BIA belongs to no
// group here. FILIOPER links BIA to 0001 alone and links nobody to 0003. Of the three services of
// 0001, 00002 and 00003 each carry a flag set to 'N', which leaves 00001 as the plain one.
const QStringList kCompany = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Centro')",
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0002', 'Norte')",
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0003', 'Sul')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'ANA')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'BIA')",
    "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('01', 'Custo médio')",
    "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('03', 'Última compra')",
    "INSERT INTO PARAMPLANEJA (CDFILIAL, CDTIPOCUSTO) VALUES ('0001', '03')",
    "INSERT INTO PARAMGERAL (CDPARGERAL, IDUTCARDPADR) VALUES ('0001', 'N')",
    "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('GE', 'Gerentes')",
    "INSERT INTO OPERGRUP (CDGRUPOPER, CDOPERADOR) VALUES ('GE', 'ANA')",
    "INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('GE', 'CANC_APROV_CARD')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0001', '00001', 'Almoço')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDSERVATIV) VALUES ('0001', '00002', 'Ceia', 'N')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDCARDDESCENTR) VALUES ('0001', '00003', 'Café', 'N')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0002', '00001', 'Jantar')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0003', '00001', 'Lanche')",
};

} // namespace

// Builds on the rows setUp has loaded: branches 0001 and 0002 and their service 00001 are used
// here but not inserted here. All dates except those of the March 2024 menu move with today, so
// the caller should pass the same day it checks against.
QStringList ModuleFixture::approvalMenus(QDate today)
{
    // Going to day 1 before adding the month keeps the result a month start: 31 January 2025 gives
    // 1 February 2025, where adding the month first would give the 28th.
    const QDate n = QDate(today.year(), today.month(), 1).addMonths(1);
    const auto day = [](QDate d) { return QLatin1Char('\'') + d.toString(Qt::ISODate) + QLatin1Char('\''); };
    // rest is raw SQL appended to the VALUES list. When it is not empty, three approval columns
    // join the column list, so it must start with a comma and supply exactly three values; when it
    // is empty, those columns are left out of the insert.
    const auto menu = [&](const char *branch, const char *service, QDate month, QDate limit, const char *rest = "") {
        return QStringLiteral(
                   "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI%1) VALUES ('%2', '%3', %4, %5%6)")
            .arg(QString::fromLatin1(*rest ? ", DTAPROCARDFILI, CDOPERAPROCARDFILI, DTAPROCARDMATR" : ""),
                 QString::fromLatin1(branch), QString::fromLatin1(service), day(month), day(limit),
                 QString::fromLatin1(rest));
    };
    // Two days back is later than a limit of today minus 3, so the 0001/00004 menu of the second
    // month counts as approved one day after its limit.
    const QString approvedAt =
        QLatin1Char('\'') + today.addDays(-2).toString(Qt::ISODate) + QStringLiteral("T09:15:00'");
    // Both %1 marks take the same timestamp, so the branch approval and the headquarters approval
    // fall on the same instant.
    const QString byBoth = QStringLiteral(", %1, 'ANA', %1").arg(approvedAt);
    return {
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0004', 'Leste')",
        "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0004', 'ANA')",
        "INSERT INTO PARAMPLANEJA (CDFILIAL, CDTIPOCUSTO, IDRESTRAPROVCARD) VALUES ('0004', '01', 'S')",
        "INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('CAPITAIS', 'Capitais')",
        "INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('NORTE', 'Região Norte')",
        "INSERT INTO FILIGRUP (CDGRUPFILI, CDFILIAL) VALUES ('CAPITAIS', '0001')",
        "INSERT INTO FILIGRUP (CDGRUPFILI, CDFILIAL) VALUES ('CAPITAIS', '0004')",
        "INSERT INTO FILIGRUP (CDGRUPFILI, CDFILIAL) VALUES ('NORTE', '0002')",
        "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0001', '00004', 'Desjejum')",
        "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0001', '00005', 'Merenda')",
        "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0004', '00001', 'Almoço Leste')",
        "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0004', '00002', 'Jantar Leste')",
        "INSERT INTO CATEPROD (CDCATEPROD, NMCATEPROD) VALUES ('FRITO', 'Frituras')",
        "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('PASTEL', 'Pastel', 'FRITO', 'UN')",
        "INSERT INTO RESTRCONTR (CDFILIAL, CDSERVFILI, IDTIPORESTR, CDPRODUTO, DSRESTRCONTR)"
        " VALUES ('0004', '00001', 'P', 'PASTEL', 'Sem pastel')",
        menu("0001", "00001", n, today.addDays(10)),
        menu("0001", "00004", n, today.addDays(10), qPrintable(byBoth)),
        menu("0001", "00005", n, today),
        menu("0002", "00001", n, today.addDays(-1)),
        menu("0004", "00001", n, today.addDays(10)),
        menu("0004", "00002", n, today.addDays(10)),
        QStringLiteral(
            "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO)"
            " VALUES ('0004', '00001', %1, %2, 'PASTEL', 1, 100)")
            .arg(day(n), day(n.addDays(3))),
        menu("0001", "00001", n.addMonths(1), today.addDays(-1)),
        menu("0001", "00004", n.addMonths(1), today.addDays(-3), qPrintable(byBoth)),
        menu("0002", "00001", n.addMonths(1), today.addDays(10)),
        menu("0001", "00001", n.addMonths(2), today.addDays(10), qPrintable(byBoth)),
        menu("0002", "00001", n.addMonths(2), today.addDays(10)),
        menu("0001", "00001", QDate(2024, 3, 1), QDate(2024, 3, 15), ", '2024-03-15T14:32:00', 'ANA', NULL"),
    };
}

// Run this after approvalMenus: the UPDATE has no WHERE and touches just the rows present at that
// time, and the PARAMPLANEJA row of 0004 comes from there. BIA gains the release right through a
// new group, LB, the same way ANA holds hers through GE.
QStringList ModuleFixture::costTargets()
{
    return {
        "UPDATE PARAMPLANEJA SET IDCONSPROD = 'S'",
        "INSERT INTO CUSTPROD (CDPRODUTO, CDTIPOCUSTO, DTINIVIGE, VRCUSTUNIT) VALUES ('PASTEL', '03', '2020-01-01', 2.0)",
        "INSERT INTO METACUSTO (CDFILIAL, CDSERVFILI, VRCUSTPADR, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA) VALUES"
        " ('0001', '00001', 10, 0, 0), ('0001', '00005', 10, 5, 5), ('0004', '00001', 2, 0, 0), ('0004', '00002', 10, 0, 0)",
        "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('LB', 'Liberam fora da meta')",
        "INSERT INTO OPERGRUP (CDGRUPOPER, CDOPERADOR) VALUES ('LB', 'BIA')",
        "INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('LB', 'LIBERA_CAR_FOR_META')",
    };
}

QStringList ModuleFixture::manyMenus(int rows)
{
    // The recursive query counts from 1 up to rows, so 3 yields services 00001, 00002 and 00003.
    // Its first row does not depend on the limit, so 0 still produces one service.
    const QString series =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(rows);
    return {
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0009', 'Muitos')",
        "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0009', 'ANA')",
        series
            + "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) SELECT '0009', printf('%05d', i), 'Serviço ' || i FROM n",
        series
            + "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI)"
              " SELECT '0009', printf('%05d', i), '2030-01-01', '2029-12-25' FROM n",
    };
}

// Used both when setUp registers an operator and when login signs in, so the two cannot drift
// apart; ANA gets senha-ana.
QString ModuleFixture::passwordOf(const QString &operador) { return QStringLiteral("senha-") + operador.toLower(); }

// Each step returns its error text at once, and the steps after it are not run.
QString ModuleFixture::setUp(const QList<std::pair<QString, QString>> &environment)
{
    m_server = std::make_unique<TestServer>();
    // The variables are set before init and start, so they are in place before the server process
    // runs.
    for (const auto &[name, value] : environment)
        m_server->setEnvironment(name, value);
    if (!m_server->init())
        return m_server->error();
    for (const char *op : {"ANA", "BIA"}) {
        const QString code = QString::fromLatin1(op);
        if (!m_server->addOperator(code, code + QStringLiteral(" Souza"), passwordOf(code)))
            return m_server->error();
    }
    // The company rows are written before start, so the server finds them from its first moment.
    if (const QString failed = exec(kCompany); !failed.isEmpty())
        return failed;
    if (!m_server->start())
        return m_server->error();
    return {};
}

// Stops at the first statement that fails and returns its SQL followed by the database error.
// There is no explicit transaction, so statements that ran before it stay in the database.
QString ModuleFixture::exec(const QStringList &statements) const
{
    QString failed;
    {
        // The inner block makes the query and the connection handle go out of scope before
        // removeDatabase, which Qt requires; otherwise it warns that the connection is still in
        // use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("module-fixture"));
        db.setDatabaseName(database());
        if (!db.open())
            return db.lastError().text();
        QSqlQuery q(db);
        for (const QString &sql : statements) {
            if (!q.exec(sql)) {
                failed = sql + QStringLiteral(": ") + q.lastError().text();
                break;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("module-fixture"));
    return failed;
}

// Errors come back as text in the same list, so a failed query shows up as an unexpected row in
// the comparison. Values are joined without quoting, so one value containing a blank looks like
// two.
QStringList ModuleFixture::rows(const QString &sql) const
{
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("module-fixture-rows"));
        db.setDatabaseName(database());
        if (!db.open())
            return {db.lastError().text()};
        QSqlQuery q(db);
        // After a failed exec the query is not active and next() returns false, so the error text
        // is the sole entry.
        if (!q.exec(sql))
            out << q.lastError().text();
        while (q.next()) {
            QStringList values;
            // A row holding 0001 and a null becomes "0001 -", which keeps a null apart from an
            // empty string.
            for (int i = 0; i < q.record().count(); ++i)
                values << (q.isNull(i) ? QStringLiteral("-") : q.value(i).toString());
            out << values.join(QLatin1Char(' '));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("module-fixture-rows"));
    return out;
}

// The branch is not checked against FILIOPER here, so a test can place an operator in any branch.
host::Session ModuleFixture::login(const QString &operador, const QString &filial, bool moduFili) const
{
    host::Session s = host::login(QStringLiteral("127.0.0.1"), m_server->port(), operador, passwordOf(operador));
    // These fields are filled in whatever the server answered, so a set filiProc does not show
    // that the login succeeded.
    s.filiProc = filial;
    s.moduFili = moduFili;
    s.idioma = QStringLiteral("PT");
    return s;
}
