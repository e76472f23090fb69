#include "encoder.h"

#include "codec.h"

#include <cstdio>

namespace wire {

namespace {

constexpr quint64 DateTag = 1004;  // RFC 8943 full-date text

[[noreturn]] void fail(const QString &text)
{
    throw WireError(text.toStdString());
}

void checkYear(int year, const QDate &d)
{
    if (year < 1 || year > 9999)
        fail(QStringLiteral("the date %1 is outside the years 1 to 9999 that the wire can carry")
                 .arg(d.toString(Qt::ISODate).isEmpty() ? QString::number(year) : d.toString(Qt::ISODate)));
}

} // namespace

Encoder::Encoder() : m_writer(&m_bytes) {}

QByteArray Encoder::take()
{
    return std::exchange(m_bytes, QByteArray());
}

QString Encoder::dateText(QDate d)
{
    checkYear(d.year(), d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year(), d.month(), d.day());
    return QString::fromLatin1(buf);
}

QString Encoder::dateTimeText(const QDateTime &in)
{
    QDateTime dt = in;
    int offset = dt.offsetFromUtc();
    // RFC 3339 offsets have no seconds (old local mean times do): write such instants in UTC.
    if (offset % 60 != 0) {
        dt = dt.toUTC();
        offset = 0;
    }
    const QDate d = dt.date();
    const QTime t = dt.time();
    checkYear(d.year(), d);
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(),
                          t.hour(), t.minute(), t.second());
    if (t.msec() != 0)
        n += std::snprintf(buf + n, sizeof buf - n, ".%03d", t.msec());
    if (dt.timeSpec() == Qt::UTC) {
        std::snprintf(buf + n, sizeof buf - n, "Z");
    } else {
        const int minutes = offset / 60;
        const int a = minutes < 0 ? -minutes : minutes;
        std::snprintf(buf + n, sizeof buf - n, "%c%02d:%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
    }
    return QString::fromLatin1(buf);
}

void Encoder::value(const Value &v, int depth)
{
    switch (v.type()) {
    case Value::Type::Null: m_writer.appendNull(); break;
    case Value::Type::Bool: m_writer.append(v.toBool()); break;
    case Value::Type::Integer: m_writer.append(v.toInteger()); break;
    case Value::Type::Double: m_writer.append(v.toDouble()); break;
    case Value::Type::Text: {
        const QString s = v.toText();
        m_writer.append(QStringView(s));
        break;
    }
    case Value::Type::Date:
        m_writer.append(QCborTag(DateTag));
        m_writer.append(QStringView(dateText(v.toDate())));
        break;
    case Value::Type::DateTime:
        m_writer.append(QCborKnownTags::DateTimeString);
        m_writer.append(QStringView(dateTimeText(v.toDateTime())));
        break;
    case Value::Type::Array: {
        if (depth >= MaxNesting)
            fail(QStringLiteral("the value nests deeper than %1 levels").arg(MaxNesting));
        const ValueList &list = v.toArray();
        m_writer.startArray(quint64(list.size()));
        for (const Value &e : list)
            value(e, depth + 1);
        m_writer.endArray();
        break;
    }
    case Value::Type::Packet:
        if (depth >= MaxNesting)
            fail(QStringLiteral("the value nests deeper than %1 levels").arg(MaxNesting));
        packet(v.toPacket());
        break;
    }
}

void Encoder::row(const DataPacket &p, const Row &r, const char *what, qsizetype index)
{
    const qsizetype width = p.fields.size();
    if (qsizetype(r.size()) != width)
        fail(QStringLiteral("%1 %2 has %3 values, the packet has %4 fields")
                 .arg(QLatin1StringView(what)).arg(index).arg(r.size()).arg(width));
    m_writer.startArray(quint64(width));
    for (qsizetype i = 0; i < width; ++i) {
        const FieldDef &f = p.fields[i];
        const Value &v = r[size_t(i)];
        if (!fitsField(f.type, v.type()))
            fail(QStringLiteral("%1 %2, field %3: a value of type %4 does not fit a %5 field")
                     .arg(QLatin1StringView(what)).arg(index).arg(f.name, Value::typeName(v.type()),
                                                                   fieldTypeName(f.type)));
        if (f.type == FieldType::Float && v.type() == Value::Type::Integer)
            m_writer.append(v.toDouble());
        else
            value(v, MaxNesting);  // scalars only: they never nest
    }
    m_writer.endArray();
}

void Encoder::packet(const DataPacket &p)
{
    if (!p.status.empty() && p.status.size() != p.rows.size())
        fail(QStringLiteral("the packet has %1 row statuses for %2 rows").arg(p.status.size()).arg(p.rows.size()));

    m_writer.append(QCborTag(PacketTag));
    m_writer.startMap(2 + (p.status.empty() ? 0 : 1) + (p.originals.empty() ? 0 : 1) + (p.deleted.empty() ? 0 : 1));

    key("fields");
    m_writer.startArray(quint64(p.fields.size()));
    for (const FieldDef &f : p.fields) {
        if (f.size < 0)
            fail(QStringLiteral("field %1 has a negative size").arg(f.name));
        m_writer.startArray(4);
        m_writer.append(QStringView(f.name));
        m_writer.append(quint64(f.type));
        m_writer.append(quint64(f.size));
        m_writer.append(quint64(f.flags));
        m_writer.endArray();
    }
    m_writer.endArray();

    key("rows");
    m_writer.startArray(quint64(p.rows.size()));
    for (size_t i = 0; i < p.rows.size(); ++i)
        row(p, p.rows[i], "row", qsizetype(i));
    m_writer.endArray();

    if (!p.status.empty()) {
        key("status");
        m_writer.startArray(quint64(p.status.size()));
        for (RowStatus s : p.status)
            m_writer.append(quint64(s));
        m_writer.endArray();
    }
    if (!p.originals.empty()) {
        key("originals");
        m_writer.startArray(quint64(p.originals.size()));
        for (const auto &[index, original] : p.originals) {
            if (index < 0 || index >= qsizetype(p.rows.size()) || p.status.empty()
                || p.status[size_t(index)] != RowStatus::Modified)
                fail(QStringLiteral("the original of row %1 does not belong to a modified row").arg(index));
            m_writer.startArray(2);
            m_writer.append(qint64(index));
            row(p, original, "original row", index);
            m_writer.endArray();
        }
        m_writer.endArray();
    }
    if (!p.deleted.empty()) {
        key("deleted");
        m_writer.startArray(quint64(p.deleted.size()));
        for (size_t i = 0; i < p.deleted.size(); ++i)
            row(p, p.deleted[i], "deleted row", qsizetype(i));
        m_writer.endArray();
    }
    m_writer.endMap();
}

} // namespace wire
