// Delegations of branch approvals against the real server, on SQLite and on PostgreSQL: who
// may create and end them, the refusals, overlaps, the range edges (first day, last day, the
// day after), a delegation ended early, and an approval by the substitute read back from the log.

#include "backend_test.h"

#include "wire/packet.h"

#include <QSqlQuery>
#include <QTest>

using wire::Value;
using wire::ValueList;

namespace {

// as() sends each of its calls to this module. catalogueLookUpsSeeDelegatedBranches uses callAs
// directly because its method belongs to another module.
const QString Module = QStringLiteral("PLA07600.rdmAprovCardFili");

// Each test reads this once into a local t, so the first and last days of all its delegations are
// counted from the same date.
QDate today() { return QDate::currentDate(); }

// The fixture stores this date as DTMESCARD and rowsOf sends it to getDados, so both sides must
// keep using the same function for the menu to be found.
QDate month()
{
    // addMonths clamps to the length of the target month, so 31 January gives 28 or 29 February
    // and not a date in March. Only the year and month are then kept: 15 December 2025 becomes 15
    // January 2026, and the result is 1 January 2026.
    const QDate next = today().addMonths(1);
    return QDate(next.year(), next.month(), 1);
}

// Returns the date as a quoted SQL literal, such as '2026-01-01', ready to be put into statement
// text by arg().
QString day(QDate d) { return QLatin1Char('\'') + d.toString(Qt::ISODate) + QLatin1Char('\''); }

// ANA holds 0002 and 0003, DIEGO 0002 too, BRUNO 0004; CARLA holds none; MATRIZ holds every
// branch and may delegate for others. One open menu a branch next month.
QStringList fixtureSql()
{
    // The text inside each {HASH:...} marker equals that operator's entry in Passwords, so the two
    // must be changed together. MATRIZ gets the right to delegate for others through group MT, not
    // directly. Branch 0001 has no service, planning parameters or menu, so it can't serve as an
    // example of an open menu.
    QStringList s = {
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz'), ('0002', 'Campinas'), ('0003', 'Santos'),"
        " ('0004', 'Recife')",
        "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES ('ANA', 'Ana', '{HASH:senha da Ana}'),"
        " ('BRUNO', 'Bruno', '{HASH:senha do Bruno}'), ('CARLA', 'Carla', '{HASH:senha da Carla}'),"
        " ('DIEGO', 'Diego', '{HASH:senha do Diego}'), ('MATRIZ', 'Helena', '{HASH:senha da Matriz}')",
        "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA'), ('0003', 'ANA'), ('0002', 'DIEGO'),"
        " ('0004', 'BRUNO'), ('0001', 'MATRIZ'), ('0002', 'MATRIZ'), ('0003', 'MATRIZ'), ('0004', 'MATRIZ')",
        "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('MT', 'Matriz')",
        "INSERT INTO OPERGRUP (CDGRUPOPER, CDOPERADOR) VALUES ('MT', 'MATRIZ')",
        "INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('MT', 'DELEGA_APROV_OUTROS')",
        "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('02', 'Custo de reposição')",
        "INSERT INTO PARAMPLANEJA (CDFILIAL, CDTIPOCUSTO, IDCONSPROD, IDRESTRAPROVCARD) VALUES ('0002', '02', 'S', 'N'),"
        " ('0003', '02', 'S', 'N'), ('0004', '02', 'S', 'N')",
        "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0002', 'ALM01', 'Almoço'), ('0003', 'ALM01', 'Almoço'),"
        " ('0004', 'ALM01', 'Almoço')",
    };
    // Kept apart from the fixed statements because its dates depend on the day of the run. arg()
    // replaces every occurrence of a marker, so one month and one limit serve all three rows. A
    // limit thirty days ahead keeps the menus open whenever the tests run.
    s << QStringLiteral("INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES"
                        " ('0002', 'ALM01', %1, %2), ('0003', 'ALM01', %1, %2), ('0004', 'ALM01', %1, %2)")
             .arg(day(month()), day(today().addDays(30)));
    return s;
}

// as() looks the password up with value(), which gives an empty string for an unknown code. An
// operator added to the fixture therefore needs an entry here before a test can call the server
// under that code.
const QMap<QString, QString> Passwords = {{"ANA", "senha da Ana"},
                                          {"BRUNO", "senha do Bruno"},
                                          {"CARLA", "senha da Carla"},
                                          {"DIEGO", "senha do Diego"},
                                          {"MATRIZ", "senha da Matriz"}};

} // namespace

