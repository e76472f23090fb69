// The real planning-server process, driven over the wire, on SQLite and on PostgreSQL.

#include "backend_test.h"
#include "child_process.h"
#include "test_client.h"

#include "server/storage/storage.h"
#include "rules/version_order.h"
#include "wire/packet.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <map>
#include <memory>

using wire::Value;
using wire::ValueList;

namespace {

// The two operators that prepareServer adds to the shared database. Ana's password holds a
// non-ASCII letter, hyphens and a space, so each login with it also carries text outside ASCII
// from the client to the password check.
const QString Ana = QStringLiteral("ANA");
const QString AnaPassword = QStringLiteral("pão-de-queijo 42");
const QString Bruno = QStringLiteral("BRUNO");
const QString BrunoPassword = QStringLiteral("s3nh@ do Bruno");

// A client as short command-line tools are: sends its calls, shuts its sending side at once,
// then reads until the server closes. The replies it got, or nullopt when it could not send.
std::optional<QList<wire::Reply>> shortClient(quint16 port, const QByteArray &calls)
{
    // Runs on blocking waits alone, so it needs no event loop and can be called many times in a
    // row, as shortClientGetsEveryReply does. Null means the connection or the sending failed; a
    // list shorter than the calls sent means replies were lost, which is for the caller to judge.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return std::nullopt;
    socket.write(calls);
    // The write only fills Qt's buffer. shutdown() below acts on the bare descriptor and knows
    // nothing of that buffer, so the loop must empty it first, or the rest of the calls could no
    // longer be sent.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(5000))
            return std::nullopt;
    ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    wire::FrameReader reader;
    QElapsedTimer t;
    t.start();
    // Ends when the server closes or after ten seconds. The result of the 100 ms wait is ignored
    // on purpose: a wait with nothing to read only means that the reply is not here yet, and the
    // loop condition decides whether to go on.
    while (socket.state() == QAbstractSocket::ConnectedState && t.elapsed() < 10000) {
        socket.waitForReadyRead(100);
        reader.append(socket.readAll());
    }
    // The waits while sending can already take in data and notice the close, in which case the
    // loop above does not run at all. Whatever is left in the socket's buffer is collected here.
    reader.append(socket.readAll());
    QList<wire::Reply> replies;
    QByteArray body;
    // Replies are listed in the order they came over the wire, which the caller compares with the
    // order of its calls.
    while (reader.next(body))
        replies.append(wire::decodeReply(body));
    return replies;
}

} // namespace

// Drives a real server process through TestClient connections. Most cases use the one server held
// by the fixture, whose database has the operators and settings of prepareServer. Cases that need
// the test-only methods, other options or a server they can stop start their own ServerProcess,
// usually on the same database, so that operators and sessions are valid there too. A function
// ending in _data fills the table of the case it is named after, and a few cases run on SQLite
// only because their subject does not depend on the database.
class tst_Server : public BackendTest {
    Q_OBJECT

    const TestDatabase &db() { return fixture().database(); }
    // The process shared by the cases. One that stops its server, or wants another environment,
    // must start its own, or the cases after it would find the shared one gone or changed.
    ServerProcess &server() { return fixture().server().process(); }

    // Adds the operators and settings that the cases count on. An empty string means success;
    // otherwise it is the server's error text for the first operator that could not be added.
    QString prepareServer(TestServer &server) override
    {
        for (const auto &[code, name, password] : {std::tuple{Ana, QStringLiteral("Ana Teste"), AnaPassword},
                                                   std::tuple{Bruno, QStringLiteral("Bruno Teste"), BrunoPassword}}) {
            if (!server.addOperator(code, name, password))
                return server.error();
        }
        // Kept short for partialFrameTimesOut, which waits up to five seconds for the server to
        // give up on a frame that stops halfway.
        server.setEnvironment(QStringLiteral("PLANNING_READ_TIMEOUT"), QStringLiteral("500"));
        // these cases try wrong passwords freely; tst_hardening tests the throttle
        server.setEnvironment(QStringLiteral("PLANNING_LOGIN_DELAY_AFTER"), QStringLiteral("1000"));
        // The limits per peer have to go up with the others: the test clients connect over the
        // loopback address, so the wrong passwords of different cases are counted for one and the
        // same peer.
        server.setEnvironment(QStringLiteral("PLANNING_LOGIN_PEER_DELAY_AFTER"), QStringLiteral("1000"));
        server.setEnvironment(QStringLiteral("PLANNING_LOGIN_LOCK_AFTER"), QStringLiteral("1000"));
        server.setEnvironment(QStringLiteral("PLANNING_LOGIN_PEER_LOCK_AFTER"), QStringLiteral("1000"));
        // logHoldsNoSecrets waits no more than three seconds for the summary line of refused
        // logins, so the interval between such lines has to be well below that.
        server.setEnvironment(QStringLiteral("PLANNING_LOGIN_LOG_INTERVAL"), QStringLiteral("1"));
        return {};
    }

    // A server of its own on the current database, with the test-only methods.
    std::unique_ptr<ServerProcess> startTestMethodsServer(const QString &replyPartSize = {})
    {
        // The extra variables go into a copy of the database's environment, so the shared server
        // stays without test methods; sessionRequired relies on that when it expects "sleep" to be
        // unknown. Null means the server did not start, and callers check for it before they use
        // the port.
        auto s = std::make_unique<ServerProcess>();
        QProcessEnvironment env = db().env();
        env.insert(QStringLiteral("PLANNING_TEST_METHODS"), QStringLiteral("1"));
        // An empty size leaves the variable unset, so the server keeps its own default.
        // resultInParts passes a small one to force many parts.
        if (!replyPartSize.isEmpty())
            env.insert(QStringLiteral("PLANNING_REPLY_PART_SIZE"), replyPartSize);
        if (!s->start(db().args(), env))
            return nullptr;
        return s;
    }

