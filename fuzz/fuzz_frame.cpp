// A byte stream as a connection delivers it: the first byte picks the size of the pieces,
// every complete frame goes to the call and the reply decoders, and the replies to the joiner
// of replies in parts, as the host's connection reads them.
#include "wire/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    wire::FrameReader reader(1 << 20);
    wire::ReplyJoiner parts(1 << 22);
    QByteArray body;
    try {
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            reader.append(stream.mid(at, piece));
            while (reader.next(body)) {
                try {
                    wire::decodeCall(body);
                } catch (const wire::WireError &) {
                }
                try {
                    wire::Reply r = wire::decodeReply(body, (data[0] & 0x80) != 0);
                    if (parts.add(r, body.size()) && r.ok() && r.result.isPacket())
                        (void)r.result.toPacket().rows.size();
                } catch (const wire::WireError &) {
                }
            }
        }
    } catch (const wire::WireError &) {
        // framing lost: the connection would be closed here
    }
    return 0;
}
