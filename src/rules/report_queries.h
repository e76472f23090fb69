#pragma once
// The query texts of a report definition (the JSON of a .QR2 file), as the host runs them on
// SQLite and PostgreSQL: each section's "sql", a text or a list of lines joined by newlines.
// The server holds these texts as the report statements it may run.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace rules {

// Throws std::invalid_argument with a message when the bytes are no definition with at least
// one section query.
QStringList reportQueries(const QByteArray &definition);

} // namespace rules
