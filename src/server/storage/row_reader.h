#pragma once
// The rows of one statement read cell by cell, without a QVariant per cell: on SQLite through
// the C API under the Qt driver's connection (the statement kept for the next run), on
// PostgreSQL through libpq on the same connection, in binary, in one reply. For the few
// statements whose rows run to the hundreds of thousands.

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct sqlite3_stmt;
struct pg_result;

namespace server {

class Storage;

class RowReader {
public:
    // Runs sql, '?' placeholders bound from params in order (texts, dates, numbers, nulls).
    // Throws StorageError.
    RowReader(Storage &storage, const QString &sql, const QVariantList &params);
    ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    // To the next row: false after the last. Throws StorageError.
    bool next();

    bool isNull(int column) const;
    std::string_view text(int column) const; // UTF-8; empty for a null
    double real(int column) const;           // a floating-point or integer column
    qint64 integer(int column) const;
    // A date column as days since 2000-01-01, so that days compare and subtract as numbers.
    qint32 day(int column) const;

private:
    sqlite3_stmt *m_sqlite = nullptr;
    std::unique_ptr<pg_result, void (*)(pg_result *)> m_postgres;
    int m_row = -1;
    int m_rows = 0;
};

// A day number of RowReader::day as a date.
QDate dateOfDay(qint32 day);

// For libpq: '?' outside quotes as $1, $2 ... in order, as the extended protocol numbers
// parameters; and a bound value as text (null for a null), whose type the server infers from
// where it stands, as for a PREPARE.
QByteArray numberedParams(const QString &sql);
std::optional<QByteArray> paramText(const QVariant &v);

// Values bound for libpq: each one's paramText, and the pointers PQexecParams takes.
struct PostgresParams {
    explicit PostgresParams(const QVariantList &params);
    std::vector<std::optional<QByteArray>> texts;
    std::vector<const char *> values; // into texts; null for a null
};

} // namespace server
