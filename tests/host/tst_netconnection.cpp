// TNetConnection and the login functions against a real planning-server process.

#include "test_server.h"

#include "host/data/client_data_set.h"
#include "host/net/device_token_file.h"
#include "host/net/login.h"
#include "host/net/net_connection.h"
#include "host/context/services.h"
#include "scripted_dialogs.h"
#include "version/build_version.h"
#include "wire/message.h"
#include "wire/packet.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace host;

namespace {

// Exercises TNetConnection, login and logout over real sockets, mostly against one server process
// that initTestCase starts and the tests share. init logs in when the installed Services hold no
// session, and connection() makes clients that take their address from WebURL() and WebPort().
// Tests that need other timeouts, lock limits or certificates run a TestServer of their own, while
// silence and malformed bytes come from FakePeer. Qt Test runs the slots in the order of their
// declaration, so the one that stops the shared server stands at the end.
const QString Operator = QStringLiteral("ana");
const QString OperatorName = QStringLiteral("Ana Souza");
const QString Password = QStringLiteral("s3nh@ d1fícil");

// Runs f and returns the ServerError it raised; fails the test when it raised nothing.
template <class F>
ServerError raised(F &&f)
{
    // Only a ServerError is caught; an exception of another type leaves this function and the
    // test.
    try {
        f();
    } catch (const ServerError &e) {
        return e;
    }
    // The placeholder fails a test through the caller's own comparison of code or message. A
    // caller that drops the result goes on whether f raised or not.
    return ServerError(QStringLiteral("none"), QStringLiteral("no error raised"));
}

// A peer that accepts and then answers nothing, or answers bytes of our choosing: the
// real server never does either.
class FakePeer : public QObject {
public:
    // Read when a request arrives, not when the peer is built, so a test can set it after
    // construction. Left empty, the peer stays silent and the caller runs into its read timeout.
    QByteArray answer;
    bool closeAfter = false; // closes the connection once the answer is written
    explicit FakePeer()
    {
        // With no port given the system picks a free one, which port() then reports, so tests do
        // not compete for a fixed number.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = m_server.nextPendingConnection();
            // The request is read and dropped without being parsed. The socket is also the context
            // object, so the handler goes away with it.
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                s->readAll();
                if (!answer.isEmpty())
                    s->write(answer);
                // disconnectFromHost lets the pending bytes go out before it closes, so the client
                // gets the whole answer first and the close after it.
                if (closeAfter)
                    s->disconnectFromHost();
            });
        });
    }
    int port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

} // namespace

