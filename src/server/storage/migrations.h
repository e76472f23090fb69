#pragma once
// The database schema as numbered migrations. A migration is never changed once released:
// a change of schema is a new migration at the end of the list.

#include "server/storage/dialect.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace server {

struct Migration {
    int version;
    QString name;
    std::function<QStringList(const Dialect &)> statements;
};

// In ascending version order, without gaps.
const QList<Migration> &migrations();

} // namespace server
