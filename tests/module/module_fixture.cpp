/*
 * Builds a small company in a temporary database, runs a planning server on it and opens operator
 * sessions there. setUp calls the server's init, adds the operators, runs the company's rows
 * through exec and starts the server last, returning the text of the first step that fails. login
 * and database use the server object that setUp creates, so they must not be called before it.
 * exec goes to the database file directly, so a test or derived fixture can add rows later.
 */
#include "module_fixture.h"

#include "host/net/login.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// ANA is linked to branches 0001 and 0002, BIA to 0001 only, and nobody to 0003, which leaves a
// branch to be refused. Cost type 03 is the one PARAMPLANEJA names for 0001, so a screen opened
// there should preselect "Última compra".
const QStringList kCompany = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Centro')",
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0002', 'Norte')",
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0003', 'Sul')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'ANA')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'BIA')",
    "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('01', 'Custo médio')",
    "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('03', 'Última compra')",
    "INSERT INTO PARAMPLANEJA (CDFILIAL, CDTIPOCUSTO) VALUES ('0001', '03')",
    "INSERT INTO PARAMGERAL (CDPARGERAL, IDUTCARDPADR) VALUES ('0001', 'N')",
    "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('GE', 'Gerentes')",
    "INSERT INTO OPERGRUP (CDGRUPOPER, CDOPERADOR) VALUES ('GE', 'ANA')",
    "INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('GE', 'CANC_APROV_CARD')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0001', '00001', 'Almoço')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDSERVATIV) VALUES ('0001', '00002', 'Ceia', 'N')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDCARDDESCENTR) VALUES ('0001', '00003', 'Café', 'N')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0002', '00001', 'Jantar')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0003', '00001', 'Lanche')",
};

} // namespace

// Both setUp and login take the password from here, so the stored and the typed one agree.
QString ModuleFixture::passwordOf(const QString &operador) { return QStringLiteral("senha-") + operador.toLower(); }

QString ModuleFixture::setUp()
{
    m_server = std::make_unique<ServerProcess>(QStringLiteral(PLANNING_SERVER_BIN));
    if (!m_server->init())
        return m_server->error();
    for (const char *op : {"ANA", "BIA"}) {
        const QString code = QString::fromLatin1(op);
        if (!m_server->addOperator(code, code + QStringLiteral(" Souza"), passwordOf(code)))
            return m_server->error();
    }
    if (const QString failed = exec(kCompany); !failed.isEmpty())
        return failed;
    if (!m_server->start())
        return m_server->error();
    return {};
}

// Stops at the first failing statement and returns its SQL, a colon and the driver's error. No
// transaction is opened, so the statements before it stay applied.
QString ModuleFixture::exec(const QStringList &statements) const
{
    QString failed;
    {
        // The handle and the query live in this inner block because Qt wants them destroyed before
        // removeDatabase drops the connection by name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("module-fixture"));
        db.setDatabaseName(database());
        if (!db.open())
            return db.lastError().text();
        QSqlQuery q(db);
        for (const QString &sql : statements) {
            if (!q.exec(sql)) {
                failed = sql + QStringLiteral(": ") + q.lastError().text();
                break;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("module-fixture"));
    return failed;
}

host::Session ModuleFixture::login(const QString &operador, const QString &filial, bool moduFili) const
{
    host::Session s = host::login(QStringLiteral("127.0.0.1"), m_server->port(), operador, passwordOf(operador));
    // The branch, the flag and the language are set on the client side only, without asking the
    // server, even after a refused login. Test loggedIn(), not filiProc, to learn whether the
    // login worked.
    s.filiProc = filial;
    s.moduFili = moduFili;
    s.idioma = QStringLiteral("PT");
    return s;
}
