/*
 * Produces the SQL that records item changes in HISTITEMCARD and the conditions that read the
 * record back. itemChangeTrail creates the table, its index, two columns in LOGAPROVCARD and the
 * triggers for the database in use. setTransactionOperator leaves the operator where those
 * triggers look for it, so it has to run inside the open transaction before the writes to
 * ITEMCARD. changedAfterApproval then compares the trail's row numbers with the number stored in
 * the menu's latest approval entry.
 */
#include "server/storage/item_change_trail.h"

#include "server/storage/storage.h"

namespace server {

namespace {

// The order is shared with trailValues: five key columns, each quantity before and after, then
// time, operator and database user. Moving a name here without moving its value there would file
// values under the wrong column. NRHISTITEMCARD is left out because the database numbers it.
const QString Columns = QStringLiteral(
    "CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO,"
    " QTPERCAPITAANT, QTPERCAPITANOVA, QTREFEICAOANT, QTREFEICAONOVA, DTALTERACAO, CDOPERADOR, NMUSUARIOBD");

// Only the menus the branch has approved keep a trail: the planning of a menu before its
// approval would copy every item once more and tell the branch nothing.
QString approved(const QString &row)
{
    // The row is OLD or NEW inside a trigger, and arg() puts it in at each %1. The approval is
    // looked up when the trigger fires, so changes made before the menu was approved stay
    // unrecorded.
    return QStringLiteral(
               "EXISTS (SELECT 1 FROM CARDMES c WHERE c.CDFILIAL = %1.CDFILIAL AND c.CDSERVFILI = %1.CDSERVFILI"
               " AND c.DTMESCARD = %1.DTMESCARD AND c.DTAPROCARDFILI IS NOT NULL)")
        .arg(row);
}

QString sameItem()
{
    // SQLite's IS treats two NULLs as equal, where = would yield NULL and match neither the
    // condition nor its NOT. postgresTriggers rewrites the operator by searching for " IS ", so
    // that text may stand here only as the comparison.
    return QStringLiteral(
        "OLD.CDFILIAL IS NEW.CDFILIAL AND OLD.CDSERVFILI IS NEW.CDSERVFILI AND OLD.DTMESCARD IS NEW.DTMESCARD"
        " AND OLD.DTCARDAPIO IS NEW.DTCARDAPIO AND OLD.CDPRODUTO IS NEW.CDPRODUTO");
}

// The values of one trail row: the item's key from key (OLD or NEW), the quantities before
// from before and after from after ("NULL" when the item was not there).
QString trailValues(const QString &key, const QString &before, const QString &after, const QString &at,
                    const QString &op, const QString &user)
{
    // A missing side has no column to read: "OLD" with QTPERCAPITA gives OLD.QTPERCAPITA, while
    // "NULL" stays a bare NULL.
    const auto q = [](const QString &row, const char *column) {
        return row == QLatin1String("NULL") ? row : row + QLatin1Char('.') + QLatin1String(column);
    };
    return QStringLiteral(
               "%1.CDFILIAL, %1.CDSERVFILI, %1.DTMESCARD, %1.DTCARDAPIO, %1.CDPRODUTO, %2, %3, %4, %5, %6, %7, %8")
        .arg(key, q(before, "QTPERCAPITA"), q(after, "QTPERCAPITA"), q(before, "QTREFEICAO"), q(after, "QTREFEICAO"),
             at, op, user);
}

QStringList sqliteTriggers()
{
    // Local time with milliseconds, such as 2024-05-03T14:07:09.250, the text form dateTimeText
    // expects of SQLite. arg() replaces only markers with a number, so these percent signs survive
    // the formatting.
    const QString at = QStringLiteral("strftime('%Y-%m-%dT%H:%M:%f', 'now', 'localtime')");
    // With no operator set the subquery yields NULL, and the change is still recorded because
    // CDOPERADOR accepts NULL.
    const QString op = QStringLiteral("(SELECT CDOPERADOR FROM OPERTRANSACAO LIMIT 1)");
    const QString user = QStringLiteral("NULL"); // SQLite has no users
    const QString insert = QStringLiteral("INSERT INTO HISTITEMCARD (%1) ").arg(Columns);
    QStringList s;
    s << QStringLiteral("CREATE TABLE OPERTRANSACAO (CDOPERADOR varchar(12) NOT NULL)");
    s << QStringLiteral("CREATE TRIGGER ITEMCARD_HIST_INS AFTER INSERT ON ITEMCARD WHEN %1 BEGIN %2 VALUES (%3); END")
             .arg(approved(QStringLiteral("NEW")), insert,
                  trailValues(QStringLiteral("NEW"), QStringLiteral("NULL"), QStringLiteral("NEW"), at, op, user));
    // A delete trigger has no NEW row, so both the approval check and the item's key come from
    // OLD, and the quantities after are NULL.
    s << QStringLiteral("CREATE TRIGGER ITEMCARD_HIST_DEL AFTER DELETE ON ITEMCARD WHEN %1 BEGIN %2 VALUES (%3); END")
             .arg(approved(QStringLiteral("OLD")), insert,
                  trailValues(QStringLiteral("OLD"), QStringLiteral("OLD"), QStringLiteral("NULL"), at, op, user));
    // the same item with other quantities is one row; an item moved to another day or product
    // leaves its old place and comes into the new one
    s << QStringLiteral(
             "CREATE TRIGGER ITEMCARD_HIST_UPD AFTER UPDATE ON ITEMCARD BEGIN"
             " %1 SELECT %2 WHERE %5 AND (OLD.QTPERCAPITA IS NOT NEW.QTPERCAPITA OR OLD.QTREFEICAO IS NOT NEW.QTREFEICAO)"
             " AND %6;"
             " %1 SELECT %3 WHERE NOT (%5) AND %7;"
             " %1 SELECT %4 WHERE NOT (%5) AND %6; END")
             .arg(insert,
                  trailValues(QStringLiteral("NEW"), QStringLiteral("OLD"), QStringLiteral("NEW"), at, op, user),
                  trailValues(QStringLiteral("OLD"), QStringLiteral("OLD"), QStringLiteral("NULL"), at, op, user),
                  trailValues(QStringLiteral("NEW"), QStringLiteral("NULL"), QStringLiteral("NEW"), at, op, user),
                  sameItem(), approved(QStringLiteral("NEW")), approved(QStringLiteral("OLD")));
    return s;
}

QStringList postgresTriggers()
{
    // v_at and v_op are variables declared in the trigger function below, so these names work only
    // inside its body.
    const QString at = QStringLiteral("v_at");
    const QString op = QStringLiteral("v_op");
    const QString user = QStringLiteral("current_user");
    const QString insert = QStringLiteral("INSERT INTO HISTITEMCARD (%1) VALUES ").arg(Columns);
    QString same = sameItem();
    // PostgreSQL has no IS between two columns; IS NOT DISTINCT FROM is its comparison that takes
    // two NULLs as equal.
    same.replace(QStringLiteral(" IS "), QStringLiteral(" IS NOT DISTINCT FROM "));
    // One function serves all three events, touching OLD and NEW only under a TG_OP that has them.
    // An update of the same item writes at most one row and returns early. A moved item falls
    // through to both later blocks: 10 moved from one product to another gives 10 to NULL under
    // the old key, then NULL to 10 under the new, each only if its own menu is approved. An unset
    // or empty operator setting becomes NULL.
    return {
        QStringLiteral(
            "CREATE FUNCTION ITEMCARD_HIST() RETURNS trigger LANGUAGE plpgsql AS $$"
            " DECLARE"
            "  v_op varchar(12) := NULLIF(current_setting('planning.operador', true), '');"
            "  v_at timestamp(3) := CAST(clock_timestamp() AS timestamp(3));"
            " BEGIN"
            "  IF TG_OP = 'UPDATE' THEN"
            "   IF %1 THEN"
            "    IF (OLD.QTPERCAPITA, OLD.QTREFEICAO) IS DISTINCT FROM (NEW.QTPERCAPITA, NEW.QTREFEICAO) AND %2 THEN"
            "     %4 (%5);"
            "    END IF;"
            "    RETURN NULL;"
            "   END IF;"
            "  END IF;"
            "  IF TG_OP IN ('UPDATE', 'DELETE') THEN"
            "   IF %3 THEN %4 (%6); END IF;"
            "  END IF;"
            "  IF TG_OP IN ('UPDATE', 'INSERT') THEN"
            "   IF %2 THEN %4 (%7); END IF;"
            "  END IF;"
            "  RETURN NULL;"
            " END $$")
            .arg(same, approved(QStringLiteral("NEW")), approved(QStringLiteral("OLD")), insert,
                 trailValues(QStringLiteral("NEW"), QStringLiteral("OLD"), QStringLiteral("NEW"), at, op, user),
                 trailValues(QStringLiteral("OLD"), QStringLiteral("OLD"), QStringLiteral("NULL"), at, op, user),
                 trailValues(QStringLiteral("NEW"), QStringLiteral("NULL"), QStringLiteral("NEW"), at, op, user)),
        QStringLiteral("CREATE TRIGGER ITEMCARD_HIST AFTER INSERT OR UPDATE OR DELETE ON ITEMCARD"
                       " FOR EACH ROW EXECUTE FUNCTION ITEMCARD_HIST()")};
}

} // namespace

QStringList itemChangeTrail(const Dialect &d)
{
    QStringList s;
    // no foreign key to the menu: the trail outlives a menu taken out
    s << QStringLiteral("CREATE TABLE HISTITEMCARD ("
                        " NRHISTITEMCARD %1,"
                        " CDFILIAL varchar(4) NOT NULL,"
                        " CDSERVFILI varchar(5) NOT NULL,"
                        " DTMESCARD %2 NOT NULL,"
                        " DTCARDAPIO %2 NOT NULL,"
                        " CDPRODUTO varchar(10) NOT NULL,"
                        " QTPERCAPITAANT double precision,"
                        " QTPERCAPITANOVA double precision,"
                        " QTREFEICAOANT integer,"
                        " QTREFEICAONOVA integer,"
                        " DTALTERACAO %3 NOT NULL,"
                        " CDOPERADOR varchar(12),"
                        " NMUSUARIOBD varchar(63))")
             .arg(d.serialKey(), d.date(), d.timestamp());
    // The menu's key comes first and the row number last, so changedAfterApproval can look for a
    // number above a limit within one menu without reading its whole trail.
    s << QStringLiteral(
        "CREATE INDEX HISTITEMCARD_CARDAPIO ON HISTITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, NRHISTITEMCARD)");
    // Log entries already present get NULL here, which trailSeenByApproval reads as 0.
    s << QStringLiteral("ALTER TABLE LOGAPROVCARD ADD COLUMN NRULTHISTITEM %1").arg(d.bigint());
    // Existing rows need a value for a NOT NULL column, so the default is required for the
    // statement to succeed on a filled table.
    s << QStringLiteral("ALTER TABLE LOGAPROVCARD ADD COLUMN IDAPROVAPOSALT char(1) NOT NULL DEFAULT 'N'"
                        " CHECK (IDAPROVAPOSALT IN ('S', 'N'))");
    s << (d.isSqlite() ? sqliteTriggers() : postgresTriggers());
    return s;
}

void setTransactionOperator(Storage &storage, const QString &operatorCode)
{
    if (storage.dialect().isSqlite()) {
        // Emptying the table first keeps it to one row, so a second call in the same transaction
        // replaces the operator instead of leaving two for the trigger's LIMIT 1 to choose from.
        clearTransactionOperator(storage);
        storage.exec(QStringLiteral("INSERT INTO OPERTRANSACAO (CDOPERADOR) VALUES (?)"), {operatorCode});
    } else {
        // The last argument, true, limits the setting to the current transaction; outside one it
        // would be gone before the next statement.
        storage.exec(QStringLiteral("SELECT set_config('planning.operador', ?, true)"), {operatorCode});
    }
}

void clearTransactionOperator(Storage &storage)
{
    // On SQLite the operator is an ordinary row that a commit would keep. On PostgreSQL the empty
    // text is turned into NULL by the trigger function, so later writes in the same transaction
    // name no operator.
    if (storage.dialect().isSqlite())
        storage.exec(QStringLiteral("DELETE FROM OPERTRANSACAO"));
    else
        storage.exec(QStringLiteral("SELECT set_config('planning.operador', '', true)"));
}

QString trailSeenByApproval(const QString &alias)
{
    // COALESCE covers both a menu without an approval entry and an entry whose number is NULL.
    // With approvals 4 and 9 that saw trail rows 10 and 17, the result is 17. The alias must not
    // be la, which the subquery uses itself.
    return QStringLiteral(
               "COALESCE((SELECT la.NRULTHISTITEM FROM LOGAPROVCARD la"
               "  WHERE la.CDFILIAL = %1.CDFILIAL AND la.CDSERVFILI = %1.CDSERVFILI AND la.DTMESCARD = %1.DTMESCARD"
               "  AND la.IDACAO = 'A' ORDER BY la.NRLOGAPROVCARD DESC LIMIT 1), 0)")
        .arg(alias);
}

QString changedAfterApproval(const QString &alias)
{
    // If the latest approval saw row 17, a trail row 18 for the menu makes this true, while 17 as
    // the highest leaves it false. The alias must be neither h nor la, or the key comparison would
    // match a row with itself.
    return QStringLiteral(
               "(%1.DTAPROCARDFILI IS NOT NULL AND EXISTS (SELECT 1 FROM HISTITEMCARD h"
               " WHERE h.CDFILIAL = %1.CDFILIAL AND h.CDSERVFILI = %1.CDSERVFILI AND h.DTMESCARD = %1.DTMESCARD"
               " AND h.NRHISTITEMCARD > %2))")
        .arg(alias, trailSeenByApproval(alias));
}

} // namespace server
