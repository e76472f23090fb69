#pragma once
// Qt's own file dialog in the application's language and locale. Its buttons and labels come
// from Qt's translations (installed by the host), but the file list writes its dates and
// sizes with the machine's locale (English on a machine set to C) and names the kinds of
// entries in English ("Folder", "pdf File"), which no translation of Qt covers. This gives a
// non-native dialog the list's kinds in Portuguese and its dates and sizes in QLocale().

class QFileDialog;

namespace host {

// Before the dialog is shown.
void useApplicationLocale(QFileDialog &dialog);

} // namespace host