    // Returns nothing because a failing QVERIFY2 expands to a plain return. That return leaves
    // this helper only: the failure is recorded, but the calling case runs on with its next
    // statement.
    void connectClient(TestClient &c, quint16 port) { QVERIFY2(c.connectTo(port), "cannot connect to the server"); }

private Q_SLOTS:
    void login_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("password");
        // The expected error code; empty marks the rows where the login must work.
        QTest::addColumn<QString>("code");
        QTest::newRow("right password") << Ana << AnaPassword << QString();
        // Padding as a fixed-width column gives it: three letters filled up with spaces to the 12
        // characters that are the longest operator code. This row and the next show that neither
        // padding nor letter case of the code matters.
        QTest::newRow("code padded to its width") << QStringLiteral("ANA         ") << AnaPassword << QString();
        QTest::newRow("code in lower case") << QStringLiteral("ana") << AnaPassword << QString();
        QTest::newRow("wrong password") << Ana << BrunoPassword << QStringLiteral("login_failed");
        QTest::newRow("empty password") << Ana << QString() << QStringLiteral("login_failed");
        // Unlike the operator code, the password is compared with its letter case: "PÃO-DE-QUEIJO
        // 42" has to be refused.
        QTest::newRow("password of another case") << Ana << AnaPassword.toUpper() << QStringLiteral("login_failed");
        QTest::newRow("unknown operator") << QStringLiteral("NOBODY") << AnaPassword << QStringLiteral("login_failed");
    }

    void login()
    {
        QFETCH(QString, op);
        QFETCH(QString, password);
        QFETCH(QString, code);
        TestClient c;
        connectClient(c, server().port());
        const wire::Reply r = c.call(QStringLiteral("Session"), QStringLiteral("login"), {op, password});
        // Compared before the branches, so a refused login in a row that should work stops here
        // with its error code and does not go on to read a result.
        QCOMPARE(r.errorCode, code);
        if (code.isEmpty()) {
            const ValueList result = r.result.toArray();
            // The four entries are the session token, the operator's name, the device token and
            // the server's version. The size is checked first because the lines below index into
            // the list.
            QCOMPARE(result.size(), 4);
            QVERIFY(!result[2].toText().isEmpty()); // the device token for the next login
            // the server's build, as Server.version and --version give it
            const CommandResult version = ServerProcess::run({QStringLiteral("--version")});
            QCOMPARE(version.out.trimmed(), QStringLiteral("planning-server ") + result[3].toText());
            // Server.version gives the version as its second entry. value(1) yields an empty Value
            // if the list is shorter, so a changed result shows up as a failed comparison and not
            // as an access out of range.
            QCOMPARE(c.call(QStringLiteral("Server"), QStringLiteral("version"), {}, result[0].toText())
                         .result.toArray()
                         .value(1)
                         .toText(),
                     result[3].toText());
            // Only asks whether the two can be compared at all, which means that the version has a
            // form the ordering rules can read. Which of them is newer plays no part.
            QVERIFY2(rules::compareVersions(result[3].toText(), QStringLiteral("0.1.0")).has_value(),
                     qPrintable(result[3].toText()));
            // 32 bytes are 256 bits, and base64 carries 6 bits a character: 256 / 6 is 42.67,
            // hence 43 characters when the padding is left off.
            QCOMPARE(result[0].toText().size(), 43); // 32 bytes, base64url
            QCOMPARE(result[1].toText(), QStringLiteral("Ana Teste"));
            // Uses the new token at once, which shows that the session belongs to Ana even in the
            // rows that logged in as "ana" or with a padded code.
            QCOMPARE(
                c.call(QStringLiteral("Server"), QStringLiteral("whoami"), {Ana}, result[0].toText()).result.toText(),
                QStringLiteral("Ana Teste"));
        } else {
            // the reply must not tell which of the two was wrong
            const wire::Reply unknown = c.call(QStringLiteral("Session"), QStringLiteral("login"),
                                               {QStringLiteral("NOBODY"), QStringLiteral("x")});
            QCOMPARE(r.errorMessage, unknown.errorMessage);
            QVERIFY(r.result.isNull());
        }
    }

    void sessionRequired_data()
    {
        QTest::addColumn<QString>("token"); // none, garbage, logged out, valid
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("code");
        QTest::newRow("no token") << "none"
                                  << "Server"
                                  << "ping"
                                  << "no_session";
        QTest::newRow("garbage token") << "garbage"
                                       << "Server"
                                       << "ping"
                                       << "no_session";
        QTest::newRow("token of a logged-out session") << "logged out"
                                                       << "Server"
                                                       << "ping"
                                                       << "no_session";
        QTest::newRow("logout without a session") << "none"
                                                  << "Session"
                                                  << "logout"
                                                  << "no_session";
        // Read together with the next row: the same unknown method gives no_session here and
        // unknown_method there. The session is checked before the method is looked up, so a caller
        // without one cannot find out which methods exist.
        QTest::newRow("unknown method without a session") << "none"
                                                          << "Nope"
                                                          << "nothing"
                                                          << "no_session";
        QTest::newRow("unknown method with a session") << "valid"
                                                       << "Nope"
                                                       << "nothing"
                                                       << "unknown_method";
        // A test method on a server without PLANNING_TEST_METHODS must look the same as one that
        // does not exist.
        QTest::newRow("test method not enabled") << "valid"
                                                 << "Server"
                                                 << "sleep"
                                                 << "unknown_method";
        QTest::newRow("valid session") << "valid"
                                       << "Server"
                                       << "ping"
                                       << "";
    }

    void sessionRequired()
    {
        QFETCH(QString, token);
        QFETCH(QString, module);
        QFETCH(QString, method);
        QFETCH(QString, code);
        TestClient c;
        connectClient(c, server().port());
        // Stays empty for "none", so the call below goes out without a session.
        QString session;
        if (token == QLatin1String("garbage")) {
            session = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        } else if (token != QLatin1String("none")) {
            // Both "logged out" and "valid" begin with a real login; only the first then ends its
            // session, using the token itself. The token refused afterwards is therefore one that
            // the server really issued.
            session = c.login(Ana, AnaPassword);
            QVERIFY(!session.isEmpty());
            if (token == QLatin1String("logged out"))
                QVERIFY(c.call(QStringLiteral("Session"), QStringLiteral("logout"), {}, session).ok());
        }
        // sleep gets the argument it would take if it were enabled, so the refusal can only be
        // about the method and not about a missing argument.
        const ValueList args = method == QLatin1String("sleep") ? ValueList{1} : ValueList{};
        const wire::Reply r = c.call(module, method, args, session);
        QCOMPARE(r.errorCode, code);
    }

    // The session is Ana's in every row; only the argument changes. Padding and letter case are
    // evened out before the comparison with the session's operator, as at login, while an empty
    // argument is refused and does not fall back to the session's own operator.
    void operatorArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("code");
        QTest::newRow("the session's operator") << Ana << "";
        QTest::newRow("padded to its width") << "ANA         "
                                             << "";
        QTest::newRow("another operator") << Bruno << "forbidden";
        QTest::newRow("lower case: the same code, as the login reads it") << "ana"
                                                                          << "";
        QTest::newRow("empty") << ""
                               << "forbidden";
    }

    void operatorArgument()
    {
        QFETCH(QString, argument);
        QFETCH(QString, code);
        TestClient c;
        connectClient(c, server().port());
        const QString session = c.login(Ana, AnaPassword);
        const wire::Reply r = c.call(QStringLiteral("Server"), QStringLiteral("whoami"), {argument}, session);
        QCOMPARE(r.errorCode, code);
        if (code.isEmpty())
            QCOMPARE(r.result.toText(), QStringLiteral("Ana Teste"));
        else
            QVERIFY(r.result.isNull()); // nothing about the other operator leaks
    }

    void badArguments_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("method");
        QTest::addColumn<ValueList>("args");
        QTest::addColumn<QString>("message");
        // Messages are compared whole, so their grammar counts too: "1 argumento" in the singular
        // against "0 argumentos". For login the text says at least 2 arguments, where whoami and
        // version name an exact number.
        QTest::newRow("too few") << "Server"
                                 << "whoami" << ValueList{} << "whoami: esperava 1 argumento, recebeu 0";
        QTest::newRow("too many") << "Server"
                                  << "whoami" << ValueList{Ana, Ana} << "whoami: esperava 1 argumento, recebeu 2";
        QTest::newRow("none expected") << "Server"
                                       << "version" << ValueList{1} << "version: esperava 0 argumentos, recebeu 1";
        QTest::newRow("integer for text")
            << "Server"
            << "whoami" << ValueList{42}
            << "whoami: o argumento 1 deve ser um código de operador de até 12 caracteres; veio um número inteiro";
        // 14 letters, two more than the limit. The message gives the length that came and does not
        // repeat the text itself.
        QTest::newRow("text too long")
            << "Server"
            << "whoami" << ValueList{QStringLiteral("ABCDEFGHIJKLMN")}
            << "whoami: o argumento 1 deve ser um código de operador de até 12 caracteres; veio 14 caracteres";
        QTest::newRow("date for text")
            << "Server"
            << "whoami" << ValueList{QDate(2024, 3, 1)}
            << "whoami: o argumento 1 deve ser um código de operador de até 12 caracteres; veio uma data";
        QTest::newRow("login with one argument")
            << "Session"
            << "login" << ValueList{Ana} << "login: esperava pelo menos 2 argumentos, recebeu 1";
        QTest::newRow("password not a text")
            << "Session"
            << "login" << ValueList{Ana, 123}
            << "login: o argumento 2 deve ser um texto de até 1024 caracteres; veio um número inteiro";
    }

    void badArguments()
    {
        QFETCH(QString, module);
        QFETCH(QString, method);
        QFETCH(ValueList, args);
        QFETCH(QString, message);
        TestClient c;
        connectClient(c, server().port());
        // Every row sends a valid session, even those that call login, so that the refusal comes
        // from the arguments and not from a missing session.
        const QString session = c.login(Ana, AnaPassword);
        const wire::Reply r = c.call(module, method, args, session);
        QCOMPARE(r.errorCode, QStringLiteral("bad_arguments"));
        QCOMPARE(r.errorMessage, message);
        // refused, not dropped
        QVERIFY(c.call(QStringLiteral("Server"), QStringLiteral("version"), {}, session).ok());
    }

    void pingEchoesEveryKind()
    {
        TestClient c;
        connectClient(c, server().port());
        const QString session = c.login(Ana, AnaPassword);
        // The packet has a text column of width 4 and a number column, and the second row leaves
        // the number null, so an empty cell has to survive the trip as well.
        wire::DataPacket packet;
        packet.fields = {{QStringLiteral("CDFILIAL"), wire::FieldType::String, 4},
                         {QStringLiteral("VR"), wire::FieldType::Float}};
        packet.rows = {{QStringLiteral("0001"), 1.5}, {QStringLiteral("0002"), Value()}};
        // One value of each kind, among them a null, a nested list and a packet. The date and time
        // is given in UTC so that the comparison does not depend on the time zone of the machine.
        const ValueList args = {Value(),
                                true,
                                42,
                                2.5,
                                QStringLiteral("Cardápio"),
                                QDate(2024, 3, 1),
                                QDateTime(QDate(2024, 3, 1), QTime(10, 30), Qt::UTC),
                                ValueList{1, QStringLiteral("x")},
                                packet};
        const wire::Reply r = c.call(QStringLiteral("Server"), QStringLiteral("ping"), args, session);
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        // ping returns its arguments as one list, so a single comparison covers the kind and
        // content of each value after encoding and decoding in both directions.
        QCOMPARE(r.result, Value(args));
        QVERIFY(c.call(QStringLiteral("Server"), QStringLiteral("ping"), {}, session).ok());
    }

    void framing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("closed");
        // A frame starts with its length in four bytes, highest first. These say 0x7fffffff, or
        // 2147483647 bytes, while only three follow: the server has to refuse on the length alone,
        // without waiting for the body.
        QByteArray oversized("\x7f\xff\xff\xff", 4);
        oversized += "abc";
        QTest::newRow("length above the limit") << oversized << "bad_request" << true;
        // Here the frame is sound and only its content is not. The server knows where the next
        // frame starts, so it can refuse this one and keep the connection. After a refused length
        // there is no such place, which is why the row above expects a close.
        QTest::newRow("body not CBOR") << wire::frame(QByteArray("\xff\xfe\xfd", 3)) << "bad_request" << false;
        QTest::newRow("CBOR that is not a call") << wire::frame(wire::encode(Value(42))) << "bad_request" << false;
        // Carries no session, hence no_session and not unknown_method, in the same order of checks
        // as in sessionRequired.
        wire::Call unknown;
        unknown.id = 7;
        unknown.module = QStringLiteral("Server");
        unknown.method = QStringLiteral("nothing");
        QTest::newRow("refused call") << wire::frame(wire::encodeCall(unknown)) << "no_session" << false;
    }

    void framing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, code);
        QFETCH(bool, closed);
        TestClient c;
        connectClient(c, server().port());
        // Logs in before the bad bytes go out: the connection is then known to work, and the
        // session is at hand for the ping that follows a refusal.
        const QString session = c.login(Ana, AnaPassword);
        c.sendRaw(bytes);
        const std::optional<wire::Reply> r = c.readReply();
        QVERIFY2(r.has_value(), "no answer");
        QCOMPARE(r->errorCode, code);
        if (closed) {
            QVERIFY(c.waitClosed());
        } else {
            // A reply to this ping shows that the server skipped exactly the refused frame. Had it
            // lost its place in the stream, it would read the ping's bytes from the wrong
            // position.
            const wire::Reply next = c.call(QStringLiteral("Server"), QStringLiteral("ping"), {1}, session);
            QVERIFY2(next.ok(), qPrintable(next.errorMessage));
        }
    }

    void partialFrameTimesOut()
    {
        TestClient c;
        connectClient(c, server().port());
        // The explicit size is needed because the literal begins with zero bytes, where a plain C
        // string would end. 0x64 is 100, the length announced for a body of which only ten bytes
        // are sent.
        c.sendRaw(QByteArray("\x00\x00\x00\x64", 4) + QByteArray(10, 'x')); // 10 of 100 bytes
        const std::optional<wire::Reply> r = c.readReply(5000);
        QVERIFY2(r.has_value(), "no answer within the read timeout");
        // The server says why before it hangs up: the error reply has to arrive first, and only
        // then the close.
        QCOMPARE(r->errorCode, QStringLiteral("bad_request"));
        QVERIFY(c.waitClosed());
    }

    void logHoldsNoSecrets()
    {
        TestClient c;
        connectClient(c, server().port());
        // People do type a password wrongly, and what they typed is often close to the real one or
        // is valid elsewhere. So the rejected text is on the list of secrets below, next to the
        // correct password.
        QVERIFY(c.call(QStringLiteral("Session"), QStringLiteral("login"), {Ana, QStringLiteral("typed-by-mistake")})
                    .errorCode
                == QLatin1String("login_failed"));
        const QString session = c.login(Ana, AnaPassword);
        QVERIFY(c.call(QStringLiteral("Server"), QStringLiteral("whoami"), {Ana}, session).ok());
        QVERIFY(
            c.call(QStringLiteral("Server"), QStringLiteral("ping"), {QStringLiteral("argument-value")}, session).ok());
        // the refusal goes into the peer's line of the minute (a second here)
        QTRY_VERIFY_WITH_TIMEOUT(server().log().contains(QStringLiteral("refused logins: peer=127.0.0.1 count=")),
                                 3000);
        // Copied only after the wait above, so that the summary of refused logins is part of the
        // text that is searched.
        const QString log = server().log();
        // This check and the next come before the search for secrets because they prove that the
        // calls were logged at all. Without them an empty log would pass. The dots of the method
        // name and the address are escaped to match only themselves.
        QVERIFY2(log.contains(QRegularExpression(
                     QStringLiteral("Server\\.whoami operator=ANA peer=127\\.0\\.0\\.1 [0-9.]+ms ok"))),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("Session.login operator=ANA ")));
        for (const QString &secret :
             {AnaPassword, QStringLiteral("typed-by-mistake"), session, QStringLiteral("argument-value")})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
    }

    // Two servers on one database accept the same session, so sessions have to live in the
    // database and not in the memory of the process that created them.
    void sessionSharedBetweenProcesses()
    {
        ServerProcess second;
        QVERIFY2(second.start(db().args(), db().env()), qPrintable(second.errorText()));
        TestClient one, two;
        connectClient(one, server().port());
        connectClient(two, second.port());
        const QString session = one.login(Bruno, BrunoPassword);
        QVERIFY(!session.isEmpty());
        const wire::Reply r = two.call(QStringLiteral("Server"), QStringLiteral("whoami"), {Bruno}, session);
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(r.result.toText(), QStringLiteral("Bruno Teste"));
        // Logs out through the second server and asks the first. The first has to notice, so it
        // cannot go on accepting a token just because it accepted it before.
        QVERIFY(two.call(QStringLiteral("Session"), QStringLiteral("logout"), {}, session).ok());
        QCOMPARE(one.call(QStringLiteral("Server"), QStringLiteral("ping"), {}, session).errorCode,
                 QStringLiteral("no_session"));
    }

    void migrationsIdempotent()
    {
        TestClient c;
        connectClient(c, server().port());
        // Taken before the commands run, so that the whoami at the end proves that both the
        // operator and this very session outlived them.
        const QString session = c.login(Ana, AnaPassword);
        // init is run twice on a database that is already set up, while the shared server has it
        // open. Each run must succeed and report that it had nothing to apply.
        for (int i = 0; i < 2; ++i) {
            const CommandResult r =
                ServerProcess::run(QStringList{QStringLiteral("init")} + db().args(), {}, db().env());
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
            QVERIFY2(r.out.contains(QStringLiteral("(0 migration(s) applied)")), qPrintable(r.out));
        }
        const CommandResult m =
            ServerProcess::run(QStringList{QStringLiteral("migrate")} + db().args(), {}, db().env());
        QVERIFY2(m.exitCode == 0 && m.out.contains(QStringLiteral("up to date")), qPrintable(m.out + m.err));
        // nothing was recreated: operators and sessions are still there
        QVERIFY(c.call(QStringLiteral("Server"), QStringLiteral("whoami"), {Ana}, session).ok());
    }

    void callsInOrderPerConnectionAndInParallelAcross()
    {
        const std::unique_ptr<ServerProcess> s = startTestMethodsServer();
        QVERIFY(s);
        TestClient a, b;
        connectClient(a, s->port());
        connectClient(b, s->port());
        const QString sa = a.login(Ana, AnaPassword);
        const QString sb = b.login(Bruno, BrunoPassword);
        // Started after both logins, so that only the three calls below are measured.
        QElapsedTimer t;
        t.start();
        // The first connection sends a sleep and then a ping without waiting in between; the
        // second sends a sleep of its own. Order is required within a connection, and overlap
        // between the two.
        const qint64 first = a.send(QStringLiteral("Server"), QStringLiteral("sleep"), {600}, sa);
        const qint64 second = a.send(QStringLiteral("Server"), QStringLiteral("ping"), {QStringLiteral("after")}, sa);
        const qint64 other = b.send(QStringLiteral("Server"), QStringLiteral("sleep"), {600}, sb);
        const auto r1 = a.readReply();
        const auto r2 = a.readReply();
        // Reading the other connection last costs nothing: if its reply came earlier, it waits in
        // that socket until it is read.
        const auto r3 = b.readReply();
        QVERIFY(r1 && r2 && r3);
        QCOMPARE(r1->id, first); // the ping waited for the sleep sent before it
        QCOMPARE(r2->id, second);
        QCOMPARE(r3->id, other);
        QVERIFY(r1->ok() && r2->ok() && r3->ok());
        // One after the other, the sleeps would take at least 600 + 600 = 1200 ms; side by side
        // they take about 600. The limit of 1100 lies between the two and leaves some 500 ms for a
        // slow machine.
        QVERIFY2(t.elapsed() < 1100, "two connections' calls ran one after the other");
    }

    // A result of rows leaves in parts of about server/reply_part_size while it is written, to
    // a caller of protocol version 2, and then the reply with the last rows or the error that
    // ended them; a caller of version 1 gets the same rows in one frame.
    void resultInParts_data()
    {
        // Handed to rowsInParts unchanged as its second argument: "N" lets the result finish, "S"
        // makes it fail after its rows.
        QTest::addColumn<QString>("fail");
        QTest::newRow("every part, then the end") << "N";
        QTest::newRow("an error after the parts") << "S";
    }
    void resultInParts()
    {
        QFETCH(QString, fail);
        // A part size this small splits 2000 rows into many parts; the check for at least ten
        // below depends on it.
        const std::unique_ptr<ServerProcess> s = startTestMethodsServer(QStringLiteral("1024"));
        QVERIFY2(s, "the server with the test methods did not start");
        TestClient c;
        const QString token = c.open(s->port(), Ana, AnaPassword);
        QVERIFY(!token.isEmpty());
        const wire::ValueList args{qint64(2000), fail};
        const qint64 id = c.send(QStringLiteral("Server"), QStringLiteral("rowsInParts"), args, token);
        wire::ReplyJoiner joiner;
        qint64 rowsInParts = 0;
        int parts = 0;
        std::optional<wire::Reply> r;
        // readFrame hands over one frame at a time, parts included. The loop stops at the first
        // frame that is not a part, which is the closing reply, or when no frame comes.
        while ((r = c.readFrame()) && r->part) {
            QCOMPARE(r->id, id);
            const wire::DataPacket &p = r->result.toPacket();
            // The first column holds the row's number, counted from 0. If the first part has 40
            // rows, numbered 0 to 39, the second must begin with 40, so a lost, repeated or
            // swapped part is noticed.
            QCOMPARE(p.rows.front()[0], Value(rowsInParts)); // each part goes on where the last ended
            rowsInParts += qint64(p.rows.size());
            QVERIFY(p.rows.size() < 2000);
            ++parts;
        }
        QVERIFY(r);
        QCOMPARE(r->id, id);
        QVERIFY2(parts >= 10, qPrintable(QString::number(parts)));
        if (fail == u"S") {
            // Parts that were already sent cannot be called back, so the failure comes in the
            // closing frame, with the same id. A client may only treat the rows as complete once
            // that frame has come without an error.
            QCOMPARE(r->errorCode, QString::fromLatin1(wire::ErrServer));
            QCOMPARE(r->errorMessage, u"rowsInParts: falhou depois de 2000 linhas."_qs);
            QVERIFY(rowsInParts < 2000); // the last rows stay with the writer, and go with the failure
            // still in step: the next call's reply is its own
            QVERIFY(c.call(QStringLiteral("Server"), QStringLiteral("version"), {}, token).ok());
            return;
        }
        // The closing reply brings the remainder: if the parts held 1950 rows, it has to hold the
        // other 50.
        QCOMPARE(rowsInParts + qint64(r->result.toPacket().rows.size()), 2000);
        // The same call through call(), which puts the parts together and returns one reply. It
        // serves as the reference for the old protocol below.
        const wire::Reply joined = c.call(QStringLiteral("Server"), QStringLiteral("rowsInParts"), args, token);
        QVERIFY2(joined.ok(), qPrintable(joined.errorMessage));
        // Applies to the calls this client sends from here on, over the same connection: the
        // server goes by the version of the caller and sends the whole result as one frame.
        c.setVersion(wire::OldestProtocolVersion);
        const qint64 oldId = c.send(QStringLiteral("Server"), QStringLiteral("rowsInParts"), args, token);
        const std::optional<wire::Reply> whole = c.readFrame();
        QVERIFY(whole && !whole->part);
        QCOMPARE(whole->id, oldId);
        QCOMPARE(whole->result.toPacket(), joined.result.toPacket());
    }

    void shutdownDeliversReplyInFlight()
    {
        const std::unique_ptr<ServerProcess> s = startTestMethodsServer();
        QVERIFY(s);
        TestClient busy, idle;
        connectClient(busy, s->port());
        connectClient(idle, s->port());
        const QString session = busy.login(Ana, AnaPassword);
        const qint64 id = busy.send(QStringLiteral("Server"), QStringLiteral("sleep"), {800}, session);
        // Gives the call time to reach a worker before the signal. About 600 of its 800 ms are
        // then still to run, so the server is told to stop in the middle of it.
        QThread::msleep(200);
        s->terminate();
        const std::optional<wire::Reply> r = busy.readReply(5000);
        QVERIFY2(r.has_value(), "the reply of the call in flight was lost");
        QCOMPARE(r->id, id);
        QVERIFY2(r->ok(), qPrintable(r->errorMessage));
        // sleep returns its argument, so this shows that the call ran to its end and was not cut
        // short with an empty success.
        QCOMPARE(r->result, Value(800));
        QVERIFY(busy.waitClosed());
        // A connection without a call in progress is closed too, so an idle client cannot hold up
        // the shutdown.
        QVERIFY(idle.waitClosed());
        QVERIFY(s->waitForExit());
        // A process that the signal itself had killed would be reported as a crash. A normal exit
        // with code 0 means that the server handled SIGTERM and left in its own way.
        QCOMPARE(s->exitStatus(), QProcess::NormalExit);
        QCOMPARE(s->exitCode(), 0);
        TestClient late;
        QVERIFY(!late.connectTo(s->port(), 1000));
    }

    // Workers busy with statements that never end, and calls queued behind them: SIGTERM
    // interrupts the statements after the grace period, every call is answered, the process
    // ends, and the writes of the interrupted transactions are gone.
    void sigtermStopsBusyWorkers()
    {
        // Started here and not through startTestMethodsServer because the number of threads must
        // be known: 16 workers for 16 busy calls, so that the four calls after them find none
        // free.
        auto s = std::make_unique<ServerProcess>();
        QProcessEnvironment env = db().env();
        env.insert(QStringLiteral("PLANNING_TEST_METHODS"), QStringLiteral("1"));
        env.insert(QStringLiteral("PLANNING_THREADS"), QStringLiteral("16"));
        QVERIFY2(s->start(db().args(), env), qPrintable(s->errorText()));
        TestClient login;
        connectClient(login, s->port());
        const QString session = login.login(Ana, AnaPassword);
        QVERIFY(!session.isEmpty());
        constexpr int busy = 16, queued = 4;
        std::vector<std::unique_ptr<TestClient>> clients;
        std::vector<qint64> ids;
        for (int i = 0; i < busy + queued; ++i) {
            clients.push_back(std::make_unique<TestClient>());
            connectClient(*clients.back(), s->port());
            // All the calls share one session, and each has a connection of its own, since calls
            // on one connection would run one after the other. Ids are kept by index to match each
            // reply with its client.
            ids.push_back(clients.back()->send(QStringLiteral("Server"), QStringLiteral("busyStatement"),
                                               {QStringLiteral("call %1").arg(i)}, session));
        }
        // Time for the statements to start and for the last calls to queue up before the signal
        // arrives.
        QThread::msleep(500);
        QElapsedTimer t;
        t.start();
        s->terminate();
        for (int i = 0; i < busy + queued; ++i) {
            // Clients are read in turn, which is no obstacle to the others: a reply that came
            // earlier waits in its socket. Interrupted and queued calls must get the same error,
            // with a text that says the server is closing.
            const std::optional<wire::Reply> r = clients[size_t(i)]->readReply(6000);
            QVERIFY2(r.has_value(), qPrintable(QStringLiteral("call %1 had no answer; log: %2").arg(i).arg(s->log())));
            QCOMPARE(r->id, ids[size_t(i)]);
            QCOMPARE(r->errorCode, QStringLiteral("server_error"));
            QVERIFY2(r->errorMessage.contains(QStringLiteral("servidor encerrando")),
                     qPrintable(QStringLiteral("call %1: %2; log: %3").arg(i).arg(r->errorMessage, s->log())));
            QVERIFY(clients[size_t(i)]->waitClosed(1000)); // as a host does when the server ends the connection
        }
        QVERIFY(login.waitClosed(1000));
        QVERIFY(s->waitForExit(6000));
        // Measured from just before the signal, so it covers the grace period, the interruption,
        // the replies and the end of the process.
        QVERIFY2(t.elapsed() < 5000, qPrintable(QStringLiteral("the server took %1 ms to stop").arg(t.elapsed())));
        qInfo("stopped %lld ms after SIGTERM with %d busy workers and %d calls queued", t.elapsed(), busy, queued);
        QCOMPARE(s->exitStatus(), QProcess::NormalExit);
        QCOMPARE(s->exitCode(), 0);
        // Shows that the server really took the path that interrupts statements, and that the
        // calls did not fail for some other reason.
        QVERIFY2(s->log().contains(QStringLiteral("interrupting the calls still running")), qPrintable(s->log()));
        // Looks into the database directly, as the server is gone by now. A row of kind 'busy'
        // would be a write of an interrupted call that was committed. The query is declared after
        // the storage, so it is destroyed before the connection it uses.
        server::Storage check(db().settings(), QStringLiteral("sigterm-check"));
        QSqlQuery q = check.exec(QStringLiteral("SELECT COUNT(*) FROM server_login_failure WHERE kind = 'busy'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    void shortClientGetsEveryReply_data()
    {
        QTest::addColumn<QStringList>("methods"); // sent together, in one write
        QTest::addColumn<int>("clients");         // one after the other
        // The rows put the reply at different moments relative to the end of the client's input:
        // still being worked out, already written, or one of each in either order. The server may
        // not take the end of input for the end of the connection while a reply is due.
        QTest::newRow("pool call") << QStringList{QStringLiteral("sleep")} << 1;
        QTest::newRow("pool call, then a quick one")
            << QStringList{QStringLiteral("sleep"), QStringLiteral("ping")} << 1;
        QTest::newRow("quick call, then a pool one")
            << QStringList{QStringLiteral("ping"), QStringLiteral("sleep")} << 1;
        // A reply lost through unlucky timing may not show with a single client, so these rows
        // repeat the exchange 150 times.
        QTest::newRow("many clients, pool call") << QStringList{QStringLiteral("sleep")} << 150;
        QTest::newRow("many clients, quick call") << QStringList{QStringLiteral("ping")} << 150;
    }

    void shortClientGetsEveryReply()
    {
        QFETCH(QStringList, methods);
        QFETCH(int, clients);
        const std::unique_ptr<ServerProcess> s = startTestMethodsServer();
        QVERIFY(s);
        TestClient login;
        connectClient(login, s->port());
        const QString session = login.login(Ana, AnaPassword);
        QVERIFY(!session.isEmpty());
        // Built once and sent unchanged by each client. Every call carries the session in itself,
        // so these connections need no login of their own, and the ids 100, 101 and so on give the
        // expected order.
        QByteArray calls;
        for (qsizetype i = 0; i < methods.size(); ++i) {
            wire::Call c;
            c.id = 100 + i;
            c.session = session;
            c.module = QStringLiteral("Server");
            c.method = methods[i];
            // A single client sleeps 100 ms, so that its input has ended well before the reply is
            // ready. With 150 clients in a row that would add 15 seconds, so there the sleep is 0.
            c.args = {methods[i] == QLatin1String("sleep") ? Value(clients == 1 ? 100 : 0)
                                                           : Value(QStringLiteral("x"))};
            calls += wire::frame(wire::encodeCall(c));
        }
        for (int n = 0; n < clients; ++n) {
            const std::optional<QList<wire::Reply>> replies = shortClient(s->port(), calls);
            QVERIFY2(replies, "cannot send");
            // The number is checked first because the loop below reads the replies by index.
            QVERIFY2(
                replies->size() == methods.size(),
                qPrintable(
                    QStringLiteral("client %1 got %2 of %3 replies").arg(n).arg(replies->size()).arg(methods.size())));
            for (qsizetype i = 0; i < methods.size(); ++i) {
                QCOMPARE(replies->at(i).id, 100 + i);
                QVERIFY2(replies->at(i).ok(), qPrintable(replies->at(i).errorMessage));
            }
        }
    }

    void tls()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("TLS is the same on every database");
        QTemporaryDir dir;
        const QString cert = dir.filePath(QStringLiteral("cert.pem")), key = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        // Makes a self-signed certificate that is valid for a day. -nodes leaves the key without a
        // passphrase, as nobody is there to type one, and the subjectAltName is where TLS clients
        // look for the host name.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                       QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("1"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=DNS:localhost")});
        // Skips when openssl is missing, as waitForFinished then returns false, and also when it
        // ends with an error, for instance because it does not know one of the options.
        if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
            QSKIP("no openssl command to make a test certificate with");

        ServerProcess s;
        QVERIFY2(
            s.start(db().args() + QStringList{QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key},
                    db().env()),
            qPrintable(s.errorText()));
        TestClient c;
        // The client is given the certificate itself, since a self-signed one has no authority
        // above it that could vouch for it.
        QVERIFY2(c.connectTls(s.port(), cert), "no TLS handshake");
        const QString session = c.login(Ana, AnaPassword);
        QVERIFY(!session.isEmpty());
        QCOMPARE(c.call(QStringLiteral("Server"), QStringLiteral("whoami"), {Ana}, session).result.toText(),
                 QStringLiteral("Ana Teste"));

        TestClient plain; // speaks no TLS: gets nothing and is dropped
        connectClient(plain, s.port());
        plain.send(QStringLiteral("Server"), QStringLiteral("version"));
        QVERIFY(!plain.readReply(1500).has_value());
    }

    // The port the server really listens on, for a starter that reads no log line; written
    // before the server says it listens.
    void portFile()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("the port file is the same on every database");
        // started by hand: the support's ServerProcess passes a port file of its own
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("port"));
        QProcess p;
        p.setProcessEnvironment(db().env());
        // Port 0 lets the system choose a free port, so the number in the file can only come from
        // the server after it has bound its socket.
        p.start(ServerProcess::binary(),
                QStringList{QStringLiteral("serve")} + db().args()
                    + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                  QStringLiteral("--port-file"), file});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 15000);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // The file is read as soon as it exists, so it has to be complete from that moment. The
        // newline marks the end of the number: without it, "4312" could be the beginning of
        // "43125".
        QVERIFY2(text.endsWith('\n'), text.constData());
        // toUInt gives 0 for text that is not a number, which the next check catches.
        const quint16 port = quint16(text.trimmed().toUInt());
        QVERIFY(port > 0);
        // The server writes under this name first, as the message in commandLine_data shows too.
        // Once the real file is there, the temporary one must be gone.
        QVERIFY(!QFile::exists(file + QStringLiteral(".tmp")));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(5000));
        socket.disconnectFromHost();
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
    }

    // A test process that is killed, or crashes, takes the server it started with it.
    void serverEndsWithTheTestThatStartedIt()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("the same child on every database");
        QProcess probe;
        // Has to come before the start: it ties the probe to this process, so that the probe does
        // not stay behind if this test dies.
        endWithThisProcess(probe);
        // The probe's errors appear in this test's own output, while its standard output stays
        // readable here for the process id.
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(ORPHAN_PROBE), {});
        QVERIFY2(probe.waitForReadyRead(60000), "the probe started no server within 60 s");
        // The probe prints the id of the server it started as its first line. Text that is no
        // number gives 0, which the check below refuses.
        const qint64 server = probe.readLine().trimmed().toLongLong();
        QVERIFY(server > 0);
        // Reads the state from a line such as "812 (planning-server) S 1 ...". The name in
        // brackets may itself contain brackets or spaces, so the search is for the last ')'; two
        // characters further on is the state letter. Z is a process that has ended but is not yet
        // reaped, X a dead one, and a file that cannot be opened means there is no such process.
        const auto running = [server] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(server));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray line = stat.readAll();
            const QByteArray state = line.mid(line.lastIndexOf(')') + 2, 1);
            return state != "Z" && state != "X"; // a killed orphan may wait a moment to be reaped
        };
        // Without this check the case would also pass if the server had never run. SIGKILL, sent
        // next, cannot be caught, so the probe gets no chance to stop the server itself.
        QVERIFY(running());
        ::kill(pid_t(probe.processId()), SIGKILL);
        QVERIFY(probe.waitForFinished(10000));
        QTRY_VERIFY2_WITH_TIMEOUT(!running(), "planning-server outlived the test process that started it", 10000);
    }

    void demoDatabase()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("the demo's password file sits next to a SQLite file");
        // A database of its own, so that the demo data does not mix with the operators and
        // sessions of the other cases.
        TestDatabase fresh(QStringLiteral("sqlite"));
        const QStringList args = QStringList{QStringLiteral("init"), QStringLiteral("--demo")} + fresh.args();
        const CommandResult r = ServerProcess::run(args, {}, fresh.env());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString file = fresh.sqlitePath() + QStringLiteral(".passwords");
        QVERIFY2(r.out.contains(QStringLiteral("passwords in ") + file), qPrintable(r.out));
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // st_mode also holds the file type, so the mask keeps only the permission bits. 0600 lets
        // the owner read and write and gives nobody else access to the passwords.
        QCOMPARE(st.st_mode & 0777, 0600u);

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        // A line is a code and a password with one space between them. Exactly two pieces also
        // means that the password has no space in it, so a plain split is enough to read it.
        const QList<QByteArray> first = content.split('\n').first().split(' ');
        QCOMPARE(first.size(), 2);
        // Each code in the file must also appear in the command's output. The newline at the end
        // of the file produces an empty last piece, which is skipped.
        for (const QByteArray &line : content.split('\n')) {
            if (!line.isEmpty())
                QVERIFY2(r.out.contains(QString::fromLatin1(line.split(' ').first())), line.constData());
        }

        // The same command again on the database that now has its data: it must succeed, say so
        // and leave the password file as it was.
        const CommandResult again = ServerProcess::run(args, {}, fresh.env());
        QVERIFY2(again.exitCode == 0 && again.out.contains(QStringLiteral("already present")), qPrintable(again.out));
        f.seek(0);
        QCOMPARE(f.readAll(), content); // the passwords written first still hold

        // Tries the first pair of the file against a running server, after the second init, which
        // shows that the file and the stored passwords still agree.
        ServerProcess s;
        QVERIFY2(s.start(fresh.args(), fresh.env()), qPrintable(s.errorText()));
        TestClient c;
        connectClient(c, s.port());
        QVERIFY(!c.login(QString::fromLatin1(first[0]), QString::fromLatin1(first[1])).isEmpty());
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args"); // "DB" stands for the test database's options
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // The exit code tells two kinds of failure apart: 2 where the command line itself is
        // wrong, such as an unknown command, driver or address form, and 1 where the command was
        // understood but could not be carried out.
        QTest::newRow("serve a missing file")
            << QStringList{"serve", "--database", "/nonexistent/x.sqlite"} << QByteArray() << 1 << "does not exist";
        // "EMPTY" becomes the path of a file with nothing in it. Unlike the missing file above, it
        // exists, so the message points to migrate.
        QTest::newRow("serve an empty database")
            << QStringList{"serve", "--database", "EMPTY"} << QByteArray() << 1 << "run planning-server migrate";
        QTest::newRow("port file in a missing folder")
            << QStringList{"serve", "DB", "--listen", "127.0.0.1:0", "--port-file", "/nonexistent/port"} << QByteArray()
            << 1 << "cannot write the port file /nonexistent/port.tmp";
        QTest::newRow("unknown command") << QStringList{"frobnicate", "DB"} << QByteArray() << 2 << "unknown command";
        QTest::newRow("bad listen address")
            << QStringList{"serve", "DB", "--listen", "nowhere"} << QByteArray() << 2 << "ADDRESS:PORT";
        QTest::newRow("unknown driver") << QStringList{"serve", "--driver", "oracle"} << QByteArray() << 2
                                        << "neither sqlite nor postgres";
        // A password waits on standard input, but the option that says so is missing. The command
        // has to refuse and must not read it unasked.
        QTest::newRow("password not from stdin") << QStringList{"operator", "add", "EVA", "--name", "Eva", "DB"}
                                                 << QByteArray("x\n") << 2 << "--password-stdin";
        // The input is a lone newline: a line was read, and the password on it is empty.
        QTest::newRow("empty password") << QStringList{"operator",         "add", "EVA", "--name", "Eva",
                                                       "--password-stdin", "DB"}
                                        << QByteArray("\n") << 1 << "the password is empty";
        QTest::newRow("existing operator")
            << QStringList{"operator", "add", "ANA", "--name", "Ana", "--password-stdin", "DB"} << QByteArray("x\n")
            << 1 << "already exists";
        QTest::newRow("unknown branch") << QStringList{"operator", "add",      "EVA",  "--name",
                                                       "Eva",      "--branch", "9999", "--password-stdin",
                                                       "DB"}
                                        << QByteArray("x\n") << 1 << "branch 9999 does not exist";
        // Six characters, well within the limit of 12, so the refusal is about the quote and the
        // hyphens and not about the length.
        QTest::newRow("code with a quote")
            << QStringList{"operator", "add", "EVA'--", "--name", "Eva", "--password-stdin", "DB"} << QByteArray("x\n")
            << 1 << "1 to 12 letters";
    }

    void commandLine()
    {
        QFETCH_GLOBAL(QString, backend);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        if (backend != QLatin1String("sqlite"))
            QSKIP("the command line is the same on every database");
        QTemporaryDir dir;
        QStringList expanded;
        // One placeholder may turn into several arguments: "DB" is replaced by the database's
        // whole list of options, while other words pass through as they are.
        for (const QString &a : args) {
            if (a == QLatin1String("DB")) {
                expanded << db().args();
            } else if (a == QLatin1String("EMPTY")) {
                // Opening for writing creates the file with no bytes. It is closed at the end of
                // this block, before the command runs, and its folder lasts until the case
                // returns.
                QFile empty(dir.filePath(QStringLiteral("empty.sqlite")));
                QVERIFY(empty.open(QIODevice::WriteOnly));
                expanded << empty.fileName();
            } else {
                expanded << a;
            }
        }
        const CommandResult r = ServerProcess::run(expanded, input, db().env());
        QCOMPARE(r.exitCode, exitCode);
        // Only a fragment is looked for, and only in the error output, so a message printed to
        // standard output would not count.
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
};

// Sockets and processes need an application object but no display, hence the variant without a
// GUI. The moc file is included because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(tst_Server)
#include "tst_server.moc"