// Tests make delegations in two ways. create() goes through the server and its checks, while
// insert() writes the rows directly, which is how a range that began in the past is made, since
// the server refuses one. The effect is then read through getFilial, getDados and the catalogue
// queries, or straight from the tables.
class tst_Delegation : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return fixtureSql(); }

    // each case starts without delegations, log entries or approvals
    void initCase() override
    {
        // Branches, operators and the links between them aren't restored here. A test that changes
        // those must put them back itself, as rangeEdges does with ANA's branch 0003.
        server::Storage &db = fixture().storage();
        db.exec(QStringLiteral("DELETE FROM DELEGACAO"));
        db.exec(QStringLiteral("DELETE FROM LOGAPROVCARD"));
        // The menus themselves are fixture rows that several tests count on, so only their
        // approval columns are cleared.
        db.exec(QStringLiteral("UPDATE CARDMES SET DTAPROCARDFILI = NULL, CDOPERAPROCARDFILI = NULL"));
    }

    // The caller is op, shown by op's own password. An operator code inside args is a separate
    // value, so a test can send one that differs from the caller, as substituteApprovesOnBehalf
    // does.
    wire::Reply as(const QString &op, const QString &method, const ValueList &args)
    {
        return callAs(op, Passwords.value(op), Module, method, args);
    }

    // by makes the call and may differ from delegator, which is how one operator delegates for
    // another. first and last both belong to the range. branches is "T" for all of the delegator's
    // branches or a list between underscores such as "_0002_". The reply is returned unjudged: on
    // success it holds the delegation number, on refusal the error code.
    wire::Reply create(const QString &by, const QString &delegator, const QString &substitute, QDate first, QDate last,
                       const QString &branches, const QString &reason = QStringLiteral("Férias"))
    {
        return as(by, QStringLiteral("CriaDelegacao"), {delegator, substitute, first, last, branches, reason});
    }

    // A delegation written directly, as one created earlier would stand today.
    void insert(const QString &delegator, const QString &substitute, QDate first, QDate last, const QString &branch)
    {
        // None of the server's checks apply here, so the range may have begun or ended before
        // today.
        server::Storage &db = fixture().storage();
        // The delegator is bound twice, as the one who delegates and as the one who created the
        // row. The creation time is 09:00 on the day before the range starts, so it precedes the
        // first day. RETURNING gives the new number on both databases, and the branch row needs
        // it.
        QSqlQuery q =
            db.exec(QStringLiteral("INSERT INTO DELEGACAO (CDOPERDELEG, CDOPERSUBST, DTINICIO, DTFIM, DSMOTIVO,"
                                   " CDOPERCRIA, DTCRIACAO) VALUES (?, ?, ?, ?, 'Licença', ?, ?)"
                                   " RETURNING NRDELEGACAO"),
                    {delegator, substitute, first, last, delegator, QDateTime(first.addDays(-1), QTime(9, 0))});
        QVERIFY(q.next());
        const qlonglong n = q.value(0).toLongLong();
        // The number has to be read before this, because finish() discards the result. It also
        // resets the statement, so SQLite doesn't keep the first insert open while the second one
        // runs.
        q.finish();
        db.exec(QStringLiteral("INSERT INTO DELEGFILIAL (NRDELEGACAO, CDFILIAL) VALUES (?, ?)"), {n, branch});
    }

    // the branches getFilial offers op
    QStringList branchesOf(const QString &op)
    {
        // The branch code is read by position, from the second column. The order is the one the
        // server sends, and the tests compare it as well as the contents.
        const wire::Reply r = as(op, QStringLiteral("getFilial"), {QStringLiteral("T"), QString(), op});
        QStringList out;
        for (const wire::Row &row : r.result.toPacket().rows)
            out << row[1].toText();
        return out;
    }

    // Folds two outcomes into one string so that a single comparison covers both: "1" means the
    // menu was served, "forbidden" means the branch was refused. A call that is allowed but finds
    // nothing would give "0", which no test here accepts as a refusal.
    QString rowsOf(const QString &op, const QString &branch)
    {
        const wire::Reply r = as(op, QStringLiteral("getDados"),
                                 {QLatin1Char('_') + branch + QLatin1Char('_'), QStringLiteral("T"), month(), op});
        return r.ok() ? QString::number(r.result.toPacket().rows.size()) : r.errorCode;
    }

