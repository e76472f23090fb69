// Menus changed after the branch approved them, against the real server on SQLite and on
// PostgreSQL: items changed by SQL after an approval flag the menu in getDados and come back
// from GetAlteracoesCardapio; a change before the approval does neither; approving again clears
// the flag and is logged as such.

#include "backend_test.h"

#include "server/storage/transaction.h"
#include "wire/packet.h"

#include <QSqlQuery>
#include <QTest>

using wire::Value;
using wire::ValueList;

namespace {

const QString Module = QStringLiteral("PLA07600.rdmAprovCardFili");

// Always the first of next month: on 31 January, addMonths(1) stops at the last day of February
// and the result is 1 February. Fixture, calls and SQL all take their month from here, so they
// mean the same menus.
QDate month()
{
    const QDate next = QDate::currentDate().addMonths(1);
    return QDate(next.year(), next.month(), 1);
}

// A quoted ISO literal such as '2031-05-02', for the fixture statements, which are plain text
// without bound values.
QString day(QDate d) { return QLatin1Char('\'') + d.toString(Qt::ISODate) + QLatin1Char('\''); }

// Branch 0002 (ANA): ALM01 and JAN01, both open until a month from today.
QStringList fixtureSql()
{
    // The month is itself a first day, so d1 is the 2nd and d2 the 3rd. Those are the day numbers
    // at the start of the expected change lines.
    const QString m = day(month());
    const QString d1 = day(month().addDays(1));
    const QString d2 = day(month().addDays(2));
    // The item rows are chosen to be told apart later: ALM01 has ARROZ on both days, with 100
    // meals on the 2nd and 90 on the 3rd, so a condition on QTREFEICAO picks one of them. MATRIZ
    // has no password hash and serves only as an author of changes.
    return {
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0002', 'Campinas')",
        "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES ('ANA', 'Ana Teste', '{HASH:senha da Ana}'),"
        " ('MATRIZ', 'Helena', NULL), ('BRUNO', 'Bruno', '{HASH:senha do Bruno}')",
        "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA')",
        "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('02', 'Custo de reposição')",
        "INSERT INTO CATEPROD (CDCATEPROD, NMCATEPROD) VALUES ('GRAOS', 'Grãos'), ('CARNE', 'Carnes')",
        "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('ARROZ', 'Arroz', 'GRAOS', 'KG'),"
        " ('PATINHO', 'Patinho', 'CARNE', 'KG'), ('FEIJAO', 'Feijão', 'GRAOS', 'KG')",
        "INSERT INTO PARAMPLANEJA (CDFILIAL, CDTIPOCUSTO, IDCONSPROD, IDRESTRAPROVCARD) VALUES ('0002', '02', 'S', 'N')",
        "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0002', 'ALM01', 'Almoço'), ('0002', 'JAN01', 'Jantar')",
        QStringLiteral("INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES"
                       " ('0002', 'ALM01', %1, %2), ('0002', 'JAN01', %1, %2)")
            .arg(m, day(QDate::currentDate().addDays(30))),
        QStringLiteral(
            "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO)"
            " VALUES ('0002', 'ALM01', %1, %2, 'PATINHO', 0.25, 100), ('0002', 'ALM01', %1, %2, 'ARROZ', 0.1, 100),"
            " ('0002', 'ALM01', %1, %3, 'ARROZ', 0.1, 90), ('0002', 'JAN01', %1, %2, 'ARROZ', 0.5, 100)")
            .arg(m, d1, d2),
    };
}

} // namespace

