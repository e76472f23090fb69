#pragma once
// The figures of each menu that the headquarters' view over months adds up (CARDMESIND): the
// cost type it was priced under, whether it could be judged against a target and was outside it,
// and how many contract restrictions it breaks. They are worked out from the items, the prices,
// the target and the restrictions, which is costly; so they are kept, and triggers on both
// databases take a menu's row out whenever something it was worked out from changes. A missing
// row is worked out again when next asked for (server/web/months_query.h).

#include "server/storage/dialect.h"

#include <QStringList>

namespace server {

// Migration 13: the table and its triggers.
QStringList monthFigureTables(const Dialect &dialect);

} // namespace server
