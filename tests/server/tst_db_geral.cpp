// The host's database module through the server: the catalog's statements and the report
// queries it holds, run read-only for a session, against the real planning-server on SQLite
// and on PostgreSQL.

#include "backend_test.h"

#include "rules/report_queries.h"
#include "rules/statement_catalog.h"

#include "wire/packet.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <map>

using wire::Value;
using wire::ValueList;

Q_DECLARE_METATYPE(wire::ValueList)

namespace {

const QString Module = QStringLiteral("Sys00000.rdmDBGeral");

// ANA works for 0002 and 0003 and may store report definitions; CAIO works for 0010 only.
const QStringList Company = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0002', 'Campinas'), ('0003', 'Santos'), ('0010', 'Recife')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES"
    " ('ANA', 'Ana Teste', '{HASH:senha da Ana}'), ('CAIO', 'Caio Recife', '{HASH:senha do Caio}')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA'), ('0003', 'ANA'), ('0010', 'CAIO')",
    "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('05', 'Relatórios')",
    "INSERT INTO OPERGRUP (CDGRUPOPER, CDOPERADOR) VALUES ('05', 'ANA')",
    "INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('05', 'ALTERA_RELATORIO')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDSERVATIV, IDCARDDESCENTR) VALUES"
    " ('0002', 'ALM01', 'Almoço', 'S', 'S'), ('0002', 'JAN01', 'Jantar', 'S', 'S'),"
    " ('0002', 'CAF01', 'Café', 'N', 'S'), ('0010', 'ALM01', 'Almoço', 'S', 'S')",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES ('0002', 'ALM01', '2024-03-01', '2024-02-25')",
    "INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR) VALUES"
    " ('0002', 'ALM01', '2024-03-01', 'A', 'ANA', '2024-02-20T14:32:00')",
};

const std::map<QString, QString> Passwords = {{"ANA", "senha da Ana"}, {"CAIO", "senha do Caio"}};

Value values(std::initializer_list<std::pair<const char *, Value>> pairs)
{
    ValueList list;
    for (const auto &[name, v] : pairs)
        list << Value(ValueList{Value(QString::fromLatin1(name)), v});
    return Value(list);
}

QStringList column(const wire::DataPacket &p, const QString &name)
{
    QStringList out;
    const int i = p.fieldIndex(name);
    for (const wire::Row &r : p.rows)
        out << (i < 0 ? QStringLiteral("<no field>") : r[size_t(i)].toText());
    return out;
}

QByteArray installedDefinition(const QString &file)
{
    QFile f(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/planning/reports/") + file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The installed PLA07601's query with its first line changed, in a definition of one section.
QString editedDefinition(const QString &query)
{
    QJsonObject section{{"name", "log"}, {"query", QJsonObject{{"sql", query}}}, {"columns", QJsonArray{}}};
    QJsonObject def{{"format", "planning-report"}, {"version", 1}, {"title", "Editado"}, {"sections", QJsonArray{section}}};
    return QString::fromUtf8(QJsonDocument(def).toJson());
}

const Value LogValues = values({{"P_CDFILIAL", Value(QStringLiteral("0002"))},
                                {"P_DTINICIAL", Value(QDate(2024, 3, 1))},
                                {"P_DTFINAL", Value(QDate(2024, 3, 31))},
                                {"L_SERVICO1", Value(QStringLiteral("T"))},
                                {"P_CARDAPROV", Value(QStringLiteral("T"))}});

} // namespace

class tst_DBGeral : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return Company; }

    wire::Reply call(const QString &op, const QString &method, const ValueList &args)
    {
        return callAs(op, Passwords.at(op), Module, method, args);
    }

    qint64 count(const QString &sql)
    {
        QSqlQuery q = fixture().storage().exec(sql);
        return q.next() ? q.value(0).toLongLong() : -1;
    }

