/*
 * Lays out a call's result for the terminal by the type of the value: a packet becomes a table, an
 * array one labelled entry per element, and the rest a single line. formatText() chooses, table()
 * measures all cells before it writes a line, and both take their texts from scalarText(). Arrays
 * inside arrays, and arrays or packets inside a cell, fall back to JSON.
 */
#include "text_output.h"

#include "json_values.h"

#include <QLocale>
#include <QStringList>

namespace call {

namespace {

QString scalarText(const wire::Value &v)
{
    using T = wire::Value::Type;
    switch (v.type()) {
    case T::Null: return QStringLiteral("null");
    case T::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case T::Integer: return QString::number(v.toInteger());
    // The fewest digits that read back as the same double, so 0.1 stays 0.1.
    case T::Double: return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case T::Text: return v.toText();
    case T::Date: return v.toDate().toString(Qt::ISODate);
    case T::DateTime: return v.toDateTime().toString(Qt::ISODateWithMs);
    case T::Array:
    case T::Packet: break;
    }
    return valueToJson(v);
}

QString cellText(const wire::Value &v)
{
    // Null is a blank cell here, though scalarText() spells it out elsewhere.
    if (v.isNull())
        return {};
    // Line breaks inside a cell would tear the table apart.
    QString t = scalarText(v);
    t.replace(u'\n', u' ').replace(u'\r', u' ');
    return t;
}

QString table(const wire::DataPacket &p)
{
    const qsizetype n = p.fields.size();
    std::vector<qsizetype> width(n);
    std::vector<bool> numeric(n);
    // A column starts as wide as its title and grows to its longest cell; numeric columns are the
    // ones aligned right. Widths count UTF-16 units.
    for (qsizetype c = 0; c < n; ++c) {
        width[c] = p.fields[c].name.size();
        numeric[c] = p.fields[c].type == wire::FieldType::Integer || p.fields[c].type == wire::FieldType::Float;
    }
    std::vector<QStringList> cells;
    cells.reserve(p.rows.size());
    for (const wire::Row &row : p.rows) {
        QStringList line;
        for (qsizetype c = 0; c < n; ++c) {
            // A row shorter than the field list gets blank cells, and surplus values are not
            // shown.
            line.append(c < qsizetype(row.size()) ? cellText(row[c]) : QString());
            width[c] = std::max(width[c], line.back().size());
        }
        cells.push_back(line);
    }

    const auto render = [&](const QStringList &line) {
        QString out;
        for (qsizetype c = 0; c < n; ++c) {
            if (c)
                out += QStringLiteral("  ");
            const bool last = c == n - 1;
            if (numeric[c])
                out += line[c].rightJustified(width[c]);
            else
                out += last ? line[c] : line[c].leftJustified(width[c]);
        }
        // Padding before blank last cells would otherwise leave spaces at the line's end.
        while (out.endsWith(u' '))
            out.chop(1);
        return out + u'\n';
    };

    QStringList names;
    QStringList rules;
    for (qsizetype c = 0; c < n; ++c) {
        names.append(p.fields[c].name);
        rules.append(QString(width[c], u'-'));
    }
    QString out = render(names) + render(rules);
    for (const QStringList &line : cells)
        out += render(line);
    out += p.rows.size() == 1 ? QStringLiteral("(1 linha)\n") : QStringLiteral("(%1 linhas)\n").arg(p.rows.size());
    return out;
}

} // namespace

QString formatText(const wire::Value &value)
{
    if (value.isPacket())
        return table(value.toPacket());
    if (!value.isArray())
        return scalarText(value) + u'\n';

    QString out;
    const wire::ValueList &list = value.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString label = QStringLiteral("[%1]").arg(i);
        if (list[i].isPacket())
            out += label + u'\n' + table(list[i].toPacket());
        else
            out += label + u' ' + scalarText(list[i]) + u'\n';
    }
    return out;
}

} // namespace call
