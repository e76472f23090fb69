/*
 * Turns the JSON text of a report into a ReportDefinition, refusing keys and values it doesn't
 * know, and lists the parameters a definition asks for. The load function reads the bytes and
 * hands them to parse, which checks the syntax, the format and the version before it goes down
 * into the sections. Each nested object gets its own Reader, which carries the path from $ so that
 * an error names the exact place. The read functions check the allowed keys first, then take each
 * value or its default. The first problem throws ReportError, so a caller gets a whole definition
 * or none.
 */
#include "report_definition.h"

#include "host/db/adoib_query.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace host::report {

namespace {

// Reads one JSON object, with the path of each value for the error messages.
class Reader {
public:
    Reader(const QString &file, const QJsonObject &object, const QString &path)
        : m_file(file),
          m_object(object),
          m_path(path)
    {
    }

    // Throws on every path, so the callers go on after a failed check without an else. With path
    // "$.sections[1]" and key "title" the place reads "$.sections[1].title"; an empty key blames
    // the object itself.
    [[noreturn]] void fail(const QString &key, const QString &why) const
    {
        const QString where = key.isEmpty() ? m_path : m_path + QLatin1Char('.') + key;
        throw ReportError(QStringLiteral("Definição de relatório %1, em %2: %3").arg(m_file, where, why));
    }

    // A misspelt optional key would otherwise fall back to its default without a word. A new key
    // has to be added to the list its read function passes here as well as being read.
    void allowOnly(const QStringList &keys) const
    {
        for (auto it = m_object.begin(); it != m_object.end(); ++it)
            if (!keys.contains(it.key()))
                fail(it.key(), QStringLiteral("chave desconhecida"));
    }

    // The fallback replaces only an absent key. An empty string in the document is kept, even when
    // required is set, and a JSON null fails as a wrong type because it is not undefined.
    QString text(const QString &key, bool required = false, const QString &fallback = {}) const
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined()) {
            if (required)
                fail(key, QStringLiteral("obrigatório e ausente"));
            return fallback;
        }
        if (!v.isString())
            fail(key, QStringLiteral("deve ser um texto"));
        return v.toString();
    }

    // Both ends of the range are allowed. The range is applied to values from the document only;
    // the fallback is returned unchecked.
    double number(const QString &key, double fallback, double min, double max) const
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined())
            return fallback;
        if (!v.isDouble())
            fail(key, QStringLiteral("deve ser um número"));
        const double d = v.toDouble();
        if (d < min || d > max)
            fail(key, QStringLiteral("%1 está fora do intervalo de %2 a %3").arg(d).arg(min).arg(max));
        return d;
    }

    // Only the JSON words true and false pass; 0, 1 or "true" in quotes fail.
    bool flag(const QString &key, bool fallback) const
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined())
            return fallback;
        if (!v.isBool())
            fail(key, QStringLiteral("deve ser true ou false"));
        return v.toBool();
    }

    // A text or an array of texts (lines).
    QStringList lines(const QString &key, bool required = false) const
    {
        // A single text becomes a list of one, not split at its line breaks. An empty array passes
        // even when required is set, so a caller that needs content must test for it, as readQuery
        // does.
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined()) {
            if (required)
                fail(key, QStringLiteral("obrigatório e ausente"));
            return {};
        }
        if (v.isString())
            return {v.toString()};
        if (!v.isArray())
            fail(key, QStringLiteral("deve ser um texto ou uma lista de textos"));
        QStringList out;
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            // The index joins the key, so a number in third place of "sql" is reported at
            // "sql[2]".
            if (!a[i].isString())
                fail(QStringLiteral("%1[%2]").arg(key).arg(i), QStringLiteral("deve ser um texto"));
            out << a[i].toString();
        }
        return out;
    }

    QString choice(const QString &key, const QStringList &options, const QString &fallback) const
    {
        // The fallback goes through the same test as a given value, so it must be one of the
        // options. The comparison is case-sensitive: "Left" fails where "left" passes.
        const QString v = text(key, false, fallback);
        if (!options.contains(v))
            fail(key, QStringLiteral("\"%1\" não é um de: %2").arg(v, options.join(QStringLiteral(", "))));
        return v;
    }

    Reader object(const QString &key) const
    {
        const QJsonValue v = m_object.value(key);
        // An absent key gives an undefined value, which is no object either, so it fails here too.
        // For an optional object, ask has first.
        if (!v.isObject())
            fail(key, QStringLiteral("deve ser um objeto"));
        return Reader(m_file, v.toObject(), m_path + QLatin1Char('.') + key);
    }

    std::vector<Reader> objects(const QString &key, bool required) const
    {
        const QJsonValue v = m_object.value(key);
        std::vector<Reader> out;
        if (v.isUndefined()) {
            if (required)
                fail(key, QStringLiteral("obrigatório e ausente"));
            return out;
        }
        if (!v.isArray())
            fail(key, QStringLiteral("deve ser uma lista"));
        const QJsonArray a = v.toArray();
        // Required means at least one element. Without it, an absent key and an empty array both
        // come back as an empty list.
        if (required && a.isEmpty())
            fail(key, QStringLiteral("a lista não pode ser vazia"));
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QString at = QStringLiteral("%1[%2]").arg(key).arg(i);
            if (!a[i].isObject())
                fail(at, QStringLiteral("deve ser um objeto"));
            out.emplace_back(m_file, a[i].toObject(), m_path + QLatin1Char('.') + at);
        }
        return out;
    }

    // Also true for a key set to null, so "chart": null is not taken as absent: it goes on to
    // object and fails there.
    bool has(const QString &key) const { return m_object.contains(key); }

