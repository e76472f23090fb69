// planning-call: its JSON arguments and text output, then the program itself against a
// real planning-server.

#include "test_server.h"

#include "call/json_values.h"
#include "call/text_output.h"

#include <QProcess>
#include <QTest>

using namespace call;

namespace {

// Checks the command-line client in two layers. The first tests call the JSON reader and the text
// and JSON writers directly, and the later ones start the real program as a child process against
// one server shared by the whole class. Each process goes through the run helper, which supplies
// the port, the password and the standard input and hands back the exit code with both output
// streams. The last test stops the shared server, so tests that need it must come before.
const QString Operator = QStringLiteral("ana");
const QString Password = QStringLiteral("segredo do teste");

// A packet with a column each of text, float and date, and a null date in its second row. The
// parser, both writers and the server round trip all use it, so a change here also changes their
// expected texts.
wire::DataPacket branches()
{
    wire::DataPacket p;
    p.fields = {wire::FieldDef{QStringLiteral("CDFILIAL"), wire::FieldType::String, 4},
                wire::FieldDef{QStringLiteral("VRMETA"), wire::FieldType::Float, 0},
                wire::FieldDef{QStringLiteral("DTMESCARD"), wire::FieldType::Date, 0}};
    p.rows = {{wire::Value("0001"), wire::Value(1.5), wire::Value(QDate(2024, 5, 1))},
              {wire::Value("0002"), wire::Value(10.0), wire::Value()}};
    return p;
}

// The same packet as JSON input. Size is given only for the text column, and 10 is written without
// a fraction: the declared float type has to turn it into 10.0 for the comparison with branches()
// to hold.
const char BranchesJson[] =
    R"({"fields":[{"name":"CDFILIAL","type":"string","size":4},{"name":"VRMETA","type":"float"},)"
    R"({"name":"DTMESCARD","type":"date"}],"rows":[["0001",1.5,"2024-05-01"],["0002",10,null]]})";

// The exit code stays at -1 when the process did not finish normally, which matches none of the
// codes the tests expect.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class TestCall : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;

    // Runs the program once and waits for it to end. A null password leaves the environment
    // variable unset, whereas an empty but non-null one would set it to an empty text.
    Run run(const QStringList &args, const QString &password = Password, const QByteArray &input = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removes a value inherited from the developer's own shell, which would otherwise hide the
        // cases that run without a password.
        env.remove(QStringLiteral("PLANNING_PASSWORD"));
        if (!password.isNull())
            env.insert(QStringLiteral("PLANNING_PASSWORD"), password);
        p.setProcessEnvironment(env);
        // The port option is put ahead of the caller's arguments, so the tests list only what
        // matters to them.
        p.start(QStringLiteral(PLANNING_CALL_BIN),
                QStringList{QStringLiteral("--port"), QString::number(m_server->port())} + args);
        p.write(input);
        // Closing the channel signals end of input, so a program reading its standard input does
        // not wait for more.
        p.closeWriteChannel();
        Run r;
        // A start failure, a crash or a run longer than 60 seconds returns the untouched result,
        // with exit code -1 and empty texts.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private Q_SLOTS:
    // The operator is registered before the server starts, and each step reports the server's own
    // error text. The tests below log in as this operator.
    void initTestCase()
    {
        m_server = std::make_unique<TestServer>();
        QVERIFY2(m_server->init(), qPrintable(m_server->error()));
        QVERIFY2(m_server->addOperator(Operator, QStringLiteral("Ana Souza"), Password), qPrintable(m_server->error()));
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    }

    void jsonArguments_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<wire::Value>("expected");
        QTest::newRow("null") << "null" << wire::Value();
        QTest::newRow("boolean") << "false" << wire::Value(false);
        QTest::newRow("integer") << "-42" << wire::Value(qint64(-42));
        // 1099511627776 is 2 to the power of 40, too large for 32 bits, so it shows that integers
        // are read as 64-bit values.
        QTest::newRow("large integer") << "1099511627776" << wire::Value(qint64(1) << 40);
        QTest::newRow("double") << "2.5" << wire::Value(2.5);
        QTest::newRow("text") << "\"Cardápio \\\"novo\\\"\"" << wire::Value(QStringLiteral("Cardápio \"novo\""));
        // A lone text that looks like a date stays text. It becomes a date only in a packet column
        // declared with that type.
        QTest::newRow("date stays text") << R"("2024-05-01")" << wire::Value("2024-05-01");
        QTest::newRow("nested array") << R"([1, ["T", null]])"
                                      << wire::Value(wire::ValueList{
                                             wire::Value(1),
                                             wire::Value(wire::ValueList{wire::Value("T"), wire::Value()})});
        QTest::newRow("typed packet") << QString::fromLatin1(BranchesJson) << wire::Value(branches());

        // Fields given as bare names take their type from the first value in the column that is
        // not null. CDFILIAL is null in the first row, so its type comes from "0003" in the
        // second, and the size is 0 because none was stated.
        wire::DataPacket inferred;
        inferred.fields = {wire::FieldDef{QStringLiteral("CDFILIAL"), wire::FieldType::String, 0},
                           wire::FieldDef{QStringLiteral("NR"), wire::FieldType::Integer, 0},
                           wire::FieldDef{QStringLiteral("ID"), wire::FieldType::Boolean, 0}};
        inferred.rows = {{wire::Value(), wire::Value(7), wire::Value(true)},
                         {wire::Value("0003"), wire::Value(), wire::Value()}};
        QTest::newRow("types from the first values")
            << R"({"fields":["CDFILIAL","NR","ID"],"rows":[[null,7,true],["0003",null,null]]})"
            << wire::Value(inferred);
    }
    void jsonArguments()
    {
        QFETCH(QString, json);
        QFETCH(wire::Value, expected);
        QCOMPARE(valueFromJson(json), expected);
    }

