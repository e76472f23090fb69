#pragma once
// PKG_PLA07600, the approval module. Besides the unit-table entries of every module
// (host/module_abi.h) it exports
//   IniProc  opens the approval screen, or brings it forward

#include "host/module_abi.h"

extern "C" Q_DECL_EXPORT void IniProc();
static_assert(std::is_same_v<decltype(&IniProc), IniProcFn>);
