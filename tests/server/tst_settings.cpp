// Where each setting comes from: config file, then environment, then command line.

#include "server/settings.h"

#include <QTemporaryDir>
#include <QTest>

using server::ConfigError;
using server::Settings;

namespace {

// "K=V;K=V" into a map
QMap<QString, QString> pairs(const QString &text)
{
    // Empty parts are skipped, so "" gives an empty map and a trailing semicolon does no harm. A
    // key given twice keeps its last value.
    QMap<QString, QString> m;
    // The key ends at the first '=' and the value is everything after it, so
    // "PLANNING_DATABASE_PASSWORD=s3cr=t" gives the value "s3cr=t". "PLANNING_WEB_LISTEN=" stays
    // in the map with an empty value, which the row that turns the web board off again relies on.
    // A value can't contain a semicolon.
    for (const QString &p : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        m.insert(p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1));
    return m;
}

// Runs Settings::load on one combination of the three sources. The ini text becomes a real file in
// dir, the env text an environment and the cmd text a map keyed by setting name, such as
// server/listen. An empty ini passes an empty path, which stands for no config file being named. A
// ConfigError goes through to the caller.
Settings load(const QTemporaryDir &dir, const QString &ini, const QString &env, const QString &cmd)
{
    QString file;
    if (!ini.isEmpty()) {
        file = dir.filePath(QStringLiteral("planning.ini"));
        // The file object lives only in this block, so its destructor has flushed and closed the
        // file before Settings::load opens it by name.
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(ini.toUtf8());
    }
    // Starts out empty rather than as a copy of the process's environment, so PLANNING_ variables
    // set on the machine running the tests can't change a result.
    QProcessEnvironment e;
    const QMap<QString, QString> vars = pairs(env);
    for (auto it = vars.begin(); it != vars.end(); ++it)
        e.insert(it.key(), it.value());
    return Settings::load(file, e, pairs(cmd));
}

// Turns one setting into text so that a single table can check strings, numbers, flags and enums
// with the same comparison. The names are the table's own short ones, not the keys of the config
// file: "port" is the listening port, "pg-port" the database's.
QString field(const Settings &s, const QString &name)
{
    if (name == QLatin1String("driver"))
        return s.database.driver;
    if (name == QLatin1String("path"))
        return s.database.path;
    if (name == QLatin1String("password"))
        return s.database.password;
    if (name == QLatin1String("pg-port"))
        return QString::number(s.database.port);
    if (name == QLatin1String("address"))
        return s.listenAddress.toString();
    if (name == QLatin1String("port"))
        return QString::number(s.listenPort);
    if (name == QLatin1String("idle"))
        return QString::number(s.sessionIdleTimeout);
    if (name == QLatin1String("lock-timeout"))
        return QString::number(s.database.lockTimeout);
    if (name == QLatin1String("statement-timeout"))
        return QString::number(s.database.statementTimeout);
    if (name == QLatin1String("test-methods"))
        return s.testMethods ? QStringLiteral("on") : QStringLiteral("off");
    // Only Full is told apart; whatever else the enum holds reads as "normal".
    if (name == QLatin1String("synchronous"))
        return s.database.synchronous == server::DatabaseSettings::Sync::Full ? QStringLiteral("full")
                                                                              : QStringLiteral("normal");
    if (name == QLatin1String("clock"))
        return s.clockFile;
    // Format and destination in one text, with an empty file name shown as "stderr", so the
    // default reads "text stderr".
    if (name == QLatin1String("log"))
        return QStringLiteral("%1 %2").arg(s.logJson ? QStringLiteral("json") : QStringLiteral("text"),
                                           s.logFile.isEmpty() ? QStringLiteral("stderr") : s.logFile);
    if (name == QLatin1String("reminder-interval"))
        return QString::number(s.reminderInterval);
    // Goes through webCertFile() and webKeyFile() rather than plain fields, because the rows below
    // check which certificate these two pick. While the board is disabled the address and
    // certificate are left out, and the text is just "off".
    if (name == QLatin1String("web"))
        return s.webEnabled ? QStringLiteral("%1:%2 %3 %4")
                                  .arg(s.webAddress.toString())
                                  .arg(s.webPort)
                                  .arg(s.webCertFile(), s.webKeyFile())
                            : QStringLiteral("off");
    // The order is total connections/connections per peer, handshake timeout, request deadline,
    // idle timeout, login rate. "8/2 500 600 700 1" therefore means 8 in total, 2 per peer, 500,
    // 600 and 700 for the three times and 1 for the rate.
    if (name == QLatin1String("web-limits"))
        return QStringLiteral("%1/%2 %3 %4 %5 %6")
            .arg(s.webMaxConnections)
            .arg(s.webMaxConnectionsPerPeer)
            .arg(s.webHandshakeTimeout)
            .arg(s.webRequestDeadline)
            .arg(s.webIdleTimeout)
            .arg(s.webLoginRate);
    // No row expects "?", so a mistyped field name in the table fails its row instead of passing
    // unnoticed.
    return QStringLiteral("?");
}

} // namespace

