/*
 * Produces the SQL for CARDMESIND, a table of figures kept per menu, and for the triggers that
 * delete its rows once they are out of date. Each Source pairs a table with a function that turns
 * a changed row into a condition on CARDMESIND, and forget makes that condition a DELETE. The two
 * trigger builders put these deletes into the form each database needs. Nothing here works the
 * figures out; the triggers only remove them.
 */
#include "server/storage/month_figures_schema.h"

#include "server/storage/planning_schema.h"

namespace server {

namespace {

struct Source {
    const char *table;
    // the rows of CARDMESIND that a row of the table (under the alias given) was part of
    QString (*scope)(const QString &row);
};

// The bare names on the left are columns of CARDMESIND, the table being deleted from; those on the
// right belong to the changed row, given as OLD or NEW.
QString sameMenu(const QString &row)
{
    return QStringLiteral("CDFILIAL = %1.CDFILIAL AND DTMESCARD = %1.DTMESCARD AND CDSERVFILI = %1.CDSERVFILI")
        .arg(row);
}

// No month is compared, so one changed row clears the service's figures in every month.
QString sameService(const QString &row)
{
    return QStringLiteral("CDFILIAL = %1.CDFILIAL AND CDSERVFILI = %1.CDSERVFILI").arg(row);
}

QString sameBranch(const QString &row) { return QStringLiteral("CDFILIAL = %1.CDFILIAL").arg(row); }

// a price counts under its cost type, in whichever menu holds the product
QString sameCostType(const QString &row) { return QStringLiteral("CDTIPOCUSTO = %1.CDTIPOCUSTO").arg(row); }

// a product moved to another category may count for a restriction on categories
QString withRestrictions(const QString &)
{
    // The changed product plays no part: the figures of every service with at least one
    // restriction go, whether or not its menus hold that product. This may delete more than needed
    // but requires no search through the items.
    return QStringLiteral("EXISTS (SELECT 1 FROM RESTRCONTR r"
                          " WHERE r.CDFILIAL = CARDMESIND.CDFILIAL AND r.CDSERVFILI = CARDMESIND.CDSERVFILI)");
}

// ITEMCARD is absent because PostgreSQL handles it per statement, and sqliteTriggers adds it
// itself. PRODUTO is absent because only a change of its category matters.
const Source RowSources[] = {
    {"CUSTPROD", sameCostType},
    {"METACUSTO", sameService},
    {"RESTRCONTR", sameService},
    {"PARAMPLANEJA", sameBranch},
};

QString forget(const QString &condition) { return QStringLiteral("DELETE FROM CARDMESIND WHERE ") + condition; }

QStringList sqliteTriggers()
{
    QStringList s;
    // The event's first three letters end the trigger's name: CUSTPROD with INSERT gives
    // CUSTPROD_IND_INS. The join separates the deletes, and the format supplies the last
    // semicolon.
    const auto add = [&s](const QString &table, const char *event, const QStringList &deletes) {
        s << QStringLiteral("CREATE TRIGGER %1_IND_%2 AFTER %3 ON %1 BEGIN %4; END")
                 .arg(table, QLatin1String(event).left(3), QLatin1String(event), deletes.join(QStringLiteral("; ")));
    };
    QList<Source> sources(std::begin(RowSources), std::end(RowSources));
    sources.prepend({"ITEMCARD", sameMenu});
    for (const Source &source : std::as_const(sources)) {
        const QString table = QLatin1String(source.table);
        add(table, "INSERT", {forget(source.scope(QStringLiteral("NEW")))});
        add(table, "DELETE", {forget(source.scope(QStringLiteral("OLD")))});
        // An update can move a row from one scope to another, such as an item to another menu.
        // Both the old and the new scope then hold stale figures, so both are cleared.
        add(table, "UPDATE",
            {forget(source.scope(QStringLiteral("OLD"))), forget(source.scope(QStringLiteral("NEW")))});
    }
    // UPDATE OF fires whenever the column is assigned, even with the same value; the WHEN clause
    // lets only real changes through, including those to or from NULL.
    s << QStringLiteral("CREATE TRIGGER PRODUTO_IND_UPD AFTER UPDATE OF CDCATEPROD ON PRODUTO"
                        " WHEN OLD.CDCATEPROD IS NOT NEW.CDCATEPROD BEGIN %1; END")
             .arg(forget(withRestrictions({})));
    return s;
}

QStringList postgresTriggers()
{
    QStringList s;
    // the items change by the thousand (a month planned at once): once per statement, over the
    // rows it changed
    s << QStringLiteral(
        "CREATE FUNCTION ITEMCARD_IND() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF TG_OP IN ('INSERT', 'UPDATE') THEN"
        "  DELETE FROM CARDMESIND c USING (SELECT DISTINCT CDFILIAL, CDSERVFILI, DTMESCARD FROM novos) n"
        "   WHERE c.CDFILIAL = n.CDFILIAL AND c.DTMESCARD = n.DTMESCARD AND c.CDSERVFILI = n.CDSERVFILI;"
        " END IF;"
        " IF TG_OP IN ('UPDATE', 'DELETE') THEN"
        "  DELETE FROM CARDMESIND c USING (SELECT DISTINCT CDFILIAL, CDSERVFILI, DTMESCARD FROM antigos) n"
        "   WHERE c.CDFILIAL = n.CDFILIAL AND c.DTMESCARD = n.DTMESCARD AND c.CDSERVFILI = n.CDSERVFILI;"
        " END IF;"
        " RETURN NULL; END $$");
    // PostgreSQL allows transition tables only on a trigger for a single event, hence three
    // triggers on one function. An insert supplies novos alone, and the TG_OP tests keep the
    // function from reading antigos, which would not exist then. DISTINCT reduces the changed
    // items to their menus: 1000 items in 30 menus give 30 keys to delete by.
    s << QStringLiteral("CREATE TRIGGER ITEMCARD_IND_INS AFTER INSERT ON ITEMCARD REFERENCING NEW TABLE AS novos"
                        " FOR EACH STATEMENT EXECUTE FUNCTION ITEMCARD_IND()");
    s << QStringLiteral(
        "CREATE TRIGGER ITEMCARD_IND_UPD AFTER UPDATE ON ITEMCARD"
        " REFERENCING OLD TABLE AS antigos NEW TABLE AS novos FOR EACH STATEMENT EXECUTE FUNCTION ITEMCARD_IND()");
    s << QStringLiteral("CREATE TRIGGER ITEMCARD_IND_DEL AFTER DELETE ON ITEMCARD REFERENCING OLD TABLE AS antigos"
                        " FOR EACH STATEMENT EXECUTE FUNCTION ITEMCARD_IND()");
    for (const Source &source : RowSources) {
        const QString table = QLatin1String(source.table);
        // These tables get a trigger per row, so OLD and NEW can go straight into the scope's
        // condition. An update runs both deletes, as on SQLite. The NULL returned has no effect in
        // an AFTER trigger.
        s << QStringLiteral("CREATE FUNCTION %1_IND() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                            " IF TG_OP IN ('UPDATE', 'DELETE') THEN %2; END IF;"
                            " IF TG_OP IN ('INSERT', 'UPDATE') THEN %3; END IF;"
                            " RETURN NULL; END $$")
                 .arg(table, forget(source.scope(QStringLiteral("OLD"))), forget(source.scope(QStringLiteral("NEW"))));
        s << QStringLiteral("CREATE TRIGGER %1_IND AFTER INSERT OR UPDATE OR DELETE ON %1"
                            " FOR EACH ROW EXECUTE FUNCTION %1_IND()")
                 .arg(table);
    }
    s << QStringLiteral("CREATE FUNCTION PRODUTO_IND() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                        " %1; RETURN NULL; END $$")
             .arg(forget(withRestrictions({})));
    s << QStringLiteral("CREATE TRIGGER PRODUTO_IND AFTER UPDATE OF CDCATEPROD ON PRODUTO FOR EACH ROW"
                        " WHEN (OLD.CDCATEPROD IS DISTINCT FROM NEW.CDCATEPROD) EXECUTE FUNCTION PRODUTO_IND()");
    return s;
}

} // namespace

// The checks refuse a menu marked outside its target without having been judged against one:
// IDMETA 'N' with IDFORAMETA 'S' fails. The foreign key removes the figures together with their
// menu, so no trigger on CARDMES is needed for that.
QStringList monthFigureTables(const Dialect &d)
{
    QStringList s;
    // IDMETA: judged against a target (the branch has a cost type, the service a target);
    // DIFECUSTO only then. QTRESTRINFR: the contract restrictions the menu breaks.
    s << QStringLiteral("CREATE TABLE CARDMESIND ("
                        " CDFILIAL varchar(4) NOT NULL,"
                        " DTMESCARD %1 NOT NULL,"
                        " CDSERVFILI varchar(5) NOT NULL,"
                        " CDTIPOCUSTO varchar(2),"
                        " IDMETA char(1) NOT NULL CHECK (IDMETA IN ('S', 'N')),"
                        " IDFORAMETA char(1) NOT NULL CHECK (IDFORAMETA IN ('S', 'N')),"
                        " DIFECUSTO double precision,"
                        " QTRESTRINFR integer NOT NULL CHECK (QTRESTRINFR >= 0),"
                        " PRIMARY KEY (CDFILIAL, DTMESCARD, CDSERVFILI),"
                        " FOREIGN KEY (CDFILIAL, CDSERVFILI, DTMESCARD)"
                        "  REFERENCES CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD) ON DELETE CASCADE,"
                        " CHECK (IDMETA = 'S' OR IDFORAMETA = 'N')%2)")
             .arg(d.date(), dateCheck(d, QStringLiteral("DTMESCARD")));
    // A price change deletes by cost type alone, which the primary key cannot help with because it
    // starts with the branch.
    s << QStringLiteral("CREATE INDEX CARDMESIND_TIPOCUSTO ON CARDMESIND (CDTIPOCUSTO)");
    s << (d.isSqlite() ? sqliteTriggers() : postgresTriggers());
    return s;
}

} // namespace server
