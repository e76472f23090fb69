/*
 * Counts events into atomics and writes them out as one text page on demand. call() looks up its
 * MethodSeries in the tables that addMethod() fills; the other counting methods index small fixed
 * arrays by outcome. render() walks the same storage, loading the counters one by one, and then
 * asks the gauges and the operating system for their present values, so a page is not a snapshot
 * of a single instant. addMethod() and addGauge() change containers that are read without a lock,
 * so both must be done before other threads count or render.
 */
#include "server/metrics/metrics.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace server {

namespace {

// Enough here because no other data is published through a counter: the addition has to be atomic,
// but its order against other memory does not matter.
constexpr auto Relaxed = std::memory_order_relaxed;

QByteArray labelValue(const QString &v)
{
    QByteArray out = v.toUtf8();
    // The backslash goes first: replaced later, it would also double the ones just added before
    // quotes and newlines.
    out.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return out;
}

// The text format spells the special values NaN, +Inf and -Inf, which Qt would write as nan and
// inf. Fifteen digits hide binary rounding, so the bound 0.0005 comes out as 0.0005.
QByteArray number(double v)
{
    if (std::isnan(v))
        return QByteArrayLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    return QByteArray::number(v, 'g', 15);
}

// help is written unescaped, so it must hold no line break or backslash.
void header(QByteArray &out, const char *name, const char *type, const QString &help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help.toUtf8();
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// labels must come already escaped and joined with commas.
void sample(QByteArray &out, const QByteArray &name, const QByteArray &labels, const QByteArray &value)
{
    out += name;
    if (!labels.isEmpty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
    out += value;
    out += '\n';
}

double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return NAN;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field is the resident size in pages: 2560 pages of 4096 bytes give 10485760. A
    // failed read gives NAN, not a false 0.
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : NAN;
}

double cpuSeconds()
{
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0)
        return NAN;
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

Metrics::Metrics() : m_startTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0)
{
    // The catch-all series, with empty names and no entry in m_byName. series() returns front()
    // without a check, so it must exist from the start and stay first.
    m_methods.push_back(std::make_unique<MethodSeries>());
}

void Metrics::addMethod(const QString &module, const QString &method)
{
    // A second registration would write two series with the same labels and leave the first one's
    // counts standing still.
    if (m_byName.value(module).contains(method))
        return;
    auto s = std::make_unique<MethodSeries>();
    s->module = module;
    s->method = method;
    // The raw pointer stays valid: the vector owns the series through a unique_ptr, so growth
    // moves the pointers and not the series.
    m_byName[module].insert(method, s.get());
    m_methods.push_back(std::move(s));
}

// Gauges that share a name must be added one after another, since render() starts a new header
// whenever the name differs from the previous one.
void Metrics::addGauge(const QString &name, const QString &help, const QString &labels, std::function<double()> read)
{
    m_gauges.push_back({name, help, labels, std::move(read)});
}

std::size_t Metrics::outcomeIndex(const QString &outcome)
{
    // Stops before the last entry, "other", which is the answer for whatever matched nothing.
    for (std::size_t i = 0; i + 1 < Outcomes.size(); ++i)
        if (outcome == QLatin1String(Outcomes[i]))
            return i;
    return Outcomes.size() - 1;
}

Metrics::MethodSeries &Metrics::series(const QString &module, const QString &method)
{
    // constFind neither inserts nor detaches, so threads can look up at the same time; operator[]
    // could change the table.
    const auto m = m_byName.constFind(module);
    if (m != m_byName.cend()) {
        const auto found = m->constFind(method);
        if (found != m->cend())
            return **found;
    }
    return *m_methods.front();
}

void Metrics::call(const QString &module, const QString &method, const QString &outcome, qint64 nanoseconds)
{
    MethodSeries &s = series(module, method);
    s.calls[outcomeIndex(outcome)].fetch_add(1, Relaxed);
    // A negative duration counts as 0; cast to unsigned it would add a huge number to the sum.
    const double seconds = double(qMax<qint64>(nanoseconds, 0)) / 1e9;
    // Finds the first bound not below the duration, so bounds are inclusive: 3 ms passes 0.0005,
    // 0.001 and 0.0025 and lands in index 3 (0.005), as does exactly 5 ms. Above 10 s the index is
    // 14, the extra +Inf slot.
    const auto bucket = std::lower_bound(Buckets.begin(), Buckets.end(), seconds) - Buckets.begin();
    s.buckets[std::size_t(bucket)].fetch_add(1, Relaxed);
    s.nanoseconds.fetch_add(std::uint64_t(qMax<qint64>(nanoseconds, 0)), Relaxed);
}

void Metrics::login(Login outcome) { m_logins[std::size_t(outcome)].fetch_add(1, Relaxed); }

void Metrics::databaseError(DatabaseError kind) { m_databaseErrors[std::size_t(kind)].fetch_add(1, Relaxed); }

void Metrics::smtpSend(bool sent) { m_smtpSends[sent ? 0 : 1].fetch_add(1, Relaxed); }

void Metrics::reminderRound(int sent, int failed)
{
    m_reminderRounds.fetch_add(1, Relaxed);
    // Negative numbers are taken as 0, because a counter must not go down.
    m_reminderMails[0].fetch_add(std::uint64_t(qMax(sent, 0)), Relaxed);
    m_reminderMails[1].fetch_add(std::uint64_t(qMax(failed, 0)), Relaxed);
}

QByteArray Metrics::render() const
{
    QByteArray out;
    out.reserve(64 * 1024);

    header(out, "planning_calls_total", "counter",
           QStringLiteral("Calls answered, by module, method and outcome (ok, busy or the error code)."));
    for (const auto &s : m_methods) {
        const QByteArray who = "module=\"" + labelValue(s->module) + "\",method=\"" + labelValue(s->method) + '"';
        for (std::size_t i = 0; i < Outcomes.size(); ++i) {
            const std::uint64_t n = s->calls[i].load(Relaxed);
            if (n == 0 && i != 0)
                continue; // the outcomes a method never had are left out, "ok" always written
            sample(out, "planning_calls_total", who + ",outcome=\"" + Outcomes[i] + '"', QByteArray::number(n));
        }
    }

    header(out, "planning_call_duration_seconds", "histogram", QStringLiteral("Time to answer a call."));
    for (const auto &s : m_methods) {
        const QByteArray who = "module=\"" + labelValue(s->module) + "\",method=\"" + labelValue(s->method) + '"';
        // Stored buckets are separate, but the format wants each le to include all the smaller
        // ones: stored 2, 1, 0 is written 2, 3, 3.
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i <= Buckets.size(); ++i) {
            cumulative += s->buckets[i].load(Relaxed);
            const QByteArray le = i < Buckets.size() ? number(Buckets[i]) : QByteArrayLiteral("+Inf");
            sample(out, "planning_call_duration_seconds_bucket", who + ",le=\"" + le + '"',
                   QByteArray::number(cumulative));
        }
        sample(out, "planning_call_duration_seconds_sum", who, number(double(s->nanoseconds.load(Relaxed)) / 1e9));
        // Taken from the running total, so the count equals the +Inf bucket even if calls are
        // added during the walk.
        sample(out, "planning_call_duration_seconds_count", who, QByteArray::number(cumulative));
    }

