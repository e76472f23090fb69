#pragma once
// The server's own module "Server": diagnostics, and the test methods that
// server/test_methods turns on.

#include "protocol/method.h"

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

// n rows of [number, text], sent in parts as a large result is; "S": the call then fails
struct rowsInParts : MethodOf<Module, Integer, YesNo> {
    static constexpr const char *name = "rowsInParts";
};

using Methods = std::tuple<ping, version, whoami, sleep, runReminders, busyStatement, rowsInParts>;

} // namespace protocol::diagnostics
