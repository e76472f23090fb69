#pragma once
// The login service (module "Session") and the server's own module "Server".

#include "protocol/method.h"

namespace protocol::session {

inline constexpr char Module[] = "Session";

// operator, password, optionally the workstation's device token -> [token, operator name,
// device token for the next login]; called without a session
struct login : MethodOf<Module, Text<12>, Text<1024>, Rest> {
    static constexpr const char *name = "login";
};
struct logout : MethodOf<Module> {
    static constexpr const char *name = "logout";
};
// the operator's branches, offered as processing branch
struct branches : MethodOf<Module> {
    static constexpr const char *name = "branches";
};

using Methods = std::tuple<login, logout, branches>;

} // namespace protocol::session

namespace protocol::diagnostics {

inline constexpr char Module[] = "Server";

// answers its arguments
struct ping : MethodOf<Module, Rest> {
    static constexpr const char *name = "ping";
};
struct version : MethodOf<Module> {
    static constexpr const char *name = "version";
};
struct whoami : MethodOf<Module, Operator> {
    static constexpr const char *name = "whoami";
};
// test methods (server/test_methods): hold a worker for some milliseconds; one reminder round
struct sleep : MethodOf<Module, Integer> {
    static constexpr const char *name = "sleep";
};
struct runReminders : MethodOf<Module> {
    static constexpr const char *name = "runReminders";
};
// a write, then a statement that runs until interrupted (the shutdown tests)
struct busyStatement : MethodOf<Module, Text<40>> {
    static constexpr const char *name = "busyStatement";
};

using Methods = std::tuple<ping, version, whoami, sleep, runReminders, busyStatement>;

} // namespace protocol::diagnostics
