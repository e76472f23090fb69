// The server under attack and scaled out, each figure beside its baseline in one run:
//   - getDados latency p50/p99, quiet and while 32 connections loop wrong passwords, in
//     alternating phases on one server;
//   - calls per second of 64 clients doing getDados, through haproxy to two servers against
//     one server directly, both on the PostgreSQL that PLANNING_TEST_PG names; once as they
//     come on the shared cores, and once in alternating pairs with each server on a core set
//     of its own and PostgreSQL, haproxy and the clients on the rest, as separate machines
//     would run them, with the CPU each process used;
//   - the server's peak memory while 8 connections each send a 16 MiB frame of nulls without a
//     session, against its memory idle.
// The machine's load average is printed with each figure: other work on it moves them.

#include "bench_client.h"
#include "balancer.h"
#include "planning_fixture.h"
#include "process_memory.h"

#include "wire/message.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const QString Module = QStringLiteral("PLA07600.rdmAprovCardFili");
const QString Ana = QStringLiteral("ANA");
const QString AnaPassword = QStringLiteral("senha da Ana");
constexpr int Clients = 64;

QDate month()
{
    const QDate next = QDate::currentDate().addMonths(1);
    return QDate(next.year(), next.month(), 1);
}

// One branch of 20 menus for ANA.
QStringList fixture()
{
    QStringList services, cards;
    for (int i = 0; i < 20; ++i) {
        const QString s = QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0'));
        services << QStringLiteral("('1000', '%1', 'Serviço %1')").arg(s);
        cards << QStringLiteral("('1000', '%1', '%2', '%3')")
                     .arg(s, month().toString(Qt::ISODate), QDate::currentDate().addDays(30).toString(Qt::ISODate));
    }
    return {
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('1000', 'Filial')",
        "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES ('ANA', 'Ana', '{HASH:senha da Ana}')",
        "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('1000', 'ANA')",
        "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('02', 'Reposição')",
        "INSERT INTO PARAMPLANEJA (CDFILIAL, CDTIPOCUSTO, IDCONSPROD, IDRESTRAPROVCARD) VALUES ('1000', '02', 'S', 'N')",
        "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES " + services.join(", "),
        "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES " + cards.join(", ")};
}

QString noThrottle(TestServer &s)
{
    for (const char *k : {"PLANNING_LOGIN_DELAY_AFTER", "PLANNING_LOGIN_LOCK_AFTER", "PLANNING_LOGIN_PEER_DELAY_AFTER",
                          "PLANNING_LOGIN_PEER_LOCK_AFTER"})
        s.setEnvironment(QString::fromLatin1(k), QStringLiteral("1000000"));
    return {};
}

wire::Call call(const QString &module, const QString &method, const wire::ValueList &args, const QString &session = {})
{
    wire::Call c;
    c.id = 1;
    c.session = session;
    c.module = module;
    c.method = method;
    c.args = args;
    return c;
}

QString login(int fd)
{
    for (;;) {
        const wire::Reply r =
            bench::roundTrip(fd, call(QStringLiteral("Session"), QStringLiteral("login"), {Ana, AnaPassword}));
        if (r.ok())
            return r.result.toArray().value(0).toText();
        if (!r.errorMessage.contains(QLatin1String("ocupado"))) // 64 at once fill the login queue
            throw std::runtime_error(("login: " + r.errorMessage).toStdString());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

wire::Call getDados(const QString &session)
{
    return call(Module, QStringLiteral("getDados"), {QStringLiteral("_1000_"), QStringLiteral("T"), month(), Ana},
                session);
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// --- latency with and without a login flood ----------------------------------------------

// Every thread of process pid on the last two cores this process may use, so that the
// password hashing and the data calls must share them; false when there are fewer.
bool pinToTwoCores(qint64 pid)
{
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = CPU_SETSIZE - 1, n = 0; cpu >= 0 && n < 2; --cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++n;
        }
    }
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        if (::sched_setaffinity(pid_t(tid.toInt()), sizeof two, &two) != 0)
            return false;
    }
    return !tasks.isEmpty();
}

