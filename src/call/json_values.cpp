/*
 * Translates command-line JSON into wire values and results back into JSON. On the way in,
 * valueFromJson parses the text and plainValue walks it recursively, handing an object to
 * packetFromJson, which settles the field definitions first and then checks each cell against them
 * in cellValue. Whatever does not fit ends in a JsonError whose message names the field or row
 * where it can. On the way out, toJson walks the value recursively and valueToJson turns the tree
 * into text. The functions share no state beyond the constant table of type names.
 */
#include "json_values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <array>
#include <cmath>

namespace call {

namespace {

// One pairing of a wire type with its JSON name.
struct TypeName {
    wire::FieldType type;
    const char *name;
};
// Read in both directions, by typeName and typeFromName, so a type written in a result is accepted
// again in an argument. A type left out here would be written as "string" and refused by name on
// input.
constexpr std::array typeNames{
    TypeName{wire::FieldType::String, "string"},     TypeName{wire::FieldType::FixedString, "fixed"},
    TypeName{wire::FieldType::Integer, "integer"},   TypeName{wire::FieldType::Float, "float"},
    TypeName{wire::FieldType::Boolean, "boolean"},   TypeName{wire::FieldType::Date, "date"},
    TypeName{wire::FieldType::DateTime, "datetime"},
};

QString typeName(wire::FieldType t)
{
    for (const TypeName &n : typeNames)
        if (n.type == t)
            return QString::fromLatin1(n.name);
    return QStringLiteral("string");
}

// The match is exact and case-sensitive: "Integer" is refused where "integer" is accepted. The
// field name serves the message alone.
wire::FieldType typeFromName(const QString &name, const QString &field)
{
    for (const TypeName &n : typeNames)
        if (name == QLatin1String(n.name))
            return n.type;
    throw JsonError(QStringLiteral("campo %1: tipo desconhecido \"%2\" (use string, fixed, integer, float, "
                                   "boolean, date ou datetime).")
                        .arg(field, name));
}

// JSON has a single number type, so the distinction comes from the variant Qt makes of it: 7
// arrives as a 64-bit integer, 2.5 as a double.
bool isIntegral(const QJsonValue &v)
{
    return v.toVariant().typeId() == QMetaType::LongLong || v.toVariant().typeId() == QMetaType::Int;
}

// Declared ahead because plainValue calls it. The recursion does not come back: packet cells go
// through cellValue, so a cell cannot hold a list or another packet.
wire::Value packetFromJson(const QJsonObject &o);

wire::Value plainValue(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null: return {};
    case QJsonValue::Bool: return v.toBool();
    case QJsonValue::Double:
        // Tested before the double case, so that 7 travels as an integer and not as 7.0.
        if (isIntegral(v))
            return v.toInteger();
        return v.toDouble();
    case QJsonValue::String: return v.toString();
    case QJsonValue::Array: {
        wire::ValueList list;
        for (const QJsonValue &e : v.toArray())
            list.append(plainValue(e));
        return list;
    }
    case QJsonValue::Object: return packetFromJson(v.toObject());
    case QJsonValue::Undefined: break;
    }
    throw JsonError(QStringLiteral("valor JSON não reconhecido."));
}

// Takes the type from the first boolean, number or text in the column; nulls, lists and objects
// are passed over, and so is a row too short to have the column, because at() then yields an
// undefined value. A column of null, 3, 2.5 becomes Integer, and cellValue later refuses the 2.5.
// ISO dates are inferred as plain strings, so a date column has to be declared with its type.
wire::FieldType typeOfColumn(const QJsonArray &rows, int column)
{
    for (const QJsonValue &row : rows) {
        const QJsonValue v = row.toArray().at(column);
        switch (v.type()) {
        case QJsonValue::Bool: return wire::FieldType::Boolean;
        case QJsonValue::Double: return isIntegral(v) ? wire::FieldType::Integer : wire::FieldType::Float;
        case QJsonValue::String: return wire::FieldType::String;
        default: continue;
        }
    }
    return wire::FieldType::String;
}

// Null is accepted for every type; otherwise the JSON kind must suit the field, with no conversion
// from text to number or back. The row arrives counted from 0 and is reported from 1.
wire::Value cellValue(const QJsonValue &v, const wire::FieldDef &f, qsizetype row)
{
    if (v.isNull())
        return {};
    const auto wrong = [&](const char *expected) {
        return JsonError(
            QStringLiteral("linha %1, campo %2: esperado %3.").arg(row + 1).arg(f.name, QString::fromUtf8(expected)));
    };
    switch (f.type) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString:
        if (!v.isString())
            throw wrong("texto");
        return v.toString();
    case wire::FieldType::Integer:
        if (!v.isDouble() || !isIntegral(v))
            throw wrong("número inteiro");
        return v.toInteger();
    case wire::FieldType::Float:
        // Whole numbers pass too: 3 in a float column becomes 3.0.
        if (!v.isDouble())
            throw wrong("número");
        return v.toDouble();
    case wire::FieldType::Boolean:
        if (!v.isBool())
            throw wrong("true ou false");
        return v.toBool();
    case wire::FieldType::Date: {
        const QDate d = QDate::fromString(v.toString(), Qt::ISODate);
        // toString() gives an empty text for a value that is not a string, so parsing first does
        // no harm; either test failing gives the same message.
        if (!v.isString() || !d.isValid())
            throw wrong("data ISO (AAAA-MM-DD)");
        return d;
    }
    case wire::FieldType::DateTime: {
        const QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (!v.isString() || !dt.isValid())
            throw wrong("data e hora ISO");
        return dt;
    }
    }
    throw wrong("um valor");
}

