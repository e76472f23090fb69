// The application server end to end, on a company of 500 branches of ten services
// (planning-server init --scale 500), against the same SQL through the SQLite C API in the
// same run:
//   - getDados of 5,000 approval rows, from the client's call until a host::ClientDataSet
//     holds them, against the raw query of the same rows;
//   - GetCustoMedio for 5,000 services against the per-item SQL aggregate that computed the
//     same figures before, pairs alternating, on SQLite and on PostgreSQL;
//   - mark all and confirm the 5,000 menus: the client's own work on its data sets (the tests
//     on private copies, the pending-pair scan, the cost rows' outside-target scan, the
//     stamping, the packet and its encoding) against the server's confirmar for the same rows,
//     as a ratio, on the same iteration;
//   - 64 concurrent clients on loopback, each doing getDados and confirmar on its own branch:
//     calls per second and p99 latency, on SQLite and, when PLANNING_TEST_PG names a server,
//     on PostgreSQL;
//   - scaling across cores: 64 clients reading their branch's rows from a server of 16
//     workers against one of a single worker on the same file, rounds alternating, and one
//     client alone for the latency floor; the same 64 clients on PostgreSQL;
//   - the server's resident memory before and after eight replies of 50,000 rows.

#include "bench_client.h"
#include "process_memory.h"
#include "test_server.h"

#include "host/data/client_data_set.h"
#include "host/net/login.h"
#include "host/net/net_connection.h"
#include "rules/cost_target.h"
#include "server/rdm/aprov_card_fili/cost_calculation.h"
#include "server/storage/storage.h"

#include "wire/codec.h"
#include "wire/message.h"
#include "wire/packet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Client i works on branch i + 2, so this must stay at least as large as Clients. It is also the
// size company() leaves out of its map key, and it bounds the codes wideCompany() copies: 0002 to
// Branches + 1, which is 0002 to 0501 here.
constexpr int Branches = 500;
constexpr int Clients = 64;
// Each round adds two latencies per client, so a run of concurrentClients() collects 64 x 40 x 2 =
// 5,120 of them for the percentiles.
constexpr int RoundsPerClient = 40; // getDados + confirmar each
const QString Module = QStringLiteral("PLA07600.rdmAprovCardFili");
// The login name, the operator whose branches the SQL selects, and the word that marks the
// password line Company::start() looks for; init must therefore create an operator of this name.
const QString Operator = QStringLiteral("BENCH");

// The SQL compares DTMESCARD for equality with this value, so the day has to be the first: on 17
// March it gives 1 March. The same date goes out as the month argument of getDados, confirmar and
// cancelar.
QDate thisMonth()
{
    const QDate today = QDate::currentDate();
    return QDate(today.year(), today.month(), 1);
}

// ---- raw loopback client, one per thread -------------------------------------------------

using bench::connectLoopback;
using bench::roundTrip;

// version: the protocol the call speaks; the pools of many clients speak the oldest, which
// servers of earlier builds (PLANNING_BENCH_BASELINE_SERVER) answer too, and their small
// replies come in one frame either way.
wire::Value callOrThrow(int fd, const QString &session, const QString &module, const QString &method,
                        const wire::ValueList &args, int version = wire::ProtocolVersion)
{
    // One counter for all threads, atomic because the client threads call at the same moment.
    // Every retry below takes a new id too, so no two requests sent from here share one.
    static std::atomic<qint64> ids{1};
    wire::Call c;
    c.version = version;
    c.id = ids++;
    c.session = session;
    c.module = module;
    c.method = method;
    c.args = args;
    // Logins of many clients at once fill the login pool's short queue, which answers "busy"
    // at once; a client tries again, as the operator is told to, for up to a minute (64
    // password checks on a loaded machine take tens of seconds).
    wire::Reply r = roundTrip(fd, c);
    // The minute starts after the first answer has come, so a slow first round trip does not use
    // it up.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A busy server is known only by this piece of its message. Any other error, and a busy answer
    // after the deadline, falls through to the throw below. The waiting happens inside the call,
    // so a caller that times callOrThrow() has the retries in its figure.
    while (!r.ok() && r.errorMessage.contains(QLatin1String("servidor ocupado"))
           && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The same call goes out again on the same socket, with nothing but the id changed.
        c.id = ids++;
        r = roundTrip(fd, c);
    }
    if (!r.ok())
        throw std::runtime_error((method + QStringLiteral(": ") + r.errorMessage).toStdString());
    return r.result;
}

// ---- a scaled company served by a real planning-server ----------------------------------

struct Company {
    // Owns the server process and its database. Both last as long as the Company, which stays in
    // the companies map until main() clears it.
    std::unique_ptr<TestServer> server;
    QString sqlitePath; // empty on PostgreSQL
    QString password;
    QString headquartersPassword; // MATRIZ, linked to every branch
    quint16 port = 0;

    // synchronous: database/synchronous, full (the default) or normal
    void start(const QString &backend, int branches = Branches, const QString &synchronous = {})
    {
        // The steps below depend on their order: the environment is set before any command runs,
        // init fills the database before the server opens it, the passwords are read from what
        // init wrote, and the port is known only once the server has started.
        server = std::make_unique<TestServer>(backend);
        if (!synchronous.isEmpty())
            server->setEnvironment(QStringLiteral("PLANNING_DATABASE_SYNCHRONOUS"), synchronous);
        if (!server->db().ok())
            throw std::runtime_error(server->db().error().toStdString());
        const TestDatabase &db = server->db();
        sqlitePath = db.sqlitePath();
        // init runs as a separate command and must have finished with exit code 0 before the
        // server starts; its error output goes into the exception, as without the company no
        // benchmark can run.
        const CommandResult init =
            server->run({QStringLiteral("init"), QStringLiteral("--scale"), QString::number(branches)});
        if (init.exitCode != 0)
            throw std::runtime_error("init --scale failed: " + init.err.toStdString());
        // beside the SQLite file; for PostgreSQL in the folder init ran in
        const QString passwordFile = backend == QLatin1String("sqlite")
            ? sqlitePath + QStringLiteral(".passwords")
            : QDir(server->dir()).filePath(db.postgresName() + QStringLiteral(".passwords"));
        QFile file(passwordFile);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("no password file " + passwordFile.toStdString());
        // A line is the operator's name, a blank and the password. For a line "BENCH abc", mid(5 +
        // 1) skips the name and the blank and leaves abc, and trimmed() drops a trailing carriage
        // return. The blank in the test keeps a longer name that merely begins with BENCH from
        // matching.
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(Operator.toLatin1() + ' '))
                password = QString::fromUtf8(line.mid(Operator.size() + 1)).trimmed();
            // 7 is the length of "MATRIZ " with its blank. Only BM_MemoryAfterLargeReplies logs in
            // with this password.
            if (line.startsWith("MATRIZ "))
                headquartersPassword = QString::fromUtf8(line.mid(7)).trimmed();
        }
        // Set before start(), as a log destination chosen later would not apply to a process that
        // is already running.
        server->process().setLogFile(QProcess::nullDevice());
        if (!server->start())
            throw std::runtime_error(server->error().toStdString());
        port = quint16(server->port());
    }
};

// Companies started so far, kept so that benchmarks with the same key share one server and init
// runs once per key. What one benchmark leaves in the database is there for the next, so each has
// to bring the rows it needs into their starting state itself.
std::map<std::string, std::unique_ptr<Company>> companies;

// backend "sqlite", "postgres", or "sqlite/normal": SQLite with database/synchronous=normal
Company &company(const std::string &backend, int branches = Branches)
{
    // The size joins the key only when it is not the default: "sqlite" and "sqlite/normal" stand
    // as they are, while company("sqlite", 2000) is kept under "sqlite/2000" with a server and a
    // file of its own.
    auto &c = companies[backend + (branches == Branches ? std::string() : "/" + std::to_string(branches))];
    if (!c) {
        c = std::make_unique<Company>();
        const QString name = QString::fromStdString(backend);
        // The part before the first slash is the backend and the part after it the synchronous
        // setting: "sqlite/normal" gives sqlite and normal. A plain "sqlite" gives an empty second
        // part, which start() takes as leaving the server's default.
        c->start(name.section(QLatin1Char('/'), 0, 0), branches, name.section(QLatin1Char('/'), 1));
    }
    return *c;
}

// ---- the same SQL through the SQLite C API ----------------------------------------------

// The rows getDados answers, read column by column.
const char *const ApprovalRowsSql =
    "SELECT c.CDFILIAL, c.CDSERVFILI, s.NMSERVICO, c.DTLIMAPROVFILI, c.DTAPROCARDFILI,"
    " c.CDOPERAPROCARDFILI, o.NMOPERADOR, c.DSOBSAPROCARDFILI, c.DTMESCARD, c.DTAPROCARDMATR,"
    " c.DSGERAPROCARDFILI, m.VRPEMAXDIFPLAPA, m.VRPEMINDIFPLAPA,"
    " COALESCE(p.IDCONSPROD, 'XXX'), COALESCE(p.IDRESTRAPROVCARD, 'N')"
    " FROM CARDMES c"
    " JOIN SERVICO s ON s.CDFILIAL = c.CDFILIAL AND s.CDSERVFILI = c.CDSERVFILI"
    " LEFT JOIN OPERADOR o ON o.CDOPERADOR = c.CDOPERAPROCARDFILI"
    " LEFT JOIN METACUSTO m ON m.CDFILIAL = c.CDFILIAL AND m.CDSERVFILI = c.CDSERVFILI"
    " LEFT JOIN PARAMPLANEJA p ON p.CDFILIAL = c.CDFILIAL"
    " WHERE c.DTMESCARD = ?1 AND s.IDSERVATIV = 'S' AND s.IDCARDDESCENTR = 'S'"
    " AND EXISTS (SELECT 1 FROM FILIOPER f WHERE f.CDFILIAL = c.CDFILIAL AND f.CDOPERADOR = ?2)"
    " ORDER BY c.CDFILIAL, c.CDSERVFILI";

// The figures of GetCustoMedio for every menu of the month, as one aggregate.
const char *const CostAggregateSql =
    "WITH menus AS ("
    "  SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD FROM CARDMES m"
    "   WHERE m.DTMESCARD BETWEEN ?1 AND ?2"
    "     AND EXISTS (SELECT 1 FROM FILIOPER f WHERE f.CDFILIAL = m.CDFILIAL AND f.CDOPERADOR = ?3)"
    "     AND EXISTS (SELECT 1 FROM SERVICO s WHERE s.CDFILIAL = m.CDFILIAL AND s.CDSERVFILI = m.CDSERVFILI"
    "                  AND s.IDSERVATIV = 'S' AND s.IDCARDDESCENTR = 'S')),"
    " items AS ("
    "  SELECT i.CDFILIAL, i.CDSERVFILI, i.DTMESCARD, i.DTCARDAPIO, i.CDPRODUTO, i.QTPERCAPITA, i.QTREFEICAO,"
    "         (SELECT c.VRCUSTUNIT FROM CUSTPROD c"
    "           WHERE c.CDPRODUTO = i.CDPRODUTO AND c.CDTIPOCUSTO = ?4 AND c.DTINIVIGE <= i.DTCARDAPIO"
    "           ORDER BY c.DTINIVIGE DESC LIMIT 1) AS VRCUSTUNIT"
    "    FROM menus m JOIN ITEMCARD i"
    "      ON i.CDFILIAL = m.CDFILIAL AND i.CDSERVFILI = m.CDSERVFILI AND i.DTMESCARD = m.DTMESCARD),"
    " costs AS (SELECT CDFILIAL, CDSERVFILI, DTMESCARD, SUM(QTPERCAPITA * QTREFEICAO * VRCUSTUNIT) AS VRCUSTO"
    "    FROM items GROUP BY CDFILIAL, CDSERVFILI, DTMESCARD),"
    " days AS (SELECT CDFILIAL, CDSERVFILI, DTMESCARD, MAX(QTREFEICAO) AS QTREFEICAO"
    "    FROM items GROUP BY CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO),"
    " meals AS (SELECT CDFILIAL, CDSERVFILI, DTMESCARD, SUM(QTREFEICAO) AS QTREFEICOES"
    "    FROM days GROUP BY CDFILIAL, CDSERVFILI, DTMESCARD)"
    " SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, c.VRCUSTO / r.QTREFEICOES, t.VRCUSTPADR,"
    "        (c.VRCUSTO / r.QTREFEICOES - t.VRCUSTPADR) / t.VRCUSTPADR * 100, t.VRPEMAXDIFPLAPA, t.VRPEMINDIFPLAPA"
    "   FROM menus m"
    "   JOIN costs c ON c.CDFILIAL = m.CDFILIAL AND c.CDSERVFILI = m.CDSERVFILI AND c.DTMESCARD = m.DTMESCARD"
    "   JOIN meals r ON r.CDFILIAL = m.CDFILIAL AND r.CDSERVFILI = m.CDSERVFILI AND r.DTMESCARD = m.DTMESCARD"
    "   JOIN METACUSTO t ON t.CDFILIAL = m.CDFILIAL AND t.CDSERVFILI = m.CDSERVFILI"
    "  ORDER BY m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD";

