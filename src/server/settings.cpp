#include "server/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

namespace server {

namespace {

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
        {"PLANNING_LISTEN", "server/listen"},
        {"PLANNING_TLS_CERT", "tls/cert"},
        {"PLANNING_TLS_KEY", "tls/key"},
        {"PLANNING_SESSION_IDLE_TIMEOUT", "server/session_idle_timeout"},
        {"PLANNING_MAX_FRAME_SIZE", "server/max_frame_size"},
        {"PLANNING_READ_TIMEOUT", "server/read_timeout"},
        {"PLANNING_THREADS", "server/threads"},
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
        {"PLANNING_WEB_LISTEN", "web/listen"},
        {"PLANNING_WEB_CERT", "web/cert"},
        {"PLANNING_WEB_KEY", "web/key"},
        {"PLANNING_WEB_MAX_CONNECTIONS", "web/max_connections"},
        {"PLANNING_WEB_MAX_CONNECTIONS_PER_PEER", "web/max_connections_per_peer"},
        {"PLANNING_WEB_HANDSHAKE_TIMEOUT", "web/handshake_timeout"},
        {"PLANNING_WEB_REQUEST_DEADLINE", "web/request_deadline"},
        {"PLANNING_WEB_IDLE_TIMEOUT", "web/idle_timeout"},
        {"PLANNING_WEB_LOGIN_RATE", "web/login_rate"},
        {"PLANNING_WEB_LOGIN_RATE_TOTAL", "web/login_rate_total"},
    };
    return keys;
}

qint64 number(const QString &key, const QString &value, qint64 min, qint64 max);

// ADDRESS:PORT; "*" is any address, an empty address or "localhost" loopback; port 0 a free one
std::pair<QHostAddress, quint16> addressAndPort(const QString &key, const QString &value)
{
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        throw ConfigError(QStringLiteral("%1: \"%2\" is not ADDRESS:PORT").arg(key, value).toStdString());
    QString host = value.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    QHostAddress address;
    if (host.isEmpty() || host == QLatin1String("localhost"))
        address = QHostAddress(QHostAddress::LocalHost);
    else if (host == QLatin1String("*"))
        address = QHostAddress(QHostAddress::Any);
    else if (!address.setAddress(host))
        throw ConfigError(QStringLiteral("%1: \"%2\" is not an IP address").arg(key, host).toStdString());
    return {address, quint16(number(key, value.mid(colon + 1), 0, 65535))};
}

qint64 number(const QString &key, const QString &value, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok || n < min || n > max)
        throw ConfigError(QStringLiteral("%1: \"%2\" is not a number from %3 to %4")
                              .arg(key, value).arg(min).arg(max).toStdString());
    return n;
}

bool boolean(const QString &key, const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes"))
        return true;
    if (v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no") || v.isEmpty())
        return false;
    throw ConfigError(QStringLiteral("%1: \"%2\" is not true or false").arg(key, value).toStdString());
}

} // namespace

QString DatabaseSettings::describe() const
{
    if (isSqlite())
        return QStringLiteral("SQLite %1").arg(path);
    return QStringLiteral("PostgreSQL %1@%2:%3/%4").arg(user, host).arg(port).arg(name);
}

MailSettings::Security MailSettings::effectiveSecurity() const
{
    if (security != Security::Default)
        return security;
    QHostAddress a;
    const bool loopback = smtpHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                          || (a.setAddress(smtpHost) && a.isLoopback());
    if (loopback)
        return Security::Opportunistic;
    return smtpPort == 465 ? Security::Tls : Security::StartTls;
}

int Settings::workerThreads() const
{
    return threads > 0 ? threads : qMax(4, QThread::idealThreadCount());
}

QString Settings::reportDirectory() const
{
    if (!reportDir.isEmpty())
        return reportDir;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/planning/reports"));
}

