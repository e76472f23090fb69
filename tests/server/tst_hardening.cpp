// planning-server probed as an attacker would: large frames before and after login, login
// floods, password guessing, idle and trickling sockets, over-long texts, the database files.
// Each case starts a server of its own on a fresh SQLite database with the limits it needs.

#include "process_memory.h"
#include "test_client.h"
#include "test_server.h"

#include "server/net/listener.h"
#include "wire/packet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using wire::Value;
using wire::ValueList;

namespace {

const QString Ana = QStringLiteral("ANA");
const QString AnaPassword = QStringLiteral("senha da Ana 1");

// A call frame whose only argument is an array of n nulls: 1 byte each on the wire.
QByteArray nullsCall(const QString &session, qsizetype n)
{
    wire::Call c;
    c.id = 7;
    c.session = session;
    c.module = QStringLiteral("Server");
    c.method = QStringLiteral("ping");
    QByteArray cbor = wire::encodeCall(c); // ... "args": [] at the end
    QByteArray array(5, Qt::Uninitialized);
    array[0] = char(0x9a);
    qToBigEndian(quint32(n), array.data() + 1);
    cbor.chop(1);
    cbor += array + QByteArray(n, char(0xf6));
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(cbor.size()), out.data());
    return out + cbor;
}

// A ping frame of about frameBytes whose one argument is made of items: what one costs a
// decoder most against its size on the wire.
QByteArray shortItemsCall(const QString &session, const QString &kind, qsizetype frameBytes)
{
    wire::Call c;
    c.id = 8;
    c.session = session;
    c.module = QStringLiteral("Server");
    c.method = QStringLiteral("ping");
    QByteArray cbor = wire::encodeCall(c);
    cbor.chop(1); // "args": [] becomes [argument]
    cbor += char(0x81);
    const auto arrayHead = [](qsizetype n) {
        QByteArray head(5, Qt::Uninitialized);
        head[0] = char(0x9a);
        qToBigEndian(quint32(n), head.data() + 1);
        return head;
    };
    QByteArray items;
    if (kind == u"texts") { // "abc": 4 bytes
        const qsizetype n = (frameBytes - cbor.size()) / 4;
        items = arrayHead(n)
            + QByteArray("\x63"
                         "abc",
                         4)
                  .repeated(n);
    } else if (kind == u"arrays") { // arrays of 64 "abc", each declared well within the budget
        const qsizetype n = (frameBytes - cbor.size()) / 258;
        items = arrayHead(n)
            + (QByteArray("\x98\x40", 2)
               + QByteArray("\x63"
                            "abc",
                            4)
                     .repeated(64))
                  .repeated(n);
    } else { // rows of one distinct 4-character text: 6 bytes, none shared by the column cache
        const qsizetype n = (frameBytes - cbor.size() - 64) / 6;
        items = QByteArray("\xd9\xcf\xd1\xa2\x66"
                           "fields\x81\x84\x61"
                           "T\x00\x04\x00\x64"
                           "rows",
                           23)
            + arrayHead(n);
        items.reserve(items.size() + 6 * n);
        for (qsizetype i = 0; i < n; ++i) {
            const char row[6] = {char(0x81),
                                 char(0x64),
                                 char('a' + i % 26),
                                 char('a' + i / 26 % 26),
                                 char('a' + i / 676 % 26),
                                 char('a' + i / 17576 % 26)};
            items.append(row, 6);
        }
    }
    cbor += items;
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(cbor.size()), out.data());
    return out + cbor;
}

// Sets or clears the file's immutable attribute; false where the file system or the
// process's capabilities do not allow it.
bool setImmutable(const QString &file, bool on)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Runs program with args and waits for its end; a process still running after timeoutMs
// is killed and counts as not ended (exit code -1).
CommandResult runToEnd(const QString &program, const QStringList &args, const QProcessEnvironment &env, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    CommandResult r;
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString();
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The niceness of each thread of process pid (field 19 of /proc/PID/task/TID/stat).
std::vector<int> threadNiceness(qint64 pid)
{
    std::vector<int> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = f.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' '); // from field 3 on
        if (fields.size() > 16)
            out.push_back(fields[16].toInt());
    }
    return out;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

class tst_Hardening : public QObject {
    Q_OBJECT

    // A fresh server with ANA, started with env; QVERIFY-fails the case when it does not start.
    std::unique_ptr<TestServer> m_server;

    void startServer(const QMap<QString, QString> &env = {})
    {
        m_server = std::make_unique<TestServer>();
        for (auto it = env.begin(); it != env.end(); ++it)
            m_server->setEnvironment(it.key(), it.value());
        QVERIFY2(m_server->init(), qPrintable(m_server->error()));
        QVERIFY2(m_server->addOperator(Ana, QStringLiteral("Ana"), AnaPassword), qPrintable(m_server->error()));
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    }
    quint16 port() const { return quint16(m_server->port()); }
    qint64 pid() const { return m_server->process().pid(); }