// A read-only connection of the benchmark's own, opened beside the server's, so a baseline query
// cannot change the rows the server is measured on. It owns the handle and must not be copied,
// since both copies would close it.
struct RawSqlite {
    sqlite3 *db = nullptr;
    explicit RawSqlite(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the database read-only");
    }
    ~RawSqlite() { sqlite3_close(db); }

    // Runs sql with the texts bound in order and reads every column of every row.
    int rows(const char *sql, const std::vector<std::string> &params)
    {
        // The statement is prepared anew on every call, so the time of a caller includes SQLite's
        // parsing and planning of the query; ReadingCallSql below is the variant that keeps its
        // statements.
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        // SQLite numbers parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it take its own
        // copy of each text, so the statement does not depend on how long the strings live.
        for (size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(st, int(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
        int n = 0;
        const int columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                // A floating-point value is read as a double, which spares a conversion to text
                // that would distort the baseline; every other type is read as text. DoNotOptimize
                // keeps the compiler from dropping reads whose result nobody uses.
                if (sqlite3_column_type(st, c) == SQLITE_FLOAT)
                    benchmark::DoNotOptimize(sqlite3_column_double(st, c));
                else
                    benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            }
            ++n;
        }
        // Any end of the stepping, an error included, comes here, so the callers that need all
        // rows compare the count returned with the number they expect.
        sqlite3_finalize(st);
        return n;
    }
};

// Gives dates as 2024-05-01, the text form in which the SQLite queries compare DTMESCARD and
// DTCARDAPIO; in this form the order of the texts is also the order of the dates.
std::string iso(QDate d) { return d.toString(Qt::ISODate).toStdString(); }

// ---- the benchmarks ---------------------------------------------------------------------

host::TNetConnection &connection()
{
    // Made at the first use and then shared by BM_GetDadosToDataSet and BM_GetDadosPairs, so
    // company start, login and set-up happen once and outside their timed loops.
    static std::unique_ptr<host::TNetConnection> conn;
    if (!conn) {
        Company &c = company("sqlite");
        const host::Session s = host::login(QStringLiteral("127.0.0.1"), c.port, Operator, c.password);
        conn = std::make_unique<host::TNetConnection>();
        conn->setServerName(Module);
        conn->setHost(QStringLiteral("127.0.0.1"));
        conn->setPort(c.port);
        conn->setSessionToken(s.token);
        conn->setThrowException(true);
    }
    return *conn;
}

// Fetching the connection before the loop keeps the login out of the time. The two T arguments put
// no limit on branches or services, so the answer is 500 x 10 = 5,000 rows, where
// concurrentClients() passes a list such as _0002_ to get ten.
void BM_GetDadosToDataSet(benchmark::State &state)
{
    host::TNetConnection &conn = connection();
    qsizetype rows = 0;
    for (auto _ : state) {
        const wire::Value v =
            conn.call(QStringLiteral("getDados"), {QStringLiteral("T"), QStringLiteral("T"), thisMonth(), Operator})
                .value();
        host::ClientDataSet ds;
        // The packet is taken out of the reply and then loaded, both inside the timed loop;
        // BM_GetDadosPairs measures the other way, handing the reply itself to the data set.
        ds.setData(v.toPacket());
        rows = ds.recordCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}

// The same call over a blocking socket, the reply decoded but not loaded: where the time goes.
void BM_GetDadosWireOnly(benchmark::State &state)
{
    // Login and connection are set up before the loop, so an iteration holds one round trip, the
    // decoding and the conversion to a packet. The first element of the login answer is the
    // session token that every later call sends.
    Company &c = company("sqlite");
    const int fd = connectLoopback(c.port);
    const QString session =
        callOrThrow(fd, {}, QStringLiteral("Session"), QStringLiteral("login"), {Operator, c.password})
            .toArray()
            .value(0)
            .toText();
    qsizetype rows = 0;
    for (auto _ : state) {
        const wire::Value v = callOrThrow(fd, session, Module, QStringLiteral("getDados"),
                                          {QStringLiteral("T"), QStringLiteral("T"), thisMonth(), Operator});
        rows = qsizetype(v.toPacket().rows.size());
    }
    ::close(fd);
    state.counters["rows"] = double(rows);
}

// The floor for the two benchmarks above: the same 5,000 rows read in this process, with no
// server, no encoding and no data set. Preparing the statement is part of each iteration, as
// RawSqlite::rows() does it every time.
void BM_ApprovalRowsRawSqlite(benchmark::State &state)
{
    RawSqlite raw(company("sqlite").sqlitePath);
    int rows = 0;
    for (auto _ : state)
        rows = raw.rows(ApprovalRowsSql, {iso(thisMonth()), Operator.toStdString()});
    state.counters["rows"] = double(rows);
}

// Declared here because the paired benchmarks below put the load into their labels before the
// definition is reached.
std::string loadAverage();

double percentile(std::vector<double> sorted, double p)
{
    if (sorted.empty())
        return 0;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * p))];
}

// With an even count this is the upper of the two middle values, not their mean: of 1, 2, 3, 4 it
// returns 3. An empty list gives 0, which the counters then show.
double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// True, the benchmark skipped and saying why, for PostgreSQL when PLANNING_TEST_PG names none.
bool skippedWithoutPostgres(benchmark::State &state, const std::string &backend)
{
    // Callers ask this before they call company(), which would otherwise try to set up a database
    // on a server nobody named. Backends other than "postgres" pass straight through.
    if (backend != "postgres" || !qEnvironmentVariableIsEmpty("PLANNING_TEST_PG"))
        return false;
    state.SkipWithError("PLANNING_TEST_PG is not set");
    // After SkipWithError the loop ends without running its body, so nothing is timed; the caller
    // then returns at once.
    for (auto _ : state) {
    }
    return true;
}

// The pairs a paired benchmark runs: PLANNING_BENCH_PAIRS, else fallback.
int pairsWanted(int fallback)
{
    // An unset variable or one that is no number reads as 0, and 0 and negative values both give
    // the fallback, so a paired benchmark runs at least one pair.
    const int n = qEnvironmentVariableIntValue("PLANNING_BENCH_PAIRS");
    return n > 0 ? n : fallback;
}

// A menu's figures as the earlier SQL gives them: key (branch + service), planned, difference.
struct OldFigure {
    // Branch and service code joined without a separator, built the same way from the old SQL's
    // columns 0 and 1 and from the answer's, so that differs() can compare them as one text.
    QString key;
    // Columns 3 and 5 of CostAggregateSql: the cost per meal, and its distance from the target
    // cost in percent of that target. A cost of 5.50 against a target of 5.00 gives (5.50 - 5.00)
    // / 5.00 x 100 = 10.
    double planned, difference;
};

// CostAggregateSql for the month, on SQLite through the C API, on PostgreSQL through a
// connection of the benchmark's own (its placeholders taken in order).
std::vector<OldFigure> oldFigures(const Company &c, RawSqlite *raw, server::Storage *pg, QDate first, QDate last)
{
    // A raw handle, when given, decides for SQLite and pg is not touched; without one pg must be
    // set. Either way the rows come in the ORDER BY of the query, branch, service and month, and
    // differs() relies on that order.
    std::vector<OldFigure> out;
    if (raw) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(raw->db, CostAggregateSql, -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(raw->db));
        // In the order of ?1 to ?4: first and last day, operator, cost type. The array keeps the
        // texts in one place so the loop can bind them by index.
        const std::string params[] = {iso(first), iso(last), Operator.toStdString(), "01"};
        for (int i = 0; i < 4; ++i)
            sqlite3_bind_text(st, i + 1, params[i].c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Copies the column into a QString at once, because the pointer SQLite returns is
            // valid only until the next step or conversion on that statement.
            const auto text = [&](int col) {
                return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, col)));
            };
            out.push_back({text(0) + text(1), sqlite3_column_double(st, 3), sqlite3_column_double(st, 5)});
        }
        sqlite3_finalize(st);
        return out;
    }
    // Turns the numbered parameters into plain question marks, which are filled by position. This
    // works because ?1 to ?4 each stand once in the text and in rising order; a parameter used
    // twice or out of order would shift every value after it. Static, so the replacing is done
    // once and not in every timed pair.
    static const QString sql = QString::fromLatin1(CostAggregateSql)
                                   .replace(QLatin1String("?1"), QLatin1String("?"))
                                   .replace(QLatin1String("?2"), QLatin1String("?"))
                                   .replace(QLatin1String("?3"), QLatin1String("?"))
                                   .replace(QLatin1String("?4"), QLatin1String("?"));
    // The values must follow the order in which the placeholders stand in the text. The dates are
    // bound as dates here, not as the ISO texts the SQLite branch uses.
    QSqlQuery q = pg->exec(sql, {first, last, Operator, QStringLiteral("01")});
    while (q.next())
        out.push_back({q.value(0).toString() + q.value(1).toString(), q.value(3).toDouble(), q.value(5).toDouble()});
    (void)c;
    return out;
}

// Why the answer's figures differ from the earlier SQL's (beyond 1e-14 of the planned cost),
// empty when they agree menu for menu.
std::string differs(const std::vector<OldFigure> &old, const wire::DataPacket &answer)
{
    // Equal counts come first, since the loop below indexes both lists with the same i.
    if (old.size() != answer.rows.size())
        return "the answer has " + std::to_string(answer.rows.size()) + " menus, the earlier SQL "
            + std::to_string(old.size());
    // The two lists are walked side by side and not matched by key, so an answer with the right
    // figures in another order counts as a difference at the first menu that is out of place.
    for (std::size_t i = 0; i < old.size(); ++i) {
        const wire::Row &r = answer.rows[i];
        const double planned = r[5].toDouble(), difference = r[7].toDouble();
        // The planned cost is compared relative to its size: at 5.00 a gap of up to 5e-14 passes.
        // The difference is a percentage that can lie near zero, where a relative limit would
        // leave no room, so it gets a fixed one of 1e-12. The message prints 17 digits, enough to
        // tell any two doubles apart.
        if (r[0].toText() + r[1].toText() != old[i].key
            || std::abs(planned - old[i].planned) > 1e-14 * std::abs(old[i].planned)
            || std::abs(difference - old[i].difference) > 1e-12)
            return "menu " + old[i].key.toStdString() + ": " + QString::number(planned, 'g', 17).toStdString()
                + " against " + QString::number(old[i].planned, 'g', 17).toStdString();
    }
    return {};
}

