/*
 * Resolves report definition names against two folders, the user's and the installed one. When
 * both folders hold a file of the same name, the user's copy wins. Listing goes through the same
 * lookup to load each title, so the title shown comes from the file that opening the report by
 * that name would find.
 */
#include "report_files.h"

#include "report_definition.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>

namespace host::report {

namespace {

QString defaultInstalledDir()
{
    const QString env = qEnvironmentVariable("PLANNING_REPORT_DIR");
    if (!env.isEmpty())
        return env;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/planning/reports"));
}

QString defaultUserDir()
{
    const QString env = qEnvironmentVariable("PLANNING_USER_REPORT_DIR");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/planning/reports");
}

} // namespace

ReportFiles::ReportFiles() : ReportFiles(defaultInstalledDir(), defaultUserDir()) {}

ReportFiles::ReportFiles(const QString &installedDir, const QString &userDir)
    : m_installed(installedDir),
      m_user(userDir)
{
}

QString ReportFiles::fileName(const QString &prefix, const QString &code)
{
    return prefix + code + QStringLiteral(".QR2");
}

QString ReportFiles::userCopy(const QString &fileName) const { return QDir(m_user).filePath(fileName); }

QString ReportFiles::find(const QString &fileName) const
{
    // The order gives the user's copy its precedence. An empty folder name must be skipped,
    // because QDir reads it as the current directory and a stray file there would match.
    for (const QString &dir : {m_user, m_installed}) {
        const QString path = QDir(dir).filePath(fileName);
        if (!dir.isEmpty() && QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QList<ReportEntry> ReportFiles::list(const QString &prefix) const
{
    // Keyed by code, so a code present in both folders yields one entry, and iteration comes out
    // sorted by code.
    QMap<QString, QString> codes;
    for (const QString &dir : {m_installed, m_user}) {
        if (dir.isEmpty())
            continue;
        // The two wildcards match exactly two characters: with prefix PLA076, PLA07601.QR2 gives
        // code 01.
        const QStringList files = QDir(dir).entryList({prefix + QStringLiteral("??.QR2")}, QDir::Files, QDir::Name);
        for (const QString &f : files)
            codes.insert(f.mid(prefix.size(), 2), f);
    }
    QList<ReportEntry> out;
    for (auto it = codes.begin(); it != codes.end(); ++it) {
        QString title = it.value();
        try {
            title = ReportDefinition::load(find(it.value())).title;
        } catch (const ReportError &) {
            // listed under its file name; the action then shows what is wrong with it
        }
        out.push_back({it.key(), title});
    }
    return out;
}

} // namespace host::report