// Two tables carry most of the checks: precedence loads a combination of sources and compares one
// resulting setting, while refused loads one that must end in a ConfigError and looks for a piece
// of its message. Each row has a temporary directory of its own, so no config file is left over
// for the next one.
class tst_Settings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row holds the text of the three sources, the name field() understands and the text it must
    // return. A new setting needs a branch in field() before it can have a row here.
    void precedence_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Holds two different ports: 1111 inside server/listen and 6000 in database/port. The rows
        // that use it can thus show one being overridden while the other stays.
        const QString ini = QStringLiteral("[server]\nlisten=127.0.0.1:1111\n[database]\ndriver=postgres\nport=6000\n");
        QTest::newRow("defaults") << ""
                                  << ""
                                  << ""
                                  << "port"
                                  << "7600";
        QTest::newRow("default address is loopback") << ""
                                                     << ""
                                                     << ""
                                                     << "address"
                                                     << "127.0.0.1";
        QTest::newRow("default driver") << ""
                                        << ""
                                        << ""
                                        << "driver"
                                        << "sqlite";
        QTest::newRow("test methods off unless asked") << ""
                                                       << ""
                                                       << ""
                                                       << "test-methods"
                                                       << "off";
        QTest::newRow("config file") << ini << ""
                                     << ""
                                     << "port"
                                     << "1111";
        QTest::newRow("environment over config") << ini << "PLANNING_LISTEN=127.0.0.1:2222"
                                                 << ""
                                                 << "port"
                                                 << "2222";
        // The same setting comes from all three sources with a different port in each: 1111 in the
        // file, 2222 in the environment, 3333 on the command line. The result tells which one won.
        QTest::newRow("command line over environment") << ini << "PLANNING_LISTEN=127.0.0.1:2222"
                                                       << "server/listen=127.0.0.1:3333"
                                                       << "port"
                                                       << "3333";
        // Sources are merged key by key. The environment replaces server/listen only, so the
        // database port still comes from the file.
        QTest::newRow("config kept where nothing overrides") << ini << "PLANNING_LISTEN=127.0.0.1:2222"
                                                             << ""
                                                             << "pg-port"
                                                             << "6000";
        QTest::newRow("environment driver over config") << ini << "PLANNING_DATABASE_DRIVER=sqlite"
                                                        << ""
                                                        << "driver"
                                                        << "sqlite";
        // USE_PLANNING_CONFIG is not a setting but a mark for precedence(), which swaps it for
        // PLANNING_CONFIG with the real path. The path can't be written here because the temporary
        // directory doesn't exist yet.
        QTest::newRow("config named by PLANNING_CONFIG") << ini << "USE_PLANNING_CONFIG=1"
                                                         << ""
                                                         << "driver"
                                                         << "postgres";
        // INI readers such as QSettings take an unquoted comma as a list separator; the password
        // must still come out as one string with its commas.
        QTest::newRow("password with commas") << "[database]\npassword=a,b,c\n"
                                              << ""
                                              << ""
                                              << "password"
                                              << "a,b,c";
        QTest::newRow("password from environment") << ""
                                                   << "PLANNING_DATABASE_PASSWORD=s3cr=t"
                                                   << ""
                                                   << "password"
                                                   << "s3cr=t";
        // 0 is a valid value and must not be mistaken for a missing port, which would give the
        // default 7600.
        QTest::newRow("port 0 picks one") << ""
                                          << ""
                                          << "server/listen=127.0.0.1:0"
                                          << "port"
                                          << "0";
        // The brackets keep the address's own colons apart from the one before the port, and they
        // are not part of the resulting address.
        QTest::newRow("IPv6 address") << ""
                                      << ""
                                      << "server/listen=[::1]:7601"
                                      << "address"
                                      << "::1";
        QTest::newRow("idle timeout") << ""
                                      << "PLANNING_SESSION_IDLE_TIMEOUT=90"
                                      << ""
                                      << "idle"
                                      << "90";
        QTest::newRow("test methods on") << ""
                                         << "PLANNING_TEST_METHODS=1"
                                         << ""
                                         << "test-methods"
                                         << "on";
        QTest::newRow("lock wait bounded by default") << ""
                                                      << ""
                                                      << ""
                                                      << "lock-timeout"
                                                      << "10000";
        QTest::newRow("statement bounded by default") << ""
                                                      << ""
                                                      << ""
                                                      << "statement-timeout"
                                                      << "120000";
        QTest::newRow("commits synced by default") << ""
                                                   << ""
                                                   << ""
                                                   << "synchronous"
                                                   << "full";
        QTest::newRow("commits synced at checkpoints") << "[database]\nsynchronous=Normal\n"
                                                       << ""
                                                       << ""
                                                       << "synchronous"
                                                       << "normal";
        QTest::newRow("lock timeout") << "[database]\nlock_timeout=2500\n"
                                      << ""
                                      << ""
                                      << "lock-timeout"
                                      << "2500";
        // A certificate alone doesn't open the board; only a listening address does.
        QTest::newRow("web board off by default") << ""
                                                  << "PLANNING_TLS_CERT=c.pem"
                                                  << ""
                                                  << "web"
                                                  << "off";
        // The web section has no certificate here, so the one under tls is used. The address "*"
        // comes out as 0.0.0.0.
        QTest::newRow("web board on the binary protocol's certificate") << "[tls]\ncert=c.pem\nkey=k.pem\n"
                                                                        << "PLANNING_WEB_LISTEN=*:8443"
                                                                        << ""
                                                                        << "web"
                                                                        << "0.0.0.0:8443 c.pem k.pem";
        // The board's own pair wins over the tls one. Port 0 counts as an address given, so the
        // board is on.
        QTest::newRow("web board with its own certificate")
            << "[web]\nlisten=127.0.0.1:0\ncert=w.pem\nkey=wk.pem\n[tls]\ncert=c.pem\n"
            << ""
            << ""
            << "web"
            << "127.0.0.1:0 w.pem wk.pem";
        // A variable that is set but empty overrides the file's address, which is different from a
        // variable that is absent.
        QTest::newRow("web board turned off again") << "[web]\nlisten=127.0.0.1:8443\n"
                                                    << "PLANNING_WEB_LISTEN="
                                                    << ""
                                                    << "web"
                                                    << "off";
        QTest::newRow("web limits by default") << ""
                                               << ""
                                               << ""
                                               << "web-limits"
                                               << "500/50 10000 30000 60000 4";
        // Half of the limits come from the file and half from the environment, each with a value
        // of its own, so two limits swapped on the way would show.
        QTest::newRow("web limits set")
            << "[web]\nmax_connections=8\nhandshake_timeout=500\nidle_timeout=700\n"
            << "PLANNING_WEB_MAX_CONNECTIONS_PER_PEER=2;PLANNING_WEB_REQUEST_DEADLINE=600;PLANNING_WEB_LOGIN_RATE=1"
            << ""
            << "web-limits"
            << "8/2 500 600 700 1";
        QTest::newRow("statement timeout from environment") << ""
                                                            << "PLANNING_DATABASE_STATEMENT_TIMEOUT=30000"
                                                            << ""
                                                            << "statement-timeout"
                                                            << "30000";
        QTest::newRow("system clock by default") << ""
                                                 << ""
                                                 << ""
                                                 << "clock"
                                                 << "";
        // The clock file and the permission to use it come from different sources, so the check
        // that ties them together has to run on the merged result. The refused table has the same
        // clock file without test methods.
        QTest::newRow("test clock once test methods are on, whatever the source") << "[server]\nclock_file=/tmp/agora\n"
                                                                                  << "PLANNING_TEST_METHODS=1"
                                                                                  << ""
                                                                                  << "clock"
                                                                                  << "/tmp/agora";
        QTest::newRow("reminders every five minutes") << ""
                                                      << ""
                                                      << ""
                                                      << "reminder-interval"
                                                      << "300";
        // 0 is accepted here and means off, whereas -1 is refused in the table below.
        QTest::newRow("reminders off") << ""
                                       << "PLANNING_REMINDERS_INTERVAL=0"
                                       << ""
                                       << "reminder-interval"
                                       << "0";
        QTest::newRow("log as text on stderr") << ""
                                               << ""
                                               << ""
                                               << "log"
                                               << "text stderr";
        QTest::newRow("log as JSON to a file") << "[log]\nformat=JSON\nfile=/var/log/planning/server.log\n"
                                               << ""
                                               << ""
                                               << "log"
                                               << "json /var/log/planning/server.log";
    }

    void precedence()
    {
        QFETCH(QString, ini);
        QFETCH(QString, env);
        QFETCH(QString, cmd);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The first load is called only because it writes planning.ini; its result is dropped.
        // Clearing ini afterwards makes the second load pass an empty path, so the file can be
        // found only through PLANNING_CONFIG. The file name must stay the one load() uses.
        if (env.startsWith(QLatin1String("USE_PLANNING_CONFIG"))) {
            // the file is found through the environment instead of --config
            load(dir, ini, {}, {});
            env = QStringLiteral("PLANNING_CONFIG=") + dir.filePath(QStringLiteral("planning.ini"));
            ini.clear();
        }
        const Settings s = load(dir, ini, env, cmd);
        // The leading :: is needed because the QFETCH variable named field hides the function.
        QCOMPARE(::field(s, field), expected);
    }

    // The message column is a part of the expected error, not the whole. Some rows give only the
    // setting's name, which leaves the wording free but makes sure the user is told which setting
    // is at fault.
    void refused_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("message");
        // A mistyped key stops the load; ignored, it would leave the default in force without a
        // word.
        QTest::newRow("unknown key") << "[server]\nlistn=1\n"
                                     << ""
                                     << "unknown setting \"server/listn\"";
        QTest::newRow("synchronous off") << "[database]\nsynchronous=off\n"
                                         << ""
                                         << "database/synchronous: \"off\" is neither full nor normal";
        QTest::newRow("port out of range") << ""
                                           << "PLANNING_LISTEN=127.0.0.1:70000"
                                           << "not a number from 0 to 65535";
        QTest::newRow("address without port") << ""
                                              << "PLANNING_LISTEN=127.0.0.1"
                                              << "not ADDRESS:PORT";
        // Host names are not looked up: the listening address has to be a literal IP address.
        QTest::newRow("host name for address") << ""
                                               << "PLANNING_LISTEN=example.org:1"
                                               << "not an IP address";
        QTest::newRow("web address without port") << ""
                                                  << "PLANNING_WEB_LISTEN=localhost"
                                                  << "web/listen: \"localhost\" is not ADDRESS:PORT";
        QTest::newRow("unknown driver") << ""
                                        << "PLANNING_DATABASE_DRIVER=oracle"
                                        << "neither sqlite nor postgres";
        QTest::newRow("frame size too small") << ""
                                              << "PLANNING_MAX_FRAME_SIZE=10"
                                              << "server/max_frame_size";
        // An empty path means no file, but a file that is named has to exist.
        QTest::newRow("missing config file") << ""
                                             << "PLANNING_CONFIG=/nonexistent/planning.ini"
                                             << "not found";
        QTest::newRow("not a Boolean") << ""
                                       << "PLANNING_TEST_METHODS=maybe"
                                       << "not true or false";
        QTest::newRow("web board without a login rate") << ""
                                                        << "PLANNING_WEB_LOGIN_RATE=0"
                                                        << "web/login_rate";
        QTest::newRow("unbounded lock wait") << ""
                                             << "PLANNING_DATABASE_LOCK_TIMEOUT=0"
                                             << "database/lock_timeout";
        QTest::newRow("test clock in production") << ""
                                                  << "PLANNING_CLOCK_FILE=/tmp/agora"
                                                  << "needs server/test_methods";
        QTest::newRow("negative reminder interval") << ""
                                                    << "PLANNING_REMINDERS_INTERVAL=-1"
                                                    << "reminders/interval";
        QTest::newRow("unknown log format") << ""
                                            << "PLANNING_LOG_FORMAT=xml"
                                            << "log/format: \"xml\" is text or json";
    }

    void refused()
    {
        QFETCH(QString, ini);
        QFETCH(QString, env);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // QFAIL returns from the function when the load succeeds. Only ConfigError is caught, so
        // an exception of another type is not taken for a proper refusal.
        try {
            load(dir, ini, env, {});
            QFAIL("accepted");
        } catch (const ConfigError &e) {
            // The text is read as UTF-8, and the whole message is printed when the expected part
            // isn't in it.
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
        }
    }

    void passwordNotInDescription()
    {
        QTemporaryDir dir;
        const Settings s = load(dir, {},
                                QStringLiteral("PLANNING_DATABASE_DRIVER=postgres;PLANNING_DATABASE_PASSWORD=hunter2;"
                                               "PLANNING_DATABASE_USER=planner;PLANNING_DATABASE_NAME=menus"),
                                {});
        // Finding the user name first shows that the description does hold connection details, so
        // the missing password below is not just the effect of an empty text.
        QVERIFY(s.database.describe().contains(QStringLiteral("planner")));
        QVERIFY(!s.database.describe().contains(QStringLiteral("hunter2")));
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
