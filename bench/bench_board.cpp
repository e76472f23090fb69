// The web board at company scale, over HTTPS from a real planning-server, each figure beside
// its baseline in one run, on SQLite and on the PostgreSQL that PLANNING_TEST_PG names:
//   - MATRIZ's first page of the month (every branch) on companies of 200 and 2,000 branches
//     (planning-server init --scale), both served at once and asked in alternating rounds, and
//     the ratio of the two: a page should cost the same whatever the company's size;
//   - four headquarters users asking at once, each on its own connection and session, against
//     one user alone, in alternating rounds on the 2,000-branch company.
// The machine's load average is printed with each figure: other work on it moves them; the
// server's own CPU time per page (from /proc) beside each shows what the load does not move.
// Runs without arguments (the ones ./dev bench gives every benchmark are ignored).

#include "test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <barrier>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Small = 200;
constexpr int Large = 2000;
constexpr int Users = 4;
constexpr int Requests = 15; // per measurement
constexpr int Rounds = 3;    // alternating, for the users at once

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

// CPU time the process has used, user and system, ms.
double cpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // the fields after the command's closing parenthesis: state is the 3rd, utime the 14th
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000.0
        / double(::sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct Reply {
    int status = 0;
    QByteArray body;
};

// A browser's connection, blocking, on the thread that made it: keeps the cookies it is given.
class Browser {
public:
    explicit Browser(quint16 port) : m_port(port)
    {
        // the bench's own self-signed certificate on loopback
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port, QStringLiteral("localhost"));
        if (!m_socket.waitForEncrypted(15000))
            throw std::runtime_error("no TLS connection to the board: " + m_socket.errorString().toStdString());
    }

    Reply get(const QByteArray &path) { return send("GET", path, {}); }

    void login(const QString &code, const QString &password)
    {
        get("/login");
        const QString csrf = m_cookies.value(QStringLiteral("__Host-csrf"));
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("csrf"), csrf);
        form.addQueryItem(QStringLiteral("operador"), code);
        form.addQueryItem(QStringLiteral("senha"), QString::fromUtf8(QUrl::toPercentEncoding(password)));
        const Reply r = send("POST", "/login", form.toString(QUrl::FullyEncoded).toUtf8());
        if (r.status != 303)
            throw std::runtime_error("login of " + code.toStdString() + " refused: " + std::to_string(r.status));
    }

private:
    Reply send(const QByteArray &method, const QByteArray &path, const QByteArray &body)
    {
        QByteArray head = method + ' ' + path + " HTTP/1.1\r\nHost: localhost:" + QByteArray::number(m_port) + "\r\n";
        QStringList cookies;
        for (auto it = m_cookies.begin(); it != m_cookies.end(); ++it)
            cookies << it.key() + QLatin1Char('=') + it.value();
        if (!cookies.isEmpty())
            head += "Cookie: " + cookies.join(QStringLiteral("; ")).toUtf8() + "\r\n";
        if (method == "POST")
            head += "Origin: https://localhost:" + QByteArray::number(m_port)
                + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n";
        m_socket.write(head + "\r\n" + body);
        if (!m_socket.waitForBytesWritten(15000))
            throw std::runtime_error("the board took no request");
        QByteArray buffer;
        qsizetype end = -1;
        while ((end = buffer.indexOf("\r\n\r\n")) < 0)
            buffer += read();
        Reply r;
        qint64 length = 0;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        r.status = lines.value(0).split(' ').value(1).toInt();
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower(), value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "set-cookie") {
                const QByteArray pair = value.split(';').value(0);
                m_cookies.insert(QString::fromUtf8(pair.left(pair.indexOf('='))),
                                 QString::fromUtf8(pair.mid(pair.indexOf('=') + 1)));
            }
        }
        r.body = buffer.mid(end + 4);
        while (r.body.size() < length)
            r.body += read();
        return r;
    }

    QByteArray read()
    {
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(30000))
            throw std::runtime_error("no answer from the board: " + m_socket.errorString().toStdString());
        return m_socket.readAll();
    }

    quint16 m_port;
    QSslSocket m_socket;
    QMap<QString, QString> m_cookies;
};

// A company of init --scale branches served with the board on.
struct Company {
    std::unique_ptr<TestServer> server;
    QString password; // MATRIZ's
    quint16 webPort = 0;