    void badJsonArguments_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("unquoted text") << "abc"
                                       << "JSON inválido em \"abc\"";
        QTest::newRow("two values") << "1,2"
                                    << "esperado um único valor";
        // Empty input fails with the same message as two values, since both break the rule of
        // exactly one value per argument.
        QTest::newRow("empty") << ""
                               << "esperado um único valor";
        QTest::newRow("object that is no packet") << R"({"a":1})"
                                                  << "chave inesperada \"a\"";
        QTest::newRow("packet without fields") << R"({"rows":[]})"
                                               << "sem a lista \"fields\"";
        QTest::newRow("short row") << R"({"fields":["A","B"],"rows":[[1]]})"
                                   << "linha 1 do pacote: esperados 2 valores";
        // A declared date column accepts only ISO text, so a day-first date is refused. The
        // message counts rows from 1 and names the field.
        QTest::newRow("bad date") << R"({"fields":[{"name":"DT","type":"date"}],"rows":[["01/05/2024"]]})"
                                  << "linha 1, campo DT: esperado data ISO";
        QTest::newRow("fraction in integer") << R"({"fields":[{"name":"NR","type":"integer"}],"rows":[[1.5]]})"
                                             << "esperado número inteiro";
        QTest::newRow("unknown type") << R"({"fields":[{"name":"X","type":"money"}]})"
                                      << "tipo desconhecido \"money\"";
        // Field names are compared without regard to case, so "a" repeats "A". The message quotes
        // the second spelling.
        QTest::newRow("repeated field") << R"({"fields":["A","a"]})"
                                        << "campo a repetido";
    }
    void badJsonArguments()
    {
        QFETCH(QString, json);
        QFETCH(QString, message);
        try {
            valueFromJson(json);
            // Reached only when the parser accepted the text. QFAIL then leaves the function with
            // the row marked as failed.
            QFAIL("accepted");
        } catch (const JsonError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    void jsonOutputReadsBackAsInput()
    {
        // Puts a packet and a timestamp in one list, to cover a nested packet and a value JSON has
        // no type for.
        const wire::Value v(
            wire::ValueList{wire::Value(branches()), wire::Value(QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC))});
        const QString json = valueToJson(v);
        // The exact text fixes the details of the writer: keys in alphabetical order, size written
        // even when it is 0, 10.0 as 10, null for the missing date, and milliseconds with a Z on
        // the UTC time.
        QCOMPARE(
            json,
            QStringLiteral(
                R"([{"fields":[{"name":"CDFILIAL","size":4,"type":"string"},{"name":"VRMETA","size":0,"type":"float"},)"
                R"({"name":"DTMESCARD","size":0,"type":"date"}],"rows":[["0001",1.5,"2024-05-01"],["0002",10,null]]},)"
                R"("2024-05-01T09:30:00.000Z"])"));
        // Only the packet is compared after reading back. The timestamp has no declared type in
        // the JSON, so it would return as plain text.
        QCOMPARE(valueFromJson(json).toArray().at(0), wire::Value(branches()));
    }

    void packetsPrintAsTables()
    {
        // Each column is as wide as its heading or its longest value: 10 for DTMESCARD, whose
        // dates are longer than its 9 letters. Numbers are aligned right, and a null at the end of
        // a line leaves no trailing spaces.
        QCOMPARE(formatText(wire::Value(branches())),
                 QStringLiteral("CDFILIAL  VRMETA  DTMESCARD\n"
                                "--------  ------  ----------\n"
                                "0001         1.5  2024-05-01\n"
                                "0002          10\n"
                                "(2 linhas)\n"));
    }

    void callsTheServer_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out");
        // The server echoes the arguments as a list, and each item is printed with its index. A
        // nested list is written as JSON on its line, and -1 after the method name is taken as a
        // value, not as an option.
        QTest::newRow("ping as text") << QStringList{"--operator", Operator, "Server",     "ping", R"("olá")",
                                                     "42",         "-1",     R"([1,"x"])", "null"}
                                      << "[0] olá\n[1] 42\n[2] -1\n[3] [1,\"x\"]\n[4] null\n";
        // With the JSON option the whole result is one line, so the text keeps its quotes and no
        // indexes are added.
        QTest::newRow("ping as json") << QStringList{"--operator", Operator,          "--json", "Server",
                                                     "ping",       R"("2024-05-01")", "true"}
                                      << "[\"2024-05-01\",true]\n";
        // A packet inside the list starts on the line below its index and uses the same table
        // format as the direct test.
        QTest::newRow("packet as table") << QStringList{"--operator", Operator, "Server", "ping",
                                                        QString::fromLatin1(BranchesJson)}
                                         << "[0]\n" + formatText(wire::Value(branches()));
        // A single value is printed bare, without index or quotes.
        QTest::newRow("scalar result") << QStringList{"--operator", Operator, "Server", "whoami", R"("ana")"}
                                       << "Ana Souza\n";
    }
    void callsTheServer()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        const Run r = run(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, out);
    }

    // The declarations, listed without a server or a password.
    void listsTheDeclaredMethods()
    {
        // The null password leaves the variable unset, so the listing has to work without one.
        Run r = run({"--methods", "Session"}, QString());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out,
                 QStringLiteral(
                     "Session login(um texto de até 12 caracteres, um texto de até 1024 caracteres, qualquer valor)\n"
                     "Session logout()\nSession branches()\n"));
        // Without a module name the list covers several modules, so only two lines are looked for
        // instead of comparing the whole text.
        r = run({"--methods"}, QString());
        QVERIFY(r.out.contains(QStringLiteral("PLA07600.rdmAprovCardFili GetRestricoes(um texto de até 4 caracteres, "
                                              "um texto de até 5 caracteres, uma data)\n")));
        QVERIFY(r.out.contains(QStringLiteral("Server whoami(um código de operador de até 12 caracteres)\n")));
        // A module with no declared methods counts as a usage error with code 2, not as an empty
        // list.
        r = run({"--methods", "Nenhum"}, QString());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("nenhum método declarado no módulo Nenhum")), qPrintable(r.err));
    }

    void passwordFromStandardInput()
    {
        // With the variable unset, the password can come only from the input. The line break that
        // ends it must not become part of the password, or the login would fail.
        const Run r = run({"--operator", Operator, "--password-stdin", "Server", "whoami", R"("ana")"}, QString(),
                          Password.toUtf8() + "\n");
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("Ana Souza\n"));
    }

    // Exit code 2 stands for a command line refused as given, such as bad JSON or a missing
    // operator. Code 1 stands for a call that reached the server and failed there, with the error
    // code at the start of the message.
    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString pw = Password;
        QTest::newRow("bad JSON") << QStringList{"--operator", Operator, "Server", "ping", "abc"} << pw << 2
                                  << "argumento 1: JSON inválido em \"abc\"";
        // QString() is null, so run leaves the variable unset, and the message must name the
        // variable that is missing.
        QTest::newRow("no password") << QStringList{"--operator", Operator, "Server", "version"} << QString() << 2
                                     << "PLANNING_PASSWORD";
        QTest::newRow("password on the command line")
            << QStringList{"--operator", Operator, "--password", "x", "Server", "version"} << pw << 2
            << "não é aceita na linha de comando";
        QTest::newRow("no operator") << QStringList{"Server", "version"} << pw << 2 << "--operator";
        QTest::newRow("no method") << QStringList{"--operator", Operator, "Server"} << pw << 2 << "módulo e o método";
        QTest::newRow("unknown option") << QStringList{"--operator", Operator, "--verbose", "Server", "version"} << pw
                                        << 2 << "opção desconhecida: --verbose";
        QTest::newRow("wrong password") << QStringList{"--operator", Operator, "Server", "version"} << "errada" << 1
                                        << "login_failed: ";
        QTest::newRow("unknown method") << QStringList{"--operator", Operator, "Server", "semMetodo"} << pw << 1
                                        << "unknown_method: ";
        QTest::newRow("another operator")
            << QStringList{"--operator", Operator, "Server", "whoami", R"("bob")"} << pw << 1 << "forbidden: ";
        // delegations through the approval module: another operator's, and ANA's, who holds no branch
        const QString today = QLatin1Char('"') + QDate::currentDate().toString(Qt::ISODate) + QLatin1Char('"');
        const QString module = QStringLiteral("PLA07600.rdmAprovCardFili");
        QTest::newRow("a delegation for another operator")
            << QStringList{"--operator", Operator, module, "CriaDelegacao", R"("BOB")",
                           R"("ana")",   today,    today,  R"("T")",        R"("Férias")"}
            << pw << 1 << "forbidden: ";
        QTest::newRow("a delegation of no branch")
            << QStringList{"--operator", Operator, module, "CriaDelegacao", R"("ana")",
                           R"("BOB")",   today,    today,  R"("T")",        R"("Férias")"}
            << pw << 1 << "bad_arguments: ";
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run r = run(args, password);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // A failed run leaves standard output empty, so a script reading it does not mistake an
        // error for a result.
        QVERIFY(r.out.isEmpty());
        // The real password must not appear in the error text, whichever way the call failed.
        QVERIFY(!r.err.contains(Password));
    }

    // Stays last: Qt Test runs the slots in the order of their declaration, and this one stops the
    // server the others share.
    void unreachableServer()
    {
        // Read before the stop, because the expected message names the port that run passes to the
        // program.
        const int port = m_server->port();
        m_server->stop();
        const Run r = run({"--operator", Operator, "Server", "version"});
        QCOMPARE(r.exitCode, 1);
        // The whole error output is compared, so the program name, the error kind and the address
        // are fixed as well, and nothing else may be printed.
        QCOMPARE(r.err,
                 QStringLiteral("planning-call: connection: Não foi possível conectar ao servidor 127.0.0.1:%1: "
                                "o servidor recusou a conexão (Connection refused)\n")
                     .arg(port));
    }
};

QTEST_GUILESS_MAIN(TestCall)
#include "tst_call.moc"
