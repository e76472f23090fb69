#pragma once
// A result as text for a person: scalars as they read, data packets as aligned tables,
// arrays one element a line ("[0] ..."), dates as ISO text.

#include "wire/packet.h"

#include <QString>

namespace call {

QString formatText(const wire::Value &value);

} // namespace call
