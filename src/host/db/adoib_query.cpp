#include "adoib_query.h"

#include "host/data/data_set_error.h"
#include "host/services/services.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <exception>

namespace host {

namespace {

bool startsName(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool inName(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

wire::FieldType typeOf(QMetaType t)
{
    switch (t.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return wire::FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float: return wire::FieldType::Float;
    case QMetaType::Bool: return wire::FieldType::Boolean;
    case QMetaType::QDate: return wire::FieldType::Date;
    case QMetaType::QDateTime: return wire::FieldType::DateTime;
    default: return wire::FieldType::String;
    }
}

} // namespace

TADOIBQuery::TADOIBQuery(QObject *parent) : ClientDataSet(parent) {}

QString TADOIBQuery::textFor(DatabaseKind kind) const
{
    const QStringList *text = &SQL;
    if (kind == DatabaseKind::Oracle && !SQL_ORACLE.isEmpty())
        text = &SQL_ORACLE;
    else if (kind == DatabaseKind::MSSQL && !SQL_MSSQL.isEmpty())
        text = &SQL_MSSQL;
    else if (kind == DatabaseKind::InterBase && !SQL_IB.isEmpty())
        text = &SQL_IB;
    return text->join(QLatin1Char('\n'));
}

QString TADOIBQuery::positional(const QString &text, QStringList &names)
{
    names.clear();
    QString out;
    out.reserve(text.size());
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
            continue;
        }
        // ":NAME" is a parameter; "::type" (a cast) is not
        const bool param = c == QLatin1Char(':') && i + 1 < text.size() && startsName(text[i + 1])
                           && (i == 0 || text[i - 1] != QLatin1Char(':'));
        if (!param) {
            out += c;
            continue;
        }
        qsizetype end = i + 1;
        while (end < text.size() && inName(text[end]))
            ++end;
        names << text.mid(i + 1, end - i - 1);
        out += QLatin1Char('?');
        i = end - 1;
    }
    return out;
}

QStringList TADOIBQuery::parameterNames(const QString &text)
{
    QStringList names;
    positional(text, names);
    QStringList once;
    for (const QString &n : std::as_const(names))
        if (!once.contains(n, Qt::CaseInsensitive))
            once << n;
    return once;
}

TdtmDBGeral &TADOIBQuery::db() const
{
    if (m_db && m_db->isOpen())
        return *m_db;
    if (m_db)
        throw DataSetError(QStringLiteral("O banco de dados da consulta %1 não está aberto.").arg(objectName()));
    try {
        return dtmDBGeral();
    } catch (const std::exception &e) {
        throw DataSetError(QString::fromUtf8(e.what()));
    }
}

void TADOIBQuery::syncParams(const QString &text)
{
    // values set before survive: the same names stand in every dialect's text
    std::vector<QueryParam> params;
    for (const QString &name : parameterNames(text)) {
        auto it = std::find_if(m_params.begin(), m_params.end(), [&](const QueryParam &p) {
            return p.name().compare(name, Qt::CaseInsensitive) == 0;
        });
        params.push_back(it != m_params.end() ? *it : QueryParam(name));
    }
    m_params = std::move(params);
}

QueryParam &TADOIBQuery::ParamByName(const QString &name)
{
    const DatabaseKind kind = m_db ? m_db->kind() : (Services::current() && Services::current()->database()
                                                         ? Services::current()->database()->kind()
                                                         : DatabaseKind::SQLite);
    syncParams(textFor(kind));
    for (QueryParam &p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    throw DataSetError(QStringLiteral("A consulta %1 não tem o parâmetro %2.").arg(objectName(), name));
}

void TADOIBQuery::Open()
{
    TdtmDBGeral &database = db();
    const QString text = textFor(database.kind());
    if (text.trimmed().isEmpty())
        throw DataSetError(QStringLiteral("A consulta %1 não tem texto.").arg(objectName()));
    syncParams(text);
    QStringList order;
    const QString sql = positional(text, order);

    QSqlQuery q(database.database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DataSetError(QStringLiteral("A consulta %1 falhou: %2").arg(objectName(), q.lastError().text()));
    for (const QString &name : std::as_const(order)) {
        const QueryParam &p = ParamByName(name);
        if (!p.isSet())
            throw DataSetError(QStringLiteral("O parâmetro %1 da consulta %2 não tem valor.").arg(name, objectName()));
        q.addBindValue(p.value());
    }
    if (!q.exec())
        throw DataSetError(QStringLiteral("A consulta %1 falhou: %2").arg(objectName(), q.lastError().text()));

    const QSqlRecord record = q.record();
    wire::DataPacket packet;
    std::vector<Field *> declared;
    for (int c = 0; c < record.count(); ++c) {
        const QSqlField f = record.field(c);
        Field *known = findField(f.name());
        if (known && known->calculated())
            known = nullptr;
        wire::FieldDef def{f.name(), known ? known->type() : typeOf(f.metaType()), known ? known->size() : 0,
                           known ? known->providerFlags() : quint16(wire::DefaultProviderFlags)};
        packet.fields << def;
        declared.push_back(known);
    }
    while (q.next()) {
        wire::Row row;
        row.reserve(std::size_t(record.count()));
        for (int c = 0; c < record.count(); ++c) {
            const QVariant v = q.value(c);
            wire::Value value = v.isNull() ? wire::Value() : wire::Value::fromVariant(v);
            if (Field *known = declared[std::size_t(c)])
                value = known->convert(value);
            else if (packet.fields[c].type == wire::FieldType::String && !value.isNull() && !value.isText())
                value = wire::Value(v.toString());
            row.push_back(std::move(value));
        }
        packet.rows.push_back(std::move(row));
    }
    // sizes the database does not declare come from the longest text read
    for (qsizetype c = 0; c < packet.fields.size(); ++c) {
        wire::FieldDef &def = packet.fields[c];
        if (def.type != wire::FieldType::String || def.size > 0)
            continue;
        int longest = 1;
        for (const wire::Row &r : packet.rows)
            longest = std::max(longest, int(r[std::size_t(c)].toText().size()));
        def.size = longest;
    }
    setData(packet);
}

} // namespace host
