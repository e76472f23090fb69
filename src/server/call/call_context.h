#pragma once
// What a handler knows about the call it serves.

#include <QByteArray>
#include <QString>

#include <functional>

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
    // Sends a data packet of some of the result's rows ahead of the reply, whose result is then
    // the packet of the rows after them (wire::PacketWriter::sendParts, parts of about
    // settings.replyPartSize bytes); empty when the caller reads its reply in one frame.
    std::function<void(QByteArray packet)> sendPart = nullptr;
};

} // namespace server