void Settings::set(const QString &key, const QString &value)
{
    if (key == QLatin1String("database/driver")) {
        const QString d = value.trimmed().toLower();
        if (d == QLatin1String("sqlite"))
            database.driver = d;
        else if (d == QLatin1String("postgres") || d == QLatin1String("postgresql"))
            database.driver = QStringLiteral("postgres");
        else
            throw ConfigError(QStringLiteral("database/driver: \"%1\" is neither sqlite nor postgres")
                                  .arg(value).toStdString());
    } else if (key == QLatin1String("database/path")) {
        database.path = value;
    } else if (key == QLatin1String("database/host")) {
        database.host = value;
    } else if (key == QLatin1String("database/port")) {
        database.port = int(number(key, value, 1, 65535));
    } else if (key == QLatin1String("database/name")) {
        database.name = value;
    } else if (key == QLatin1String("database/user")) {
        database.user = value;
    } else if (key == QLatin1String("database/password")) {
        database.password = value;
    } else if (key == QLatin1String("database/lock_timeout")) {
        database.lockTimeout = int(number(key, value, 100, 3600 * 1000));
    } else if (key == QLatin1String("database/statement_timeout")) {
        database.statementTimeout = int(number(key, value, 100, 24 * 3600 * 1000));
    } else if (key == QLatin1String("server/listen")) {
        std::tie(listenAddress, listenPort) = addressAndPort(key, value);
    } else if (key == QLatin1String("web/listen")) {
        if (value.trimmed().isEmpty()) {
            webEnabled = false;
        } else {
            std::tie(webAddress, webPort) = addressAndPort(key, value);
            webEnabled = true;
        }
    } else if (key == QLatin1String("web/cert")) {
        webCert = value;
    } else if (key == QLatin1String("web/key")) {
        webKey = value;
    } else if (key == QLatin1String("web/max_connections")) {
        webMaxConnections = int(number(key, value, 1, 1000000));
    } else if (key == QLatin1String("web/max_connections_per_peer")) {
        webMaxConnectionsPerPeer = int(number(key, value, 1, 1000000));
    } else if (key == QLatin1String("web/handshake_timeout")) {
        webHandshakeTimeout = int(number(key, value, 10, 3600 * 1000));
    } else if (key == QLatin1String("web/request_deadline")) {
        webRequestDeadline = int(number(key, value, 10, 3600 * 1000));
    } else if (key == QLatin1String("web/idle_timeout")) {
        webIdleTimeout = int(number(key, value, 10, 24 * 3600 * 1000));
    } else if (key == QLatin1String("web/login_rate")) {
        webLoginRate = int(number(key, value, 1, 1000));
    } else if (key == QLatin1String("web/login_rate_total")) {
        webLoginRateTotal = int(number(key, value, 1, 10000));
    } else if (key == QLatin1String("tls/cert")) {
        tlsCert = value;
    } else if (key == QLatin1String("tls/key")) {
        tlsKey = value;
    } else if (key == QLatin1String("server/session_idle_timeout")) {
        sessionIdleTimeout = int(number(key, value, 1, 30 * 24 * 3600));
    } else if (key == QLatin1String("server/max_frame_size")) {
        maxFrameSize = number(key, value, 1024, qint64(1) << 30);
    } else if (key == QLatin1String("server/read_timeout")) {
        readTimeout = int(number(key, value, 10, 3600 * 1000));
    } else if (key == QLatin1String("server/threads")) {
        threads = int(number(key, value, 0, 1024));
    } else if (key == QLatin1String("server/test_methods")) {
        testMethods = boolean(key, value);
    } else if (key == QLatin1String("mail/smtp_host")) {
        mail.smtpHost = value.trimmed();
    } else if (key == QLatin1String("mail/smtp_port")) {
        mail.smtpPort = int(number(key, value, 1, 65535));
    } else if (key == QLatin1String("mail/smtp_security")) {
        const QString v = value.trimmed().toLower();
        if (v == QLatin1String("none"))
            mail.security = MailSettings::Security::None;
        else if (v == QLatin1String("starttls"))
            mail.security = MailSettings::Security::StartTls;
        else if (v == QLatin1String("tls"))
            mail.security = MailSettings::Security::Tls;
        else if (v.isEmpty() || v == QLatin1String("default"))
            mail.security = MailSettings::Security::Default;
        else
            throw ConfigError(QStringLiteral("mail/smtp_security: \"%1\" is none, starttls or tls").arg(value).toStdString());
    } else if (key == QLatin1String("mail/smtp_user")) {
        mail.smtpUser = value;
    } else if (key == QLatin1String("mail/smtp_password")) {
        mail.smtpPassword = value;
    } else if (key == QLatin1String("mail/envelope_sender")) {
        mail.envelopeSender = value.trimmed();
    } else if (key == QLatin1String("mail/ca_file")) {
        mail.caFile = value;
    } else if (key == QLatin1String("mail/timeout")) {
        mail.timeoutSeconds = int(number(key, value, 1, 600));
    } else if (key == QLatin1String("mail/purge_days")) {
        mail.purgeDays = int(number(key, value, 1, 3650));
    } else if (key == QLatin1String("reports/dir")) {
        reportDir = value;
    } else if (key == QLatin1String("mail/max_text")) {
        mail.maxTextLength = int(number(key, value, 1, 1000000));
    } else if (key == QLatin1String("mail/max_recipients")) {
        mail.maxRecipients = int(number(key, value, 1, 10000));
    } else if (key == QLatin1String("mail/sends_per_hour")) {
        mail.sendsPerHour = int(number(key, value, 1, 100000));
    } else if (key == QLatin1String("server/prelogin_max_frame_size")) {
        preLoginMaxFrameSize = number(key, value, 1024, qint64(1) << 30);
    } else if (key == QLatin1String("server/frame_deadline")) {
        frameDeadline = int(number(key, value, 10, 3600 * 1000));
    } else if (key == QLatin1String("server/prelogin_idle_timeout")) {
        preLoginIdleTimeout = int(number(key, value, 10, 24 * 3600 * 1000));
    } else if (key == QLatin1String("server/idle_timeout")) {
        idleTimeout = int(number(key, value, 10, 7 * 24 * 3600 * 1000));
    } else if (key == QLatin1String("server/shutdown_grace")) {
        shutdownGrace = int(number(key, value, 0, 600 * 1000));
    } else if (key == QLatin1String("server/max_connections")) {
        maxConnections = int(number(key, value, 1, 1000000));
    } else if (key == QLatin1String("server/max_connections_per_peer")) {
        maxConnectionsPerPeer = int(number(key, value, 1, 1000000));
    } else if (key == QLatin1String("login/threads")) {
        loginThreads = int(number(key, value, 1, 64));
    } else if (key == QLatin1String("login/queue")) {
        loginQueue = int(number(key, value, 0, 100000));
    } else if (key == QLatin1String("login/niceness")) {
        loginNiceness = int(number(key, value, 0, 19));
    } else if (key == QLatin1String("login/delay_after")) {
        loginDelayAfter = int(number(key, value, 1, 1000000));
    } else if (key == QLatin1String("login/lock_after")) {
        loginLockAfter = int(number(key, value, 1, 1000000));
    } else if (key == QLatin1String("login/peer_delay_after")) {
        peerDelayAfter = int(number(key, value, 1, 1000000));
    } else if (key == QLatin1String("login/peer_lock_after")) {
        peerLockAfter = int(number(key, value, 1, 1000000));
    } else if (key == QLatin1String("login/max_delay")) {
        loginMaxDelay = int(number(key, value, 1, 3600));
    } else if (key == QLatin1String("login/lock_seconds")) {
        loginLockSeconds = int(number(key, value, 1, 7 * 24 * 3600));
    } else if (key == QLatin1String("login/device_token_days")) {
        deviceTokenDays = int(number(key, value, 1, 3650));
    } else if (key == QLatin1String("login/log_interval")) {
        refusedLoginLogInterval = int(number(key, value, 1, 24 * 3600));
    } else if (key == QLatin1String("tls/require")) {
        requireTls = boolean(key, value);
    } else if (key == QLatin1String("server/clock_file")) {
        clockFile = value.trimmed();
    } else if (key == QLatin1String("reminders/interval")) {
        reminderInterval = int(number(key, value, 0, 7 * 24 * 3600));
    } else if (key == QLatin1String("reminders/from")) {
        reminderFrom = value.trimmed();
    } else {
        throw ConfigError(QStringLiteral("unknown setting \"%1\"").arg(key).toStdString());
    }
}

