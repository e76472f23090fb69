#pragma once
// Rights granted to a session by another operator's login (the release of menus outside the
// target): table DIRESESSAO, kept with the session and gone when it ends.

#include "server/storage/dialect.h"

#include <QStringList>

namespace server {

QStringList sessionGrantTables(const Dialect &dialect);

} // namespace server
