#pragma once
// The read-only statements the screens run on the host's database module, by key. The host
// runs them itself on a database it reaches directly; through the application server it
// sends only the key and the values, and the server runs its own copy of the text, so that
// no statement text travels from a workstation to the server.
//
// Each parameter has a kind, which the server checks before the statement runs as it checks
// the arguments of every method: the session's operator, branches linked to that operator,
// any one branch as a headquarters, or a text of bounded length.

#include <QList>
#include <QString>
#include <QStringList>

namespace rules {

struct StatementParam {
    enum class Kind {
        Operator, // must be the session's operator
        Branches, // "T", a branch list or one branch code, every branch linked to the operator
        // "T" or one branch code, of any branch: the headquarters a branch writes to is seldom
        // one of its operator's own branches. Only for statements that read no more than
        // the branches' codes and names (FILIAL), which is all the e-mail screen shows.
        Headquarters,
        Text // any text of at most maxLength characters
    };
    QString name;
    Kind kind = Kind::Text;
    int maxLength = 0;
};

// The database kinds whose SQL differs from the default text that SQLite and PostgreSQL run.
enum class SqlDialect { Oracle, MSSQL, InterBase };

// A statement's text on one of those kinds.
struct DialectText {
    SqlDialect dialect;
    QStringList sql;
};

struct Statement {
    QString key;     // "PLA07600.qryServico"
    QStringList sql; // the text that runs on SQLite and PostgreSQL, by lines
    QList<StatementParam> params;
    QList<DialectText> dialects; // one row per kind whose text differs; the others run sql

    QString text() const { return sql.join(QLatin1Char('\n')); }
};

const QList<Statement> &statementCatalog();

// The statement of a key, or nullptr.
const Statement *findStatement(const QString &key);
// The statement whose text is this one, or nullptr.
const Statement *statementWithText(const QString &text);

} // namespace rules
