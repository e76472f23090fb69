// A small call (Server.ping with a 32-character text) through a real planning-server on
// loopback, against a raw blocking ping-pong of the same sizes with an echo thread, in the
// same run; and what opening a session costs.

#include "bench_client.h"
#include "test_server.h"

#include "wire/message.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

const QString Operator = QStringLiteral("BENCH");
const QString Password = QStringLiteral("bench-password-not-secret");
const QString Payload = QStringLiteral("0123456789abcdef0123456789abcdef");

using bench::connectLoopback;
using bench::readAll;
using bench::roundTrip;
using bench::writeAll;

// What the benchmarks share. start fills in port; main then adds the session and the two frame
// sizes, and the benchmarks only read them.
struct Server {
    TestServer server;
    quint16 port = 0;
    QString session;
    qsizetype requestSize = 0;
    qsizetype replySize = 0;

    void start()
    {
        // The operator is added before the server starts, with the same name and password that
        // main and BM_Login log in with.
        if (!server.init() || !server.addOperator(Operator, QStringLiteral("Benchmark"), Password))
            throw std::runtime_error("cannot prepare the database: " + server.error().toStdString());
        // PLANNING_BENCH_SERVER_LOG keeps the server's call log for a look at where time goes
        const QString log = qEnvironmentVariable("PLANNING_BENCH_SERVER_LOG");
        server.process().setLogFile(log.isEmpty() ? QProcess::nullDevice() : log);
        if (!server.start())
            throw std::runtime_error(server.error().toStdString());
        port = quint16(server.port());
    }

    void stop() { server.stop(); }
};

// Benchmark functions receive only their State, so they reach the server through this pointer. It
// refers to a local of main and must be set before pingCall or any benchmark runs.
Server *running = nullptr;

// Copies the session from running, so it gives a usable call only after main has logged in.
wire::Call pingCall()
{
    wire::Call c;
    c.id = 1;
    c.session = running->session;
    c.module = QStringLiteral("Server");
    c.method = QStringLiteral("ping");
    c.args = {Payload};
    return c;
}

void BM_ServerPing(benchmark::State &state)
{
    // Connected before the loop, so the cost of connecting stays out of the round-trip time.
    const int fd = connectLoopback(running->port);
    wire::Call call = pingCall();
    for (auto _ : state) {
        ++call.id;
        const wire::Reply r = roundTrip(fd, call);
        if (!r.ok()) {
            // SkipWithError only records the failure; the break is what leaves the loop.
            state.SkipWithError(r.errorMessage.toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    ::close(fd);
    state.counters["request_bytes"] = double(running->requestSize);
    state.counters["reply_bytes"] = double(running->replySize);
}

// The floor: the same bytes each way, a blocking echo on another thread, nothing decoded.
void BM_RawPingPong(benchmark::State &state)
{
    // The port in a stays 0, so bind lets the kernel choose a free one. getsockname writes it back
    // into a, where the connect below reads it.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    // The sizes come from the frames main encoded, so both benchmarks move comparable amounts of
    // data.
    const size_t in = size_t(running->requestSize), out = size_t(running->replySize);
    std::thread echo([listener, in, out] {
        const int fd = ::accept(listener, nullptr, nullptr);
        // connectLoopback turns Nagle off only at its own end, so the accepted socket needs the
        // option too.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string request(in, '\0'), reply(out, 'r');
        // Ends when the benchmark closes its socket and readAll returns false.
        while (readAll(fd, request.data(), in))
            writeAll(fd, reply.data(), out);
        ::close(fd);
    });
    const int fd = connectLoopback(ntohs(a.sin_port));
    std::string request(in, 'q'), reply(out, '\0');
    for (auto _ : state) {
        writeAll(fd, request.data(), in);
        readAll(fd, reply.data(), out);
        benchmark::DoNotOptimize(reply.data());
    }
    ::close(fd);
    // Joining works only after fd is closed; otherwise the echo thread would still wait for a
    // request and join would never return.
    echo.join();
    ::close(listener);
}

// All logins share one connection, so the figure covers the login call alone. Any refused login
// ends the run with the server's message.
void BM_Login(benchmark::State &state)
{
    const int fd = connectLoopback(running->port);
    wire::Call login;
    login.module = QStringLiteral("Session");
    login.method = QStringLiteral("login");
    login.args = {Operator, Password};
    for (auto _ : state) {
        ++login.id;
        const wire::Reply r = roundTrip(fd, login);
        if (!r.ok()) {
            state.SkipWithError(r.errorMessage.toStdString().c_str());
            break;
        }
    }
    ::close(fd);
}

// Real time, because the work happens in another thread or process and this thread's CPU time
// would miss the wait. It also adds "/real_time" to the names main looks up.
BENCHMARK(BM_RawPingPong)->UseRealTime();
BENCHMARK(BM_ServerPing)->UseRealTime();
BENCHMARK(BM_Login)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Prints as the console reporter does, and keeps each benchmark's time per iteration so that main
// can compare two of them afterwards.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // the median of the repetitions when there are several, else the one run
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            // The accumulated time is in seconds for all iterations: 0.5 s over 10,000 iterations
            // gives 50,000 ns.
            const double ns = r.real_accumulated_time / double(r.iterations) * 1e9;
            // run_name leaves out the aggregate's suffix, so a median and a single run are stored
            // under the same kind of key.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                nanoseconds[r.run_name.str()] = ns;
            else if (r.run_type == Run::RT_Iteration && runs.size() == 1)
                nanoseconds[r.run_name.str()] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Server s;
    running = &s;
    try {
        s.start();
        const int fd = connectLoopback(s.port);
        wire::Call login;
        login.id = 1;
        login.module = QStringLiteral("Session");
        login.method = QStringLiteral("login");
        login.args = {Operator, Password};
        const wire::Reply r = roundTrip(fd, login);
        if (!r.ok())
            throw std::runtime_error("login failed: " + r.errorMessage.toStdString());
        // The session is the first item of the login's result array. BM_ServerPing sends it later
        // on a connection of its own.
        s.session = r.result.toArray().value(0).toText();
        // Built after the session is stored, since the session is part of the request being
        // measured.
        const wire::Call ping = pingCall();
        s.requestSize = wire::frame(wire::encodeCall(ping)).size();
        // The reply size is worked out from a reply built here, with the ping's id and a list
        // holding the payload, not from one received.
        wire::Reply echoed;
        echoed.id = ping.id;
        echoed.result = wire::ValueList{Payload};
        s.replySize = wire::frame(wire::encodeReply(echoed)).size();
        ::close(fd);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_roundtrip: %s\n", e.what());
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto raw = reporter.nanoseconds.find("BM_RawPingPong/real_time");
    const auto call = reporter.nanoseconds.find("BM_ServerPing/real_time");
    // A command-line filter or a failed run can leave either figure out, and then no ratio is
    // printed. With 90,000 ns against 30,000 ns the line shows 90.0 us, 30.0 us and 3.00.
    if (raw != reporter.nanoseconds.end() && call != reporter.nanoseconds.end())
        std::printf("round trip: Server.ping %.1f us, raw ping-pong %.1f us, ratio %.2f (goal: within 3)\n",
                    call->second / 1e3, raw->second / 1e3, call->second / raw->second);
    s.stop();
    benchmark::Shutdown();
    return 0;
}
