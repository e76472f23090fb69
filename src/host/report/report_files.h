#pragma once
// Where report definitions live. The installed folder comes with the program (beside it in
// ../share/planning/reports, or PLANNING_REPORT_DIR); the user's own folder
// (PLANNING_USER_REPORT_DIR, else reports/ in the user's application data) holds the copies
// the edit dialog saves, and a copy there takes precedence over the installed file.

#include <QString>
#include <QStringList>

namespace host::report {

struct ReportEntry {
    QString code;  // "01"
    QString title; // from the definition, or the file name when it cannot be read
};

class ReportFiles {
public:
    ReportFiles(); // the folders above
    ReportFiles(const QString &installedDir, const QString &userDir);

    const QString &installedDir() const { return m_installed; }
    const QString &userDir() const { return m_user; }

    // "PLA076" + "01" + ".QR2".
    static QString fileName(const QString &prefix, const QString &code);
    // The user's copy when there is one, else the installed file; empty when neither exists.
    QString find(const QString &fileName) const;
    QString userCopy(const QString &fileName) const;
    // Every prefix + two-character code definition of either folder, by code.
    QList<ReportEntry> list(const QString &prefix) const;

private:
    QString m_installed;
    QString m_user;
};

} // namespace host::report
