/*
 * Answers the queries a workstation may run and stores edited report definitions. A catalogue
 * query is found by its key; a report's own text is accepted only when its digest is among the
 * installed ones or in RELATCONSULTA, which GravaRelatorio fills. Both then take one path:
 * positionalParams gives the text to prepare and the order of its parameters, readValues checks
 * the pairs sent, boundValues lines them up, and readOnlyRows runs the text on the report
 * connection. The installed digests are a shared set that no call changes.
 */
#include "server/rdm/db_geral/db_geral.h"

#include "server/rdm/common/branch_access.h"
#include "server/rdm/common/packet_query.h"

#include "server/call/call_error.h"
#include "server/call/call_log.h"
#include "server/call/dispatcher.h"
#include "server/crypto.h"
#include "server/storage/report_access.h"
#include "server/storage/report_connection.h"
#include "server/storage/storage.h"
#include "server/storage/transaction.h"

#include "rules/operator_code.h"
#include "rules/report_queries.h"
#include "rules/sql_params.h"
#include "rules/statement_catalog.h"

#include "protocol/db_geral.h"
#include "wire/message.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <stdexcept>

namespace server {

namespace {

using Kind = rules::StatementParam::Kind;

// Counted in QString characters (UTF-16 units). It caps each text sent, and is also the maxLength
// that reportParam gives to parameters the catalogue does not describe.
constexpr int ValueTextSize = 4000;
constexpr int MaxValues = 64;

// Never returns, so the code after a check can rely on the check having held.
[[noreturn]] void badArguments(const QString &why) { throw CallError(wire::ErrBadArguments, why); }

// The values sent, by name (upper case), checked for their form.
QHash<QString, wire::Value> readValues(const wire::Value &arg)
{
    if (!arg.isArray())
        badArguments(QStringLiteral("Os valores da consulta devem ser uma lista de pares [nome, valor]."));
    const wire::ValueList &list = arg.toArray();
    if (list.size() > MaxValues)
        badArguments(QStringLiteral("A consulta recebeu mais de %1 valores.").arg(MaxValues));
    // One letter or underscore and up to 29 more characters, so a name has at most 30. Static, so
    // the pattern is compiled once.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,29}$"));
    QHash<QString, wire::Value> values;
    for (const wire::Value &pair : list) {
        const wire::ValueList &p = pair.toArray();
        // The order of the terms matters: || stops at the first that is true, so p[0] and p[1] are
        // touched only once p is known to be a list of two.
        if (!pair.isArray() || p.size() != 2 || !p[0].isText() || !name.match(p[0].toText()).hasMatch())
            badArguments(
                QStringLiteral("Cada valor da consulta deve ser um par [nome, valor] com um nome de parâmetro."));
        const wire::Value &v = p[1];
        if (v.isArray() || v.isPacket())
            badArguments(QStringLiteral("O valor do parâmetro %1 deve ser um valor simples.").arg(p[0].toText()));
        if (v.isText() && v.toText().size() > ValueTextSize)
            badArguments(QStringLiteral("O valor do parâmetro %1 passa de %2 caracteres.")
                             .arg(p[0].toText())
                             .arg(ValueTextSize));
        // Names are compared without case: p_cdfilial and P_CDFILIAL are the same key, and the
        // second one is refused rather than replacing the first.
        const QString key = p[0].toText().toUpper();
        if (values.contains(key))
            badArguments(QStringLiteral("O parâmetro %1 veio mais de uma vez.").arg(p[0].toText()));
        values.insert(key, v);
    }
    return values;
}

// A report parameter's kind, by the names the definitions use.
rules::StatementParam reportParam(const QString &name)
{
    // A report definition declares no kinds, so the name alone decides. The operator and branch
    // names get the kinds that checkedValue compares with the session; any other name is plain
    // text. Kind::Headquarters is not given here and comes only from the catalogue.
    const QString upper = name.toUpper();
    if (upper == QLatin1String("P_CDOPERADOR"))
        return {name, Kind::Operator, 12};
    if (upper == QLatin1String("P_CDFILIAL") || upper == QLatin1String("CDFILIAL"))
        return {name, Kind::Branches, ValueTextSize};
    return {name, Kind::Text, ValueTextSize};
}

// Turns one value sent into the one to bind, by the parameter's kind. Kind::Text takes any simple
// value, null and numbers included, and limits only the length of a text. The other kinds insist
// on a text, and their rules depend on the session or on a fixed form.
QVariant checkedValue(CallContext &ctx, const rules::StatementParam &param, const wire::Value &v)
{
    if (param.kind == Kind::Text) {
        if (v.isText() && v.toText().size() > param.maxLength)
            badArguments(
                QStringLiteral("O valor do parâmetro %1 passa de %2 caracteres.").arg(param.name).arg(param.maxLength));
        return v.toVariant();
    }
    if (!v.isText() || v.toText().size() > param.maxLength)
        badArguments(QStringLiteral("O parâmetro %1 deve ser um texto de até %2 caracteres.")
                         .arg(param.name)
                         .arg(param.maxLength));
    QString text = v.toText();
    if (param.kind == Kind::Operator) {
        // The code is brought to its normal form before it is compared, and that form is what gets
        // bound, not the text as sent.
        text = rules::operatorCode(text);
        if (text != ctx.operatorCode)
            throw CallError(wire::ErrForbidden,
                            QStringLiteral("O parâmetro %1 deve ser o operador da sessão.").arg(param.name));
        return text;
    }
    if (param.kind == Kind::Headquarters) {
        // "T" passes as it is; an empty text, or a code with an underscore such as "00_1", is
        // refused.
        if (text != QLatin1String("T") && (text.isEmpty() || text.contains(QLatin1Char('_'))))
            badArguments(QStringLiteral("O parâmetro %1 deve ser \"T\" ou o código de uma filial.").arg(param.name));
        return text;
    }
    // Only branches listed by code are checked against the operator here. A text that means all of
    // them needs no check, because readOnlyRows limits the rows to the operator's branches anyway.
    // The text is bound as sent, not rebuilt from the parsed list.
    const rules::CodeList branches = modules::parseBranchList(text);
    if (!branches.all)
        modules::requireBranches(ctx.storage, ctx.operatorCode, branches.codes);
    return text;
}

// The values in the order of the text's parameters; every value sent must be used.
QVariantList boundValues(CallContext &ctx, const QStringList &order, const QList<rules::StatementParam> &params,
                         const QHash<QString, wire::Value> &values, bool byName)
{
    // One value is appended for each entry of order, so a name that stands there twice is bound
    // twice: P_A, P_B, P_A gives three values from two pairs, and used holds two keys.
    QVariantList bound;
    QSet<QString> used;
    for (const QString &name : order) {
        const QString key = name.toUpper();
        const auto v = values.constFind(key);
        if (v == values.cend())
            badArguments(QStringLiteral("O parâmetro %1 da consulta não tem valor.").arg(name));
        rules::StatementParam param = reportParam(name);
        // With byName the kind found by reportParam stands and params is not looked at. Otherwise
        // the catalogue's declaration replaces it; a name missing there is a mistake in the
        // catalogue, not in the call, so the error does not carry ErrBadArguments.
        if (!byName) {
            const auto declared = std::find_if(params.begin(), params.end(), [&](const rules::StatementParam &p) {
                return p.name.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (declared == params.end())
                throw CallError(QStringLiteral("O parâmetro %1 não está declarado no catálogo.").arg(name));
            param = *declared;
        }
        bound << checkedValue(ctx, param, *v);
        used.insert(key);
    }
    // A value the text has no place for is refused instead of ignored, so that a misspelt name
    // does not pass unnoticed.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!used.contains(it.key()))
            badArguments(QStringLiteral("A consulta não tem o parâmetro %1.").arg(it.key()));
    return bound;
}

// No ';' outside quotes and comments, but for one at the end: the PostgreSQL driver prepares
// with a PREPARE command, which would run a second command of the text (a COMMIT ending the
// read-only transaction, then a write). A ';' the scan cannot place refuses the text.
bool singleStatement(const QString &sql)
{
    // One ';' at the end is dropped first, and any other found outside quotes and comments refuses
    // the text. "SELECT ';' AS X;" passes, since the only ';' left is quoted; "SELECT 1; COMMIT"
    // does not.
    QString text = sql.trimmed();
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        if (!quote.isNull()) {
            // A doubled quote needs no case of its own: in 'a''b' the second quote closes the text
            // and the third opens it again at once.
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            // A comment with no line end after it runs to the end of the text, so nothing is left
            // to scan. Otherwise i lands on the line end and the loop steps past it.
            const qsizetype end = text.indexOf(QLatin1Char('\n'), i);
            if (end < 0)
                break;
            i = end;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                return false;
            i = end + 1;
        } else if (c == QLatin1Char(';')) {
            return false;
        }
    }
    // A quote still open at the end means the scan lost its place, so the text is refused.
    return quote.isNull();
}

bool isOneQuery(const QString &sql)
{
    // The word boundary keeps a longer word such as SELECTED from passing as SELECT.
    static const QRegularExpression head(QStringLiteral("^\\s*(SELECT|WITH)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    return head.match(sql).hasMatch() && singleStatement(sql);
}

// The branches the operator works for today (own, or delegated to them): the only ones whose
// rows a report query sees.
QStringList operatorBranches(Storage &storage, const QString &operatorCode)
{
    QSqlQuery &q =
        storage.execCached(QStringLiteral("SELECT DISTINCT CDFILIAL FROM FILIOPERVIGENTE WHERE CDOPERADOR = ?"
                                          " ORDER BY CDFILIAL"),
                           {operatorCode}, true);
    QStringList branches;
    while (q.next())
        branches << q.value(0).toString();
    // q refers to the cached statement itself, so it is finished here rather than left open on a
    // row until its next use.
    q.finish();
    return branches;
}

// Runs one query on the thread's report connection, which can read only what reports may
// read, of the caller's branches, within the time budget and the result caps, whatever the
// text (report_connection.h). The text check before it is a first refusal with a clear
// message, not the defence.
wire::DataPacket readOnlyRows(CallContext &ctx, const QString &text, const QVariantList &values)
{
    if (!isOneQuery(text))
        throw CallError(wire::ErrForbidden, QStringLiteral("A consulta não é uma consulta só de leitura."));
    // Read again for each query, so a delegation that begins or ends counts from the next call on.
    const QStringList branches = operatorBranches(ctx.storage, ctx.operatorCode);
    try {
        return runReportQuery(ctx.storage, text, values, branches);
    } catch (const ReportError &e) {
        // A refusal by the report connection is answered as forbidden, any other failure there as
        // a server error.
        throw CallError(e.kind() == ReportError::Kind::Refused ? wire::ErrForbidden : wire::ErrServer, e.message());
    }
}

// The caller sends only the key; the SQL comes from the server's catalogue. The declared
// parameters go to boundValues with byName false, so their kinds come from the catalogue and not
// from their names.
wire::Value AbreConsulta(CallContext &ctx, const QString &key, const wire::Value &given)
{
    const rules::Statement *statement = rules::findStatement(key);
    if (!statement)
        throw CallError(wire::ErrForbidden,
                        QStringLiteral("A consulta %1 não está entre as consultas do servidor.").arg(key));
    QStringList order;
    const QString sql = rules::positionalParams(statement->text(), order);
    const QVariantList values = boundValues(ctx, order, statement->params, readValues(given), false);
    return readOnlyRows(ctx, sql, values);
}

// The stored definition holding a query of this digest, or an empty text.
QString storedReportQuery(Storage &storage, const QString &digest)
{
    QSqlQuery &q = storage.execCached(
        QStringLiteral("SELECT MIN(NMARQRELAT) FROM RELATCONSULTA WHERE DSHASHCONSULTA = ?"), {digest}, true);
    // MIN without GROUP BY gives one row even when nothing matches, with a null that becomes an
    // empty text. When several definitions hold the same query, the first file name stands for
    // them all.
    const QString file = q.next() ? q.value(0).toString() : QString();
    q.finish();
    return file;
}

// The text comes from the caller and only its digest decides whether it may run. An installed
// query needs no special right; one known only from a stored definition needs RunStoredReportRight
// or ReportRight, and both its refusal and its run are logged with the digest, the file and the
// operator.
wire::Value AbreConsultaRelatorio(const std::shared_ptr<const QSet<QString>> &installed, CallContext &ctx,
                                  const QString &text, const wire::Value &given)
{
    // Taken over the text exactly as sent, before the parameters are rewritten: one space more
    // gives another digest and a refusal.
    const QString digest = crypto::tokenDigest(text);
    // An installed query wins: stored stays empty, so neither the right nor the log line applies,
    // even if a stored definition holds the same text.
    const QString stored = installed->contains(digest) ? QString() : storedReportQuery(ctx.storage, digest);
    if (!installed->contains(digest) && stored.isEmpty())
        throw CallError(wire::ErrForbidden,
                        QStringLiteral("A consulta do relatório não está entre as consultas do servidor: grave a "
                                       "definição do relatório no servidor antes de usá-la."));
    // an edited definition runs only for the operators trusted with the reports' screen
    if (!stored.isEmpty()
        && !modules::operatorHoldsRight(ctx.storage, ctx.operatorCode, QString::fromLatin1(RunStoredReportRight))
        && !modules::operatorHoldsRight(ctx.storage, ctx.operatorCode, QString::fromLatin1(ReportRight))) {
        ctx.log.event(QStringLiteral("stored report query %1 of %2 refused to %3 (no right %4)")
                          .arg(digest, stored, ctx.operatorCode, QLatin1String(RunStoredReportRight)));
        throw CallError(
            wire::ErrForbidden,
            QStringLiteral("O operador %1 não tem o direito de emitir relatórios de definições gravadas no servidor.")
                .arg(ctx.operatorCode));
    }
    QStringList order;
    const QString sql = rules::positionalParams(text, order);
    // No declarations exist for a report's text, hence the empty list and byName true.
    const QVariantList values = boundValues(ctx, order, {}, readValues(given), true);
    if (!stored.isEmpty())
        ctx.log.event(QStringLiteral("stored report query %1 of %2 run by %3").arg(digest, stored, ctx.operatorCode));
    return readOnlyRows(ctx, sql, values);
}

// The file name, the operator's right, the definition's form and each of its queries are checked
// before the transaction begins, so a refused definition changes nothing in the database.
wire::Value GravaRelatorio(CallContext &ctx, const QString &fileName, const QString &definition)
{
    // Up to 36 characters and the four of ".QR2" make the 40 a file name may have. Neither a path
    // separator nor a second dot fits the pattern.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_]{1,36}\\.QR2$"));
    if (!form.match(fileName).hasMatch())
        badArguments(
            QStringLiteral("Nome de arquivo de relatório inválido: %1 (letras, algarismos e _, terminado em .QR2).")
                .arg(fileName));
    if (!modules::operatorHoldsRight(ctx.storage, ctx.operatorCode, QString::fromLatin1(ReportRight)))
        throw CallError(wire::ErrForbidden,
                        QStringLiteral("O operador %1 não tem o direito de gravar definições de relatório no servidor.")
                            .arg(ctx.operatorCode));
    QStringList queries;
    try {
        queries = rules::reportQueries(definition.toUtf8());
    } catch (const std::invalid_argument &e) {
        badArguments(QStringLiteral("Definição de relatório %1: %2").arg(fileName, QString::fromUtf8(e.what())));
    }
    for (const QString &query : std::as_const(queries))
        if (!isOneQuery(query))
            badArguments(QStringLiteral("Definição de relatório %1: uma consulta não é só de leitura.").arg(fileName));

    // The definition and its digests are written together: if a statement throws before commit,
    // the definition stored earlier stays in force.
    Transaction t(ctx.storage);
    ctx.storage.exec(QStringLiteral("DELETE FROM RELATSERVIDOR WHERE NMARQRELAT = ?"), {fileName});
    ctx.storage.exec(QStringLiteral("INSERT INTO RELATSERVIDOR (NMARQRELAT, TXDEFINICAO, CDOPERGRAVA, DTGRAVACAO)"
                                    " VALUES (?, ?, ?, ?)"),
                     {fileName, definition, ctx.operatorCode, QDateTime::currentDateTime()});
    // A set, because a definition may hold the same query twice and its digest is to be inserted
    // once per file.
    QSet<QString> digests;
    for (const QString &query : std::as_const(queries))
        digests.insert(crypto::tokenDigest(query));
    for (const QString &digest : std::as_const(digests))
        ctx.storage.exec(QStringLiteral("INSERT INTO RELATCONSULTA (NMARQRELAT, DSHASHCONSULTA) VALUES (?, ?)"),
                         {fileName, digest});
    t.commit();
    ctx.log.event(
        QStringLiteral("report definition %1 stored by %2, queries %3")
            .arg(fileName, ctx.operatorCode, QStringList(digests.begin(), digests.end()).join(QLatin1Char(' '))));
    return wire::Value();
}

} // namespace

// Called once at start. A file that fails only loses its own reports; the others still load.
QSet<QString> loadInstalledReportQueries(const QString &dir, CallLog &log)
{
    QSet<QString> digests;
    const QDir folder(dir);
    const QStringList files = folder.entryList({QStringLiteral("*.QR2")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(folder.filePath(name));
        try {
            // Thrown as invalid_argument so that an unreadable file ends in the same handler as a
            // malformed one.
            if (!file.open(QIODevice::ReadOnly))
                throw std::invalid_argument(file.errorString().toStdString());
            // reportQueries goes through the whole file before the loop begins, so a file it
            // refuses adds no digest at all.
            for (const QString &query : rules::reportQueries(file.readAll()))
                digests.insert(crypto::tokenDigest(query));
        } catch (const std::invalid_argument &e) {
            log.event(
                QStringLiteral("report definition %1 left out: %2").arg(file.fileName(), QString::fromUtf8(e.what())));
        }
    }
    log.event(QStringLiteral("%1 report definitions installed in %2").arg(files.size()).arg(dir));
    return digests;
}

// bind_front keeps its own copy of the shared pointer, so the set lives as long as the bound
// method does.
void registerDBGeral(Dispatcher &dispatcher, std::shared_ptr<const QSet<QString>> installedReportQueries)
{
    namespace db = protocol::db_geral;
    const Method methods[] = {
        bind<db::AbreConsulta>(AbreConsulta),
        bind<db::AbreConsultaRelatorio>(std::bind_front(&AbreConsultaRelatorio, installedReportQueries)),
        bind<db::GravaRelatorio>(GravaRelatorio),
    };
    dispatcher.add(methods);
}

} // namespace server
