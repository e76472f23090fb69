// The database module and its dialect queries, on a real SQLite file opened read-only.

#include "host/data/data_set_error.h"
#include "host/db/adoib_query.h"
#include "host/db/dtm_db_geral.h"
#include "host/data/data_source.h"
#include "host/services/branch_check.h"
#include "host/services/search.h"
#include "host/context/errors.h"
#include "host/context/services.h"
#include "scripted_dialogs.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace host;

// QTest carries column values by metatype, and one data table below has a column of this enum. The
// macro specialises a global template, so it stands outside the namespaces.
Q_DECLARE_METATYPE(host::DatabaseKind)

namespace {

// The service look-up of the approval screen, with the catalog's text of each dialect.
void serviceQuery(TADOIBQuery &q)
{
    // The statement brings its parameters with it: the tests call ParamByName() straight after
    // this, declaring none themselves.
    q.setStatement(QStringLiteral("PLA07600.qryServico"));
    // Branch and service codes joined, 4 + 5 = 9 characters, as in "0001S0001".
    q.addField(QStringLiteral("CDSERVICO"), wire::FieldType::String, 9)->setVisible(false);
    q.addField(QStringLiteral("CDFILIAL"), wire::FieldType::String, 4)->setDisplayLabel(QStringLiteral("Filial"));
    q.addField(QStringLiteral("CDSERVFILI"), wire::FieldType::String, 5)->setDisplayLabel(QStringLiteral("Serviço"));
    q.addField(QStringLiteral("NMSERVICO"), wire::FieldType::String, 40)->setDisplayLabel(QStringLiteral("Nome"));
}

} // namespace

// QTest finds the slots by name: initTestCase() fills the file once, then a test with a _data slot
// runs once per row of it, each time between init() and cleanup(). The tests share the file but
// open it read-only, so none changes what the next one reads.
class TestADOIBQuery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void picksTheTextOfTheDatabaseKind_data();
    void picksTheTextOfTheDatabaseKind();
    void parametersBecomePositional_data();
    void parametersBecomePositional();
    void runsOnTheReadOnlyDatabase_data();
    void runsOnTheReadOnlyDatabase();
    void theDatabaseIsNotWritable();
    void faultsAreClearErrors();
    void branchCheck_data();
    void branchCheck();

private:
    QTemporaryDir m_dir;
    QString m_file;
    std::unique_ptr<TdtmDBGeral> m_db;
    ScriptedDialogs m_dialogs;
    Services m_services;
};

