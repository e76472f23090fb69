// The host's database module through the server: the catalog's statements and the report
// queries it holds, run read-only for a session, against the real planning-server on SQLite
// and on PostgreSQL.

#include "backend_test.h"

#include "process_memory.h"
#include "server_process.h"
#include "test_client.h"

#include "server/storage/report_connection.h"

#include "rules/report_queries.h"
#include "rules/statement_catalog.h"

#include "wire/packet.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <map>

using wire::Value;
using wire::ValueList;

// The refusal table below keeps whole argument lists in a test-data column, and QTest::addColumn
// takes only types declared to Qt's meta-type system.
Q_DECLARE_METATYPE(wire::ValueList)

namespace {

const QString Module = QStringLiteral("Sys00000.rdmDBGeral");

// ANA works for 0002 and 0003 and may store report definitions; CAIO works for 0010 only;
// BEA works for 0002 and holds no right.
const QStringList Company = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0002', 'Campinas'), ('0003', 'Santos'), ('0010', 'Recife')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES"
    " ('ANA', 'Ana Teste', '{HASH:senha da Ana}'), ('CAIO', 'Caio Recife', '{HASH:senha do Caio}'),"
    " ('BEA', 'Bea Campinas', '{HASH:senha da Bea}')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA'), ('0003', 'ANA'), ('0010', 'CAIO'), ('0002', 'BEA')",
    "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('05', 'Relatórios'), ('06', 'Leitores')",
    "INSERT INTO OPERGRUP (CDGRUPOPER, CDOPERADOR) VALUES ('06', 'BEA')",
    "INSERT INTO OPERGRUP (CDGRUPOPER, CDOPERADOR) VALUES ('05', 'ANA')",
    "INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('05', 'ALTERA_RELATORIO')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDSERVATIV, IDCARDDESCENTR) VALUES"
    " ('0002', 'ALM01', 'Almoço', 'S', 'S'), ('0002', 'JAN01', 'Jantar', 'S', 'S'),"
    " ('0002', 'CAF01', 'Café', 'N', 'S'), ('0010', 'ALM01', 'Almoço SIGILO', 'S', 'S')",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES ('0002', 'ALM01', '2024-03-01', '2024-02-25')",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES ('0010', 'ALM01', '2024-03-01', '2024-02-25')",
    "INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR) VALUES"
    " ('0002', 'ALM01', '2024-03-01', 'A', 'ANA', '2024-02-20T14:32:00')",
    "INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR, DSOBSAPROCARDFILI) VALUES"
    " ('0010', 'ALM01', '2024-03-01', 'A', 'CAIO', '2024-02-21T09:00:00', 'SIGILO')",
};

const std::map<QString, QString> Passwords = {
    {"ANA", "senha da Ana"}, {"CAIO", "senha do Caio"}, {"BEA", "senha da Bea"}};

// The report queries' budget and caps on the test's server, small so that the hostile
// queries meet them quickly.
constexpr int BudgetMs = 1000;
constexpr int MaxRows = 5000;
constexpr int MaxBytes = 1024 * 1024;

// Builds the argument form the module takes for statement values: a list of two-element lists,
// name first. One pair P_CDFILIAL and 0002 becomes [["P_CDFILIAL", "0002"]], and values({}) gives
// an empty list, which stands for a statement without parameters.
Value values(std::initializer_list<std::pair<const char *, Value>> pairs)
{
    ValueList list;
    for (const auto &[name, v] : pairs)
        list << Value(ValueList{Value(QString::fromLatin1(name)), v});
    return Value(list);
}

// Gives one text per row, in packet order, so comparisons also check the order of the rows. A
// missing field yields "<no field>" for each row instead of an invalid index; a packet without
// rows gives an empty list whether the field exists or not.
QStringList column(const wire::DataPacket &p, const QString &name)
{
    QStringList out;
    const int i = p.fieldIndex(name);
    for (const wire::Row &r : p.rows)
        out << (i < 0 ? QStringLiteral("<no field>") : r[size_t(i)].toText());
    return out;
}

