#pragma once
// Every method the server answers: the login service, the server's own module and the
// remote data modules, each registered from its declaration in protocol/.

#include <QSet>
#include <QString>

#include <memory>

namespace server {

class Dispatcher;
class SessionService;
struct Settings;

// installedReportQueries: the digests of the report queries installed with the server.
void registerRemoteModules(Dispatcher &dispatcher, SessionService &sessions, const Settings &settings,
                           std::shared_ptr<const QSet<QString>> installedReportQueries);

} // namespace server
