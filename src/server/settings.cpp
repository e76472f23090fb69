/*
 * Turns textual key and value pairs into the typed members of Settings. load() starts from the
 * defaults and passes what it finds in the config file, then the environment, then the command
 * line to set(), so a later source overwrites an earlier one. set() looks the key up in
 * settingTable() and calls the function stored there, which parses, checks the range and assigns.
 * A bad key or value ends loading with a ConfigError. The remaining methods work out values that
 * depend on several members or on the machine, when asked, so they follow the settings as they are
 * at that moment.
 */
#include "server/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QThread>

namespace server {

namespace {

// Maps each environment variable to the key it sets. A key named here also needs an entry in
// settingTable(): without one, load() throws "unknown setting" as soon as the variable is set. A
// setting that is only in settingTable() still works from the config file and the command line.
const QList<std::pair<const char *, const char *>> &environmentKeys()
{
    static const QList<std::pair<const char *, const char *>> keys = {
        {"PLANNING_DATABASE_DRIVER", "database/driver"},
        {"PLANNING_DATABASE_PATH", "database/path"},
        {"PLANNING_DATABASE_HOST", "database/host"},
        {"PLANNING_DATABASE_PORT", "database/port"},
        {"PLANNING_DATABASE_NAME", "database/name"},
        {"PLANNING_DATABASE_USER", "database/user"},
        {"PLANNING_DATABASE_PASSWORD", "database/password"},
        {"PLANNING_DATABASE_LOCK_TIMEOUT", "database/lock_timeout"},
        {"PLANNING_DATABASE_STATEMENT_TIMEOUT", "database/statement_timeout"},
        {"PLANNING_DATABASE_SYNCHRONOUS", "database/synchronous"},
        {"PLANNING_BACKUP_DIR", "database/backup_dir"},
        {"PLANNING_LISTEN", "server/listen"},
        {"PLANNING_TLS_CERT", "tls/cert"},
        {"PLANNING_TLS_KEY", "tls/key"},
        {"PLANNING_SESSION_IDLE_TIMEOUT", "server/session_idle_timeout"},
        {"PLANNING_MAX_FRAME_SIZE", "server/max_frame_size"},
        {"PLANNING_REPLY_PART_SIZE", "server/reply_part_size"},
        {"PLANNING_READ_TIMEOUT", "server/read_timeout"},
        {"PLANNING_THREADS", "server/threads"},
        {"PLANNING_IO_BUDGET", "server/io_budget"},
        {"PLANNING_TEST_METHODS", "server/test_methods"},
        {"PLANNING_SMTP_HOST", "mail/smtp_host"},
        {"PLANNING_SMTP_PORT", "mail/smtp_port"},
        {"PLANNING_SMTP_SECURITY", "mail/smtp_security"},
        {"PLANNING_SMTP_USER", "mail/smtp_user"},
        {"PLANNING_SMTP_PASSWORD", "mail/smtp_password"},
        {"PLANNING_SMTP_FROM", "mail/envelope_sender"},
        {"PLANNING_SMTP_CA_FILE", "mail/ca_file"},
        {"PLANNING_SMTP_TIMEOUT", "mail/timeout"},
        {"PLANNING_MAIL_PURGE_DAYS", "mail/purge_days"},
        {"PLANNING_MAIL_MAX_TEXT", "mail/max_text"},
        {"PLANNING_MAIL_MAX_RECIPIENTS", "mail/max_recipients"},
        {"PLANNING_MAIL_SENDS_PER_HOUR", "mail/sends_per_hour"},
        {"PLANNING_PRELOGIN_MAX_FRAME_SIZE", "server/prelogin_max_frame_size"},
        {"PLANNING_FRAME_DEADLINE", "server/frame_deadline"},
        {"PLANNING_PRELOGIN_IDLE_TIMEOUT", "server/prelogin_idle_timeout"},
        {"PLANNING_IDLE_TIMEOUT", "server/idle_timeout"},
        {"PLANNING_SHUTDOWN_GRACE", "server/shutdown_grace"},
        {"PLANNING_MAX_CONNECTIONS", "server/max_connections"},
        {"PLANNING_MAX_CONNECTIONS_PER_PEER", "server/max_connections_per_peer"},
        {"PLANNING_LOGIN_THREADS", "login/threads"},
        {"PLANNING_LOGIN_QUEUE", "login/queue"},
        {"PLANNING_LOGIN_NICENESS", "login/niceness"},
        {"PLANNING_LOGIN_DELAY_AFTER", "login/delay_after"},
        {"PLANNING_LOGIN_LOCK_AFTER", "login/lock_after"},
        {"PLANNING_LOGIN_PEER_DELAY_AFTER", "login/peer_delay_after"},
        {"PLANNING_LOGIN_PEER_LOCK_AFTER", "login/peer_lock_after"},
        {"PLANNING_LOGIN_MAX_DELAY", "login/max_delay"},
        {"PLANNING_LOGIN_LOCK_SECONDS", "login/lock_seconds"},
        {"PLANNING_LOGIN_DEVICE_TOKEN_DAYS", "login/device_token_days"},
        {"PLANNING_LOGIN_LOG_INTERVAL", "login/log_interval"},
        {"PLANNING_TLS_REQUIRE", "tls/require"},
        {"PLANNING_CLOCK_FILE", "server/clock_file"},
        {"PLANNING_REMINDERS_INTERVAL", "reminders/interval"},
        {"PLANNING_REMINDERS_FROM", "reminders/from"},
        {"PLANNING_REPORT_DIR", "reports/dir"},
        {"PLANNING_REPORTS_DATABASE_PASSWORD", "reports/database_password"},
        {"PLANNING_REPORTS_STATEMENT_TIMEOUT", "reports/statement_timeout"},
        {"PLANNING_REPORTS_MAX_ROWS", "reports/max_rows"},
        {"PLANNING_REPORTS_MAX_BYTES", "reports/max_bytes"},
        {"PLANNING_WEB_LISTEN", "web/listen"},
        {"PLANNING_METRICS_LISTEN", "metrics/listen"},
        {"PLANNING_WEB_CERT", "web/cert"},
        {"PLANNING_WEB_KEY", "web/key"},
        {"PLANNING_WEB_MAX_CONNECTIONS", "web/max_connections"},
        {"PLANNING_WEB_MAX_CONNECTIONS_PER_PEER", "web/max_connections_per_peer"},
        {"PLANNING_WEB_HANDSHAKE_TIMEOUT", "web/handshake_timeout"},
        {"PLANNING_WEB_REQUEST_DEADLINE", "web/request_deadline"},
        {"PLANNING_WEB_IDLE_TIMEOUT", "web/idle_timeout"},
        {"PLANNING_WEB_LOGIN_RATE", "web/login_rate"},
        {"PLANNING_WEB_LOGIN_RATE_TOTAL", "web/login_rate_total"},
        {"PLANNING_WEB_WORKERS", "web/workers"},
        {"PLANNING_WEB_PAGE_SIZE", "web/page_size"},
        {"PLANNING_LOG_FILE", "log/file"},
        {"PLANNING_LOG_FORMAT", "log/format"},
    };
    return keys;
}

// Declared ahead because addressAndPort() reads its port with it.
qint64 number(const QString &key, const QString &value, qint64 min, qint64 max);

// ADDRESS:PORT; "*" is any address, an empty address or "localhost" loopback; port 0 a free one
std::pair<QHostAddress, quint16> addressAndPort(const QString &key, const QString &value)
{
    // The last colon separates the port, so an IPv6 address keeps its own: "[::1]:7600" gives the
    // host "[::1]" and the port "7600".
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        throw ConfigError(QStringLiteral("%1: \"%2\" is not ADDRESS:PORT").arg(key, value).toStdString());
    QString host = value.left(colon);
    // The brackets only set an IPv6 address apart from the port; QHostAddress parses the address
    // without them.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    QHostAddress address;
    // ":9100" has an empty host and so listens on loopback only; listening on every interface has
    // to be asked for with "*". Other host names are not looked up: apart from "localhost", only a
    // literal address passes.
    if (host.isEmpty() || host == QLatin1String("localhost"))
        address = QHostAddress(QHostAddress::LocalHost);
    else if (host == QLatin1String("*"))
        address = QHostAddress(QHostAddress::Any);
    else if (!address.setAddress(host))
        throw ConfigError(QStringLiteral("%1: \"%2\" is not an IP address").arg(key, host).toStdString());
    return {address, quint16(number(key, value.mid(colon + 1), 0, 65535))};
}

// Reads a whole decimal number within min and max, both included. Blanks around it are dropped,
// but an empty value or a unit after the digits, as in "30s", throws. The result is 64 bits wide
// so that an oversized value is caught by the range check before a caller narrows it.
qint64 number(const QString &key, const QString &value, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok || n < min || n > max)
        throw ConfigError(
            QStringLiteral("%1: \"%2\" is not a number from %3 to %4").arg(key, value).arg(min).arg(max).toStdString());
    return n;
}

// Case and surrounding blanks do not matter. An empty value counts as false, so a variable set to
// nothing turns off a flag that the config file turned on. Anything else, such as "on", throws.
bool boolean(const QString &key, const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes"))
        return true;
    if (v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no") || v.isEmpty())
        return false;
    throw ConfigError(QStringLiteral("%1: \"%2\" is not true or false").arg(key, value).toStdString());
}

// Stores one spelling for each driver, because isSqlite() compares the stored text exactly:
// "SQLite" becomes "sqlite", and "postgresql" becomes "postgres". An empty value is refused here,
// unlike in the other setters that choose from a list of words.
void setDriver(Settings &s, const QString &, const QString &value)
{
    const QString d = value.trimmed().toLower();
    if (d == QLatin1String("sqlite"))
        s.database.driver = d;
    else if (d == QLatin1String("postgres") || d == QLatin1String("postgresql"))
        s.database.driver = QStringLiteral("postgres");
    else
        throw ConfigError(
            QStringLiteral("database/driver: \"%1\" is neither sqlite nor postgres").arg(value).toStdString());
}

// An empty value means full, so it brings back the default over a "normal" from an earlier source.
void setSynchronous(Settings &s, const QString &, const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("full") || v.isEmpty())
        s.database.synchronous = DatabaseSettings::Sync::Full;
    else if (v == QLatin1String("normal"))
        s.database.synchronous = DatabaseSettings::Sync::Normal;
    else
        throw ConfigError(
            QStringLiteral("database/synchronous: \"%1\" is neither full nor normal").arg(value).toStdString());
}

// Address and port are assigned together, after both have been parsed; a value that throws leaves
// the pair as it was.
void setListen(Settings &s, const QString &key, const QString &value)
{
    std::tie(s.listenAddress, s.listenPort) = addressAndPort(key, value);
}

// An optional listener (the board, the metrics): ADDR:PORT, or empty for none.
void setOptionalListen(bool &enabled, QHostAddress &address, quint16 &port, const QString &key, const QString &value)
{
    // An empty value switches off a listener that an earlier source switched on. Address and port
    // then keep their earlier values, so the enabled flag has to be checked before they are used.
    enabled = !value.trimmed().isEmpty();
    if (enabled)
        std::tie(address, port) = addressAndPort(key, value);
}

// The port may be 0 here and in setMetricsListen(), so the flag, not the port, tells whether the
// listener is on.
void setWebListen(Settings &s, const QString &key, const QString &value)
{
    setOptionalListen(s.webEnabled, s.webAddress, s.webPort, key, value);
}

void setMetricsListen(Settings &s, const QString &key, const QString &value)
{
    setOptionalListen(s.metricsEnabled, s.metricsAddress, s.metricsPort, key, value);
}

// Opportunistic cannot be chosen by name; it only comes out of effectiveSecurity(). An empty value
// or "default" gives the decision back to that method, undoing a choice made by an earlier source.
void setSmtpSecurity(Settings &s, const QString &, const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("none"))
        s.mail.security = MailSettings::Security::None;
    else if (v == QLatin1String("starttls"))
        s.mail.security = MailSettings::Security::StartTls;
    else if (v == QLatin1String("tls"))
        s.mail.security = MailSettings::Security::Tls;
    else if (v.isEmpty() || v == QLatin1String("default"))
        s.mail.security = MailSettings::Security::Default;
    else
        throw ConfigError(
            QStringLiteral("mail/smtp_security: \"%1\" is none, starttls or tls").arg(value).toStdString());
}