// The cases share one database and build on each other. Qt Test runs the slots in the order they
// are declared, and the second case starts from the changed ALM01 that the first leaves behind, so
// they can't be reordered or run singly at will.
class tst_MenuChanges : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return fixtureSql(); }

    // Direct access to the database the server works on, for changes that go past the server's own
    // methods.
    server::Storage &db() { return fixture().storage(); }

    // Everything here is called as ANA, the one operator with a FILIOPER row for 0002. The refusal
    // of another operator goes through callAs directly.
    wire::Reply call(const QString &method, const ValueList &args)
    {
        return callAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"), Module, method, args);
    }

    // service -> IDALTAPOSAPROV of getDados
    QMap<QString, QString> flags()
    {
        const wire::Reply r = call(QStringLiteral("getDados"),
                                   {QStringLiteral("_0002_"), QStringLiteral("T"), month(), QStringLiteral("ANA")});
        if (!r.ok())
            qWarning() << r.errorMessage;
        const wire::DataPacket p = r.result.toPacket();
        const int service = p.fieldIndex(QStringLiteral("CDSERVFILI"));
        const int flag = p.fieldIndex(QStringLiteral("IDALTAPOSAPROV"));
        // One entry per service is enough, as the call asks for a single branch and month. Codes
        // are trimmed so that padding from the database doesn't spoil the comparison with 'ALM01'.
        QMap<QString, QString> out;
        for (const wire::Row &row : p.rows)
            out.insert(row[size_t(service)].toText().trimmed(), row[size_t(flag)].toText());
        return out;
    }

    // getDados' rows with the services marked and stamped now, as the screen sends them
    wire::Reply approve(const QStringList &services)
    {
        // The rows are loaded afresh for each approval, so what goes back to confirmar is the
        // current state of the menus and not one from before a change.
        const wire::Reply loaded =
            call(QStringLiteral("getDados"),
                 {QStringLiteral("_0002_"), QStringLiteral("T"), month(), QStringLiteral("ANA")});
        wire::DataPacket p = loaded.result.toPacket();
        const int service = p.fieldIndex(QStringLiteral("CDSERVFILI"));
        // Rows of services not asked for stay in the packet untouched; only the marked ones get
        // the three approval fields.
        for (wire::Row &row : p.rows) {
            if (!services.contains(row[size_t(service)].toText().trimmed()))
                continue;
            row[size_t(p.fieldIndex(QStringLiteral("IDMARCADO")))] = QStringLiteral("S");
            row[size_t(p.fieldIndex(QStringLiteral("DTAPROCARDFILI")))] = QDateTime::currentDateTime();
            row[size_t(p.fieldIndex(QStringLiteral("CDOPERAPROCARDFILI")))] = QStringLiteral("ANA");
        }
        // Branch and service are joined without a separator and the pairs are fenced by
        // underscores: for ALM01 and JAN01 the argument becomes _0002ALM01_0002JAN01_.
        QStringList pairs;
        for (const QString &s : services)
            pairs << QStringLiteral("0002") + s;
        // The packet is moved into its argument, so p must not be read after this. '02' is the
        // cost type the fixture gives the branch in PARAMPLANEJA.
        return call(QStringLiteral("confirmar"),
                    {QStringLiteral("_0002_"), QLatin1Char('_') + pairs.join(QLatin1Char('_')) + QLatin1Char('_'),
                     month(), QString(), Value(std::move(p)), QString(), QStringLiteral("02"), QStringLiteral("N"),
                     QStringLiteral("ANA")});
    }

    // GetAlteracoesCardapio's changes as "day product before>after meals before>after author"
    QStringList changes(const QString &service, Value *approvedAt = nullptr)
    {
        const wire::Reply r = call(QStringLiteral("GetAlteracoesCardapio"), {QStringLiteral("0002"), service, month()});
        // A failed call gives a list with one entry, not an empty one. Otherwise the checks that
        // expect no changes would pass on an error.
        if (!r.ok()) {
            qWarning() << r.errorCode << r.errorMessage;
            return {QStringLiteral("error")};
        }
        // The answer is read by position: element 0 is the approval's moment, element 2 the packet
        // of changes.
        const ValueList answer = r.result.toArray();
        if (approvedAt)
            *approvedAt = answer.at(0);
        // Null, the missing side of an item added or removed, becomes a dash. An item put in with
        // 0.08 therefore reads '->0.08', and one taken out with 0.1 reads '0.1>-'.
        const auto text = [](const Value &v) {
            if (v.isNull())
                return QStringLiteral("-");
            return v.type() == Value::Type::Double ? QString::number(v.toDouble()) : QString::number(v.toInteger());
        };
        QStringList out;
        // Columns are taken by position too: 4 and 5 are the quantity before and after, 6 and 7
        // the meals, 9 the author. The rows keep the order of the reply, so the expected lists
        // check the order as well.
        for (const wire::Row &row : answer.at(2).toPacket().rows) {
            out << QStringLiteral("%1 %2 %3>%4 %5>%6 %7")
                       .arg(row[0].toDateTime().date().day())
                       .arg(row[1].toText(), text(row[4]), text(row[5]), text(row[6]), text(row[7]), row[9].toText());
        }
        return out;
    }

    // The author expected for a change made by plain SQL: the database user on PostgreSQL, nothing
    // on SQLite. With the empty name an expected line ends in a blank, just as changes() formats
    // it.
    QString dbUser() { return db().dialect().isSqlite() ? QString() : QStringLiteral("postgres"); }

    // Binds the month to the statement's one placeholder, so each statement passed here needs
    // exactly one question mark. Queries without one go to db().exec directly.
    void exec(const QString &sql) { db().exec(sql, {month()}); }

