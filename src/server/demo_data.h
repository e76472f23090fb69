#pragma once
// A small believable company for trying the program: headquarters "0001", three branches,
// three operators with random passwords written to a file only its owner can read.

#include <QString>
#include <QStringList>

namespace server {

class Storage;

class DemoData {
public:
    // The demo operators' codes, or an empty list when they exist already (nothing is
    // changed then). Throws std::runtime_error when the password file cannot be written.
    static QStringList install(Storage &storage, const QString &passwordFile);
};

} // namespace server