// Empty means text, so a later source can undo a "json" set before it.
void setLogFormat(Settings &s, const QString &, const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("json"))
        s.logJson = true;
    else if (v.isEmpty() || v == QLatin1String("text"))
        s.logJson = false;
    else
        throw ConfigError(QStringLiteral("log/format: \"%1\" is text or json").arg(value).toStdString());
}

// How a value is read into its setting; a value it cannot take throws ConfigError naming the key.
using Apply = void (*)(Settings &, const QString &key, const QString &value);

// Every setting: its key, the member it sets and, for a number, the range the value must lie in.
// Text is kept as given (TRIMMED: blanks around it dropped); a flag is 1/0, true/false or yes/no.
#define TEXT(member) [](Settings &s, const QString &, const QString &v) { s.member = v; }
// For values where a stray blank would change the meaning, since an empty text often stands for a
// default or for off: a log/file of blanks only counts as empty. TEXT keeps blanks, which matter
// in a password.
#define TRIMMED(member) [](Settings &s, const QString &, const QString &v) { s.member = v.trimmed(); }
// The lambda captures nothing, which lets it convert to the plain function pointer Apply; min and
// max are therefore pasted in as constant expressions. The cast to the member's type comes after
// the range check, so the upper limit must fit that type: 7 * 24 * 3600 * 1000 is 604800000 and
// fits an int. Such a product is computed as int before it is widened, so a limit beyond an int
// has to begin with a qint64 factor.
#define NUMBER(member, min, max)                                                                                       \
    [](Settings &s, const QString &k, const QString &v) { s.member = decltype(s.member)(number(k, v, min, max)); }
