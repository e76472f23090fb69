#pragma once
// The login service, module "Session".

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