class TestNetConnection : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    // sessions that end after two seconds idle: counted in whole seconds, a timeout of one
    // would end a session made near the end of a second at once
    std::unique_ptr<TestServer> m_shortSessions;
    // Installed by address for the whole run and taken out again in cleanupTestCase. It holds the
    // session on the shared server; a test that needs another session puts its own Services in
    // front with ScopedServices.
    Services m_services;

    // Returns a connection that is still closed; the first call or open() opens it. The handler
    // runs at each opening, so a connection that was dropped takes the address of the Services
    // installed at that moment.
    std::unique_ptr<TNetConnection> connection(const QString &module = QStringLiteral("Server"))
    {
        auto c = std::make_unique<TNetConnection>();
        c->setServerName(module);
        c->setBeforeConnect([](TNetConnection &conn) {
            conn.setHost(WebURL());
            conn.setPort(WebPort());
        });
        return c;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<TestServer>();
        // The variables are set before init and start, since a process receives its environment
        // when it is launched.
        m_server->setEnvironment(QStringLiteral("PLANNING_TEST_METHODS"), QStringLiteral("1"));
        // Short enough for idleCloseIsSilent to see the server drop an unused connection within
        // its wait of 5000 ms.
        m_server->setEnvironment(QStringLiteral("PLANNING_IDLE_TIMEOUT"), QStringLiteral("1000"));
        // results of rows in parts of about 1 KiB
        m_server->setEnvironment(QStringLiteral("PLANNING_REPLY_PART_SIZE"), QStringLiteral("1024"));
        QVERIFY2(m_server->init(), qPrintable(m_server->error()));
        QVERIFY2(m_server->addOperator(Operator, OperatorName, Password), qPrintable(m_server->error()));
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        Services::install(&m_services);
    }

    void init()
    {
        // One session serves many tests. A test that ends a session must log in for one of its
        // own, as loggedOutTokenIsRefused does, or the later tests would call with a dead token.
        if (!m_services.session().loggedIn())
            m_services.setSession(login(QStringLiteral("127.0.0.1"), m_server->port(), Operator, Password));
    }

    void cleanupTestCase() { Services::install(nullptr); }

    void loginFillsTheSession()
    {
        const Session &s = m_services.session();
        QCOMPARE(s.operador, Operator);
        QCOMPARE(s.nomeOperador, OperatorName);
        QCOMPARE(s.webUrl, QStringLiteral("127.0.0.1"));
        QCOMPARE(s.webPort, m_server->port());
        QVERIFY(!s.token.isEmpty());
        // The token goes along with the calls, so it must not carry the password in readable form.
        QVERIFY(!s.token.contains(Password));
        // the server of this build: no notice at login
        QCOMPARE(s.serverVersion, QString::fromLatin1(planning::buildVersion()));
        QCOMPARE(versionNotice(s.serverVersion, QString::fromLatin1(planning::buildVersion())), QString());
    }

    // Which side is older, told at login.
    void versionNoticeNamesTheOlderSide_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("notice"); // the start of it; empty: none
        const QString olderServer = QStringLiteral("O servidor de aplicação (versão ");
        const QString olderHost = QStringLiteral("Este programa (versão ");
        // An empty version counts as older than any host version in use here, and its notice has a
        // wording of its own because there is no number to show.
        QTest::newRow("server without a version") << ""
                                                  << "0.2.0+5.gabc"
                                                  << "O servidor de aplicação é de uma versão mais antiga";
        QTest::newRow("older release on the server") << "0.1.9+900.gabc"
                                                     << "0.2.0+5.gdef" << olderServer;
        // The releases are equal, so the count after the plus sign decides: 4 on the server
        // against 5 on the host makes the server the older side.
        QTest::newRow("same release, fewer commits") << "0.2.0+4.gabc"
                                                     << "0.2.0+5.gdef" << olderServer;
        // The release alone decides here: 1.0.0 is newer than 0.2.0 although it has no count to
        // compare.
        QTest::newRow("newer release on the server") << "1.0.0"
                                                     << "0.2.0+5.gdef" << olderHost;
        // What follows the count plays no part: 6 against 5 makes the host older, whatever the
        // hash or the dirty mark says.
        QTest::newRow("same release, more commits") << "0.2.0+6.gabc.dirty"
                                                    << "0.2.0+5.gdef" << olderHost;
        QTest::newRow("same build") << "0.2.0+5.gdef"
                                    << "0.2.0+5.gdef"
                                    << "";
        // Equal releases with a count on one side only cannot be put in order, so nothing is told
        // rather than something wrong.
        QTest::newRow("a release without a count") << "0.2.0"
                                                   << "0.2.0+5.gdef"
                                                   << "";
        QTest::newRow("not a version") << "dev"
                                       << "0.2.0+5.gdef"
                                       << "";
    }
    void versionNoticeNamesTheOlderSide()
    {
        QFETCH(QString, server);
        QFETCH(QString, host);
        QFETCH(QString, notice);
        const QString told = versionNotice(server, host);
        // An empty notice needs its own branch: startsWith with an empty string is true for any
        // text, so an unwanted notice would pass.
        QVERIFY2(notice.isEmpty() ? told.isEmpty() : told.startsWith(notice), qPrintable(told));
        // The notice must show both versions. In the row without a server version, contains with
        // an empty string is true, so only the host's version is really checked there.
        if (!notice.isEmpty())
            QVERIFY2(told.contains(host) && told.contains(server), qPrintable(told));
    }

    void loginRefused_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << Operator << "errada";
        QTest::newRow("unknown operator") << "ninguem" << Password;
        QTest::newRow("empty password") << Operator << "";
    }
    void loginRefused()
    {
        QFETCH(QString, op);
        QFETCH(QString, password);
        // All three rows expect the same code, so the code does not tell a caller whether the
        // operator exists or only the password was wrong.
        const ServerError e = raised([&] { login(QStringLiteral("127.0.0.1"), m_server->port(), op, password); });
        QCOMPARE(e.code(), QString::fromLatin1(wire::ErrLoginFailed));
        QVERIFY(!e.message().isEmpty());
    }

    // The workstation keeps the token of its last login (a file of the user's alone) and
    // presents it: a lock that others' wrong passwords put on the operator does not keep it out.
    void deviceTokenOutlastsALock()
    {
        // A server of its own, because the lock would keep Operator out of the shared server that
        // the other tests log in to.
        TestServer server;
        server.setEnvironment(QStringLiteral("PLANNING_LOGIN_DELAY_AFTER"), QStringLiteral("2"));
        server.setEnvironment(QStringLiteral("PLANNING_LOGIN_LOCK_AFTER"), QStringLiteral("2"));
        QVERIFY2(server.init() && server.addOperator(Operator, OperatorName, Password) && server.start(),
                 qPrintable(server.error()));
        QTemporaryDir dir;
        const DeviceTokenFile devices(dir.filePath(QStringLiteral("config/device-tokens.ini")));
        const QString host = QStringLiteral("127.0.0.1");
        // Nothing is stored yet, so this login goes by the password alone and leaves a device
        // token in the file.
        QVERIFY(!login(host, server.port(), Operator, Password, false, {}, &devices).token.isEmpty());
        // A token is filed under host:port together with the operator, so the same operator on
        // another server has a separate one.
        const QString first = devices.token(QStringLiteral("127.0.0.1:%1").arg(server.port()), Operator);
        QVERIFY(!first.isEmpty());
        // The mask picks the read and write bits of group and others; an empty result means none
        // of the four is set. The config directory did not exist before, so storing the token had
        // to create it too.
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("config/device-tokens.ini"))).permissions()
                     & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        // Two failures reach the lock limit of 2. These logins pass no device file, so they stand
        // for attempts from another workstation.
        for (int i = 0; i < 2; ++i)
            raised([&] { login(host, server.port(), Operator, QStringLiteral("errada")); });
        // The password is right this time, but without the device token the lock still holds.
        const ServerError locked = raised([&] { login(host, server.port(), Operator, Password); });
        QVERIFY2(locked.message().contains(QStringLiteral("bloqueado")), qPrintable(locked.message()));
        // The same operator and password as the refused login before it; the device file is the
        // only difference.
        QVERIFY(!login(host, server.port(), Operator, Password, false, {}, &devices).token.isEmpty());
        QVERIFY(devices.token(QStringLiteral("127.0.0.1:%1").arg(server.port()), Operator)
                != first); // a new one each login
    }

    void callOpensThroughTheBeforeConnectHandler()
    {
        auto conn = std::make_unique<TNetConnection>();
        conn->setServerName(QStringLiteral("Server"));
        conn->setHost(QStringLiteral("127.0.0.1")); // port 1 is closed: the handler must replace it
        conn->setPort(1);
        int runs = 0;
        conn->setBeforeConnect([&](TNetConnection &c) {
            ++runs;
            c.setHost(WebURL());
            c.setPort(WebPort());
        });
        QVERIFY(!conn->connected());

        // whoami runs as the session's operator: the token of the installed session went along.
        QCOMPARE(conn->call(QStringLiteral("whoami"), {Operator}).value(), wire::Value(OperatorName));
        QVERIFY(conn->connected());
        QCOMPARE(runs, 1);
        // While the connection is open, neither another call nor an explicit open() runs the
        // handler again, so runs stays at 1.
        conn->call(QStringLiteral("version"));
        conn->open();
        QCOMPARE(runs, 1);

        // After a close, both ways of opening run the handler once more: open() brings runs to 2,
        // and the call after the next close brings it to 3.
        conn->close();
        QVERIFY(!conn->connected());
        conn->open();
        QCOMPARE(runs, 2);
        QVERIFY(conn->connected());
        conn->close();
        QCOMPARE(conn->call(QStringLiteral("whoami"), {Operator}).value(), wire::Value(OperatorName));
        QCOMPARE(runs, 3);
    }

    void beforeConnectFailureCancelsTheOpen()
    {
        auto conn = connection();
        conn->setBeforeConnect(
            [](TNetConnection &) { throw ServerError(QStringLiteral("x"), QStringLiteral("sem host")); });
        // What the handler throws reaches the caller of open() with its message unchanged, and the
        // connection stays closed.
        QCOMPARE(raised([&] { conn->open(); }).message(), QStringLiteral("sem host"));
        QVERIFY(!conn->connected());

        // A handler that returns normally but leaves no host is a connection error too. Here it
        // shows through call(), which opens on its own.
        conn->setBeforeConnect([](TNetConnection &c) { c.setHost(QString()); });
        QCOMPARE(raised([&] { conn->call(QStringLiteral("version")); }).code(), QString::fromLatin1(ErrConnection));
    }

    void pingCarriesEveryKindOfValue()
    {
        wire::DataPacket p;
        p.fields = {wire::FieldDef{QStringLiteral("CDSERVICO"), wire::FieldType::FixedString, 9},
                    wire::FieldDef{QStringLiteral("VRCUSTO"), wire::FieldType::Float, 0},
                    wire::FieldDef{QStringLiteral("DTMESCARD"), wire::FieldType::Date, 0},
                    wire::FieldDef{QStringLiteral("IDMARCADO"), wire::FieldType::Boolean, 0}};
        // The second row has nulls in the number and date columns: a null must come back as a
        // null, not as 0 or an empty date.
        p.rows = {{wire::Value("000100001"), wire::Value(12.75), wire::Value(QDate(2024, 2, 1)), wire::Value(true)},
                  {wire::Value("000200003"), wire::Value(), wire::Value(), wire::Value(false)}};
        // Values that a careless encoding would change: 1 << 40 is 1099511627776 and does not fit
        // in 32 bits, the text has accents and quotes, and the date and time has 250 ms and an
        // offset of three hours behind UTC. A null, a nested list and a whole packet go along.
        const wire::ValueList args{
            wire::Value(),
            wire::Value(true),
            wire::Value(qint64(1) << 40),
            wire::Value(-0.5),
            wire::Value(QStringLiteral("Aprovação do Cardápio \"pela\" Filial")),
            wire::Value(QDate(2024, 2, 29)),
            wire::Value(QDateTime(QDate(2024, 3, 1), QTime(8, 30, 0, 250), Qt::OffsetFromUTC, -3 * 3600)),
            wire::Value(wire::ValueList{wire::Value("T"), wire::Value(1)}),
            wire::Value(p)};
        auto conn = connection();
        // ping returns its arguments as one list, so the expected value is the argument list
        // wrapped in a Value.
        QCOMPARE(conn->call(QStringLiteral("ping"), args).value(), wire::Value(args));
    }

    void refusedCallKeepsTheConnection_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("method");
        QTest::addColumn<wire::ValueList>("args");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown method") << "Server"
                                        << "semMetodo" << wire::ValueList{} << wire::ErrUnknownMethod;
        QTest::newRow("unknown module") << "PLA99999.rdmNada"
                                        << "getDados" << wire::ValueList{} << wire::ErrUnknownMethod;
        // sleep takes a number, so a text is refused before anything waits.
        QTest::newRow("bad arguments") << "Server"
                                       << "sleep" << wire::ValueList{wire::Value("x")} << wire::ErrBadArguments;
        // The session belongs to ana, and whoami refuses to answer for another operator.
        QTest::newRow("another operator") << "Server"
                                          << "whoami" << wire::ValueList{wire::Value("bob")} << wire::ErrForbidden;
    }
    void refusedCallKeepsTheConnection()
    {
        QFETCH(QString, module);
        QFETCH(QString, method);
        QFETCH(wire::ValueList, args);
        QFETCH(QString, code);

        auto conn = connection(module);
        int opens = 0;
        conn->setBeforeConnect([&](TNetConnection &c) {
            ++opens;
            c.setHost(WebURL());
            c.setPort(WebPort());
        });
        // By default a refusal by the server comes back inside the ServerResult. Connection,
        // protocol and busy errors are raised in either mode, which is why other tests wrap call()
        // in raised without setting anything.
        const ServerResult r = conn->call(method, args);
        QVERIFY(!r.ok());
        QCOMPARE(r.errorCode(), code);
        QVERIFY(!r.errorMessage().isEmpty());
        // a method the server lacks is told to the operator as an older server, in Portuguese
        if (code == QLatin1String(wire::ErrUnknownMethod))
            QCOMPARE(r.errorMessage(),
                     QStringLiteral("O servidor de aplicação não tem a função %1.%2 que este programa usa: ele é de "
                                    "uma versão mais antiga. Peça ao administrador que o atualize.")
                         .arg(module, method));
        QVERIFY(conn->connected());

        // The same refusal is now raised with the same code, and it still does not cost the
        // connection.
        conn->setThrowException(true);
        QCOMPARE(raised([&] { conn->call(method, args); }).code(), code);
        QVERIFY(conn->connected());

        // The module name goes with each call, so it can change on an open connection: the next
        // call reaches Server, and opens is still 1 at the end.
        conn->setServerName(QStringLiteral("Server"));
        QCOMPARE(conn->call(QStringLiteral("ping"), {wire::Value(7)}).value(),
                 wire::Value(wire::ValueList{wire::Value(7)}));
        QCOMPARE(opens, 1);
    }

    void loggedOutTokenIsRefused()
    {
        // A separate login, so that the logout further down ends this session and not the shared
        // one in m_services.
        const Session s = login(QStringLiteral("127.0.0.1"), m_server->port(), Operator, Password);
        auto conn = connection();
        // A token set on the connection takes the place of the installed session's token.
        conn->setSessionToken(s.token);
        QVERIFY(conn->call(QStringLiteral("version")).ok());
        logout(s);
        // The connection is still the same and open, yet the call is refused: the server checks
        // the token at each call, not once per connection.
        const ServerResult r = conn->call(QStringLiteral("version"));
        QCOMPARE(r.errorCode(), QString::fromLatin1(wire::ErrNoSession));

        conn->setSessionToken(QStringLiteral("not-a-token"));
        QCOMPARE(conn->call(QStringLiteral("version")).errorCode(), QString::fromLatin1(wire::ErrNoSession));
    }

    // A session in use lives on past its idle timeout from the login: a call well inside the
    // timeout moves the end along (the server writes it only once the session has been idle a
    // quarter of the timeout, so not on every call).
    void sessionInUseOutlivesItsTimeout()
    {
        TestServer server;
        server.setEnvironment(QStringLiteral("PLANNING_SESSION_IDLE_TIMEOUT"), QStringLiteral("6"));
        QVERIFY2(server.init(), qPrintable(server.error()));
        QVERIFY2(server.addOperator(Operator, OperatorName, Password), qPrintable(server.error()));
        QVERIFY2(server.start(), qPrintable(server.error()));
        const Session s = login(QStringLiteral("127.0.0.1"), server.port(), Operator, Password);
        // Built by hand, because connection() would lead to the server of the installed session
        // and not to this one.
        auto conn = std::make_unique<TNetConnection>();
        conn->setServerName(QStringLiteral("Server"));
        conn->setHost(QStringLiteral("127.0.0.1"));
        conn->setPort(server.port());
        conn->setSessionToken(s.token);
        // Two seconds idle is more than a quarter of the 6 s timeout, which is 1.5 s, so the next
        // call does write a new end, about 8 s after the login. The last call, at 6.5 s, is past
        // the first end but before the new one.
        QTest::qWait(2000);
        QVERIFY(conn->call(QStringLiteral("ping"), {wire::Value(1)}).ok());
        QTest::qWait(4500); // 6.5 s after the login, 4.5 s after the last call
        const ServerResult r = conn->call(QStringLiteral("ping"), {wire::Value(2)});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage()));
    }

    void expiredSessionAsksForThePasswordOnce_data()
    {
        QTest::addColumn<QString>("typedLogin"); // empty: the operator gives up
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("raising");
        QTest::addColumn<QString>("code"); // of the repeated call, empty when it went through
        QTest::newRow("password given") << Operator << Password << false << QString();
        QTest::newRow("password given, raising connection") << Operator << Password << true << QString();
        // The typed name is not used: the password is tried for the session's own operator, so bob
        // with ana's password renews ana's session.
        QTest::newRow("another operator typed: still the session's")
            << QStringLiteral("bob") << Password << false << QString();
        // After giving up, the caller gets the error of the first refusal, not a new one about the
        // login.
        QTest::newRow("given up") << QString() << QString() << false << QString::fromLatin1(wire::ErrNoSession);
        QTest::newRow("wrong password") << Operator << QStringLiteral("errada") << false
                                        << QString::fromLatin1(wire::ErrLoginFailed);
    }
    void expiredSessionAsksForThePasswordOnce()
    {
        QFETCH(QString, typedLogin);
        QFETCH(QString, password);
        QFETCH(bool, raising);
        QFETCH(QString, code);
        // Started by the first row that runs and kept for the rest, which saves a server start per
        // row.
        if (!m_shortSessions) {
            m_shortSessions = std::make_unique<TestServer>();
            m_shortSessions->setEnvironment(QStringLiteral("PLANNING_SESSION_IDLE_TIMEOUT"), QStringLiteral("2"));
            // Limits far above the failures made here, so that the row with the wrong password
            // meets neither a delay nor a lock and gets the plain login error.
            m_shortSessions->setEnvironment(QStringLiteral("PLANNING_LOGIN_DELAY_AFTER"), QStringLiteral("1000"));
            m_shortSessions->setEnvironment(QStringLiteral("PLANNING_LOGIN_LOCK_AFTER"), QStringLiteral("1000"));
            QVERIFY2(m_shortSessions->init(), qPrintable(m_shortSessions->error()));
            QVERIFY2(m_shortSessions->addOperator(Operator, OperatorName, Password),
                     qPrintable(m_shortSessions->error()));
            QVERIFY2(m_shortSessions->start(), qPrintable(m_shortSessions->error()));
        }
        ScriptedDialogs dialogs;
        Services services;
        services.setDialogs(&dialogs);
        Session s = login(QStringLiteral("127.0.0.1"), m_shortSessions->port(), Operator, Password);
        // These two are set here by hand and not by the login, so the checks after the renewal
        // show that it keeps the rest of the session and does not start from a blank one.
        s.filiProc = QStringLiteral("0004");
        s.moduFili = true;
        services.setSession(s);
        // From here on the local Services are the installed ones, so connection() leads to the
        // short-session server and the password prompt reaches the scripted dialogs.
        ScopedServices scope(services);

        auto conn = connection();
        conn->setThrowException(raising);
        const wire::Value seven(wire::ValueList{wire::Value(7)});
        // Shows that the session was good before the wait, so a later refusal comes from the
        // timeout.
        QCOMPARE(conn->call(QStringLiteral("ping"), {wire::Value(7)}).value(), seven);
        // Just over the 2 s after which an idle session ends.
        QTest::qWait(2200);
        if (typedLogin.isEmpty())
            dialogs.loginGiveUp();
        else
            dialogs.answerLogin(typedLogin, password);

        // Turns a raised error back into a ServerResult, so that the same checks serve the rows
        // with a raising connection and those without.
        const auto again = [&] {
            try {
                return conn->call(QStringLiteral("ping"), {wire::Value(7)});
            } catch (const ServerError &e) {
                return ServerResult::failure(e.code(), e.message());
            }
        };
        const ServerResult r = again();
        QCOMPARE(dialogs.pendingAnswers(), 0);
        // One prompt in each row: a wrong password or giving up ends the attempt and does not ask
        // again.
        QCOMPARE(dialogs.transcript().size(), 1);
        QCOMPARE(dialogs.transcript().first().kind, QStringLiteral("login"));
        QCOMPARE(r.errorCode(), code);
        // The token must change exactly when the call went through; after a failed renewal the old
        // session stays as it was.
        QCOMPARE(services.session().token != s.token, code.isEmpty());
        QCOMPARE(services.session().operador, Operator);
        QCOMPARE(services.session().filiProc, QStringLiteral("0004"));
        QVERIFY(services.session().moduFili);
        if (code.isEmpty()) {
            QCOMPARE(r.value(), seven);
            QVERIFY(again().ok()); // the new session serves on, without a prompt
            QCOMPARE(dialogs.transcript().size(), 1);
        }
    }

    void waitingKeepsTheEventLoopRunning()
    {
        auto conn = connection();
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(20);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(conn->call(QStringLiteral("sleep"), {wire::Value(400)}).value(), wire::Value(400));
        // The bound is below the 400 ms asked for, to leave room for coarse timers.
        QVERIFY(clock.elapsed() >= 350);
        // A tick each 20 ms would make about 20 during the call. Five are enough to show that
        // events were served, even on a loaded machine.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    }

    void secondCallWhileWaitingIsRefused()
    {
        auto conn = connection();
        QString nested;
        // Fires about 50 ms into the 300 ms call, which is possible because waiting serves events.
        // raised catches the error inside the lambda, since an exception must not pass through
        // Qt's event loop.
        QTimer::singleShot(50, this, [&] { nested = raised([&] { conn->call(QStringLiteral("version")); }).code(); });
        QVERIFY(conn->call(QStringLiteral("sleep"), {wire::Value(300)}).ok());
        QCOMPARE(nested, QString::fromLatin1(ErrBusy));
        // The refused call left no trace: the outer one got its own reply, and the connection
        // takes the next.
        QVERIFY(conn->call(QStringLiteral("version")).ok());
    }

    void connectionDestroyedWhileWaiting()
    {
        // Released from its unique_ptr because the timer deletes it; two owners would delete it
        // twice.
        auto *conn = connection().release();
        QTimer::singleShot(50, this, [&] {
            delete conn;
            conn = nullptr;
        });
        // The object is gone when the wait ends, so call() must notice that and raise without
        // touching its members.
        const ServerError e = raised([&] { conn->call(QStringLiteral("sleep"), {wire::Value(300)}); });
        QCOMPARE(e.code(), QString::fromLatin1(ErrConnection));
        // Null only if the timer ran during the call, so this shows that the case was really met.
        QVERIFY(!conn);
    }

    void silentServerTimesOut()
    {
        FakePeer peer;
        auto conn = connection();
        conn->setBeforeConnect([&](TNetConnection &c) {
            c.setHost(QStringLiteral("127.0.0.1"));
            c.setPort(peer.port());
        });
        conn->setReadTimeout(300);
        QElapsedTimer clock;
        clock.start();
        // The peer accepts the connection, so opening works and it is the wait for the reply that
        // runs out.
        const ServerError e = raised([&] { conn->call(QStringLiteral("version")); });
        QCOMPARE(e.code(), QString::fromLatin1(ErrConnection));
        // The timeout is set in milliseconds and told in seconds: 300 becomes 0.3 s.
        QCOMPARE(e.message(),
                 QStringLiteral("O servidor 127.0.0.1:%1 não respondeu à chamada version em 0.3 s.").arg(peer.port()));
        QVERIFY(clock.elapsed() < 5000);
        // Closed after the timeout, so a late reply cannot be taken for the answer to the next
        // call.
        QVERIFY(!conn->connected());
    }

    void unreadableAnswerIsAClearError_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("not CBOR") << wire::frame(QByteArray("\xff\xff\xff", 3));
        // Four bytes and no body: read as a length, 0x7fffffff is far above the limit of 1 << 20
        // bytes set in the test. It must be refused at once, not waited for.
        QTest::newRow("frame too large") << QByteArray("\x7f\xff\xff\xff", 4);
        // Well framed and well encoded, but a bare number does not have the shape of a reply.
        QTest::newRow("not a reply") << wire::frame(wire::encode(wire::Value(42)));
    }
    void unreadableAnswerIsAClearError()
    {
        QFETCH(QByteArray, answer);
        FakePeer peer;
        peer.answer = answer;
        auto conn = connection();
        conn->setBeforeConnect([&](TNetConnection &c) {
            c.setHost(QStringLiteral("127.0.0.1"));
            c.setPort(peer.port());
        });
        conn->setMaxFrameSize(1 << 20);
        // Long enough that bad bytes show up as a protocol error and not as a timeout.
        conn->setReadTimeout(5000);
        const ServerError e = raised([&] { conn->call(QStringLiteral("version")); });
        QCOMPARE(e.code(), QString::fromLatin1(ErrProtocol));
        QVERIFY2(e.message().startsWith(QStringLiteral("Resposta inválida do servidor 127.0.0.1:")),
                 qPrintable(e.message()));
        QVERIFY(!conn->connected());
    }

    // The server sends the rows in parts as it writes them: the data set gets every row once,
    // in order, or, when the call fails after some parts, nothing and the server's message.
    void resultInPartsLoadsWholeOrNothing_data()
    {
        QTest::addColumn<QString>("fail");
        QTest::newRow("every part, then the end") << "N";
        QTest::newRow("an error after the parts") << "S";
    }
    void resultInPartsLoadsWholeOrNothing()
    {
        QFETCH(QString, fail);
        auto conn = connection();
        ClientDataSet ds;
        // With parts of about 1 KiB, 3000 rows take several parts. The second argument chooses
        // whether the method ends normally or fails once the rows are out.
        const ServerResult r = conn->call(QStringLiteral("rowsInParts"), {qint64(3000), fail});
        if (fail == u"S") {
            QCOMPARE(r.errorCode(), QString::fromLatin1(wire::ErrServer));
            QCOMPARE(r.errorMessage(), QStringLiteral("rowsInParts: falhou depois de 3000 linhas."));
            // the connection is still in step: the next call gets its own reply
            QCOMPARE(conn->call(QStringLiteral("whoami"), {Operator}).value(), wire::Value(OperatorName));
            return;
        }
        QVERIFY2(r.ok(), qPrintable(r.errorMessage()));
        const wire::DataPacket &p = r.value().toPacket();
        QCOMPARE(qsizetype(p.rows.size()), 3000);
        // Each row holds its own index, so a part that was lost, repeated or out of order shows at
        // the first row that differs.
        for (qsizetype i = 0; i < 3000; ++i)
            QCOMPARE(p.rows[size_t(i)][0], wire::Value(i));
        ds.setData(r.value());
        QCOMPARE(ds.recordCount(), 3000);
    }

    // A reply cut short or refused by a peer of another protocol: a clear message, nothing loaded.
    void replyInPartsCutShort_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<qsizetype>("maxFrameSize");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        wire::DataPacket rows;
        rows.fields = {wire::FieldDef{QStringLiteral("N"), wire::FieldType::Integer, 0}};
        for (int i = 0; i < 200; ++i)
            rows.rows.push_back({wire::Value(i)});
        const QByteArray part = wire::framedPart(1, wire::encode(wire::Value(rows)));
        // Two good parts and then a close: the end of the reply never comes, so the call must fail
        // and not pass off the 400 rows received as a result.
        QTest::newRow("dropped after two parts")
            << part + part << true << qsizetype(1 << 20) << QString::fromLatin1(ErrConnection)
            << QStringLiteral("foi interrompida no meio da resposta à chamada version; nada dela foi carregado");
        // The limit is the size of two parts and three are sent. No single part is above it, so it
        // must be the total over the whole reply that is measured.
        QTest::newRow("parts past the limit")
            << part + part + part << false << qsizetype(2 * part.size()) << QString::fromLatin1(ErrProtocol)
            << QStringLiteral("above the limit of %1 bytes").arg(2 * part.size());
        wire::Reply refused; // what a server of protocol version 1 answers
        refused.errorCode = QString::fromLatin1(wire::ErrBadRequest);
        refused.errorMessage = QStringLiteral("the call speaks protocol version 2; this peer speaks version 1");
        // The code of the peer is kept, but its English text gives way to a message that tells the
        // operator what to do.
        QTest::newRow("a server of the protocol before")
            << wire::frame(wire::encodeReply(refused)) << false << qsizetype(1 << 20)
            << QString::fromLatin1(wire::ErrBadRequest)
            << QStringLiteral(
                   "O servidor de aplicação não entende a versão 2 do protocolo que este programa fala: ele é "
                   "de uma versão mais antiga. Peça ao administrador que o atualize.");
    }
    void replyInPartsCutShort()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closeAfter);
        QFETCH(qsizetype, maxFrameSize);
        QFETCH(QString, code);
        QFETCH(QString, message);
        FakePeer peer;
        peer.answer = answer;
        peer.closeAfter = closeAfter;
        auto conn = connection();
        conn->setBeforeConnect([&](TNetConnection &c) {
            c.setHost(QStringLiteral("127.0.0.1"));
            c.setPort(peer.port());
        });
        conn->setMaxFrameSize(maxFrameSize);
        conn->setReadTimeout(5000);
        // Needed for the row with the refused protocol version: that is an answer from the peer,
        // which would otherwise come back in the result and not be raised.
        conn->setThrowException(true);
        const ServerError e = raised([&] { conn->call(QStringLiteral("version")); });
        QCOMPARE(e.code(), code);
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }

    // A throwaway certificate authority signs the server's certificate for "localhost"; a
    // second one signs nothing the server has.
    void tlsVerifiesTheServer_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("trusted"); // the CA file the host trusts: "ca", "other" or none
        QTest::addColumn<QString>("refusal"); // part of the message, empty when it works
        QTest::newRow("our CA, name matches") << "localhost"
                                              << "ca"
                                              << "";
        QTest::newRow("only the system's CAs")
            << "localhost"
            << ""
            << "o certificado do servidor não foi emitido por uma autoridade confiável";
        QTest::newRow("another CA") << "localhost"
                                    << "other"
                                    << "o certificado do servidor não foi emitido por uma autoridade confiável";
        // The address reaches the same server, but the certificate names only localhost, so a good
        // authority is not enough.
        QTest::newRow("name does not match") << "127.0.0.1"
                                             << "ca"
                                             << "o certificado do servidor não vale para o nome 127.0.0.1";
    }
    void tlsVerifiesTheServer()
    {
        QFETCH(QString, hostName);
        QFETCH(QString, trusted);
        QFETCH(QString, refusal);

        TestServer tls;
        const auto file = [&tls](const QString &name) { return tls.dir() + QLatin1Char('/') + name; };
        // True only when the program ran to its end within 60 s and returned 0. If it cannot be
        // started, waitForFinished returns false, so a machine without openssl ends in the skip
        // below.
        const auto openssl = [](const QStringList &args) {
            QProcess p;
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        // Shared by the three commands that make a key. With -nodes the keys are written without a
        // passphrase, so the server can read its own unattended.
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        QFile ext(file("server.ext"));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n");
        // Closed before openssl reads it, so that the buffered text is on disk.
        ext.close();
        // The order matters: the last command signs the request with the authority's certificate
        // and key and the extension file, so all of these must exist by then. The chain stops at
        // the first failure.
        const bool made = openssl(QStringList{"req", "-x509"} + ec
                                  + QStringList{"-days", "2", "-subj", "/CN=Planejamento CA de teste", "-keyout",
                                                file("ca.key"), "-out", file("ca.pem")})
            && openssl(QStringList{"req", "-x509"} + ec
                       + QStringList{"-days", "2", "-subj", "/CN=Outra CA", "-keyout", file("other.key"), "-out",
                                     file("other.pem")})
            && openssl(QStringList{"req"} + ec
                       + QStringList{"-subj", "/CN=localhost", "-keyout", file("key.pem"), "-out", file("server.csr")})
            && openssl({"x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
                        "-CAcreateserial", "-days", "1", "-extfile", file("server.ext"), "-out", file("cert.pem")});
        if (!made)
            QSKIP("openssl could not make the test certificates");
        tls.setEnvironment(QStringLiteral("PLANNING_TLS_CERT"), file("cert.pem"));
        tls.setEnvironment(QStringLiteral("PLANNING_TLS_KEY"), file("key.pem"));
        QVERIFY2(tls.init(), qPrintable(tls.error()));
        QVERIFY2(tls.addOperator(Operator, OperatorName, Password), qPrintable(tls.error()));
        QVERIFY2(tls.start(), qPrintable(tls.error()));

        // An empty path leaves the host with the system's authorities, which do not know the one
        // made here.
        const QString ca = trusted.isEmpty() ? QString() : file(trusted + QStringLiteral(".pem"));
        if (refusal.isEmpty()) {
            const Session s = login(hostName, tls.port(), Operator, Password, true, ca);
            ScopedServices scope(m_services);
            TNetConnection conn;
            conn.setServerName(QStringLiteral("Server"));
            conn.setHost(hostName);
            conn.setPort(tls.port());
            conn.setUseTls(true);
            conn.setCaFile(ca);
            // The token of the login just made, since the session in m_services belongs to the
            // shared server.
            conn.setSessionToken(s.token);
            QCOMPARE(conn.call(QStringLiteral("whoami"), {Operator}).value(), wire::Value(OperatorName));
            logout(s);
        } else {
            // The login itself must fail: it checks the certificate by the same rules as a
            // connection and reports a refusal as a connection error.
            const ServerError e = raised([&] { login(hostName, tls.port(), Operator, Password, true, ca); });
            QCOMPARE(e.code(), QString::fromLatin1(ErrConnection));
            const QString start =
                QStringLiteral("Não foi possível conectar ao servidor %1:%2: conexão segura recusada: ")
                    .arg(hostName)
                    .arg(tls.port());
            QVERIFY2(e.message().startsWith(start + refusal), qPrintable(e.message()));
        }
    }

    void missingCaFileIsAClearError()
    {
        // The shared server was given no certificate, yet the message is about the file: an
        // unreadable authority file is reported before anything the server does.
        const ServerError e = raised([&] {
            login(QStringLiteral("localhost"), m_server->port(), Operator, Password, true,
                  QStringLiteral("/nonexistent/ca.pem"));
        });
        QCOMPARE(e.message(), QStringLiteral("Nenhum certificado pôde ser lido do arquivo /nonexistent/ca.pem."));
    }

    // Last: it stops and restarts the shared server.
    // The server closes a connection left idle; the next call opens a new one, same session,
    // and the operator sees nothing.
    void idleCloseIsSilent()
    {
        auto conn = connection();
        QVERIFY(conn->call(QStringLiteral("version")).ok());
        QVERIFY(conn->connected());
        // The wait serves events, which the socket needs in order to notice that the server has
        // closed it.
        QTRY_VERIFY_WITH_TIMEOUT(!conn->connected(), 5000);
        const ServerResult r = conn->call(QStringLiteral("whoami"), {Operator});
        QVERIFY(r.ok());
        QCOMPARE(r.value(), wire::Value(OperatorName));
    }

    void serverStoppedThenRestarted()
    {
        auto conn = connection();
        QVERIFY(conn->call(QStringLiteral("version")).ok());
        // Kept so that the server can come back on the same port, which the session and its
        // WebPort() still point to.
        const int port = m_server->port();

        m_server->stop();
        // The connection was open when the server went away, so this call meets the loss of it.
        // The message must still say which server it was.
        const ServerError dropped = raised([&] { conn->call(QStringLiteral("version")); });
        QCOMPARE(dropped.code(), QString::fromLatin1(ErrConnection));
        QVERIFY2(dropped.message().contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(dropped.message()));
        QVERIFY(!conn->connected());

        // Now there is nothing to lose: the call tries to open a new connection, and the port
        // where nobody listens refuses it.
        const ServerError refused = raised([&] { conn->call(QStringLiteral("version")); });
        QCOMPARE(refused.message(),
                 QStringLiteral("Não foi possível conectar ao servidor 127.0.0.1:%1: o servidor recusou a conexão "
                                "(Connection refused)")
                     .arg(port));

        // The session lives in the database, so it outlives the process.
        QVERIFY2(m_server->start(port), qPrintable(m_server->error()));
        // The same connection object recovers by itself: the call opens it again and presents the
        // token from before the restart.
        QCOMPARE(conn->call(QStringLiteral("whoami"), {Operator}).value(), wire::Value(OperatorName));
        QVERIFY(conn->connected());
    }
};

// No widgets are used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestNetConnection)
#include "tst_netconnection.moc"