// GetCustoMedio of the month's 5,000 menus (the calculation, its 5,000 cost rows stored, the
// answer) against the per-item SQL the calculation ran before (CostAggregateSql) on the same
// database, the two alternating, pairsWanted(5) pairs; every answer's figures must agree
// with the earlier SQL's. Then, for the record, the call's parts on the server's own code
// through a connection of the benchmark's: the calculation, storing its rows, the answer's
// packet and encoding (medians of as many runs).
void costPairs(benchmark::State &state, const std::string &backend)
{
    if (skippedWithoutPostgres(state, backend))
        return;
    // The connection and session below belong to this benchmark and not to connection(), because
    // the backend varies and that one is tied to the SQLite company.
    Company &c = company(backend);
    host::TNetConnection conn;
    const host::Session session = host::login(QStringLiteral("127.0.0.1"), c.port, Operator, c.password);
    conn.setServerName(Module);
    conn.setHost(QStringLiteral("127.0.0.1"));
    conn.setPort(c.port);
    conn.setSessionToken(session.token);
    conn.setThrowException(true);
    // A connection to the company's own database that does not go through the server. It runs the
    // old SQL on PostgreSQL and, on both backends, the parts measured after the pairs. The backend
    // in its name keeps the two benchmarks' connections apart.
    server::Storage storage(c.server->db().settings(), QStringLiteral("bench-cost-") + QString::fromStdString(backend));
    // Null on PostgreSQL, which is how oldFigures() knows to use the storage instead.
    std::unique_ptr<RawSqlite> raw = backend == "sqlite" ? std::make_unique<RawSqlite>(c.sqlitePath) : nullptr;
    // The last day comes from stepping a month ahead and one day back, so it is right for months
    // of any length: 1 February 2024 gives 1 March, then 29 February.
    const QDate first = thisMonth(), last = first.addMonths(1).addDays(-1);
    const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    std::vector<double> callMs, oldMs, ratios, computeMs, storeMs, answerMs;
    qsizetype menus = 0;
    for (auto _ : state) {
        // The pairs run inside one iteration of the library's loop, so the time it reports covers
        // everything here; the figures to read are the counters set at the end.
        for (int pair = 0; pair < pairsWanted(5); ++pair) {
            const auto t0 = std::chrono::steady_clock::now();
            // Old SQL and call follow each other directly in every pair, so a change in the
            // machine's load strikes both sides of a ratio about equally.
            const std::vector<OldFigure> old = oldFigures(c, raw.get(), &storage, first, last);
            const auto t1 = std::chrono::steady_clock::now();
            const wire::ValueList answer =
                conn.call(QStringLiteral("GetCustoMedio"),
                          {QStringLiteral("T"), QStringLiteral("T"), first, last, Operator, QStringLiteral("01")})
                    .value()
                    .toArray();
            const auto t2 = std::chrono::steady_clock::now();
            // The answer's first element is the calculation's number, ten characters long. A text
            // of another length is taken as the server's message and becomes the reason for the
            // skip.
            if (answer.value(0).toText().size() != 10) {
                state.SkipWithError(answer.value(0).toText().toStdString().c_str());
                return;
            }
            const wire::DataPacket &p = answer.value(1).toPacket();
            // Checked in every pair and after both times are taken: a fast call with other figures
            // than the old SQL's ends the benchmark instead of being counted.
            if (const std::string why = differs(old, p); !why.empty()) {
                state.SkipWithError(("GetCustoMedio against the earlier SQL: " + why).c_str());
                return;
            }
            menus = qsizetype(p.rows.size());
            // Runs between the pairs, outside both timed spans, so that its cost shows in neither
            // figure.
            conn.call(QStringLiteral("DelConsplan")).value();
            oldMs.push_back(ms(t0, t1));
            callMs.push_back(ms(t1, t2));
            ratios.push_back(callMs.back() / oldMs.back());
        }
        // the parts, under a session of the company's (the cost rows belong to one)
        QSqlQuery digest = storage.exec(QStringLiteral("SELECT token_hash FROM server_session LIMIT 1"));
        // Any stored session will do, since the digest only has to be one that exists in
        // server_session. The login above has made at least one, and an empty table would leave
        // the text empty.
        const QString sessionDigest = digest.next() ? digest.value(0).toString() : QString();
        // Read once and used for every run below, so the time of the selection is not part of
        // compute_ms; the two T arguments ask for the same menus as the calls above.
        const server::MenuSelection all = server::readSelection(storage, Operator, QStringLiteral("GetCustoMedio"),
                                                                QStringLiteral("T"), QStringLiteral("T"));
        for (int run = 0; run < pairsWanted(5); ++run) {
            const auto t0 = std::chrono::steady_clock::now();
            // Runs on the benchmark's own thread and connection, so the three parts leave out the
            // network, the session check and the server's queues; their sum need not equal
            // call_ms.
            const std::vector<server::CostRow> rows =
                server::CostCalculation::compute(storage, Operator, all, first, last, QStringLiteral("01"));
            const auto t1 = std::chrono::steady_clock::now();
            const QString number = server::CostCalculation::store(storage, sessionDigest, Operator,
                                                                  QStringLiteral("01"), first, last, rows);
            const auto t2 = std::chrono::steady_clock::now();
            wire::Reply reply;
            // The same shape as the answer to the call, number first and packet second, so that
            // answer_ms holds both the building of the packet and its encoding.
            reply.result = wire::Value(wire::ValueList{number, server::CostCalculation::packet(rows)});
            benchmark::DoNotOptimize(wire::encodeReply(reply));
            const auto t3 = std::chrono::steady_clock::now();
            // Takes the stored calculation out again after t3, so the runs do not pile up rows and
            // the deletion is in no figure.
            storage.exec(QStringLiteral("DELETE FROM CONSPLAN WHERE NRCONSPLAN = ?"), {number});
            computeMs.push_back(ms(t0, t1));
            storeMs.push_back(ms(t1, t2));
            answerMs.push_back(ms(t2, t3));
        }
    }
    state.counters["menus"] = double(menus);
    state.counters["call_ms"] = median(callMs);
    state.counters["old_sql_ms"] = median(oldMs);
    // The median of the ratios taken within each pair, not the ratio of the two medians above, so
    // it need not equal call_ms / old_sql_ms.
    state.counters["call_vs_old_sql"] = median(ratios);
    state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    state.counters["pairs"] = double(ratios.size());
    state.counters["compute_ms"] = median(computeMs);
    state.counters["store_ms"] = median(storeMs);
    state.counters["answer_ms"] = median(answerMs);
    state.SetLabel("load " + loadAverage());
}

void BM_GetCustoMedio_Sqlite(benchmark::State &state) { costPairs(state, "sqlite"); }
void BM_GetCustoMedio_Postgres(benchmark::State &state) { costPairs(state, "postgres"); }

// ---- mark all and confirm ------------------------------------------------------------------

// Runs one statement on the company's SQLite file beside the server; the first column of its
// first row, when it has one.
QVariant onTheFile(const QString &sqlitePath, const QString &sql)
{
    // Declared outside the inner block, as it has to outlive the connection it was read from.
    QVariant first;
    {
        // The inner block ends the query and the database object before removeDatabase() is
        // called, since Qt complains about a connection removed while something still uses it. The
        // connection name is fixed, so two calls must not run at the same time.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-file"));
        db.setDatabaseName(sqlitePath);
        // The server has the same file open and may hold the write lock; the statement then waits
        // up to ten seconds instead of failing at once. The option has to be set before open().
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
        // An UPDATE or DELETE has no row to step to, so those callers get an invalid QVariant back
        // and ignore it.
        if (q.next())
            first = q.value(0);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-file"));
    return first;
}

// The filter is set on a copy, so the caller's data set keeps its own filter and its current row.
// Copying all rows for each test is part of the work that is being measured.
bool anyRowPasses(const host::ClientDataSet &rows, const QString &filter)
{
    host::ClientDataSet copy;
    copy.setData(rows.data());
    copy.setFilter(filter);
    copy.setFiltered(true);
    return !copy.isEmpty();
}

// What the approval screen does with its rows from the click on Confirmar up to the cost
// calculation: the tests on private copies and the pending-pair list.
QString pendingOnTheClient(host::ClientDataSet &rows)
{
    const QString yes = QStringLiteral("S");
    // Three filtered copies in a row: is anything marked, is a marked row of a restricting branch
    // among them, is a marked row already approved. The first two decide whether the run may go
    // on; the third result is not used and the test runs for its cost alone.
    bool selected = anyRowPasses(rows, QStringLiteral("IDMARCADO = 'S'"));
    selected = selected && !anyRowPasses(rows, QStringLiteral("IDMARCADO = 'S'AND IDRESTRAPROVCARD = 'S'"));
    benchmark::DoNotOptimize(anyRowPasses(rows, QStringLiteral("IDMARCADO = 'S' AND DTAPROCARDFILI IS NOT NULL")));
    if (!selected)
        throw std::runtime_error("nothing marked, or a restricting branch");
    // The fields are looked up once before the loop; each then reads the value of whichever row
    // the data set stands on.
    const host::Field *mark = rows.fieldByName(QStringLiteral("IDMARCADO"));
    const host::Field *approved = rows.fieldByName(QStringLiteral("DTAPROCARDFILI"));
    const host::Field *branch = rows.fieldByName(QStringLiteral("CDFILIAL"));
    const host::Field *service = rows.fieldByName(QStringLiteral("CDSERVFILI"));
    QString pairs;
    for (rows.first(); !rows.eof(); rows.next()) {
        // Menus that are approved already stay out of the list. With services written 01 and 02,
        // two pending menus of branch 0002 give _000201_000202_, so every pair stands between two
        // underscores; with nothing pending the result is a single underscore.
        if (mark->asString() == yes && approved->isNull())
            pairs += QLatin1Char('_') + branch->asString() + service->asString();
    }
    return pairs + QLatin1Char('_');
}

// And from the cost rows to the bytes of confirmar on the wire (the release granted): the
// outside-target scan, the stamping, the packet and its encoding.
QByteArray confirmOnTheClient(host::ClientDataSet &rows, host::ClientDataSet &costs, const QString &pairs,
                              const QString &session, const QString &calculation)
{
    const QString yes = QStringLiteral("S");
    // The two data sets have fields of the same names, so the ones prefixed to read the
    // calculation (cb, cs, d, u, l) come from costs and the rest from rows; mixing them up would
    // still compile.
    host::Field *mark = rows.fieldByName(QStringLiteral("IDMARCADO"));
    host::Field *approved = rows.fieldByName(QStringLiteral("DTAPROCARDFILI"));
    host::Field *operador = rows.fieldByName(QStringLiteral("CDOPERAPROCARDFILI"));
    host::Field *nome = rows.fieldByName(QStringLiteral("NMOPERADOR"));
    const host::Field *cb = costs.fieldByName(QStringLiteral("CDFILIAL"));
    const host::Field *cs = costs.fieldByName(QStringLiteral("CDSERVFILI"));
    const host::Field *d = costs.fieldByName(QStringLiteral("DIFECUSTO"));
    const host::Field *u = costs.fieldByName(QStringLiteral("VRPEMAXDIFPLAPA"));
    const host::Field *l = costs.fieldByName(QStringLiteral("VRPEMINDIFPLAPA"));
    int outside = 0;
    for (costs.first(); !costs.eof(); costs.next()) {
        // The order of the conditions matters. The target test is cheap and spares a search for
        // most inside values; locate() then moves rows to the menu of the cost row, and only after
        // that does mark read the right row.
        if (rules::isOutsideTarget(d->asFloat(), u->asFloat(), l->asFloat())
            && rows.locate(QStringLiteral("CDFILIAL;CDSERVFILI"), {cb->asString(), cs->asString()}, {true, false})
            && mark->asString() == yes)
            ++outside;
    }
    // The count goes nowhere; this keeps the compiler from removing the scan, whose time is the
    // point.
    benchmark::DoNotOptimize(outside);

    // Taken once before the loop, so all menus of one confirmation carry the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (rows.first(); !rows.eof(); rows.next()) {
        if (mark->asString() != yes)
            continue;
        // Every marked row is edited and posted, also one that is approved already, but only a row
        // without a date is stamped; the date and operator of an earlier approval stay as they
        // were.
        rows.edit();
        if (approved->isNull()) {
            approved->setValue(now);
            operador->setValue(Operator);
            nome->setValue(QStringLiteral("Operador de medição"));
        }
        rows.post();
    }

    wire::Call c;
    // The callers send one request at a time and read its answer directly, without looking at the
    // id, so a fixed number is enough.
    c.id = 1;
    c.session = session;
    c.module = Module;
    c.method = QStringLiteral("confirmar");
    // The list of pending pairs takes the place of the service argument, and the whole data set
    // travels along, not only the marked rows. The calculation number ties the call to the
    // GetCustoMedio that went before.
    c.args = {QStringLiteral("T"),
              pairs,
              thisMonth(),
              QStringLiteral("Aprovação do mês"),
              rows.data(),
              calculation,
              QStringLiteral("01"),
              QStringLiteral("N"),
              Operator};
    // Encoding and framing happen here, so they count as the client's time and the caller has
    // nothing left to do but write the bytes.
    return wire::frame(wire::encodeCall(c));
}

