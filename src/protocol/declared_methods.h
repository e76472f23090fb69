#pragma once
// Every method of every remote module, as data: for the test that each has a handler and for
// planning-call, which looks a method's arguments up.

#include "protocol/method.h"

namespace protocol {

const QList<MethodInfo> &declaredMethods();

// The declaration of module.method, or nullptr.
const MethodInfo *findMethod(const QString &module, const QString &method);

} // namespace protocol