private Q_SLOTS:
    void catalogStatements()
    {
        wire::Reply r = call("ANA", "AbreConsulta", {QStringLiteral("PLA07610.qryFilial"), values({{"P_CDOPERADOR", Value(QStringLiteral("ANA"))}})});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(column(r.result.toPacket(), "CDFILIAL"), (QStringList{"0002", "0003"}));
        QCOMPARE(column(r.result.toPacket(), "NMFILIAL"), (QStringList{"Campinas", "Santos"}));
        // a text field is as long as its longest value
        const wire::FieldDef name = r.result.toPacket().fields.value(r.result.toPacket().fieldIndex("NMFILIAL"));
        QCOMPARE(name.type, wire::FieldType::String);
        QCOMPARE(name.size, 8);

        // the branch list form of the approval screen, the operator padded as the screens send it
        r = call("ANA", "AbreConsulta", {QStringLiteral("PLA07600.qryServico"),
                                        values({{"P_CDFILIAL", Value(QStringLiteral("T"))}, {"P_CDOPERADOR", Value(QStringLiteral("ANA   "))}})});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(column(r.result.toPacket(), "CDSERVICO"), (QStringList{"0002ALM01", "0002JAN01"}));

        // the e-mail screen's headquarters: any branch, not only the operator's, and no row for
        // a code that names none
        const auto headquarters = [&](const char *code) {
            return call("ANA", "AbreConsulta", {QStringLiteral("PLA07620.qryFilial"), values({{"CDFILIAL", Value(QString::fromLatin1(code))}})});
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
        QTest::newRow("unknown key") << "AbreConsulta" << ValueList{QStringLiteral("PLA07610.qryTudo"), ana} << "forbidden";
        QTest::newRow("SQL text as key") << "AbreConsulta"
                                         << ValueList{QStringLiteral("SELECT * FROM OPERADOR"), values({})} << "forbidden";
        QTest::newRow("another operator")
            << "AbreConsulta"
            << ValueList{QStringLiteral("PLA07610.qryFilial"), values({{"P_CDOPERADOR", Value(QStringLiteral("CAIO"))}})}
            << "forbidden";
        QTest::newRow("branch not linked")
            << "AbreConsulta"
            << ValueList{QStringLiteral("PLA07610.qryServico"), values({{"P_CDFILIAL", Value(QStringLiteral("0010"))}})}
            << "forbidden";
        QTest::newRow("headquarters as a list")
            << "AbreConsulta" << ValueList{QStringLiteral("PLA07620.qryFilial"), values({{"CDFILIAL", Value(QStringLiteral("_0010_"))}})}
            << "bad_arguments";
        QTest::newRow("headquarters longer than a code")
            << "AbreConsulta" << ValueList{QStringLiteral("PLA07620.qryFilial"), values({{"CDFILIAL", Value(QStringLiteral("00100"))}})}
            << "bad_arguments";
        QTest::newRow("headquarters empty")
            << "AbreConsulta" << ValueList{QStringLiteral("PLA07620.qryFilial"), values({{"CDFILIAL", Value(QString())}})}
            << "bad_arguments";
        QTest::newRow("value missing") << "AbreConsulta" << ValueList{QStringLiteral("PLA07610.qryFilial"), values({})}
                                       << "bad_arguments";
        QTest::newRow("value not in the text")
            << "AbreConsulta"
            << ValueList{QStringLiteral("PLA07610.qryFilial"),
                         values({{"P_CDOPERADOR", Value(QStringLiteral("ANA"))}, {"P_OUTRO", Value(1)}})}
            << "bad_arguments";
        QTest::newRow("value an array")
            << "AbreConsulta"
            << ValueList{QStringLiteral("PLA07610.qryFilial"), values({{"P_CDOPERADOR", Value(ValueList{Value(QStringLiteral("ANA"))})}})}
            << "bad_arguments";
        QTest::newRow("values not pairs") << "AbreConsulta" << ValueList{QStringLiteral("PLA07610.qryFilial"), Value(QStringLiteral("ANA"))}
                                          << "bad_arguments";
        QTest::newRow("report query not held")
            << "AbreConsultaRelatorio" << ValueList{QStringLiteral("SELECT CDOPERADOR, DSHASHSENHA FROM OPERADOR"), values({})}
            << "forbidden";
        QTest::newRow("report branch not linked")
            << "AbreConsultaRelatorio"
            << ValueList{rules::reportQueries(installedDefinition("PLA07601.QR2")).value(0),
                         values({{"P_CDFILIAL", Value(QStringLiteral("0010"))}, {"P_DTINICIAL", Value(QDate(2024, 3, 1))},
                                 {"P_DTFINAL", Value(QDate(2024, 3, 31))}, {"L_SERVICO1", Value(QStringLiteral("T"))},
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
        QCOMPARE(column(p, "CDSERVFILI"), QStringList{"ALM01"});
        QCOMPARE(column(p, "NMOPERADOR"), QStringList{"Ana Teste"});
        QCOMPARE(column(p, "DSACAO"), QStringList{QStringLiteral("Aprovação")});
    }

    void storedDefinition()
    {
        const QString query = rules::reportQueries(installedDefinition("PLA07601.QR2")).value(0).replace(
            QStringLiteral("SELECT L.CDSERVFILI,"), QStringLiteral("SELECT L.CDSERVFILI, L.IDACAO,"));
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
        const wire::Reply o = call("ANA", "AbreConsultaRelatorio", {other, values({{"P_CDFILIAL", Value(QStringLiteral("0003"))}})});
        QVERIFY2(o.ok(), qPrintable(o.errorMessage));
        QCOMPARE(column(o.result.toPacket(), "CDFILIAL"), QStringList{"0003"});
    }

    void storedStatementsOnlyRead_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("storeError");
        QTest::addColumn<QString>("runError");  // both empty: it runs
        QTest::newRow("a delete") << "DELETE FROM FILIAL" << "bad_arguments" << "";
        QTest::newRow("an update") << "UPDATE OPERADOR SET DSHASHSENHA = NULL" << "bad_arguments" << "";
        QTest::newRow("a second statement") << "SELECT 1 AS N; DELETE FROM FILIAL" << "bad_arguments" << "";
        QTest::newRow("a commit, then a write") << "SELECT 1 AS N; COMMIT; DELETE FROM FILIAL" << "bad_arguments" << "";
        QTest::newRow("a second statement behind a quote in a comment")
            << "SELECT 1 AS N -- it's\n; DELETE FROM FILIAL" << "bad_arguments" << "";
        QTest::newRow("an unterminated comment") << "SELECT 1 AS N /* ; DELETE FROM FILIAL" << "bad_arguments" << "";
        QTest::newRow("a writing CTE") << "WITH d AS (DELETE FROM FILIAL RETURNING 1) SELECT 1 AS N" << "" << "server_error";
        // SQLite sees that the prepared statement writes; PostgreSQL refuses it in the read-only transaction
        QTest::newRow("a delete after WITH") << "WITH d AS (SELECT 1) DELETE FROM FILIAL" << "" << "sqlite:forbidden";
        QTest::newRow("a quoted semicolon and a final one") << "SELECT ';' AS N;" << "" << "";
    }

    void storedStatementsOnlyRead()
    {
        QFETCH(QString, query);
        QFETCH(QString, storeError);
        QFETCH(QString, runError);
        if (runError.startsWith("sqlite:"))
            runError = backend() == "sqlite" ? runError.mid(7) : QStringLiteral("server_error");
        const wire::Reply stored = call("ANA", "GravaRelatorio", {QStringLiteral("PLA07699.QR2"), editedDefinition(query)});
        QCOMPARE(stored.errorCode, storeError);
        if (storeError.isEmpty()) {
            const wire::Reply r = call("ANA", "AbreConsultaRelatorio", {query, values({})});
            QCOMPARE(r.errorCode, runError);
            QVERIFY(r.ok() || !r.errorMessage.isEmpty());
        }
        QCOMPARE(count("SELECT COUNT(*) FROM FILIAL"), 3);
        QCOMPARE(count("SELECT COUNT(*) FROM OPERADOR WHERE DSHASHSENHA IS NULL"), 0);
    }

    void badDefinitions_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("definition");
        QTest::newRow("path in the name") << "../PLA07601.QR2" << editedDefinition("SELECT 1 AS N");
        QTest::newRow("other extension") << "PLA07601.txt" << editedDefinition("SELECT 1 AS N");
        QTest::newRow("not JSON") << "PLA07601.QR2" << "{";
        QTest::newRow("no sections") << "PLA07601.QR2" << R"({"format": "planning-report", "sections": []})";
    }

    void badDefinitions()
    {
        QFETCH(QString, file);
        QFETCH(QString, definition);
        QCOMPARE(call("ANA", "GravaRelatorio", {file, definition}).errorCode, QStringLiteral("bad_arguments"));
    }
};

QTEST_GUILESS_MAIN(tst_DBGeral)
#include "tst_db_geral.moc"