#define FLAG(member) [](Settings &s, const QString &k, const QString &v) { s.member = boolean(k, v); }
// Built at the first call and then shared by all Settings objects; the entries hold no state, as
// the object to change is passed to them. Of two entries with the same key the later would
// silently win. A range starts at 0 where 0 has a meaning of its own, as for server/threads
// (chosen from the cores) and reminders/interval (none sent). mail/smtp_port starts at 1, so its
// default of 0, which leaves the port to the security mode, is only had by not setting the key.
const QHash<QString, Apply> &settingTable()
{
    static const QHash<QString, Apply> table = {
        {"database/driver", setDriver},
        {"database/path", TEXT(database.path)},
        {"database/host", TEXT(database.host)},
        {"database/port", NUMBER(database.port, 1, 65535)},
        {"database/name", TEXT(database.name)},
        {"database/user", TEXT(database.user)},
        {"database/password", TEXT(database.password)},
        {"database/lock_timeout", NUMBER(database.lockTimeout, 100, 3600 * 1000)},
        {"database/statement_timeout", NUMBER(database.statementTimeout, 100, 24 * 3600 * 1000)},
        {"database/synchronous", setSynchronous},
        {"database/backup_dir", TRIMMED(database.backupDir)},
        {"server/listen", setListen},
        {"web/listen", setWebListen},
        {"metrics/listen", setMetricsListen},
        {"web/cert", TEXT(webCert)},
        {"web/key", TEXT(webKey)},
        {"web/max_connections", NUMBER(webMaxConnections, 1, 1000000)},
        {"web/max_connections_per_peer", NUMBER(webMaxConnectionsPerPeer, 1, 1000000)},
        {"web/handshake_timeout", NUMBER(webHandshakeTimeout, 10, 3600 * 1000)},
        {"web/request_deadline", NUMBER(webRequestDeadline, 10, 3600 * 1000)},
        {"web/idle_timeout", NUMBER(webIdleTimeout, 10, 24 * 3600 * 1000)},
        {"web/login_rate", NUMBER(webLoginRate, 1, 1000)},
        {"web/login_rate_total", NUMBER(webLoginRateTotal, 1, 10000)},
        {"web/workers", NUMBER(webWorkers, 1, 256)},
        {"web/page_size", NUMBER(webPageSize, 1, 5000)},
        {"tls/cert", TEXT(tlsCert)},
        {"tls/key", TEXT(tlsKey)},
        {"server/session_idle_timeout", NUMBER(sessionIdleTimeout, 1, 30 * 24 * 3600)},
        {"server/max_frame_size", NUMBER(maxFrameSize, 1024, qint64(1) << 30)},
        {"server/reply_part_size", NUMBER(replyPartSize, 1024, 16 * 1024 * 1024)},
        {"server/read_timeout", NUMBER(readTimeout, 10, 3600 * 1000)},
        {"server/threads", NUMBER(threads, 0, 1024)},
        {"server/io_budget", NUMBER(ioBudget, 0, 1000 * 1000)},
        {"server/test_methods", FLAG(testMethods)},
        {"mail/smtp_host", TRIMMED(mail.smtpHost)},
        {"mail/smtp_port", NUMBER(mail.smtpPort, 1, 65535)},
        {"mail/smtp_security", setSmtpSecurity},
        {"mail/smtp_user", TEXT(mail.smtpUser)},
        {"mail/smtp_password", TEXT(mail.smtpPassword)},
        {"mail/envelope_sender", TRIMMED(mail.envelopeSender)},
        {"mail/ca_file", TEXT(mail.caFile)},
        {"mail/timeout", NUMBER(mail.timeoutSeconds, 1, 600)},
        {"mail/purge_days", NUMBER(mail.purgeDays, 1, 3650)},
        {"reports/dir", TEXT(reportDir)},
        {"reports/database_password", TEXT(database.reportPassword)},
        {"reports/statement_timeout", NUMBER(database.reportStatementTimeout, 100, 3600 * 1000)},
        {"reports/max_rows", NUMBER(database.reportMaxRows, 1, 100000000)},
        {"reports/max_bytes", NUMBER(database.reportMaxBytes, 1024, qint64(1) << 30)},
        {"mail/max_text", NUMBER(mail.maxTextLength, 1, 1000000)},
        {"mail/max_recipients", NUMBER(mail.maxRecipients, 1, 10000)},
        {"mail/sends_per_hour", NUMBER(mail.sendsPerHour, 1, 100000)},
        {"server/prelogin_max_frame_size", NUMBER(preLoginMaxFrameSize, 1024, qint64(1) << 30)},
        {"server/frame_deadline", NUMBER(frameDeadline, 10, 3600 * 1000)},
        {"server/prelogin_idle_timeout", NUMBER(preLoginIdleTimeout, 10, 24 * 3600 * 1000)},
        {"server/idle_timeout", NUMBER(idleTimeout, 10, 7 * 24 * 3600 * 1000)},
        {"server/shutdown_grace", NUMBER(shutdownGrace, 0, 600 * 1000)},
        {"server/max_connections", NUMBER(maxConnections, 1, 1000000)},
        {"server/max_connections_per_peer", NUMBER(maxConnectionsPerPeer, 1, 1000000)},
        {"login/threads", NUMBER(loginThreads, 1, 64)},
        {"login/queue", NUMBER(loginQueue, 0, 100000)},
        {"login/niceness", NUMBER(loginNiceness, 0, 19)},
        {"login/delay_after", NUMBER(loginDelayAfter, 1, 1000000)},
        {"login/lock_after", NUMBER(loginLockAfter, 1, 1000000)},
        {"login/peer_delay_after", NUMBER(peerDelayAfter, 1, 1000000)},
        {"login/peer_lock_after", NUMBER(peerLockAfter, 1, 1000000)},
        {"login/max_delay", NUMBER(loginMaxDelay, 1, 3600)},
        {"login/lock_seconds", NUMBER(loginLockSeconds, 1, 7 * 24 * 3600)},
        {"login/device_token_days", NUMBER(deviceTokenDays, 1, 3650)},
        {"login/log_interval", NUMBER(refusedLoginLogInterval, 1, 24 * 3600)},
        {"tls/require", FLAG(requireTls)},
        {"server/clock_file", TRIMMED(clockFile)},
        {"reminders/interval", NUMBER(reminderInterval, 0, 7 * 24 * 3600)},
        {"reminders/from", TRIMMED(reminderFrom)},
        {"log/file", TRIMMED(logFile)},
        {"log/format", setLogFormat},
    };
    return table;
}
#undef TEXT
#undef TRIMMED
#undef NUMBER
#undef FLAG

} // namespace

