#pragma once
// The screens of other modules that a screen may open by code (LoadBPL): the host registers
// an opener per code, which loads the module on demand and hands it the values.

#include <QHash>
#include <QString>
#include <QVariantList>

#include <functional>

namespace host {

class ScreenRegistry {
public:
    // Throws to report why the screen could not be opened.
    using Opener = std::function<void(const QString &code, const QVariantList &values)>;

    void add(const QString &code, Opener opener) { m_openers.insert(code.toUpper(), std::move(opener)); }
    bool contains(const QString &code) const { return m_openers.contains(code.toUpper()); }
    QStringList codes() const { return m_openers.keys(); }

    // False when no opener is registered for the code; the opener's failures pass on.
    bool open(const QString &code, const QVariantList &values) const;

private:
    QHash<QString, Opener> m_openers;
};

// Opens the screen registered under code with the values; reports through MensErro, and
// ends the operation, when no such screen is available.
void LoadBPL(const QString &code, const QVariantList &values);

} // namespace host
