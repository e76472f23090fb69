#pragma once
// The planning-server command line:
//   planning-server [serve] [--port-file FILE] [--web-port-file FILE]
//                                           serve calls until SIGTERM or SIGINT (SIGHUP
//                                           reopens log/file, or stops without one); once
//                                           listening, write the port number (decimal text
//                                           and a newline) to FILE, through FILE.tmp renamed;
//                                           the same for the web board (web/listen)
//                                           and the metrics (--metrics-port-file, metrics/listen);
//                                           under a service manager, notify it (ServiceNotifier)
//   planning-server init [--demo | --scale N]  create or migrate the database (and add the demo
//                                           company, or one of N branches for benchmarks)
//   planning-server migrate [--dry-run] [--no-backup] [--backup-dir DIR]
//                                           apply the migrations not applied yet, after a
//                                           copy of the database (named with both schema
//                                           versions); refused while another process uses
//                                           the database and on a schema newer than this
//                                           build's; --dry-run lists them and changes nothing
//   planning-server backup --to FILE        a consistent copy while servers serve (SQLite:
//                                           online backup, checked; PostgreSQL: pg_dump)
//   planning-server restore --from FILE [--replace]
//                                           an SQLite backup into --database, refused while
//                                           the database is in use; --replace keeps a copy
//                                           of the database it replaces
//   planning-server operator add CODE --name NAME [--email E] [--branch CDFILIAL ...] --password-stdin
// with the common options --config, --database, --driver, --pg-host, --pg-port, --pg-name,
// --pg-user, --listen, --tls-cert, --tls-key. The database password comes only from the
// config file or PLANNING_DATABASE_PASSWORD.

#include <QStringList>

namespace server {

struct Settings;

class ServerApp {
public:
    // Needs a QCoreApplication. Returns the exit code: 0 done, 1 failed, 2 bad usage.
    int run(const QStringList &arguments);

private:
    int serve(const Settings &settings, const QString &portFile, const QString &webPortFile,
              const QString &metricsPortFile);
    int init(const Settings &settings, bool demo, int scale);
    int migrate(const Settings &settings, bool dryRun, bool backup);
    int backup(const Settings &settings, const QString &to);
    int restore(const Settings &settings, const QString &from, bool replace);
    int addOperator(const Settings &settings, const QString &code, const QString &name, const QString &email,
                    const QStringList &branches);
};

} // namespace server