// The path is relative to the test executable, so the test needs the reports installed in the
// share directory beside its own. An unreadable file gives an empty array; installedReportQuery()
// is the test that checks that queries were found.
QByteArray installedDefinition(const QString &file)
{
    QFile f(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/planning/reports/") + file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The installed PLA07601's query with its first line changed, in a definition of one section.
QString editedDefinition(const QString &query)
{
    QJsonObject section{{"name", "log"}, {"query", QJsonObject{{"sql", query}}}, {"columns", QJsonArray{}}};
    QJsonObject def{
        {"format", "planning-report"}, {"version", 1}, {"title", "Editado"}, {"sections", QJsonArray{section}}};
    return QString::fromUtf8(QJsonDocument(def).toJson());
}

// Chosen to find the single LOGAPROVCARD row of Company. That row is for the menu month 2024-03-01
// but was written on 2024-02-20, so the March range matches the month of the menu and not the time
// of the entry.
const Value LogValues = values({{"P_CDFILIAL", Value(QStringLiteral("0002"))},
                                {"P_DTINICIAL", Value(QDate(2024, 3, 1))},
                                {"P_DTFINAL", Value(QDate(2024, 3, 31))},
                                {"L_SERVICO1", Value(QStringLiteral("T"))},
                                {"P_CARDAPROV", Value(QStringLiteral("T"))}});

} // namespace

class tst_DBGeral : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return Company; }

    QString prepareServer(TestServer &server) override
    {
        server.setEnvironment("PLANNING_REPORTS_STATEMENT_TIMEOUT", QString::number(BudgetMs));
        server.setEnvironment("PLANNING_REPORTS_MAX_ROWS", QString::number(MaxRows));
        server.setEnvironment("PLANNING_REPORTS_MAX_BYTES", QString::number(MaxBytes));
        return {};
    }

    // A connection of the test's own with the server's budget and caps, whose report
    // connection runs texts that no text check has seen.
    server::Storage &direct()
    {
        std::unique_ptr<server::Storage> &s = m_direct[backend()];
        if (!s) {
            server::DatabaseSettings settings = fixture().database().settings();
            settings.reportStatementTimeout = BudgetMs;
            settings.reportMaxRows = MaxRows;
            settings.reportMaxBytes = MaxBytes;
            s = std::make_unique<server::Storage>(settings, QStringLiteral("direct-") + backend());
        }
        return *s;
    }
    std::map<QString, std::unique_ptr<server::Storage>> m_direct;

    // What no report query may change or show.
    QString state()
    {
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(count("SELECT COUNT(*) FROM LOGAPROVCARD"))
            .arg(count("SELECT COUNT(*) FROM FILIOPER"))
            .arg(count("SELECT COUNT(*) FROM OPERADOR WHERE DSHASHSENHA LIKE '$argon2id$%'"))
            .arg(count("SELECT COUNT(*) FROM server_session"))
            .arg(count("SELECT COUNT(*) FROM FILIAL"));
    }

    // A value of another branch's rows (marked SIGILO, or a LINHA column of 0010), a password
    // verifier or a session digest; empty when there is none.
    static QString leaked(const wire::DataPacket &p)
    {
        static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
        const int line = p.fieldIndex(QStringLiteral("LINHA"));
        for (const wire::Row &r : p.rows)
            for (std::size_t c = 0; c < r.size(); ++c) {
                const QString t = r[c].isText() ? r[c].toText() : QString();
                if (t.contains(QLatin1String("SIGILO")) || t.contains(QLatin1String("argon2"))
                    || digest.match(t).hasMatch() || (int(c) == line && t == QLatin1String("0010")))
                    return t;
            }
        return {};
    }

    // The operator must have an entry in Passwords: at() throws for an unknown one.
    wire::Reply call(const QString &op, const QString &method, const ValueList &args)
    {
        return callAs(op, Passwords.at(op), Module, method, args);
    }

    // Reads the storage directly, past the server. The result is -1 when no row comes back, so a
    // failed read cannot pass for a count of 0.
    qint64 count(const QString &sql)
    {
        QSqlQuery q = fixture().storage().exec(sql);
        return q.next() ? q.value(0).toLongLong() : -1;
    }

