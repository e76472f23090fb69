// Arbitrary bytes into the value decoder. Whatever decodes must encode back to bytes that
// decode to the same encoding; decoded with packets into columns, the same bytes must be
// refused with the same message or give the same encoding.
#include "wire/codec.h"
#include "wire/decoder.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    wire::Value v, columns;
    QString refused, refusedColumns;
    try {
        v = wire::decode(bytes);
    } catch (const wire::WireError &e) {
        refused = e.message();
    }
    try {
        wire::Decoder d(bytes);
        d.setColumnPackets(true);
        columns = d.value();
        d.finish();
    } catch (const wire::WireError &e) {
        refusedColumns = e.message();
    }
    if (refused != refusedColumns) {
        std::fprintf(stderr, "decoded into columns, refused otherwise: \"%s\" against \"%s\"\n",
                     qPrintable(refusedColumns), qPrintable(refused));
        std::abort();
    }
    if (!refused.isEmpty())
        return 0;
    const QByteArray once = wire::encode(v);
    if (wire::encode(columns) != once) {
        std::fprintf(stderr, "decoded into columns, the packet encodes otherwise\n");
        std::abort();
    }
    const QByteArray twice = wire::encode(wire::decode(once));
    if (once != twice) {
        std::fprintf(stderr, "re-encoding changed the bytes\n");
        std::abort();
    }
    return 0;
}
