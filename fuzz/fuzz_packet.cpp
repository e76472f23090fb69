// Arbitrary bytes into the value decoder. Whatever decodes must encode back to bytes that
// decode to the same encoding.
#include "wire/codec.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    wire::Value v;
    try {
        v = wire::decode(bytes);
    } catch (const wire::WireError &) {
        return 0;
    }
    const QByteArray once = wire::encode(v);
    const QByteArray twice = wire::encode(wire::decode(once));
    if (once != twice) {
        std::fprintf(stderr, "re-encoding changed the bytes\n");
        std::abort();
    }
    return 0;
}
