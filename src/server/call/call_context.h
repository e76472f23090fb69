#pragma once
// What a handler knows about the call it serves.

#include <QString>

namespace server {

class CallLog;
class Storage;
struct Settings;

struct CallContext {
    QString operatorCode;  // the session's operator; empty for calls made without a session
    QString sessionDigest; // digest of the session token; empty without a session
    Storage &storage;      // this thread's connection
    const Settings &settings;
    QString peer; // the client's address; empty when unknown
    CallLog &log;
};

} // namespace server