    static QMap<QString, QString> noThrottle()
    {
        return {{QStringLiteral("PLANNING_LOGIN_DELAY_AFTER"), QStringLiteral("100000")},
                {QStringLiteral("PLANNING_LOGIN_PEER_DELAY_AFTER"), QStringLiteral("100000")},
                {QStringLiteral("PLANNING_LOGIN_LOCK_AFTER"), QStringLiteral("100000")},
                {QStringLiteral("PLANNING_LOGIN_PEER_LOCK_AFTER"), QStringLiteral("100000")}};
    }

private Q_SLOTS:
    void cleanup() { m_server.reset(); }

    // 16 MiB of nulls cost a decoder about 30 bytes each: without a session such a frame is
    // refused before its body is read; with one, the memory budget refuses it before
    // anything is built, and the memory of the burst goes back.
    void largeFramesBeforeAndAfterLogin()
    {
        startServer();
        const qsizetype n = 16 * 1024 * 1024 - 1024;
        QTest::qWait(300);
        const qint64 idle = memoryKb(pid(), "VmRSS");
        QVERIFY(idle > 0);
        QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(pid())); // the peak from here on
        QVERIFY(clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1);
        clearRefs.close();

        std::vector<std::unique_ptr<TestClient>> attackers;
        const QByteArray anonymous = nullsCall(QStringLiteral("forged-token"), n);
        for (int i = 0; i < 8; ++i) {
            attackers.push_back(std::make_unique<TestClient>());
            QVERIFY(attackers.back()->connectTo(port()));
            attackers.back()->sendRaw(anonymous);
        }
        for (auto &a : attackers) {
            const std::optional<wire::Reply> r = a->readReply(10000);
            QVERIFY(r.has_value());
            QCOMPARE(r->errorCode, QStringLiteral("no_session"));
            QVERIFY(a->waitClosed());
        }
        // what is left is each I/O thread's heap (its connection for the session look-up, a read
        // buffer) and stack: about 0.3 MiB a thread
        QVERIFY2(memoryKb(pid(), "VmHWM") <= idle * 3 / 2,
                 qPrintable(QStringLiteral("peak %1 kB against idle %2 kB").arg(memoryKb(pid(), "VmHWM")).arg(idle)));

        TestClient c;
        const QString token = c.open(port(), Ana, AnaPassword);
        QVERIFY(!token.isEmpty());
        c.sendRaw(nullsCall(token, n));
        const std::optional<wire::Reply> refused = c.readReply(20000);
        QVERIFY(refused.has_value());
        QCOMPARE(refused->errorCode, QStringLiteral("bad_request"));
        QVERIFY2(refused->errorMessage.contains(QStringLiteral("more than a frame")),
                 qPrintable(refused->errorMessage));
        QVERIFY2(memoryKb(pid(), "VmHWM") - idle < 160 * 1024,
                 qPrintable(QStringLiteral("peak %1 kB over idle %2 kB").arg(memoryKb(pid(), "VmHWM")).arg(idle)));

        // a large call that fits the budget, first on a fresh connection as after a reconnect
        TestClient fresh;
        QVERIFY(fresh.connectTo(port()));
        const QString big(4 * 1024 * 1024, QLatin1Char('x'));
        const wire::Reply echoed = fresh.call(QStringLiteral("Server"), QStringLiteral("ping"), {big}, token);
        QVERIFY2(echoed.ok(), qPrintable(echoed.errorMessage));
        QCOMPARE(echoed.result.toArray().value(0).toText().size(), big.size());
        QTest::qWait(500);
        QVERIFY2(memoryKb(pid(), "VmRSS") - idle < 48 * 1024,
                 qPrintable(
                     QStringLiteral("after the burst %1 kB over idle %2 kB").arg(memoryKb(pid(), "VmRSS")).arg(idle)));

