#pragma once
// Sys00000.rdmDBGeral: the host's database module through the application server, for a
// workstation that has no access to the database. It runs only statements the server holds,
// each a single read-only statement, with the values bound:
//   AbreConsulta (key (80), values) -> packet: a statement of the shared catalog
//     (rules/statement_catalog.h), its parameters checked by their kinds;
//   AbreConsultaRelatorio (query (20000), values) -> packet: a query of an installed report
//     definition, or of a definition stored with GravaRelatorio; P_CDOPERADOR must be the
//     session's operator and P_CDFILIAL / CDFILIAL "T" or the operator's branches;
//   GravaRelatorio (file name (40), definition (200000)) -> null: stores an edited definition,
//     replacing the one of that name; its queries may run from then on. Needs ALTERA_RELATORIO.
// values is an array of [name, value] pairs: null, Boolean, number, date, date-time or a text
// of at most 4000 characters. Any other query text is refused as forbidden.

#include <QSet>
#include <QString>

#include <memory>

namespace server {

class CallLog;
class Dispatcher;

inline constexpr auto ReportRight = "ALTERA_RELATORIO";

// The digests (SHA-256, hex) of the queries of the definitions installed in dir (*.QR2); a
// definition that cannot be read is logged and left out.
QSet<QString> loadInstalledReportQueries(const QString &dir, CallLog &log);

void registerDBGeral(Dispatcher &dispatcher, std::shared_ptr<const QSet<QString>> installedReportQueries);

} // namespace server