private Q_SLOTS:
    void refusals()
    {
        const QDate t = today();
        // The texts are plain literals so that a case fits on a line or two. The expected code is
        // part of the case, because a refusal for lack of a right ("forbidden") must stay distinct
        // from one for unacceptable input ("bad_arguments").
        struct Case {
            const char *name, *by, *delegator, *substitute;
            QDate first, last;
            const char *branches, *reason, *code;
        };
        // Some rows need a second look. From t to t + 366 is 367 days counting both ends, more
        // than even a leap year. The blank reason is two spaces, so text that isn't empty but says
        // nothing is refused too. The bad branch list uses commas where underscores are expected.
        // The third row depends on the delegation inserted just below.
        const Case cases[] = {
            {"another operator's, without the right", "ANA", "BRUNO", "CARLA", t, t, "T", "Férias", "forbidden"},
            {"a branch the delegator does not hold", "ANA", "ANA", "CARLA", t, t, "_0004_", "Férias", "forbidden"},
            {"a branch the delegator holds only by delegation", "CARLA", "CARLA", "BRUNO", t, t, "_0002_", "x",
             "forbidden"},
            {"starting yesterday", "ANA", "ANA", "CARLA", t.addDays(-1), t, "T", "Férias", "bad_arguments"},
            {"ending before it starts", "ANA", "ANA", "CARLA", t.addDays(3), t.addDays(2), "T", "Férias",
             "bad_arguments"},
            {"more than a year", "ANA", "ANA", "CARLA", t, t.addDays(366), "T", "Férias", "bad_arguments"},
            {"to oneself", "ANA", "ANA", "ANA", t, t, "T", "Férias", "bad_arguments"},
            {"to nobody known", "ANA", "ANA", "ZECA", t, t, "T", "Férias", "bad_arguments"},
            {"without a reason", "ANA", "ANA", "CARLA", t, t, "T", "  ", "bad_arguments"},
            {"a bad branch list", "ANA", "ANA", "CARLA", t, t, "0002,0003", "Férias", "bad_arguments"},
            {"a delegator with no branch", "MATRIZ", "CARLA", "ANA", t, t, "T", "Férias", "bad_arguments"},
        };
        // CARLA holds 0002 by delegation while she tries to hand it on
        insert(QStringLiteral("ANA"), QStringLiteral("CARLA"), t, t, QStringLiteral("0002"));
        for (const Case &c : cases) {
            // The reason is decoded as UTF-8 because "Férias" has a letter of two bytes, which
            // Latin-1 would turn into two characters. The other texts passed here are ASCII.
            const wire::Reply r = create(QLatin1String(c.by), QLatin1String(c.delegator), QLatin1String(c.substitute),
                                         c.first, c.last, QLatin1String(c.branches), QString::fromUtf8(c.reason));
            // The message starts with the name of the case, since all of them fail at this one
            // line.
            QVERIFY2(r.errorCode == QLatin1String(c.code),
                     qPrintable(QStringLiteral("%1: %2 %3").arg(c.name, r.errorCode, r.errorMessage)));
        }
        // Stands outside the table because its reason is built at run time: 201 characters, handed
        // to the server whole.
        const wire::Reply tooLong = create(QStringLiteral("ANA"), QStringLiteral("ANA"), QStringLiteral("CARLA"), t, t,
                                           QStringLiteral("T"), QString(201, QLatin1Char('x')));
        QCOMPARE(tooLong.errorCode, QStringLiteral("bad_arguments"));
        // The one row is the delegation written by insert(). The eleven cases and the long reason
        // must have left nothing behind.
        QSqlQuery q = fixture().storage().exec(QStringLiteral("SELECT COUNT(*) FROM DELEGACAO"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }

    // The four ranges relative to today are 0 to 5, -5 to 0, -5 to -1 and 1 to 3. The first two
    // include today and the last two miss it by one day, on either side. They are written directly
    // because the server accepts no start before today.
    void rangeEdges()
    {
        const QDate t = today();
        insert(QStringLiteral("ANA"), QStringLiteral("CARLA"), t, t.addDays(5),
               QStringLiteral("0002")); // its first day
        insert(QStringLiteral("ANA"), QStringLiteral("CARLA"), t.addDays(-5), t,
               QStringLiteral("0003")); // its last day
        insert(QStringLiteral("BRUNO"), QStringLiteral("CARLA"), t.addDays(-5), t.addDays(-1),
               QStringLiteral("0004")); // the day after
        insert(QStringLiteral("BRUNO"), QStringLiteral("DIEGO"), t.addDays(1), t.addDays(3),
               QStringLiteral("0004")); // not yet
        // CARLA has no branch of her own, so the list consists of delegated ones alone.
        QCOMPARE(branchesOf(QStringLiteral("CARLA")), (QStringList{"0002", "0003"}));
        QCOMPARE(rowsOf(QStringLiteral("CARLA"), QStringLiteral("0002")), QStringLiteral("1"));
        QCOMPARE(rowsOf(QStringLiteral("CARLA"), QStringLiteral("0003")), QStringLiteral("1"));
        // A range that is over, or not yet begun, gives a refusal and not an empty list.
        QCOMPARE(rowsOf(QStringLiteral("CARLA"), QStringLiteral("0004")), QStringLiteral("forbidden"));
        QCOMPARE(rowsOf(QStringLiteral("DIEGO"), QStringLiteral("0004")), QStringLiteral("forbidden"));
        // the delegator keeps their branches; the substitute's own stay theirs
        QCOMPARE(rowsOf(QStringLiteral("ANA"), QStringLiteral("0002")), QStringLiteral("1"));
        // The delegation of 0004 that starts tomorrow isn't offered yet, only the branch DIEGO
        // holds himself.
        QCOMPARE(branchesOf(QStringLiteral("DIEGO")), QStringList{"0002"});
        // a delegator who no longer holds the branch hands nothing on
        fixture().storage().exec(QStringLiteral("DELETE FROM FILIOPER WHERE CDOPERADOR = 'ANA' AND CDFILIAL = '0003'"));
        // The delegation row is untouched and today is still its last day. What changed is the
        // delegator's own link, so the right is worked out at the time of the call and not fixed
        // when the delegation is made.
        QCOMPARE(rowsOf(QStringLiteral("CARLA"), QStringLiteral("0003")), QStringLiteral("forbidden"));
        // initCase doesn't restore FILIOPER, and overlaps later expects "T" to cover two branches
        // of ANA's.
        fixture().storage().exec(QStringLiteral("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0003', 'ANA')"));
    }

    void overlaps()
    {
        const QDate t = today();
        // Success must also carry an integer, the delegation number that EncerraDelegacao takes.
        const auto ok = [](const wire::Reply &r) { return r.ok() && r.result.type() == Value::Type::Integer; };
        // The base for the rest of the test: CARLA has 0002 and 0003 from t to t + 10.
        QVERIFY(ok(create(QStringLiteral("ANA"), QStringLiteral("ANA"), QStringLiteral("CARLA"), t, t.addDays(10),
                          QStringLiteral("T"))));
        // 0002 to another substitute while CARLA has it: refused, whoever delegates it
        const wire::Reply other = create(QStringLiteral("DIEGO"), QStringLiteral("DIEGO"), QStringLiteral("BRUNO"),
                                         t.addDays(10), t.addDays(15), QStringLiteral("_0002_"));
        // The two ranges share a single day, t + 10, and that is enough because both ends count.
        // DIEGO holds 0002 himself, so the refusal isn't about his right to the branch.
        QCOMPARE(other.errorCode, QStringLiteral("bad_arguments"));
        // The code alone would not tell this refusal from other bad input, so the text is checked
        // for the branch and the substitute who has it. A change to the server's wording must be
        // repeated here.
        QVERIFY2(other.errorMessage.contains(QStringLiteral("A filial 0002 já está delegada a CARLA")),
                 qPrintable(other.errorMessage));
        // the same delegation again, even in part, is a repeat
        QCOMPARE(create(QStringLiteral("ANA"), QStringLiteral("ANA"), QStringLiteral("CARLA"), t.addDays(3),
                        t.addDays(4), QStringLiteral("_0003_"))
                     .errorCode,
                 QStringLiteral("bad_arguments"));
        // the day after it, another substitute; and DIEGO's share of 0002 to the same one
        QVERIFY(ok(create(QStringLiteral("ANA"), QStringLiteral("ANA"), QStringLiteral("BRUNO"), t.addDays(11),
                          t.addDays(12), QStringLiteral("_0002_"))));
        // These days lie within ANA's range, for the same branch and the same substitute. Only the
        // delegator differs from the repeat refused above, and that makes it a delegation of its
        // own.
        QVERIFY(ok(create(QStringLiteral("DIEGO"), QStringLiteral("DIEGO"), QStringLiteral("CARLA"), t, t.addDays(2),
                          QStringLiteral("_0002_"))));
        // "T" took ANA's branches of the day
        QSqlQuery q = fixture().storage().exec(QStringLiteral(
            "SELECT d.IDTODASFILIAIS, COUNT(*) FROM DELEGACAO d JOIN DELEGFILIAL f ON f.NRDELEGACAO = d.NRDELEGACAO"
            " WHERE d.CDOPERSUBST = 'CARLA' AND d.CDOPERDELEG = 'ANA' GROUP BY d.IDTODASFILIAIS"));
        // The join gives one row per delegated branch, so the group for "T" counts 0002 and 0003.
        // Had the refused repeat of 0003 been stored, it would have raised this count or added a
        // group. ANA's later delegation to BRUNO is kept out by the substitute in the condition.
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("S"));
        QCOMPARE(q.value(1).toInt(), 2);
    }

    void endedEarly()
    {
        const QDate t = today();
        const wire::Reply made = create(QStringLiteral("ANA"), QStringLiteral("ANA"), QStringLiteral("CARLA"), t,
                                        t.addDays(10), QStringLiteral("_0003_"));
        QVERIFY2(made.ok(), qPrintable(made.errorMessage));
        const qlonglong n = made.result.toInteger();
        QCOMPARE(rowsOf(QStringLiteral("CARLA"), QStringLiteral("0003")), QStringLiteral("1"));
        // BRUNO is neither the delegator nor the substitute and has no right over others'
        // delegations. The refusal must also leave the delegation standing, since ANA ends it
        // next.
        QCOMPARE(as(QStringLiteral("BRUNO"), QStringLiteral("EncerraDelegacao"), {n}).errorCode,
                 QStringLiteral("forbidden"));
        QVERIFY(as(QStringLiteral("ANA"), QStringLiteral("EncerraDelegacao"), {n}).ok());
        // Ten days of the range remain, yet the branch is refused from the very next call.
        QCOMPARE(rowsOf(QStringLiteral("CARLA"), QStringLiteral("0003")), QStringLiteral("forbidden"));
        QCOMPARE(branchesOf(QStringLiteral("CARLA")), QStringList());
        // Ending is not repeatable: a second attempt is reported as an error and not passed over.
        // An unknown number, tried next, gets the same code.
        QCOMPARE(as(QStringLiteral("ANA"), QStringLiteral("EncerraDelegacao"), {n}).errorCode,
                 QStringLiteral("bad_arguments"));
        QCOMPARE(as(QStringLiteral("ANA"), QStringLiteral("EncerraDelegacao"), {qlonglong(999999)}).errorCode,
                 QStringLiteral("bad_arguments"));
        // ended, its branch may go to someone else for the same days
        QVERIFY(create(QStringLiteral("ANA"), QStringLiteral("ANA"), QStringLiteral("BRUNO"), t, t.addDays(10),
                       QStringLiteral("_0003_"))
                    .ok());
        // the list says which ended, and by whom
        const wire::DataPacket list = as(QStringLiteral("ANA"), QStringLiteral("GetDelegacoes"), {}).result.toPacket();
        // The list keeps ended delegations. The newer one comes first, so row 0 is BRUNO's and row
        // 1 is the one taken from CARLA.
        QCOMPARE(int(list.rows.size()), 2);
        // Columns are found by name, so the test doesn't depend on their order in the packet.
        QCOMPARE(list.rows[1][size_t(list.fieldIndex(QStringLiteral("DSSITUACAO")))].toText(),
                 QStringLiteral("Encerrada"));
        QCOMPARE(list.rows[1][size_t(list.fieldIndex(QStringLiteral("CDOPERENCERRA")))].toText(),
                 QStringLiteral("ANA"));
        QCOMPARE(list.rows[0][size_t(list.fieldIndex(QStringLiteral("DSSITUACAO")))].toText(),
                 QStringLiteral("Em vigor"));
    }

    void substituteApprovesOnBehalf()
    {
        const QDate t = today();
        QVERIFY(create(QStringLiteral("ANA"), QStringLiteral("ANA"), QStringLiteral("CARLA"), t, t.addDays(3),
                       QStringLiteral("_0002_"))
                    .ok());
        // The packet the server sends is edited and returned to confirmar, so it keeps the
        // server's own fields and row values.
        wire::DataPacket p = as(QStringLiteral("CARLA"), QStringLiteral("getDados"),
                                {QStringLiteral("_0002_"), QStringLiteral("T"), month(), QStringLiteral("CARLA")})
                                 .result.toPacket();
        QCOMPARE(int(p.rows.size()), 1);
        // The approval is expressed in the row itself: the mark, the time, and the operator, who
        // is the substitute and not the delegator.
        p.rows[0][size_t(p.fieldIndex(QStringLiteral("IDMARCADO")))] = QStringLiteral("S");
        p.rows[0][size_t(p.fieldIndex(QStringLiteral("DTAPROCARDFILI")))] = QDateTime::currentDateTime();
        p.rows[0][size_t(p.fieldIndex(QStringLiteral("CDOPERAPROCARDFILI")))] = QStringLiteral("CARLA");
        // Arguments go by position. Element 0 is the branch list, 1 the branch and service run
        // together, 4 the edited packet, 6 the cost type that the fixture gives branch 0002, and 8
        // the operator. The two copies below change elements 0 and 8 by index, so those indexes
        // must follow any change to this list.
        const ValueList args{QStringLiteral("_0002_"),
                             QStringLiteral("_0002ALM01_"),
                             month(),
                             QString(),
                             Value(p),
                             QString(),
                             QStringLiteral("02"),
                             QStringLiteral("N"),
                             QStringLiteral("CARLA")};
        // a branch not delegated to her in the same call refuses it whole
        ValueList forged = args;
        // Only the branch list grows. The packet still holds just the menu of 0002, and even so
        // the whole call must be refused.
        forged[0] = QStringLiteral("_0002_0004_");
        QCOMPARE(as(QStringLiteral("CARLA"), QStringLiteral("confirmar"), forged).errorCode,
                 QStringLiteral("forbidden"));
        // as her own operator code only: not the delegator's
        ValueList asAna = args;
        asAna[8] = QStringLiteral("ANA");
        QCOMPARE(as(QStringLiteral("CARLA"), QStringLiteral("confirmar"), asAna).errorCode,
                 QStringLiteral("forbidden"));
        // Comes after the two refused calls, so the log read below also shows that neither of them
        // left an entry.
        const wire::Reply r = as(QStringLiteral("CARLA"), QStringLiteral("confirmar"), args);
        // An ok reply isn't enough: the first element of the result must be empty text as well.
        QVERIFY2(r.ok() && r.result.toArray().at(0).toText().isEmpty(), qPrintable(r.errorMessage));
        QSqlQuery q = fixture().storage().exec(QStringLiteral(
            "SELECT CDFILIAL, IDACAO, CDOPERADOR, CDOPEREMNOME FROM LOGAPROVCARD ORDER BY NRLOGAPROVCARD"));
        QStringList log;
        while (q.next())
            log << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString()}
                       .join(' ');
        // Exactly one entry: the branch, the action A, CARLA as the operator who acted, and ANA as
        // the one on whose behalf she did.
        QCOMPARE(log, QStringList{"0002 A CARLA ANA"});
        // the delegator's own approvals name nobody
        QCOMPARE(fixture()
                     .storage()
                     .exec(QStringLiteral("SELECT CDOPERAPROCARDFILI FROM CARDMES WHERE CDFILIAL = '0002'"))
                     .next(),
                 true);
    }

    // The catalogue look-ups run on the report connection, whose FILIOPER holds the
    // substitute's delegated branches of today beside the own ones.
    void catalogueLookUpsSeeDelegatedBranches()
    {
        const QDate t = today();
        insert(QStringLiteral("ANA"), QStringLiteral("CARLA"), t.addDays(-2), t, QStringLiteral("0002")); // last day
        insert(QStringLiteral("ANA"), QStringLiteral("CARLA"), t.addDays(-5), t.addDays(-1),
               QStringLiteral("0003")); // the day after
        insert(QStringLiteral("BRUNO"), QStringLiteral("DIEGO"), t, t.addDays(3),
               QStringLiteral("0004")); // another operator's
        const QString dbGeral = QStringLiteral("Sys00000.rdmDBGeral");
        // Calls a catalogue query by key and returns one column as text. params is a flat list of
        // names and values in turn, which keeps the calls below short.
        const auto query = [&](const QString &op, const QString &key, const ValueList &params, const char *field) {
            ValueList pairs;
            // Joins neighbours into pairs: four elements give {P_CDFILIAL, T} and {P_CDOPERADOR,
            // op}.
            for (qsizetype i = 0; i + 1 < params.size(); i += 2)
                pairs << Value(ValueList{params[i], params[i + 1]});
            const wire::Reply r =
                callAs(op, Passwords.value(op), dbGeral, QStringLiteral("AbreConsulta"), {key, Value(pairs)});
            // A failure comes back as a one-element list with the code and message. Without it, an
            // error could pass for the empty list that the last check expects.
            if (!r.ok())
                return QStringList{r.errorCode + QLatin1Char(' ') + r.errorMessage};
            const wire::DataPacket p = r.result.toPacket();
            QStringList out;
            for (const wire::Row &row : p.rows)
                out << row[std::size_t(p.fieldIndex(QLatin1String(field)))].toText();
            return out;
        };
        const auto services = [&](const QString &op) {
            return query(op, QStringLiteral("PLA07600.qryServico"),
                         {QStringLiteral("P_CDFILIAL"), QStringLiteral("T"), QStringLiteral("P_CDOPERADOR"), op},
                         "CDSERVICO");
        };
        const auto branches = [&](const QString &op) {
            return query(op, QStringLiteral("PLA07610.qryFilial"), {QStringLiteral("P_CDOPERADOR"), op}, "CDFILIAL");
        };
        // A service is identified by branch and service code together, so 0002ALM01 is service
        // ALM01 of branch 0002. The delegation of 0003 ended yesterday and adds nothing.
        QCOMPARE(services(QStringLiteral("CARLA")), QStringList{"0002ALM01"});
        QCOMPARE(branches(QStringLiteral("CARLA")), QStringList{"0002"});
        // DIEGO's own 0002 and the 0004 he has from BRUNO stand side by side. CARLA's delegations
        // must not show up here.
        QCOMPARE(services(QStringLiteral("DIEGO")), (QStringList{"0002ALM01", "0004ALM01"}));
        QCOMPARE(branches(QStringLiteral("DIEGO")), (QStringList{"0002", "0004"}));
        // the delegator and the other holders keep theirs, each once
        QCOMPARE(branches(QStringLiteral("ANA")), (QStringList{"0002", "0003"}));
        QCOMPARE(branches(QStringLiteral("BRUNO")), QStringList{"0004"});
        // ended early: gone at once
        server::Storage &db = fixture().storage();
        // now() supplies an SQL expression for the database in use, so it goes into the text
        // without quotes and not as a bound value.
        db.exec(QStringLiteral(
                    "UPDATE DELEGACAO SET DTENCERRAMENTO = %1, CDOPERENCERRA = 'ANA' WHERE CDOPERSUBST = 'CARLA'")
                    .arg(db.dialect().now()));
        QCOMPARE(branches(QStringLiteral("CARLA")), QStringList());
    }

    // MATRIZ acts here for BRUNO without being a party to the delegation. The range starts
    // tomorrow, so the test covers one that is listed and can be ended before it takes effect.
    void headquartersForOthers()
    {
        const QDate t = today();
        const wire::Reply made = create(QStringLiteral("MATRIZ"), QStringLiteral("BRUNO"), QStringLiteral("CARLA"),
                                        t.addDays(1), t.addDays(2), QStringLiteral("T"));
        QVERIFY2(made.ok(), qPrintable(made.errorMessage));
        const auto listed = [&](const QString &op) {
            return int(as(op, QStringLiteral("GetDelegacoes"), {}).result.toPacket().rows.size());
        };
        // The delegation is listed for the operator with the right over others, for the delegator
        // and for the substitute. DIEGO has no part in it and gets an empty list, not an error.
        QCOMPARE(listed(QStringLiteral("MATRIZ")), 1);
        QCOMPARE(listed(QStringLiteral("BRUNO")), 1);
        QCOMPARE(listed(QStringLiteral("CARLA")), 1);
        QCOMPARE(listed(QStringLiteral("DIEGO")), 0);
        // ANA may not even look at what another operator could delegate. The same question from
        // MATRIZ is answered below.
        QCOMPARE(as(QStringLiteral("ANA"), QStringLiteral("GetFiliaisDelegaveis"), {QStringLiteral("BRUNO")}).errorCode,
                 QStringLiteral("forbidden"));
        const wire::DataPacket bruno =
            as(QStringLiteral("MATRIZ"), QStringLiteral("GetFiliaisDelegaveis"), {QStringLiteral("BRUNO")})
                .result.toPacket();
        // The rows are BRUNO's single branch, 0004, and not the four that the caller holds.
        QCOMPARE(int(bruno.rows.size()), 1);
        // headquarters ends it before it begins
        QVERIFY(as(QStringLiteral("MATRIZ"), QStringLiteral("EncerraDelegacao"), {made.result.toInteger()}).ok());
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include that follows is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_Delegation)
#include "tst_delegation.moc"
