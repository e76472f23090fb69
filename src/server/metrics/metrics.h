#pragma once
// The running server's counters and gauges, written in the Prometheus text format by
// render(). Counting costs a few relaxed atomic additions and no lock: the table of methods is
// built before the server serves (addMethod) and only read afterwards, and the label values
// come from fixed lists, so that no client can grow the set of series (an unknown method
// counts as module="" method="", an unknown outcome as "other").
//
// planning_calls_total{module,method,outcome}     calls answered, by outcome ("ok", an error
//                                                  code such as "forbidden", or "busy")
// planning_call_duration_seconds{module,method}   histogram of the time to answer
// planning_logins_total{outcome}                  logins: ok, refused, busy
// planning_database_errors_total{kind}            lock_timeout, statement_timeout, other
// planning_smtp_sends_total{outcome}              sent, failed
// planning_reminder_rounds_total                  deadline reminder rounds run
// planning_reminder_mails_total{outcome}          sent, failed
// plus the gauges added with addGauge (read when scraped) and the process's own figures.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace server {

class Metrics {
public:
    // Outcomes of a call, in the order of their counters.
    static constexpr std::array<const char *, 10> Outcomes{
        "ok",        "busy",          "bad_request",    "no_session",   "login_failed",
        "forbidden", "bad_arguments", "unknown_method", "server_error", "other"};
    // Upper bounds of the latency histogram's buckets, in seconds (+Inf follows).
    static constexpr std::array<double, 14> Buckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                    0.1,    0.25,  0.5,    1.0,   2.5,  5.0,   10.0};
    enum class Login { Ok, Refused, Busy };
    enum class DatabaseError { LockTimeout, StatementTimeout, Other };

    Metrics();
    Metrics(const Metrics &) = delete;
    Metrics &operator=(const Metrics &) = delete;

    // Before serving only: a method whose calls are counted under its own name.
    void addMethod(const QString &module, const QString &method);
    // A gauge read at every scrape, from whichever thread serves it: read must be thread-safe.
    // labels: a Prometheus label set such as pool="worker", or empty.
    void addGauge(const QString &name, const QString &help, const QString &labels, std::function<double()> read);

    void call(const QString &module, const QString &method, const QString &outcome, qint64 nanoseconds);
    void login(Login outcome);
    void databaseError(DatabaseError kind);
    void smtpSend(bool sent);
    void reminderRound(int sent, int failed);

    // The text exposition format, version 0.0.4.
    QByteArray render() const;

private:
    using Counter = std::atomic<std::uint64_t>;
    struct MethodSeries {
        QString module, method;
        std::array<Counter, Outcomes.size()> calls{};
        std::array<Counter, Buckets.size() + 1> buckets{}; // not cumulative; the last is +Inf
        Counter nanoseconds{0};
    };
    struct Gauge {
        QString name, help, labels;
        std::function<double()> read;
    };
    static std::size_t outcomeIndex(const QString &outcome);
    MethodSeries &series(const QString &module, const QString &method);

    std::vector<std::unique_ptr<MethodSeries>> m_methods; // the first counts unknown methods
    QHash<QString, QHash<QString, MethodSeries *>> m_byName;
    std::vector<Gauge> m_gauges;
    std::array<Counter, 3> m_logins{};
    std::array<Counter, 3> m_databaseErrors{};
    std::array<Counter, 2> m_smtpSends{}; // sent, failed
    Counter m_reminderRounds{0};
    std::array<Counter, 2> m_reminderMails{}; // sent, failed
    const double m_startTime;                 // s since the epoch
};

} // namespace server
