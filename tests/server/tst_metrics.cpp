// The metrics endpoint of the real planning-server, on SQLite and PostgreSQL: the text format
// a scraper parses, and counters that move with real calls, logins and database failures.

#include "backend_test.h"
#include "test_client.h"
#include "test_server.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <map>

namespace {

const QStringList Company = {
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES ('ANA', 'Ana', '{HASH:senha da Ana}')",
};

// A status of 0 means no usable answer: no connection, or no complete head. Comparing with 200
// then fails the test without a separate error path.
struct Scrape {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    // The key is the sample's text as the server writes it, so a lookup must give the labels in
    // the same order and quoting.
    std::map<QByteArray, double> samples; // "name{labels}" -> value
};

// One plain HTTP/1.0 GET, read to the end.
Scrape get(quint16 port, const QByteArray &path)
{
    Scrape s;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return s;
    socket.write("GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    QByteArray all;
    // Minus one stands for 'not yet found' in both: the end of the head, and the body length read
    // from it.
    qsizetype end = -1;
    qsizetype length = -1;
    // read up to the end of the body the head announces
    while (socket.waitForReadyRead(10000) || socket.bytesAvailable() > 0) {
        all += socket.readAll();
        end = all.indexOf("\r\n\r\n");
        // The length is looked up once, when the head is complete. Without a content-length header
        // it counts as 0, and reading stops as soon as the head is in.
        if (end >= 0 && length < 0) {
            const QRegularExpression header(QStringLiteral("content-length: *([0-9]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
            const auto m = header.match(QString::fromLatin1(all.left(end)));
            length = m.hasMatch() ? m.captured(1).toLongLong() : 0;
        }
        // The 4 is the blank line that ends the head. With a head of 120 bytes and a length of
        // 500, reading goes on until 624 bytes are there.
        if (end >= 0 && all.size() >= end + 4 + length)
            break;
    }
    if (end < 0)
        return s;
    // Splitting at the line feed leaves a carriage return at the end of each line; the trimming of
    // the content type below removes it.
    const QList<QByteArray> head = all.left(end).split('\n');
    // 'HTTP/1.1 200 OK' gives 200. value() yields an empty array for a missing part, so a
    // malformed first line ends as status 0 instead of an index out of range.
    s.status = head.value(0).split(' ').value(1).toInt();
    for (const QByteArray &line : head)
        if (line.toLower().startsWith("content-type:"))
            s.contentType = line.mid(13).trimmed();
    s.body = all.mid(end + 4);
    for (const QByteArray &line : s.body.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Split at the last blank, as a label's value may contain blanks itself.
        // 'planning_logins_total{outcome="ok"} 3' is stored as 3 under everything before that
        // blank.
        const qsizetype space = line.lastIndexOf(' ');
        s.samples[line.left(space)] = line.mid(space + 1).toDouble();
    }
    return s;
}

} // namespace

class TstMetrics : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return Company; }

    QString prepareServer(TestServer &server) override
    {
        // Port 0 lets the system pick a free port, so runs side by side don't collide. The number
        // is then known only from the port file requested below.
        server.setEnvironment(QStringLiteral("PLANNING_METRICS_LISTEN"), QStringLiteral("127.0.0.1:0"));
        server.setEnvironment(QStringLiteral("PLANNING_TEST_METHODS"), QStringLiteral("1"));
        // busyStatement then fails by the statement timeout (PostgreSQL) soon enough
        server.setEnvironment(QStringLiteral("PLANNING_DATABASE_STATEMENT_TIMEOUT"), QStringLiteral("1500"));
        // initCase reads this same path, so the two must be changed together.
        server.addServeArguments(
            {QStringLiteral("--metrics-port-file"), server.dir() + QStringLiteral("/metrics.port")});
        return {};
    }

    void initCase() override
    {
        QFile portFile(fixture().server().dir() + QStringLiteral("/metrics.port"));
        QVERIFY2(portFile.open(QIODevice::ReadOnly), "the server wrote no metrics port file");
        // Text that is no number converts to 0, which the next check rejects.
        m_port = quint16(portFile.readAll().trimmed().toInt());
        QVERIFY(m_port > 0);
    }

    // Set once in initCase, before the test slots run, and only read by them.
    quint16 m_port = 0;

private Q_SLOTS:
    // What a scraper parses: a HELP and a TYPE before each family's samples, names of the
    // Prometheus form, counters ending in _total, cumulative histogram buckets up to +Inf.
    void textFormat()
    {
        const Scrape s = get(m_port, "/metrics");
        QCOMPARE(s.status, 200);
        QVERIFY2(s.contentType.startsWith("text/plain; version=0.0.4"), s.contentType.constData());
        // Group 1 is the metric's name, group 2 the optional labels in braces. A quote or
        // backslash inside a label's value must be escaped, and exactly one blank separates the
        // value, with nothing allowed after it.
        const QRegularExpression sampleLine(
            QStringLiteral("^([a-zA-Z_:][a-zA-Z0-9_:]*)"
                           "(\\{([a-zA-Z_][a-zA-Z0-9_]*=\"([^\"\\\\]|\\\\.)*\",?)*\\})? "
                           "(-?[0-9.eE+-]+|NaN|\\+Inf|-Inf)$"));
        // Family name to kind, filled while the lines are read in order. A sample that comes
        // before its TYPE line therefore finds no entry and fails.
        QMap<QString, QString> types;
        for (const QByteArray &raw : s.body.split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (line.isEmpty() || line.startsWith(QLatin1String("# HELP ")))
                continue;
            // The line splits into '#', 'TYPE', name and kind, so the name is word 2 and the kind
            // word 3.
            if (line.startsWith(QLatin1String("# TYPE "))) {
                const QStringList words = line.split(QLatin1Char(' '));
                QVERIFY2(!types.contains(words[2]), qPrintable(line + QStringLiteral(": a second TYPE")));
                types[words[2]] = words[3];
                if (words[3] == QLatin1String("counter"))
                    QVERIFY2(words[2].endsWith(QLatin1String("_total")), qPrintable(line));
                continue;
            }
            const auto m = sampleLine.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(QStringLiteral("not a sample line: ") + line));
            // A histogram declares only its family, while its samples carry a suffix:
            // planning_call_duration_seconds_bucket is looked up as
            // planning_call_duration_seconds. The stripped name counts only if that family is a
            // histogram.
            QString family = m.captured(1);
            family.remove(QRegularExpression(QStringLiteral("_(bucket|sum|count)$")));
            QVERIFY2(types.contains(m.captured(1)) || types.value(family) == QLatin1String("histogram"),
                     qPrintable(QStringLiteral("no TYPE before ") + line));
        }
        // These must be declared by a server that has just started, whether or not anything has
        // been counted for them.
        for (const char *family : {"planning_calls_total", "planning_call_duration_seconds", "planning_logins_total",
                                   "planning_sessions_open", "planning_connections_open", "planning_queue_length",
                                   "planning_database_errors_total", "planning_smtp_sends_total",
                                   "planning_reminder_rounds_total", "process_resident_memory_bytes"})
            QVERIFY2(types.contains(QLatin1String(family)), family);
        // a method never called still has its "ok" series, so that a rate starts at zero
        QCOMPARE(s.samples.at("planning_calls_total{module=\"Server\",method=\"version\",outcome=\"ok\"}"), 0.0);
        // at() throws for a missing key, so a series that is absent can't pass for a zero. The
        // bounds only ask for plausible values: more than a million bytes of memory and some
        // processor time.
        QVERIFY(s.samples.at("process_resident_memory_bytes") > 1e6);
        QVERIFY(s.samples.at("process_cpu_seconds_total") > 0);
        QCOMPARE(get(m_port, "/").status, 404);
    }