// The 5,000 menus of the month loaded, marked with the mark-all click and confirmed. Timed
// apart: the client's work (pendingOnTheClient and confirmOnTheClient), the server's
// confirmar from the first byte sent to the last byte of its answer read, and, for the
// record, the mark-all loop and GetCustoMedio.
void confirmAll5000(benchmark::State &state, const std::string &backend)
{
    // Works on SQLite companies only: onTheFile() needs sqlitePath, which is empty on PostgreSQL.
    Company &c = company(backend);
    const int fd = connectLoopback(c.port);
    const QString session =
        callOrThrow(fd, {}, QStringLiteral("Session"), QStringLiteral("login"), {Operator, c.password})
            .toArray()
            .value(0)
            .toText();
    // Done once for the session before the loop, so that menus outside their target do not stop
    // confirmar; its time is in no figure.
    callOrThrow(fd, session, Module, QStringLiteral("Autoriza"),
                {Operator, c.password, QStringLiteral("LIBERA_CAR_FOR_META")});
    const QDate first = thisMonth(), last = first.addMonths(1).addDays(-1);
    double client = 0, server = 0, marking = 0, costing = 0;
    qsizetype menus = 0;
    for (auto _ : state) {
        // every iteration approves the 5,000 menus afresh
        onTheFile(c.sqlitePath,
                  QStringLiteral("UPDATE CARDMES SET DTAPROCARDFILI = NULL, CDOPERAPROCARDFILI = NULL,"
                                 " DTAPROCARDMATR = NULL WHERE DTMESCARD = '%1'")
                      .arg(first.toString(Qt::ISODate)));
        host::ClientDataSet rows;
        rows.setData(callOrThrow(fd, session, Module, QStringLiteral("getDados"),
                                 {QStringLiteral("T"), QStringLiteral("T"), first, Operator})
                         .toPacket());
        menus = rows.recordCount();
        const auto t0 = std::chrono::steady_clock::now();
        // The mark-all loop is timed by itself as mark_all_ms and is left out of client_ms.
        host::Field *mark = rows.fieldByName(QStringLiteral("IDMARCADO"));
        for (rows.first(); !rows.eof(); rows.next()) {
            rows.edit();
            mark->setValue(QStringLiteral("S"));
            rows.post();
        }
        const auto t1 = std::chrono::steady_clock::now();
        const QString pairs = pendingOnTheClient(rows);
        const auto t2 = std::chrono::steady_clock::now();
        // Asks for the costs of the pending pairs and not for all menus; as the UPDATE above has
        // cleared every approval of the month, here that is the same set.
        const wire::ValueList cost =
            callOrThrow(fd, session, Module, QStringLiteral("GetCustoMedio"),
                        {QStringLiteral("T"), pairs, first, last, Operator, QStringLiteral("01")})
                .toArray();
        // Splits the client's work in two: t1 to t2 lies before the cost calculation and t2b to t3
        // after it, so the wait for GetCustoMedio falls into neither part.
        const auto t2b = std::chrono::steady_clock::now();
        host::ClientDataSet costs;
        // Loading the cost rows into a data set is the client's work too, so it stands after t2b.
        costs.setData(cost.value(1).toPacket());
        const QByteArray call = confirmOnTheClient(rows, costs, pairs, session, cost.value(0).toText());
        const auto t3 = std::chrono::steady_clock::now();
        // The exchange is written out here rather than left to callOrThrow(), which would also
        // encode the call and decode the answer inside the same span; this way t3 to t4 holds the
        // server's work and the transfer alone.
        bench::writeAll(fd, call.constData(), size_t(call.size()));
        unsigned char header[4];
        if (!bench::readAll(fd, reinterpret_cast<char *>(header), 4))
            throw std::runtime_error("the server closed the connection");
        // The length comes first, four bytes with the highest first: 00 01 02 03 means 65,536 +
        // 512 + 3 = 66,051 bytes. The casts come before the shifts because a byte shifted by 24 as
        // a plain int could run into the sign bit.
        const quint32 length =
            (quint32(header[0]) << 24) | (quint32(header[1]) << 16) | (quint32(header[2]) << 8) | header[3];
        // The buffer is not cleared first, since readAll() either fills all of it or the benchmark
        // throws; clearing megabytes would add to the time measured as the server's.
        QByteArray body(qsizetype(length), Qt::Uninitialized);
        if (!bench::readAll(fd, body.data(), length))
            throw std::runtime_error("the server closed the connection");
        const auto t4 = std::chrono::steady_clock::now();
        const wire::Reply reply = wire::decodeReply(body);
        // confirmar can fail in two ways: an error reply, or a good reply whose first element is a
        // text saying why nothing was approved. Success is an empty first element. The message
        // joins both texts, as one of them may be empty.
        if (!reply.ok() || !reply.result.toArray().value(0).toText().isEmpty()) {
            state.SkipWithError(("confirmar: " + (reply.errorMessage + reply.result.toArray().value(0).toText()))
                                    .toStdString()
                                    .c_str());
            break;
        }
        // Sent after t4, so clearing up after the calculation is not part of confirmar_ms.
        callOrThrow(fd, session, Module, QStringLiteral("DelConsplan"), {});
        using ms = std::chrono::duration<double, std::milli>;
        marking += ms(t1 - t0).count();
        client += ms(t2 - t1).count() + ms(t3 - t2b).count();
        server += ms(t4 - t3).count();
        costing += ms(t2b - t2).count();
        // The library is given the client's two parts and the server's part only; resetting the
        // file, loading, marking and GetCustoMedio are left out. This is why the benchmark is
        // registered with UseManualTime.
        state.SetIterationTime(std::chrono::duration<double>((t2 - t1) + (t3 - t2b) + (t4 - t3)).count());
    }
    ::close(fd);
    const QVariant approved = onTheFile(c.sqlitePath,
                                        QStringLiteral("SELECT COUNT(*) FROM CARDMES WHERE DTMESCARD = '%1'"
                                                       " AND DTAPROCARDFILI IS NOT NULL")
                                            .arg(first.toString(Qt::ISODate)));
    // Checked against the file itself and not against the server's word. One look after the last
    // iteration is enough, since each iteration begins by clearing the approvals.
    if (approved.toLongLong() != menus)
        state.SkipWithError(("confirmar approved " + approved.toString() + " menus, not all").toStdString().c_str());
    const double n = double(state.iterations());
    state.counters["menus"] = double(menus);
    state.counters["mark_all_ms"] = marking / n;
    state.counters["client_ms"] = client / n;
    state.counters["confirmar_ms"] = server / n;
    state.counters["GetCustoMedio_ms"] = costing / n;
    state.counters["client_share"] = server > 0 ? client / server : 0;
}

// A headquarters month of a company of 2,000 branches (20,000 menus): every menu marked,
// the cost check of the 20,000 pending pairs in one GetCustoMedio, confirmar of all of them in
// one call, then cancelar of all of them. The cost check's time per menu is set against the
// per-item SQL the calculation ran before (CostAggregateSql, through the C API on the same
// file), alternating, PLANNING_BENCH_PAIRS pairs (default 5). Every menu must be approved and
// logged once, then withdrawn and logged once.
void BM_ConfirmCompanyMonth(benchmark::State &state)
{
    // Gives the company a map key and a server of its own, so the 20,000 menus do not slow the
    // benchmarks on 500 branches.
    constexpr int CompanyBranches = 2000;
    Company &c = company("sqlite", CompanyBranches);
    const int fd = connectLoopback(c.port);
    const QString session =
        callOrThrow(fd, {}, QStringLiteral("Session"), QStringLiteral("login"), {Operator, c.password})
            .toArray()
            .value(0)
            .toText();
    callOrThrow(fd, session, Module, QStringLiteral("Autoriza"),
                {Operator, c.password, QStringLiteral("LIBERA_CAR_FOR_META")});
    const QDate first = thisMonth(), last = first.addMonths(1).addDays(-1);
    const QString month = first.toString(Qt::ISODate);
    const int rounds = pairsWanted(5);
    RawSqlite raw(c.sqlitePath);
    std::vector<double> ratios, checkUs, sqlUs;
    double confirmMs = 0, cancelMs = 0;
    qsizetype menus = 0;
    for (auto _ : state) {
        host::ClientDataSet rows;
        rows.setData(callOrThrow(fd, session, Module, QStringLiteral("getDados"),
                                 {QStringLiteral("T"), QStringLiteral("T"), first, Operator})
                         .toPacket());
        menus = rows.recordCount();
        host::Field *mark = rows.fieldByName(QStringLiteral("IDMARCADO"));
        for (rows.first(); !rows.eof(); rows.next()) {
            rows.edit();
            mark->setValue(QStringLiteral("S"));
            rows.post();
        }
        const QString pairs = pendingOnTheClient(rows);
        QString number;
        for (int pair = 0; pair < rounds; ++pair) {
            const auto t0 = std::chrono::steady_clock::now();
            // Reads every column of every row but does not compare the figures; only the number of
            // rows is checked below. costPairs() is where the figures themselves are compared.
            const int old = raw.rows(CostAggregateSql, {iso(first), iso(last), Operator.toStdString(), "01"});
            const auto t1 = std::chrono::steady_clock::now();
            const wire::ValueList cost =
                callOrThrow(fd, session, Module, QStringLiteral("GetCustoMedio"),
                            {QStringLiteral("T"), pairs, first, last, Operator, QStringLiteral("01")})
                    .toArray();
            const auto t2 = std::chrono::steady_clock::now();
            number = cost.value(0).toText();
            // Three things must hold: the number has its ten characters, the answer has a row for
            // each menu, and the old SQL found the same number. Otherwise the per-menu times below
            // would divide by a count that one of the sides did not process.
            if (number.size() != 10 || qsizetype(cost.value(1).toPacket().rows.size()) != menus || old != menus) {
                state.SkipWithError(("GetCustoMedio: " + number).toStdString().c_str());
                return;
            }
            // Microseconds per menu: 200 ms over 20,000 menus is 10. Both sides are divided by the
            // same count, so the ratio is that of the whole times.
            const double sql = std::chrono::duration<double, std::micro>(t1 - t0).count() / double(menus);
            const double check = std::chrono::duration<double, std::micro>(t2 - t1).count() / double(menus);
            sqlUs.push_back(sql);
            checkUs.push_back(check);
            ratios.push_back(check / sql);
        }
        // A further calculation outside the pairs' times, to get the cost rows the scan needs;
        // confirmar is given the number of the last pair's calculation.
        host::ClientDataSet costs;
        costs.setData(callOrThrow(fd, session, Module, QStringLiteral("GetCustoMedio"),
                                  {QStringLiteral("T"), pairs, first, last, Operator, QStringLiteral("01")})
                          .toArray()
                          .value(1)
                          .toPacket());
        const QByteArray call = confirmOnTheClient(rows, costs, pairs, session, number);
        // From here to t4 the exchange is written out as in confirmAll5000(), so that neither
        // encoding nor decoding is in confirmar_ms.
        const auto t3 = std::chrono::steady_clock::now();
        bench::writeAll(fd, call.constData(), size_t(call.size()));
        unsigned char header[4];
        if (!bench::readAll(fd, reinterpret_cast<char *>(header), 4))
            throw std::runtime_error("the server closed the connection");
        const quint32 length =
            (quint32(header[0]) << 24) | (quint32(header[1]) << 16) | (quint32(header[2]) << 8) | header[3];
        QByteArray body(qsizetype(length), Qt::Uninitialized);
        if (!bench::readAll(fd, body.data(), length))
            throw std::runtime_error("the server closed the connection");
        const auto t4 = std::chrono::steady_clock::now();
        const wire::Reply reply = wire::decodeReply(body);
        if (!reply.ok() || !reply.result.toArray().value(0).toText().isEmpty()) {
            state.SkipWithError(
                ("confirmar: " + reply.errorMessage + reply.result.toArray().value(0).toText()).toStdString().c_str());
            return;
        }
        // The two arg() calls must stay chained. The first puts the table and condition in place
        // of %1, and that text brings a new %1 of its own, which the second fills with the month.
        // A single arg(where, month) replaces in one pass and would leave the inner %1 as it is.
        const auto count = [&](const QString &where) {
            return onTheFile(c.sqlitePath, QStringLiteral("SELECT COUNT(*) FROM %1").arg(where).arg(month))
                .toLongLong();
        };
        // The second and third counts belong together: the number of distinct menus in the log
        // proves none is missing, the number of lines proves none is there twice. One menu logged
        // twice and another not at all would still give 20,000 lines, but only 19,999 distinct
        // menus.
        if (count(QStringLiteral("CARDMES WHERE DTMESCARD = '%1' AND DTAPROCARDFILI IS NOT NULL")) != menus
            || count(QStringLiteral("(SELECT DISTINCT CDFILIAL, CDSERVFILI FROM LOGAPROVCARD WHERE DTMESCARD = '%1'"
                                    " AND IDACAO = 'A')"))
                != menus
            || count(QStringLiteral("LOGAPROVCARD WHERE DTMESCARD = '%1' AND IDACAO = 'A'")) != menus) {
            state.SkipWithError("confirmar did not approve and log every menu once");
            return;
        }
        // the answer's rows, approved and still marked, withdrawn in one cancelar
        host::ClientDataSet approved;
        // Uses the rows confirmar sent back, so cancelar gets the approvals as the server stored
        // them and not the client's own stamps.
        approved.setData(reply.result.toArray().value(1).toPacket());
        host::Field *again = approved.fieldByName(QStringLiteral("IDMARCADO"));
        for (approved.first(); !approved.eof(); approved.next()) {
            approved.edit();
            again->setValue(QStringLiteral("S"));
            approved.post();
        }
        const auto t5 = std::chrono::steady_clock::now();
        // The pair list is empty and the scope is T for branches and services; which menus are
        // withdrawn follows from the marked rows in the packet.
        const wire::DataPacket withdrawn =
            callOrThrow(fd, session, Module, QStringLiteral("cancelar"),
                        {QStringLiteral("T"), QStringLiteral("T"), first, QString(), approved.data(), Operator})
                .toPacket();
        const auto t6 = std::chrono::steady_clock::now();
        // Withdrawn means the approval date is gone from every menu, one line with action C is
        // logged for each, and the answer holds all rows.
        if (count(QStringLiteral("CARDMES WHERE DTMESCARD = '%1' AND DTAPROCARDFILI IS NOT NULL")) != 0
            || count(QStringLiteral("LOGAPROVCARD WHERE DTMESCARD = '%1' AND IDACAO = 'C'")) != menus
            || qsizetype(withdrawn.rows.size()) != menus) {
            state.SkipWithError("cancelar did not withdraw and log every menu once");
            return;
        }
        // The log lines of the month are removed so that the counts of a further iteration would
        // start from zero again; they compare with menus exactly.
        onTheFile(c.sqlitePath, QStringLiteral("DELETE FROM LOGAPROVCARD WHERE DTMESCARD = '%1'").arg(month));
        callOrThrow(fd, session, Module, QStringLiteral("DelConsplan"), {});
        // Assigned and not added up, so the counters show the last iteration; the benchmark is
        // registered with one.
        confirmMs = std::chrono::duration<double, std::milli>(t4 - t3).count();
        cancelMs = std::chrono::duration<double, std::milli>(t6 - t5).count();
        // Runs from the first byte of confirmar to the answer of cancelar, so the counts on the
        // file and the marking between them are in it. The two calls by themselves are in
        // confirmar_ms and cancelar_ms.
        state.SetIterationTime(std::chrono::duration<double>(t6 - t3).count());
    }
    ::close(fd);
    state.counters["menus"] = double(menus);
    state.counters["check_us_per_menu"] = median(checkUs);
    state.counters["old_sql_us_per_menu"] = median(sqlUs);
    state.counters["check_vs_old_sql"] = median(ratios);
    state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    state.counters["confirmar_ms"] = confirmMs;
    state.counters["cancelar_ms"] = cancelMs;
    state.SetLabel("load " + loadAverage());
}

