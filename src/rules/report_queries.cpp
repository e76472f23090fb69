/*
 * Extracts one query text per section from a report definition, in section order. Any unusable
 * section refuses the whole definition, so a caller gets either a text for each section or an
 * exception, not a partial list.
 */
#include "rules/report_queries.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace rules {

namespace {
[[noreturn]] void refuse(const QString &why) { throw std::invalid_argument(why.toStdString()); }
} // namespace

QStringList reportQueries(const QByteArray &definition)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(definition, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        refuse(QStringLiteral("a definição de relatório não é um objeto JSON válido"));
    const QJsonValue sections = doc.object().value(QLatin1String("sections"));
    if (!sections.isArray() || sections.toArray().isEmpty())
        refuse(QStringLiteral("a definição de relatório não tem seções"));
    QStringList queries;
    for (const QJsonValue &section : sections.toArray()) {
        // Qt's conversions turn a missing or mistyped "query" into an empty object, so sql is then
        // undefined, no line is added, and the blank test below refuses the section.
        const QJsonValue sql = section.toObject().value(QLatin1String("query")).toObject().value(QLatin1String("sql"));
        QStringList lines;
        if (sql.isString()) {
            lines << sql.toString();
        } else if (sql.isArray()) {
            for (const QJsonValue &line : sql.toArray()) {
                if (!line.isString())
                    refuse(QStringLiteral("uma linha da consulta do relatório não é texto"));
                lines << line.toString();
            }
        }
        // The text is returned untrimmed; trimming serves the blank test only.
        const QString text = lines.join(QLatin1Char('\n'));
        if (text.trimmed().isEmpty())
            refuse(QStringLiteral("uma seção do relatório não tem consulta"));
        queries << text;
    }
    return queries;
}

} // namespace rules
