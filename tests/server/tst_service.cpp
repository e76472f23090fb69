// The server as a service: its JSON log lines, the log file reopened on SIGHUP, the
// journal's level prefixes, and the readiness, stopping and watchdog notifications.

#include "server/call/call_log.h"
#include "server/service_notify.h"
#include "test_client.h"
#include "test_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Presence is what counts, not content: a null value satisfies the check, so a line about the
// server itself may leave the call's members null but may not omit them.
const QStringList JsonKeys = {QStringLiteral("time"),     QStringLiteral("level"),    QStringLiteral("event"),
                              QStringLiteral("operator"), QStringLiteral("peer"),     QStringLiteral("module"),
                              QStringLiteral("method"),   QStringLiteral("duration"), QStringLiteral("outcome")};

// Every line parsed as one JSON object carrying every key; a line that does not fails the test.
QList<QJsonObject> jsonLines(const QByteArray &text)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : text.split('\n')) {
        // Text ending in a newline splits into one more, empty, piece: "a\n" gives "a" and "".
        // That piece is not a log line.
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (!doc.isObject()) {
            qWarning("not a JSON object (%s): %s", qPrintable(error.errorString()), line.constData());
            // The good lines before the bad one are dropped too, so a caller's check on the size
            // fails instead of passing on part of the log.
            return {};
        }
        for (const QString &key : JsonKeys) {
            if (!doc.object().contains(key)) {
                qWarning("no key %s: %s", qPrintable(key), line.constData());
                return {};
            }
        }
        objects << doc.object();
    }
    return objects;
}

// A file that cannot be opened reads as empty, so a test looking for some text in it fails at that
// check and needs no separate one for the open.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A datagram socket standing in for the service manager's.
class NotifySocket {
public:
    // Takes the address in the form NOTIFY_SOCKET carries it: a path, or an abstract name whose
    // leading '@' stands for a zero byte. A failure is only recorded, so the test has to ask
    // bound() before it relies on the socket.
    explicit NotifySocket(const QByteArray &address) : m_address(address)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, address.constData(), size_t(address.size()));
        const bool abstract = address.startsWith('@');
        if (abstract)
            a.sun_path[0] = '\0';
        // In an abstract name every byte within the length counts, so a trailing zero would make
        // it a different name; a path includes its terminator. "@notify" gives the offset plus 7,
        // "/run/notify" the offset plus 11 plus 1.
        const socklen_t length =
            socklen_t(offsetof(sockaddr_un, sun_path) + size_t(address.size()) + (abstract ? 0 : 1));
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), length) == 0;
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Closing a socket leaves its path in the file system, while an abstract name disappears
        // with the socket, so only a path is removed here.
        if (m_address.startsWith('/'))
            ::unlink(m_address.constData());
    }
    bool bound() const { return m_bound; }

    // The datagrams until one holds want (it last), or all within the time when none does.
    QList<QByteArray> until(const QByteArray &want, int timeoutMs = 10000)
    {
        // Datagrams read here are taken off the socket, so a later call sees only what follows.
        // Callers therefore have to wait for the lines in the order the server sends them.
        QList<QByteArray> got;
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            // The wait is at least 1 ms, since a negative timeout would make poll wait without
            // end. A timeout or an interrupted poll goes back to the deadline check.
            if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char buffer[4096];
            // On a datagram socket one recv takes exactly one message, so no reassembly is needed;
            // bytes beyond the buffer would be lost.
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 0)
                break;
            got << QByteArray(buffer, n);
            // A datagram may hold several lines, and want must equal a whole one: "READY=1" is
            // found in "READY=1\nSTATUS=x" but not in "READY=10".
            if (got.last().split('\n').contains(want))
                break;
        }
        return got;
    }

private:
    QByteArray m_address;
    int m_fd = -1;
    bool m_bound = false;
};

// NotifySocket::until returns what it gathered even when the time ran out, so its result has to go
// through this check to tell success from a timeout.
bool contains(const QList<QByteArray> &datagrams, const QByteArray &line)
{
    for (const QByteArray &d : datagrams) {
        if (d.split('\n').contains(line))
            return true;
    }
    return false;
}

} // namespace

