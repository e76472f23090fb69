#pragma once
// What the server is configured with. Sources, each overriding the one before: the config
// file (INI), the environment (PLANNING_*), the command line. All three use the same keys.

#include <QHostAddress>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>

#include <stdexcept>

namespace server {

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DatabaseSettings {
    QString driver = QStringLiteral("sqlite");  // "sqlite" or "postgres"
    QString path;                               // SQLite file
    QString host = QStringLiteral("127.0.0.1"); // PostgreSQL
    int port = 5432;
    QString name;
    QString user;
    QString password; // from the config file or the environment only
    // Bounds on waiting, in ms: for a row lock held by another connection (on SQLite, the
    // write lock), and for one statement (PostgreSQL only). A call that runs into either is
    // answered with "tente novamente" instead of holding its client indefinitely.
    int lockTimeout = 10000;
    int statementTimeout = 120000;
    // Report and catalogue queries run on a connection of their own that can only read what
    // reports may read (on PostgreSQL the role the migrations make, named after the database:
    // see reportRoleName), each within a time budget (ms) and caps on its result, checked
    // while the rows are read.
    QString reportPassword; // that role's password; from the config file or the environment only
    int reportStatementTimeout = 30000;
    int reportMaxRows = 100000;
    qint64 reportMaxBytes = 16 * 1024 * 1024;
    // Full: a commit is on disk before the call is answered (SQLite synchronous=FULL; on
    // PostgreSQL the sessions keep synchronous_commit on). Normal: on SQLite the last commits
    // before a power cut or an operating-system crash may be lost (never a half of one); on
    // PostgreSQL the database's own synchronous_commit decides.
    enum class Sync { Full, Normal };
    Sync synchronous = Sync::Full;
    // Where migrate writes the copy it takes before changing the schema; empty: beside the
    // SQLite file, or the current folder for PostgreSQL.
    QString backupDir;

    bool isSqlite() const { return driver == QLatin1String("sqlite"); }
    QString describe() const; // for messages: never contains the password
};

// The SMTP server through which the server sends the mail to headquarters. The password
// comes from the config file or the environment; it is never logged.
struct MailSettings {
    enum class Security { Default, None, StartTls, Tls, Opportunistic };
    QString smtpHost;                      // empty: the server sends no mail
    int smtpPort = 0;                      // 0: 465 with tls, else 25
    Security security = Security::Default; // default: STARTTLS required unless on loopback
    QString smtpUser;
    QString smtpPassword;
    // The sender of every mail the server sends (envelope and From); the operator's name is
    // its display name and the address the operator typed its Reply-To. Empty: no mail to
    // headquarters by SMTP.
    QString envelopeSender;
    QString caFile; // extra CA certificates for the SMTP server
    int timeoutSeconds = 30;
    int purgeDays = 7; // registrations not sent are deleted after this many days
    int maxTextLength = 4000;
    int maxRecipients = 20; // recipients of one mail to headquarters by SMTP
    int sendsPerHour = 20;  // mails to headquarters by SMTP per operator in the last hour