// Each client works on its own branch: loads its ten menus and approves them all (the first
// round approves, the later ones find them approved and change nothing but the observation).
void concurrentClients(benchmark::State &state, const std::string &backend)
{
    if (skippedWithoutPostgres(state, backend))
        return;
    Company &c = company(backend);
    // One list and one error text per client, sized before the threads start, so each thread
    // writes to its own element and no lock is needed.
    std::vector<std::vector<double>> latencies(Clients);
    std::vector<std::string> errors(Clients);
    double seconds = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        // A starting gate: each thread counts itself ready after its login and waits for go, so
        // that the password checks, which take long with 64 at once, are not in the measured time.
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        for (int i = 0; i < Clients; ++i) {
            // i is captured by value because the loop goes on changing it while the threads run;
            // everything else is shared by reference and outlives them, as they are joined in the
            // same iteration.
            threads.emplace_back([&, i] {
                try {
                    const int fd = connectLoopback(c.port);
                    const QString session =
                        callOrThrow(fd, {}, QStringLiteral("Session"), QStringLiteral("login"), {Operator, c.password})
                            .toArray()
                            .value(0)
                            .toText();
                    // as an operator would, through Autoriza: the company's targets are often missed
                    callOrThrow(fd, session, Module, QStringLiteral("Autoriza"),
                                {Operator, c.password, QStringLiteral("LIBERA_CAR_FOR_META")});
                    // Client 0 gets branch 0002 and client 63 branch 0065, padded to four digits.
                    // No two clients share a branch, so they never approve each other's menus.
                    const QString branch = QStringLiteral("%1").arg(i + 2, 4, 10, QLatin1Char('0'));
                    const QString list = QLatin1Char('_') + branch + QLatin1Char('_');
                    ++ready;
                    while (!go)
                        std::this_thread::yield();
                    for (int round = 0; round < RoundsPerClient; ++round) {
                        auto t0 = std::chrono::steady_clock::now();
                        wire::DataPacket rows = callOrThrow(fd, session, Module, QStringLiteral("getDados"),
                                                            {list, QStringLiteral("T"), thisMonth(), Operator})
                                                    .toPacket();
                        auto t1 = std::chrono::steady_clock::now();
                        // The latencies of getDados and confirmar go into the same list, so the
                        // percentiles and calls per second are over both kinds of call together.
                        latencies[size_t(i)].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                        QString pending = QStringLiteral("_");
                        // The columns are found by name in each round's answer; columns 1 and 2
                        // below are taken by position as branch and service.
                        const int marked = rows.fieldIndex(QStringLiteral("IDMARCADO"));
                        const int date = rows.fieldIndex(QStringLiteral("DTAPROCARDFILI"));
                        const int op = rows.fieldIndex(QStringLiteral("CDOPERAPROCARDFILI"));
                        for (wire::Row &r : rows.rows) {
                            r[size_t(marked)] = QStringLiteral("S");
                            // Only menus without a date are stamped and listed as pending. From
                            // the second round on all ten are approved, so the list stays a single
                            // underscore while all rows are still sent as marked.
                            if (r[size_t(date)].isNull()) {
                                pending += r[1].toText() + r[2].toText() + QLatin1Char('_');
                                r[size_t(date)] = QDateTime::currentDateTime();
                                r[size_t(op)] = Operator;
                            }
                        }
                        t0 = std::chrono::steady_clock::now();
                        // The observation carries the round's number, so it differs from the one
                        // before and the later rounds still have something to write. The
                        // calculation number is empty, as no GetCustoMedio was asked for.
                        const wire::ValueList answer =
                            callOrThrow(fd, session, Module, QStringLiteral("confirmar"),
                                        {list, pending, thisMonth(), QStringLiteral("rodada %1").arg(round), rows,
                                         QString(), QStringLiteral("01"), QStringLiteral("N"), Operator})
                                .toArray();
                        t1 = std::chrono::steady_clock::now();
                        // An empty first element means approved; any text is a refusal, and
                        // counting its latency would make a failing server look fast.
                        if (!answer.value(0).toText().isEmpty())
                            throw std::runtime_error("confirmar: " + answer.value(0).toText().toStdString());
                        latencies[size_t(i)].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                    }
                    ::close(fd);
                } catch (const std::exception &e) {
                    // An exception that leaves a thread ends the whole program, so it is kept as
                    // text and reported after the join. The count below is needed as well: a
                    // client that failed before reporting ready would leave the loop that waits
                    // for all 64 waiting forever. One that fails later raises the count above 64,
                    // which does no harm.
                    errors[size_t(i)] = e.what();
                    ++ready;
                }
            });
        }
        while (ready < Clients)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Taken just before the gate opens; the time ends when the slowest client has finished its
        // 40 rounds.
        const auto start = std::chrono::steady_clock::now();
        go = true;
        for (std::thread &t : threads)
            t.join();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    // The first client that failed turns the whole benchmark into an error, since the load of
    // fewer than 64 clients is not comparable. Past this point each client has all its 80
    // latencies, so the list below cannot be empty.
    for (const std::string &e : errors) {
        if (!e.empty()) {
            state.SkipWithError(e.c_str());
            return;
        }
    }
    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    state.counters["calls_per_s"] = double(all.size()) / seconds;
    state.counters["p50_ms"] = all[all.size() / 2];
    // With 5,120 latencies the index is 5,120 x 99 / 100 = 5,068 in whole numbers, so 51 calls are
    // slower than the value shown.
    state.counters["p99_ms"] = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    state.counters["calls"] = double(all.size());
}

// ---- scaling across cores ---------------------------------------------------------------

// Clients that each keep one connection and session to one server.
struct ClientPool {
    // fds[i] and sessions[i] belong to client i. The sockets are owned by the pool and closed with
    // it.
    std::vector<int> fds;
    std::vector<QString> sessions;

    ClientPool(quint16 port, int clients, const QString &password)
    {
        // Sized before the threads start: each then writes its own element, and the vectors do not
        // move while others write.
        fds.resize(size_t(clients));
        sessions.resize(size_t(clients));
        std::vector<std::thread> threads;
        std::vector<std::string> errors(static_cast<size_t>(clients));
        // One thread per client, so all logins arrive together; the server's busy answers to them
        // are what the retry in callOrThrow() is for.
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] {
                try {
                    fds[size_t(i)] = connectLoopback(port);
                    sessions[size_t(i)] =
                        callOrThrow(fds[size_t(i)], {}, QStringLiteral("Session"), QStringLiteral("login"),
                                    {Operator, password}, wire::OldestProtocolVersion)
                            .toArray()
                            .value(0)
                            .toText();
                } catch (const std::exception &e) {
                    errors[size_t(i)] = e.what();
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        // All threads are joined before anything is thrown, as destroying a thread that is still
        // joinable ends the program.
        for (const std::string &e : errors) {
            if (!e.empty())
                throw std::runtime_error(e);
        }
    }
    ~ClientPool()
    {
        for (int fd : fds)
            ::close(fd);
    }
    // A copy would close the same sockets a second time, perhaps after their numbers had gone to
    // other connections.
    ClientPool(const ClientPool &) = delete;
    ClientPool &operator=(const ClientPool &) = delete;
};

struct LoadResult {
    // Completed calls of all clients divided by the time until the last one finished. The two
    // percentiles below are in milliseconds.
    double callsPerSecond = 0;
    double p50 = 0;
    double p99 = 0;
    double serverCpuUs = 0; // the server's user and system CPU per call
    double clientCpuUs = 0; // the benchmark's own (the clients') CPU per call
};

// User and system CPU time the process has used, in µs.
double cpuMicros(qint64 pid)
{
    // Works for any process the user may read, this one included, and needs Linux's /proc.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the program's name in parentheses and may itself hold blanks or
    // brackets, so counting starts after the last closing one; the 2 skips it and the blank behind
    // it, which leaves field 3 as the first.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        // Fields 14 and 15 are the user and the system time, in clock ticks and summed over all
        // threads of the process.
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    }
    // At 100 ticks a second, 250 ticks are 2.5 s or 2,500,000 µs. One tick is then 10 ms, far more
    // than a call takes, so this is only of use as a difference over many calls.
    return ticks * 1e6 / double(::sysconf(_SC_CLK_TCK));
}

// What a getDados of one branch asks SQLite, through the C API with the statements prepared
// once: the session look-up, the branch check and the rows (the texts planning-server and the
// Node peer run), every column read. The floor under any server's CPU per call.
struct ReadingCallSql {
    sqlite3 *db = nullptr;
    sqlite3_stmt *session = nullptr, *branch = nullptr, *rows = nullptr;