    header(out, "planning_logins_total", "counter", QStringLiteral("Logins by outcome (ok, refused, busy)."));
    // In the order of enum Login, whose value is the index into m_logins; a change to one needs
    // the same change in the other.
    const char *logins[] = {"ok", "refused", "busy"};
    for (std::size_t i = 0; i < m_logins.size(); ++i)
        sample(out, "planning_logins_total", QByteArray("outcome=\"") + logins[i] + '"',
               QByteArray::number(m_logins[i].load(Relaxed)));

    header(out, "planning_database_errors_total", "counter",
           QStringLiteral("Calls failed by the database: lock timeouts, statement timeouts and other errors."));
    // In the order of enum DatabaseError, for the same reason.
    const char *kinds[] = {"lock_timeout", "statement_timeout", "other"};
    for (std::size_t i = 0; i < m_databaseErrors.size(); ++i)
        sample(out, "planning_database_errors_total", QByteArray("kind=\"") + kinds[i] + '"',
               QByteArray::number(m_databaseErrors[i].load(Relaxed)));

    header(out, "planning_smtp_sends_total", "counter",
           QStringLiteral("Messages handed to the SMTP server, by outcome."));
    sample(out, "planning_smtp_sends_total", "outcome=\"sent\"", QByteArray::number(m_smtpSends[0].load(Relaxed)));
    sample(out, "planning_smtp_sends_total", "outcome=\"failed\"", QByteArray::number(m_smtpSends[1].load(Relaxed)));

    header(out, "planning_reminder_rounds_total", "counter", QStringLiteral("Deadline reminder rounds run."));
    sample(out, "planning_reminder_rounds_total", {}, QByteArray::number(m_reminderRounds.load(Relaxed)));
    header(out, "planning_reminder_mails_total", "counter", QStringLiteral("Deadline reminders, by outcome."));
    sample(out, "planning_reminder_mails_total", "outcome=\"sent\"",
           QByteArray::number(m_reminderMails[0].load(Relaxed)));
    sample(out, "planning_reminder_mails_total", "outcome=\"failed\"",
           QByteArray::number(m_reminderMails[1].load(Relaxed)));

    // gauges of one name are written under one header, in the order they were added
    QString last;
    for (const Gauge &g : m_gauges) {
        const QByteArray name = g.name.toUtf8();
        if (g.name != last)
            header(out, name.constData(), "gauge", g.help);
        last = g.name;
        sample(out, name, g.labels.toUtf8(), number(g.read()));
    }

    header(out, "process_resident_memory_bytes", "gauge", QStringLiteral("Resident memory size in bytes."));
    sample(out, "process_resident_memory_bytes", {}, number(residentBytes()));
    header(out, "process_cpu_seconds_total", "counter", QStringLiteral("User and system CPU time spent in seconds."));
    sample(out, "process_cpu_seconds_total", {}, number(cpuSeconds()));
    header(out, "process_open_fds", "gauge", QStringLiteral("Number of open file descriptors."));
    // QDir::System takes in sockets and pipes, whose links in this directory lead to no regular
    // file.
    sample(out, "process_open_fds", {},
           QByteArray::number(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()));
    header(out, "process_start_time_seconds", "gauge",
           QStringLiteral("Start time of the process since unix epoch in seconds."));
    sample(out, "process_start_time_seconds", {}, number(m_startTime));
    return out;
}

} // namespace server