    Company(const QString &backend, int branches)
    {
        server = std::make_unique<TestServer>(backend);
        if (!server->db().ok())
            throw std::runtime_error(server->db().error().toStdString());
        const QString dir = server->dir();
        const CommandResult init =
            server->run({QStringLiteral("init"), QStringLiteral("--scale"), QString::number(branches)});
        if (init.exitCode != 0)
            throw std::runtime_error("init --scale failed: " + init.err.toStdString());
        const QString passwordFile = backend == QLatin1String("sqlite")
            ? server->db().sqlitePath() + QStringLiteral(".passwords")
            : QDir(dir).filePath(server->db().postgresName() + QStringLiteral(".passwords"));
        QFile file(passwordFile);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("no password file " + passwordFile.toStdString());
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("MATRIZ "))
                password = QString::fromUtf8(line.mid(7)).trimmed();
        }
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
                       "1", "-subj", "/CN=localhost", "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make the board's certificate");
        server->setEnvironment(QStringLiteral("PLANNING_WEB_LISTEN"), QStringLiteral("127.0.0.1:0"));
        server->setEnvironment(QStringLiteral("PLANNING_WEB_CERT"), dir + "/cert.pem");
        server->setEnvironment(QStringLiteral("PLANNING_WEB_KEY"), dir + "/key.pem");
        server->setEnvironment(QStringLiteral("PLANNING_WEB_LOGIN_RATE"), QStringLiteral("1000"));
        server->setEnvironment(QStringLiteral("PLANNING_WEB_LOGIN_RATE_TOTAL"), QStringLiteral("1000"));
        server->addServeArguments({QStringLiteral("--web-port-file"), dir + "/web.port"});
        server->process().setLogFile(QProcess::nullDevice());
        if (!server->start())
            throw std::runtime_error(server->error().toStdString());
        QFile port(dir + "/web.port");
        if (!port.open(QIODevice::ReadOnly))
            throw std::runtime_error("the server wrote no web port");
        webPort = quint16(port.readAll().trimmed().toInt());
    }
};

// The first page's time, ms, of count requests in a row; throws unless each is a full page.
std::vector<double> firstPages(Browser &browser, int count, qsizetype *bytes = nullptr)
{
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const Reply r = browser.get("/");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (r.status != 200 || !r.body.contains("id=\"proxima\""))
            throw std::runtime_error("the board answered " + std::to_string(r.status) + " without a next page");
        if (bytes)
            *bytes = r.body.size();
    }
    return ms;
}

struct Figures {
    double small = 0, large = 0;          // median first page, ms
    double smallCpu = 0, largeCpu = 0;    // the server's CPU per page, ms
    double largeP90 = 0;                  // the same, 90th percentile
    qsizetype bytes = 0;                  // a page
    double alone = 0, together = 0;       // medians: one user, the slowest of four at once
    double aloneCpu = 0, togetherCpu = 0; // the server's CPU per page in each
};

// MATRIZ's first page on the two companies, in alternating rounds so that the load of the
// machine weighs on both alike.
void bothSizes(const Company &small, const Company &large, Figures &f)
{
    Browser a(small.webPort), b(large.webPort);
    a.login(QStringLiteral("MATRIZ"), small.password);
    b.login(QStringLiteral("MATRIZ"), large.password);
    firstPages(a, 3); // warm
    firstPages(b, 3);
    std::vector<double> smallMs, largeMs;
    const qint64 smallPid = small.server->process().pid(), largePid = large.server->process().pid();
    for (int round = 0; round < Rounds * 3; ++round) {
        double cpu = cpuMs(smallPid);
        for (double ms : firstPages(a, Requests / 3))
            smallMs.push_back(ms);
        f.smallCpu += cpuMs(smallPid) - cpu;
        cpu = cpuMs(largePid);
        for (double ms : firstPages(b, Requests / 3, &f.bytes))
            largeMs.push_back(ms);
        f.largeCpu += cpuMs(largePid) - cpu;
    }
    f.smallCpu /= double(smallMs.size());
    f.largeCpu /= double(largeMs.size());
    f.small = median(smallMs);
    f.large = median(largeMs);
    f.largeP90 = percentile(largeMs, 0.9);
}