private:
    // Held by value, so a Reader doesn't depend on the JSON object it was made from; Qt's implicit
    // sharing keeps the copies cheap.
    QString m_file;
    QJsonObject m_object;
    QString m_path;
};

// Only "field" is mandatory: {"field": "QTY"} gives a visible, left-aligned text column labelled
// QTY, 20 wide and without a total.
Column readColumn(const Reader &r)
{
    r.allowOnly({"field", "label", "width", "align", "type", "format", "visible", "sum"});
    Column c;
    c.field = r.text(QStringLiteral("field"), true);
    c.label = r.text(QStringLiteral("label"), false, c.field);
    c.width = r.number(QStringLiteral("width"), 20, 1, 400);
    const QString align = r.choice(QStringLiteral("align"), {"left", "center", "right"}, QStringLiteral("left"));
    // The call to choice has already limited the word to three, so the last branch stands for
    // "left" alone. An option added there needs a branch here, or it silently becomes Left.
    c.align = align == QLatin1String("right") ? Align::Right
        : align == QLatin1String("center")    ? Align::Center
                                              : Align::Left;
    const QString type =
        r.choice(QStringLiteral("type"), {"text", "date", "datetime", "number", "integer"}, QStringLiteral("text"));
    c.type = type == QLatin1String("date")  ? ColumnType::Date
        : type == QLatin1String("datetime") ? ColumnType::DateTime
        : type == QLatin1String("number")   ? ColumnType::Number
        : type == QLatin1String("integer")  ? ColumnType::Integer
                                            : ColumnType::Text;
    c.format = r.text(QStringLiteral("format"));
    c.visible = r.flag(QStringLiteral("visible"), true);
    c.sum = r.flag(QStringLiteral("sum"), false);
    // This has to come after the type is known. As the type defaults to text, "sum": true without
    // a "type" fails as well.
    if (c.sum && c.type != ColumnType::Number && c.type != ColumnType::Integer)
        r.fail(QStringLiteral("sum"), QStringLiteral("só colunas de tipo number ou integer somam"));
    return c;
}

Query readQuery(const Reader &r)
{
    r.allowOnly({"sql", "sql_oracle", "sql_mssql", "sql_ib"});
    Query q;
    q.sql = r.lines(QStringLiteral("sql"), true);
    // An array such as ["", "  "] is a valid list of texts, so the lines are joined and trimmed to
    // see whether anything is left.
    if (q.sql.join(QString()).trimmed().isEmpty())
        r.fail(QStringLiteral("sql"), QStringLiteral("o texto da consulta está vazio"));
    // These stay empty lists when absent; the default text above is mandatory even when all three
    // are given.
    q.sqlOracle = r.lines(QStringLiteral("sql_oracle"));
    q.sqlMssql = r.lines(QStringLiteral("sql_mssql"));
    q.sqlIb = r.lines(QStringLiteral("sql_ib"));
    return q;
}

