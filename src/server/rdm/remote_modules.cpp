/*
 * Fills the dispatcher with the methods the server answers, by calling the register function of
 * each module in turn. The sessions, the settings and the installed report digests are handed on
 * to the modules that use them. serve calls it before the listener is made.
 */
#include "server/rdm/remote_modules.h"

#include "server/call/diagnostics_module.h"
#include "server/call/dispatcher.h"
#include "server/call/session_service.h"
#include "server/rdm/aprov_card_fili/aprov_card_fili.h"
#include "server/jobs/deadline_reminders.h"
#include "server/rdm/cust_prod/cust_prod.h"
#include "server/rdm/db_geral/db_geral.h"

namespace server {

void registerRemoteModules(Dispatcher &dispatcher, SessionService &sessions, const Settings &settings,
                           std::shared_ptr<const QSet<QString>> installedReportQueries)
{
    sessions.registerIn(dispatcher);
    DiagnosticsModule::registerIn(dispatcher, settings);
    registerAprovCardFili(dispatcher);
    registerCustProd(dispatcher);
    reminders::registerTestMethod(dispatcher, settings);
    registerDBGeral(dispatcher, std::move(installedReportQueries));
}

} // namespace server
