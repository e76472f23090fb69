// A workstation without the database: the host's database module through the real
// planning-server, whose SQLite file lies in a folder the host is never given. The look-ups
// of the screens and a report's data come back over the session; the module opens no
// database connection.

#include "planning_fixture.h"

#include "host/data/data_set_error.h"
#include "host/db/adoib_query.h"
#include "host/db/dtm_db_geral.h"
#include "host/net/login.h"
#include "host/report/report_data.h"
#include "host/report/report_definition.h"
#include "host/services/branch_check.h"
#include "host/context/errors.h"
#include "host/context/services.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QTest>

using namespace host;
using namespace host::report;

namespace {

// ANA works for 0002 and may store report definitions; CAIO works for 0010 and may not.
const QStringList Company = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0002', 'Campinas'), ('0010', 'Recife')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES"
    " ('ANA', 'Ana Teste', '{HASH:senha da Ana}'), ('CAIO', 'Caio Recife', '{HASH:senha do Caio}')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA'), ('0010', 'CAIO')",
    "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('05', 'Relatórios')",
    "INSERT INTO OPERGRUP (CDGRUPOPER, CDOPERADOR) VALUES ('05', 'ANA')",
    "INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('05', 'ALTERA_RELATORIO')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDSERVATIV, IDCARDDESCENTR) VALUES"
    " ('0002', 'ALM01', 'Almoço', 'S', 'S'), ('0002', 'JAN01', 'Jantar', 'S', 'S')",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES ('0002', 'ALM01', '2024-03-01', '2024-02-25')",
    "INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR) VALUES"
    " ('0002', 'ALM01', '2024-03-01', 'A', 'ANA', '2024-02-20T14:32:00')",
};

