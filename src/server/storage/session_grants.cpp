/*
 * Builds the statement that creates DIRESESSAO, with the timestamp type taken from the dialect.
 * The cascades remove a row with its session or with the operator in CDOPERLIBE, and the key
 * admits a right once per session.
 */
#include "server/storage/session_grants.h"

namespace server {

QStringList sessionGrantTables(const Dialect &d)
{
    QStringList s;
    s << QStringLiteral("CREATE TABLE DIRESESSAO ("
                        " DSHASHSESSAO char(64) NOT NULL REFERENCES server_session (token_hash) ON DELETE CASCADE,"
                        " CDDIREITO varchar(30) NOT NULL REFERENCES DIREITO (CDDIREITO),"
                        " CDOPERLIBE varchar(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE,"
                        " DTLIBERACAO %1 NOT NULL,"
                        " PRIMARY KEY (DSHASHSESSAO, CDDIREITO))")
             .arg(d.timestamp());
    return s;
}

} // namespace server
