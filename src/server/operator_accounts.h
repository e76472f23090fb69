#pragma once
// Operators and the branches each may work for, as the administrator keeps them.

#include <QString>
#include <QStringList>

namespace server {

class Storage;

class OperatorAccounts {
public:
    explicit OperatorAccounts(Storage &storage) : m_storage(storage) {}

    bool exists(const QString &code);
    // The code is kept in upper case. Throws std::invalid_argument for a bad code, name, e-mail, branch or an empty
    // password, and when the operator exists; StorageError when the database refuses.
    void add(const QString &code, const QString &name, const QString &email, const QStringList &branches,
             const QByteArray &password);
    void addBranch(const QString &code, const QString &name); // FILIAL; replaces the name

private:
    Storage &m_storage;
};

} // namespace server