private Q_SLOTS:
    void changedAfterApprovalIsFlaggedAndListed()
    {
        // a change before the approval is no change after it
        exec(QStringLiteral("UPDATE ITEMCARD SET QTPERCAPITA = 0.6 WHERE CDSERVFILI = 'JAN01' AND DTMESCARD = ?"));
        // An ok reply is not enough: the first element of confirmar's answer must also be empty
        // for the approval to count as done.
        const wire::Reply approved = approve({QStringLiteral("ALM01"), QStringLiteral("JAN01")});
        QVERIFY2(approved.ok() && approved.result.toArray().at(0).toText().isEmpty(),
                 qPrintable(approved.errorMessage));
        QCOMPARE(flags(), (QMap<QString, QString>{{"ALM01", "N"}, {"JAN01", "N"}}));
        // The 0.6 written to JAN01 above must not show up here, as it came before the approval.
        QCOMPARE(changes(QStringLiteral("JAN01")), QStringList());

        {
            // headquarters changes ALM01 in a transaction the server names its operator for
            server::Transaction tx(db());
            // Has to precede the update, as the name is expected on the change recorded for it.
            // Both columns change in one statement and give one line, '2 PATINHO 0.25>0.3 100>120
            // MATRIZ'.
            tx.setOperator(QStringLiteral("MATRIZ"));
            exec(QStringLiteral("UPDATE ITEMCARD SET QTPERCAPITA = 0.3, QTREFEICAO = 120"
                                " WHERE CDSERVFILI = 'ALM01' AND CDPRODUTO = 'PATINHO' AND DTMESCARD = ?"));
            tx.commit();
        }
        // and by plain SQL: a product in, one out, one moved to another product, one written unchanged
        exec(QStringLiteral(
            "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO)"
            " SELECT CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, 'FEIJAO', 0.08, QTREFEICAO FROM ITEMCARD"
            " WHERE CDSERVFILI = 'ALM01' AND CDPRODUTO = 'ARROZ' AND DTMESCARD = ? AND QTREFEICAO = 100"));
        // Ninety meals picks the ARROZ of the 3rd; the one of the 2nd stays, and with it the
        // source row of the insert above.
        exec(
            QStringLiteral("DELETE FROM ITEMCARD WHERE CDSERVFILI = 'ALM01' AND CDPRODUTO = 'ARROZ' AND QTREFEICAO = 90"
                           " AND DTMESCARD = ?"));
        // The quantity 0.3 is the one MATRIZ just wrote, so this finds the changed row. It must go
        // before the next statement, which puts PATINHO on the same day again.
        exec(QStringLiteral(
            "DELETE FROM ITEMCARD WHERE CDSERVFILI = 'ALM01' AND CDPRODUTO = 'PATINHO' AND QTPERCAPITA = 0.3"
            " AND DTMESCARD = ?"));
        // A change of product is expected as two entries, FEIJAO out and PATINHO in, both with
        // 0.08 and 100 meals.
        exec(QStringLiteral(
            "UPDATE ITEMCARD SET CDPRODUTO = 'PATINHO' WHERE CDSERVFILI = 'ALM01' AND CDPRODUTO = 'FEIJAO'"
            " AND DTMESCARD = ?"));
        // Touches each item of the month, JAN01's included, without changing a value. JAN01 must
        // stay unflagged and neither list may grow.
        exec(QStringLiteral("UPDATE ITEMCARD SET QTREFEICAO = QTREFEICAO WHERE DTMESCARD = ?"));

        QCOMPARE(flags(), (QMap<QString, QString>{{"ALM01", "S"}, {"JAN01", "N"}}));
        Value approvedAt;
        const QString u = dbUser();
        // Six lines from five statements: the update, the insert and the two deletes give one
        // each, the move to another product two. They come in the order the changes were made, not
        // by day.
        QCOMPARE(
            changes(QStringLiteral("ALM01"), &approvedAt),
            (QStringList{"2 PATINHO 0.25>0.3 100>120 MATRIZ", "2 FEIJAO ->0.08 ->100 " + u, "3 ARROZ 0.1>- 90>- " + u,
                         "2 PATINHO 0.3>- 120>- " + u, "2 FEIJAO 0.08>- 100>- " + u, "2 PATINHO ->0.08 ->100 " + u}));
        QVERIFY(approvedAt.type() == Value::Type::DateTime);
        QCOMPARE(changes(QStringLiteral("JAN01")), QStringList());

        // the operator was the transaction's only: a later change records none
        QSqlQuery q = db().exec(QStringLiteral("SELECT COUNT(*) FROM HISTITEMCARD WHERE CDOPERADOR IS NOT NULL"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }

    void approvedAgainClearsTheFlagAndIsLoggedSo()
    {
        // ALM01 stays changed from the case before; JAN01, unchanged, is skipped as approved
        QCOMPARE(flags().value(QStringLiteral("ALM01")), QStringLiteral("S"));
        const wire::Reply r = approve({QStringLiteral("ALM01"), QStringLiteral("JAN01")});
        QVERIFY2(r.ok() && r.result.toArray().at(0).toText().isEmpty(), qPrintable(r.errorMessage));
        QCOMPARE(flags(), (QMap<QString, QString>{{"ALM01", "N"}, {"JAN01", "N"}}));
        // The list counts from the latest approval, so the six earlier changes are gone from it.
        QCOMPARE(changes(QStringLiteral("ALM01")), QStringList());

        QSqlQuery q = db().exec(QStringLiteral("SELECT CDSERVFILI, IDAPROVAPOSALT FROM LOGAPROVCARD WHERE IDACAO = 'A'"
                                               " ORDER BY NRLOGAPROVCARD"));
        QStringList log;
        while (q.next())
            log << q.value(0).toString() + q.value(1).toString();
        // Each entry is the service followed by IDAPROVAPOSALT: two first approvals with N, then
        // ALM01 with S. The second approval named JAN01 as well, but there is no fourth entry for
        // it.
        QCOMPARE(log, (QStringList{"ALM01N", "JAN01N", "ALM01S"}));

        // a new change flags it again; a withdrawn menu is not flagged, and takes no trail
        exec(QStringLiteral("UPDATE ITEMCARD SET QTREFEICAO = 80 WHERE CDSERVFILI = 'ALM01' AND DTMESCARD = ?"));
        QCOMPARE(flags().value(QStringLiteral("ALM01")), QStringLiteral("S"));
        // Withdraws both menus, as the condition is the month alone.
        exec(QStringLiteral("UPDATE CARDMES SET DTAPROCARDFILI = NULL, CDOPERAPROCARDFILI = NULL WHERE DTMESCARD = ?"));
        QSqlQuery n = db().exec(QStringLiteral("SELECT COUNT(*) FROM HISTITEMCARD"));
        QVERIFY(n.next());
        const int trail = n.value(0).toInt();
        // Unlike the rewrite in the first case, this changes real values: ALM01 goes from 80 to 70
        // and JAN01 from 100 to 70. The trail must keep its count all the same.
        exec(QStringLiteral("UPDATE ITEMCARD SET QTREFEICAO = 70 WHERE DTMESCARD = ?"));
        QSqlQuery m = db().exec(QStringLiteral("SELECT COUNT(*) FROM HISTITEMCARD"));
        QVERIFY(m.next());
        QCOMPARE(m.value(0).toInt(), trail);
        QCOMPARE(flags(), (QMap<QString, QString>{{"ALM01", "N"}, {"JAN01", "N"}}));
    }

    // BRUNO has a valid password but no FILIOPER row, so his refusal comes from the branch and not
    // from the login. ANA holds 0002 and gets past that check, so her error comes from the service
    // code.
    void refusals()
    {
        // a branch the operator does not hold, a menu that does not exist
        QCOMPARE(callAs(QStringLiteral("BRUNO"), QStringLiteral("senha do Bruno"), Module,
                        QStringLiteral("GetAlteracoesCardapio"),
                        {QStringLiteral("0002"), QStringLiteral("ALM01"), month()})
                     .errorCode,
                 QStringLiteral("forbidden"));
        QCOMPARE(
            call(QStringLiteral("GetAlteracoesCardapio"), {QStringLiteral("0002"), QStringLiteral("XXX01"), month()})
                .errorCode,
            QStringLiteral("bad_arguments"));
    }
};

QTEST_GUILESS_MAIN(tst_MenuChanges)
#include "tst_menu_changes.moc"
