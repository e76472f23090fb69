#pragma once
// Writes values, data packets and message maps as CBOR. Used by the codec and the messages.

#include "packet.h"

#include <QByteArray>
#include <QCborStreamWriter>

namespace wire {

class Encoder {
public:
    Encoder();
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    // Throws WireError for what the decoder would refuse: a row of the wrong width, a value
    // that does not fit its field, nesting deeper than MaxNesting, a year outside 1..9999.
    void value(const Value &v, int depth = 0);
    void startMap(qsizetype entries) { m_writer.startMap(quint64(entries)); }
    void endMap() { m_writer.endMap(); }
    void key(const char *latin1) { m_writer.append(QLatin1StringView(latin1)); }
    void text(const QString &s) { m_writer.append(QStringView(s)); }
    void integer(qint64 i) { m_writer.append(i); }

    QByteArray take();

    // RFC 8943 full-date and RFC 3339 date-time texts.
    static QString dateText(QDate d);
    static QString dateTimeText(const QDateTime &dt);

private:
    void packet(const DataPacket &p);
    void row(const DataPacket &p, const Row &r, const char *what, qsizetype index);

    QByteArray m_bytes;
    QCborStreamWriter m_writer;
};

} // namespace wire