// One server; rounds of a quiet phase and a flood phase, each of Calls getDados calls, so that
// the machine's load moves both sides of a pair alike. The ratio is taken per pair.
void latencyUnderLoginFlood(benchmark::State &state, bool twoCores)
{
    PlanningFixture fx;
    if (const QString failed = fx.setUp(QStringLiteral("sqlite"), fixture(), noThrottle); !failed.isEmpty()) {
        state.SkipWithError(failed.toStdString().c_str());
        return;
    }
    if (twoCores && !pinToTwoCores(fx.server().process().pid())) {
        state.SkipWithError("cannot pin the server to two cores");
        return;
    }
    constexpr int Rounds = 7, Calls = 2000, Flooders = 32;
    const int fd = bench::connectLoopback(fx.port());
    const wire::Call c = getDados(login(fd));
    const auto phase = [&] {
        std::vector<double> ms;
        for (int i = 0; i < Calls; ++i) {
            const auto t = Clock::now();
            bench::roundTrip(fd, c);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        }
        return ms;
    };
    std::vector<double> quiet50, quiet99, flood50, flood99, ratios;
    std::atomic<long> attempts{0};
    double loadLow = 1e9, loadHigh = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int round = 0; round < Rounds; ++round) {
            const std::vector<double> q = phase();
            std::atomic<bool> stop{false};
            std::vector<std::thread> flooders;
            for (int i = 0; i < Flooders; ++i) {
                flooders.emplace_back([&] {
                    const int f = bench::connectLoopback(fx.port());
                    while (!stop) {
                        bench::roundTrip(
                            f,
                            call(QStringLiteral("Session"), QStringLiteral("login"), {Ana, QStringLiteral("errada")}));
                        ++attempts;
                    }
                    ::close(f);
                });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the login pool busy
            const std::vector<double> f = phase();
            stop = true;
            for (std::thread &t : flooders)
                t.join();
            quiet50.push_back(percentile(q, 0.50));
            quiet99.push_back(percentile(q, 0.99));
            flood50.push_back(percentile(f, 0.50));
            flood99.push_back(percentile(f, 0.99));
            ratios.push_back(flood99.back() / quiet99.back());
            loadLow = std::min(loadLow, loadAverage());
            loadHigh = std::max(loadHigh, loadAverage());
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    ::close(fd);
    state.counters["quiet_p50_ms"] = percentile(quiet50, 0.5);
    state.counters["quiet_p99_ms"] = percentile(quiet99, 0.5);
    state.counters["flood_p50_ms"] = percentile(flood50, 0.5);
    state.counters["flood_p99_ms"] = percentile(flood99, 0.5);
    state.counters["p99_ratio_median"] = percentile(ratios, 0.5);
    state.counters["p99_ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["p99_ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["logins_tried"] = double(attempts);
    state.counters["load_low"] = loadLow;
    state.counters["load_high"] = loadHigh;
}
void BM_DataCallLoginFlood(benchmark::State &state) { latencyUnderLoginFlood(state, false); }
void BM_DataCallLoginFlood_ServerOnTwoCores(benchmark::State &state) { latencyUnderLoginFlood(state, true); }

// --- 64 clients: one server directly, two behind the balancer, on PostgreSQL -------------

struct Probe {
    const char *name;
    qint64 pid;
    bool tree; // with its children, living and reaped (the postmaster's backends)
    double before = 0, after = 0;
};

// CPU seconds of pid from /proc/PID/stat (utime + stime; with cutime + cstime when reaped too).
double cpuSeconds(qint64 pid, bool reaped = false)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // fields after the command name, which is in parentheses and may hold spaces
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    if (reaped)
        ticks += fields.value(13).toDouble() + fields.value(14).toDouble();
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

qint64 parentPid(const QString &pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

QList<qint64> children(qint64 pid)
{
    QList<qint64> out;
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &p : all) {
        bool number = false;
        const qint64 child = p.toLongLong(&number);
        if (number && parentPid(p) == pid)
            out << child;
    }
    return out;
}

double probe(const Probe &p)
{
    double s = cpuSeconds(p.pid, p.tree);
    if (p.tree) {
        for (qint64 child : children(p.pid))
            s += cpuSeconds(child);
    }
    return s;
}

// Logs in 64 clients on port, lets them loop getDados for `seconds` and returns calls per
// second; the probes are read when the calls start and when they stop.
double callRate(quint16 port, int seconds, std::vector<Probe> &probes, double &elapsed)
{
    std::atomic<long> calls{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < Clients; ++i) {
        threads.emplace_back([&] {
            const int fd = bench::connectLoopback(port);
            const wire::Call c = getDados(login(fd));
            while (!go)
                std::this_thread::yield();
            while (!stop) {
                bench::roundTrip(fd, c);
                ++calls;
            }
            ::close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(3)); // 64 logins at 110 ms each, two at a time
    for (Probe &p : probes)
        p.before = probe(p);
    const auto start = Clock::now();
    const long callsBefore = calls;
    go = true;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long callsAfter = calls;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (Probe &p : probes)
        p.after = probe(p);
    stop = true;
    for (std::thread &t : threads)
        t.join();
    return double(callsAfter - callsBefore) / elapsed;
}

int benchSeconds()
{
    const int s = qEnvironmentVariableIntValue("PLANNING_BENCH_SECONDS");
    return s > 0 ? s : 10;
}

QString postgresSkipReason(bool balanced)
{
    if (const QString why = TestDatabase::unavailable(QStringLiteral("postgres")); !why.isEmpty())
        return why;
    if (balanced && Balancer::binary().isEmpty())
        return QStringLiteral("haproxy is not installed");
    return {};
}

void throughput(benchmark::State &state, bool balanced)
{
    if (const QString why = postgresSkipReason(balanced); !why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    PlanningFixture fx;
    if (const QString failed = fx.setUp(QStringLiteral("postgres"), fixture()); !failed.isEmpty()) {
        state.SkipWithError(failed.toStdString().c_str());
        return;
    }
    ServerProcess second;
    Balancer balancer;
    quint16 port = fx.port();
    if (balanced) {
        if (!second.start(fx.database().args(), fx.database().env()) || !balancer.start(fx.port(), second.port())) {
            state.SkipWithError("the second server or haproxy did not start");
            return;
        }
        port = balancer.port();
    }
    std::vector<Probe> none;
    for (auto _ : state) {
        double elapsed = 0;
        state.counters["calls_per_s"] = callRate(port, benchSeconds(), none, elapsed);
        state.SetIterationTime(elapsed);
    }
    state.counters["load"] = loadAverage();
}
void BM_Calls64_OneServerPostgres(benchmark::State &state) { throughput(state, false); }
void BM_Calls64_TwoServersBalancer(benchmark::State &state) { throughput(state, true); }

// --- the same as two machines would give it: disjoint core sets on this one --------------

// The calling thread's cores for its lifetime; a process started meanwhile inherits them.
class ThreadCores {
public:
    explicit ThreadCores(const cpu_set_t &cores)
    {
        ::sched_getaffinity(0, sizeof m_saved, &m_saved);
        m_ok = ::sched_setaffinity(0, sizeof cores, &cores) == 0;
    }
    ~ThreadCores() { ::sched_setaffinity(0, sizeof m_saved, &m_saved); }
    bool ok() const { return m_ok; }

private:
    cpu_set_t m_saved;
    bool m_ok = false;
};

QString coreList(const cpu_set_t &set)
{
    QStringList cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus << QString::number(cpu);
    }
    return cpus.join(QLatin1Char(','));
}

// Server A on the first n allowed cores, server B on the next n, the rest for PostgreSQL,
// haproxy and the clients; false when fewer than 2n + 2 cores are allowed.
bool splitCores(int n, cpu_set_t &a, cpu_set_t &b, cpu_set_t &rest)
{
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2 * n + 2)
        return false;
    CPU_ZERO(&a);
    CPU_ZERO(&b);
    CPU_ZERO(&rest);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            CPU_SET(cpu, taken < n ? &a : taken < 2 * n ? &b : &rest), ++taken;
    }
    return true;
}

// The postmaster of the PostgreSQL that PLANNING_TEST_PG names: the parent of a backend.
qint64 postmasterPid()
{
    const QString name = QStringLiteral("bench-postmaster");
    qint64 pid = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        QMap<QString, QString> conninfo;
        for (const QString &pair : qEnvironmentVariable("PLANNING_TEST_PG").split(QLatin1Char(' '), Qt::SkipEmptyParts))
            conninfo.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        db.setHostName(conninfo.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")));
        db.setPort(conninfo.value(QStringLiteral("port"), QStringLiteral("5432")).toInt());
        db.setUserName(conninfo.value(QStringLiteral("user")));
        db.setPassword(conninfo.value(QStringLiteral("password")));
        db.setDatabaseName(conninfo.value(QStringLiteral("dbname"), QStringLiteral("postgres")));
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT pg_backend_pid()"), db);
            if (q.next())
                pid = parentPid(q.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return pid;
}

// Every thread of pid and of its children on cores; backends forked later inherit them.
bool pinTree(qint64 pid, const cpu_set_t &cores)
{
    const auto pin = [&](qint64 p) {
        const QStringList tasks =
            QDir(QStringLiteral("/proc/%1/task").arg(p)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        bool ok = !tasks.isEmpty();
        for (const QString &tid : tasks)
            ok = ::sched_setaffinity(pid_t(tid.toInt()), sizeof cores, &cores) == 0 && ok;
        return ok;
    };
    if (!pin(pid))
        return false;
    for (qint64 child : children(pid))
        pin(child); // one that ends meanwhile does not matter
    return true;
}

// Pairs of phases, one server directly then two behind haproxy, each server on a core set of
// its own; the ratio is taken per pair, so that the machine's load moves both sides alike.
void BM_Calls64_CoreSets(benchmark::State &state)
{
    if (const QString why = postgresSkipReason(true); !why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    const int perServer = qEnvironmentVariableIntValue("PLANNING_BENCH_SERVER_CORES") > 0
        ? qEnvironmentVariableIntValue("PLANNING_BENCH_SERVER_CORES")
        : 2;
    const int pairs = qEnvironmentVariableIntValue("PLANNING_BENCH_PAIRS") > 0
        ? qEnvironmentVariableIntValue("PLANNING_BENCH_PAIRS")
        : 3;
    // A server on fewer cores would get as few workers, each waiting on its PostgreSQL query:
    // both get the unpinned server's 16, so that their cores, not their workers, run out.
    const QString workers = qEnvironmentVariableIsEmpty("PLANNING_BENCH_SERVER_THREADS")
        ? QStringLiteral("16")
        : qEnvironmentVariable("PLANNING_BENCH_SERVER_THREADS");
    cpu_set_t coresA, coresB, rest;
    if (!splitCores(perServer, coresA, coresB, rest)) {
        state.SkipWithError("too few cores for two servers and the rest on sets of their own");
        return;
    }
    const qint64 postmaster = postmasterPid();
    cpu_set_t postgresBefore;
    if (postmaster <= 0 || ::sched_getaffinity(pid_t(postmaster), sizeof postgresBefore, &postgresBefore) != 0
        || !pinTree(postmaster, rest)) {
        state.SkipWithError("cannot find or pin the PostgreSQL postmaster (a local one, and root, are needed)");
        return;
    }
    const ThreadCores clientCores(rest); // the client threads, and haproxy started from here
    std::fprintf(stderr, "core sets: server A %s, server B %s, PostgreSQL + haproxy + clients %s; %s workers each\n",
                 qPrintable(coreList(coresA)), qPrintable(coreList(coresB)), qPrintable(coreList(rest)),
                 qPrintable(workers));
    PlanningFixture fx;
    QString failed;
    {
        const ThreadCores serverCores(coresA);
        failed = fx.setUp(QStringLiteral("postgres"), fixture(), [&](TestServer &server) {
            server.setEnvironment(QStringLiteral("PLANNING_THREADS"), workers);
            return QString();
        });
    }
    std::vector<double> one, two, ratios;
    double loadLow = 1e9, loadHigh = 0;
    std::map<std::string, std::vector<double>> cores; // per phase and process, cores busy
    const auto phase = [&](const char *label, quint16 port, std::vector<Probe> probes) {
        double elapsed = 0;
        const double rate = callRate(port, benchSeconds(), probes, elapsed);
        const double load = loadAverage();
        loadLow = std::min(loadLow, load);
        loadHigh = std::max(loadHigh, load);
        QString line = QStringLiteral("%1: %2 calls/s, load %3; cores busy:")
                           .arg(QLatin1String(label))
                           .arg(rate, 0, 'f', 0)
                           .arg(load, 0, 'f', 1);
        for (const Probe &p : probes) {
            const double busy = (p.after - p.before) / elapsed;
            cores[std::string(label) + "_" + p.name].push_back(busy);
            line += QStringLiteral(" %1 %2").arg(QLatin1String(p.name)).arg(busy, 0, 'f', 2);
        }
        std::fprintf(stderr, "%s\n", qPrintable(line));
        return rate;
    };
    for (auto _ : state) {
        if (!failed.isEmpty()) {
            state.SkipWithError(failed.toStdString().c_str());
            break;
        }
        const auto start = Clock::now();
        for (int pair = 0; pair < pairs && failed.isEmpty(); ++pair) {
            one.push_back(phase("one", fx.port(),
                                {{"serverA", fx.server().process().pid(), false},
                                 {"postgres", postmaster, true},
                                 {"clients", qint64(::getpid()), false}}));
            ServerProcess second;
            Balancer balancer;
            bool started = false;
            {
                const ThreadCores serverCores(coresB);
                QProcessEnvironment env = fx.database().env();
                env.insert(QStringLiteral("PLANNING_THREADS"), workers);
                started = second.start(fx.database().args(), env);
            }
            if (!started || !balancer.start(fx.port(), second.port())) {
                failed = QStringLiteral("the second server or haproxy did not start");
                state.SkipWithError(failed.toStdString().c_str());
                break;
            }
            two.push_back(phase("two", balancer.port(),
                                {{"serverA", fx.server().process().pid(), false},
                                 {"serverB", second.pid(), false},
                                 {"postgres", postmaster, true},
                                 {"haproxy", balancer.pid(), false},
                                 {"clients", qint64(::getpid()), false}}));
            ratios.push_back(two.back() / one.back());
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    pinTree(postmaster, postgresBefore);
    if (ratios.empty())
        return;
    state.counters["one_calls_per_s"] = percentile(one, 0.5);
    state.counters["two_calls_per_s"] = percentile(two, 0.5);
    state.counters["ratio_median"] = percentile(ratios, 0.5);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["pairs"] = double(ratios.size());
    state.counters["load_low"] = loadLow;
    state.counters["load_high"] = loadHigh;
    for (const auto &[name, busy] : cores)
        state.counters[name + "_cores"] = percentile(busy, 0.5);
}

// --- memory: idle, and under 8 frames of 16 MiB of nulls without a session ---------------

QByteArray nullsFrame(qsizetype n)
{
    QByteArray cbor = wire::encodeCall(call(QStringLiteral("Server"), QStringLiteral("ping"), {}));
    QByteArray array(5, Qt::Uninitialized);
    array[0] = char(0x9a);
    qToBigEndian(quint32(n), array.data() + 1);
    cbor.chop(1);
    cbor += array + QByteArray(n, char(0xf6));
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(cbor.size()), out.data());
    return out + cbor;
}

void BM_MemoryAmplification(benchmark::State &state)
{
    PlanningFixture fx;
    if (const QString failed = fx.setUp(QStringLiteral("sqlite"), fixture()); !failed.isEmpty()) {
        state.SkipWithError(failed.toStdString().c_str());
        return;
    }
    const qint64 pid = fx.server().process().pid();
    {
        const int fd = bench::connectLoopback(fx.port());
        bench::roundTrip(fd, getDados(login(fd))); // warm: a pool thread and its connection
        ::close(fd);
    }
    const qint64 idle = memoryKb(pid, "VmRSS");
    // the peak so far is the warm login's password hash (64 MiB): start counting here
    QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1) {
        state.SkipWithError("cannot reset the server's peak memory (/proc/PID/clear_refs)");
        return;
    }
    clearRefs.close();
    const QByteArray frame = nullsFrame(16 * 1024 * 1024 - 64);
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::thread> attackers;
        for (int i = 0; i < 8; ++i) {
            attackers.emplace_back([&] {
                const int fd = bench::connectLoopback(fx.port());
                // the server refuses at the head and closes; what it did not read is dropped
                ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
                char reply[256];
                while (::recv(fd, reply, sizeof reply, 0) > 0) {
                }
                ::close(fd);
            });
        }
        for (std::thread &t : attackers)
            t.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const qint64 peak = memoryKb(pid, "VmHWM");
    state.counters["idle_MiB"] = double(idle) / 1024;
    state.counters["peak_MiB"] = double(peak) / 1024;
    state.counters["peak_per_idle"] = double(peak) / double(idle);
    state.counters["load"] = loadAverage();
}

} // namespace

BENCHMARK(BM_DataCallLoginFlood)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DataCallLoginFlood_ServerOnTwoCores)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Calls64_OneServerPostgres)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Calls64_TwoServersBalancer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Calls64_CoreSets)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MemoryAmplification)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
