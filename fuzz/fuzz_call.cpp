// A whole call as the server receives it: frames under the pre-login limit (a larger one is
// looked at only through the session at its head), the call's decoding with the element
// budget, then the argument rules of a method applied to every argument.
#include "protocol/arg_rule.h"
#include "wire/message.h"

namespace {

const QList<protocol::ArgRule> &rules()
{
    using namespace protocol;
    static const QList<ArgRule> all = {arg::text(4),        arg::operatorCode(),
                                       arg::date(),         arg::dateTime(),
                                       arg::packetOrNull(), arg::integer(),
                                       arg::boolean(),      arg::oneOf({QStringLiteral("S"), QStringLiteral("N")}),
                                       arg::text(100000)};
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qsizetype PreLogin = 64 * 1024;
    const QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    wire::FrameReader reader(PreLogin);
    reader.append(stream, false);
    if (reader.declaredLength() > PreLogin) {
        wire::peekSession(reader.bodyPrefix(512));
        reader.setMaxFrameSize(1 << 20);
    }
    QByteArray body;
    try {
        while (reader.next(body)) {
            wire::Call call;
            try {
                call = wire::decodeCall(body);
            } catch (const wire::WireError &) {
                continue;
            }
            const QList<protocol::ArgRule> &r = rules();
            for (qsizetype i = 0; i < call.args.size(); ++i)
                (void)r[i % r.size()].accept(call.args[i]);
        }
    } catch (const wire::WireError &) {
        // framing lost: the connection would be closed here
    }
    return 0;
}
