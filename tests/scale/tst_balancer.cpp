// Two planning-server processes on one PostgreSQL behind haproxy with deploy/haproxy.cfg: its
// health check is the wire's own ping frame, a port that accepts but does not speak the
// protocol is taken out, and a host's session outlives the server it was using.

#include "balancer.h"
#include "test_server.h"

#include "host/net/login.h"
#include "host/net/net_connection.h"
#include "host/context/services.h"
#include "wire/message.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using namespace host;

namespace {

const QString Operator = QStringLiteral("ANA");
const QString OperatorName = QStringLiteral("Ana Souza");
const QString Password = QStringLiteral("senha da Ana 1");

// "tcp-check send-binary HEX" / "expect binary HEX" of the config file.
QByteArray configHex(const QString &directive)
{
    QFile f(Balancer::configFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression re(QStringLiteral("^\\s*tcp-check %1 ([0-9a-f]+)\\s*$").arg(directive),
                                QRegularExpression::MultilineOption);
    return QByteArray::fromHex(re.match(QString::fromUtf8(f.readAll())).captured(1).toLatin1());
}

int calls(const ServerProcess &s, const QString &method)
{
    return int(s.log().count(QStringLiteral("Server.%1 operator=").arg(method)));
}

} // namespace

class tst_Balancer : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_db; // the database, and the commands that prepare it
    quint16 m_ports[2] = {};
    std::unique_ptr<ServerProcess> m_servers[2];
    Balancer m_balancer;
    Services m_services;

    bool startServer(int i)
    {
        m_servers[i] = std::make_unique<ServerProcess>();
        const bool started = m_servers[i]->start(m_db->db().args(), m_db->db().env(), m_ports[i]);
        if (!started)
            qWarning("server %d: %s", i + 1, qPrintable(m_servers[i]->errorText()));
        return started;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (Balancer::binary().isEmpty())
            QSKIP("haproxy is not installed (Debian package haproxy): the balancer is not tested");
        if (const QString why = TestDatabase::unavailable(QStringLiteral("postgres")); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_db = std::make_unique<TestServer>(QStringLiteral("postgres"));
        QVERIFY2(m_db->init(), qPrintable(m_db->error()));
        QVERIFY2(m_db->addOperator(Operator, OperatorName, Password), qPrintable(m_db->error()));
        m_ports[0] = Balancer::freePort();
        m_ports[1] = Balancer::freePort();
        Services::install(&m_services);
    }

    void cleanupTestCase()
    {
        Services::install(nullptr);
        m_balancer.stop();
        m_servers[0].reset();
        m_servers[1].reset();
    }

    // A change of the wire format must show here, not as servers taken out in production. The
    // check speaks the oldest protocol version, which servers of the builds before and after a
    // version change both answer, so that a rolling upgrade keeps its servers in.
    void healthCheckIsThePingFrame()
    {
        wire::Call ping;
        ping.version = wire::OldestProtocolVersion;
        ping.id = 1;
        ping.module = QStringLiteral("Server");
        ping.method = QStringLiteral("ping");
        QCOMPARE(configHex(QStringLiteral("send-binary")).toHex(), wire::frame(wire::encodeCall(ping)).toHex());

        QVERIFY(startServer(0));
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_ports[0]);
        QVERIFY(s.waitForConnected(5000));
        s.write(configHex(QStringLiteral("send-binary")));
        QByteArray answer;
        while (!answer.contains(configHex(QStringLiteral("expect binary"))) && s.waitForReadyRead(5000))
            answer += s.readAll();
        QVERIFY2(answer.contains(configHex(QStringLiteral("expect binary"))), answer.toHex().constData());
    }

    // A port that accepts connections but does not answer the ping is marked down, which a
    // plain connect check would not do; the real server there comes up.
    void silentPortIsMarkedDown()
    {
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost, m_ports[1]));
        QVERIFY2(m_balancer.start(m_ports[0], m_ports[1]), qPrintable(m_balancer.errorText()));
        QVERIFY2(m_balancer.waitForLog(QStringLiteral("planning_servers/s2 is DOWN"), 15000),
                 qPrintable(m_balancer.log()));
        QVERIFY2(!m_balancer.log().contains(QStringLiteral("planning_servers/s1 is DOWN")),
                 qPrintable(m_balancer.log()));
        mute.close();
        QVERIFY(startServer(1));
        QVERIFY2(m_balancer.waitForLog(QStringLiteral("planning_servers/s2 is UP"), 15000),
                 qPrintable(m_balancer.log()));
    }

    // The host's connection goes through the balancer to one server; that server is killed;
    // the next call reaches the other one with the same session, without a message, and back.
    void sessionOutlivesItsServer()
    {
        QVERIFY(m_servers[0] && m_servers[1]);
        const Session session = login(QStringLiteral("127.0.0.1"), m_balancer.port(), Operator, Password);
        m_services.setSession(session);
        TNetConnection conn;
        conn.setServerName(QStringLiteral("Server"));
        conn.setThrowException(true);

        int serving = whoami(conn);
        QVERIFY(serving >= 0);
        for (int hop = 0; hop < 2; ++hop) {
            const QString up = QStringLiteral("planning_servers/s%1 is UP").arg(serving + 1);
            const QString down = QStringLiteral("planning_servers/s%1 is DOWN").arg(serving + 1);
            const int ups = int(m_balancer.log().count(up)), downs = int(m_balancer.log().count(down));
            m_servers[serving].reset(); // SIGKILL
            QTRY_VERIFY_WITH_TIMEOUT(!conn.connected(), 10000);
            // at once, before the health check has seen it: the balancer tries the other one
            const int now = whoami(conn);
            QCOMPARE(now, 1 - serving);
            QCOMPARE(m_services.session().token, session.token);
            QVERIFY2(m_balancer.waitForLog(down, 15000, downs + 1), qPrintable(m_balancer.log()));
            QVERIFY(startServer(serving));
            QVERIFY2(m_balancer.waitForLog(up, 15000, ups + 1), qPrintable(m_balancer.log()));
            serving = now;
        }
        for (const auto &s : m_servers)
            QCOMPARE(calls(*s, QStringLiteral("login")), 0); // both restarted since the one login: no other
        logout(session);
    }

private:
    // Calls whoami through conn; the index of the server that answered it, -1 when unclear.
    int whoami(TNetConnection &conn)
    {
        int before[2];
        for (int i = 0; i < 2; ++i)
            before[i] = m_servers[i] ? calls(*m_servers[i], QStringLiteral("whoami")) : 0;
        if (conn.call(QStringLiteral("whoami"), {Operator}).value() != wire::Value(OperatorName))
            return -1;
        for (int attempt = 0; attempt < 50; ++attempt) { // the log line may follow the reply
            for (int i = 0; i < 2; ++i) {
                if (m_servers[i] && calls(*m_servers[i], QStringLiteral("whoami")) > before[i])
                    return i;
            }
            QTest::qWait(20);
        }
        return -1;
    }
};

QTEST_GUILESS_MAIN(tst_Balancer)
#include "tst_balancer.moc"
