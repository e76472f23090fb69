#pragma once
// Reads values, data packets and message maps from CBOR, checking everything it reads.

#include "packet.h"

#include <QByteArray>
#include <QCborStreamReader>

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

    [[noreturn]] void fail(const QString &text) const;

    static QDate parseDate(QStringView s);          // invalid unless "YYYY-MM-DD"
    static QDateTime parseDateTime(QStringView s);  // invalid unless RFC 3339

private:
    void check();
    [[noreturn]] void failWrongKind(const QString &expected, const QString &what);
    QString kindName();
    QString readString();
    quint64 readUnsigned(const QString &what);
    qint64 readInteger(const QString &what);
    void enterArray(const QString &what);
    void leave();
    // What a packet column saw last: columns repeat date-times (the month, the deadline) and
    // short texts (codes, names), which are parsed once and then shared.
    struct ColumnCache {
        QString dateTimeText;
        QDateTime dateTime;
        std::array<QString, 16> texts;
        size_t nextText = 0;
    };
    Value rowValue(const FieldDef &f, ColumnCache *cache, qsizetype row, const char *what);
    Value checkedRowValue(const FieldDef &f, Value v, qsizetype row, const char *what);
    Row readRow(const DataPacket &p, std::vector<ColumnCache> &caches, qsizetype index, const char *what);
    DataPacket packet();

    QCborStreamReader m_reader;
    qsizetype m_size;
    QString m_lastDateTimeText;
    QDateTime m_lastDateTime;
};

} // namespace wire