        // without a session a frame above the small limit is refused even with a login in it
        TestClient early;
        QVERIFY(early.connectTo(port()));
        early.send(QStringLiteral("Session"), QStringLiteral("login"), {Ana, QString(70 * 1024, QLatin1Char('p'))});
        const std::optional<wire::Reply> tooBig = early.readReply();
        QVERIFY(tooBig.has_value());
        QCOMPARE(tooBig->errorCode, QStringLiteral("no_session"));
    }

    // A frame of short items costs a decoder many times its size (a 3-character text about
    // 16 times): the memory budget is charged for every kind of element before it is built.
    void shortItemFramesStayWithinTheBudget_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("3-character texts") << QStringLiteral("texts");
        QTest::newRow("arrays of 64 such texts") << QStringLiteral("arrays");
        QTest::newRow("distinct texts in packet rows") << QStringLiteral("rows");
    }

    void shortItemFramesStayWithinTheBudget()
    {
        QFETCH(QString, kind);
        startServer();
        TestClient c;
        const QString token = c.open(port(), Ana, AnaPassword);
        QVERIFY(!token.isEmpty());
        const qsizetype frameBytes = 16 * 1024 * 1024 - 1024;
        const QByteArray frame = shortItemsCall(token, kind, frameBytes);
        QTest::qWait(300);
        const qint64 idle = memoryKb(pid(), "VmRSS");
        QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(pid()));
        QVERIFY(clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1);
        clearRefs.close();
        c.sendRaw(frame);
        const std::optional<wire::Reply> refused = c.readReply(20000);
        QVERIFY(refused.has_value());
        QCOMPARE(refused->errorCode, QStringLiteral("bad_request"));
        QVERIFY2(refused->errorMessage.contains(QStringLiteral("more than a frame")),
                 qPrintable(refused->errorMessage));
        const qint64 peak = memoryKb(pid(), "VmHWM") - idle;
        // the frame's buffers and at most the budget: within four times the frame
        QVERIFY2(
            peak * 1024 <= 4 * frameBytes,
            qPrintable(QStringLiteral("peak %1 kB over idle for a frame of %2 kB").arg(peak).arg(frameBytes / 1024)));
        qInfo("%s: peak %lld kB over idle for a frame of %lld kB", qPrintable(kind), peak, qint64(frameBytes / 1024));
        // the connection goes on
        QVERIFY(c.call(QStringLiteral("Server"), QStringLiteral("ping"), {QStringLiteral("x")}, token).ok());
    }

    // 64 addresses loop wrong passwords for ANA, which locks her and them and keeps the login
    // queue full; her own workstation, presenting the device token of her last login, still
    // gets in: its logins skip those counts and have a queue of their own.
    void deviceTokenLoginsOutlastAFlood()
    {
        startServer();
        TestClient first;
        QVERIFY(first.connectTo(port()));
        const wire::Reply quiet = first.call(QStringLiteral("Session"), QStringLiteral("login"), {Ana, AnaPassword});
        QVERIFY2(quiet.ok(), qPrintable(quiet.errorMessage));
        QString device = quiet.result.toArray().value(2).toText();
        QVERIFY(!device.isEmpty());

        std::atomic<bool> stop = false;
        std::atomic<int> attempts = 0;
        std::vector<std::thread> flood;
        for (int i = 0; i < 64; ++i) {
            flood.emplace_back([&, i, p = port()] {
                TestClient f;
                if (!f.connectTo(p, 5000, QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i))))
                    return;
                while (!stop) {
                    f.call(QStringLiteral("Session"), QStringLiteral("login"), {Ana, QStringLiteral("errada")});
                    ++attempts;
                }
            });
        }
        QTest::qWait(1000);
        TestClient plain;
        QVERIFY(plain.connectTo(port()));
        const wire::Reply withoutToken =
            plain.call(QStringLiteral("Session"), QStringLiteral("login"), {Ana, AnaPassword});
        int succeeded = 0;
        double slowest = 0;
        for (int i = 0; i < 20; ++i) {
            TestClient c;
            QVERIFY(c.connectTo(port()));
            QElapsedTimer t;
            t.start();
            const wire::Reply r =
                c.call(QStringLiteral("Session"), QStringLiteral("login"), {Ana, AnaPassword, device});
            const double ms = double(t.nsecsElapsed()) / 1e6;
            slowest = std::max(slowest, ms);
            if (r.ok() && ms <= 2000) {
                ++succeeded;
                device = r.result.toArray().value(2).toText();
            } else {
                qWarning("login %d: %s %s after %.0f ms", i, qPrintable(r.errorCode), qPrintable(r.errorMessage), ms);
            }
        }
        stop = true;
        for (std::thread &t : flood)
            t.join();
        qInfo("64 flooding addresses, %d attempts: %d of 20 logins with the device token within 2 s (slowest %.0f ms);"
              " without it: %s",
              attempts.load(), succeeded, slowest,
              qPrintable(withoutToken.ok() ? QStringLiteral("ok") : withoutToken.errorMessage));
        QVERIFY2(succeeded >= 19, qPrintable(QStringLiteral("%1 of 20").arg(succeeded)));
        QVERIFY2(!withoutToken.ok(), "the flood did not lock the operator: it proves nothing");
        // a line a peer and minute, not one a refusal
        const qsizetype logBytes = m_server->process().log().toUtf8().size();
        qInfo("server log: %lld bytes", qint64(logBytes));
        QVERIFY2(logBytes < 256 * 1024, qPrintable(QString::number(logBytes)));

        // the token is no way around the password: its own failures lock it
        for (int i = 0; i < 12; ++i) {
            TestClient c;
            QVERIFY(c.connectTo(port()));
            c.call(QStringLiteral("Session"), QStringLiteral("login"), {Ana, QStringLiteral("errada"), device});
        }
        TestClient c;
        QVERIFY(c.connectTo(port()));
        const wire::Reply locked =
            c.call(QStringLiteral("Session"), QStringLiteral("login"), {Ana, AnaPassword, device});
        QCOMPARE(locked.errorCode, QStringLiteral("login_failed"));
        QVERIFY2(locked.errorMessage.contains(QStringLiteral("Muitas tentativas"))
                     || locked.errorMessage.contains(QStringLiteral("bloqueado")),
                 qPrintable(locked.errorMessage));
    }

    // Logins hash for about 0.1 s each: a flood of wrong passwords must not hold up data calls.
    void loginFloodLeavesDataCallsAlone()
    {
        QMap<QString, QString> env = noThrottle();
        env.insert(QStringLiteral("PLANNING_THREADS"), QStringLiteral("4"));
        env.insert(QStringLiteral("PLANNING_LOGIN_QUEUE"), QStringLiteral("8"));
        startServer(env);
        TestClient c;
        const QString token = c.open(port(), Ana, AnaPassword);
        QVERIFY(!token.isEmpty());
        const QString module = QStringLiteral("PLA07600.rdmAprovCardFili");
        const auto latencies = [&] {
            std::vector<double> ms;
            for (int i = 0; i < 40; ++i) {
                QElapsedTimer t;
                t.start();
                const wire::Reply r = c.call(module, QStringLiteral("GetGrupFili"), {}, token);
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
                if (!r.ok())
                    return std::vector<double>{1e9};
            }
            return ms;
        };
        const double quiet = percentile(latencies(), 0.99);

        std::atomic<bool> stop = false;
        std::atomic<int> busy = 0;
        std::vector<std::thread> flood;
        for (int i = 0; i < 24; ++i) {
            flood.emplace_back([&, p = port()] {
                TestClient f;
                if (!f.connectTo(p))
                    return;
                while (!stop) {
                    const wire::Reply r =
                        f.call(QStringLiteral("Session"), QStringLiteral("login"), {Ana, QStringLiteral("errada")});
                    if (r.errorMessage.contains(QStringLiteral("servidor ocupado")))
                        ++busy;
                    else if (r.errorCode != QLatin1String("login_failed"))
                        return;
                }
            });
        }
        QTest::qWait(500);
        // the median, not the tail: on a loaded machine any call can stall for a moment, while
        // calls queued behind the hashing would all wait
        const double flooded = percentile(latencies(), 0.5);
        stop = true;
        for (std::thread &t : flood)
            t.join();
        QVERIFY2(flooded <= 2 * quiet + 50,
                 qPrintable(QStringLiteral("median %1 ms during the flood, p99 %2 ms quiet").arg(flooded).arg(quiet)));
        QVERIFY2(busy > 0, "a full login queue answers at once");
    }

    // Hashing sharing a core with a data call holds it up unless the login threads give way:
    // they run at the set niceness, the others at the process's.
    void loginThreadsGiveWay_data()
    {
        QTest::addColumn<QString>("niceness");
        QTest::addColumn<int>("expected");
        QTest::newRow("default") << QString() << 19;
        QTest::newRow("set") << "7" << 7;
        QTest::newRow("off") << "0" << 0;
    }
    void loginThreadsGiveWay()
    {
        QFETCH(QString, niceness);
        QFETCH(int, expected);
        QMap<QString, QString> env{{QStringLiteral("PLANNING_LOGIN_THREADS"), QStringLiteral("3")},
                                   {QStringLiteral("PLANNING_THREADS"), QStringLiteral("4")}};
        if (!niceness.isNull())
            env.insert(QStringLiteral("PLANNING_LOGIN_NICENESS"), niceness);
        startServer(env);
        TestClient c;
        QVERIFY(!c.open(port(), Ana, AnaPassword).isEmpty()); // the pools' threads are up
        // a thread sets its own niceness as it starts
        const auto counts = [this, expected] {
            const std::vector<int> nice = threadNiceness(pid());
            const long lowered = long(std::count(nice.begin(), nice.end(), expected));
            const long normal = long(std::count(nice.begin(), nice.end(), 0));
            return QStringLiteral("%1 of %2 at %3, %4 at 0").arg(lowered).arg(nice.size()).arg(expected).arg(normal);
        };
        const qsizetype threads = threadNiceness(pid()).size();
        QVERIFY(threads > 10); // the main, I/O, 4 worker, 3 login and 3 device-login threads
        QTRY_COMPARE_WITH_TIMEOUT(
            counts(),
            expected == 0 ? QStringLiteral("%1 of %1 at 0, %1 at 0").arg(threads)
                          : QStringLiteral("6 of %1 at %2, %3 at 0").arg(threads).arg(expected).arg(threads - 6),
            5000);
    }

    // Wrong passwords: a growing wait, then a lock, per operator and per address, kept in the
    // database where a second server sees it; a right password clears the operator's count.
    void passwordGuessingIsThrottled()
    {
        QMap<QString, QString> env = {{QStringLiteral("PLANNING_LOGIN_DELAY_AFTER"), QStringLiteral("2")},
                                      {QStringLiteral("PLANNING_LOGIN_LOCK_AFTER"), QStringLiteral("4")},
                                      {QStringLiteral("PLANNING_LOGIN_MAX_DELAY"), QStringLiteral("1")},
                                      {QStringLiteral("PLANNING_LOGIN_LOCK_SECONDS"), QStringLiteral("6")},
                                      {QStringLiteral("PLANNING_LOGIN_PEER_DELAY_AFTER"), QStringLiteral("6")},
                                      {QStringLiteral("PLANNING_LOGIN_PEER_LOCK_AFTER"), QStringLiteral("100")},
                                      {QStringLiteral("PLANNING_LOGIN_LOG_INTERVAL"), QStringLiteral("1")}};
        startServer(env);
        // the second server on the same database starts first: on a loaded machine its start
        // could outlast the lock it is meant to see
        TestServer &first = *m_server;
        ServerProcess second;
        QProcessEnvironment secondEnv = first.db().env();
        for (auto it = env.begin(); it != env.end(); ++it)
            secondEnv.insert(it.key(), it.value());
        QVERIFY2(second.start(first.db().args(), secondEnv), qPrintable(second.errorText()));
        const auto login = [this](const QString &op, const QString &password, quint16 to = 0) {
            TestClient c;
            if (!c.connectTo(to ? to : port()))
                return wire::Reply();
            return c.call(QStringLiteral("Session"), QStringLiteral("login"), {op, password});
        };
        const QString wrong = QStringLiteral("errada-123");
        QCOMPARE(login(Ana, wrong).errorMessage, QStringLiteral("Operador ou senha inválidos."));
        QCOMPARE(login(Ana, wrong).errorCode, QStringLiteral("login_failed"));
        // two failures: the next attempt waits, even with the right password
        wire::Reply r = login(Ana, AnaPassword);
        QCOMPARE(r.errorCode, QStringLiteral("login_failed"));
        QVERIFY2(r.errorMessage.contains(QStringLiteral("aguarde")), qPrintable(r.errorMessage));
        QTest::qWait(1100);
        QCOMPARE(login(Ana, wrong).errorMessage, QStringLiteral("Operador ou senha inválidos."));
        QTest::qWait(1100);
        QCOMPARE(login(Ana, wrong).errorMessage, QStringLiteral("Operador ou senha inválidos."));
        // four: locked, also on the second server
        QTest::qWait(1100);
        r = login(Ana, AnaPassword, second.port());
        QVERIFY2(r.errorMessage.contains(QStringLiteral("bloqueado")), qPrintable(r.errorMessage));
        QTest::qWait(5100);
        QVERIFY(login(Ana, AnaPassword).ok());
        // cleared: one failure is only a failure
        QCOMPARE(login(Ana, wrong).errorMessage, QStringLiteral("Operador ou senha inválidos."));
        QVERIFY(login(Ana, AnaPassword).ok());

        // the address: its sixth failure, here with operators that do not exist, makes every
        // operator wait (a success does not clear an address's count)
        int tried = 0;
        while (
            tried < 7
            && !login(QStringLiteral("NINGUEM%1").arg(tried), wrong).errorMessage.contains(QStringLiteral("aguarde")))
            ++tried;
        QVERIFY2(tried >= 1 && tried <= 6, qPrintable(QString::number(tried)));
        r = login(Ana, AnaPassword);
        QVERIFY2(r.errorMessage.contains(QStringLiteral("aguarde")), qPrintable(r.errorMessage));

        // one line a peer and interval, not one a refusal
        QTest::qWait(2200);
        const QString log = m_server->process().log();
        static const QRegularExpression summary(
            QStringLiteral("refused logins: peer=127\\.0\\.0\\.1 count=(\\d+) operators=(\\S+) in \\d+ s"));
        qint64 refusals = 0, lines = 0;
        QStringList operators;
        for (auto it = summary.globalMatch(log); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            refusals += m.captured(1).toLongLong();
            operators += m.captured(2).split(u',');
            ++lines;
        }
        QVERIFY2(lines >= 1 && lines < refusals, qPrintable(log));
        QVERIFY2(operators.contains(Ana) && operators.contains(QStringLiteral("NINGUEM0")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("login_failed")), qPrintable(log));
        QVERIFY(!log.contains(wrong));
        QVERIFY(!log.contains(AnaPassword));
    }

    void releaseGrantIsThrottled()
    {
        startServer({{QStringLiteral("PLANNING_LOGIN_DELAY_AFTER"), QStringLiteral("2")},
                     {QStringLiteral("PLANNING_LOGIN_MAX_DELAY"), QStringLiteral("30")}});
        TestClient c;
        const QString token = c.open(port(), Ana, AnaPassword);
        QVERIFY(!token.isEmpty());
        const QString module = QStringLiteral("PLA07600.rdmAprovCardFili");
        const ValueList wrong{Ana, QStringLiteral("errada"), QStringLiteral("CANC_APROV_CARD")};
        for (int i = 0; i < 2; ++i) {
            const wire::Reply r = c.call(module, QStringLiteral("Autoriza"), wrong, token);
            QCOMPARE(r.errorCode, QStringLiteral("forbidden"));
            QVERIFY2(r.errorMessage.contains(QStringLiteral("senha inválidos")), qPrintable(r.errorMessage));
        }
        const wire::Reply r =
            c.call(module, QStringLiteral("Autoriza"), {Ana, AnaPassword, QStringLiteral("CANC_APROV_CARD")}, token);
        QCOMPARE(r.errorCode, QStringLiteral("forbidden"));
        QVERIFY2(r.errorMessage.contains(QStringLiteral("aguarde")), qPrintable(r.errorMessage));
        // the same count as the login's
        TestClient other;
        QVERIFY(other.connectTo(port()));
        QVERIFY(other.call(QStringLiteral("Session"), QStringLiteral("login"), {Ana, AnaPassword})
                    .errorMessage.contains(QStringLiteral("aguarde")));
    }

    void connectionCaps_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::newRow("per peer") << QStringLiteral("PLANNING_MAX_CONNECTIONS_PER_PEER");
        QTest::newRow("total") << QStringLiteral("PLANNING_MAX_CONNECTIONS");
    }

    void connectionCaps()
    {
        QFETCH(QString, setting);
        startServer({{setting, QStringLiteral("4")}});
        std::vector<std::unique_ptr<TestClient>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<TestClient>());
            QVERIFY(held.back()->connectTo(port()));
            QVERIFY(!held.back()->login(Ana, AnaPassword).isEmpty());
        }
        TestClient refused;
        QVERIFY(refused.connectTo(port()));
        const std::optional<wire::Reply> r = refused.readReply(5000);
        QVERIFY(r.has_value());
        QCOMPARE(r->errorMessage, QStringLiteral("Servidor com conexões demais; tente novamente."));
        QVERIFY(refused.waitClosed());
        held.pop_back();
        QTest::qWait(200);
        TestClient again;
        QVERIFY(!again.open(port(), Ana, AnaPassword).isEmpty());
    }

    // One byte now and then renews the read timeout but not the frame deadline.
    void trickledFrameMeetsItsDeadline()
    {
        startServer({{QStringLiteral("PLANNING_READ_TIMEOUT"), QStringLiteral("1000")},
                     {QStringLiteral("PLANNING_FRAME_DEADLINE"), QStringLiteral("1500")}});
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(s.waitForConnected(5000));
        const QByteArray frame = nullsCall(QString(), 100);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 20 && s.state() == QAbstractSocket::ConnectedState; ++i) {
            s.write(frame.mid(i, 1));
            s.waitForBytesWritten(1000);
            s.waitForDisconnected(400);
        }
        QCOMPARE(s.state(), QAbstractSocket::UnconnectedState);
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    }

    void idleConnectionsAreClosed()
    {
        startServer({{QStringLiteral("PLANNING_PRELOGIN_IDLE_TIMEOUT"), QStringLiteral("300")},
                     {QStringLiteral("PLANNING_IDLE_TIMEOUT"), QStringLiteral("1500")}});
        TestClient anonymous;
        QVERIFY(anonymous.connectTo(port()));
        QElapsedTimer t;
        t.start();
        QVERIFY(anonymous.waitClosed(3000));
        QVERIFY(t.elapsed() < 1500);

        TestClient known;
        QVERIFY(!known.open(port(), Ana, AnaPassword).isEmpty());
        QVERIFY(!known.waitClosed(800)); // longer with a session
        QVERIFY(known.waitClosed(3000));
    }

    // Every text argument has a maximum; the mail text is TXMENSAGEM's 4000.
    void overlongTextIsRefused()
    {
        startServer();
        TestClient c;
        const QString token = c.open(port(), Ana, AnaPassword);
        QVERIFY(!token.isEmpty());
        wire::DataPacket recipients;
        recipients.fields = {wire::FieldDef{QStringLiteral("CDFILIAL"), wire::FieldType::String, 4},
                             wire::FieldDef{QStringLiteral("CDOPERADOR"), wire::FieldType::String, 12},
                             wire::FieldDef{QStringLiteral("NMOPERADOR"), wire::FieldType::String, 40},
                             wire::FieldDef{QStringLiteral("DSEMAIL"), wire::FieldType::String, 100}};
        const wire::Reply r = c.call(QStringLiteral("PLA07600.rdmAprovCardFili"), QStringLiteral("EnviaEmailMatriz"),
                                     {QStringLiteral("0001"), Ana, QStringLiteral("ana@example.com"), Value(recipients),
                                      QStringLiteral("Assunto"), QString(5000000, QLatin1Char('m')), false},
                                     token);
        QCOMPARE(r.errorCode, QStringLiteral("bad_arguments"));
        QVERIFY2(r.errorMessage.contains(QStringLiteral("4000")), qPrintable(r.errorMessage));
    }

    // The database holds password hashes: its files are the server user's alone.
    void databaseFilesArePrivate()
    {
        startServer();
        TestClient c;
        QVERIFY(!c.open(port(), Ana, AnaPassword).isEmpty());
        const QString db = m_server->database();
        for (const QString &file : {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")}) {
            struct stat st {};
            QVERIFY2(::stat(QFile::encodeName(file).constData(), &st) == 0, qPrintable(file));
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
        }
        m_server->stop();
        // an older build's 0644 files: made private at start, with a line in the log
        for (const QString &file : {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")})
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        for (const QString &file : {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")}) {
            struct stat st {};
            QVERIFY2(::stat(QFile::encodeName(file).constData(), &st) == 0, qPrintable(file));
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
        }
        QVERIFY2(
            m_server->process().log().contains(
                QStringLiteral("the database file %1 could be read by other users: mode 0644 changed to 0600").arg(db)),
            qPrintable(m_server->process().log()));
        m_server->stop();
        QVERIFY(::chmod(QFile::encodeName(db).constData(), 0660) == 0);
        QVERIFY(!m_server->start());
        QVERIFY2(m_server->error().contains(db) && m_server->error().contains(QStringLiteral("other users can write")),
                 qPrintable(m_server->error()));
    }

    // A database the server can read but not write is refused at start-up, naming the file,
    // rather than failing every login later. The tests run as root, which file modes do not
    // stop, so each row takes a way that stops root too; a row whose way this machine does not
    // offer is skipped.
    void readOnlyDatabaseIsRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("file mode 0400, no capability to override it") << "mode"
                                                                      << "cannot be written";
        QTest::newRow("immutable file") << "immutable"
                                        << "cannot be written";
        QTest::newRow("read-only file system") << "mount"
                                               << "cannot open";
    }
    void readOnlyDatabaseIsRefused()
    {
        QFETCH(QString, how);
        QFETCH(QString, refusal);
        m_server = std::make_unique<TestServer>();
        QVERIFY2(m_server->init(), qPrintable(m_server->error()));
        QVERIFY2(m_server->addOperator(Ana, QStringLiteral("Ana"), AnaPassword), qPrintable(m_server->error()));
        const QString db = QFileInfo(m_server->database()).absoluteFilePath();

        QStringList wrapper; // the server runs as wrapper + its command line
        bool immutable = false;
        const auto undo = qScopeGuard([&] {
            if (immutable)
                setImmutable(db, false);
            ::chmod(QFile::encodeName(db).constData(), 0600);
        });
        if (how == QLatin1String("mode")) {
            QVERIFY(::chmod(QFile::encodeName(db).constData(), 0400) == 0);
            if (::geteuid() == 0)
                wrapper = {QStringLiteral("setpriv"), QStringLiteral("--inh-caps=-all"),
                           QStringLiteral("--bounding-set=-all"), QStringLiteral("--")};
        } else if (how == QLatin1String("immutable")) {
            immutable = setImmutable(db, true);
            if (!immutable)
                QSKIP("the file system or this process's capabilities allow no immutable file");
        } else {
            // a read-only bind mount of the database's folder, in a mount namespace of the server's own
            wrapper = {QStringLiteral("unshare"),
                       QStringLiteral("--mount"),
                       QStringLiteral("--propagation"),
                       QStringLiteral("private"),
                       QStringLiteral("--"),
                       QStringLiteral("sh"),
                       QStringLiteral("-c"),
                       QStringLiteral("mount --bind -o ro \"$0\" \"$0\" && exec \"$@\""),
                       QFileInfo(db).absolutePath()};
        }
        const auto run = [&wrapper](QStringList command, const QProcessEnvironment &env) {
            command = wrapper + command;
            const QString program = command.takeFirst();
            return runToEnd(program, command, env, 15000);
        };
        // the way must stop this very process from writing, else the row proves nothing
        const CommandResult wrote = run({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral(": >> \"$0\""), db},
                                        QProcessEnvironment::systemEnvironment());
        if (wrote.exitCode == 0)
            QSKIP(qPrintable(QStringLiteral("this machine does not stop the write (%1)").arg(how)));

        const CommandResult served =
            run(QStringList{ServerProcess::binary(), QStringLiteral("serve")} + m_server->db().args()
                    + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")},
                m_server->db().env());
        QVERIFY2(served.exitCode > 0, qPrintable(QStringLiteral("exit %1: %2").arg(served.exitCode).arg(served.err)));
        QVERIFY2(served.err.contains(db) && served.err.contains(refusal), qPrintable(served.err));
    }

    // A refusal is not a fault of the server.
    void refusalsAreNotServerErrors()
    {
        startServer();
        QProcess sql;
        sql.start(QStringLiteral("sqlite3"),
                  {m_server->database(),
                   QStringLiteral("INSERT INTO FILIAL VALUES ('0001', 'Filial');"
                                  " INSERT INTO FILIOPER VALUES ('0001', 'ANA');")});
        QVERIFY(sql.waitForFinished(10000) && sql.exitCode() == 0);
        TestClient c;
        const QString token = c.open(port(), Ana, AnaPassword);
        QVERIFY(!token.isEmpty());
        for (const QString &method : {QStringLiteral("GetRestricoes"), QStringLiteral("GetDetalheRestricoes")}) {
            const wire::Reply r = c.call(QStringLiteral("PLA07600.rdmAprovCardFili"), method,
                                         {QStringLiteral("0001"), QStringLiteral("99999"), QDate(2024, 5, 1)}, token);
            QVERIFY2(r.errorCode == QLatin1String("bad_arguments") || r.errorCode == QLatin1String("forbidden"),
                     qPrintable(r.errorCode + QLatin1Char(' ') + r.errorMessage));
        }
    }

    // tls/require leaves plain TCP to loopback peers only; the peer check alone, for the
    // addresses a test machine cannot connect from.
    void plainTcpOnlyFromLoopback_data()
    {
        QTest::addColumn<bool>("requireTls");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("127.0.0.1") << true << "127.0.0.1" << true;
        QTest::newRow("127.0.0.2") << true << "127.0.0.2" << true;
        QTest::newRow("::1") << true << "::1" << true;
        QTest::newRow("loopback mapped into IPv6") << true << "::ffff:127.0.0.1" << true;
        QTest::newRow("another machine") << true << "192.0.2.7" << false;
        QTest::newRow("another machine, mapped") << true << "::ffff:192.0.2.7" << false;
        QTest::newRow("another machine, IPv6") << true << "2001:db8::7" << false;
        QTest::newRow("no address") << true << "" << false;
        QTest::newRow("setting off") << false << "192.0.2.7" << true;
    }
    void plainTcpOnlyFromLoopback()
    {
        QFETCH(bool, requireTls);
        QFETCH(QString, peer);
        QFETCH(bool, allowed);
        QCOMPARE(server::plainConnectionAllowed(requireTls, QHostAddress(peer)), allowed);
    }

    // The real refusal: a server on every address, reached through this machine's own
    // non-loopback address (the peer address is then that one, not loopback).
    void plainTcpFromAnotherAddressIsRefused()
    {
        QHostAddress outside;
        for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
                outside = a;
                break;
            }
        }
        if (outside.isNull())
            QSKIP("this machine has no IPv4 address besides loopback: only the peer check is tested");
        m_server = std::make_unique<TestServer>();
        m_server->setEnvironment(QStringLiteral("PLANNING_TLS_REQUIRE"), QStringLiteral("1"));
        QVERIFY2(m_server->init(), qPrintable(m_server->error()));
        QVERIFY2(m_server->addOperator(Ana, QStringLiteral("Ana"), AnaPassword), qPrintable(m_server->error()));
        QVERIFY2(m_server->start(0, {QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")}),
                 qPrintable(m_server->error()));

        QTcpSocket plain;
        plain.connectToHost(outside, port());
        QVERIFY(plain.waitForConnected(5000));
        wire::FrameReader reader;
        QByteArray body;
        while (!reader.next(body) && plain.waitForReadyRead(5000))
            reader.append(plain.readAll());
        QCOMPARE(wire::decodeReply(body).errorMessage,
                 QStringLiteral("Este servidor só aceita conexões seguras (TLS) de outras máquinas."));
        QVERIFY(!plain.waitForReadyRead(5000)); // and closed
        QCOMPARE(plain.state(), QAbstractSocket::UnconnectedState);
        QVERIFY2(
            m_server->process().log().contains(QStringLiteral("refused a connection from %1").arg(outside.toString())),
            qPrintable(m_server->process().log()));

        TestClient local;
        QVERIFY(!local.open(port(), Ana, AnaPassword).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_Hardening)
#include "tst_hardening.moc"
