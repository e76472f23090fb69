/*
 * Runs report queries under tighter limits than the server's own statements, on a separate
 * connection that can reach only the report tables. runReportQuery() takes the connection from the
 * Storage and calls run(), which writes the caller's branches where the SQLite views or the
 * PostgreSQL policies read them, starts the time budget, executes the text and passes the rows
 * through a RowCollector. ReportError means that the query was refused, cut short or failed, and
 * StorageError that the connection or the server could not serve it. The branch list must be in
 * place before the query starts, because the row filter depends on it.
 */
#include "server/storage/report_connection.h"

#include "server/rdm/common/packet_query.h"
#include "server/storage/report_access.h"
#include "server/storage/row_reader.h"
#include "server/storage/statement_interrupts.h"
#include "server/storage/storage.h"
#include "server/storage/transaction.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTimeZone>

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <optional>

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

// Formats milliseconds for the messages, with the decimal comma of Portuguese: 30000 gives "30"
// and 1500 gives "1,5".
QString seconds(int ms)
{
    return ms % 1000 == 0 ? QString::number(ms / 1000)
                          : QString::number(ms / 1000.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString timeMessage(const DatabaseSettings &s)
{
    return QStringLiteral(
               "A consulta passou do tempo limite de %1 s e foi interrompida; restrinja os critérios do relatório.")
        .arg(seconds(s.reportStatementTimeout));
}

QString refusedMessage(const QString &detail)
{
    return QStringLiteral(
               "A consulta usa tabelas, colunas, funções ou comandos que as consultas de relatório não podem usar (%1).")
        .arg(detail);
}

// A query stopped because the server is stopping fails as the connection's other statements
// do then, so that the call is answered "servidor encerrando".
void refuseWhenStopping(const Storage &owner)
{
    if (owner.stopping())
        throw StorageError("the server is stopping: report query not run or interrupted");
}

// The rows of one result, counted as they arrive: a result past the caps stops the query.
class RowCollector {
public:
    // Keeps a reference, so the settings must outlive the collector; both run() methods pass their
    // own member.
    explicit RowCollector(const DatabaseSettings &s) : m_settings(s) {}

    void setFields(QList<wire::FieldDef> fields) { m_packet.fields = std::move(fields); }
    bool hasFields() const { return !m_packet.fields.isEmpty(); }
    const QList<wire::FieldDef> &fields() const { return m_packet.fields; }

    // False, and the row dropped, once the row or byte cap is passed.
    bool add(wire::Row row)
    {
        // An estimate of the memory held, not of the bytes sent: 32 for the row, 32 for each value
        // and 2 for each UTF-16 unit of text. An integer beside a five-letter text counts 32 + 32
        // + 32 + 10 = 106.
        qint64 bytes = 32;
        for (const wire::Value &v : row)
            bytes += 32 + (v.isText() ? 2 * v.toText().size() : 0);
        m_bytes += bytes;
        // Tested before the row is stored, so exactly reportMaxRows rows fit: with a cap of 1000
        // the 1001st row is the one refused. The whole query then fails with the message; a
        // shortened result is not handed out as if it were complete.
        if (qint64(m_packet.rows.size()) >= m_settings.reportMaxRows) {
            m_cap = QStringLiteral(
                        "A consulta passou de %1 linhas e foi interrompida; restrinja os critérios do relatório.")
                        .arg(m_settings.reportMaxRows);
            return false;
        }
        if (m_bytes > m_settings.reportMaxBytes) {
            m_cap =
                QStringLiteral(
                    "O resultado da consulta passou de %1 KiB e foi interrompido; restrinja os critérios do relatório.")
                    .arg(m_settings.reportMaxBytes / 1024);
            return false;
        }
        m_packet.rows.push_back(std::move(row));
        return true;
    }
    QString capMessage() const { return m_cap; }

    // A text field is as long as its longest value.
    wire::DataPacket take()
    {
        // Sizes are known only once all rows are in, so this belongs after the last add(). The
        // packet is moved out, which leaves the collector spent.
        for (qsizetype c = 0; c < m_packet.fields.size(); ++c) {
            wire::FieldDef &def = m_packet.fields[c];
            if (def.type != wire::FieldType::String)
                continue;
            // Starts at 1 so that a text column without rows, or with empty texts alone, still
            // gets a usable size. Values of 2 and 4 characters give 4.
            int longest = 1;
            for (const wire::Row &r : m_packet.rows)
                longest = std::max(longest, int(r[std::size_t(c)].toText().size()));
            def.size = longest;
        }
        return std::move(m_packet);
    }

private:
    const DatabaseSettings &m_settings;
    wire::DataPacket m_packet;
    qint64 m_bytes = 0;
    QString m_cap;
};

// ---------------------------------------------------------------- SQLite

// What the authorizer and the progress handler look at. Trusted while the server itself sets
// the connection up or writes the caller's branches.
struct SqliteGuard {
    // Starts true because setUp() must create tables and views, which authorize() would otherwise
    // refuse. Afterwards only writeBranches() raises it, for the length of its own statements.
    bool trusted = true;
    Clock::time_point deadline = Clock::time_point::max();
    bool timedOut = false;
    // Points into the list that reportTables() returns, which therefore has to stay in place while
    // the guard is in use.
    QHash<QByteArray, const ReportTable *> tables; // upper case
    QSet<QByteArray> views;                        // the temporary views, upper case
    QSet<QByteArray> functions;                    // lower case
    QByteArray denied;                             // the last refusal, for the message

    // Decides one column read from the schema and the view it comes through. A plain FILIOPER
    // finds the temporary view, so db is "temp" and the read passes; the view's own read of
    // main.FILIOPER passes because view names it; main.FILIOPER written out in the query has no
    // such view and is refused.
    bool mayRead(const char *table, const char *column, const char *db, const char *view) const
    {
        const QByteArray t = QByteArray(table).toUpper();
        if (!db)
            return true; // a common table expression of the query's own
        if (qstrcmp(db, "temp") == 0)
            return t == ReportBranchTable || views.contains(t); // the caller's branch list, our views
        if (qstrcmp(db, "main") != 0)
            return false;
        if (view && views.contains(QByteArray(view).toUpper()))
            return true; // our views, which hold only the allowed rows and columns
        const auto it = tables.constFind(t);
        // Reached by direct reads of the main schema. A table with a view of its own is refused
        // here even for allowed columns, so its rows can only come through the filter; tables not
        // in the list are refused as well.
        if (it == tables.cend() || (*it)->byBranch || views.contains(t))
            return false;
        return (*it)->columns.isEmpty() || (*it)->columns.contains(QString::fromUtf8(column), Qt::CaseInsensitive);
    }
};

// SQLite calls this while it prepares a statement, so a refusal shows up as a failed prepare() and
// no row is read. SQLITE_DENY fails the whole statement, where SQLITE_IGNORE would quietly turn
// the column into NULL. The refused name is kept in denied for failed() to report.
int authorize(void *data, int action, const char *a, const char *b, const char *db, const char *view)
{
    auto *g = static_cast<SqliteGuard *>(data);
    if (g->trusted)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_READ:
        if (g->mayRead(a, b, db, view))
            return SQLITE_OK;
        g->denied = QByteArray(a) + '.' + QByteArray(b);
        return SQLITE_DENY;
    case SQLITE_FUNCTION:
        if (g->functions.contains(QByteArray(b).toLower()))
            return SQLITE_OK;
        g->denied = QByteArray(b) + "()";
        return SQLITE_DENY;
    default: g->denied = "comando " + QByteArray::number(action); return SQLITE_DENY;
    }
}

// A non-zero return makes SQLite abandon the running statement with an interrupt error. timedOut
// tells failed() that the clock caused it and not a server that is stopping.
int progress(void *data)
{
    auto *g = static_cast<SqliteGuard *>(data);
    if (g->trusted || Clock::now() < g->deadline)
        return 0;
    g->timedOut = true;
    return 1;
}

// Holds a Qt connection by name and looks it up at each use instead of keeping a QSqlDatabase
// member, since Qt wants no copies left when removeDatabase() is called. SQLite keeps a raw
// pointer to m_guard, so close() must detach it before the object goes.
class SqliteReports final : public ReportConnection {
public:
    SqliteReports(const DatabaseSettings &settings, Storage &owner, const QString &name)
        : m_settings(settings),
          m_owner(owner),
          m_name(name)
    {
        for (const ReportTable &t : reportTables())
            m_guard.tables.insert(t.name.toUpper().toUtf8(), &t);
        for (const QString &f : reportFunctions())
            m_guard.functions.insert(f.toUtf8());
        // The destructor does not run when a constructor throws, so a half-made connection has to
        // be taken down here or its name would stay registered with Qt.
        try {
            setUp();
        } catch (...) {
            close();
            throw;
        }
    }

    ~SqliteReports() override { close(); }

    bool healthy() const override { return true; }

    void setUp()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(m_settings.path);
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(m_settings.lockTimeout));
        if (!db.open())
            fail(QStringLiteral("cannot open %1 read-only: %2").arg(m_settings.path, db.lastError().text()));
        // Qt returns the native handle as a pointer wrapped in a QVariant. The type name is
        // compared before the cast, because another driver would put something else there.
        const QVariant v = db.driver()->handle();
        m_handle = v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(v.constData())
                                                                         : nullptr;
        if (!m_handle)
            fail(QStringLiteral("no SQLite handle"));
        // The out variables tested below start at the unwanted value. If SQLite does not know a
        // setting and leaves its variable alone, on stays 0, for example, and the connection is
        // given up.
        int on = 0;
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_DEFENSIVE, 1, &on);
        int off = 1, extensionsOff = 1, schemaOff = 1;
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &off);
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &extensionsOff);
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &schemaOff);
        if (on != 1 || off != 0 || extensionsOff != 0)
            fail(QStringLiteral("SQLite refused the defensive settings"));
        // These limits bound what one query text may cost to parse and run. They hold for the
        // whole connection, so the view definitions and branch inserts below have to fit in them
        // too.
        sqlite3_limit(m_handle, SQLITE_LIMIT_LENGTH, 1000000); // one text or blob, in bytes
        sqlite3_limit(m_handle, SQLITE_LIMIT_SQL_LENGTH, 200000);
        sqlite3_limit(m_handle, SQLITE_LIMIT_COLUMN, 500);
        sqlite3_limit(m_handle, SQLITE_LIMIT_EXPR_DEPTH, 200);
        sqlite3_limit(m_handle, SQLITE_LIMIT_COMPOUND_SELECT, 100);
        sqlite3_limit(m_handle, SQLITE_LIMIT_FUNCTION_ARG, 32);
        sqlite3_limit(m_handle, SQLITE_LIMIT_ATTACHED, 0);
        sqlite3_limit(m_handle, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
        sqlite3_limit(m_handle, SQLITE_LIMIT_VARIABLE_NUMBER, 256);
        sqlite3_limit(m_handle, SQLITE_LIMIT_TRIGGER_DEPTH, 1);

        // Views of the same names in the temporary schema, which unqualified names find
        // first: the branch tables' rows of the listed branches, OPERADOR's allowed columns.
        trustedExec(QStringLiteral("CREATE TEMP TABLE %1 (CDFILIAL text NOT NULL PRIMARY KEY)")
                        .arg(QLatin1String(ReportBranchTable)));
        // Shared by the filtered views. It reads the temporary table at query time, so a new
        // branch list takes effect without creating the views again.
        const QString listed =
            QStringLiteral("CDFILIAL IN (SELECT CDFILIAL FROM temp.%1)").arg(QLatin1String(ReportBranchTable));
        for (const ReportTable &t : reportTables()) {
            // A table with neither a branch filter nor a column list gets no view: queries read it
            // straight from main, and mayRead() lets them.
            if (!t.byBranch && t.columns.isEmpty())
                continue;
            const QString columns = t.columns.isEmpty() ? QStringLiteral("*") : t.columns.join(QStringLiteral(", "));
            const QString select = t.name == QLatin1String("FILIOPER")
                ? reportBranchLinks(m_owner.dialect(), QStringLiteral("main"), listed)
                : QStringLiteral("SELECT %1 FROM main.%2%3")
                      .arg(columns, t.name, t.byBranch ? QStringLiteral(" WHERE ") + listed : QString());
            trustedExec(QStringLiteral("CREATE TEMP VIEW %1 AS %2").arg(t.name, select));
            // From here on mayRead() accepts the view and refuses the table of the same name when
            // it is read directly.
            m_guard.views.insert(t.name.toUpper().toUtf8());
        }
        sqlite3_set_authorizer(m_handle, authorize, &m_guard);
        // Looks at the clock every 1000 or so virtual machine instructions, often enough for a
        // long scan or sort that has not yet produced a row.
        sqlite3_progress_handler(m_handle, 1000, progress, &m_guard);
        // Must come last: after this, a CREATE would be refused by the authorizer just installed.
        m_guard.trusted = false;
        if (StatementInterrupts *interrupts = m_owner.interrupts()) {
            sqlite3 *handle = m_handle; // safe from any thread while the connection is open
            m_interrupt = interrupts->add([handle] { sqlite3_interrupt(handle); });
        }
    }

    void close()
    {
        // The registered callback holds the raw handle, so it is withdrawn before the database
        // closes. The handle is null when setUp() failed early, and then there are no hooks to
        // detach.
        m_interrupt.reset();
        if (m_handle) {
            sqlite3_set_authorizer(m_handle, nullptr, nullptr);
            sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
        }
        {
            // The inner block makes this copy go out of scope before removeDatabase(), which
            // otherwise warns that the connection is still in use.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

    wire::DataPacket run(const QString &sql, const QVariantList &values, const QStringList &branches) override
    {
        refuseWhenStopping(m_owner);
        writeBranches(branches);
        // What a previous query left here would make failed() blame this one for a refusal or a
        // timeout that was not its own.
        m_guard.denied.clear();
        m_guard.timedOut = false;
        // The budget starts before prepare() and covers execution and the reading of rows, but not
        // the writing of the branches. EndBudget lifts it on every way out, exceptions included.
        m_guard.deadline = Clock::now() + std::chrono::milliseconds(m_settings.reportStatementTimeout);
        struct EndBudget {
            SqliteGuard &g;
            ~EndBudget() { g.deadline = Clock::time_point::max(); }
        } end{m_guard};

        QSqlQuery q(QSqlDatabase::database(m_name, false));
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            failed(q);
        const QVariant handle = q.result()->handle();
        auto *statement = handle.isValid() ? *static_cast<sqlite3_stmt *const *>(handle.constData()) : nullptr;
        // A second test besides the authorizer: SQLite itself must say that the compiled statement
        // writes nothing. A missing statement handle is refused in the same way.
        if (!statement || !sqlite3_stmt_readonly(statement))
            throw ReportError(ReportError::Kind::Refused,
                              QStringLiteral("A consulta não é uma consulta só de leitura."));
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            failed(q);

        RowCollector rows(m_settings);
        // The column types are settled once from the record and then used for every row, so the
        // values of a column match the field declared for it.
        const QSqlRecord record = q.record();
        QList<wire::FieldDef> fields;
        for (int c = 0; c < record.count(); ++c)
            fields << modules::field(record.fieldName(c), wire::fieldTypeOf(record.field(c).metaType()));
        rows.setFields(fields);
        std::vector<wire::FieldType> types;
        for (const wire::FieldDef &f : fields)
            types.push_back(f.type);
        while (q.next()) {
            wire::Row row;
            row.reserve(types.size());
            for (std::size_t i = 0; i < types.size(); ++i)
                row.push_back(modules::columnValue(q, int(i), types[i]));
            if (!rows.add(std::move(row)))
                throw ReportError(ReportError::Kind::Failed, rows.capMessage());
            // The progress handler runs only while SQLite is executing. This check also counts the
            // time spent converting and storing rows between steps.
            if (Clock::now() >= m_guard.deadline) {
                refuseWhenStopping(m_owner);
                throw ReportError(ReportError::Kind::Failed, timeMessage(m_settings));
            }
        }
        // next() returns false both at the end and on an error. Without this test an interrupted
        // query would pass for a complete, shorter result.
        if (q.lastError().isValid())
            failed(q);
        return rows.take();
    }

private:
    [[noreturn]] static void fail(const QString &what)
    {
        throw StorageError(QStringLiteral("report connection: %1").arg(what).toStdString());
    }

    // The order matters: stopping the server and passing the deadline both reach SQLite as an
    // interrupt, so the specific causes are tested before the general message.
    [[noreturn]] void failed(const QSqlQuery &q)
    {
        refuseWhenStopping(m_owner);
        if (m_guard.timedOut)
            throw ReportError(ReportError::Kind::Failed, timeMessage(m_settings));
        if (q.lastError().nativeErrorCode() == QString::number(SQLITE_AUTH) || !m_guard.denied.isEmpty())
            throw ReportError(ReportError::Kind::Refused, refusedMessage(QString::fromUtf8(m_guard.denied)));
        throw ReportError(ReportError::Kind::Failed, QStringLiteral("A consulta falhou: %1").arg(q.lastError().text()));
    }

    // Needs the guard to be trusted, since the CREATE, DELETE and INSERT statements sent through
    // it are ones authorize() refuses to a query. Failures are StorageErrors, because the text is
    // the server's own.
    void trustedExec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.prepare(sql))
            fail(QStringLiteral("%1: %2").arg(sql, q.lastError().text()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            fail(QStringLiteral("%1: %2").arg(sql, q.lastError().text()));
    }

    // Rewrites the list only when it differs from the last one written; the same branches in
    // another order count as different. CDFILIAL is the primary key, so a list with a duplicate
    // fails at the insert.
    void writeBranches(const QStringList &branches)
    {
        if (m_written && branches == m_branches)
            return;
        m_guard.trusted = true;
        // Takes the trust back even if a statement below throws, so that no query text can run
        // while the authorizer lets everything through.
        struct Untrust {
            SqliteGuard &g;
            ~Untrust() { g.trusted = false; }
        } untrust{m_guard};
        // Cleared first and set again only at the end: after a failure halfway the next call
        // writes the whole list again, even if the branches are the same.
        m_written = false;
        trustedExec(QStringLiteral("DELETE FROM temp.%1").arg(QLatin1String(ReportBranchTable)));
        for (const QString &b : branches)
            trustedExec(
                QStringLiteral("INSERT INTO temp.%1 (CDFILIAL) VALUES (?)").arg(QLatin1String(ReportBranchTable)), {b});
        m_branches = branches;
        m_written = true;
    }

    DatabaseSettings m_settings;
    Storage &m_owner;
    QString m_name;
    sqlite3 *m_handle = nullptr;
    SqliteGuard m_guard;
    QStringList m_branches;
    bool m_written = false;
    StatementInterrupts::Registration m_interrupt;
};

// ---------------------------------------------------------------- PostgreSQL

wire::FieldType typeOfOid(Oid oid)
{
    // PostgreSQL's built-in types have the same OID on every server, so the numbers can be written
    // here. A type not listed travels as text, just as the server prints it.
    switch (oid) {
    case 16: return wire::FieldType::Boolean;
    case 20:
    case 21:
    case 23:
    case 26: return wire::FieldType::Integer;
    case 700:
    case 701:
    case 1700: return wire::FieldType::Float;
    case 1082: return wire::FieldType::Date;
    case 1114:
    case 1184: return wire::FieldType::DateTime;
    default: return wire::FieldType::String;
    }
}

// Reads row 0 because in single-row mode each result carries one row. Values arrive in text
// format, as run() asks for with its last argument.
wire::Value pgValue(const PGresult *r, int column, wire::FieldType type)
{
    if (PQgetisnull(r, 0, column))
        return wire::Value();
    const char *text = PQgetvalue(r, 0, column);
    switch (type) {
    case wire::FieldType::Boolean: return wire::Value(text[0] == 't');
    case wire::FieldType::Integer: return wire::Value(qint64(QByteArray(text).toLongLong()));
    case wire::FieldType::Float: return wire::Value(QByteArray(text).toDouble());
    case wire::FieldType::Date: return wire::Value(QDate::fromString(QString::fromLatin1(text), Qt::ISODate));
    case wire::FieldType::DateTime: {
        // "YYYY-MM-DD HH:MM:SS[.ffffff][+HH]", in the session's zone, which is this process's
        QString s = QString::fromLatin1(text);
        s[10] = QLatin1Char('T');
        const QRegularExpression offset(QStringLiteral("[+-]\\d\\d(:?\\d\\d)?$"));
        // For "2024-05-06 07:08:09.123456-03" the part from position 19 is ".123456-03", which
        // ends in the offset "-03". It has no minutes, so ":00" is appended to make the form that
        // Qt parses.
        const auto m = offset.match(s.mid(19));
        QDateTime dt;
        if (m.hasMatch()) {
            QString withOffset = s;
            if (m.captured(1).isEmpty())
                withOffset += QStringLiteral(":00");
            dt = QDateTime::fromString(withOffset, Qt::ISODateWithMs).toLocalTime();
        } else {
            // 23 characters reach to the milliseconds, "2024-05-06T07:08:09.123"; further digits
            // are dropped.
            dt = QDateTime::fromString(s.left(23), Qt::ISODateWithMs);
        }
        return wire::Value(dt);
    }
    case wire::FieldType::String:
    case wire::FieldType::FixedString: break;
    }
    return wire::Value(QString::fromUtf8(text));
}

struct ResultFree {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;
struct ConnectionFree {
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct CancelFree {
    void operator()(PGcancel *c) const { PQfreeCancel(c); }
};

// Works over two connections: the owner's, with the server's role, writes the branch list, and its
// own, with the report role, runs the query. The backend's process id links the two. After
// broken() there is no connection left and healthy() returns false.
class PostgresReports final : public ReportConnection {
public:
    PostgresReports(const DatabaseSettings &settings, Storage &owner) : m_settings(settings), m_owner(owner)
    {
        // The names are computed by the database, so they match those the migration made from the
        // same expressions. 53 characters plus the ten of "_relatorio" stay within PostgreSQL's
        // usual 63.
        QSqlQuery who = owner.exec(QStringLiteral("SELECT %1, current_user, current_schema(), %2")
                                       .arg(QLatin1String(ReportRoleNameSql), QLatin1String(ReportSchemaNameSql)));
        if (!who.next())
            fail(QStringLiteral("no role name"));
        const QString role = who.value(0).toString(), serverRole = who.value(1).toString(),
                      schema = who.value(2).toString(), reportSchema = who.value(3).toString();
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        // The schema goes unquoted into the options string, where a space would begin another
        // option and a comma another schema. The report schema is the start of this name plus a
        // plain suffix, so one test covers both.
        if (!plain.match(schema).hasMatch())
            fail(QStringLiteral("the schema %1 is not a plain name").arg(schema));
        // With a statement timeout of 30000 and a lock timeout of 5000, the session gets 30000,
        // 5000 and 31000 for idling in a transaction. The lock timeout is capped at the budget, as
        // waiting longer would serve no purpose.
        const int budget = settings.reportStatementTimeout;
        // the session's defaults, which RESET and DISCARD ALL come back to
        const QByteArray options =
            QStringLiteral("-c statement_timeout=%1 -c lock_timeout=%2 -c idle_in_transaction_session_timeout=%3"
                           " -c default_transaction_read_only=on -c TimeZone=%4 -c search_path=%5")
                .arg(budget)
                .arg(std::min(budget, settings.lockTimeout))
                .arg(budget + 1000)
                .arg(QString::fromUtf8(QTimeZone::systemTimeZoneId()),
                     // the report schema's FILIOPER first (report_access.h)
                     QStringLiteral("%1,%2").arg(reportSchema, schema))
                .toUtf8();
        // Named variables and not temporaries, because the arrays below keep bare pointers into
        // them until the connection is made.
        const QByteArray host = settings.host.toUtf8(), port = QByteArray::number(settings.port),
                         name = settings.name.toUtf8(), user = role.toUtf8(),
                         password = settings.reportPassword.toUtf8();
        std::vector<const char *> keys{"host",
                                       "port",
                                       "dbname",
                                       "user",
                                       "connect_timeout",
                                       "keepalives",
                                       "keepalives_idle",
                                       "client_encoding",
                                       "application_name",
                                       "options"};
        std::vector<const char *> vals{
            host.constData(), port.constData(),   name.constData(),   user.constData(), "10", "1", "30",
            "UTF8",           "planning-reports", options.constData()};
        // Left out when empty, so that libpq can look for a password in its usual places, such as
        // the password file.
        if (!password.isEmpty()) {
            keys.push_back("password");
            vals.push_back(password.constData());
        }
        keys.push_back(nullptr);
        vals.push_back(nullptr);
        // The final 0 turns off the expansion of dbname, so the database name is taken literally
        // even if it looks like a connection string.
        m_conn.reset(PQconnectdbParams(keys.data(), vals.data(), 0));
        if (PQstatus(m_conn.get()) != CONNECTION_OK)
            fail(QStringLiteral("cannot log in as %1: %2")
                     .arg(role, QString::fromUtf8(PQerrorMessage(m_conn.get())).trimmed()));
        // a role that may do more than read is not used, whatever made it so
        const QByteArray server = serverRole.toUtf8();
        const char *param[] = {server.constData()};
        // Superusers and BYPASSRLS roles are not held by row-level security, and a member of the
        // server's role could switch to it; any of these would undo the branch filter. Only a
        // clear "f" is accepted, so a failed check also ends the connection.
        Result check(PQexecParams(m_conn.get(),
                                  "SELECT r.rolsuper OR r.rolbypassrls OR pg_has_role(current_user, $1::name, 'MEMBER')"
                                  " FROM pg_roles r WHERE r.rolname = current_user",
                                  1, nullptr, param, nullptr, nullptr, 0));
        if (PQresultStatus(check.get()) != PGRES_TUPLES_OK || PQntuples(check.get()) != 1
            || qstrcmp(PQgetvalue(check.get(), 0, 0), "f") != 0)
            fail(QStringLiteral("the role %1 may do more than read what reports read").arg(role));
        m_pid = PQbackendPID(m_conn.get());
        m_cancel.reset(PQgetCancel(m_conn.get()));
        if (StatementInterrupts *interrupts = owner.interrupts(); interrupts && m_cancel) {
            PGcancel *cancel = m_cancel.get(); // a request on a connection of its own: thread-safe
            m_interrupt = interrupts->add([cancel] {
                char error[256];
                PQcancel(cancel, error, sizeof error);
            });
        }
    }

    // Reports the state libpq last saw and does not ask the server, so a link that dropped while
    // idle is noticed only by the next query.
    bool healthy() const override { return m_conn && PQstatus(m_conn.get()) == CONNECTION_OK; }

    wire::DataPacket run(const QString &sql, const QVariantList &values, const QStringList &branches) override
    {
        refuseWhenStopping(m_owner);
        writeBranches(branches);
        const QByteArray text = numberedParams(sql);
        const PostgresParams params(values);
        // This form of the protocol accepts a single statement, so a text with a second one after
        // a semicolon is rejected by the server.
        if (!PQsendQueryParams(m_conn.get(), text.constData(), int(params.values.size()), nullptr, params.values.data(),
                               nullptr, nullptr, 0))
            broken();
        // Has to follow the send at once, before the first result is fetched. Without it libpq
        // would hold the entire result in memory before the caps could be applied.
        PQsetSingleRowMode(m_conn.get());

        RowCollector rows(m_settings);
        std::vector<wire::FieldType> types;
        QByteArray sqlState;
        QString error;
        bool stopped = false;
        // the server's statement_timeout should end it first; this is the client's own bound
        m_deadline = Clock::now() + std::chrono::milliseconds(m_settings.reportStatementTimeout + 500);
        m_cancelled = false;
        // Runs until there is no further result, even after a cap or an error: libpq takes no new
        // command, and so no reset(), before the current one is drained.
        while (Result r = nextResult()) {
            const ExecStatusType status = PQresultStatus(r.get());
            // A query without rows still sends one final result with its columns, so an empty
            // report has its fields too.
            if ((status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) && types.empty()
                && PQnfields(r.get()) > 0) {
                QList<wire::FieldDef> fields;
                for (int c = 0; c < PQnfields(r.get()); ++c) {
                    types.push_back(typeOfOid(PQftype(r.get(), c)));
                    fields << modules::field(QString::fromUtf8(PQfname(r.get(), c)), types.back());
                }
                rows.setFields(fields);
            }
            if (status == PGRES_SINGLE_TUPLE && !stopped) {
                wire::Row row;
                row.reserve(types.size());
                for (std::size_t c = 0; c < types.size(); ++c)
                    row.push_back(pgValue(r.get(), int(c), types[c]));
                // After the cancel, rows already on their way are still read by the loop but no
                // longer collected.
                if (!rows.add(std::move(row))) {
                    stopped = true;
                    cancel();
                }
            } else if (status == PGRES_FATAL_ERROR && error.isEmpty()) {
                sqlState = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
                error = QString::fromUtf8(PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY));
            }
        }
        // Done before the outcome is judged, so the session is back at its start whichever
        // exception follows.
        reset();
        // Comes before the timeout test because cancel() was called for the cap as well:
        // m_cancelled is set then, and the user would be told about time instead of size.
        if (stopped)
            throw ReportError(ReportError::Kind::Failed, rows.capMessage());
        // A stopping server cancels the query through m_interrupt, which produces the same state
        // 57014 as a timeout, so it must be recognised first.
        if (!error.isEmpty())
            refuseWhenStopping(m_owner);
        if (m_cancelled || sqlState == "57014")
            throw ReportError(ReportError::Kind::Failed, timeMessage(m_settings));
        if (sqlState == "42501" || sqlState == "25006")
            throw ReportError(ReportError::Kind::Refused, refusedMessage(error));
        if (sqlState == "55P03")
            throw ReportError(
                ReportError::Kind::Failed,
                QStringLiteral("A consulta esperou por dados em uso por outra operação; tente novamente."));
        if (!error.isEmpty())
            throw ReportError(ReportError::Kind::Failed, QStringLiteral("A consulta falhou: %1").arg(error));
        return rows.take();
    }

private:
    [[noreturn]] static void fail(const QString &what)
    {
        throw StorageError(QStringLiteral("report connection: %1").arg(what).toStdString());
    }

    // The message is copied while the connection still exists. The interrupt callback holds the
    // cancel object's pointer, so it is withdrawn before that object is freed. The StorageError
    // thrown here is what gives runReportQuery() reason to try again.
    [[noreturn]] void broken()
    {
        const QString why = QString::fromUtf8(PQerrorMessage(m_conn.get())).trimmed();
        m_interrupt.reset();
        m_cancel.reset();
        m_conn.reset();
        fail(QStringLiteral("lost: %1").arg(why));
    }

    // Only asks the server to stop: the query may still finish or send more rows, so the caller
    // has to go on reading results.
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        char why[256];
        if (PGcancel *c = PQgetCancel(m_conn.get())) {
            PQcancel(c, why, sizeof why);
            PQfreeCancel(c);
        }
        // what is still on its way must arrive soon, or the connection goes
        m_deadline = Clock::now() + std::chrono::seconds(2);
    }

    // The next result, waiting no longer than the deadline; a query past it is cancelled.
    Result nextResult()
    {
        // Allows two waits. With a timeout of 30000 ms the first ends 30500 ms after the send and
        // leads to a cancel, which sets a new deadline 2 s ahead; if that passes too, the
        // connection is dropped.
        while (PQisBusy(m_conn.get())) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
            if (left <= 0) {
                if (m_cancelled)
                    broken();
                cancel();
                continue;
            }
            pollfd fd{PQsocket(m_conn.get()), POLLIN, 0};
            // A poll that times out or is interrupted by a signal is no error: the loop comes
            // round and looks at the deadline again. PQisBusy() changes its answer only after
            // PQconsumeInput() has taken in what arrived.
            if (::poll(&fd, 1, int(left)) < 0 && errno != EINTR)
                broken();
            if (!PQconsumeInput(m_conn.get()))
                broken();
        }
        return Result(PQgetResult(m_conn.get()));
    }

    // Back to the session's start: no transaction, no settings, locks, temporary tables or
    // prepared statements the text made.
    void reset()
    {
        // DISCARD ALL is not allowed inside a transaction block, so one left open or failed by the
        // query has to end first.
        if (PQtransactionStatus(m_conn.get()) != PQTRANS_IDLE)
            Result(PQexec(m_conn.get(), "ROLLBACK"));
        Result done(PQexec(m_conn.get(), "DISCARD ALL"));
        if (PQresultStatus(done.get()) != PGRES_COMMAND_OK)
            broken();
    }

    // The rows the policies let this backend see: written by the server's own role, which
    // the report role cannot write.
    void writeBranches(const QStringList &branches)
    {
        if (m_written && branches == m_branches)
            return;
        // Stays false if a statement below throws, so the next call does not mistake the old list
        // for the current one.
        m_written = false;
        const QString table = QLatin1String(ReportBranchTable);
        Transaction t(m_owner);
        if (m_branches.isEmpty()) // first use: the lists of backends gone (their process ids come back)
            m_owner.exec(
                QStringLiteral("DELETE FROM %1 WHERE NRPROCESSO NOT IN (SELECT pid FROM pg_stat_activity)").arg(table));
        // Process ids are reused, so rows under this id may come from an earlier backend. The
        // cleanup above keeps them, because the id is active again. With an empty branch list
        // nothing is inserted and this backend has no branch listed.
        m_owner.exec(QStringLiteral("DELETE FROM %1 WHERE NRPROCESSO = ?").arg(table), {m_pid});
        for (const QString &b : branches)
            m_owner.exec(QStringLiteral("INSERT INTO %1 (NRPROCESSO, CDFILIAL) VALUES (?, ?)").arg(table), {m_pid, b});
        // The query runs in another session, which sees only committed rows, so the commit has to
        // come before run() sends it.
        t.commit();
        m_branches = branches;
        m_written = true;
    }

    DatabaseSettings m_settings;
    Storage &m_owner;
    std::unique_ptr<PGconn, ConnectionFree> m_conn;
    std::unique_ptr<PGcancel, CancelFree> m_cancel;
    int m_pid = 0;
    QStringList m_branches;
    bool m_written = false;
    // Set by run(), moved forward by cancel() and watched by nextResult().
    Clock::time_point m_deadline;
    bool m_cancelled = false;
    StatementInterrupts::Registration m_interrupt; // last: goes first, before the cancel and the connection
};

} // namespace

// The connection name serves only SQLite, where Qt registers connections by name; the PostgreSQL
// one goes through libpq directly. Both constructors throw when the setup fails, so a returned
// connection has passed its checks.
std::unique_ptr<ReportConnection> ReportConnection::open(const DatabaseSettings &settings, Storage &owner,
                                                         const QString &connectionName)
{
    if (settings.isSqlite())
        return std::make_unique<SqliteReports>(settings, owner, connectionName);
    return std::make_unique<PostgresReports>(settings, owner);
}

// Gives a StorageError one second try, for instance after an idle link was lost; a second failure
// goes to the caller. The text may therefore run twice, which is acceptable because it only reads.
wire::DataPacket runReportQuery(Storage &storage, const QString &sql, const QVariantList &values,
                                const QStringList &branches)
{
    try {
        return storage.reportConnection().run(sql, values, branches);
    } catch (const StorageError &) {
        // While the server is stopping another attempt would only be refused again, so the first
        // error goes out unchanged.
        if (storage.stopping())
            throw;
        // a broken connection is replaced by reportConnection()
    }
    return storage.reportConnection().run(sql, values, branches);
}

} // namespace server
