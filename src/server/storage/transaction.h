#pragma once
// A write transaction on a Storage: rolled back unless commit() was reached.

#include <QString>

namespace server {

class Storage;

class Transaction {
public:
    explicit Transaction(Storage &storage); // throws StorageError
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit(); // throws StorageError
    // The operator the menu items' change trail records for what this transaction writes
    // (server/storage/item_change_trail.h); nobody after the commit sees it.
    void setOperator(const QString &operatorCode);

private:
    Storage &m_storage;
    bool m_open = true;
    bool m_operatorSet = false;
};

} // namespace server