void TestADOIBQuery::initTestCase()
{
    m_file = m_dir.filePath(QStringLiteral("lookups.db"));
    {
        // A writable connection of its own, apart from the module's read-only one. The block ends
        // db and q before removeDatabase(), because Qt wants a connection out of use when it is
        // removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(m_file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // One statement per exec(), as the SQLite driver takes no more. The expected results rest
        // on these rows: ANA is linked to 0001 and 0002, BIA to 0003 alone, and S0003 and S0004
        // each carry an N that keeps them out of the look-up.
        for (const char *sql :
             {"CREATE TABLE FILIAL (CDFILIAL varchar(4) PRIMARY KEY, NMFILIAL varchar(30))",
              "CREATE TABLE FILIOPER (CDFILIAL varchar(4), CDOPERADOR varchar(12))",
              "CREATE TABLE SERVICO (CDFILIAL varchar(4), CDSERVFILI varchar(5), NMSERVICO varchar(40),"
              " IDSERVATIV char(1), IDCARDDESCENTR char(1))",
              "INSERT INTO FILIAL VALUES ('0001', 'Centro'), ('0002', 'Norte'), ('0003', 'Sul')",
              "INSERT INTO FILIOPER VALUES ('0001', 'ANA'), ('0002', 'ANA'), ('0003', 'BIA')",
              "INSERT INTO SERVICO VALUES ('0001', 'S0001', 'Almoço', 'S', 'S'), ('0001', 'S0002', 'Jantar', 'S', 'S'),"
              " ('0001', 'S0003', 'Inativo', 'N', 'S'), ('0001', 'S0004', 'Centralizado', 'S', 'N'),"
              " ('0002', 'S0001', 'Almoço Norte', 'S', 'S'), ('0003', 'S0001', 'Almoço Sul', 'S', 'S')"})
            QVERIFY2(q.exec(QString::fromUtf8(sql)), qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

void TestADOIBQuery::init()
{
    m_db = std::make_unique<TdtmDBGeral>();
    m_db->open(TdtmDBGeral::Config::sqlite(m_file));
    m_services.setDialogs(&m_dialogs);
    m_services.setDatabase(m_db.get());
    // The dialogs outlive a test row; without this, branchCheck() would compare messages left by
    // an earlier one.
    m_dialogs.clearTranscript();
    Services::install(&m_services);
}

void TestADOIBQuery::cleanup()
{
    // Uninstalled first, then detached, then destroyed, so that the installed services never lead
    // to a dead database.
    Services::install(nullptr);
    m_services.setDatabase(nullptr);
    m_db.reset();
}

void TestADOIBQuery::picksTheTextOfTheDatabaseKind_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<bool>("withIB");
    QTest::addColumn<QString>("line"); // a line only that dialect's text has
    QTest::addColumn<int>("lines");
    const QString servico = QStringLiteral("PLA07600.qryServico");
    QTest::newRow("sqlite") << servico << DatabaseKind::SQLite << true << "(CDFILIAL || CDSERVFILI)" << 7;
    // The line break is part of what is looked for: the table must end its line, with no second
    // one after it.
    QTest::newRow("postgres") << servico << DatabaseKind::PostgreSQL << true << "  FROM SERVICO S\n" << 7;
    QTest::newRow("oracle") << servico << DatabaseKind::Oracle << true << "INSTR(:P_CDFILIAL" << 7;
    QTest::newRow("sql server") << servico << DatabaseKind::MSSQL << true << "CHARINDEX(CDFILIAL, :P_CDFILIAL)" << 7;
    QTest::newRow("interbase") << servico << DatabaseKind::InterBase << true << "PARAM(:P_CDFILIAL) P_CDFILIAL" << 8;
    // With SQL_IB empty, InterBase has to fall back to a text with the same marker and line count
    // as the PostgreSQL row.
    QTest::newRow("interbase without its text") << servico << DatabaseKind::InterBase << false << "  FROM SERVICO S\n"
                                                << 7;
    QTest::newRow("unknown driver") << servico << DatabaseKind::Unknown << true << "INSTR(:P_CDFILIAL" << 7;
    const QString logServico = QStringLiteral("PLA07610.qryServico");
    QTest::newRow("log services, sql server")
        << logServico << DatabaseKind::MSSQL << true << "CDFILIAL + CDSERVFILI CDSERVICO" << 6;
    QTest::newRow("log services, interbase")
        << logServico << DatabaseKind::InterBase << true << "CDFILIAL || CDSERVFILI CDSERVICO" << 6;
    const QString mailFilial = QStringLiteral("PLA07620.qryFilial");
    QTest::newRow("mail branches, interbase")
        << mailFilial << DatabaseKind::InterBase << true << "(P.PARAM = 'T')" << 7;
    QTest::newRow("mail branches, oracle") << mailFilial << DatabaseKind::Oracle << true << "(:CDFILIAL = 'T')" << 5;
}

void TestADOIBQuery::picksTheTextOfTheDatabaseKind()
{
    QFETCH(QString, key);
    QFETCH(DatabaseKind, kind);
    QFETCH(bool, withIB);
    QFETCH(QString, line);
    QFETCH(int, lines);
    TADOIBQuery q;
    q.setStatement(key);
    // Has to come after setStatement(), which fills SQL_IB.
    if (!withIB)
        q.SQL_IB.clear();
    const QString text = q.textFor(kind);
    QVERIFY2(text.contains(line), qPrintable(text));
    // Breaks plus one: seven lines have six breaks. A line lost or added shows even when the
    // marker is still there.
    QCOMPARE(text.count(QLatin1Char('\n')) + 1, lines);
    if (key == QLatin1String("PLA07600.qryServico"))
        QCOMPARE(TADOIBQuery::parameterNames(text), (QStringList{"P_CDFILIAL", "P_CDOPERADOR"}));
}

void TestADOIBQuery::parametersBecomePositional_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    // A ? has no name, so a parameter used twice needs two places and its name listed twice: the
    // value of P_A is bound at 1 and at 2.
    QTest::newRow("repeated") << ":P_A = 1 OR :P_A = 2"
                              << "? = 1 OR ? = 2" << QStringList{"P_A", "P_A"};
    QTest::newRow("inside a literal") << "'x:P_A' || :P_B"
                                      << "'x:P_A' || ?" << QStringList{"P_B"};
    // The double colon is PostgreSQL's cast; taking :text for a parameter would break the
    // statement.
    QTest::newRow("a cast") << "CDFILIAL::text = :P"
                            << "CDFILIAL::text = ?" << QStringList{"P"};
    QTest::newRow("quoted name") << "\"a:b\" = :P_1"
                                 << "\"a:b\" = ?" << QStringList{"P_1"};
}

void TestADOIBQuery::parametersBecomePositional()
{
    QFETCH(QString, text);
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QStringList got;
    QCOMPARE(TADOIBQuery::positional(text, got), sql);
    QCOMPARE(got, names);
}

void TestADOIBQuery::runsOnTheReadOnlyDatabase_data()
{
    QTest::addColumn<QString>("branches");
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QStringList>("services");
    // T stands for every branch the operator is linked to. Whole lists are compared, so the order
    // of the rows counts too.
    QTest::newRow("all of the operator's") << "T"
                                           << "ANA" << QStringList{"0001S0001", "0001S0002", "0002S0001"};
    // Codes come enclosed in "_", so that each is matched whole.
    QTest::newRow("one branch") << "_0002_"
                                << "ANA" << QStringList{"0002S0001"};
    QTest::newRow("a branch not linked") << "_0003_"
                                         << "ANA" << QStringList{};
    // a code made of the tail of one and the head of the next never matches across "_"
    QTest::newRow("no match across neighbours") << "_0100_0200_"
                                                << "ANA" << QStringList{};
    // Spliced into the SQL, the quotes would close the literals and the OR would match rows. Bound
    // as values, they are just a branch and an operator that do not exist, so nothing comes back.
    QTest::newRow("quote in a value stays a value") << "T' OR '1'='1"
                                                    << "ANA' OR 'x'='x" << QStringList{};
}

void TestADOIBQuery::runsOnTheReadOnlyDatabase()
{
    QFETCH(QString, branches);
    QFETCH(QString, operador);
    QFETCH(QStringList, services);
    TADOIBQuery q;
    q.setObjectName(QStringLiteral("qryServico"));
    serviceQuery(q);
    q.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(branches);
    q.ParamByName(QStringLiteral("P_CDOPERADOR")).setAsString(operador);
    q.Open();
    QStringList got;
    for (q.first(); !q.eof(); q.next())
        got << q.fieldByName(QStringLiteral("CDSERVICO"))->asString();
    QCOMPARE(got, services);
    // the declared fields keep what the screen gave them
    QCOMPARE(q.fieldByName(QStringLiteral("CDFILIAL"))->displayLabel(), QStringLiteral("Filial"));
    QVERIFY(!q.fieldByName(QStringLiteral("CDSERVICO"))->visible());
    QCOMPARE(q.fieldByName(QStringLiteral("NMSERVICO"))->size(), 40);
    q.Close();
    QVERIFY(!q.active());

    // the list search opens its source's query itself, so the pick offers fresh rows
    DataSource source(&q);
    // Queued before the call, because the dialog is answered inside it. The text is no service
    // code, so finding it in list shows that the answer comes back unchanged.
    m_dialogs.answerPickList(QStringLiteral("_picked_"));
    QString list;
    QVERIFY(PesquisaListaMsg(&source, QStringLiteral("CDSERVICO"), QStringLiteral("Serviço"), false, list));
    QCOMPARE(list, QStringLiteral("_picked_"));
    QVERIFY(q.active());
    // Holds for the data rows without services too: the search still returns true, with 0 records.
    QCOMPARE(q.recordCount(), int(services.size()));
}

void TestADOIBQuery::theDatabaseIsNotWritable()
{
    // Goes round TADOIBQuery, straight to the connection, so the refusal has to come from the
    // database itself.
    QSqlQuery q(m_db->database());
    QVERIFY(!q.exec(QStringLiteral("DELETE FROM FILIAL")));
    QVERIFY2(q.lastError().text().contains(QStringLiteral("readonly"), Qt::CaseInsensitive),
             qPrintable(q.lastError().text()));
    // SQLite by default creates a file that is missing; here that would make a wrong path look
    // like an empty database.
    TdtmDBGeral missing;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, missing.open(TdtmDBGeral::Config::sqlite(m_dir.filePath("none.db"))));
    QVERIFY(!missing.isOpen());
}

