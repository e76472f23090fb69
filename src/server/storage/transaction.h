#pragma once
// A write transaction on a Storage: rolled back unless commit() was reached.

namespace server {

class Storage;

class Transaction {
public:
    explicit Transaction(Storage &storage);  // throws StorageError
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();  // throws StorageError

private:
    Storage &m_storage;
    bool m_open = true;
};

} // namespace server