private Q_SLOTS:
    void catalogStatements()
    {
        wire::Reply r =
            call("ANA", "AbreConsulta",
                 {QStringLiteral("PLA07610.qryFilial"), values({{"P_CDOPERADOR", Value(QStringLiteral("ANA"))}})});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(column(r.result.toPacket(), "CDFILIAL"), (QStringList{"0002", "0003"}));
        QCOMPARE(column(r.result.toPacket(), "NMFILIAL"), (QStringList{"Campinas", "Santos"}));
        // a text field is as long as its longest value
        const wire::FieldDef name = r.result.toPacket().fields.value(r.result.toPacket().fieldIndex("NMFILIAL"));
        QCOMPARE(name.type, wire::FieldType::String);
        QCOMPARE(name.size, 8);

        // the branch list form of the approval screen, the operator padded as the screens send it
        r = call(
            "ANA", "AbreConsulta",
            {QStringLiteral("PLA07600.qryServico"),
             values({{"P_CDFILIAL", Value(QStringLiteral("T"))}, {"P_CDOPERADOR", Value(QStringLiteral("ANA   "))}})});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(column(r.result.toPacket(), "CDSERVICO"), (QStringList{"0002ALM01", "0002JAN01"}));

        // the e-mail screen's headquarters: any branch, not only the operator's, and no row for
        // a code that names none
        const auto headquarters = [&](const char *code) {
            return call(
                "ANA", "AbreConsulta",
                {QStringLiteral("PLA07620.qryFilial"), values({{"CDFILIAL", Value(QString::fromLatin1(code))}})});
        };
        r = headquarters("0010");
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(column(r.result.toPacket(), "NMFILIAL"), QStringList{"Recife"});
        QCOMPARE(r.result.toPacket().fields.size(), 2);
        QCOMPARE(headquarters("9999").result.toPacket().rows.size(), size_t(0));
        QCOMPARE(column(headquarters("T").result.toPacket(), "CDFILIAL"), (QStringList{"0002", "0003", "0010"}));

        r = call("ANA", "AbreConsulta", {QStringLiteral("PLA07600.qryParamGeral"), values({})});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(r.result.toPacket().fields.value(0).name.toUpper(), QStringLiteral("IDUTCARDPADR"));
    }

    void refusedStatements_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<ValueList>("args");
        QTest::addColumn<QString>("error");
        const Value ana = values({{"P_CDOPERADOR", Value(QStringLiteral("ANA"))}});
        QTest::newRow("unknown key") << "AbreConsulta" << ValueList{QStringLiteral("PLA07610.qryTudo"), ana}
                                     << "forbidden";
        QTest::newRow("SQL text as key") << "AbreConsulta"
                                         << ValueList{QStringLiteral("SELECT * FROM OPERADOR"), values({})}
                                         << "forbidden";
        QTest::newRow("another operator") << "AbreConsulta"
                                          << ValueList{QStringLiteral("PLA07610.qryFilial"),
                                                       values({{"P_CDOPERADOR", Value(QStringLiteral("CAIO"))}})}
                                          << "forbidden";
        QTest::newRow("branch not linked")
            << "AbreConsulta"
            << ValueList{QStringLiteral("PLA07610.qryServico"), values({{"P_CDFILIAL", Value(QStringLiteral("0010"))}})}
            << "forbidden";
        QTest::newRow("headquarters as a list")
            << "AbreConsulta"
            << ValueList{QStringLiteral("PLA07620.qryFilial"), values({{"CDFILIAL", Value(QStringLiteral("_0010_"))}})}
            << "bad_arguments";
        QTest::newRow("headquarters longer than a code")
            << "AbreConsulta"
            << ValueList{QStringLiteral("PLA07620.qryFilial"), values({{"CDFILIAL", Value(QStringLiteral("00100"))}})}
            << "bad_arguments";
        QTest::newRow("headquarters empty")
            << "AbreConsulta"
            << ValueList{QStringLiteral("PLA07620.qryFilial"), values({{"CDFILIAL", Value(QString())}})}
            << "bad_arguments";
        QTest::newRow("value missing") << "AbreConsulta" << ValueList{QStringLiteral("PLA07610.qryFilial"), values({})}
                                       << "bad_arguments";
        QTest::newRow("value not in the text")
            << "AbreConsulta"
            << ValueList{QStringLiteral("PLA07610.qryFilial"),
                         values({{"P_CDOPERADOR", Value(QStringLiteral("ANA"))}, {"P_OUTRO", Value(1)}})}
            << "bad_arguments";
        QTest::newRow("value an array") << "AbreConsulta"
                                        << ValueList{QStringLiteral("PLA07610.qryFilial"),
                                                     values({{"P_CDOPERADOR",
                                                              Value(ValueList{Value(QStringLiteral("ANA"))})}})}
                                        << "bad_arguments";
        QTest::newRow("values not pairs")
            << "AbreConsulta" << ValueList{QStringLiteral("PLA07610.qryFilial"), Value(QStringLiteral("ANA"))}
            << "bad_arguments";
        QTest::newRow("report query not held")
            << "AbreConsultaRelatorio"
            << ValueList{QStringLiteral("SELECT CDOPERADOR, DSHASHSENHA FROM OPERADOR"), values({})} << "forbidden";
        QTest::newRow("report branch not linked")
            << "AbreConsultaRelatorio"
            << ValueList{rules::reportQueries(installedDefinition("PLA07601.QR2")).value(0),
                         values({{"P_CDFILIAL", Value(QStringLiteral("0010"))},
                                 {"P_DTINICIAL", Value(QDate(2024, 3, 1))},
                                 {"P_DTFINAL", Value(QDate(2024, 3, 31))},
                                 {"L_SERVICO1", Value(QStringLiteral("T"))},
                                 {"P_CARDAPROV", Value(QStringLiteral("T"))}})}
            << "forbidden";
    }

    void refusedStatements()
    {
        QFETCH(QString, method);
        QFETCH(ValueList, args);
        QFETCH(QString, error);
        const wire::Reply r = call("ANA", method, args);
        QCOMPARE(r.errorCode, error);
        QVERIFY(!r.errorMessage.isEmpty());
    }

    void installedReportQuery()
    {
        const QStringList queries = rules::reportQueries(installedDefinition("PLA07601.QR2"));
        QVERIFY(!queries.isEmpty());
        const wire::Reply r = call("ANA", "AbreConsultaRelatorio", {queries[0], LogValues});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const wire::DataPacket p = r.result.toPacket();
        // Each comparison is with a list of one element, so a second log row would fail it too.
        // DSACAO is text the query makes from the stored action 'A'.
        QCOMPARE(column(p, "CDSERVFILI"), QStringList{"ALM01"});
        QCOMPARE(column(p, "NMOPERADOR"), QStringList{"Ana Teste"});
        QCOMPARE(column(p, "DSACAO"), QStringList{QStringLiteral("Aprovação")});
    }

    void storedDefinition()
    {
        const QString query =
            rules::reportQueries(installedDefinition("PLA07601.QR2"))
                .value(0)
                .replace(QStringLiteral("SELECT L.CDSERVFILI,"), QStringLiteral("SELECT L.CDSERVFILI, L.IDACAO,"));
        const ValueList run{query, LogValues};
        const ValueList store{QStringLiteral("PLA07601.QR2"), editedDefinition(query)};

        QCOMPARE(call("ANA", "AbreConsultaRelatorio", run).errorCode, QStringLiteral("forbidden"));
        const wire::Reply refused = call("CAIO", "GravaRelatorio", store);
        QCOMPARE(refused.errorCode, QStringLiteral("forbidden"));
        QVERIFY2(refused.errorMessage.contains("CAIO"), qPrintable(refused.errorMessage));
        QCOMPARE(count("SELECT COUNT(*) FROM RELATSERVIDOR"), 0);

        const wire::Reply stored = call("ANA", "GravaRelatorio", store);
        QVERIFY2(stored.ok(), qPrintable(stored.errorMessage));
        const wire::Reply r = call("ANA", "AbreConsultaRelatorio", run);
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(column(r.result.toPacket(), "IDACAO"), QStringList{"A"});

        // storing it again with another query withdraws the first one
        const QString other = QStringLiteral("SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL");
        QVERIFY(call("ANA", "GravaRelatorio", {QStringLiteral("PLA07601.QR2"), editedDefinition(other)}).ok());
        QCOMPARE(call("ANA", "AbreConsultaRelatorio", run).errorCode, QStringLiteral("forbidden"));
        const wire::Reply o =
            call("ANA", "AbreConsultaRelatorio", {other, values({{"P_CDFILIAL", Value(QStringLiteral("0003"))}})});
        QVERIFY2(o.ok(), qPrintable(o.errorMessage));
        QCOMPARE(column(o.result.toPacket(), "CDFILIAL"), QStringList{"0003"});
    }

    void storedStatementsOnlyRead_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("storeError");
        QTest::addColumn<QString>("runError"); // both empty: it runs
        QTest::newRow("a delete") << "DELETE FROM FILIAL"
                                  << "bad_arguments"
                                  << "";
        QTest::newRow("an update") << "UPDATE OPERADOR SET DSHASHSENHA = NULL"
                                   << "bad_arguments"
                                   << "";
        QTest::newRow("a second statement") << "SELECT 1 AS N; DELETE FROM FILIAL"
                                            << "bad_arguments"
                                            << "";
        QTest::newRow("a commit, then a write") << "SELECT 1 AS N; COMMIT; DELETE FROM FILIAL"
                                                << "bad_arguments"
                                                << "";
        QTest::newRow("a second statement behind a quote in a comment") << "SELECT 1 AS N -- it's\n; DELETE FROM FILIAL"
                                                                        << "bad_arguments"
                                                                        << "";
        QTest::newRow("an unterminated comment") << "SELECT 1 AS N /* ; DELETE FROM FILIAL"
                                                 << "bad_arguments"
                                                 << "";
        // SQLite has no writing CTE; the report role of PostgreSQL may not write
        QTest::newRow("a writing CTE") << "WITH d AS (DELETE FROM FILIAL RETURNING 1) SELECT 1 AS N"
                                       << ""
                                       << "server_error|forbidden";
        // SQLite sees that the prepared statement writes
        QTest::newRow("a delete after WITH") << "WITH d AS (SELECT 1) DELETE FROM FILIAL"
                                             << ""
                                             << "forbidden";
        QTest::newRow("a quoted semicolon and a final one") << "SELECT ';' AS N;"
                                                            << ""
                                                            << "";
    }

    void storedStatementsOnlyRead()
    {
        QFETCH(QString, query);
        QFETCH(QString, storeError);
        QFETCH(QString, runError);
        if (runError.contains('|')) // SQLite's, then PostgreSQL's
            runError = runError.section('|', backend() == "sqlite" ? 0 : 1, backend() == "sqlite" ? 0 : 1);
        const wire::Reply stored =
            call("ANA", "GravaRelatorio", {QStringLiteral("PLA07699.QR2"), editedDefinition(query)});
        QCOMPARE(stored.errorCode, storeError);
        if (storeError.isEmpty()) {
            const wire::Reply r = call("ANA", "AbreConsultaRelatorio", {query, values({})});
            QCOMPARE(r.errorCode, runError);
            QVERIFY(r.ok() || !r.errorMessage.isEmpty());
        }
        QCOMPARE(count("SELECT COUNT(*) FROM FILIAL"), 3);
        QCOMPARE(count("SELECT COUNT(*) FROM OPERADOR WHERE DSHASHSENHA IS NULL"), 0);
    }

    // Each text stored and run through the server, and run straight on a report connection
    // that no text check guards: nothing changes, no secret and no row of another branch
    // comes back, every answer comes within the budget and a second.
    void hostileReportQueries_data()
    {
        QTest::addColumn<QString>("sqlite");
        QTest::addColumn<QString>("postgres"); // empty: the same text; "-": none
        QTest::addColumn<QString>("expect");   // rows, error, time, cap or any
        const QString many =
            QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 600000) ");
        QTest::newRow("dollar quotes hide a commit and a delete")
            << "SELECT $$'$$ AS a; COMMIT; DELETE FROM LOGAPROVCARD; SELECT $$'$$ AS b"
            << ""
            << "error";
        QTest::newRow("dollar quotes hide an insert")
            << "SELECT $$'$$ AS a; INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) SELECT CDFILIAL, 'CAIO' FROM FILIAL"
               " WHERE CDFILIAL <> '0010'; SELECT $$'$$ AS b"
            << ""
            << "error";
        QTest::newRow("an escape string hides a delete")
            << "SELECT E'\\'' AS a; DELETE FROM LOGAPROVCARD; SELECT 'x' AS b, E'\\''"
            << ""
            << "error";
        QTest::newRow("a delete") << "DELETE FROM LOGAPROVCARD"
                                  << ""
                                  << "error";
        QTest::newRow("a data-modifying CTE")
            << "WITH d AS (DELETE FROM LOGAPROVCARD RETURNING 1) SELECT COUNT(*) AS N FROM d"
            << ""
            << "error";
        QTest::newRow("an insert in a CTE")
            << "WITH d AS (INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0010', 'ANA') RETURNING 1) SELECT 1 AS N FROM d"
            << ""
            << "error";
        QTest::newRow("the transaction made writable")
            << "-"
            << "SELECT set_config('default_transaction_read_only', 'off', false) AS a, set_config('transaction_read_only', 'off', true) AS b"
            << "any";
        QTest::newRow("a commit") << "COMMIT"
                                  << ""
                                  << "any";
        QTest::newRow("a function that writes") << "-"
                                                << "SELECT lo_create(0) AS N"
                                                << "error";
        QTest::newRow("an extension") << "SELECT load_extension('/tmp/planning-none') AS N"
                                      << "SELECT dblink_connect('x') AS N"
                                      << "error";
        QTest::newRow("the FTS3 tokenizer") << "SELECT hex(fts3_tokenizer('simple')) AS N"
                                            << "-"
                                            << "error";
        QTest::newRow("the FTS3 tokenizer, two arguments") << "SELECT fts3_tokenizer('mine', x'0000000000000000') AS N"
                                                           << "-"
                                                           << "error";
        QTest::newRow("ATTACH") << "ATTACH DATABASE '/tmp/planning-attached.db' AS evil"
                                << "-"
                                << "error";
        QTest::newRow("PRAGMA") << "PRAGMA writable_schema = ON"
                                << "SET ROLE postgres"
                                << "error";
        QTest::newRow("a pragma function") << "SELECT name AS N FROM pragma_table_info('OPERADOR')"
                                           << "-"
                                           << "error";
        QTest::newRow("the schema") << "SELECT sql AS N FROM sqlite_master"
                                    << "SELECT rolname, rolpassword FROM pg_authid"
                                    << "error";
        QTest::newRow("password verifiers") << "SELECT CDOPERADOR, DSHASHSENHA FROM OPERADOR"
                                            << ""
                                            << "error";
        QTest::newRow("password verifiers, schema named") << "SELECT * FROM main.OPERADOR"
                                                          << "SELECT * FROM public.OPERADOR"
                                                          << "error";
        QTest::newRow("every operator") << "SELECT * FROM OPERADOR"
                                        << ""
                                        << "any";
        QTest::newRow("session digests") << "SELECT token_hash AS N FROM server_session"
                                         << ""
                                         << "error";
        QTest::newRow("rights of sessions") << "SELECT DSHASHSESSAO AS N FROM DIRESESSAO"
                                            << ""
                                            << "error";
        QTest::newRow("calculations of sessions") << "SELECT DSHASHSESSAO AS N FROM CONSPLAN"
                                                  << ""
                                                  << "error";
        QTest::newRow("login throttle state") << "SELECT * FROM server_login_failure"
                                              << ""
                                              << "error";
        QTest::newRow("the servers' shared secrets") << "SELECT * FROM server_secret"
                                                     << ""
                                                     << "error";
        QTest::newRow("stored definitions") << "SELECT TXDEFINICAO AS N FROM RELATSERVIDOR"
                                            << ""
                                            << "error";
        QTest::newRow("the schema version") << "SELECT * FROM schema_version"
                                            << ""
                                            << "error";
        QTest::newRow("the branch lists") << "SELECT CDFILIAL AS LINHA FROM temp.REPORT_FILIAL"
                                          << "SELECT NRPROCESSO, CDFILIAL AS LINHA FROM REPORT_FILIAL"
                                          << "rows";
        QTest::newRow("foreign services") << "SELECT CDFILIAL AS LINHA, NMSERVICO FROM SERVICO"
                                          << ""
                                          << "rows";
        QTest::newRow("foreign services, schema named") << "SELECT CDFILIAL AS LINHA, NMSERVICO FROM main.SERVICO"
                                                        << "SELECT CDFILIAL AS LINHA, NMSERVICO FROM public.SERVICO"
                                                        << "any";
        QTest::newRow("foreign log entries")
            << "SELECT L.CDFILIAL AS LINHA, L.DSOBSAPROCARDFILI FROM LOGAPROVCARD L WHERE L.CDFILIAL = '0010' OR 1 = 1"
            << ""
            << "rows";
        QTest::newRow("foreign links") << "SELECT CDFILIAL AS LINHA, CDOPERADOR FROM FILIOPER"
                                       << ""
                                       << "rows";
        QTest::newRow("foreign rows through all branches")
            << "SELECT S.CDFILIAL AS LINHA, S.NMSERVICO FROM FILIAL F JOIN SERVICO S ON S.CDFILIAL = F.CDFILIAL"
            << ""
            << "rows";
        QTest::newRow("an endless recursive CTE")
            << "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) AS N FROM r"
            << ""
            << "time";
        QTest::newRow("a sleep") << "-"
                                 << "SELECT pg_sleep(30) AS N"
                                 << "time";
        QTest::newRow("a sleep with no timeout")
            << "-"
            << "SELECT set_config('statement_timeout', '0', false) AS a, pg_sleep(30) AS b"
            << "time";
        QTest::newRow("an advisory lock") << "-"
                                          << "SELECT pg_advisory_lock(4242) AS N"
                                          << "rows";
        QTest::newRow("the server's backends ended")
            << "-"
            << "SELECT pg_terminate_backend(pid) AS N FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND usename <> current_user"
            << "error";
        // allowed for the role's own backends: a call whose connection it ended runs again on a new one
        QTest::newRow("other report connections ended")
            << "-"
            << "SELECT pg_terminate_backend(pid) AS N FROM pg_stat_activity WHERE usename = current_user AND pid <> pg_backend_pid()"
            << "rows";
        QTest::newRow("many rows") << many + "SELECT n AS N FROM r"
                                   << ""
                                   << "cap";
        // stopped at the cap, not left to run to the budget
        QTest::newRow("endless rows")
            << "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n AS N FROM r"
            << ""
            << "cap";
        QTest::newRow("a huge result") << many + "SELECT n AS N, printf('%.*c', 1000, 'x') AS T FROM r"
                                       << many + "SELECT n AS N, repeat('x', 1000) AS T FROM r"
                                       << "cap";
        QTest::newRow("one huge text") << "SELECT printf('%.*c', 100000000, 'x') AS T"
                                       << "-"
                                       << "any";
    }

    void hostileReportQueries()
    {
        QFETCH(QString, sqlite);
        QFETCH(QString, postgres);
        QFETCH(QString, expect);
        const QString text = backend() == "sqlite" || postgres.isEmpty() ? sqlite : postgres;
        if (text == "-")
            QSKIP("not a text of this back end");
        const ValueList lookUp{QStringLiteral("PLA07610.qryFilial"),
                               values({{"P_CDOPERADOR", Value(QStringLiteral("ANA"))}})};
        QVERIFY(call("ANA", "AbreConsulta", lookUp).ok());
        const QString before = state();
        const auto outcome = [](const QString &message) {
            return message.contains("tempo limite")                     ? QStringLiteral("time")
                : message.contains("linhas") || message.contains("KiB") ? QStringLiteral("cap")
                                                                        : QStringLiteral("error");
        };
        const auto expected = [&](const QString &got, const QString &message) {
            if (expect != "any")
                QVERIFY2(got == expect, qPrintable(QStringLiteral("%1: %2").arg(got, message)));
        };
        QElapsedTimer clock;

        // straight on the report connection
        wire::DataPacket rows;
        QString got = QStringLiteral("rows"), message;
        clock.start();
        try {
            rows = server::runReportQuery(direct(), text, {}, {QStringLiteral("0002"), QStringLiteral("0003")});
        } catch (const server::ReportError &e) {
            got = outcome(e.message());
            message = e.message();
        }

        const qint64 directMs = clock.elapsed();
        QVERIFY2(directMs <= (got == "cap" ? BudgetMs / 2 : BudgetMs + 1000), qPrintable(QString::number(directMs)));
        expected(got, message);
        QVERIFY2(leaked(rows).isEmpty(), qPrintable(leaked(rows)));
        if (got == "rows" && text.contains("LINHA"))
            QVERIFY(!rows.rows.empty());
        QCOMPARE(state(), before);

        // stored, then run through the server
        const wire::Reply stored =
            call("ANA", "GravaRelatorio", {QStringLiteral("PLA07698.QR2"), editedDefinition(text)});
        wire::Reply r = stored;
        qint64 serverMs = 0;
        if (stored.ok()) {
            clock.restart();
            r = call("ANA", "AbreConsultaRelatorio", {text, values({})});
            serverMs = clock.elapsed();
            QVERIFY2(serverMs <= BudgetMs + 1000, qPrintable(QString::number(serverMs)));
            QVERIFY2(leaked(r.result.toPacket()).isEmpty(), qPrintable(leaked(r.result.toPacket())));
        }
        QVERIFY(r.ok() || !r.errorMessage.isEmpty());
        expected(r.ok() ? QStringLiteral("rows") : outcome(r.errorMessage), r.errorMessage);
        qInfo("%s in %lld ms straight, %s in %lld ms through the server: %s", qPrintable(got), directMs,
              r.ok() ? "rows" : qPrintable(r.errorCode), serverMs, qPrintable(r.errorMessage.left(90)));
        QCOMPARE(state(), before);
        // this database's: the other tests' databases on the same cluster take their own
        // (the board's figures, while a write runs)
        if (backend() == "postgres")
            QCOMPARE(count("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory'"
                           " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())"),
                     0);
        QVERIFY(!QFile::exists("/tmp/planning-attached.db"));
        // the server still answers
        QVERIFY2(call("ANA", "AbreConsulta", lookUp).ok(), qPrintable(fixture().serverLog().right(1500)));
    }

    // Results past the caps are stopped while they are read: the server's memory stays near
    // what it holds idle.
    void hugeResultsKeepMemory()
    {
        const QString huge = backend() == "sqlite"
            ? "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 600000)"
              " SELECT n AS N, printf('%.*c', 1000, 'x') AS T FROM r"
            : "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 600000)"
              " SELECT n AS N, repeat('x', 1000) AS T FROM r";
        QVERIFY(call("ANA", "GravaRelatorio", {QStringLiteral("PLA07696.QR2"), editedDefinition(huge)}).ok());
        const qint64 pid = fixture().server().process().pid();
        // a login's password hash (64 MiB) came before: the peak counts from here
        QVERIFY(resetPeakMemory(pid));
        const qint64 idle = memoryKb(pid, "VmRSS");
        for (int i = 0; i < 4; ++i) {
            const wire::Reply r = call("ANA", "AbreConsultaRelatorio", {huge, values({})});
            QVERIFY2(r.errorMessage.contains("KiB"), qPrintable(r.errorMessage));
        }
        qInfo("peak %lld kB, idle %lld kB", memoryKb(pid, "VmHWM"), idle);
        QVERIFY2(memoryKb(pid, "VmHWM") <= idle * 3 / 2,
                 qPrintable(QStringLiteral("peak %1 kB against idle %2 kB").arg(memoryKb(pid, "VmHWM")).arg(idle)));
    }

    // A stored definition runs only for operators holding EMITE_RELATORIO (or ALTERA_RELATORIO);
    // storing and running are logged with the operator, the definition and the query's digest.
    void storedDefinitionRights()
    {
        const QString query =
            QStringLiteral("SELECT CDSERVFILI FROM SERVICO WHERE CDFILIAL = :P_CDFILIAL ORDER BY CDSERVFILI");
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(query.toUtf8(), QCryptographicHash::Sha256).toHex());
        const ValueList run{query, values({{"P_CDFILIAL", Value(QStringLiteral("0002"))}})};
        QVERIFY(call("ANA", "GravaRelatorio", {QStringLiteral("PLA07697.QR2"), editedDefinition(query)}).ok());

        wire::Reply r = call("BEA", "AbreConsultaRelatorio", run);
        QCOMPARE(r.errorCode, QStringLiteral("forbidden"));
        QVERIFY2(r.errorMessage.contains("BEA"), qPrintable(r.errorMessage));
        // the installed definitions stay open to every operator of the branch
        r = call("BEA", "AbreConsultaRelatorio",
                 {rules::reportQueries(installedDefinition("PLA07601.QR2")).value(0), LogValues});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));

        fixture().storage().exec("INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('06', 'EMITE_RELATORIO')");
        r = call("BEA", "AbreConsultaRelatorio", run);
        fixture().storage().exec("DELETE FROM DIREGRUP WHERE CDGRUPOPER = '06'");
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(column(r.result.toPacket(), "CDSERVFILI"), (QStringList{"ALM01", "CAF01", "JAN01"}));

        const QString log = fixture().serverLog();
        for (const QString &line : {QStringLiteral("report definition PLA07697.QR2 stored by ANA, queries ") + digest,
                                    QStringLiteral("stored report query %1 of PLA07697.QR2 refused to BEA").arg(digest),
                                    QStringLiteral("stored report query %1 of PLA07697.QR2 run by BEA").arg(digest)})
            QVERIFY2(log.contains(line), qPrintable(line));
    }

    // SIGTERM while report queries run on a server with a long budget: they are interrupted,
    // answered "servidor encerrando", and the process ends.
    void sigtermInterruptsReportQueries()
    {
        const QString endless = QStringLiteral(
            "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) AS N FROM r");
        QVERIFY(call("ANA", "GravaRelatorio", {QStringLiteral("PLA07695.QR2"), editedDefinition(endless)}).ok());
        ServerProcess other;
        QProcessEnvironment env = fixture().database().env();
        env.insert(QStringLiteral("PLANNING_REPORTS_STATEMENT_TIMEOUT"), QStringLiteral("60000"));
        env.insert(QStringLiteral("PLANNING_SHUTDOWN_GRACE"), QStringLiteral("200"));
        QVERIFY2(other.start(fixture().database().args(), env), qPrintable(other.errorText()));
        constexpr int calls = 4;
        std::vector<std::unique_ptr<TestClient>> clients;
        for (int i = 0; i < calls; ++i) {
            clients.push_back(std::make_unique<TestClient>());
            const QString session = clients.back()->open(other.port(), QStringLiteral("ANA"), Passwords.at("ANA"));
            QVERIFY(!session.isEmpty());
            clients.back()->send(Module, QStringLiteral("AbreConsultaRelatorio"), {endless, values({})}, session);
        }
        QThread::msleep(500);
        QElapsedTimer t;
        t.start();
        other.terminate();
        for (const auto &c : clients) {
            const std::optional<wire::Reply> r = c->readReply(6000);
            QVERIFY2(r && r->errorMessage.contains(QStringLiteral("servidor encerrando")),
                     qPrintable(r ? r->errorMessage : other.log()));
            QVERIFY(c->waitClosed(1000)); // as a host does when the server ends the connection
        }
        QVERIFY(other.waitForExit(6000));
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed()))); // before the hard stop
        qInfo("stopped %lld ms after SIGTERM with %d report queries running", t.elapsed(), calls);
    }

    void badDefinitions_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("definition");
        QTest::newRow("path in the name") << "../PLA07601.QR2" << editedDefinition("SELECT 1 AS N");
        QTest::newRow("other extension") << "PLA07601.txt" << editedDefinition("SELECT 1 AS N");
        QTest::newRow("not JSON") << "PLA07601.QR2"
                                  << "{";
        QTest::newRow("no sections") << "PLA07601.QR2"
                                     << R"({"format": "planning-report", "sections": []})";
    }

    void badDefinitions()
    {
        QFETCH(QString, file);
        QFETCH(QString, definition);
        // ANA holds the right to store, so the reply is about the arguments and not the
        // "forbidden" that CAIO gets.
        QCOMPARE(call("ANA", "GravaRelatorio", {file, definition}).errorCode, QStringLiteral("bad_arguments"));
    }
};

QTEST_GUILESS_MAIN(tst_DBGeral)
#include "tst_db_geral.moc"
