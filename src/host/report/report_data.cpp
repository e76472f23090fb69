/*
 * Supplies a report with its rows and turns values into the text it shows. sqlCursors() gives back
 * a factory that picks the SQL for the database in use, runs it directly or through the
 * application server, and hands either result over as the same RowCursor, once the fields the
 * section needs are known to be there. Problems with parameters, queries or fields are raised as
 * ReportError naming the report and section. The display functions format single values by type
 * and pattern, and expandText() fills the placeholders of a text through a lookup its caller
 * provides.
 */
#include "report_data.h"

#include "host/db/adoib_query.h"
#include "host/db/dtm_db_geral.h"
#include "host/context/errors.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace host::report {

namespace {

class SqlCursor : public RowCursor {
public:
    // Forward-only must be set before the query runs. Rows can then be read only in order, which
    // is how next() moves.
    explicit SqlCursor(const QSqlDatabase &db) : m_query(db) { m_query.setForwardOnly(true); }
    QSqlQuery &query() { return m_query; }
    // To be called after a successful exec: columnCount() and indexOf() answer from this copy of
    // the record and know no columns before it.
    void executed() { m_record = m_query.record(); }
    int columnCount() const override { return m_record.count(); }
    bool next() override { return m_query.next(); }
    QVariant value(int column) const override { return m_query.value(column); }
    int indexOf(const QString &field) const override { return m_record.indexOf(field); }

private:
    QSqlQuery m_query;
    QSqlRecord m_record;
};

// The rows the application server answered for a section's query: the whole result, as the
// server sends it in one packet.
class PacketCursor : public RowCursor {
public:
    explicit PacketCursor(wire::DataPacket packet) : m_packet(std::move(packet)) {}
    // m_row starts at -1, so the first call moves to row 0, and an empty packet returns false at
    // once. value() may be used only after a call that returned true.
    bool next() override { return ++m_row < qsizetype(m_packet.rows.size()); }
    QVariant value(int column) const override
    {
        return m_packet.rows[std::size_t(m_row)][std::size_t(column)].toVariant();
    }
    int columnCount() const override { return int(m_packet.fields.size()); }
    // Ignores case, and takes the first column when two share a name.
    int indexOf(const QString &field) const override
    {
        for (qsizetype i = 0; i < m_packet.fields.size(); ++i)
            if (m_packet.fields[i].name.compare(field, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }

private:
    wire::DataPacket m_packet;
    qsizetype m_row = -1;
};

// Uses the section's name, or else its title: file "vendas" with section "Totais" gives "vendas,
// seção Totais". With neither, the file name stands alone.
QString sectionName(const ReportDefinition &def, const Section &s)
{
    const QString name = !s.name.isEmpty() ? s.name : s.title;
    return name.isEmpty() ? def.fileName : QStringLiteral("%1, seção %2").arg(def.fileName, name);
}

} // namespace

namespace {

std::unique_ptr<RowCursor> directCursor(const ReportDefinition &def, const Section &s, const ReportParams &params,
                                        TdtmDBGeral &db, const QString &text)
{
    QStringList order;
    // order receives the parameter names in the sequence in which the loop below binds them;
    // addBindValue() works by position, so that sequence must be kept.
    const QString sql = TADOIBQuery::positional(text, order);
    auto cursor = std::make_unique<SqlCursor>(db.database());
    QSqlQuery &q = cursor->query();
    if (!q.prepare(sql))
        throw ReportError(
            QStringLiteral("Relatório %1: a consulta falhou: %2").arg(sectionName(def, s), q.lastError().text()));
    for (const QString &name : std::as_const(order)) {
        const ReportParam *p = params.find(name);
        // A parameter that is unknown or was never set stops the report here, before the query
        // runs.
        if (!p || !p->isSet())
            throw ReportError(
                QStringLiteral("Relatório %1: o parâmetro %2 não tem valor.").arg(sectionName(def, s), name));
        q.addBindValue(p->value());
    }
    if (!q.exec())
        throw ReportError(
            QStringLiteral("Relatório %1: a consulta falhou: %2").arg(sectionName(def, s), q.lastError().text()));
    // Has to follow exec(), and the field checks in sqlCursors() depend on it.
    cursor->executed();
    return cursor;
}

std::unique_ptr<RowCursor> serverCursor(const ReportDefinition &def, const Section &s, const ReportParams &params,
                                        TdtmDBGeral &db, const QString &text)
{
    TdtmDBGeral::Params values;
    for (const QString &name : TADOIBQuery::parameterNames(text)) {
        const ReportParam *p = params.find(name);
        if (!p || !p->isSet())
            throw ReportError(
                QStringLiteral("Relatório %1: o parâmetro %2 não tem valor.").arg(sectionName(def, s), name));
        // Values travel with their names here, so the text goes to the server as it is, without
        // the positional rewriting of directCursor().
        values.append({name, p->value()});
    }
    try {
        return std::make_unique<PacketCursor>(db.serverReportQuery(text, values));
    } catch (const ServerError &e) {
        // Translated so that a failure on this path has the same type and the same report and
        // section prefix as one on the direct path.
        throw ReportError(QStringLiteral("Relatório %1: %2").arg(sectionName(def, s), e.message()));
    }
}

} // namespace

CursorFactory sqlCursors(const ReportDefinition &def, const ReportParams &params, TdtmDBGeral &db)
{
    // Captures by reference: the definition, the parameters and the database must all outlive the
    // returned factory. Each call runs the section's query again and reads the parameter values of
    // that moment.
    return [&def, &params, &db](const Section &s) -> std::unique_ptr<RowCursor> {
        TADOIBQuery texts;
        texts.SQL = s.query.sql;
        texts.SQL_ORACLE = s.query.sqlOracle;
        texts.SQL_MSSQL = s.query.sqlMssql;
        texts.SQL_IB = s.query.sqlIb;
        const QString text = texts.textFor(db.kind());
        std::unique_ptr<RowCursor> cursor =
            db.throughServer() ? serverCursor(def, s, params, db, text) : directCursor(def, s, params, db, text);
        // Checked before any row is read, so a missing field fails even when the query returns no
        // rows. An empty field name passes, as for a column or band that has none.
        auto need = [&](const QString &field) {
            if (!field.isEmpty() && cursor->indexOf(field) < 0)
                throw ReportError(
                    QStringLiteral("Relatório %1: o campo %2 não vem na consulta.").arg(sectionName(def, s), field));
        };
        for (const Column &c : s.columns)
            need(c.field);
        for (const Group &g : s.groups)
            need(g.field);
        if (s.chart.present) {
            need(s.chart.category);
            for (const ChartSeries &cs : s.chart.series)
                need(cs.field);
            need(s.chart.bandLow);
            need(s.chart.bandHigh);
        }
        return cursor;
    };
}

QString displayValue(const Column &c, const QVariant &v)
{
    if (v.isNull())
        return {};
    const QLocale locale;
    switch (c.type) {
    case ColumnType::Date: {
        // A date with a time is cut to its date part. A value that cannot be read as a date is
        // shown as its plain text instead of a blank.
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        return d.isValid() ? locale.toString(d, c.format.isEmpty() ? QStringLiteral("dd/MM/yyyy") : c.format)
                           : v.toString();
    }
    case ColumnType::DateTime: {
        const QDateTime d = v.toDateTime();
        return d.isValid() ? locale.toString(d, c.format.isEmpty() ? QStringLiteral("dd/MM/yyyy HH:mm:ss") : c.format)
                           : v.toString();
    }
    case ColumnType::Number:
    case ColumnType::Integer: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            return v.toString();
        // Decimals are counted from the format: "#,##0.00" has 8 characters with the dot at index
        // 5, so 8 - 5 - 1 = 2. A format without a dot gives 0, no format gives 2, and Integer
        // columns have 0 whatever the format says.
        const qsizetype dot = c.format.indexOf(QLatin1Char('.'));
        const int decimals = c.type == ColumnType::Integer ? 0
            : dot < 0                                      ? (c.format.isEmpty() ? 2 : 0)
                                                           : int(c.format.size() - dot - 1);
        QString s = locale.toString(d, 'f', decimals);
        // The locale groups thousands by default, and that stays when there is no format. A format
        // without a comma takes it out: in a Brazilian locale, 1234.5 is "1.234,50" under
        // "#,##0.00" and "1234,50" under "0.00".
        if (!c.format.isEmpty() && !c.format.contains(QLatin1Char(',')))
            s.remove(locale.groupSeparator());
        return s;
    }
    case ColumnType::Text: break;
    }
    return v.toString();
}

QString displayRaw(const QVariant &v, const QString &pattern)
{
    if (v.isNull())
        return QStringLiteral("");
    const QLocale locale;
    if (v.typeId() == QMetaType::QDate)
        return locale.toString(v.toDate(), pattern.isEmpty() ? QStringLiteral("dd/MM/yyyy") : pattern);
    if (v.typeId() == QMetaType::QDateTime)
        return locale.toString(v.toDateTime(), pattern.isEmpty() ? QStringLiteral("dd/MM/yyyy HH:mm") : pattern);
    // From here on a pattern matters only if the value reads as an ISO date; numbers and other
    // text come back unformatted.
    if (!pattern.isEmpty()) {
        // a date held as text (SQLite)
        const QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODate);
        if (dt.isValid())
            return locale.toString(dt, pattern);
        const QDate d = QDate::fromString(v.toString(), Qt::ISODate);
        if (d.isValid())
            return locale.toString(d, pattern);
    }
    return v.toString();
}

