#pragma once
// Writes one data packet (rows only, no unsent changes) cell by cell as a query's rows arrive,
// with no Row or Value per cell. The bytes are those Encoder::value writes for the same
// packet, and every cell is checked against its field as the encoder checks a row.

#include "encoder.h"

#include <functional>

namespace wire {

class PacketWriter {
public:
    explicit PacketWriter(QList<FieldDef> fields);

    const QList<FieldDef> &fields() const { return m_fields; }

    // Every row starts here and has one cell per field. Throws WireError for a row left short.
    void startRow();
    void null();
    void boolean(bool b);
    void integer(qint64 i);
    void real(double d);
    void text(QStringView s);
    // UTF-8 bytes; an invalid sequence is written as QString::fromUtf8 reads it.
    void utf8(const char *s, qsizetype n);
    void date(QDate d);                 // an invalid date is null
    void dateTime(const QDateTime &dt); // an invalid date-time is null
    // dateTime(QDateTime(date, time)) without a QDateTime, on a day with one offset from its
    // midnight to its end; false, with nothing written, on any other (Qt must say).
    bool localDateTime(QDate date, QTime time);
    void value(const Value &v); // a scalar

    // The bytes of the cells written since position(), so that a repeat of the same source
    // cell in the same column is written again with repeat() without converting it again.
    qsizetype position() const { return m_encoder.m_used; }
    QByteArray since(qsizetype position) const;
    void repeat(const QByteArray &cell);

    // From now on, whenever the rows written pass bytes, they are handed to sendPart as a
    // packet of their own (its CBOR) when the next row starts, and the packet goes on with
    // the rows after them: a large reply leaves in parts while its rows are still read.
    // finish() then gives the rows after the last part. Best called before the first row.
    void sendParts(qsizetype bytes, std::function<void(QByteArray packet)> sendPart);

    qsizetype rows() const { return m_sent + m_rows; } // every row written, parts included
    // The packet, as Value::encodedPacket; nothing is written after it.
    Value finish();

private:
    void begin();                                // the packet's tag, its fields and the room for the rows' count
    QByteArray take();                           // the packet of the rows written since begin()
    qsizetype row() const { return rows() - 1; } // the row being written, for a message

    // The field of the next cell, checked to take a value of type t.
    const FieldDef &next(Value::Type t);

    QList<FieldDef> m_fields;
    Encoder m_encoder;
    std::vector<Encoder::DateTimeText> m_dateTimes; // each column's last date-time text
    qsizetype m_countAt = 0;                        // where the room for the rows' count starts
    qsizetype m_rows = 0;                           // in this packet
    qsizetype m_sent = 0;                           // rows gone in parts
    qsizetype m_column = 0;
    qsizetype m_partBytes = 0;
    std::function<void(QByteArray)> m_sendPart;
};

} // namespace wire
