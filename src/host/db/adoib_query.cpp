/*
 * Picks the SQL text for the database's kind, matches the named parameters to it, fetches the rows
 * whole and hands them to the client data set. Open() drives this: db(), textFor() and
 * syncParams() prepare the call, serverRows() or directRows() returns a packet, and adopt() fits
 * it to the declared fields. ParamByName() and Open() both rebuild m_params from the current text,
 * so SQL has to be filled before values are set.
 */
#include "adoib_query.h"

#include "host/data/data_set_error.h"
#include "host/context/services.h"
#include "rules/sql_params.h"
#include "rules/statement_catalog.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <exception>

namespace host {

namespace {

} // namespace

TADOIBQuery::TADOIBQuery(QObject *parent) : ClientDataSet(parent) {}

// A dialect's text counts as filled when its list has a line, even a blank one. SQLite, PostgreSQL
// and Unknown match no branch and get SQL.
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
    return rules::positionalParams(text, names);
}

// positional() lists a name for each occurrence; repeats that differ only in case collapse into
// the first spelling, so A, B, a gives A, B.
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

// A database given by setDatabase() must already be open: the installed one is no fallback for it.
// What dtmDBGeral() throws is turned into DataSetError, the type used for a closed database.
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

// Names absent from the new text are dropped with their values, and new ones start unset. The
// whole vector is replaced, so a reference from an earlier ParamByName() ends here.
void TADOIBQuery::syncParams(const QString &text)
{
    // values set before survive: the same names stand in every dialect's text
    std::vector<QueryParam> params;
    for (const QString &name : parameterNames(text)) {
        auto it = std::find_if(m_params.begin(), m_params.end(),
                               [&](const QueryParam &p) { return p.name().compare(name, Qt::CaseInsensitive) == 0; });
        params.push_back(it != m_params.end() ? *it : QueryParam(name));
    }
    m_params = std::move(params);
}

QueryParam &TADOIBQuery::ParamByName(const QString &name)
{
    // Only the kind is needed, so the database may still be closed while values are set. With none
    // at all SQLite stands in, which selects the default SQL; Open() syncs again with the real
    // kind.
    const DatabaseKind kind = m_db
        ? m_db->kind()
        : (Services::current() && Services::current()->database() ? Services::current()->database()->kind()
                                                                  : DatabaseKind::SQLite);
    syncParams(textFor(kind));
    for (QueryParam &p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    throw DataSetError(QStringLiteral("A consulta %1 não tem o parâmetro %2.").arg(objectName(), name));
}

void TADOIBQuery::setStatement(const QString &key)
{
    const rules::Statement *statement = rules::findStatement(key);
    if (!statement)
        throw DataSetError(QStringLiteral("A consulta %1 não está no catálogo.").arg(key));
    m_statement = key;
    SQL = statement->sql;
    // Cleared first because the loop fills just the dialects this statement has; a text left from
    // the previous one would win in textFor().
    SQL_ORACLE.clear();
    SQL_MSSQL.clear();
    SQL_IB.clear();
    for (const rules::DialectText &d : statement->dialects) {
        switch (d.dialect) {
        case rules::SqlDialect::Oracle: SQL_ORACLE = d.sql; break;
        case rules::SqlDialect::MSSQL: SQL_MSSQL = d.sql; break;
        case rules::SqlDialect::InterBase: SQL_IB = d.sql; break;
        }
    }
}

void TADOIBQuery::Open()
{
    TdtmDBGeral &database = db();
    const QString text = textFor(database.kind());
    if (text.trimmed().isEmpty())
        throw DataSetError(QStringLiteral("A consulta %1 não tem texto.").arg(objectName()));
    // serverRows() reads m_params directly, so the list has to match this text before the rows are
    // fetched.
    syncParams(text);
    adopt(database.throughServer() ? serverRows(database, text) : directRows(database, text));
}

wire::DataPacket TADOIBQuery::serverRows(TdtmDBGeral &database, const QString &text)
{
    // the key set, unless SQL was changed since; else the catalog's statement of this text
    const rules::Statement *statement = rules::findStatement(m_statement);
    // The texts must be equal to the character. The key is sent and not the text, so a stale key
    // would run another statement than the one in SQL.
    if (!statement || statement->text() != text)
        statement = rules::statementWithText(text);
    if (!statement)
        throw DataSetError(
            QStringLiteral("A consulta %1 não está entre as consultas que o servidor de aplicação executa.")
                .arg(objectName()));
    const QString key = statement->key;
    TdtmDBGeral::Params values;
    for (const QueryParam &p : m_params) {
        if (!p.isSet())
            throw DataSetError(
                QStringLiteral("O parâmetro %1 da consulta %2 não tem valor.").arg(p.name(), objectName()));
        values.append({p.name(), p.value()});
    }
    return database.serverStatement(key, values);
}

wire::DataPacket TADOIBQuery::directRows(TdtmDBGeral &database, const QString &text)
{
    QStringList order;
    const QString sql = positional(text, order);

    QSqlQuery q(database.database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DataSetError(QStringLiteral("A consulta %1 falhou: %2").arg(objectName(), q.lastError().text()));
    // order repeats a name for each placeholder: with :D used twice it holds D, D and the value is
    // bound twice, one for each '?'.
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
    for (int c = 0; c < record.count(); ++c) {
        const QSqlField f = record.field(c);
        packet.fields << wire::FieldDef{f.name(), wire::fieldTypeOf(f.metaType()), 0,
                                        quint16(wire::DefaultProviderFlags)};
    }
    while (q.next()) {
        wire::Row row;
        row.reserve(std::size_t(record.count()));
        for (int c = 0; c < record.count(); ++c) {
            const QVariant v = q.value(c);
            row.push_back(v.isNull() ? wire::Value() : wire::Value::fromVariant(v));
        }
        packet.rows.push_back(std::move(row));
    }
    return packet;
}

void TADOIBQuery::adopt(wire::DataPacket packet)
{
    std::vector<Field *> declared;
    for (wire::FieldDef &def : packet.fields) {
        Field *known = findField(def.name);
        // A calculated field does not lend its type, so a column of the same name keeps the
        // database's. The null entry keeps declared aligned with packet.fields.
        if (known && known->calculated())
            known = nullptr;
        if (known)
            def = wire::FieldDef{def.name, known->type(), known->size(), known->providerFlags()};
        declared.push_back(known);
    }
    for (wire::Row &row : packet.rows) {
        for (std::size_t c = 0; c < row.size() && c < declared.size(); ++c) {
            wire::Value &value = row[c];
            if (Field *known = declared[c])
                value = known->convert(value);
            else if (packet.fields[qsizetype(c)].type == wire::FieldType::String && !value.isNull() && !value.isText())
                value = wire::Value(value.toVariant().toString());
        }
    }
    // sizes the database does not declare come from the longest text read
    for (qsizetype c = 0; c < packet.fields.size(); ++c) {
        wire::FieldDef &def = packet.fields[c];
        if (def.type != wire::FieldType::String || def.size > 0)
            continue;
        // Starting at 1 gives a column without rows a size of 1; texts of 3, 12 and 7 characters
        // give 12.
        int longest = 1;
        for (const wire::Row &r : packet.rows)
            longest = std::max(longest, int(r[std::size_t(c)].toText().size()));
        def.size = longest;
    }
    setData(packet);
}

} // namespace host
