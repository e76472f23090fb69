/*
 * Builds, as lists of SQL text, the statements that create and later alter the menu planning
 * tables on SQLite and PostgreSQL, and draws numbers from a counter row. Small helpers return
 * column and CHECK fragments for the given dialect; the group functions paste them into their
 * CREATE TABLE texts, and planningTables() joins the groups in the order their foreign keys need.
 * Those functions touch no database, so the caller must run each list from front to back. Only
 * nextNumber() executes SQL itself, on the NUMERADOR row that calculations() inserts. FILIAL,
 * OPERADOR and server_session must exist beforehand, since tables here refer to them.
 */
#include "server/storage/planning_schema.h"

#include "server/storage/storage.h"

namespace server {

// SQLite keeps dates as text and would take any text. These checks hold it to the one form
// that Qt binds and reads back (YYYY-MM-DD, YYYY-MM-DDTHH:MM:SS[.zzz], local time, no zone),
// so that both databases refuse the same values and text order is time order.
QString dateCheck(const Dialect &d, const QString &column)
{
    // The clause brings its own leading comma, so callers put it straight behind the last column
    // or constraint, and an empty text still leaves valid SQL. IS instead of = matters:
    // julianday('abc') gives NULL, and a CHECK lets a NULL result pass, but NULL IS 'abc' is
    // false, so the row is refused.
    if (!d.isSqlite())
        return {};
    // date() alone keeps 2024-02-31; through julianday() it becomes 2024-03-02
    return QStringLiteral(", CHECK (%1 IS NULL OR date(julianday(%1)) IS %1)").arg(column);
}

QString timestampCheck(const Dialect &d, const QString &column)
{
    if (!d.isSqlite())
        return {};
    // For '2024-05-01T08:30:00.123' the length is 23, characters 1 to 10 are the day, the 11th is
    // 'T', 12 to 19 are the time and the rest, from the 20th, is '.123'. A blank in place of the
    // 'T' fails on the 11th character, and a trailing 'Z' makes the length 20, which is not in the
    // list.
    return QStringLiteral(", CHECK (%1 IS NULL OR (length(%1) IN (19, 23)"
                          " AND date(julianday(%1)) IS substr(%1, 1, 10) AND substr(%1, 11, 1) = 'T'"
                          " AND time(%1) IS substr(%1, 12, 8)"
                          " AND (length(%1) = 19 OR substr(%1, 20) GLOB '.[0-9][0-9][0-9]')))")
        .arg(column);
}

namespace {

// A NOT NULL yes/no column as a fragment with no comma at either end; callers write the commas
// around the placeholder. The fallback must be S or N: CREATE TABLE would take another letter, and
// then each insert that leaves the column out would fail its CHECK.
QString flag(const QString &column, const QString &fallback)
{
    return QStringLiteral(" %1 char(1) NOT NULL DEFAULT '%2' CHECK (%1 IN ('S', 'N'))").arg(column, fallback);
}

// The two forms compare different types: strftime() returns text, so '01' needs its zero and
// quotes, while EXTRACT gives a number. The '%d' survives arg(), which replaces only markers made
// of % and a number.
QString firstOfMonth(const Dialect &d, const QString &column)
{
    return d.isSqlite() ? QStringLiteral(", CHECK (strftime('%d', %1) = '01')").arg(column)
                        : QStringLiteral(", CHECK (EXTRACT(DAY FROM %1) = 1)").arg(column);
}

// SERVICO and FILIGRUP need FILIAL to be there already, and GRUPFILI has to come before FILIGRUP,
// which refers to it.
QStringList lookups(const Dialect &d)
{
    QStringList s;
    s << QStringLiteral("CREATE TABLE PARAMGERAL ("
                        " CDPARGERAL varchar(4) NOT NULL PRIMARY KEY,"
                        "%1)")
             .arg(flag(QStringLiteral("IDUTCARDPADR"), QStringLiteral("N")));
    // CDSERVFILI is unique only within its CDFILIAL, so tables that refer to a service carry both
    // columns. The reference to FILIAL has no cascade: a FILIAL row with services cannot be
    // deleted, whereas its FILIGRUP rows simply go with it.
    s << QStringLiteral("CREATE TABLE SERVICO ("
                        " CDFILIAL varchar(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                        " CDSERVFILI varchar(5) NOT NULL,"
                        " NMSERVICO varchar(40) NOT NULL,"
                        "%1,"
                        "%2,"
                        " PRIMARY KEY (CDFILIAL, CDSERVFILI))")
             .arg(flag(QStringLiteral("IDSERVATIV"), QStringLiteral("S")),
                  flag(QStringLiteral("IDCARDDESCENTR"), QStringLiteral("S")));
    s << QStringLiteral("CREATE TABLE GRUPFILI ("
                        " CDGRUPFILI varchar(10) NOT NULL PRIMARY KEY,"
                        " NMGRUPFILI varchar(40) NOT NULL)");
    s << QStringLiteral("CREATE TABLE FILIGRUP ("
                        " CDGRUPFILI varchar(10) NOT NULL REFERENCES GRUPFILI (CDGRUPFILI) ON DELETE CASCADE,"
                        " CDFILIAL varchar(4) NOT NULL REFERENCES FILIAL (CDFILIAL) ON DELETE CASCADE,"
                        " PRIMARY KEY (CDGRUPFILI, CDFILIAL))");
    // The primary key starts with CDGRUPFILI and is no help in finding rows by CDFILIAL alone.
    // Neither database indexes a referencing column by itself, so without this a delete in FILIAL
    // would scan the table for rows to cascade to.
    s << QStringLiteral("CREATE INDEX FILIGRUP_FILIAL ON FILIGRUP (CDFILIAL)");
    return s;
}

// The dialect goes unused because no column here has a date or serial type; the parameter keeps
// the signature the same as that of the other groups.
QStringList operatorsAndRights(const Dialect &)
{
    QStringList s;
    s << QStringLiteral("CREATE TABLE GRUPOPER ("
                        " CDGRUPOPER char(2) NOT NULL PRIMARY KEY,"
                        " NMGRUPOPER varchar(40) NOT NULL)");
    s << QStringLiteral("CREATE TABLE OPERGRUP ("
                        " CDGRUPOPER char(2) NOT NULL REFERENCES GRUPOPER (CDGRUPOPER) ON DELETE CASCADE,"
                        " CDOPERADOR varchar(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE,"
                        " PRIMARY KEY (CDGRUPOPER, CDOPERADOR))");
    s << QStringLiteral("CREATE INDEX OPERGRUP_OPERADOR ON OPERGRUP (CDOPERADOR)");
    s << QStringLiteral("CREATE TABLE DIREITO ("
                        " CDDIREITO varchar(30) NOT NULL PRIMARY KEY,"
                        " DSDIREITO varchar(80) NOT NULL)");
    // the rights the server itself checks; groups receive them as data
    s << QStringLiteral("INSERT INTO DIREITO (CDDIREITO, DSDIREITO) VALUES"
                        " ('CANC_APROV_CARD', 'Cancelar a aprovação de cardápios pela filial'),"
                        " ('LIBERA_CAR_FOR_META', 'Liberar cardápios fora da meta de custo')");
    // Deleting a group removes its grants, but a right that is still granted to a group cannot be
    // deleted, because CDDIREITO refers to DIREITO without a cascade.
    s << QStringLiteral("CREATE TABLE DIREGRUP ("
                        " CDGRUPOPER char(2) NOT NULL REFERENCES GRUPOPER (CDGRUPOPER) ON DELETE CASCADE,"
                        " CDDIREITO varchar(30) NOT NULL REFERENCES DIREITO (CDDIREITO),"
                        " PRIMARY KEY (CDGRUPOPER, CDDIREITO))");
    s << QStringLiteral("CREATE INDEX DIREGRUP_DIREITO ON DIREGRUP (CDDIREITO)");
    // Unlike CDDIREITO above, CDAUTORIZACAO has no foreign key, so the database does not check
    // which codes are entered. The key starts with the code, which makes finding the groups that
    // hold it an index search.
    s << QStringLiteral("CREATE TABLE AUTORIZACAO ("
                        " CDAUTORIZACAO varchar(4) NOT NULL,"
                        " CDGRUPOPER char(2) NOT NULL REFERENCES GRUPOPER (CDGRUPOPER) ON DELETE CASCADE,"
                        " PRIMARY KEY (CDAUTORIZACAO, CDGRUPOPER))");
    return s;
}

// TIPOCUSTO and CATEPROD come first because the tables after them refer to them; METACUSTO also
// needs SERVICO from lookups().
QStringList productsAndCosts(const Dialect &d)
{
    QStringList s;
    s << QStringLiteral("CREATE TABLE TIPOCUSTO ("
                        " CDTIPOCUSTO varchar(2) NOT NULL PRIMARY KEY,"
                        " NMTIPOCUSTO varchar(40) NOT NULL)");
    s << QStringLiteral("CREATE TABLE CATEPROD ("
                        " CDCATEPROD varchar(6) NOT NULL PRIMARY KEY,"
                        " NMCATEPROD varchar(40) NOT NULL)");
    s << QStringLiteral("CREATE TABLE PRODUTO ("
                        " CDPRODUTO varchar(10) NOT NULL PRIMARY KEY,"
                        " NMPRODUTO varchar(60) NOT NULL,"
                        " CDCATEPROD varchar(6) NOT NULL REFERENCES CATEPROD (CDCATEPROD),"
                        " CDUNIDADE varchar(3) NOT NULL)");
    s << QStringLiteral("CREATE INDEX PRODUTO_CATEPROD ON PRODUTO (CDCATEPROD)");
    // The start day is part of the key, so a product can have several costs of one type, such as
    // one from 2024-01-01 and another from 2024-03-01, but not two from the same day. No end day
    // is stored.
    s << QStringLiteral("CREATE TABLE CUSTPROD ("
                        " CDPRODUTO varchar(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO) ON DELETE CASCADE,"
                        " CDTIPOCUSTO varchar(2) NOT NULL REFERENCES TIPOCUSTO (CDTIPOCUSTO),"
                        " DTINIVIGE %1 NOT NULL,"
                        " VRCUSTUNIT double precision NOT NULL CHECK (VRCUSTUNIT >= 0),"
                        " PRIMARY KEY (CDPRODUTO, CDTIPOCUSTO, DTINIVIGE)%2)")
             .arg(d.date(), dateCheck(d, QStringLiteral("DTINIVIGE")));
    // At most one row per FILIAL, as CDFILIAL is the whole key. That row goes with its FILIAL, but
    // a FILIAL named in another row's CDFILIMATR cannot be deleted until that row lets go of it.
    // The range of NRDIALIMAPROV stops at 28, the last day number that February has in each year.
    s << QStringLiteral("CREATE TABLE PARAMPLANEJA ("
                        " CDFILIAL varchar(4) NOT NULL PRIMARY KEY REFERENCES FILIAL (CDFILIAL) ON DELETE CASCADE,"
                        " CDTIPOCUSTO varchar(2) REFERENCES TIPOCUSTO (CDTIPOCUSTO),"
                        "%1,"
                        "%2,"
                        " IDCONSPROD varchar(3),"
                        " CDFILIMATR varchar(4) REFERENCES FILIAL (CDFILIAL),"
                        " NRDIALIMAPROV integer NOT NULL DEFAULT 25 CHECK (NRDIALIMAPROV BETWEEN 1 AND 28))")
             .arg(flag(QStringLiteral("IDENVMAILCARD"), QStringLiteral("N")),
                  flag(QStringLiteral("IDRESTRAPROVCARD"), QStringLiteral("N")));
    // Sharing the key of SERVICO allows at most one target per service and removes it with the
    // service. VRCUSTPADR must be above zero, while the two VRPE columns have no range check and
    // take negative values as well.
    s << QStringLiteral(
             "CREATE TABLE METACUSTO ("
             " CDFILIAL varchar(4) NOT NULL,"
             " CDSERVFILI varchar(5) NOT NULL,"
             " VRCUSTPADR double precision NOT NULL CHECK (VRCUSTPADR > 0),"
             " VRPEMAXDIFPLAPA double precision NOT NULL DEFAULT 0,"
             " VRPEMINDIFPLAPA double precision NOT NULL DEFAULT 0,"
             "%1,"
             " PRIMARY KEY (CDFILIAL, CDSERVFILI),"
             " FOREIGN KEY (CDFILIAL, CDSERVFILI) REFERENCES SERVICO (CDFILIAL, CDSERVFILI) ON DELETE CASCADE)")
             .arg(flag(QStringLiteral("IDESQUEMALIB"), QStringLiteral("N")));
    return s;
}

// CARDMES has to come before ITEMCARD, whose rows belong to it, and both need tables from
// lookups() and productsAndCosts().
QStringList menus(const Dialect &d)
{
    QStringList s;
    // The CHECK on the approval pair is tested at each statement, not at commit, so DTAPROCARDFILI
    // and CDOPERAPROCARDFILI must be set or cleared in the same UPDATE. DTAPROCARDMATR is tied to
    // no other column. SERVICO is referred to without a cascade, so a service that has menus
    // cannot be deleted. The arguments are inserted in a single pass, so text inside one of the
    // checks is not searched for markers again.
    s << QStringLiteral("CREATE TABLE CARDMES ("
                        " CDFILIAL varchar(4) NOT NULL,"
                        " CDSERVFILI varchar(5) NOT NULL,"
                        " DTMESCARD %1 NOT NULL,"
                        " DTLIMAPROVFILI %1 NOT NULL,"
                        " DTAPROCARDFILI %2,"
                        " CDOPERAPROCARDFILI varchar(12) REFERENCES OPERADOR (CDOPERADOR),"
                        " DSOBSAPROCARDFILI varchar(80),"
                        " DSGERAPROCARDFILI varchar(2000),"
                        " DTAPROCARDMATR %2,"
                        " NRVERSAO integer NOT NULL DEFAULT 0,"
                        " PRIMARY KEY (CDFILIAL, CDSERVFILI, DTMESCARD),"
                        " FOREIGN KEY (CDFILIAL, CDSERVFILI) REFERENCES SERVICO (CDFILIAL, CDSERVFILI),"
                        // an approval names its operator, a withdrawal clears both
                        " CHECK ((DTAPROCARDFILI IS NULL) = (CDOPERAPROCARDFILI IS NULL))"
                        "%3%4%5%6%7)")
             .arg(d.date(), d.timestamp(), firstOfMonth(d, QStringLiteral("DTMESCARD")),
                  dateCheck(d, QStringLiteral("DTMESCARD")), dateCheck(d, QStringLiteral("DTLIMAPROVFILI")),
                  timestampCheck(d, QStringLiteral("DTAPROCARDFILI")),
                  timestampCheck(d, QStringLiteral("DTAPROCARDMATR")));
    // The primary key has CDSERVFILI between these two columns; this index reaches all services of
    // one FILIAL in a month directly, and the next one serves searches by month alone.
    s << QStringLiteral("CREATE INDEX CARDMES_FILIAL_MES ON CARDMES (CDFILIAL, DTMESCARD)");
    s << QStringLiteral("CREATE INDEX CARDMES_MES ON CARDMES (DTMESCARD)");

    // Keeps each day inside the month of its menu: 2024-05-31 fits DTMESCARD 2024-05-01 but not
    // 2024-06-01. The SQLite form compares the first seven characters ('2024-05') and so relies on
    // the YYYY-MM-DD form. DTCARDAPIO has its own dateCheck() for that, and DTMESCARD must match a
    // CARDMES row, where it was checked.
    const QString sameMonth = d.isSqlite()
        ? QStringLiteral(", CHECK (substr(DTCARDAPIO, 1, 7) = substr(DTMESCARD, 1, 7))")
        : QStringLiteral(", CHECK (EXTRACT(YEAR FROM DTCARDAPIO) = EXTRACT(YEAR FROM DTMESCARD)"
                         " AND EXTRACT(MONTH FROM DTCARDAPIO) = EXTRACT(MONTH FROM DTMESCARD))");
    // The key allows a product once per day in a menu, so a second helping has to change
    // QTPERCAPITA instead of adding a row. QTREFEICAO may be zero, QTPERCAPITA may not. Deleting
    // the CARDMES row deletes its items.
    s << QStringLiteral("CREATE TABLE ITEMCARD ("
                        " CDFILIAL varchar(4) NOT NULL,"
                        " CDSERVFILI varchar(5) NOT NULL,"
                        " DTMESCARD %1 NOT NULL,"
                        " DTCARDAPIO %1 NOT NULL,"
                        " CDPRODUTO varchar(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
                        " QTPERCAPITA double precision NOT NULL CHECK (QTPERCAPITA > 0),"
                        " QTREFEICAO integer NOT NULL CHECK (QTREFEICAO >= 0),"
                        " PRIMARY KEY (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO),"
                        " FOREIGN KEY (CDFILIAL, CDSERVFILI, DTMESCARD)"
                        "  REFERENCES CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD) ON DELETE CASCADE"
                        "%2%3)")
             .arg(d.date(), sameMonth, dateCheck(d, QStringLiteral("DTCARDAPIO")));
    s << QStringLiteral("CREATE INDEX ITEMCARD_PRODUTO ON ITEMCARD (CDPRODUTO)");

    // Kind A: the category or product on at most QTLIMITE days of the month; O: on at least
    // QTLIMITE days; P: never. Exactly one of category and product names what is counted.
    s << QStringLiteral(
             "CREATE TABLE RESTRCONTR ("
             " NRRESTRCONTR %1,"
             " CDFILIAL varchar(4) NOT NULL,"
             " CDSERVFILI varchar(5) NOT NULL,"
             " IDTIPORESTR char(1) NOT NULL CHECK (IDTIPORESTR IN ('A', 'O', 'P')),"
             " CDCATEPROD varchar(6) REFERENCES CATEPROD (CDCATEPROD),"
             " CDPRODUTO varchar(10) REFERENCES PRODUTO (CDPRODUTO),"
             " QTLIMITE integer CHECK (QTLIMITE >= 0),"
             " DSRESTRCONTR varchar(80) NOT NULL,"
             " FOREIGN KEY (CDFILIAL, CDSERVFILI) REFERENCES SERVICO (CDFILIAL, CDSERVFILI) ON DELETE CASCADE,"
             " CHECK ((CDCATEPROD IS NULL) <> (CDPRODUTO IS NULL)),"
             " CHECK ((IDTIPORESTR = 'P') = (QTLIMITE IS NULL)))")
             .arg(d.serialKey());
    // A service can have many restrictions, even identical ones, as the serial number is the only
    // key. This index finds them by service, also when the cascade from SERVICO removes them.
    s << QStringLiteral("CREATE INDEX RESTRCONTR_SERVICO ON RESTRCONTR (CDFILIAL, CDSERVFILI)");
    return s;
}

QStringList calculations(const Dialect &d)
{
    QStringList s;
    // The counter needs a 64-bit column: nextNumber() counts up to 9999999999, and a 32-bit
    // integer ends at 2147483647.
    s << QStringLiteral("CREATE TABLE NUMERADOR ("
                        " CDNUMERADOR varchar(20) NOT NULL PRIMARY KEY,"
                        " NRULTIMO %1 NOT NULL CHECK (NRULTIMO >= 0))")
             .arg(d.bigint());
    // nextNumber() only updates and throws when the row is absent, so the row must be inserted
    // here. It adds one before returning, so a start of 0 makes 0000000001 the first number.
    s << QStringLiteral("INSERT INTO NUMERADOR (CDNUMERADOR, NRULTIMO) VALUES ('%1', 0)")
             .arg(QLatin1String(kCalculationCounter));
    // kept with the session that made it: DelConsplan finds that session's latest, and a
    // session that ends takes its calculations with it
    s << QStringLiteral("CREATE TABLE CONSPLAN ("
                        " NRCONSPLAN char(10) NOT NULL PRIMARY KEY,"
                        " DSHASHSESSAO char(64) NOT NULL REFERENCES server_session (token_hash) ON DELETE CASCADE,"
                        " CDOPERADOR varchar(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE,"
                        " CDTIPOCUSTO varchar(2) NOT NULL REFERENCES TIPOCUSTO (CDTIPOCUSTO),"
                        " DTINICIAL %1 NOT NULL,"
                        " DTFINAL %1 NOT NULL,"
                        " DTCRIACAO %2 NOT NULL"
                        "%3%4%5)")
             .arg(d.date(), d.timestamp(), dateCheck(d, QStringLiteral("DTINICIAL")),
                  dateCheck(d, QStringLiteral("DTFINAL")), timestampCheck(d, QStringLiteral("DTCRIACAO")));
    // The numbers are padded to ten digits, so their text order is their numeric order
    // ('0000000009' before '0000000010'), and the highest number of a session stands at the end of
    // its range in this index.
    s << QStringLiteral("CREATE INDEX CONSPLAN_SESSAO ON CONSPLAN (DSHASHSESSAO, NRCONSPLAN)");
    // The target and its two limits are columns of their own, not references to METACUSTO, so a
    // later change there leaves a stored calculation as it was. DTMESCARD does not refer to
    // CARDMES either: deleting a menu does not touch these rows, while deleting the CONSPLAN or
    // SERVICO row removes them.
    s << QStringLiteral(
             "CREATE TABLE CUSTCONSPLAN ("
             " NRCONSPLAN char(10) NOT NULL REFERENCES CONSPLAN (NRCONSPLAN) ON DELETE CASCADE,"
             " CDFILIAL varchar(4) NOT NULL,"
             " CDSERVFILI varchar(5) NOT NULL,"
             " DTMESCARD %1 NOT NULL,"
             " VRCUSTPRODMAT double precision NOT NULL,"
             " VRCUSTPADR double precision NOT NULL,"
             " DIFECUSTO double precision NOT NULL,"
             " VRPEMAXDIFPLAPA double precision NOT NULL,"
             " VRPEMINDIFPLAPA double precision NOT NULL,"
             " PRIMARY KEY (NRCONSPLAN, CDFILIAL, CDSERVFILI, DTMESCARD),"
             " FOREIGN KEY (CDFILIAL, CDSERVFILI) REFERENCES SERVICO (CDFILIAL, CDSERVFILI) ON DELETE CASCADE"
             "%2)")
             .arg(d.date(), dateCheck(d, QStringLiteral("DTMESCARD")));
    return s;
}

// IDACAO: A approved, C withdrawn, O the observations saved without either (from migration 4).
QString logTable(const Dialect &d, const QString &name, const QString &actions)
{
    // Markers are numbered by argument, not by place in the text, which is why the table name is
    // %7. The actions must arrive quoted and separated by commas. The first creation and the
    // SQLite rebuild in observationLogEntries() both use this text, so a change to its columns
    // alters both. With no cascade from CARDMES, a menu that has log entries cannot be deleted.
    return QStringLiteral(
               "CREATE TABLE %7 ("
               " NRLOGAPROVCARD %1,"
               " CDFILIAL varchar(4) NOT NULL,"
               " CDSERVFILI varchar(5) NOT NULL,"
               " DTMESCARD %2 NOT NULL,"
               " IDACAO char(1) NOT NULL CHECK (IDACAO IN (%8)),"
               " CDOPERADOR varchar(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR),"
               " DTSERVIDOR %3 NOT NULL,"
               " DTCLIENTE %3,"
               " DSOBSAPROCARDFILI varchar(80),"
               " DSGERAPROCARDFILI varchar(2000),"
               " FOREIGN KEY (CDFILIAL, CDSERVFILI, DTMESCARD) REFERENCES CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD)"
               "%4%5%6)")
        .arg(d.serialKey(), d.date(), d.timestamp(), dateCheck(d, QStringLiteral("DTMESCARD")),
             timestampCheck(d, QStringLiteral("DTSERVIDOR")), timestampCheck(d, QStringLiteral("DTCLIENTE")), name,
             actions);
}

// LOGAPROVCARD refers to CARDMES, so this group has to run after menus().
QStringList mailAndLog(const Dialect &d)
{
    QStringList s;
    s << QStringLiteral("CREATE TABLE DESTMATRIZ ("
                        " CDFILIAL varchar(4) NOT NULL REFERENCES FILIAL (CDFILIAL) ON DELETE CASCADE,"
                        " CDOPERADOR varchar(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE,"
                        " PRIMARY KEY (CDFILIAL, CDOPERADOR))");
    // IDENVIADO and DTENVIO must change in one UPDATE, or the CHECK refuses the row; a new row
    // with neither given is 'N' without a time and passes. FILIAL and OPERADOR rows named here
    // cannot be deleted, in contrast to those in DESTMATRIZ, where the delete cascades.
    s << QStringLiteral("CREATE TABLE EMAILMATRIZ ("
                        " NREMAILMATRIZ %1,"
                        " CDFILIAL varchar(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                        " CDOPERADOR varchar(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR),"
                        " DSEMAILREM varchar(100) NOT NULL,"
                        " DSASSUNTO varchar(200) NOT NULL,"
                        " TXMENSAGEM text NOT NULL,"
                        " DTCRIACAO %2 NOT NULL,"
                        "%3,"
                        " DTENVIO %2,"
                        " CHECK ((IDENVIADO = 'S') = (DTENVIO IS NOT NULL))"
                        "%4%5)")
             .arg(d.serialKey(), d.timestamp(), flag(QStringLiteral("IDENVIADO"), QStringLiteral("N")),
                  timestampCheck(d, QStringLiteral("DTCRIACAO")), timestampCheck(d, QStringLiteral("DTENVIO")));
    s << QStringLiteral("CREATE INDEX EMAILMATRIZ_OPERADOR ON EMAILMATRIZ (CDOPERADOR)");
    // CDFILIAL and CDOPERADOR have no foreign keys, and the name and address are stored here, so
    // the recipients of a mail stay on record after an operator is renamed or deleted.
    // NREMAILMATRIZ is a plain bigint because its value comes from the EMAILMATRIZ row and is not
    // generated here.
    s << QStringLiteral("CREATE TABLE EMAILDEST ("
                        " NREMAILMATRIZ %1 NOT NULL REFERENCES EMAILMATRIZ (NREMAILMATRIZ) ON DELETE CASCADE,"
                        " CDFILIAL varchar(4) NOT NULL,"
                        " CDOPERADOR varchar(12) NOT NULL,"
                        " NMOPERADOR varchar(40) NOT NULL,"
                        " DSEMAIL varchar(100) NOT NULL,"
                        " PRIMARY KEY (NREMAILMATRIZ, CDFILIAL, CDOPERADOR))")
             .arg(d.bigint());
    s << logTable(d, QStringLiteral("LOGAPROVCARD"), QStringLiteral("'A', 'C'"));
    // Puts the entries of one menu together in order of server time. observationLogEntries() has
    // to create it again on SQLite, because dropping a table drops its indexes; keep the two
    // definitions alike.
    s << QStringLiteral(
        "CREATE INDEX LOGAPROVCARD_FILIAL_MES ON LOGAPROVCARD (CDFILIAL, DTMESCARD, CDSERVFILI, DTSERVIDOR)");
    return s;
}

} // namespace

QStringList planningTables(const Dialect &d)
{
    // The order matters, since PostgreSQL refuses a reference to a table that does not exist yet:
    // METACUSTO needs SERVICO, ITEMCARD needs PRODUTO, CONSPLAN needs TIPOCUSTO and LOGAPROVCARD
    // needs CARDMES.
    return lookups(d) + operatorsAndRights(d) + productsAndCosts(d) + menus(d) + calculations(d) + mailAndLog(d);
}

// On SQLite the rows are copied before the old table is dropped, and the index comes last because
// its name is taken until then. SELECT * matches columns by position, which works because
// logTable() gives both tables the same column order.
QStringList observationLogEntries(const Dialect &d)
{
    // This is the whole list, not just the addition, because it replaces the earlier check.
    // Without 'A' or 'C' the existing entries would break the new constraint and the migration
    // would fail.
    const QString actions = QStringLiteral("'A', 'C', 'O'");
    // The check in logTable() has no name, so PostgreSQL named it after table and column, in lower
    // case; the DROP relies on that name. Doing both in one ALTER TABLE leaves no moment without a
    // check.
    if (!d.isSqlite())
        return {QStringLiteral("ALTER TABLE LOGAPROVCARD DROP CONSTRAINT logaprovcard_idacao_check,"
                               " ADD CONSTRAINT logaprovcard_idacao_check CHECK (IDACAO IN (%1))")
                    .arg(actions)};
    // SQLite changes a check only by making the table again
    return {logTable(d, QStringLiteral("LOGAPROVCARD_NOVO"), actions),
            QStringLiteral("INSERT INTO LOGAPROVCARD_NOVO SELECT * FROM LOGAPROVCARD"),
            QStringLiteral("DROP TABLE LOGAPROVCARD"),
            QStringLiteral("ALTER TABLE LOGAPROVCARD_NOVO RENAME TO LOGAPROVCARD"),
            QStringLiteral(
                "CREATE INDEX LOGAPROVCARD_FILIAL_MES ON LOGAPROVCARD (CDFILIAL, DTMESCARD, CDSERVFILI, DTSERVIDOR)")};
}

QStringList deadlineReminderTables(const Dialect &d)
{
    QStringList s;
    // The column is nullable and has no default, so existing rows get NULL and pass the check.
    // NULL and 0 remain distinct values.
    s << QStringLiteral("ALTER TABLE PARAMPLANEJA ADD COLUMN NRDIAAVISOAPROV integer"
                        " CHECK (NRDIAAVISOAPROV IS NULL OR NRDIAAVISOAPROV BETWEEN 0 AND 60)");
    // A row claims an operator's day before the mail goes (IDENVIADO 'N', DSRESERVA the
    // claiming round, DTRESERVA when, by the database clock) and is marked sent once the
    // SMTP server took the mail, or deleted when it did not: the key keeps two servers from
    // claiming the same day.
    s << QStringLiteral("CREATE TABLE AVISOAPROV ("
                        " CDOPERADOR varchar(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE,"
                        " DTAVISO %1 NOT NULL,"
                        "%2,"
                        " DSRESERVA varchar(40) NOT NULL,"
                        " DTRESERVA %3 NOT NULL,"
                        " DTENVIO %4,"
                        " QTCARDAPIO integer,"
                        " PRIMARY KEY (CDOPERADOR, DTAVISO),"
                        " CHECK ((IDENVIADO = 'S') = (DTENVIO IS NOT NULL))%5%6)")
             .arg(d.date(), flag(QStringLiteral("IDENVIADO"), QStringLiteral("N")), d.bigint(), d.timestamp(),
                  dateCheck(d, QStringLiteral("DTAVISO")), timestampCheck(d, QStringLiteral("DTENVIO")));
    return s;
}

// The UPDATE locks the counter row until the caller's transaction ends, so on PostgreSQL a second
// caller waits for the first. The increase belongs to that transaction: after a rollback the next
// call returns the same number again.
QString nextNumber(Storage &storage, const QString &counter)
{
    QSqlQuery q = storage.exec(QStringLiteral("UPDATE NUMERADOR SET NRULTIMO = NRULTIMO + 1"
                                              " WHERE CDNUMERADOR = ? RETURNING NRULTIMO"),
                               {counter});
    // An UPDATE that matches no row is not an SQL error, it just returns nothing, so an unknown
    // counter has to be caught here.
    if (!q.next())
        throw StorageError("no counter " + counter.toStdString() + " in NUMERADOR");
    const qlonglong value = q.value(0).toLongLong();
    // 9999999999 is the last value that fits the char(10) key of CONSPLAN. With an eleventh digit
    // text order would fail too, as '10000000000' sorts before '9999999999'.
    if (value > 9999999999LL)
        throw StorageError("counter " + counter.toStdString() + " has run past 10 digits");
    // The arguments are the value, the width, the base and the fill character: 42 becomes
    // 0000000042.
    return QStringLiteral("%1").arg(value, 10, 10, QLatin1Char('0'));
}

} // namespace server
