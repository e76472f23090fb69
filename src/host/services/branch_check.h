#pragma once
// Checks a typed branch code against the database module.

#include <QString>

namespace host {

// The name of branch code when operador is linked to it (FILIOPER); an empty code gives an
// empty name. Otherwise MensErro says why and the operation ends. The flag is accepted for
// the call sites and changes nothing.
QString ValidaFilial(const QString &code, const QString &operador, bool = false);

} // namespace host
