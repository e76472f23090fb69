#pragma once
// Module "Server": ping (echoes its arguments as an array), version () -> [protocol version,
// server version], whoami (operator) -> the operator's name; with test methods enabled also
// sleep (milliseconds) -> milliseconds, to hold a call in flight.

namespace server {

class Dispatcher;
struct Settings;

class DiagnosticsModule {
public:
    static void registerIn(Dispatcher &dispatcher, const Settings &settings);
};

} // namespace server
