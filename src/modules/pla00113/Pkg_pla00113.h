#pragma once
// PKG_PLA00113, the restrictions screen that other screens open through LoadBPL. Besides the
// unit-table entries of every module (host/module_abi.h) it exports
//   LoadScreen  opens the screen named by code with the values LoadBPL received (see
//               RestrictionRequest) and returns when the operator closes it

#include "host/module_abi.h"

extern "C" Q_DECL_EXPORT void LoadScreen(const char *code, const QVariantList *values);
static_assert(std::is_same_v<decltype(&LoadScreen), LoadScreenFn>);
