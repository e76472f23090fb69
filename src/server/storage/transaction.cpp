#include "server/storage/transaction.h"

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

void Transaction::commit()
{
    m_storage.exec(QStringLiteral("COMMIT"));
    m_open = false;
}

} // namespace server