// One user alone on the main thread, then the four at once, each on a thread of its own that
// made its connection (a socket is used on the thread it belongs to), round after round.
void usersAtOnce(const Company &c, Figures &f)
{
    Browser one(c.webPort);
    one.login(QStringLiteral("MATRIZ"), c.password);
    firstPages(one, 2);
    std::vector<std::vector<double>> together(Users);
    std::vector<std::string> failures(Users + 1);
    std::barrier sync(Users + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < Users; ++i)
        threads.emplace_back([&, i] {
            std::unique_ptr<Browser> b;
            std::string &failure = failures[size_t(i)];
            try {
                b = std::make_unique<Browser>(c.webPort);
                b->login(QStringLiteral("MATRIZ"), c.password);
                firstPages(*b, 2);
            } catch (const std::exception &e) {
                failure = e.what();
            }
            sync.arrive_and_wait(); // all logged in
            for (int round = 0; round < Rounds; ++round) {
                sync.arrive_and_wait();
                try {
                    if (failure.empty()) {
                        const std::vector<double> ms = firstPages(*b, Requests);
                        together[size_t(i)].insert(together[size_t(i)].end(), ms.begin(), ms.end());
                    }
                } catch (const std::exception &e) {
                    failure = e.what();
                }
                sync.arrive_and_wait();
            }
        });
    sync.arrive_and_wait(); // the four logged in
    std::vector<double> alone;
    const qint64 pid = c.server->process().pid();
    for (int round = 0; round < Rounds; ++round) {
        double cpu = cpuMs(pid);
        try {
            if (failures[Users].empty()) {
                const std::vector<double> ms = firstPages(one, Requests);
                alone.insert(alone.end(), ms.begin(), ms.end());
            }
        } catch (const std::exception &e) {
            failures[Users] = e.what();
        }
        f.aloneCpu += cpuMs(pid) - cpu;
        cpu = cpuMs(pid);
        sync.arrive_and_wait(); // the four start
        sync.arrive_and_wait(); // and are done
        f.togetherCpu += cpuMs(pid) - cpu;
    }
    f.aloneCpu /= double(Rounds * Requests);
    f.togetherCpu /= double(Rounds * Requests * Users);
    for (std::thread &t : threads)
        t.join();
    for (const std::string &failure : failures)
        if (!failure.empty())
            throw std::runtime_error(failure);
    f.alone = median(alone);
    for (const auto &user : together)
        f.together = std::max(f.together, median(user));
}

void run(const QString &backend)
{
    Figures f;
    const Company small(backend, Small);
    const Company large(backend, Large);
    bothSizes(small, large, f);
    usersAtOnce(large, f);

    const QByteArray name = backend.toUtf8();
    const char *b = name.constData();
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("board %-8s first page of %d branches: median %.1f ms, p90 %.1f ms, %lld bytes (goal <= 150 ms: %s)"
                "   load %s\n",
                b, Large, f.large, f.largeP90, qlonglong(f.bytes), verdict(f.large <= 150), qPrintable(loadAverage()));
    std::printf("board %-8s first page of %d branches: median %.1f ms; %d against %d branches: %.2fx"
                " (goal <= 1.3x: %s); the server's CPU a page %.1f against %.1f ms: %.2fx   load %s\n",
                b, Small, f.small, Large, Small, f.large / f.small, verdict(f.large / f.small <= 1.3), f.largeCpu,
                f.smallCpu, f.largeCpu / f.smallCpu, qPrintable(loadAverage()));
    std::printf("board %-8s %d users at once: the slowest's median %.1f ms against one alone %.1f ms: %.2fx"
                " (goal <= 1.5x: %s); the server's CPU a page %.1f against %.1f ms: %.2fx   load %s\n",
                b, Users, f.together, f.alone, f.together / f.alone, verdict(f.together / f.alone <= 1.5),
                f.togetherCpu, f.aloneCpu, f.togetherCpu / f.aloneCpu, qPrintable(loadAverage()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rc = 0;
    for (const QString backend : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
        const QString why = TestDatabase::unavailable(backend);
        if (!why.isEmpty()) {
            std::printf("board %-8s skipped: %s\n", qPrintable(backend), qPrintable(why));
            continue;
        }
        try {
            run(backend);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "board %s: %s\n", qPrintable(backend), e.what());
            rc = 1;
        }
    }
    return rc;
}