QString DatabaseSettings::describe() const
{
    if (isSqlite())
        return QStringLiteral("SQLite %1").arg(path);
    return QStringLiteral("PostgreSQL %1@%2:%3/%4").arg(user, host).arg(port).arg(name);
}

// Resolves Default from the host and port; it works on the current members at each call, so the
// order in which host, port and security were set does not matter.
MailSettings::Security MailSettings::effectiveSecurity() const
{
    // An explicit choice holds for any host, loopback included.
    if (security != Security::Default)
        return security;
    QHostAddress a;
    const bool loopback = smtpHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || (a.setAddress(smtpHost) && a.isLoopback());
    if (loopback)
        return Security::Opportunistic;
    // Port 465 is the one where TLS starts with the connection, before any SMTP command. Any other
    // port, the unset 0 included, gets STARTTLS: 587 gives StartTls, 465 gives Tls.
    return smtpPort == 465 ? Security::Tls : Security::StartTls;
}

// The minimum of 4 applies only to the automatic choice: 2 cores give 4 threads and 16 cores give
// 16, while a configured 1 stays 1.
int Settings::workerThreads() const { return threads > 0 ? threads : qMax(4, QThread::idealThreadCount()); }

// Without reports/dir this needs a QCoreApplication, which knows where the program lies.
QString Settings::reportDirectory() const
{
    if (!reportDir.isEmpty())
        return reportDir;
    // cleanPath() removes the ".." from the text alone, without looking at the disk: a program in
    // /usr/bin gives /usr/share/planning/reports.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/planning/reports"));
}

