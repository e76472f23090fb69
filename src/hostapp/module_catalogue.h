#pragma once
// The screen modules of this installation, one row each. A new screen module is its folder
// under src/modules/ and a row here; the main window builds its menu and its screen registry
// from these rows.

#include <QList>
#include <QString>

namespace hostapp {

enum class OpenedBy {
    Menu, // a menu entry runs the module's IniProc
    Code, // other screens open it through LoadBPL, which runs the module's LoadScreen
};

struct ScreenModule {
    QString code;    // the screen code, e.g. "PLA07600"
    QString library; // the module's base name: "PKG_PLA07600" is libPKG_PLA07600.so
    OpenedBy openedBy;
    QString menu;    // Menu: the top-level menu's title, with its accelerator
    QString caption; // Menu: the entry's text
};

// In menu order.
const QList<ScreenModule> &moduleCatalogue();

} // namespace hostapp