    // The counters move with real calls: logins by outcome, calls by method and outcome (an
    // unknown method under empty labels, so no client grows the series), the histogram's
    // count, the open sessions and connections.
    void countersMoveWithCalls()
    {
        // The counters belong to the running server and may have moved before this case, so two
        // scrapes are compared and not absolute values.
        const Scrape before = get(m_port, "/metrics");
        QCOMPARE(before.status, 200);

        TestClient ana;
        QVERIFY(ana.connectTo(fixture().port()));
        const QString token = ana.login(QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
        QVERIFY(!token.isEmpty());
        QVERIFY(ana.call(QStringLiteral("Server"), QStringLiteral("ping"), {}, token).ok());
        QVERIFY(ana.call(QStringLiteral("Server"), QStringLiteral("ping"), {}, token).ok());
        QCOMPARE(ana.call(QStringLiteral("Nada"), QStringLiteral("x"), {}, token).errorCode,
                 QStringLiteral("unknown_method"));
        // A second client for the wrong password leaves ana's connection and session alone. Both
        // clients stay in scope until the second scrape, which expects at least two open
        // connections.
        TestClient wrong;
        QVERIFY(wrong.connectTo(fixture().port()));
        QVERIFY(wrong.login(QStringLiteral("ANA"), QStringLiteral("outra")).isEmpty());

        const Scrape after = get(m_port, "/metrics");
        // A series missing from a scrape counts as 0, as one may first appear with its first
        // event: absent before and 2 after gives 2.
        const auto delta = [&](const char *key) {
            const auto a = after.samples.find(key);
            const auto b = before.samples.find(key);
            return (a == after.samples.end() ? 0.0 : a->second) - (b == before.samples.end() ? 0.0 : b->second);
        };
        QCOMPARE(delta("planning_logins_total{outcome=\"ok\"}"), 1.0);
        QCOMPARE(delta("planning_logins_total{outcome=\"refused\"}"), 1.0);
        QCOMPARE(delta("planning_calls_total{module=\"Server\",method=\"ping\",outcome=\"ok\"}"), 2.0);
        QCOMPARE(delta("planning_call_duration_seconds_count{module=\"Server\",method=\"ping\"}"), 2.0);
        QVERIFY(delta("planning_call_duration_seconds_sum{module=\"Server\",method=\"ping\"}") > 0);
        // The buckets are cumulative, so the +Inf one holds every call and must agree with the
        // count above.
        QCOMPARE(delta("planning_call_duration_seconds_bucket{module=\"Server\",method=\"ping\",le=\"+Inf\"}"), 2.0);
        QCOMPARE(delta("planning_calls_total{module=\"\",method=\"\",outcome=\"unknown_method\"}"), 1.0);
        // The refused login shows up twice, among the logins as refused and among the calls as a
        // failed Session login.
        QCOMPARE(delta("planning_calls_total{module=\"Session\",method=\"login\",outcome=\"login_failed\"}"), 1.0);
        // Lower bounds only, since sessions or connections besides these two clients' may be open.
        QVERIFY(after.samples.at("planning_sessions_open") >= 1);
        QVERIFY(after.samples.at("planning_connections_open") >= 2);
        QCOMPARE(after.samples.at("planning_queue_length{pool=\"worker\"}"), 0.0);
    }

    // A statement cut by the statement timeout counts as such (PostgreSQL: SQLite has no
    // statement timeout of its own).
    void databaseErrorsCounted()
    {
        if (backend() != QLatin1String("postgres"))
            QSKIP("the statement timeout is PostgreSQL's");
        const char *key = "planning_database_errors_total{kind=\"statement_timeout\"}";
        // The series must exist before the first timeout, or at() throws here. On a server where
        // none has happened yet it has to be written as 0.
        const double before = get(m_port, "/metrics").samples.at(key);
        const wire::Reply r = callAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"), QStringLiteral("Server"),
                                     QStringLiteral("busyStatement"), {wire::Value(QStringLiteral("metrics"))});
        // The caller learns only that the server failed; that it was a timeout shows in the
        // metric's kind.
        QCOMPARE(r.errorCode, QStringLiteral("server_error"));
        QCOMPARE(get(m_port, "/metrics").samples.at(key) - before, 1.0);
    }
};

QTEST_GUILESS_MAIN(TstMetrics)
#include "tst_metrics.moc"
