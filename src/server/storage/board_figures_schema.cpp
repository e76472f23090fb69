#include "server/storage/board_figures_schema.h"

#include "server/storage/item_change_trail.h"
#include "server/storage/planning_schema.h"

namespace server {

namespace {

const QString Columns = QStringLiteral("CDFILIAL, DTMESCARD, DTLIMAPROVFILI, QTCARD, QTAPROV, QTALTER");

// The rows of CARDMESFILI counted from the menus the condition (on CARDMES m) picks.
QString counted(const QString &condition)
{
    return QStringLiteral("INSERT INTO CARDMESFILI (%1)"
                          " SELECT m.CDFILIAL, m.DTMESCARD, m.DTLIMAPROVFILI, COUNT(*),"
                          " SUM(CASE WHEN m.DTAPROCARDFILI IS NOT NULL THEN 1 ELSE 0 END),"
                          " SUM(CASE WHEN %2 THEN 1 ELSE 0 END)"
                          " FROM CARDMES m%3 GROUP BY m.CDFILIAL, m.DTMESCARD, m.DTLIMAPROVFILI")
        .arg(Columns, changedAfterApproval(QStringLiteral("m")),
             condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition);
}

// The branch's month counted again; branch and month are SQL expressions.
QStringList countAgain(const QString &branch, const QString &month)
{
    return {QStringLiteral("DELETE FROM CARDMESFILI WHERE DTMESCARD = %2 AND CDFILIAL = %1").arg(branch, month),
            counted(QStringLiteral("m.CDFILIAL = %1 AND m.DTMESCARD = %2").arg(branch, month))};
}

QString sameMenu(const QString &a, const QString &b)
{
    return QStringLiteral("%1.CDFILIAL = %2.CDFILIAL AND %1.CDSERVFILI = %2.CDSERVFILI AND %1.DTMESCARD = %2.DTMESCARD")
        .arg(a, b);
}

// Whether the new trail row is the first change to its menu since the latest approval (no other
// row after what the approval saw).
QString firstChange()
{
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM HISTITEMCARD h WHERE %1"
                          " AND h.NRHISTITEMCARD <> NEW.NRHISTITEMCARD AND h.NRHISTITEMCARD > %2)")
        .arg(sameMenu(QStringLiteral("h"), QStringLiteral("NEW")), trailSeenByApproval(QStringLiteral("NEW")));
}

// The row of CARDMESFILI that holds the menu under alias, when the menu meets the condition (on
// CARDMES c).
QString rowOfMenu(const QString &row, const QString &condition)
{
    return QStringLiteral("DTMESCARD = %1.DTMESCARD AND CDFILIAL = %1.CDFILIAL AND DTLIMAPROVFILI ="
                          " (SELECT c.DTLIMAPROVFILI FROM CARDMES c WHERE %2 AND %3)")
        .arg(row, sameMenu(QStringLiteral("c"), row), condition);
}

// What the board counts of a menu: its key, its limit date and whether the branch approved it.
const char *const MenuColumns = "CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI, DTAPROCARDFILI";

// SQLite has one writer at a time, and row triggers only: each row moves the counts of its menu
// alone, so that a statement over thousands of menus of one branch costs as many small steps.
QStringList sqliteTriggers()
{
    const auto trigger = [](const QString &name, const QString &event, const QString &when, const QStringList &body) {
        return QStringLiteral("CREATE TRIGGER %1 %2%3 BEGIN %4; END")
            .arg(name, event, when.isEmpty() ? QString() : QStringLiteral(" WHEN ") + when,
                 body.join(QStringLiteral("; ")));
    };
    // a menu row's counts taken out of (OLD) or added to (NEW) its branch's month; the trail and
    // the log do not change with the menu row, so its change mark is the same before and after
    const auto remove = [](const char *row) {
        const QString r = QLatin1String(row);
        const QString key =
            QStringLiteral("DTMESCARD = %1.DTMESCARD AND CDFILIAL = %1.CDFILIAL AND DTLIMAPROVFILI = %1.DTLIMAPROVFILI")
                .arg(r);
        return QStringList{QStringLiteral("DELETE FROM CARDMESFILI WHERE %1 AND QTCARD = 1").arg(key),
                           QStringLiteral("UPDATE CARDMESFILI SET QTCARD = QTCARD - 1,"
                                          " QTAPROV = QTAPROV - CASE WHEN %1.DTAPROCARDFILI IS NULL THEN 0 ELSE 1 END,"
                                          " QTALTER = QTALTER - CASE WHEN %2 THEN 1 ELSE 0 END WHERE %3")
                               .arg(r, changedAfterApproval(r), key)};
    };
    const auto add = [](const char *row) {
        const QString r = QLatin1String(row);
        return QStringList{
            QStringLiteral("INSERT INTO CARDMESFILI (%1) VALUES (%2.CDFILIAL, %2.DTMESCARD,"
                           " %2.DTLIMAPROVFILI, 1, CASE WHEN %2.DTAPROCARDFILI IS NULL THEN 0 ELSE 1 END,"
                           " CASE WHEN %3 THEN 1 ELSE 0 END)"
                           " ON CONFLICT (DTMESCARD, CDFILIAL, DTLIMAPROVFILI) DO UPDATE SET"
                           " QTCARD = QTCARD + 1, QTAPROV = QTAPROV + excluded.QTAPROV,"
                           " QTALTER = QTALTER + excluded.QTALTER")
                .arg(Columns, r, changedAfterApproval(r))};
    };
    QStringList changed;
    for (const QString &column : QString::fromLatin1(MenuColumns).split(QStringLiteral(", ")))
        changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(column);
    QStringList s = {
        trigger(QStringLiteral("CARDMES_FILI_INS"), QStringLiteral("AFTER INSERT ON CARDMES"), {}, add("NEW")),
        trigger(QStringLiteral("CARDMES_FILI_DEL"), QStringLiteral("AFTER DELETE ON CARDMES"), {}, remove("OLD")),
        trigger(QStringLiteral("CARDMES_FILI_UPD"), QStringLiteral("AFTER UPDATE OF %1 ON CARDMES").arg(MenuColumns),
                changed.join(QStringLiteral(" OR ")), remove("OLD") + add("NEW")),
    };
    // A trail or log row moves the change mark of its menu (or of both, when an update moves it
    // to another): taken out before the change while the menu was counted as changed, added
    // after it while it is.
    const auto mark = [](const QString &row, const char *sign) {
        return QStringLiteral("UPDATE CARDMESFILI SET QTALTER = QTALTER %1 1 WHERE %2")
            .arg(QLatin1String(sign), rowOfMenu(row, changedAfterApproval(QStringLiteral("c"))));
    };
    const QString moved = QStringLiteral("NOT (%1)").arg(sameMenu(QStringLiteral("OLD"), QStringLiteral("NEW")));
    for (const char *table : {"HISTITEMCARD", "LOGAPROVCARD"}) {
        const QString t = QLatin1String(table);
        for (const auto &[when, sign] : {std::pair{"BEFORE", "-"}, std::pair{"AFTER", "+"}}) {
            const QString w = QLatin1String(when);
            s << trigger(QStringLiteral("%1_FILI_%2_INS").arg(t, w.left(3)), w + QStringLiteral(" INSERT ON ") + t, {},
                         {mark(QStringLiteral("NEW"), sign)});
            s << trigger(QStringLiteral("%1_FILI_%2_DEL").arg(t, w.left(3)), w + QStringLiteral(" DELETE ON ") + t, {},
                         {mark(QStringLiteral("OLD"), sign)});
            s << trigger(QStringLiteral("%1_FILI_%2_UPD").arg(t, w.left(3)), w + QStringLiteral(" UPDATE ON ") + t, {},
                         {mark(QStringLiteral("OLD"), sign),
                          mark(QStringLiteral("NEW"), sign) + QStringLiteral(" AND ") + moved});
        }
    }
    return s;
}

// The advisory lock class of a branch's month being counted again (the second key is a hash of
// the branch and the month).
constexpr int CountLockClass = 1403;

QString lockOf(const QString &branch, const QString &month)
{
    return QStringLiteral("PERFORM pg_advisory_xact_lock(%1, hashtext(%2 || ' ' || CAST(%3 AS text)))")
        .arg(CountLockClass)
        .arg(branch, month);
}

// PostgreSQL counts a branch's month again under a lock of it held until the commit: two
// transactions that change menus of one month count it one after the other, the second with
// the first's changes in view. The menus and the log change by the thousand (a month made, an
// approval of every menu of a branch): once per statement, over the branches' months the
// statement touched, in the key's order.
QStringList postgresTriggers()
{
    QStringList s;
    s << QStringLiteral("CREATE FUNCTION CARDMESFILI_CONTA(p_filial varchar, p_mes date) RETURNS void"
                        " LANGUAGE plpgsql AS $$ BEGIN %1; %2; END $$")
             .arg(lockOf(QStringLiteral("p_filial"), QStringLiteral("p_mes")),
                  countAgain(QStringLiteral("p_filial"), QStringLiteral("p_mes")).join(QStringLiteral("; ")));
    const auto perStatement = [&s](const QString &table, const QString &inserted, const QString &deleted,
                                   const QString &updated) {
        const QString pairs = QStringLiteral("PERFORM CARDMESFILI_CONTA(CDFILIAL, DTMESCARD)"
                                             " FROM (SELECT DISTINCT CDFILIAL, DTMESCARD FROM (%1) r ORDER BY 1, 2) p");
        s << QStringLiteral("CREATE FUNCTION %1_FILI() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                            " IF TG_OP = 'INSERT' THEN %2;"
                            " ELSIF TG_OP = 'DELETE' THEN %3;"
                            " ELSE %4;"
                            " END IF;"
                            " RETURN NULL; END $$")
                 .arg(table, pairs.arg(inserted), pairs.arg(deleted), pairs.arg(updated));
        s << QStringLiteral("CREATE TRIGGER %1_FILI_INS AFTER INSERT ON %1 REFERENCING NEW TABLE AS novos"
                            " FOR EACH STATEMENT EXECUTE FUNCTION %1_FILI()")
                 .arg(table);
        s << QStringLiteral("CREATE TRIGGER %1_FILI_UPD AFTER UPDATE ON %1 REFERENCING OLD TABLE AS antigos"
                            " NEW TABLE AS novos FOR EACH STATEMENT EXECUTE FUNCTION %1_FILI()")
                 .arg(table);
        s << QStringLiteral("CREATE TRIGGER %1_FILI_DEL AFTER DELETE ON %1 REFERENCING OLD TABLE AS antigos"
                            " FOR EACH STATEMENT EXECUTE FUNCTION %1_FILI()")
                 .arg(table);
    };
    // the menus whose counted columns changed
    const QString columns = QLatin1String(MenuColumns);
    perStatement(QStringLiteral("CARDMES"), QStringLiteral("SELECT CDFILIAL, DTMESCARD FROM novos"),
                 QStringLiteral("SELECT CDFILIAL, DTMESCARD FROM antigos"),
                 QStringLiteral("(SELECT %1 FROM antigos EXCEPT SELECT %1 FROM novos)"
                                " UNION ALL (SELECT %1 FROM novos EXCEPT SELECT %1 FROM antigos)")
                     .arg(columns));
    // an approval's entry moves the change mark only of a menu with a trail
    const auto approvals = [](const char *rows) {
        return QStringLiteral("SELECT l.CDFILIAL, l.DTMESCARD FROM %1 l WHERE l.IDACAO = 'A'"
                              " AND EXISTS (SELECT 1 FROM HISTITEMCARD h WHERE %2)")
            .arg(QLatin1String(rows), sameMenu(QStringLiteral("h"), QStringLiteral("l")));
    };
    perStatement(QStringLiteral("LOGAPROVCARD"), approvals("novos"), approvals("antigos"),
                 approvals("antigos") + QStringLiteral(" UNION ALL ") + approvals("novos"));
    // The trail is written a row at a time (by the items' own row trigger): a new row marks its
    // menu changed when it is the first change since the approval, under the lock of the
    // branch's month so that the look happens with every other writer of it done.
    s << QStringLiteral("CREATE FUNCTION HISTITEMCARD_FILI() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                        " IF TG_OP IN ('UPDATE', 'DELETE') THEN"
                        "  PERFORM CARDMESFILI_CONTA(OLD.CDFILIAL, OLD.DTMESCARD);"
                        " END IF;"
                        " IF TG_OP = 'UPDATE' THEN"
                        "  PERFORM CARDMESFILI_CONTA(NEW.CDFILIAL, NEW.DTMESCARD);"
                        " ELSIF TG_OP = 'INSERT' THEN"
                        "  %1;"
                        "  UPDATE CARDMESFILI SET QTALTER = QTALTER + 1 WHERE %2;"
                        " END IF;"
                        " RETURN NULL; END $$")
             .arg(lockOf(QStringLiteral("NEW.CDFILIAL"), QStringLiteral("NEW.DTMESCARD")),
                  rowOfMenu(QStringLiteral("NEW"),
                            QStringLiteral("c.DTAPROCARDFILI IS NOT NULL AND NEW.NRHISTITEMCARD > %1 AND %2")
                                .arg(trailSeenByApproval(QStringLiteral("NEW")), firstChange())));
    s << QStringLiteral("CREATE TRIGGER HISTITEMCARD_FILI AFTER INSERT OR UPDATE OR DELETE ON HISTITEMCARD"
                        " FOR EACH ROW EXECUTE FUNCTION HISTITEMCARD_FILI()");
    return s;
}

} // namespace

QStringList boardFigureTables(const Dialect &d)
{
    QStringList s;
    // month first: the board reads a month's rows, a trigger one branch's month
    s << QStringLiteral("CREATE TABLE CARDMESFILI ("
                        " CDFILIAL varchar(4) NOT NULL,"
                        " DTMESCARD %1 NOT NULL,"
                        " DTLIMAPROVFILI %1 NOT NULL,"
                        " QTCARD integer NOT NULL CHECK (QTCARD > 0),"
                        " QTAPROV integer NOT NULL CHECK (QTAPROV BETWEEN 0 AND QTCARD),"
                        " QTALTER integer NOT NULL CHECK (QTALTER BETWEEN 0 AND QTAPROV),"
                        " PRIMARY KEY (DTMESCARD, CDFILIAL, DTLIMAPROVFILI)%2)")
             .arg(d.date(), dateCheck(d, QStringLiteral("DTMESCARD")));
    s << counted({});
    s << (d.isSqlite() ? sqliteTriggers() : postgresTriggers());
    return s;
}

} // namespace server
