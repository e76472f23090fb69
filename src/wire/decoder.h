#pragma once
// Reads values, data packets and message maps from CBOR, checking everything it reads.

#include "column.h"
#include "packet.h"

#include <QByteArray>

#include <array>
#include <vector>

namespace wire {

class Decoder {
public:
    explicit Decoder(const QByteArray &cbor);

    // One value; depth counts the arrays and packets around it.
    Value value(int depth = 0);

    // A map with text keys: enterMap, then nextKey until it returns false, reading each
    // entry's value with value(), integer() or text().
    void enterMap(const QString &what);
    bool nextKey(QString &key);
    qint64 integer(const QString &what);
    QString text(const QString &what);

    // Throws unless the whole input was one item.
    void finish();

    // At most bytes of memory for what is decoded from now on (see memoryBudget): each
    // element is charged when declared or met, before anything is built for it.
    void setMemoryBudget(qint64 bytes) { m_budget = bytes; }

    // Data packets of rows only decoded into columns (Value::columnPacket), checked as any
    // packet is; a packet holding unsent changes is still decoded into rows.
    void setColumnPackets(bool on) { m_columnPackets = on; }

    [[noreturn]] void fail(const QString &text) const;

    static QDate parseDate(QStringView s);         // invalid unless "YYYY-MM-DD"
    static QDateTime parseDateTime(QStringView s); // invalid unless RFC 3339

private:
    // The head of the item at m_pos: major type, additional information, argument, and where
    // the head ends.
    struct Head {
        quint8 major = 0;
        quint8 info = 0;
        quint64 argument = 0;
        qsizetype end = 0;
    };
    // The last date-time text read and its value: columns repeat them (the month, the deadline).
    struct DateTimeCache {
        char text[40] = {};
        qsizetype length = -1;
        QDateTime value;
    };
    // What a packet column saw last: short texts (codes, names) are built once and then shared.
    struct ColumnCache {
        struct Text {
            char bytes[64];
            qsizetype length = -1;
            QString text;
        };
        DateTimeCache dateTime;
        std::array<Text, 16> texts;
        size_t nextText = 0;
    };

    Head peek() const;
    [[noreturn]] void failEnd() const;
    [[noreturn]] void failMalformed(qsizetype at, const QString &why) const;
    [[noreturn]] void failWrongKind(const Head &h, const QString &expected, const QString &what) const;
    QString kindName(const Head &h) const;
    const char *stringBytes(const Head &h, qsizetype &n);
    QString makeString(const char *bytes, qsizetype n, qsizetype at);
    QString readString(const Head &h);
    QString readText(const QString &what);
    quint64 readUnsigned(const QString &what);
    qint64 readInteger(const QString &what);
    quint64 enterArray(const QString &what);
    void spend(quint64 elements, quint64 bytesEach, const QString &what);
    void spendText(qsizetype bytes);
    Value dateTimeValue(DateTimeCache &cache);
    QDateTime readDateTime(DateTimeCache &cache);
    // One cell of a row into its column: texts and date-times without a value between.
    void cellInto(const FieldDef &f, ColumnCache *cache, qsizetype row, Column &column);
    Value rowValue(const FieldDef &f, ColumnCache *cache, qsizetype row, const char *what);
    Value checkedRowValue(const FieldDef &f, Value v, qsizetype row, const char *what);
    void enterRow(const DataPacket &p, qsizetype index, const char *what);
    Row readRow(const DataPacket &p, std::vector<ColumnCache> &caches, qsizetype index, const char *what);
    // The packet's fields into p, its rows into p or, when columns is given, into columns;
    // false (and stopped) when columns is given and the packet holds unsent changes.
    bool packetInto(DataPacket &p, ColumnPacket *columns);
    DataPacket packet();

    QByteArray m_bytes; // keeps m_data alive
    const uchar *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    std::vector<quint64> m_maps; // entries left in each map entered with enterMap
    DateTimeCache m_lastDateTime;
    qint64 m_budget = -1; // bytes; -1: no budget
    bool m_columnPackets = false;
};

} // namespace wire