Chart readChart(const Reader &r, const Section &s)
{
    r.allowOnly({"type", "title", "category", "series", "bandLow", "bandHigh", "height"});
    Chart c;
    // Set only here, so a section without a "chart" key keeps present at false.
    c.present = true;
    // Called for its check alone: "bar" is the only word it lets through, so there is no result to
    // store.
    r.choice(QStringLiteral("type"), {"bar"}, QStringLiteral("bar"));
    c.title = r.text(QStringLiteral("title"));
    c.category = r.text(QStringLiteral("category"), true);
    for (const Reader &sr : r.objects(QStringLiteral("series"), true)) {
        sr.allowOnly({"field", "label"});
        // A series without a label keeps an empty one, unlike a column, whose label falls back to
        // its field.
        c.series.push_back({sr.text(QStringLiteral("field"), true), sr.text(QStringLiteral("label"))});
    }
    c.bandLow = r.text(QStringLiteral("bandLow"));
    c.bandHigh = r.text(QStringLiteral("bandHigh"));
    // The two tests differ exactly when one bound is given without the other, and the error points
    // at the absent one: a lone bandLow is reported at "bandHigh".
    if (c.bandLow.isEmpty() != c.bandHigh.isEmpty())
        r.fail(c.bandLow.isEmpty() ? QStringLiteral("bandLow") : QStringLiteral("bandHigh"),
               QStringLiteral("bandLow e bandHigh vêm juntos"));
    c.height = r.number(QStringLiteral("height"), 70, 20, 250);
    (void)s;
    return c;
}

Section readSection(const Reader &r)
{
    r.allowOnly({"name", "title", "query", "columns", "groups", "footer", "emptyText", "chart"});
    Section s;
    s.name = r.text(QStringLiteral("name"));
    s.title = r.text(QStringLiteral("title"));
    s.query = readQuery(r.object(QStringLiteral("query")));
    for (const Reader &c : r.objects(QStringLiteral("columns"), true))
        s.columns.push_back(readColumn(c));
    // The list has at least one column by now, but hidden ones count too: a single column with
    // "visible": false gets this far and fails here.
    if (s.visibleColumns() == 0)
        r.fail(QStringLiteral("columns"), QStringLiteral("nenhuma coluna visível"));
    for (const Reader &g : r.objects(QStringLiteral("groups"), false)) {
        g.allowOnly({"field", "label", "header", "footer"});
        Group group;
        group.field = g.text(QStringLiteral("field"), true);
        group.label = g.text(QStringLiteral("label"), false, group.field);
        // The braces are literal and only %1 is replaced, so a group on CITY gets the header
        // "{CITY}", a placeholder for its own field.
        group.header = g.text(QStringLiteral("header"), false, QStringLiteral("{%1}").arg(group.field));
        group.footer = g.text(QStringLiteral("footer"));
        s.groups.push_back(group);
    }
    s.footer = r.text(QStringLiteral("footer"));
    s.emptyText = r.text(QStringLiteral("emptyText"), false, QStringLiteral("Nenhum registro encontrado."));
    if (r.has(QStringLiteral("chart")))
        s.chart = readChart(r.object(QStringLiteral("chart")), s);
    return s;
}

// "line 3, column 14" of a byte offset.
QString placeOf(const QByteArray &json, int offset)
{
    int line = 1;
    int column = 1;
    for (int i = 0; i < offset && i < json.size(); ++i) {
        if (json[i] == '\n') {
            ++line;
            column = 1;
        } else if ((uchar(json[i]) & 0xC0) != 0x80) {
            // UTF-8 continuation bytes begin with the bits 10 and are skipped, so the column
            // counts characters and not bytes: "é", stored as C3 A9, moves it by one.
            ++column;
        }
    }
    return QStringLiteral("linha %1, coluna %2").arg(line).arg(column);
}

} // namespace

int Section::visibleColumns() const
{
    int n = 0;
    for (const Column &c : columns)
        n += c.visible;
    return n;
}

