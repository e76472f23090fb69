/*
 * Decides which branches and rights an operator has, and turns the screens' code lists into
 * something a query can bind. requireBranches is the gate: it collects the linked branches in one
 * query, by SQLite's API or by Qt depending on the dialect, and throws for the first requested
 * branch not among them. The parse functions turn malformed lists into bad-argument errors. For
 * binding, placeholders gives one mark per code and has a limit, while inCodes packs the whole
 * list into a single parameter.
 */
#include "server/rdm/common/branch_access.h"

#include "server/call/call_error.h"
#include "server/storage/dialect.h"
#include "server/storage/storage.h"

#include "wire/message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <sqlite3.h>

#include <stdexcept>

namespace server::modules {

namespace {

// well below the bound-parameter limits of SQLite (32766) and PostgreSQL (65535)
constexpr qsizetype MaxListCodes = 20000;

} // namespace

namespace {

// The branches of the list that the operator is linked to (sql takes the operator, then the
// codes), through SQLite's own API: every data call runs it, and Qt's layer costs a QVariant
// per value bound and read.
QSet<QString> linkedOnSqlite(Storage &storage, const QString &sql, const QString &operatorCode,
                             const QStringList &branches)
{
    // Parameter 1 is the operator and the codes follow from 2, so three branches fill 2, 3 and 4.
    // The SQL must have been built for exactly this number of codes.
    const SqliteStatementLease statement(storage, sql);
    sqlite3_stmt *st = statement.get();
    const auto bindText = [st](int index, const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when
        // the lambda returns.
        if (sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            throwSqliteError(sqlite3_db_handle(st), "binding the branch check failed");
    };
    bindText(1, operatorCode);
    for (qsizetype i = 0; i < branches.size(); ++i)
        bindText(int(i + 2), branches[i]);
    QSet<QString> linked;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        linked.insert(
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0)));
    // The loop also ends on an error. Without this test a failed read would look like missing
    // links and be reported to the operator as a forbidden branch.
    if (rc != SQLITE_DONE)
        throwSqliteError(sqlite3_db_handle(st), "the branch check failed");
    return linked;
}

} // namespace

void requireBranches(Storage &storage, const QString &operatorCode, const QStringList &branches)
{
    // An empty list passes without a query, so a caller that needs at least one branch must check
    // that itself.
    if (branches.isEmpty())
        return;
    // Repeated codes would lengthen the IN list and give the same request a different statement
    // text.
    QStringList unique = branches;
    unique.removeDuplicates();
    // one text per list length, so the usual short lists find their statement prepared
    const QString sql = QStringLiteral("SELECT CDFILIAL FROM FILIOPERVIGENTE WHERE CDOPERADOR = ? AND CDFILIAL IN (%1)")
                            .arg(placeholders(unique.size()));
    QSet<QString> linked;
    if (storage.dialect().isSqlite()) {
        linked = linkedOnSqlite(storage, sql, operatorCode, unique);
    } else {
        QVariantList params{operatorCode};
        for (const QString &b : unique)
            params << b;
        QSqlQuery &q = storage.execCached(sql, params, true);
        while (q.next())
            linked.insert(q.value(0).toString());
        q.finish();
    }
    // Walks the caller's list, not the set, so the branch named in the error is the first in the
    // order asked. Codes are compared exactly, blanks included.
    for (const QString &b : branches) {
        if (!linked.contains(b))
            throw CallError(wire::ErrForbidden,
                            QStringLiteral("Filial %1 não está liberada para o operador %2.").arg(b, operatorCode));
    }
}

void requireBranch(Storage &storage, const QString &operatorCode, const QString &branch)
{
    requireBranches(storage, operatorCode, {branch});
}

QHash<QString, QString> delegatorsOf(Storage &storage, const QString &operatorCode, const QStringList &branches)
{
    QHash<QString, QString> delegators;
    if (branches.isEmpty())
        return delegators;
    // The operator is bound once, ahead of the codes; the NOT EXISTS part takes it from
    // d.CDOPERSUBST and needs no parameter of its own.
    QVariantList params{operatorCode};
    for (const QString &b : branches)
        params << b;
    // The join to FILIOPER drops delegators who are no longer linked to the branch themselves, and
    // NOT EXISTS drops branches the operator is linked to directly. A delegation counts on its
    // first and last day alike, unless it was closed. If 0007 and 0012 both delegated a branch,
    // MIN gives 0007.
    QSqlQuery q = storage.exec(
        QStringLiteral(
            "SELECT df.CDFILIAL, MIN(d.CDOPERDELEG) FROM DELEGACAO d"
            " JOIN DELEGFILIAL df ON df.NRDELEGACAO = d.NRDELEGACAO"
            " JOIN FILIOPER fd ON fd.CDFILIAL = df.CDFILIAL AND fd.CDOPERADOR = d.CDOPERDELEG"
            " WHERE d.CDOPERSUBST = ? AND df.CDFILIAL IN (%1) AND d.DTENCERRAMENTO IS NULL"
            " AND %2 BETWEEN d.DTINICIO AND d.DTFIM"
            " AND NOT EXISTS (SELECT 1 FROM FILIOPER o WHERE o.CDFILIAL = df.CDFILIAL AND o.CDOPERADOR = d.CDOPERSUBST)"
            " GROUP BY df.CDFILIAL")
            .arg(placeholders(branches.size()), storage.dialect().today()),
        params);
    while (q.next())
        delegators.insert(q.value(0).toString(), q.value(1).toString());
    return delegators;
}

