/*
 * Joins the method declarations of the five modules into one list and searches it by name. A new
 * module must be added to that list to be found.
 */
#include "protocol/declared_methods.h"

#include "protocol/aprov_card_fili.h"
#include "protocol/cust_prod.h"
#include "protocol/db_geral.h"
#include "protocol/diagnostics.h"
#include "protocol/session.h"

namespace protocol {

const QList<MethodInfo> &declaredMethods()
{
    static const QList<MethodInfo> all = infosOf<aprov_card_fili::Methods>() + infosOf<cust_prod::Methods>()
        + infosOf<db_geral::Methods>() + infosOf<session::Methods>() + infosOf<diagnostics::Methods>();
    return all;
}

// Names must match exactly, including case. The pointer stays valid because the list is static and
// const.
const MethodInfo *findMethod(const QString &module, const QString &method)
{
    for (const MethodInfo &m : declaredMethods())
        if (m.module == module && m.method == method)
            return &m;
    return nullptr;
}

} // namespace protocol
