#pragma once
// The connection on which report and catalogue queries run: it can read what reportTables()
// lists, of the branch tables only the caller's rows, and nothing else, whatever the text.
// One per worker thread, opened on first use by the thread's Storage, reset after every call.
//
// PostgreSQL: libpq itself, logged in as the report role (report_access.h), the statement
// sent alone through the extended protocol (a text of several commands is refused by the
// server), its rows read one at a time; the session's timeouts are startup options, so that
// the DISCARD ALL after each call (which also drops advisory locks, temporary tables and
// settings the text made) brings them back.
// SQLite: the database opened read-only, an authorizer allowing SELECT, reads of the listed
// tables and columns and the listed functions only, DEFENSIVE on, the FTS3 tokenizer and
// extensions off, limits on lengths, and a progress handler that stops a statement at the
// time budget.
//
// In both, the budget and the caps on rows and bytes are checked while the rows are read.

#include "server/settings.h"

#include "wire/packet.h"

#include <QStringList>
#include <QVariantList>

#include <memory>
#include <stdexcept>

namespace server {

class Storage;

// A report query refused or stopped, with the text the operator reads.
class ReportError : public std::runtime_error {
public:
    enum class Kind { Refused, Failed };
    ReportError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()),
          m_kind(kind),
          m_message(message)
    {
    }
    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

class ReportConnection {
public:
    // owner: the thread's own connection, through which the PostgreSQL branch list is written.
    // Throws StorageError when the connection cannot be opened or is not safe to use.
    static std::unique_ptr<ReportConnection> open(const DatabaseSettings &settings, Storage &owner,
                                                  const QString &connectionName);
    virtual ~ReportConnection() = default;

    // Runs one query (positional '?' parameters, values in order) for a caller holding
    // branches, within the settings' budget and caps. Throws ReportError; StorageError when
    // the connection itself failed.
    virtual wire::DataPacket run(const QString &sql, const QVariantList &values, const QStringList &branches) = 0;

    // False once the connection broke; the owner then opens a new one.
    virtual bool healthy() const = 0;
};

// Runs the query on storage's report connection; when the connection failed under it (a
// report query of another thread may end backends of the same role), once more, on a new
// connection if that one broke: the query only reads. Throws ReportError, StorageError.
wire::DataPacket runReportQuery(Storage &storage, const QString &sql, const QVariantList &values,
                                const QStringList &branches);

} // namespace server