    // Default resolved: opportunistic STARTTLS on loopback, required STARTTLS elsewhere.
    Security effectiveSecurity() const;
};

struct Settings {
    DatabaseSettings database;
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 listenPort = 7600; // 0: pick a free one
    QString tlsCert;
    QString tlsKey;
    int sessionIdleTimeout = 8 * 3600; // seconds
    qsizetype maxFrameSize = 16 * 1024 * 1024;
    // A large result of rows goes out in parts of about this many bytes while its rows are
    // read, to a client that reads replies in parts. A QByteArray grows to the next power of
    // two: a part's buffers of up to 64 KiB stay below the C library's threshold for an
    // allocation mapped of its own (memory.h), come from the heap and cost no page faults.
    qsizetype replyPartSize = 48 * 1024;
    // Until a connection has shown a valid session (logged in, or a call carrying one),
    // its frames may be this big; a bigger one is read only once a session at its head
    // checks out.
    qsizetype preLoginMaxFrameSize = 64 * 1024;
    int readTimeout = 30000;           // ms without progress on a partly received frame
    int frameDeadline = 60000;         // ms from a frame's first byte to its last
    int preLoginIdleTimeout = 60000;   // ms a connection without a session may sit idle
    int idleTimeout = 2 * 3600 * 1000; // ms a connection with a session may sit idle
    // On SIGTERM, calls in flight have this long (ms) to end; then their statements are
    // interrupted and they answer "servidor encerrando". The process ends at the latest
    // ShutdownHardStop ms later, whatever still runs.
    int shutdownGrace = 2000;
    static constexpr int ShutdownHardStop = 2000;
    int maxConnections = 2000;
    int maxConnectionsPerPeer = 200;
    // Logins and Autoriza (argon2id: about 0.1 s and 64 MiB each) run on a pool of their
    // own; a call that finds its queue full is answered "servidor ocupado" at once.
    int loginThreads = 2;
    int loginQueue = 32;
    // The login threads' niceness (0 to 19): hashing sharing a core with a data call gives way.
    int loginNiceness = 19;
    // Failed passwords per operator and per peer address: from delayAfter failures on,
    // each further attempt waits (1, 2, 4 ... s, at most maxDelay) or is refused; from
    // lockAfter on, the operator or peer is locked for lockSeconds. Counts reset on a
    // successful login and lapse lockSeconds after the last failure.
    int loginDelayAfter = 3;
    int loginLockAfter = 10;
    int peerDelayAfter = 10;
    int peerLockAfter = 50;
    int loginMaxDelay = 30;     // s
    int loginLockSeconds = 900; // s
    // A device token (see DeviceTokens) lasts this long after the login that issued it.
    int deviceTokenDays = 30;
    // Refused logins are logged as one line per peer and this many seconds.
    int refusedLoginLogInterval = 60;
    // Plain TCP from addresses other than loopback is refused when TLS is on.
    bool requireTls = false;
    int threads = 0; // 0: one per core, at least 4
    // How long (us) a call that only reads may run on the thread that read it before it
    // starts again on a worker (Method::readsOnly; SQLite only); 0: such calls go to a worker
    // at once. It is also how long such a call holds up the other clients of that thread.
    int ioBudget = 250;
    bool testMethods = false; // Server.sleep and Server.runReminders, for the tests
    // A file holding the date-time the server takes as now for the deadline reminders;
    // accepted only together with testMethods. Empty: the system clock.
    QString clockFile;
    MailSettings mail;
    // Deadline reminders: a round every reminderInterval seconds (0: this server sends
    // none), mail from reminderFrom (empty: mail.envelopeSender; both empty: none sent).
    int reminderInterval = 300;
    QString reminderFrom;
    // The installed report definitions, whose queries the server runs for hosts; empty:
    // ../share/planning/reports beside the program.
    QString reportDir;
    // The read-only status board over HTTPS, off unless web/listen is set. Its certificate
    // and key default to the binary protocol's (tls/cert, tls/key); it never serves plain HTTP.
    bool webEnabled = false;
    QHostAddress webAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 webPort = 0; // 0: pick a free one
    QString webCert;
    QString webKey;
    // The board's own caps and deadlines (a browser holds several keep-alive connections, the
    // binary protocol's caps do not count them). A connection over a cap is closed before its
    // TLS handshake. Times in ms.
    int webMaxConnections = 500;
    int webMaxConnectionsPerPeer = 50;
    int webHandshakeTimeout = 10000; // from accepting the connection to the end of its handshake
    int webRequestDeadline = 30000;  // from a request's first byte to its answer
    int webIdleTimeout = 60000;      // without a request, after the handshake or an answer
    // Password checks per second on the board's thread (argon2id, about 0.1 s each) for one
    // address and in all; a login beyond them is answered 503 "servidor ocupado" without a
    // check, so pages keep loading. A login with a valid device cookie takes from neither.
    int webLoginRate = 4;
    int webLoginRateTotal = 8; // the same for the whole board
    // Threads that make the board's answers, each with its own database connection: so many
    // pages are made at once, the requests beyond wait (up to web/max_connections of them).
    int webWorkers = 4;
    int webPageSize = 100; // lines of the board per page
    // The log: a file to append to (reopened on SIGHUP), else stderr; lines as text or JSON.
    QString logFile;
    bool logJson = false;

    // The metrics endpoint (Prometheus text format), off unless metrics/listen is set; an
    // address left out is loopback. HTTPS with the board's certificate when one is set.
    bool metricsEnabled = false;
    QHostAddress metricsAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 metricsPort = 0;

    QString webCertFile() const { return webCert.isEmpty() ? tlsCert : webCert; }
    QString webKeyFile() const { return webKey.isEmpty() ? tlsKey : webKey; }
    bool tlsEnabled() const { return !tlsCert.isEmpty() || !tlsKey.isEmpty(); }
    int workerThreads() const;
    QString reportDirectory() const;

    // Keys: database/driver, database/path, database/host, database/port, database/name,
    // database/user, database/password, database/lock_timeout, database/statement_timeout, server/listen (ADDR:PORT), tls/cert, tls/key,
    // reports/database_password, reports/statement_timeout (ms), reports/max_rows, reports/max_bytes,
    // server/session_idle_timeout, server/max_frame_size, server/reply_part_size, server/read_timeout,
    // server/threads, server/io_budget (us), server/test_methods, server/prelogin_max_frame_size,
    // server/frame_deadline, server/prelogin_idle_timeout, server/idle_timeout,
    // server/shutdown_grace, server/max_connections, server/max_connections_per_peer, login/threads, login/queue,
    // login/delay_after, login/lock_after, login/peer_delay_after, login/peer_lock_after,
    // login/max_delay, login/lock_seconds, login/device_token_days, login/log_interval, tls/require, mail/smtp_host, mail/smtp_port,
    // mail/smtp_security (none, starttls, tls), mail/smtp_user, mail/smtp_password,
    // mail/envelope_sender, mail/ca_file, mail/timeout (seconds), mail/purge_days,
    // mail/max_text, mail/max_recipients, mail/sends_per_hour, reports/dir, web/listen (ADDR:PORT; empty: no board), web/cert, web/key,
    // web/max_connections, web/max_connections_per_peer, web/handshake_timeout,
    // web/request_deadline, web/idle_timeout, web/login_rate, web/login_rate_total, web/workers,
    // web/page_size, metrics/listen (ADDR:PORT or :PORT; empty: off), server/clock_file,
    // reminders/interval (seconds), reminders/from, log/file, log/format (text, json).
    // Throws ConfigError for an unknown key or a bad value.
    void set(const QString &key, const QString &value);

    // configFile may be empty (then PLANNING_CONFIG names it, if set). commandLine holds
    // the keys given on the command line. Throws ConfigError also for settings that do not
    // go together (server/clock_file without server/test_methods).
    static Settings load(const QString &configFile, const QProcessEnvironment &env,
                         const QMap<QString, QString> &commandLine);
};

} // namespace server
