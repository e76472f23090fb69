/*
 * Declares a module whose one method takes no arguments, so a call of it sends an empty list.
 */
#pragma once
// Cus00000.rdmCustProd: the cost types.

#include "protocol/method.h"

namespace protocol::cust_prod {

inline constexpr char Module[] = "Cus00000.rdmCustProd";

struct GetTiposCusto : MethodOf<Module> {
    static constexpr const char *name = "GetTiposCusto";
};

using Methods = std::tuple<GetTiposCusto>;

} // namespace protocol::cust_prod