// Replaces each {NAME} or {NAME:pattern} with what lookup returns. In "{HORA:HH:mm}" the first
// colon splits, giving the name "HORA" and the pattern "HH:mm", while "{sum:VALOR}" is looked up
// whole, without a pattern.
QString expandText(const QString &text, const std::function<QString(const QString &, const QString &)> &lookup)
{
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), i);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('}'), open);
        // No complete placeholder is left, so the rest is copied as it stands, including a brace
        // that is never closed.
        if (close < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, open - i);
        const QString inner = text.mid(open + 1, close - open - 1);
        const qsizetype colon = inner.indexOf(QLatin1Char(':'));
        // {sum:FIELD} keeps its colon in the name
        const bool sum = inner.startsWith(QLatin1String("sum:"));
        const QString name = sum || colon < 0 ? inner : inner.left(colon);
        const QString pattern = sum || colon < 0 ? QString() : inner.mid(colon + 1);
        const QString value = lookup(name, pattern);
        // A null string means that lookup does not know the name, and the placeholder stays
        // visible in the text. An empty string that is not null removes it.
        out += value.isNull() ? text.mid(open, close - open + 1) : value;
        // Continues after the closing brace of the source text, so braces inside a substituted
        // value are not expanded again.
        i = close + 1;
    }
    return out;
}

} // namespace host::report
