#pragma once
// Writes values, data packets and message maps as CBOR. Used by the codec and the messages.

#include "packet.h"

#include <QByteArray>

#include <vector>

namespace wire {

class Encoder {
public:
    Encoder() = default;
    // The first headroom bytes of take() are left for the caller to fill (a frame's header);
    // reserve: the bytes expected in all, allocated at once.
    explicit Encoder(qsizetype headroom, qsizetype reserve = 0)
    {
        if (reserve > headroom)
            grow(reserve);
        room(headroom);
    }
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    // Throws WireError for what the decoder would refuse: a row of the wrong width, a value
    // that does not fit its field, nesting deeper than MaxNesting, a year outside 1..9999.
    void value(const Value &v, int depth = 0);
    void startMap(qsizetype entries) { head(MajorMap, quint64(entries)); }
    void endMap() {}
    void key(const char *latin1);
    void text(const QString &s) { text(QStringView(s)); }
    void integer(qint64 i);

    QByteArray take();

    // RFC 8943 full-date and RFC 3339 date-time texts.
    static QString dateText(QDate d);
    static QString dateTimeText(const QDateTime &dt);

private:
    friend class PacketWriter;

    enum Major : quint8 {
        MajorUnsigned = 0,
        MajorNegative = 1,
        MajorText = 3,
        MajorArray = 4,
        MajorMap = 5,
        MajorTag = 6
    };

    // Formatting a local date-time asks the time zone; columns repeat date-times (the month,
    // the deadline), so each column keeps its last one's text.
    struct DateTimeText {
        QDateTime dateTime;
        char text[40] = {};
        int length = 0;
    };

    // Room for n more bytes; m_bytes is allocated ahead and cut to m_used by take().
    char *room(qsizetype n)
    {
        if (m_bytes.size() - m_used < n)
            grow(n);
        char *p = m_data + m_used;
        m_used += n;
        return p;
    }
    void grow(qsizetype n);
    void put(const char *s, qsizetype n);
    void head(Major major, quint64 argument);
    // A head's bytes into buf (9 bytes at most); returns their count.
    static int headBytes(Major major, quint64 argument, char *buf);
    void text(QStringView s);
    void real(double d);
    void dateTime(const QDateTime &dt, DateTimeText &last);
    // The text dateTime() writes for a local QDateTime(date, time) whose offset is known to
    // be offset (whole minutes).
    void localDateTime(QDate date, QTime time, int offset);
    void packet(const DataPacket &p);
    void row(const DataPacket &p, const Row &r, const char *what, qsizetype index,
             std::vector<DateTimeText> &dateTimes);

    QByteArray m_bytes;
    char *m_data = nullptr;
    qsizetype m_used = 0;
    DateTimeText m_lastDateTime;
};

} // namespace wire
