/*
 * Brackets a group of writes between the dialect's begin statement and COMMIT; a scope left before
 * that, also by a throw, is rolled back in the destructor.
 */
#include "server/storage/transaction.h"

#include "server/storage/item_change_trail.h"
#include "server/storage/storage.h"

namespace server {

Transaction::Transaction(Storage &storage) : m_storage(storage)
{
    m_storage.exec(m_storage.dialect().beginTransaction());
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    try {
        m_storage.exec(QStringLiteral("ROLLBACK"));
    } catch (const StorageError &) {
        // the connection is gone; the database has rolled back on its own
    }
}

void Transaction::setOperator(const QString &operatorCode)
{
    setTransactionOperator(m_storage, operatorCode);
    m_operatorSet = true;
}

void Transaction::commit()
{
    if (m_operatorSet)
        clearTransactionOperator(m_storage);
    m_storage.exec(QStringLiteral("COMMIT"));
    // Reached only when COMMIT succeeded: after a throw m_open stays set and the destructor sends
    // ROLLBACK.
    m_open = false;
}

} // namespace server