// Reads a report definition from the share folder beside the program's own folder. If the file
// can't be opened, the result is empty and no error is raised here.
QByteArray installed(const QString &file)
{
    QFile f(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/planning/reports/") + file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs f and turns the expected kinds of error into text, so a test can check the kind and the
// message with one startsWith. A server error begins with its code, as in "forbidden: ", the
// others with "data set: " or "report: ". Exceptions of other types pass through.
template <typename F>
QString raised(F f)
{
    try {
        f();
    } catch (const ServerError &e) {
        return e.code() + QStringLiteral(": ") + e.message();
    } catch (const DataSetError &e) {
        return QStringLiteral("data set: ") + QString::fromUtf8(e.what());
    } catch (const ReportError &e) {
        return QStringLiteral("report: ") + QString::fromUtf8(e.what());
    }
    // Nothing was thrown. The empty text matches none of the prefixes the tests look for, so a
    // refusal that fails to come fails the test.
    return {};
}

} // namespace

// One server, one database module and one session serve all the tests, which run in the order they
// are declared. Each expects ANA to be logged in, so a test that switches operator has to log her
// in again. What one test stores stays in the server's database for those after it.
class tst_DBGeralServer : public QObject {
    Q_OBJECT

    PlanningFixture m_fixture;
    // Holds plain pointers to the database module, and is itself installed by pointer, so
    // cleanupTestCase takes both back before these members are destroyed.
    Services m_services;
    TdtmDBGeral m_db;

    // Replaces the session in the services, so later requests are made as this operator. The port
    // comes from the fixture, which must have been set up by then.
    void logIn(const QString &op, const QString &password)
    {
        m_services.setSession(login(QStringLiteral("127.0.0.1"), m_fixture.port(), op, password));
    }

    // The rows of PLA07601's log section for 0002 in 03/2024 under def.
    QStringList logRows(const ReportDefinition &def)
    {
        // The definition says which parameters exist, and the loop gives each of them a value: the
        // branch, the two ends of March 2024, and the text "T" for any other.
        ReportParams params(def.parameterNames());
        for (const QString &name : params.names()) {
            // A reference, so the value is set in params itself and not in a copy.
            ReportParam &p = params.ParamByName(name);
            if (name == QLatin1String("P_CDFILIAL"))
                p.setAsString(QStringLiteral("0002"));
            else if (name == QLatin1String("P_DTINICIAL"))
                p.setAsDate(QDate(2024, 3, 1));
            else if (name == QLatin1String("P_DTFINAL"))
                p.setAsDate(QDate(2024, 3, 31));
            else
                p.setAsString(QStringLiteral("T"));
        }
        // sqlCursors gives back a function that opens the cursor of a section. It is called here
        // for the first section, which is the log.
        const auto cursor = sqlCursors(def, params, m_db)(def.sections.front());
        QStringList rows;
        // The column positions are the same for each row, so they are looked up once, before the
        // loop.
        const int service = cursor->indexOf(QStringLiteral("CDSERVFILI"));
        const int action = cursor->indexOf(QStringLiteral("DSACAO"));
        // next() comes before the first read: the cursor starts ahead of the first row and returns
        // false after the last.
        while (cursor->next())
            rows << cursor->value(service).toString() + QLatin1Char(' ') + cursor->value(action).toString();
        return rows;
    }

private Q_SLOTS:
    // The order matters. The server has to be running before there is a port to log in to, and the
    // services hold the module before the login puts a session beside it.
    void initTestCase()
    {
        // setUp returns the reason for a failure, or an empty text. If this check fails, Qt Test
        // skips the test functions.
        const QString failed = m_fixture.setUp(QStringLiteral("sqlite"), Company);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        Services::install(&m_services);
        m_db.openThroughServer();
        m_services.setDatabase(&m_db);
        logIn(QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
    }

    void cleanupTestCase()
    {
        // Both pointers are cleared while the objects still exist, so the services are not left
        // pointing at a module that is being destroyed.
        m_services.setDatabase(nullptr);
        Services::install(nullptr);
        // the host's module never opened a database: the only connection is the fixture's own
        QVERIFY(!m_db.database().isValid());
        for (const QString &name : QSqlDatabase::connectionNames())
            QVERIFY2(!name.startsWith(QLatin1String("dtmDBGeral")), qPrintable(name));
    }

    void lookUps()
    {
        // The module counts as open although no database connection stands behind it, which
        // cleanupTestCase checks at the end.
        QVERIFY(m_db.isOpen() && m_db.throughServer());
        QCOMPARE(ValidaFilial(QStringLiteral("0002"), QStringLiteral("ANA"), false), QStringLiteral("Campinas"));
        // The operator named is the one logged in, but branch 0010 is linked to CAIO alone, so the
        // refusal comes back with the server's code.
        QVERIFY(raised([] {
                    ValidaFilial(QStringLiteral("0010"), QStringLiteral("ANA"), false);
                }).startsWith("forbidden: "));

        TADOIBQuery q;
        q.setObjectName(QStringLiteral("qryFilial"));
        // The query is chosen by its catalog name and not by writing SQL. Its one declared field
        // is NMFILIAL, but CDFILIAL from the result can be read too.
        q.setStatement(QStringLiteral("PLA07610.qryFilial"));
        q.addField(QStringLiteral("NMFILIAL"), wire::FieldType::String, 30);
        q.ParamByName(QStringLiteral("P_CDOPERADOR")).setAsString(QStringLiteral("ANA"));
        q.Open();
        // ANA is linked to one branch in the seeded tables, so one row comes back.
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldByName(QStringLiteral("CDFILIAL"))->asString(), QStringLiteral("0002"));
        QCOMPARE(q.fieldByName(QStringLiteral("NMFILIAL"))->size(), 30); // the declared field, not the longest text

        // values take the declared types: a count declared as text; an undeclared one stays a number
        TADOIBQuery access;
        access.setStatement(QStringLiteral("host.qryValidaFilial"));
        access.addField(QStringLiteral("NRACESSO"), wire::FieldType::String, 5);
        access.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("0002"));
        access.ParamByName(QStringLiteral("P_CDOPERADOR")).setAsString(QStringLiteral("ANA"));
        access.Open();
        QVERIFY(access.fieldByName(QStringLiteral("NRACESSO"))->value().isText());
        // The count is 1, for the single row linking ANA to 0002, and arrives as the text "1"
        // because of the declaration above.
        QCOMPARE(access.fieldByName(QStringLiteral("NRACESSO"))->asString(), QStringLiteral("1"));
        TADOIBQuery undeclared;
        undeclared.setStatement(QStringLiteral("host.qryValidaFilial"));
        undeclared.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("0002"));
        undeclared.ParamByName(QStringLiteral("P_CDOPERADOR")).setAsString(QStringLiteral("ANA"));
        undeclared.Open();
        QCOMPARE(undeclared.fieldByName(QStringLiteral("NRACESSO"))->type(), wire::FieldType::Integer);
    }

    void statementsNotHeld()
    {
        TADOIBQuery q;
        // The message names the query by its object name, so this has to be set for the text
        // compared below.
        q.setObjectName(QStringLiteral("qryOperadores"));
        q.SQL = {QStringLiteral("SELECT CDOPERADOR, DSHASHSENHA FROM OPERADOR")};
        QVERIFY(raised([&] { q.Open(); }).startsWith("data set: A consulta qryOperadores não está entre"));
        // a catalog statement whose text was changed is no longer that statement
        q.setStatement(QStringLiteral("PLA07600.qryParamGeral"));
        // Opens the statement unchanged first, which shows that the refusal below comes from the
        // changed text and not from the statement or its parameters.
        q.Open();
        // setStatement has filled SQL with the catalog's lines, so changing just the last one is
        // enough to make the text differ.
        q.SQL.last() = QStringLiteral("WHERE  CDPARGERAL = '0002' ");
        QVERIFY(raised([&] { q.Open(); }).startsWith("data set: "));
    }

    void reportData()
    {
        const ReportDefinition def =
            ReportDefinition::parse(installed(QStringLiteral("PLA07601.QR2")), QStringLiteral("PLA07601.QR2"));
        // The one seeded log entry is for month 2024-03-01, the first day of the range asked for,
        // and its action "A" is shown as "Aprovação".
        QCOMPARE(logRows(def), QStringList{QStringLiteral("ALM01 Aprovação")});
    }

    // Follows a changed report through its stages: refused while it is only local, still refused
    // after an operator without the right has tried to store it, and accepted once ANA has stored
    // it.
    void editedReport()
    {
        QJsonObject json =
            ReportDefinition::parse(installed(QStringLiteral("PLA07601.QR2")), QStringLiteral("PLA07601.QR2")).source;
        // Qt's JSON classes are values, so each level taken out here is a copy. The change has to
        // be put back from the inside out, lines into query, query into section and section into
        // sections, or the document would stay as it was.
        QJsonArray sections = json.value(QLatin1String("sections")).toArray();
        QJsonObject section = sections[0].toObject();
        QJsonObject query = section.value(QLatin1String("query")).toObject();
        QJsonArray lines = query.value(QLatin1String("sql")).toArray();
        lines.append(QStringLiteral("       , L.CDOPERADOR")); // the order by one more key
        query.insert(QStringLiteral("sql"), lines);
        section.insert(QStringLiteral("query"), query);
        sections[0] = section;
        json.insert(QStringLiteral("sections"), sections);
        const QByteArray edited = QJsonDocument(json).toJson();
        // Parsed under the name of the installed report, so the edited text competes with the one
        // the server already knows for that name.
        const ReportDefinition def = ReportDefinition::parse(edited, QStringLiteral("PLA07601.QR2"));

        // ANA has the right to store reports, but that alone doesn't let an altered query run.
        QVERIFY(raised([&] {
                    logRows(def);
                }).startsWith("report: Relatório PLA07601.QR2, seção log: A consulta do relatório não está"));
        // CAIO is not in the group that holds ALTERA_RELATORIO, so the server refuses to store it
        // for him.
        logIn(QStringLiteral("CAIO"), QStringLiteral("senha do Caio"));
        QVERIFY(raised([&] {
                    m_db.storeReportDefinition(QStringLiteral("PLA07601.QR2"), edited);
                }).startsWith("forbidden: "));
        logIn(QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
        // Back as ANA, the query is refused as before, so the failed attempt left nothing behind.
        QVERIFY(raised([&] { logRows(def); }).startsWith("report: "));

        m_db.storeReportDefinition(QStringLiteral("PLA07601.QR2"), edited);
        // The same definition object now works, since what changed is on the server. With one more
        // sort key and a single log entry, the rows are the same as in reportData.
        QCOMPARE(logRows(def), QStringList{QStringLiteral("ALM01 Aprovação")});
    }
};

// Session, queries and report data need no window, so a QCoreApplication will do; it also supplies
// the program folder that installed() starts from.
QTEST_GUILESS_MAIN(tst_DBGeralServer)
#include "tst_dbgeral_server.moc"
