#pragma once
// The tables of menu planning and approval: services and their look-ups, groups and rights,
// products and costs, the monthly menus with their approval state, cost calculations, mail
// registrations and the approval log. docs/data-model.md describes every table.

#include "server/storage/dialect.h"

#include <QString>
#include <QStringList>

namespace server {

class Storage;

// On SQLite, which keeps dates as text and would take any, the CHECK clause (", CHECK (...)")
// that holds a day or a date-time column to the one form Qt binds; empty on PostgreSQL.
QString dateCheck(const Dialect &dialect, const QString &column);
QString timestampCheck(const Dialect &dialect, const QString &column);

// The statements of the migration that creates them, for the given database.
QStringList planningTables(const Dialect &dialect);
// Migration 4: the approval log takes entries of observations saved on their own (IDACAO 'O').
QStringList observationLogEntries(const Dialect &dialect);
// Migration 6: the days before the limit date on which a branch's operators are reminded of
// menus not approved (PARAMPLANEJA.NRDIAAVISOAPROV), and the reminders sent (AVISOAPROV).
QStringList deadlineReminderTables(const Dialect &dialect);

// The counter rows the migration creates in NUMERADOR.
inline constexpr const char *kCalculationCounter = "CONSPLAN";

// Advances the counter and returns its new value as 10 digits ("0000000042"). One
// statement, so it is atomic on its own and inside a caller's transaction alike; two
// connections never get the same number. Throws StorageError, also for an unknown counter.
QString nextNumber(Storage &storage, const QString &counter);

} // namespace server