void TestADOIBQuery::faultsAreClearErrors()
{
    TADOIBQuery q;
    serviceQuery(q);
    QVERIFY_THROWS_EXCEPTION(DataSetError, q.ParamByName(QStringLiteral("P_NAOEXISTE")));
    q.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("T"));
    // A try block rather than the macro, because the message is checked as well: it has to name
    // the parameter left without a value.
    try {
        q.Open();
        QFAIL("a parameter without a value must not run");
    } catch (const DataSetError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("P_CDOPERADOR")), qPrintable(e.message()));
    }
    QVERIFY(!q.active());
    TADOIBQuery bad;
    bad.SQL << QStringLiteral("SELECT NADA FROM TABELA_QUE_NAO_EXISTE");
    QVERIFY_THROWS_EXCEPTION(DataSetError, bad.Open());
}

void TestADOIBQuery::branchCheck_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("name");
    // Empty when the check must pass; otherwise the message expected along with Abort.
    QTest::addColumn<QString>("transcript");
    QTest::newRow("linked") << "0001"
                            << "ANA"
                            << "Centro" << QString();
    // The code is padded to four digits: "2" is looked up as "0002", which is Norte.
    QTest::newRow("typed short") << "2"
                                 << "ANA"
                                 << "Norte" << QString();
    QTest::newRow("empty is for the caller") << ""
                                             << "ANA"
                                             << "" << QString();
    // The branch exists but only BIA is linked to it, so the message is about access; 9999 below
    // is in no table and gets another.
    QTest::newRow("not linked") << "0003"
                                << "ANA" << QString() << "error: O operador ANA não tem acesso à filial 0003.";
    QTest::newRow("unknown") << "9999"
                             << "ANA" << QString() << "error: Filial 9999 não cadastrada.";
}

void TestADOIBQuery::branchCheck()
{
    QFETCH(QString, code);
    QFETCH(QString, operador);
    QFETCH(QString, name);
    QFETCH(QString, transcript);
    if (transcript.isEmpty()) {
        QCOMPARE(ValidaFilial(code, operador, false), name);
    } else {
        QVERIFY_THROWS_EXCEPTION(Abort, ValidaFilial(code, operador, false));
    }
    // Compared on both paths, so a check that passes must also have shown nothing.
    QCOMPARE(m_dialogs.transcriptText(), transcript);
}

// Gives a QCoreApplication, which the SQL driver plugins need, but no GUI, so the code under test
// can open no real window and its dialogs have to be scripted.
QTEST_GUILESS_MAIN(TestADOIBQuery)
#include "tst_adoibquery.moc"
