// A byte stream as a connection delivers it: the first byte picks the size of the pieces,
// every complete frame goes to the call and the reply decoders.
#include "wire/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    wire::FrameReader reader(1 << 20);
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
                    wire::decodeReply(body);
                } catch (const wire::WireError &) {
                }
            }
        }
    } catch (const wire::WireError &) {
        // framing lost: the connection would be closed here
    }
    return 0;
}
