#pragma once
// The module fixture's company with menus and contract restrictions for March 2024:
//   0001/00001 (Almoço) plans meat on three days against at most two (broken), pudding on
//              one day against at least one, and no shrimp, which is forbidden (both kept);
//   0002/00001 (Jantar) has a menu and no restrictions.
// ANA works for 0001 and 0002; 0003 is not hers.

#include "module_fixture.h"

class RestrictionFixture : public ModuleFixture {
public:
    QString setUp(); // empty on success
};