    explicit ReadingCallSql(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the database read-only");
        // The statement gives a row only for a session that exists and has not expired; call()
        // counts on exactly one.
        prepare("SELECT cdoperador, CAST(strftime('%s','now') AS INTEGER) - last_used_at FROM server_session"
                " WHERE token_hash = ?1 AND expires_at > CAST(strftime('%s','now') AS INTEGER)",
                session);
        prepare("SELECT CDFILIAL FROM FILIOPERVIGENTE WHERE CDOPERADOR = ?1 AND CDFILIAL IN (?2)", branch);
        // The last column costs extra look-ups per row: it is S for an approved menu that has a
        // HISTITEMCARD number above the one noted in its latest log line with action A, or above 0
        // when there is no such line, and N otherwise.
        prepare("SELECT c.CDFILIAL, c.CDSERVFILI, s.NMSERVICO, c.DTLIMAPROVFILI, c.DTAPROCARDFILI,"
                " c.CDOPERAPROCARDFILI, o.NMOPERADOR, c.DSOBSAPROCARDFILI, c.DTMESCARD, c.DTAPROCARDMATR,"
                " c.DSGERAPROCARDFILI, m.VRPEMAXDIFPLAPA, m.VRPEMINDIFPLAPA, COALESCE(p.IDCONSPROD, 'XXX'),"
                " COALESCE(p.IDRESTRAPROVCARD, 'N'),"
                " CASE WHEN (c.DTAPROCARDFILI IS NOT NULL AND EXISTS (SELECT 1 FROM HISTITEMCARD h"
                " WHERE h.CDFILIAL = c.CDFILIAL AND h.CDSERVFILI = c.CDSERVFILI AND h.DTMESCARD = c.DTMESCARD"
                " AND h.NRHISTITEMCARD > COALESCE((SELECT la.NRULTHISTITEM FROM LOGAPROVCARD la"
                "  WHERE la.CDFILIAL = c.CDFILIAL AND la.CDSERVFILI = c.CDSERVFILI AND la.DTMESCARD = c.DTMESCARD"
                "  AND la.IDACAO = 'A' ORDER BY la.NRLOGAPROVCARD DESC LIMIT 1), 0))) THEN 'S' ELSE 'N' END"
                " FROM CARDMES c"
                " JOIN SERVICO s ON s.CDFILIAL = c.CDFILIAL AND s.CDSERVFILI = c.CDSERVFILI"
                " LEFT JOIN OPERADOR o ON o.CDOPERADOR = c.CDOPERAPROCARDFILI"
                " LEFT JOIN METACUSTO m ON m.CDFILIAL = c.CDFILIAL AND m.CDSERVFILI = c.CDSERVFILI"
                " LEFT JOIN PARAMPLANEJA p ON p.CDFILIAL = c.CDFILIAL"
                " WHERE c.DTMESCARD = ?1 AND s.IDSERVATIV = 'S' AND s.IDCARDDESCENTR = 'S'"
                " AND EXISTS (SELECT 1 FROM FILIOPERVIGENTE f WHERE f.CDFILIAL = c.CDFILIAL AND f.CDOPERADOR = ?2)"
                " AND c.CDFILIAL IN (?3) ORDER BY c.CDFILIAL, c.CDSERVFILI",
                rows);
    }
    // The statements go before the connection, as sqlite3_close() refuses to close one that still
    // has statements open.
    ~ReadingCallSql()
    {
        sqlite3_finalize(session);
        sqlite3_finalize(branch);
        sqlite3_finalize(rows);
        sqlite3_close(db);
    }
    void prepare(const char *sql, sqlite3_stmt *&st)
    {
        // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and used many times.
        // That matches the purpose here: the parsing is paid once in the constructor and is not in
        // the CPU time per call.
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    static int readAll(sqlite3_stmt *st)
    {
        int n = 0;
        const int columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_FLOAT)
                    benchmark::DoNotOptimize(sqlite3_column_double(st, c));
                else
                    benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            }
            ++n;
        }
        // The reset makes the statement ready for the next call and ends its read, so the
        // connection does not hold an old view of the file while the server writes; the bound
        // values stay until they are bound anew.
        sqlite3_reset(st);
        return n;
    }
    // One call's statements; the rows read.
    int call(const std::string &digest, const std::string &op, const std::string &branchCode, const std::string &month)
    {
        // SQLITE_STATIC means SQLite keeps the pointers without copying. The strings belong to the
        // caller and last through this call, and every parameter is bound afresh before the
        // statements are stepped again.
        sqlite3_bind_text(session, 1, digest.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(branch, 1, op.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(branch, 2, branchCode.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(rows, 1, month.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(rows, 2, op.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(rows, 3, branchCode.c_str(), -1, SQLITE_STATIC);
        // Both checks must give one row before the menus are read, as a missing session or an
        // unlinked branch would make the floor look cheaper than a real call.
        if (readAll(session) != 1 || readAll(branch) != 1)
            throw std::runtime_error("the session or the branch is not there");
        return readAll(rows);
    }
};

// The CPU of one thread, in µs.
double threadCpuMicros()
{
    // Counts the calling thread only, so it has to be read on the thread that does the work; the
    // clients and other threads of this process do not show in it.
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// `clients` threads, client i making calls with call(i) for `seconds`; the CPU is that of
// the process serverPid over the calls.
LoadResult callLoad(int clients, double seconds, qint64 serverPid, const std::function<void(int)> &call)
{
    // Read before the threads are made, so the client figure also includes starting them and their
    // short spin at the gate, spread over all calls.
    const double cpuBefore = cpuMicros(serverPid);
    const double clientCpuBefore = cpuMicros(::getpid());
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<std::string> errors(static_cast<size_t>(clients));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    const auto until = [seconds] {
        // The seconds are a double while the clock counts in units of its own, so they are
        // converted to its duration before they are added.
        return std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    };
    // A plain variable although all threads read it: it is written before go is set and read after
    // go is seen, and the atomic's ordering makes the written value visible to them.
    std::chrono::steady_clock::time_point end;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            try {
                // The deadline is looked at before a call and not during it, so a call begun in
                // time runs to its end. The elapsed time is therefore taken after the join and not
                // set equal to the seconds asked for.
                while (std::chrono::steady_clock::now() < end) {
                    const auto t0 = std::chrono::steady_clock::now();
                    call(i);
                    latencies[size_t(i)].push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                }
            } catch (const std::exception &e) {
                // Ends this client alone; the others go on to the deadline, and the first error
                // found is thrown after all are joined.
                errors[size_t(i)] = e.what();
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    // The deadline has to be set before the gate opens, otherwise the threads would compare the
    // clock with an unset time and stop without a call.
    end = until();
    go = true;
    for (std::thread &t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const std::string &e : errors) {
        if (!e.empty())
            throw std::runtime_error(e);
    }
    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    const double cpu = cpuMicros(serverPid) - cpuBefore;
    const double clientCpu = cpuMicros(::getpid()) - clientCpuBefore;
    // CPU per call is the difference over the whole run divided by the calls: 3,000,000 µs over
    // 30,000 calls is 100 µs. The long run makes the coarse ticks of cpuMicros() matter little.
    return {double(all.size()) / elapsed, percentile(all, 0.5), percentile(all, 0.99), cpu / double(all.size()),
            clientCpu / double(all.size())};
}

// Client 0 gives _0002_ and client 63 gives _0065_, the list form that getDados takes for its
// branches.
QString branchList(int client) { return QStringLiteral("_%1_").arg(client + 2, 4, 10, QLatin1Char('0')); }

// The first `clients` of the pool, each calling getDados of its own branch (ten rows) for
// `seconds`; read-only, so nothing but the server itself limits how the calls scale.
LoadResult readLoad(ClientPool &pool, int clients, double seconds, qint64 serverPid)
{
    // clients must not exceed the size of the pool. Each thread uses the socket and session of its
    // own index, so no two calls mix on one connection.
    return callLoad(clients, seconds, serverPid, [&pool](int i) {
        callOrThrow(pool.fds[size_t(i)], pool.sessions[size_t(i)], Module, QStringLiteral("getDados"),
                    {branchList(i), QStringLiteral("T"), thisMonth(), Operator}, wire::OldestProtocolVersion);
    });
}

// The same reading call served by a small Node service (bench/node-peer/peer.js: fastify
// and better-sqlite3, JSON over HTTP/1.1) on the same file, with the sessions planning-server
// opened. PLANNING_BENCH_NODE_PEER names peer.js, its packages installed beside it.
struct NodePeer {
    QProcess process;
    QTemporaryDir dir;
    // Stays 0 until the peer has written its port to the file.
    quint16 port = 0;
    QString reason; // why it did not start

    bool start(const QString &database)
    {
        const QString script = qEnvironmentVariable("PLANNING_BENCH_NODE_PEER");
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        // Neither a missing node nor an unset script is an error: start() returns false with the
        // reason, and the caller goes on without the peer.
        if (node.isEmpty()) {
            reason = QStringLiteral("node is not installed");
            return false;
        }
        if (script.isEmpty()) {
            reason = QStringLiteral("PLANNING_BENCH_NODE_PEER is not set (./dev bench sets it once the peer's packages "
                                    "are installed)");
            return false;
        }
        // The port file is how the peer tells that it is listening: it is in the temporary folder,
        // so no file of an earlier run can be mistaken for it.
        const QString portFile = dir.filePath(QStringLiteral("port"));
        process.setStandardOutputFile(QProcess::nullDevice());
        // Kept in a file so that, if the start fails, what the peer printed can be put into the
        // reason.
        process.setStandardErrorFile(dir.filePath(QStringLiteral("stderr")));
        process.start(node, {script, database, portFile});
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            QFile f(portFile);
            // A file that is missing, still empty or no number leaves the port at 0, and the loop
            // tries again 50 ms later, for up to 20 seconds or until the process is seen to have
            // ended.
            if (f.open(QIODevice::ReadOnly) && (port = quint16(f.readAll().toUInt())) != 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        QFile err(dir.filePath(QStringLiteral("stderr")));
        err.open(QIODevice::ReadOnly);
        reason = QStringLiteral("the Node peer did not start: %1").arg(QString::fromUtf8(err.readAll()).trimmed());
        return false;
    }
    ~NodePeer()
    {
        // The destructor's body runs before the members are destroyed, so the process is stopped
        // before the temporary folder it writes to is removed.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

struct PeerClients {
    // One connection per client, opened before the load starts and reused for all of its requests,
    // as ClientPool does for planning-server.
    std::vector<int> fds;
    explicit PeerClients(quint16 port, int clients)
    {
        for (int i = 0; i < clients; ++i)
            fds.push_back(connectLoopback(port));
    }
    ~PeerClients()
    {
        for (int fd : fds)
            ::close(fd);
    }
};

LoadResult peerLoad(PeerClients &peer, const ClientPool &sessions, int clients, double seconds, qint64 peerPid)
{
    const std::string month = iso(thisMonth());
    return callLoad(clients, seconds, peerPid, [&](int i) {
        // The session comes from the pool that logged in to planning-server; the peer finds it in
        // the same file and has no login of its own here.
        const std::string json = "{\"session\":\"" + sessions.sessions[size_t(i)].toStdString() + "\",\"branches\":\""
            + branchList(i).toStdString() + "\",\"month\":\"" + month + "\"}";
        std::string body;
        const int status = bench::httpPost(peer.fds[size_t(i)], "/getDados", json, body);
        // The two brackets mean the list of rows holds at least one row; an answer with an empty
        // list has status 200 as well and would pass as a very fast call. The body is cut to 200
        // characters for the message.
        if (status != 200 || body.find("\"rows\":[[") == std::string::npos)
            throw std::runtime_error("the Node peer answered " + std::to_string(status) + ": " + body.substr(0, 200));
    });
}

std::string loadAverage()
{
    // The first number in the file is the average over the last minute. Where the file does not
    // exist the text is empty.
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

constexpr int ScalingPairs = 10;
// A round takes 1.5 s for each of the two servers and 0.5 s each for the ping and the single
// client, about 4 s, plus 1.5 s each for the earlier build and the Node peer when they run.
constexpr double ScalingSeconds = 1.5;

// 16 workers against 1 on the same SQLite file, rounds alternating, and one client alone on
// the 16-worker server for the latency floor. In the same rounds, when they are there: the
// one-worker server of an earlier build (PLANNING_BENCH_BASELINE_SERVER names its
// planning-server) and the Node peer (NodePeer), each ratio taken within its round.
void BM_Scaling_Sqlite(benchmark::State &state)
{
    Company &c = company("sqlite");
    // Taken before the other servers start; the label shows it beside the load at the end, when
    // the benchmark's own work is in it.
    const std::string loadAtStart = loadAverage();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The environment goes to the single-worker server and to the earlier build, so both run with
    // one worker; the company's own server was started without it.
    env.insert(QStringLiteral("PLANNING_THREADS"), QStringLiteral("1"));
    ServerProcess single;
    single.setLogFile(QProcess::nullDevice());
    // A second server on the file the company's server already has open, so both read the same
    // rows. If it does not start there is nothing to compare, and the benchmark is skipped.
    if (!single.start({QStringLiteral("--database"), c.sqlitePath}, env)) {
        state.SkipWithError(single.errorText().toStdString().c_str());
        return;
    }
    std::string label;
    ServerProcess earlier;
    bool withEarlier = false;
    // Optional: an unset variable leaves the earlier build out silently, while one that fails to
    // start is named in the label and the rest goes on.
    if (const QString program = qEnvironmentVariable("PLANNING_BENCH_BASELINE_SERVER"); !program.isEmpty()) {
        earlier.setLogFile(QProcess::nullDevice());
        earlier.setProgram(program);
        withEarlier = earlier.start({QStringLiteral("--database"), c.sqlitePath}, env);
        if (!withEarlier)
            label += "; earlier build not run: " + earlier.errorText().toStdString();
    }
    NodePeer peer;
    const bool withPeer = peer.start(c.sqlitePath);
    if (!withPeer) {
        label += "; Node peer skipped: " + peer.reason.toStdString();
        std::fprintf(stderr, "BM_Scaling_Sqlite: Node peer skipped: %s\n", peer.reason.toUtf8().constData());
    }
    ClientPool many(c.port, Clients, c.password);
    // Each server gets its own pool, since connections and sessions are tied to the one they were
    // opened with.
    ClientPool one(single.port(), Clients, c.password);
    // Null when the server is not running; the loop tests these pointers to leave out its part.
    std::unique_ptr<ClientPool> earlierPool =
        withEarlier ? std::make_unique<ClientPool>(earlier.port(), Clients, c.password) : nullptr;
    std::unique_ptr<PeerClients> peerClients = withPeer ? std::make_unique<PeerClients>(peer.port, Clients) : nullptr;
    std::vector<double> ratios, rate16, rate1, p99s16, p99s1, alone, p99Ratios, cpu16, cpu1, clientCpu16, clientCpu1;
    // PLANNING_BENCH_SCALING_PAIRS: fewer rounds for a quick look
    const int pairs = qEnvironmentVariableIntValue("PLANNING_BENCH_SCALING_PAIRS") > 0
        ? qEnvironmentVariableIntValue("PLANNING_BENCH_SCALING_PAIRS")
        : ScalingPairs;
    std::vector<double> rateEarlier, cpuEarlier, cpuRatioEarlier, rateNode, cpuNode, p99sNode, cpuRatioNode;
    ReadingCallSql sql(c.sqlitePath);
    // The server_session table holds the SHA-256 of the token in hex and not the token itself, so
    // the look-up needs the same digest; with another one ReadingCallSql::call() finds no session
    // and throws.
    const std::string digest =
        QCryptographicHash::hash(many.sessions[0].toUtf8(), QCryptographicHash::Sha256).toHex().toStdString();
    // mid(1, 4) takes the code out of the list: _0002_ becomes 0002. It is the branch client 0
    // reads through the server.
    const std::string month = iso(thisMonth()), op = Operator.toStdString(),
                      branch = branchList(0).mid(1, 4).toStdString();
    std::vector<double> sqlCpu, cpuPing;
    for (auto _ : state) {
        for (int pair = 0; pair < pairs; ++pair) {
            {
                // Run by the main thread, whose CPU threadCpuMicros() reads, while no load is on.
                // The ten rows are checked each time, so the floor is known to be that of a full
                // answer.
                constexpr int Calls = 2000;
                const double before = threadCpuMicros();
                for (int i = 0; i < Calls; ++i) {
                    if (sql.call(digest, op, branch, month) != 10)
                        throw std::runtime_error("the branch's month has not ten menus");
                }
                sqlCpu.push_back((threadCpuMicros() - before) / Calls);
            }
            // The two servers are measured one straight after the other, and the ratio is built
            // from these two results, so slow changes in the machine's load cancel out for the
            // most part.
            const LoadResult a = readLoad(many, Clients, ScalingSeconds, c.server->process().pid());
            const LoadResult b = readLoad(one, Clients, ScalingSeconds, single.pid());
            if (earlierPool) {
                const LoadResult e = readLoad(*earlierPool, Clients, ScalingSeconds, earlier.pid());
                rateEarlier.push_back(e.callsPerSecond);
                cpuEarlier.push_back(e.serverCpuUs);
                cpuRatioEarlier.push_back(a.serverCpuUs / e.serverCpuUs);
            }
            if (peerClients) {
                // Uses the sessions of the first pool with the peer's own sockets, and measures
                // the CPU of the node process.
                const LoadResult n = peerLoad(*peerClients, many, Clients, ScalingSeconds, peer.process.processId());
                rateNode.push_back(n.callsPerSecond);
                cpuNode.push_back(n.serverCpuUs);
                p99sNode.push_back(n.p99);
                cpuRatioNode.push_back(a.serverCpuUs / n.serverCpuUs);
            }
            // the floor of a call through the server: a quick call (the I/O thread answers it, no
            // worker), with the session looked up as for any call
            const LoadResult ping = callLoad(Clients, ScalingSeconds / 3, c.server->process().pid(), [&many](int i) {
                callOrThrow(many.fds[size_t(i)], many.sessions[size_t(i)], QStringLiteral("Server"),
                            QStringLiteral("ping"), {}, wire::OldestProtocolVersion);
            });
            cpuPing.push_back(ping.serverCpuUs);
            // One client on the same server with nothing else running: its p99 is the latency
            // without queueing, which the p99 under 64 clients is divided by below.
            const LoadResult solo = readLoad(many, 1, ScalingSeconds / 3, c.server->process().pid());
            clientCpu16.push_back(a.clientCpuUs);
            clientCpu1.push_back(b.clientCpuUs);
            cpu16.push_back(a.serverCpuUs);
            cpu1.push_back(b.serverCpuUs);
            rate16.push_back(a.callsPerSecond);
            rate1.push_back(b.callsPerSecond);
            ratios.push_back(a.callsPerSecond / b.callsPerSecond);
            p99s16.push_back(a.p99);
            p99s1.push_back(b.p99);
            alone.push_back(solo.p99);
            p99Ratios.push_back(a.p99 / solo.p99);
        }
    }
    // Sorted so that front() and back() are the smallest and largest ratio. There is at least one,
    // as the number of rounds is above zero.
    std::sort(ratios.begin(), ratios.end());
    std::sort(p99Ratios.begin(), p99Ratios.end());
    state.counters["calls_s_16w"] = median(rate16);
    state.counters["calls_s_1w"] = median(rate1);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
    state.counters["p99_ms_16w"] = median(p99s16);
    state.counters["p99_ms_1w"] = median(p99s1);
    state.counters["p99_ms_alone"] = median(alone);
    state.counters["p99_ratio"] = median(p99Ratios);
    state.counters["p99_ratio_max"] = p99Ratios.back();
    state.counters["cpu_us_call_16w"] = median(cpu16);
    state.counters["cpu_us_call_1w"] = median(cpu1);
    state.counters["client_cpu_us_call_16w"] = median(clientCpu16);
    state.counters["client_cpu_us_call_1w"] = median(clientCpu1);
    state.counters["sql_cpu_us_call"] = median(sqlCpu);
    state.counters["cpu_us_call_ping"] = median(cpuPing);
    // Cuts each number to its first four characters without rounding: 0.518000 and 0.637000 give
    // 0.51-0.63. The list must not be empty, so it is called only inside the two tests below.
    const auto range = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::to_string(v.front()).substr(0, 4) + "-" + std::to_string(v.back()).substr(0, 4);
    };
    if (!cpuEarlier.empty()) {
        state.counters["calls_s_earlier_1w"] = median(rateEarlier);
        state.counters["cpu_us_call_earlier_1w"] = median(cpuEarlier);
        state.counters["cpu_16w_vs_earlier_1w"] = median(cpuRatioEarlier);
        label += "; CPU per call 16w/earlier 1w " + range(cpuRatioEarlier);
    }
    if (!cpuNode.empty()) {
        state.counters["calls_s_node"] = median(rateNode);
        state.counters["cpu_us_call_node"] = median(cpuNode);
        state.counters["p99_ms_node"] = median(p99sNode);
        state.counters["cpu_16w_vs_node"] = median(cpuRatioNode);
        label += "; CPU per call 16w/node " + range(cpuRatioNode);
    }
    state.SetLabel("load " + loadAtStart + " to " + loadAverage() + label);
}

// The same 64 readers through one server on PostgreSQL.
void BM_Scaling_Postgres(benchmark::State &state)
{
    // As in skippedWithoutPostgres(), the test has to come before company(), which would set up
    // the database.
    if (qEnvironmentVariableIsEmpty("PLANNING_TEST_PG")) {
        state.SkipWithError("PLANNING_TEST_PG is not set");
        for (auto _ : state) {
        }
        return;
    }
    Company &c = company("postgres");
    ClientPool many(c.port, Clients, c.password);
    std::vector<double> rates, p50s, p99s, alone, cpu;
    for (auto _ : state) {
        // Five rounds, each a load of all clients followed by one client alone, so both latencies
        // come from the same stretch of time.
        for (int round = 0; round < 5; ++round) {
            const LoadResult a = readLoad(many, Clients, ScalingSeconds, c.server->process().pid());
            const LoadResult solo = readLoad(many, 1, ScalingSeconds / 3, c.server->process().pid());
            cpu.push_back(a.serverCpuUs);
            rates.push_back(a.callsPerSecond);
            p50s.push_back(a.p50);
            p99s.push_back(a.p99);
            alone.push_back(solo.p99);
        }
    }
    state.counters["calls_s"] = median(rates);
    state.counters["p50_ms"] = median(p50s);
    state.counters["p99_ms"] = median(p99s);
    state.counters["p99_ms_alone"] = median(alone);
    state.counters["cpu_us_call"] = median(cpu);
    state.SetLabel("load " + loadAverage());
}

// ---- getDados against the raw query, pair by pair ---------------------------------------

constexpr int Pairs = 15;
// timed() takes the median of these four, which percentile() makes the third smallest, so one slow
// call in a group does not reach the ratio.
constexpr int CallsPerSide = 4;

void BM_GetDadosPairs(benchmark::State &state)
{
    host::TNetConnection &conn = connection();
    RawSqlite raw(company("sqlite").sqlitePath);
    // Times each call by itself and returns the median in milliseconds; anything prepared inside f
    // is in the time.
    const auto timed = [](auto &&f) {
        std::vector<double> t;
        for (int i = 0; i < CallsPerSide; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            f();
            t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        return median(t);
    };
    // the same call on a blocking socket, the reply decoded but loaded into no data set
    Company &c = company("sqlite");
    // A connection and session of its own, as these calls go over a plain socket and bypass the
    // host's connection.
    const int fd = connectLoopback(c.port);
    const QString session =
        callOrThrow(fd, {}, QStringLiteral("Session"), QStringLiteral("login"), {Operator, c.password})
            .toArray()
            .value(0)
            .toText();
    std::vector<double> ours, base, ratios, wireOnly, wireRatios;
    // CPU time of the server during the wire-only calls, of this thread during the raw queries
    double serverCpuUs = 0, rawCpuUs = 0;
    const auto threadCpuUs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    };
    for (auto _ : state) {
        for (int pair = 0; pair < Pairs; ++pair) {
            // Read around the wire-only calls alone, so the server's CPU for the data-set calls
            // does not enter; server_cpu_ms is therefore per wire-only call.
            const double serverBefore = cpuMicros(c.server->process().pid());
            wireOnly.push_back(timed([&] {
                benchmark::DoNotOptimize(callOrThrow(fd, session, Module, QStringLiteral("getDados"),
                                                     {QStringLiteral("T"), QStringLiteral("T"), thisMonth(), Operator})
                                             .toPacket()
                                             .rows.size());
            }));
            serverCpuUs += cpuMicros(c.server->process().pid()) - serverBefore;
            ours.push_back(timed([&] {
                // taken over by the data set, as the approval grid takes its reply
                wire::Value v = conn.call(QStringLiteral("getDados"),
                                          {QStringLiteral("T"), QStringLiteral("T"), thisMonth(), Operator})
                                    .value();
                host::ClientDataSet ds;
                // Moved, so the data set may take the reply's contents over instead of copying
                // them; the load is inside the timed part.
                ds.setData(std::move(v));
                benchmark::DoNotOptimize(ds.recordCount());
            }));
            // The raw query runs on this thread, so its thread time is the whole CPU of the query,
            // the counterpart of the server's CPU above.
            const double rawBefore = threadCpuUs();
            base.push_back(timed([&] {
                benchmark::DoNotOptimize(raw.rows(ApprovalRowsSql, {iso(thisMonth()), Operator.toStdString()}));
            }));
            rawCpuUs += threadCpuUs() - rawBefore;
            // Both ratios use the same raw median of this pair as their base, so they can be
            // compared with each other.
            ratios.push_back(ours.back() / base.back());
            wireRatios.push_back(wireOnly.back() / base.back());
        }
    }
    ::close(fd);
    // the client's two steps alone, on the bytes of one reply: decoding them as the host's
    // connection does (into columns), and loading the decoded packet into a data set
    wire::Reply one;
    one.id = 1;
    // One real answer is fetched and encoded again here, which gives the bytes to decode over and
    // over with neither server nor socket in the time.
    one.result =
        conn.call(QStringLiteral("getDados"), {QStringLiteral("T"), QStringLiteral("T"), thisMonth(), Operator})
            .value();
    const QByteArray reply = wire::encodeReply(one);
    std::vector<double> decodeMs, loadMs, takeMs, clientMs, rowsClientMs;
    for (int i = 0; i < Pairs; ++i) {
        decodeMs.push_back(timed([&] { benchmark::DoNotOptimize(wire::decodeReply(reply, true).result.isPacket()); }));
        const wire::Value decoded = wire::decodeReply(reply, true).result;
        // The decoded value is const and used for all four loads, so the data set cannot take it
        // over; this is the price of loading when someone else still holds the reply.
        loadMs.push_back(timed([&] {
            host::ClientDataSet ds;
            ds.setData(decoded);
            benchmark::DoNotOptimize(ds.recordCount());
        }));
        // the same columns taken over (the reply held by nothing else), as the grid loads them
        std::vector<double> take;
        // Not done with timed(), because each take uses its reply up: a fresh one has to be
        // decoded before every call, and that decoding must stay outside the time.
        for (int call = 0; call < CallsPerSide; ++call) {
            wire::Value own = wire::decodeReply(reply, true).result;
            const auto t0 = std::chrono::steady_clock::now();
            host::ClientDataSet ds;
            ds.setData(std::move(own));
            benchmark::DoNotOptimize(ds.recordCount());
            take.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        takeMs.push_back(median(take));
        // both steps, against the same through a packet of rows
        clientMs.push_back(timed([&] {
            host::ClientDataSet ds;
            ds.setData(wire::decodeReply(reply, true).result);
            benchmark::DoNotOptimize(ds.recordCount());
        }));
        // The second argument false decodes into rows instead of columns, so the difference to
        // client_ms is what the column form saves the client.
        rowsClientMs.push_back(timed([&] {
            host::ClientDataSet ds;
            ds.setData(wire::decodeReply(reply, false).result.toPacket());
            benchmark::DoNotOptimize(ds.recordCount());
        }));
    }
    state.counters["decode_ms"] = median(decodeMs);
    state.counters["load_ms"] = median(loadMs);
    state.counters["take_ms"] = median(takeMs);
    state.counters["client_ms"] = median(clientMs);
    state.counters["client_rows_ms"] = median(rowsClientMs);
    std::sort(ratios.begin(), ratios.end());
    std::sort(wireRatios.begin(), wireRatios.end());
    state.counters["wire_ms"] = median(wireOnly);
    // the server's side of a call against the query alone, in CPU time (the server's to 10 ms)
    state.counters["server_cpu_ms"] = serverCpuUs / 1e3 / double(Pairs * CallsPerSide);
    // Both sums are over 15 pairs of 4 calls, so dividing by 60 gives the time of one call, and by
    // 1,000 turns µs into ms.
    state.counters["raw_cpu_ms"] = rawCpuUs / 1e3 / double(Pairs * CallsPerSide);
    // Built from the two totals. Both cover the same number of calls, so no division is needed,
    // and the long total keeps the coarse ticks of the server's figure from weighing much.
    state.counters["server_cpu_ratio"] = serverCpuUs / rawCpuUs;
    state.counters["wire_ratio"] = median(wireRatios);
    state.counters["wire_ratio_min"] = wireRatios.front();
    state.counters["wire_ratio_max"] = wireRatios.back();
    state.counters["getDados_ms"] = median(ours);
    state.counters["raw_ms"] = median(base);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
    state.SetLabel("load " + loadAverage());
}

// ---- memory given back ------------------------------------------------------------------

void exec(sqlite3 *db, const QString &sql)
{
    // SQLite allocates the message and leaves it to the caller, so it is copied and freed before
    // the throw; after the throw nobody could reach it.
    char *message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(text + " in " + sql.toStdString());
    }
}

// A copy of the company with nine more copies of its 500 branches, linked to MATRIZ only:
// MATRIZ's getDados answers about 50,000 rows.
QString wideCompany(const Company &c, const QString &dir)
{
    const QString path = QDir(dir).filePath(QStringLiteral("wide.sqlite"));
    sqlite3 *db = nullptr;
    if (sqlite3_open(c.sqlitePath.toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open the company");
    // VACUUM INTO writes a complete and consistent copy while the company's server keeps the
    // source open, and the company itself is not changed. The target must not exist yet, which
    // holds as the folder is new.
    exec(db, QStringLiteral("VACUUM INTO '%1'").arg(path));
    sqlite3_close(db);
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open the copy");
    // One transaction around all 6 x 9 = 54 inserts, so the file is synced once and not after each
    // statement.
    exec(db, QStringLiteral("BEGIN"));
    for (const char *table : {"FILIAL", "SERVICO", "METACUSTO", "PARAMPLANEJA", "CARDMES", "FILIOPER"}) {
        QStringList columns;
        sqlite3_stmt *st = nullptr;
        // The column names are read from the table and not written down here, so the copy follows
        // the schema; column 1 of table_info is the name.
        sqlite3_prepare_v2(db, QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)).toUtf8().constData(),
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
        sqlite3_finalize(st);
        // Copy n moves the codes up by n x 1000: 0002 becomes 1002 in the first and 9002 in the
        // ninth. With 500 branches the highest is 9501, which still fits four digits, and no two
        // copies overlap.
        for (int copy = 1; copy <= 9; ++copy) {
            QStringList select;
            for (const QString &col : columns)
                select << (col == QLatin1String("CDFILIAL")
                               ? QStringLiteral("printf('%04d', CAST(CDFILIAL AS INTEGER) + %1)").arg(copy * 1000)
                               : col);
            // Only the original codes, 0002 to 0501, are copied. The rows already added begin at
            // 1002 and fall outside, so a copy is not copied again. Comparing as text works
            // because all codes have four digits.
            QString where =
                QStringLiteral("CDFILIAL BETWEEN '0002' AND '%1'").arg(Branches + 1, 4, 10, QLatin1Char('0'));
            // The links of other operators are not copied, so BENCH keeps its 500 branches and
            // 5,000 rows, which the warm-up below relies on, while MATRIZ gets ten times as many.
            if (qstrcmp(table, "FILIOPER") == 0)
                where += QStringLiteral(" AND CDOPERADOR = 'MATRIZ'");
            // All four texts are given in one arg() call, which replaces in a single pass. In a
            // chain of calls the %04d inside the select list would be read as place 4 and
            // overwritten by the condition.
            exec(db,
                 QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 WHERE %4")
                     .arg(QLatin1String(table), columns.join(QStringLiteral(", ")), select.join(QStringLiteral(", ")),
                          where));
        }
    }
    exec(db, QStringLiteral("COMMIT"));
    sqlite3_close(db);
    return path;
}

constexpr int LargeCalls = 8;

void BM_MemoryAfterLargeReplies(benchmark::State &state)
{
    Company &c = company("sqlite");
    QTemporaryDir dir;
    const QString path = wideCompany(c, dir.path());
    ServerProcess server;
    // A server of its own on the wide file, so the memory is that of a fresh process and not what
    // the earlier benchmarks left in the company's server.
    server.setLogFile(QProcess::nullDevice());
    if (!server.start({QStringLiteral("--database"), path})) {
        state.SkipWithError(server.errorText().toStdString().c_str());
        return;
    }
    const auto largeCall = [&] {
        // Connects and logs in anew each time and closes afterwards, so nothing held for an open
        // connection or its unread answer is counted as memory kept.
        const int fd = connectLoopback(server.port());
        const QString session = callOrThrow(fd, {}, QStringLiteral("Session"), QStringLiteral("login"),
                                            {QStringLiteral("MATRIZ"), c.headquartersPassword})
                                    .toArray()
                                    .value(0)
                                    .toText();
        const qsizetype rows =
            qsizetype(callOrThrow(fd, session, Module, QStringLiteral("getDados"),
                                  {QStringLiteral("T"), QStringLiteral("T"), thisMonth(), QStringLiteral("MATRIZ")})
                          .toPacket()
                          .rows.size());
        ::close(fd);
        return rows;
    };
    // Read before the first call, to show how much of the later figure is the working set.
    const double fresh = double(memoryKb(server.pid(), "VmRSS"));
    // Every worker opens its connection and fills its page cache first (5,000 rows each, at
    // once), then one large reply: what stays after that is the server's working set.
    {
        std::vector<std::thread> warm;
        // One request for each of the 16 workers, sent at the same time so that they spread over
        // the workers instead of being served by one after the other.
        for (int i = 0; i < 16; ++i) {
            warm.emplace_back([&] {
                const int fd = connectLoopback(server.port());
                const QString session =
                    callOrThrow(fd, {}, QStringLiteral("Session"), QStringLiteral("login"), {Operator, c.password})
                        .toArray()
                        .value(0)
                        .toText();
                callOrThrow(fd, session, Module, QStringLiteral("getDados"),
                            {QStringLiteral("T"), QStringLiteral("T"), thisMonth(), Operator});
                ::close(fd);
            });
        }
        for (std::thread &t : warm)
            t.join();
    }
    qsizetype rows = largeCall();
    // The same pause stands before the reading after the large calls, so both are taken equally
    // long after the last answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = double(memoryKb(server.pid(), "VmRSS"));
    // the peak from here on: the warm-up's is not the large replies'
    std::ofstream(("/proc/" + std::to_string(server.pid()) + "/clear_refs").c_str()) << "5";
    // The eight calls run one after the other, so the peak is that of a single large answer on top
    // of what was there before.
    for (auto _ : state) {
        for (int i = 0; i < LargeCalls; ++i)
            rows = largeCall();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double after = double(memoryKb(server.pid(), "VmRSS"));
    // VmHWM is the highest resident size since the reset above, where VmRSS is the size at this
    // moment.
    const double peak = double(memoryKb(server.pid(), "VmHWM"));
    state.counters["rows"] = double(rows);
    state.counters["rss_fresh_MB"] = fresh / 1024;
    state.counters["rss_before_MB"] = before / 1024;
    state.counters["rss_after_MB"] = after / 1024;
    // Near 1 means the memory of the eight large answers went back to the system; a server that
    // kept all of it would show a value well above.
    state.counters["after_per_before"] = after / before;
    state.counters["peak_MB"] = peak / 1024; // during the eight calls
    // The growth at the peak divided by the rows of one answer: 150,000 kB above the start with
    // 50,000 rows is 3 kB per row.
    state.counters["peak_kB_per_row"] = (peak - before) / double(rows);
    state.SetLabel("load " + loadAverage());
}

void BM_Concurrent64_Sqlite(benchmark::State &state) { concurrentClients(state, "sqlite"); }
// the cost of syncing every commit: the same with database/synchronous=normal
void BM_Concurrent64_SqliteNormalSync(benchmark::State &state) { concurrentClients(state, "sqlite/normal"); }
void BM_ConfirmAll5000(benchmark::State &state) { confirmAll5000(state, "sqlite"); }
void BM_ConfirmAll5000_NormalSync(benchmark::State &state) { confirmAll5000(state, "sqlite/normal"); }
void BM_Concurrent64_Postgres(benchmark::State &state) { concurrentClients(state, "postgres"); }

} // namespace

// These three are repeated by the library for at least two seconds and report the mean time of an
// iteration; the paired ones below repeat themselves and are run once.
BENCHMARK(BM_GetDadosToDataSet)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_GetDadosWireOnly)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ApprovalRowsRawSqlite)->Unit(benchmark::kMillisecond)->MinTime(2);
// One iteration only, because costPairs() runs its pairs inside it; the library's time covers all
// of them, and the counters hold the results.
BENCHMARK(BM_GetCustoMedio_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GetCustoMedio_Postgres)->Unit(benchmark::kMillisecond)->Iterations(1);
// With UseManualTime the reported time is what the benchmark passes to SetIterationTime(), which
// leaves preparing and checking out or in as each one chooses.
BENCHMARK(BM_ConfirmCompanyMonth)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ConfirmAll5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ConfirmAll5000_NormalSync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Concurrent64_Sqlite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Concurrent64_SqliteNormalSync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Concurrent64_Postgres)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_GetDadosPairs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Scaling_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Scaling_Postgres)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryAfterLargeReplies)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    // Must be set before the QApplication is created, which picks its platform then; offscreen
    // lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // the host's connection waits in an event loop
    benchmark::Initialize(&argc, argv);
    int rc = 0;
    try {
        // An exception thrown on this thread, for instance by Company::start() or callOrThrow(),
        // ends the whole run here: the benchmarks after it are not run, the message goes to stderr
        // and the exit code is 1.
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        rc = 1;
    }
    benchmark::Shutdown();
    // Stops the servers while the QApplication still exists. Left to itself the map, being global,
    // would be destroyed only after main() had returned and the application was gone.
    companies.clear();
    return rc;
}
