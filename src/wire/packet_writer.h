#pragma once
// Writes one data packet (rows only, no unsent changes) cell by cell as a query's rows arrive,
// with no Row or Value per cell. The bytes are those Encoder::value writes for the same
// packet, and every cell is checked against its field as the encoder checks a row.

#include "encoder.h"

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

    qsizetype rows() const { return m_rows; }
    // The packet, as Value::encodedPacket; nothing is written after it.
    Value finish();

private:
    // The field of the next cell, checked to take a value of type t.
    const FieldDef &next(Value::Type t);

    QList<FieldDef> m_fields;
    Encoder m_encoder;
    std::vector<Encoder::DateTimeText> m_dateTimes; // each column's last date-time text
    qsizetype m_countAt = 0;                        // where the room for the rows' count starts
    qsizetype m_rows = 0;
    qsizetype m_column = 0;
};

} // namespace wire