// Keys are matched exactly, case included. A second call with the same key replaces the first
// value, which is what lets load() apply its sources one after another.
void Settings::set(const QString &key, const QString &value)
{
    const auto it = settingTable().find(key);
    if (it == settingTable().end())
        throw ConfigError(QStringLiteral("unknown setting \"%1\"").arg(key).toStdString());
    (*it)(*this, key, value);
}

// On any error it throws, and the partly filled object is dropped, so a caller never gets settings
// from only some of the sources.
Settings Settings::load(const QString &configFile, const QProcessEnvironment &env,
                        const QMap<QString, QString> &commandLine)
{
    Settings s;
    // A file given by the caller replaces the one in PLANNING_CONFIG; the two are not merged. With
    // neither, the defaults, the environment and the command line are enough.
    const QString file = configFile.isEmpty() ? env.value(QStringLiteral("PLANNING_CONFIG")) : configFile;
    if (!file.isEmpty()) {
        // Checked beforehand because QSettings takes a missing file for an empty one and reports
        // no error; a mistyped path would otherwise start the server on its defaults.
        if (!QFileInfo(file).isFile())
            throw ConfigError(QStringLiteral("config file %1 not found").arg(file).toStdString());
        QSettings ini(file, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw ConfigError(QStringLiteral("config file %1 cannot be read").arg(file).toStdString());
        // allKeys() joins section and name with a slash, so "path" under [database] arrives as
        // "database/path", the form settingTable() uses. Every key in the file goes through set(),
        // so a misspelt one stops the loading instead of being ignored.
        for (const QString &key : ini.allKeys()) {
            try {
                // QSettings splits an unquoted value at commas
                const QVariant v = ini.value(key);
                // An unquoted value a,b arrives as the list "a" and "b" and is joined to "a,b"
                // again. Calling toString() on such a list would give an empty text and lose the
                // value, for instance a password with a comma in it.
                s.set(key,
                      v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString());
            } catch (const ConfigError &e) {
                // Puts the file name before the message, as in: FILE: server/threads: "x" is not a
                // number from 0 to 1024. Errors from the environment and the command line go out
                // without such a prefix and name the key, not the variable.
                throw ConfigError(QStringLiteral("%1: %2").arg(file, QString::fromUtf8(e.what())).toStdString());
            }
        }
    }
    // Runs after the file so that the variables win over it.
    for (const auto &[variable, key] : environmentKeys()) {
        const QString name = QString::fromLatin1(variable);
        // Tests whether the variable exists, not whether it has text, so an empty one is applied
        // too: an empty PLANNING_WEB_LISTEN turns the board off, while an empty PLANNING_THREADS
        // throws because it is no number.
        if (env.contains(name))
            s.set(QString::fromLatin1(key), env.value(name));
    }
    // Applied last, so the command line wins. The map goes through its keys in sorted order, which
    // has no effect on the result: each key occurs once and sets members that no other key sets.
    for (auto it = commandLine.begin(); it != commandLine.end(); ++it)
        s.set(it.key(), it.value());
    // a clock that a file sets would let whoever writes the file decide when mail goes
    if (!s.clockFile.isEmpty() && !s.testMethods)
        throw ConfigError("server/clock_file is only for tests: it needs server/test_methods");
    // The clock check comes after the last source because its two settings may come from different
    // ones, for example the clock file from the config file and the test flag from the
    // environment. Paths such as tls/cert are stored as text and not opened here, so a wrong one
    // passes this point.
    return s;
}

} // namespace server