ReportDefinition ReportDefinition::parse(const QByteArray &json, const QString &fileName)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Must come before the document is used, as a failed parse leaves it null and the message
    // would then only say that it is no object.
    if (error.error != QJsonParseError::NoError)
        throw ReportError(QStringLiteral("Definição de relatório %1, %2: JSON inválido (%3)")
                              .arg(fileName, placeOf(json, error.offset), error.errorString()));
    if (!doc.isObject())
        throw ReportError(QStringLiteral("Definição de relatório %1, em $: deve ser um objeto").arg(fileName));
    const Reader r(fileName, doc.object(), QStringLiteral("$"));
    r.allowOnly({"format", "version", "title", "orientation", "header", "footerLeft", "footerRight", "sections"});
    if (r.text(QStringLiteral("format"), true) != QLatin1String("planning-report"))
        r.fail(QStringLiteral("format"), QStringLiteral("deve ser \"planning-report\""));
    ReportDefinition def;
    def.fileName = fileName;
    // The number method has no required mode, so presence is tested first and its fallback of -1
    // is never used.
    if (!r.has(QStringLiteral("version")))
        r.fail(QStringLiteral("version"), QStringLiteral("obrigatório e ausente"));
    // The range keeps the value within what an int holds, so the conversion can't overflow.
    def.version = int(r.number(QStringLiteral("version"), -1, -1e9, 1e9));
    if (def.version != kVersion)
        r.fail(
            QStringLiteral("version"),
            QStringLiteral("versão %1 não suportada (esta versão do programa lê a %2)").arg(def.version).arg(kVersion));
    def.title = r.text(QStringLiteral("title"), true);
    def.landscape = r.choice(QStringLiteral("orientation"), {"portrait", "landscape"}, QStringLiteral("portrait"))
        == QLatin1String("landscape");
    def.headerLines = r.lines(QStringLiteral("header"));
    // The default applies to an absent key only; a report that wants no text here gives "".
    def.footerLeft = r.text(QStringLiteral("footerLeft"), false, QStringLiteral("Emitido em {now} por {operator}"));
    def.footerRight = r.text(QStringLiteral("footerRight"), false, QStringLiteral("Página {page} de {pages}"));
    for (const Reader &s : r.objects(QStringLiteral("sections"), true))
        def.sections.push_back(readSection(s));
    // The document as it was parsed, without the defaults filled in above.
    def.source = doc.object();
    return def;
}

ReportDefinition ReportDefinition::load(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("Definição de relatório %1: não foi possível ler o arquivo (%2)")
                              .arg(path, f.errorString()));
    return parse(f.readAll(), path);
}

QStringList ReportDefinition::parameterNames() const
{
    QStringList names;
    // the texts may show parameters too: {P_NAME} or {P_NAME:pattern}
    static const QRegularExpression shown(QStringLiteral("\\{([PL]_[A-Za-z0-9_]+)[:}]"));
    // The pattern takes only names starting with P_ or L_ that end at a colon or brace: "{P_CITY}
    // {TOTAL} {P_DAY:dd/MM}" gives P_CITY and P_DAY. A text is searched only if it is added to
    // this list.
    QStringList texts = headerLines;
    texts << title << footerLeft << footerRight;
    for (const Section &s : sections) {
        texts << s.title << s.footer << s.emptyText;
        for (const Group &g : s.groups)
            texts << g.header << g.footer;
    }
    for (const Section &s : sections) {
        // All four texts are searched whichever database is in use, so a parameter found in just
        // one variant is listed too. The line break between lines keeps a name at the end of one
        // from running into the next, as :P_A followed by AND would.
        for (const QStringList *text : {&s.query.sql, &s.query.sqlOracle, &s.query.sqlMssql, &s.query.sqlIb})
            for (const QString &n : TADOIBQuery::parameterNames(text->join(QLatin1Char('\n'))))
                if (!names.contains(n, Qt::CaseInsensitive))
                    names << n;
    }
    // Query names are already in the list, so a parameter used in both places keeps the query's
    // spelling and position. The as_const stops the loop from detaching the list.
    for (const QString &t : std::as_const(texts))
        for (const QRegularExpressionMatch &m : shown.globalMatch(t))
            if (!names.contains(m.captured(1), Qt::CaseInsensitive))
                names << m.captured(1);
    return names;
}

// Gives back the words that readColumn accepts for "type"; the two must stay in step.
QString columnTypeName(ColumnType t)
{
    switch (t) {
    case ColumnType::Date: return QStringLiteral("date");
    case ColumnType::DateTime: return QStringLiteral("datetime");
    case ColumnType::Number: return QStringLiteral("number");
    case ColumnType::Integer: return QStringLiteral("integer");
    case ColumnType::Text: break;
    }
    return QStringLiteral("text");
}

} // namespace host::report