Settings Settings::load(const QString &configFile, const QProcessEnvironment &env,
                        const QMap<QString, QString> &commandLine)
{
    Settings s;
    const QString file = configFile.isEmpty() ? env.value(QStringLiteral("PLANNING_CONFIG")) : configFile;
    if (!file.isEmpty()) {
        if (!QFileInfo(file).isFile())
            throw ConfigError(QStringLiteral("config file %1 not found").arg(file).toStdString());
        QSettings ini(file, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw ConfigError(QStringLiteral("config file %1 cannot be read").arg(file).toStdString());
        for (const QString &key : ini.allKeys()) {
            try {
                // QSettings splits an unquoted value at commas
                const QVariant v = ini.value(key);
                s.set(key, v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(','))
                                                                : v.toString());
            } catch (const ConfigError &e) {
                throw ConfigError(QStringLiteral("%1: %2").arg(file, QString::fromUtf8(e.what())).toStdString());
            }
        }
    }
    for (const auto &[variable, key] : environmentKeys()) {
        const QString name = QString::fromLatin1(variable);
        if (env.contains(name))
            s.set(QString::fromLatin1(key), env.value(name));
    }
    for (auto it = commandLine.begin(); it != commandLine.end(); ++it)
        s.set(it.key(), it.value());
    // a clock that a file sets would let whoever writes the file decide when mail goes
    if (!s.clockFile.isEmpty() && !s.testMethods)
        throw ConfigError("server/clock_file is only for tests: it needs server/test_methods");
    return s;
}

} // namespace server