// Works in a fixed order: keys, then the two lists, then the fields, then the rows, because cells
// can be checked only once the field types are known.
wire::Value packetFromJson(const QJsonObject &o)
{
    // Unknown keys are refused because a misspelt "rows" would otherwise pass as a packet without
    // rows.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key() != u"fields" && it.key() != u"rows")
            throw JsonError(QStringLiteral("um objeto JSON é um pacote {\"fields\": [...], \"rows\": [...]}; "
                                           "chave inesperada \"%1\".")
                                .arg(it.key()));
    if (!o.value(u"fields").isArray())
        throw JsonError(QStringLiteral("pacote sem a lista \"fields\"."));
    if (!o.value(u"rows").isArray() && !o.value(u"rows").isUndefined())
        throw JsonError(QStringLiteral("\"rows\" do pacote deve ser uma lista de linhas."));
    const QJsonArray fields = o.value(u"fields").toArray();
    const QJsonArray rows = o.value(u"rows").toArray();

    wire::DataPacket p;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QJsonValue f = fields[i];
        wire::FieldDef def;
        if (f.isString()) {
            def.name = f.toString();
            // Looks at rows that have not been validated yet; typeOfColumn tolerates rows of the
            // wrong shape, and the loop further down reports them.
            def.type = typeOfColumn(rows, int(i));
        } else if (f.isObject()) {
            const QJsonObject fo = f.toObject();
            def.name = fo.value(u"name").toString();
            // A missing type means string. A missing name comes out empty here and is caught by
            // the check after this branch.
            def.type = typeFromName(fo.value(u"type").toString(QStringLiteral("string")), def.name);
            const QJsonValue size = fo.value(u"size");
            // The size may run from 0 to 1048576 (1 << 20). When it is absent the check is skipped
            // and toInteger() gives 0.
            if (!size.isUndefined() && (!isIntegral(size) || size.toInteger() < 0 || size.toInteger() > 1 << 20))
                throw JsonError(QStringLiteral("campo %1: tamanho inválido.").arg(def.name));
            def.size = int(size.toInteger());
        } else {
            throw JsonError(
                QStringLiteral("campo %1 do pacote: use um nome ou {\"name\", \"type\", \"size\"}.").arg(i + 1));
        }
        if (def.name.trimmed().isEmpty())
            throw JsonError(QStringLiteral("campo %1 do pacote sem nome.").arg(i + 1));
        // The field is not in the packet yet, so a hit can only be an earlier one.
        if (p.fieldIndex(def.name) >= 0)
            throw JsonError(QStringLiteral("campo %1 repetido no pacote.").arg(def.name));
        p.fields.append(def);
    }
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QJsonArray cells = rows[r].toArray();
        // The isArray test matters for a packet without fields: a row that is not a list converts
        // to an empty one, whose size of 0 would match.
        if (!rows[r].isArray() || cells.size() != p.fields.size())
            throw JsonError(
                QStringLiteral("linha %1 do pacote: esperados %2 valores.").arg(r + 1).arg(p.fields.size()));
        wire::Row row;
        row.reserve(cells.size());
        for (qsizetype c = 0; c < cells.size(); ++c)
            row.push_back(cellValue(cells[c], p.fields[c], r));
        p.rows.push_back(std::move(row));
    }
    return p;
}