bool operatorHoldsRight(Storage &storage, const QString &operatorCode, const QString &right)
{
    // Several groups may hold the same right; the first row found is enough.
    QSqlQuery &q =
        storage.execCached(QStringLiteral("SELECT 1 FROM OPERGRUP og JOIN DIREGRUP dg ON dg.CDGRUPOPER = og.CDGRUPOPER"
                                          " WHERE og.CDOPERADOR = ? AND dg.CDDIREITO = ?"),
                           {operatorCode, right});
    const bool holds = q.next();
    q.finish();
    return holds;
}

rules::CodeList parseBranchList(const QString &text)
{
    // "0001" becomes a list of one here, while "T" and "_0001_0002_" go on to the parser.
    if (text.size() == 4 && !text.contains(QLatin1Char('_')) && text != QLatin1String("T"))
        return rules::CodeList{false, {text}};
    try {
        return rules::parseCodeList(text, 4);
    } catch (const std::invalid_argument &) {
        throw CallError(
            wire::ErrBadArguments,
            QStringLiteral(
                "Lista de filiais inválida: informe \"T\" ou os códigos de 4 caracteres entre \"_\" (\"_0001_0002_\")."));
    }
}

rules::CodeList parseServiceList(const QString &text)
{
    // Unlike the branch list, a single bare code gets no special treatment before the parser.
    try {
        return rules::parseCodeList(text, 9);
    } catch (const std::invalid_argument &) {
        throw CallError(
            wire::ErrBadArguments,
            QStringLiteral(
                "Lista de serviços inválida: informe \"T\" ou os códigos de filial e serviço (9 caracteres) entre \"_\"."));
    }
}

QString reportServiceList(const QString &branches, const QString &services)
{
    constexpr int BranchWidth = 4;
    constexpr int ServiceWidth = 5; // CDSERVFILI
    const bool oneBranch =
        branches.size() == BranchWidth && !branches.contains(QLatin1Char('_')) && branches != QLatin1String("T");
    // The short form makes sense for one branch alone, since with several there would be no
    // telling whose service a 5-character code is.
    if (!oneBranch || services == QLatin1String("T"))
        return services;
    if (services.isEmpty())
        return QStringLiteral("T");
    rules::CodeList codes;
    // Codes of 9 characters do not parse at width 5, which is how the two forms are told apart.
    try {
        codes = rules::parseCodeList(services, ServiceWidth);
    } catch (const std::invalid_argument &) {
        return services; // not the short form: read as a list of branch-plus-service keys
    }
    QStringList keys;
    // Branch "0001" with services "00010" and "00020" gives the keys "000100010" and "000100020".
    for (const QString &c : std::as_const(codes.codes))
        keys << branches + c;
    return rules::formatCodeList(keys);
}

QString placeholders(qsizetype n)
{
    // The limit leaves room for the other parameters of the statement, such as the operator.
    if (n > MaxListCodes)
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("Lista com %1 códigos: o limite é de %2 por chamada.").arg(n).arg(MaxListCodes));
    QString s;
    s.reserve(n * 3);
    for (qsizetype i = 0; i < n; ++i)
        s += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return s;
}

QString inCodes(const Dialect &dialect, const QString &expr, const QStringList &codes, QVariantList &params)
{
    // The value is appended to params, so with positional marks this must be called in the order
    // the clauses stand in the SQL. Two codes bind as ["0001","0002"]. expr goes into the
    // statement as written and must be a column expression from the code, not input.
    params << QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(codes)).toJson(QJsonDocument::Compact));
    return QStringLiteral(" AND %1 IN (%2)").arg(expr, dialect.jsonTexts());
}

// "12" at width 4 becomes "12" and two blanks; a code longer than the width is kept whole, not
// cut.
QString padCode(const QString &code, int width) { return code.leftJustified(width, QLatin1Char(' '), false); }

} // namespace server::modules
