/*
 * Turns calls and replies into CBOR maps and back, puts the length header on frames and joins
 * replies that arrive in several frames. The encoders write their keys in a fixed order;
 * decodeCall and decodeReply take them in whatever order they come, flag the ones seen and test
 * for the required ones after the loop. The framed functions leave room for the header, which
 * framed() fills once the size is known. ReplyJoiner keeps state between calls: it takes decoded
 * replies in order of arrival.
 */
#include "message.h"

#include "column.h"
#include "decoder.h"
#include "encoder.h"

#include <QtEndian>

namespace wire {

namespace {

// Called before the key's value is read, so a repeated key is refused instead of overwriting the
// first value. The flag it sets also tells the checks after the loop that the key came.
void once(Decoder &d, bool &seen, const QString &what, const QString &key)
{
    if (seen)
        d.fail(QStringLiteral("%1 has the key \"%2\" twice").arg(what, key));
    seen = true;
}

} // namespace

QByteArray encodeCall(const Call &c)
{
    Encoder e;
    // The count must match the keys written below, since endMap() writes nothing that could mark
    // the end.
    e.startMap(6);
    e.key("v");
    e.integer(c.version);
    e.key("id");
    e.integer(c.id);
    // Must stay ahead of module, method and args: peekSession gives up at the first key that is
    // not v, id or session.
    e.key("session");
    e.text(c.session);
    e.key("module");
    e.text(c.module);
    e.key("method");
    e.text(c.method);
    e.key("args");
    e.value(Value(c.args));
    e.endMap();
    return e.take();
}

Call decodeCall(const QByteArray &cbor)
{
    const QString what = QStringLiteral("a call");
    Decoder d(cbor);
    d.setMemoryBudget(memoryBudget(cbor.size()));
    d.enterMap(what);
    Call c;
    qint64 version = 0;
    bool haveVersion = false, haveId = false, haveSession = false, haveModule = false, haveMethod = false,
         haveArgs = false;
    QString key;
    while (d.nextKey(key)) {
        if (key == u"v") {
            once(d, haveVersion, what, key);
            version = d.integer(QStringLiteral("the protocol version of a call"));
        } else if (key == u"id") {
            once(d, haveId, what, key);
            c.id = d.integer(QStringLiteral("the id of a call"));
        } else if (key == u"session") {
            once(d, haveSession, what, key);
            c.session = d.text(QStringLiteral("the session of a call"));
        } else if (key == u"module") {
            once(d, haveModule, what, key);
            c.module = d.text(QStringLiteral("the module of a call"));
        } else if (key == u"method") {
            once(d, haveMethod, what, key);
            c.method = d.text(QStringLiteral("the method of a call"));
        } else if (key == u"args") {
            once(d, haveArgs, what, key);
            const Value args = d.value(0);
            if (!args.isArray())
                d.fail(QStringLiteral("the args of a call must be an array, not %1").arg(Value::typeName(args.type())));
            c.args = args.toArray();
        } else {
            d.fail(QStringLiteral("a call has the unknown key \"%1\"").arg(key.left(40)));
        }
    }
    d.finish();
    const QString spoken =
        QStringLiteral("this peer speaks versions %1 to %2").arg(OldestProtocolVersion).arg(ProtocolVersion);
    if (!haveVersion)
        d.fail(QStringLiteral("the call has no protocol version; %1").arg(spoken));
    if (version < OldestProtocolVersion || version > ProtocolVersion)
        d.fail(QStringLiteral("the call speaks protocol version %1; %2").arg(version).arg(spoken));
    // Narrowed only after the range check; cast first, a version of 4294967297 would become 1 and
    // could pass.
    c.version = int(version);
    if (!haveId)
        d.fail(QStringLiteral("the call has no id"));
    // Only a missing key is refused; an empty session passes, as calls to the login service have
    // no token yet. For module and method the tests below refuse an absent key and an empty text
    // alike.
    if (!haveSession)
        d.fail(QStringLiteral("the call has no session"));
    if (c.module.isEmpty())
        d.fail(QStringLiteral("the call names no module"));
    if (c.method.isEmpty())
        d.fail(QStringLiteral("the call names no method"));
    if (!haveArgs)
        d.fail(QStringLiteral("the call has no args"));
    return c;
}

// Reads just far enough to find the token: with the keys v, id, session it passes over two
// integers and returns the text; with v, module it stops at module. A WireError on the way also
// ends in the null string, so a prefix that cannot be read does not throw at the caller.
QString peekSession(const QByteArray &prefix)
{
    try {
        Decoder d(prefix);
        d.enterMap(QStringLiteral("a call"));
        QString key;
        while (d.nextKey(key)) {
            if (key == u"session")
                return d.text(QStringLiteral("the session of a call"));
            if (key != u"v" && key != u"id")
                return {};
            d.integer(QStringLiteral("a call's number"));
        }
    } catch (const WireError &) {
    }
    return {};
}

namespace {

// Shared by encodeReply and framedReply, so both write the same body. ok() picks the second key:
// once errorCode is set, r.result is not sent. r.part is not written either; parts go out through
// framedPart.
void writeReply(Encoder &e, const Reply &r)
{
    e.startMap(2);
    e.key("id");
    e.integer(r.id);
    if (r.ok()) {
        e.key("result");
        e.value(r.result);
    } else {
        e.key("error");
        e.startMap(2);
        e.key("code");
        e.text(r.errorCode);
        e.key("message");
        e.text(r.errorMessage);
        e.endMap();
    }
    e.endMap();
}

} // namespace

QByteArray encodeReply(const Reply &r)
{
    Encoder e;
    writeReply(e, r);
    return e.take();
}

namespace {

constexpr qsizetype HeaderSize = 4;

// The bytes of e, written after HeaderSize bytes of room, as one frame.
QByteArray framed(Encoder &e, qsizetype maxFrameSize)
{
    QByteArray bytes = e.take();
    const qsizetype body = bytes.size() - HeaderSize;
    // The header holds 32 bits, so the second test is needed even when the caller's limit is
    // larger. With 104 bytes taken, body is 100 and the header becomes 00 00 00 64.
    if (body > maxFrameSize || quint64(body) > 0xFFFFFFFFu)
        throw WireError(QStringLiteral("the message is %1 bytes, above the frame limit of %2 bytes")
                            .arg(body)
                            .arg(maxFrameSize)
                            .toStdString());
    qToBigEndian(quint32(body), bytes.data());
    return bytes;
}

} // namespace

QByteArray framedReply(const Reply &r, qsizetype maxFrameSize)
{
    // a reply of rows is nearly all its packet, written already: the frame is allocated once
    const QByteArray *rows = r.result.encodedPacketBytes();
    // The 64 spare bytes cover what surrounds the packet: map head 1, "id" 3, the id at most 9,
    // "result" 7, which is 20 in all. Without a packet this is only a first guess, and the encoder
    // grows as needed.
    Encoder e(HeaderSize, HeaderSize + 64 + (rows ? rows->size() : 0));
    writeReply(e, r);
    return framed(e, maxFrameSize);
}

QByteArray framedPart(qint64 id, const QByteArray &packet, qsizetype maxFrameSize)
{
    Encoder e(HeaderSize, HeaderSize + 32 + packet.size());
    e.startMap(2);
    e.key("id");
    e.integer(id);
    e.key("part");
    e.value(Value::encodedPacket(packet)); // written as it stands
    e.endMap();
    return framed(e, maxFrameSize);
}

Reply decodeReply(const QByteArray &cbor, bool columnPackets)
{
    const QString what = QStringLiteral("a reply");
    Decoder d(cbor);
    d.setColumnPackets(columnPackets);
    d.enterMap(what);
    Reply r;
    bool haveId = false, haveResult = false, haveError = false;
    QString key;
    while (d.nextKey(key)) {
        if (key == u"id") {
            once(d, haveId, what, key);
            r.id = d.integer(QStringLiteral("the id of a reply"));
        } else if (key == u"result") {
            once(d, haveResult, what, key);
            r.result = d.value(0);
        } else if (key == u"part") {
            // r.part doubles as the seen flag. The rows land in r.result as a result's would, so a
            // reply with both keys has to be refused after the loop.
            once(d, r.part, what, key);
            r.result = d.value(0);
            if (!r.result.isPacket())
                d.fail(QStringLiteral("a part of a reply must be a data packet, not %1")
                           .arg(Value::typeName(r.result.type())));
        } else if (key == u"error") {
            once(d, haveError, what, key);
            const QString error = QStringLiteral("the error of a reply");
            d.enterMap(error);
            bool haveCode = false, haveMessage = false;
            while (d.nextKey(key)) {
                if (key == u"code") {
                    once(d, haveCode, error, key);
                    r.errorCode = d.text(QStringLiteral("the error code of a reply"));
                } else if (key == u"message") {
                    once(d, haveMessage, error, key);
                    r.errorMessage = d.text(QStringLiteral("the error message of a reply"));
                } else {
                    d.fail(QStringLiteral("the error of a reply has the unknown key \"%1\"").arg(key.left(40)));
                }
            }
            // An empty code must not get through: Reply::ok() would take the error for a success.
            // The message may be empty but has to be there.
            if (r.errorCode.isEmpty())
                d.fail(QStringLiteral("the error of a reply has no code"));
            if (!haveMessage)
                d.fail(QStringLiteral("the error of a reply has no message"));
        } else {
            d.fail(QStringLiteral("a reply has the unknown key \"%1\"").arg(key.left(40)));
        }
    }
    d.finish();
    if (!haveId)
        d.fail(QStringLiteral("the reply has no id"));
    if (r.part && (haveResult || haveError))
        d.fail(QStringLiteral("a part of a reply has a result or an error"));
    // Equal flags mean both came or neither did; haveResult then tells which.
    if (!r.part && haveResult == haveError)
        d.fail(haveResult ? QStringLiteral("the reply has both a result and an error")
                          : QStringLiteral("the reply has neither a result nor an error"));
    return r;
}

void ReplyJoiner::clear()
{
    m_id = 0;
    m_bytes = 0;
    m_parts = 0;
    m_columns.reset();
    m_rows.reset();
}

// The caller builds text before clear() runs, so a piece number in it is still the old count.
void ReplyJoiner::fail(const QString &text)
{
    clear();
    throw WireError(text.toStdString());
}

void ReplyJoiner::append(Value &packet)
{
    if (!packet.isPacket())
        fail(QStringLiteral("the reply in %1 parts ends in %2, not in a data packet")
                 .arg(m_parts)
                 .arg(Value::typeName(packet.type())));
    // Exactly one of m_columns and m_rows is set here. The reference points into that packet, so
    // it must not be used once m_columns is reset below.
    const QList<FieldDef> &fields = m_columns ? m_columns->fields : m_rows->fields;
    if (const ColumnPacket *c = packet.columnPacket(); c && m_columns) {
        if (c->fields != fields)
            fail(QStringLiteral("piece %1 of the reply has other fields than its first piece").arg(m_parts));
        if (std::shared_ptr<ColumnPacket> own = packet.takeColumnPacket())
            m_columns->append(std::move(*own));
        else
            m_columns->append(ColumnPacket(*c));
        return;
    }
    const DataPacket &p = packet.toPacket();
    if (p.fields != fields)
        fail(QStringLiteral("piece %1 of the reply has other fields than its first piece").arg(m_parts));
    // Only rows are joined. Status entries and the row indexes of originals count from their own
    // packet's first row and would not match the joined one.
    if (!p.status.empty() || !p.deleted.empty())
        fail(QStringLiteral("piece %1 of the reply holds unsent changes").arg(m_parts));
    if (!m_rows) { // the first parts came as columns, this one as rows
        m_rows = std::make_shared<DataPacket>(m_columns->toRows());
        m_columns.reset();
    }
    m_rows->rows.insert(m_rows->rows.end(), p.rows.begin(), p.rows.end());
}

bool ReplyJoiner::add(Reply &r, qsizetype frameBytes)
{
    if (m_id == 0 && !r.part)
        return true;
    // An error with id 0 may also end the reply begun. While call 7 is in parts, a result for 8
    // throws, but an error with id 0 passes.
    if (m_id != 0 && r.id != m_id && !(r.id == 0 && !r.ok())) {
        const qint64 begun = m_id;
        clear();
        throw WireError(QStringLiteral("the reply to call %1 came while the reply to call %2 was in parts")
                            .arg(r.id)
                            .arg(begun)
                            .toStdString());
    }
    // Counted before the rows are joined, so the frame that passes the limit is never added: with
    // a limit of 100, frames of 60 and 50 throw at 110.
    m_bytes += frameBytes;
    if (m_bytes > m_max) {
        const qsizetype bytes = m_bytes;
        clear();
        throw WireError(QStringLiteral("the reply in parts passed %1 bytes, above the limit of %2 bytes")
                            .arg(bytes)
                            .arg(m_max)
                            .toStdString());
    }
    if (!r.ok()) { // the error that ended the parts: what came is dropped
        clear();
        return true;
    }
    ++m_parts;
    if (m_id == 0) { // the first part
        m_id = r.id;
        if (std::shared_ptr<ColumnPacket> c = r.result.takeColumnPacket())
            m_columns = std::move(c);
        else
            m_rows = std::make_shared<DataPacket>(r.result.toPacket());
        if (m_rows && (!m_rows->status.empty() || !m_rows->deleted.empty()))
            fail(QStringLiteral("piece 1 of the reply holds unsent changes"));
        return false;
    }
    // The closing reply's rows are joined like a part's, and only then is the whole moved into r.
    // Frames of 2, 2 and 1 rows give false, false, then true with 5 rows in r.result.
    append(r.result);
    if (r.part)
        return false;
    r.result = m_columns ? Value::columnPacket(std::move(*m_columns)) : Value(std::move(*m_rows));
    clear();
    return true;
}

} // namespace wire
