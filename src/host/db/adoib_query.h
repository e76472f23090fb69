#pragma once
// A look-up query on the database module: one SQL text per dialect, named parameters, and
// the rows fetched into memory (a client-side cursor), so that data sources, grids and pick
// lists work on it like on any client data set.
//
// SQL is the default text; on Oracle, SQL Server and InterBase databases SQL_ORACLE,
// SQL_MSSQL or SQL_IB runs instead when it is filled. Parameters (":NAME", also repeated)
// are always bound as values, never written into the text. Fields may be declared before the
// first Open (labels, sizes, visibility, types); the rows then take the declared types.
//
// Through the application server (TdtmDBGeral::throughServer) only statements of the shared
// catalog run (rules/statement_catalog.h): the query sends the key of its statement
// (setStatement, or the catalog's statement with its default text) and the values.

#include "dtm_db_geral.h"

#include "host/data/client_data_set.h"

#include <QStringList>
#include <QVariant>

#include <vector>

namespace host {

class QueryParam {
public:
    explicit QueryParam(const QString &name) : m_name(name) {}
    const QString &name() const { return m_name; }
    const QVariant &value() const { return m_value; }
    bool isSet() const { return m_set; }
    void setValue(const QVariant &v)
    {
        m_value = v;
        m_set = true;
    }
    void setAsString(const QString &s) { setValue(s); }
    QString asString() const { return m_value.toString(); }

private:
    QString m_name;
    QVariant m_value;
    bool m_set = false;
};

class TADOIBQuery : public ClientDataSet {
    Q_OBJECT
public:
    explicit TADOIBQuery(QObject *parent = nullptr);

    QStringList SQL;
    QStringList SQL_ORACLE;
    QStringList SQL_MSSQL;
    QStringList SQL_IB;

    // SQL becomes the catalog's text of key, which is sent instead of it through the server,
    // and SQL_ORACLE, SQL_MSSQL and SQL_IB its texts of those kinds (empty where the catalog
    // has none); throws DataSetError for a key the catalog does not hold.
    void setStatement(const QString &key);
    QString statementKey() const { return m_statement; }

    // The database it runs on; by default the installed dtmDBGeral.
    void setDatabase(TdtmDBGeral *db) { m_db = db; }

    // The text that runs on a database of this kind, lines joined by newlines.
    QString textFor(DatabaseKind kind) const;
    // Parameter names of that text, each once, in order of first use.
    static QStringList parameterNames(const QString &text);
    // The text with every parameter replaced by a positional '?', and the names in that order.
    static QString positional(const QString &text, QStringList &names);

    // The parameter of the text that will run; throws DataSetError for an unknown name.
    QueryParam &ParamByName(const QString &name);

    // Runs the query and loads its rows; throws DataSetError (query text, parameter without a
    // value, database failure) leaving the query closed.
    void Open();
    void Close() { close(); }

private:
    TdtmDBGeral &db() const;
    void syncParams(const QString &text);
    wire::DataPacket directRows(TdtmDBGeral &database, const QString &text);
    wire::DataPacket serverRows(TdtmDBGeral &database, const QString &text);
    // The rows read into the declared fields' types, sizes and flags.
    void adopt(wire::DataPacket packet);

    TdtmDBGeral *m_db = nullptr;
    QString m_statement;
    std::vector<QueryParam> m_params;
};

} // namespace host