// Each test builds the server, log or notifier it needs, so no state passes from one to the next.
// A slot ending in _data supplies the rows for the slot of the same name without that ending.
class tst_Service : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What the environment of the service manager turns on.
    void notifierFromEnvironment_data()
    {
        // The three variables are text so that an empty cell can mean "not set"; watchdog is the
        // expected interval in milliseconds, 0 for none.
        QTest::addColumn<QString>("socket");
        QTest::addColumn<QString>("usec");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("watchdog");
        const QString self = QString::number(::getpid());
        // The watchdog variables are valid and name this process, yet without a socket the
        // interval stays 0.
        QTest::newRow("no manager") << ""
                                    << "200000" << self << false << 0;
        QTest::newRow("a relative name is not a socket") << "notify"
                                                         << "200000"
                                                         << "" << false << 0;
        QTest::newRow("path, no watchdog") << "/run/notify"
                                           << ""
                                           << "" << true << 0;
        // 200000 microseconds are 200 ms, and half of that is 100. With no pid given, the watchdog
        // applies to whichever process reads it.
        QTest::newRow("abstract name, watchdog") << "@notify"
                                                 << "200000"
                                                 << "" << true << 100;
        // 3000000 microseconds are 3000 ms, halved to 1500, so a notification comes well before
        // the manager's limit.
        QTest::newRow("watchdog for this process") << "/run/notify"
                                                   << "3000000" << self << true << 1500;
        // A pid that is not ours turns off the watchdog alone; the other notifications stay
        // enabled.
        QTest::newRow("watchdog for another process") << "/run/notify"
                                                      << "3000000"
                                                      << "1" << true << 0;
    }
    void notifierFromEnvironment()
    {
        QFETCH(QString, socket);
        QFETCH(QString, usec);
        QFETCH(QString, pid);
        QFETCH(bool, enabled);
        QFETCH(int, watchdog);
        // Starts empty rather than from the system environment, so variables set for the test run
        // itself cannot change the result.
        QProcessEnvironment env;
        for (const auto &[name, value] : {std::pair{QStringLiteral("NOTIFY_SOCKET"), socket},
                                          {QStringLiteral("WATCHDOG_USEC"), usec},
                                          {QStringLiteral("WATCHDOG_PID"), pid}}) {
            // An empty cell leaves the variable out altogether, which is not the same as setting
            // it to an empty value.
            if (!value.isEmpty())
                env.insert(name, value);
        }
        const server::ServiceNotifier notifier(env);
        QCOMPARE(notifier.enabled(), enabled);
        QCOMPARE(notifier.watchdogInterval(), watchdog);
    }

    // A notification that cannot be sent says so, and why.
    void notifyFailureIsReported_data()
    {
        QTest::addColumn<QString>("socket");
        QTest::addColumn<QString>("why");
        QTest::newRow("nobody listening") << "/nonexistent/notify"
                                          << "cannot notify the service manager at /nonexistent/notify";
        // The path is 201 characters, more than sun_path holds (108 bytes on Linux), so it must be
        // refused rather than cut to some other address.
        QTest::newRow("name too long") << "/" + QString(200, QLatin1Char('n')) << "NOTIFY_SOCKET is too long";
    }
    void notifyFailureIsReported()
    {
        QFETCH(QString, socket);
        QFETCH(QString, why);
        QProcessEnvironment env;
        env.insert(QStringLiteral("NOTIFY_SOCKET"), socket);
        server::ServiceNotifier notifier(env);
        QVERIFY(!notifier.notify("READY=1"));
        // Only the start is compared, leaving room for a system error text after it.
        QVERIFY2(notifier.error().startsWith(why), qPrintable(notifier.error()));
    }

    // A real server with log/format=json: its start, calls, refused logins and stop, each a
    // JSON object with every key; the call's members carry its values.
    void jsonLogOfRealServer()
    {
        TestServer server;
        QVERIFY2(server.init(), qPrintable(server.error()));
        QVERIFY2(server.addOperator(QStringLiteral("ANA"), QStringLiteral("Ana"), QStringLiteral("senha-1")),
                 qPrintable(server.error()));
        server.setEnvironment(QStringLiteral("PLANNING_LOG_FORMAT"), QStringLiteral("json"));
        QVERIFY2(server.start(), qPrintable(server.error()));
        {
            TestClient client, wrong; // closed before the stop, which waits for clients to close
            QVERIFY(!client.open(quint16(server.port()), QStringLiteral("ANA"), QStringLiteral("senha-1")).isEmpty());
            // The same operator with a wrong password: this is the one refusal that the count and
            // the operators list are checked for below.
            QVERIFY(wrong.open(quint16(server.port()), QStringLiteral("ANA"), QStringLiteral("errada")).isEmpty());
        }
        server.stop();

        const QList<QJsonObject> lines = jsonLines(server.process().log().toUtf8());
        // The four are the serving line, at least one call, the refused logins and the stop.
        QVERIFY2(lines.size() >= 4, qPrintable(server.process().log()));
        // Matches by prefix, as the event text may go on after its first words, and returns the
        // first hit. With no hit the object is empty, and its members read as empty strings that
        // fail the comparisons.
        const auto find = [&](const QString &event) {
            for (const QJsonObject &o : lines) {
                if (o.value(QStringLiteral("event")).toString().startsWith(event))
                    return o;
            }
            return QJsonObject();
        };
        QCOMPARE(find(QStringLiteral("serving")).value(QStringLiteral("level")).toString(), QStringLiteral("info"));
        // isNull() is true for a JSON null but false for a missing member, so this also fails if
        // the serving line was not found.
        QVERIFY(find(QStringLiteral("serving")).value(QStringLiteral("module")).isNull());
        QVERIFY(!find(QStringLiteral("stopped")).isEmpty());

        const QJsonObject login = find(QStringLiteral("call"));
        QCOMPARE(login.value(QStringLiteral("operator")).toString(), QStringLiteral("ANA"));
        QCOMPARE(login.value(QStringLiteral("peer")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(login.value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
        QVERIFY(!login.value(QStringLiteral("module")).toString().isEmpty());
        QVERIFY(!login.value(QStringLiteral("method")).toString().isEmpty());
        // The duration must be a JSON number; the same digits inside quotes would fail here.
        QVERIFY(login.value(QStringLiteral("duration")).isDouble());
        QVERIFY(login.value(QStringLiteral("duration")).toDouble() > 0);
        // UTC with milliseconds
        const QString time = login.value(QStringLiteral("time")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                     .match(time)
                     .hasMatch(),
                 qPrintable(time));

        const QJsonObject refused = find(QStringLiteral("refused logins"));
        QCOMPARE(refused.value(QStringLiteral("level")).toString(), QStringLiteral("warning"));
        QCOMPARE(refused.value(QStringLiteral("count")).toInt(), 1);
        QCOMPARE(refused.value(QStringLiteral("operators")).toArray().first().toString(), QStringLiteral("ANA"));
    }

    // Names from the wire and messages that quote other programs stay one parseable line in
    // JSON and one line in text, whatever characters they hold.
    void oddCharactersKeepOneLine_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("json") << true;
        QTest::newRow("text") << false;
    }
    void oddCharactersKeepOneLine()
    {
        QFETCH(bool, json);
        QTemporaryFile file;
        QVERIFY(file.open());
        // A hex escape takes every hex digit after it, so \x01f is the single control character
        // 0x1f. The lone surrogate 0xd800 has no valid UTF-8 form, which is why the comparisons
        // below stop before it.
        const QString odd = QStringLiteral("a\"b\\c\nd\te\x01f ção ") + QString(QChar(0xd800)) + QStringLiteral("}");
        {
            // The inner scope destroys the log before the file is read, so no line can still be
            // waiting in it.
            server::CallLog log;
            log.openFile(file.fileName());
            log.setFormat(json ? server::CallLog::Format::Json : server::CallLog::Format::Text);
            log.call(odd, odd, odd, 1.5, QStringLiteral("ok"), odd);
            log.event(QStringLiteral("database said: ") + odd, server::CallLog::Level::Error);
            log.refusedLogin(odd, odd);
            // The refusal and this flush together account for one line, the third after the call
            // and the event.
            log.flushRefusedLogins(true);
        }
        const QByteArray text = readFile(file.fileName());
        // odd is passed seven times and holds one newline each time, so written raw it could bring
        // the count to 10 instead of 3.
        QCOMPARE(text.count('\n'), 3);
        if (!json)
            return;
        const QList<QJsonObject> lines = jsonLines(text);
        QCOMPARE(lines.size(), 3);
        // Nine characters reach from the first a to the e: quote, backslash, newline and tab are
        // covered, the control character is not.
        QCOMPARE(lines[0].value(QStringLiteral("module")).toString().left(9), odd.left(9));
        QCOMPARE(lines[0].value(QStringLiteral("duration")).toDouble(), 1.5);
        QCOMPARE(lines[1].value(QStringLiteral("level")).toString(), QStringLiteral("error"));
        QVERIFY(lines[1].value(QStringLiteral("event")).toString().contains(QStringLiteral("a\"b\\c\nd\te\x01f ção")));
        QCOMPARE(lines[2].value(QStringLiteral("peer")).toString().left(9), odd.left(9));
    }

    // logrotate renames the file and sends SIGHUP: the lines before go to the renamed file,
    // the ones after to a new file of the old name, made 0640.
    void logFileReopenedOnHangup()
    {
        TestServer server;
        QVERIFY2(server.init(), qPrintable(server.error()));
        QVERIFY2(server.addOperator(QStringLiteral("ANA"), QStringLiteral("Ana"), QStringLiteral("senha-1")),
                 qPrintable(server.error()));
        const QString logFile = QDir(server.dir()).filePath(QStringLiteral("server.log"));
        server.setEnvironment(QStringLiteral("PLANNING_LOG_FILE"), logFile);
        QVERIFY2(server.start(), qPrintable(server.error()));
        // A rename does not affect the descriptor the server holds, so until the signal is handled
        // it goes on writing to the file now ending in .1.
        QVERIFY(QFile::rename(logFile, logFile + QStringLiteral(".1")));
        ::kill(pid_t(server.process().pid()), SIGHUP);
        // The signal is handled at some later moment. The old name existing again shows that the
        // reopening has happened, and only then may the login below be expected in the new file.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(logFile), 10000);
        {
            TestClient client;
            QVERIFY(!client.open(quint16(server.port()), QStringLiteral("ANA"), QStringLiteral("senha-1")).isEmpty());
        }
        server.stop();
        QVERIFY2(server.process().exitCode() == 0, readFile(logFile).constData());

        const QByteArray before = readFile(logFile + QStringLiteral(".1"));
        const QByteArray after = readFile(logFile);
        QVERIFY2(before.contains(" serving ") && !before.contains("operator=ANA"), before.constData());
        QVERIFY2(after.contains("log reopened") && after.contains("operator=ANA") && after.contains(" stopped"),
                 after.constData());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(logFile).constData(), &st), 0);
        // The mask drops the file type bits that st_mode also carries, leaving the permissions.
        QCOMPARE(st.st_mode & 0777, mode_t(0640));
    }

    // Without a log file there is nothing to reopen: SIGHUP (the terminal gone) stops the
    // server as SIGTERM does, the calls in flight answered.
    void hangupWithoutLogFileStops()
    {
        TestServer server;
        QVERIFY2(server.init(), qPrintable(server.error()));
        QVERIFY2(server.start(), qPrintable(server.error()));
        ::kill(pid_t(server.process().pid()), SIGHUP);
        QVERIFY(server.process().waitForExit());
        // Left unhandled, SIGHUP would kill the process and QProcess would report a crash, so a
        // normal exit shows that the server caught it.
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
        QVERIFY2(server.process().log().contains(QStringLiteral(" stopped\n")), qPrintable(server.process().log()));
    }

    // A log file that cannot be opened again (its folder gone) is said to be so, and the lines
    // keep going to the file already open.
    void reopenFailureKeepsTheOpenFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("log"));
        QVERIFY(QDir().mkpath(folder));
        server::CallLog log;
        log.openFile(folder + QStringLiteral("/server.log"));
        // Moving the folder makes the old path impossible to open, while the descriptor already
        // open still leads to the same file in its new place.
        QVERIFY(QFile::rename(folder, folder + QStringLiteral(".old")));
        QString why;
        QVERIFY(!log.reopen(&why));
        QVERIFY2(why.contains(folder + QStringLiteral("/server.log")), qPrintable(why));
        log.event(QStringLiteral("still written"));
        // The log is still alive here, so the line must have reached the file without waiting for
        // the log to be closed.
        QVERIFY(readFile(folder + QStringLiteral(".old/server.log")).contains(" still written\n"));
    }

    // On the journal (stderr the stream JOURNAL_STREAM names) a line starts with its level
    // and leaves the time to the journal; stderr redirected elsewhere keeps the time.
    void journalLevelPrefixes_data()
    {
        QTest::addColumn<bool>("matching");
        QTest::newRow("stderr is the journal") << true;
        QTest::newRow("stderr redirected from it") << false;
    }
    void journalLevelPrefixes()
    {
        QFETCH(bool, matching);
        TestServer server;
        QVERIFY2(server.init(), qPrintable(server.error()));
        const QString stderrFile = QDir(server.dir()).filePath(QStringLiteral("stderr"));
        // The file has to exist before the server starts, because its device and inode numbers go
        // into the server's environment.
        QFile(stderrFile).open(QIODevice::WriteOnly);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(stderrFile).constData(), &st), 0);
        server.process().setLogFile(stderrFile);
        // The form is device:inode. For device 5 and inode 70 the matching row sets "5:70"; the
        // other sets "5:71", which names a different file.
        server.setEnvironment(QStringLiteral("JOURNAL_STREAM"),
                              QStringLiteral("%1:%2").arg(st.st_dev).arg(qulonglong(st.st_ino) + (matching ? 0 : 1)));
        QVERIFY2(server.start(), qPrintable(server.error()));
        server.stop();
        const QByteArray text = readFile(stderrFile);
        // 6 is the syslog priority for information. Without the prefix the line starts with its
        // UTC time, whose closing Z comes right before the event.
        QVERIFY2(text.contains(matching ? "\n<6>stopped\n" : "Z stopped\n"), text.constData());
        QCOMPARE(text.startsWith("<6>"), matching);
        // The newline in front means that serving is not the first line; the check above covers
        // the first one.
        QCOMPARE(text.contains("\n<6>serving "), matching);
    }

    // READY=1 once the server listens, STOPPING=1 on SIGTERM, WATCHDOG=1 at half the
    // manager's interval; on a socket named by a path or by an abstract name.
    void serviceManagerNotified_data()
    {
        QTest::addColumn<bool>("abstract");
        QTest::newRow("path") << false;
        QTest::newRow("abstract name") << true;
    }
    void serviceManagerNotified()
    {
        QFETCH(bool, abstract);
        TestServer server;
        QVERIFY2(server.init(), qPrintable(server.error()));
        // The pid keeps abstract names of simultaneous runs apart, as they share one namespace;
        // the path lies in the server's own folder.
        const QByteArray address = abstract ? QByteArray("@planning-notify-test-") + QByteArray::number(::getpid())
                                            : QFile::encodeName(QDir(server.dir()).filePath(QStringLiteral("notify")));
        // Bound before the server starts, since a datagram sent to an address nobody has bound is
        // not kept for later.
        NotifySocket manager(address);
        QVERIFY(manager.bound());
        server.setEnvironment(QStringLiteral("NOTIFY_SOCKET"), QString::fromLocal8Bit(address));
        // 200 ms for the manager means a notification every 100 ms, so the 2000 ms allowed below
        // leave room for many.
        server.setEnvironment(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000"));
        QVERIFY2(server.start(), qPrintable(server.error()));

        const QList<QByteArray> starting = manager.until("READY=1");
        QVERIFY2(contains(starting, "READY=1"), starting.join('|').constData());
        {
            TestClient client;
            // Having said it is ready, the server must accept a connection at once, without a
            // retry.
            QVERIFY(client.connectTo(quint16(server.port())));
        }
        QVERIFY(contains(manager.until("WATCHDOG=1", 2000), "WATCHDOG=1"));

        server.process().terminate();
        // Watchdog datagrams queued in the meantime are read and passed over until the stopping
        // one turns up.
        QVERIFY(contains(manager.until("STOPPING=1"), "STOPPING=1"));
        QVERIFY(server.process().waitForExit());
        QCOMPARE(server.process().exitCode(), 0);
        // Datagrams that arrived do not prove that none failed, so the log is also searched for
        // the notifier's failure message.
        QVERIFY2(!server.process().log().contains(QStringLiteral("cannot notify")), qPrintable(server.process().log()));
    }
};

// Provides a core application, enough for the event loop, sockets and processes used here, so the
// tests run without a display.
QTEST_GUILESS_MAIN(tst_Service)
#include "tst_service.moc"