QJsonValue toJson(const wire::Value &v)
{
    using T = wire::Value::Type;
    switch (v.type()) {
    case T::Null: return QJsonValue::Null;
    case T::Bool: return v.toBool();
    case T::Integer: return v.toInteger();
    // JSON cannot express infinity or NaN, so these become null.
    case T::Double: return std::isfinite(v.toDouble()) ? QJsonValue(v.toDouble()) : QJsonValue::Null;
    case T::Text: return v.toText();
    case T::Date: return v.toDate().toString(Qt::ISODate);
    case T::DateTime: return v.toDateTime().toString(Qt::ISODateWithMs);
    case T::Array: {
        QJsonArray a;
        for (const wire::Value &e : v.toArray())
            a.append(toJson(e));
        return a;
    }
    // Writes the field name, type and size and the current rows, in the form packetFromJson reads.
    // Row states, original values and deleted rows are not carried over.
    case T::Packet: {
        const wire::DataPacket &p = v.toPacket();
        QJsonArray fields;
        for (const wire::FieldDef &f : p.fields)
            fields.append(QJsonObject{{QStringLiteral("name"), f.name},
                                      {QStringLiteral("type"), typeName(f.type)},
                                      {QStringLiteral("size"), f.size}});
        QJsonArray rows;
        for (const wire::Row &row : p.rows) {
            QJsonArray cells;
            for (const wire::Value &c : row)
                cells.append(toJson(c));
            rows.append(cells);
        }
        return QJsonObject{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), rows}};
    }
    }
    return QJsonValue::Null;
}

} // namespace

wire::Value valueFromJson(const QString &text)
{
    // Wrapped in a list so that a bare scalar parses too; one value and nothing else.
    QJsonParseError err;
    const QByteArray wrapped = "[" + text.toUtf8() + "]";
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &err);
    if (err.error != QJsonParseError::NoError)
        throw JsonError(QStringLiteral("JSON inválido em \"%1\": %2.").arg(text, err.errorString()));
    // An empty argument gives "[]" with 0 values and "1, 2" gives 2; both are refused here. A word
    // without quotes has already failed in the parser.
    if (doc.array().size() != 1)
        throw JsonError(
            QStringLiteral("JSON inválido em \"%1\": esperado um único valor (textos vão entre aspas).").arg(text));
    return plainValue(doc.array().at(0));
}

// A JSON document holds a list or an object at its top, so the value is wrapped in a list and the
// brackets are cut off again: "[42]" has 4 bytes, and the 2 from position 1 are "42".
QString valueToJson(const wire::Value &value)
{
    const QByteArray a = QJsonDocument(QJsonArray{toJson(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

} // namespace call
