// GetCustoMedio and DelConsplan against the real server, on SQLite and on PostgreSQL, with a
// fixture whose figures are worked out by hand below.

#include "backend_test.h"
#include "server_process.h"
#include "test_client.h"
#include "test_database.h"

#include "server/rdm/aprov_card_fili/cost_calculation.h"
#include "server/storage/storage.h"

#include "rules/cost_target.h"
#include "wire/packet.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <map>

using wire::Value;
using wire::ValueList;

namespace {

const QString Module = QStringLiteral("PLA07600.rdmAprovCardFili");

// Menus of March 2024 under cost type 02 (unit costs: rice 5.00/kg; beef 40.00/kg until the
// 15th, 50.00/kg from the 16th; juice 4.00/l):
//   0001 ALM01  1 Mar: rice 0.2 x 100 = 100.00, beef 0.2 x 100 = 800.00    (100 meals)
//              20 Mar: beef 0.2 x 100 = 1000.00, juice 0.25 x 40 = 40.00  (100 meals: the day's largest count)
//              1940.00 / 200 meals = 9.70 per meal; standard 10.00 -> -3 %
//   0001 JAN01  5 Mar: rice 0.25 x 40 = 50.00, beef 0.1 x 40 = 160.00 -> 210.00 / 40 = 5.25; standard 7.00 -> -25 %
//   0002 ALM01  2 Mar: rice 0.5 x 10 = 25.00 -> 2.50; standard 2.00 -> +25 %
// Cost type 01 has no cost for the juice, 03 only one for the rice. Branch 0003 is not ANA's.
const QStringList Fixture = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Hospital Central'), ('0002', 'Fábrica Norte'),"
    " ('0003', 'Escola Sul')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES ('ANA', 'Ana', '{HASH:senha da Ana}'),"
    " ('BIA', 'Bia', '{HASH:senha da Bia}')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'ANA'), ('0002', 'ANA'), ('0001', 'BIA'),"
    " ('0003', 'BIA')",
    "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('01', 'Custo médio'), ('02', 'Custo de reposição'),"
    " ('03', 'Custo de contrato')",
    "INSERT INTO CATEPROD (CDCATEPROD, NMCATEPROD) VALUES ('GRAOS', 'Grãos'), ('CARNE', 'Carnes'), ('BEBIDA', 'Bebidas')",
    "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('ARROZ', 'Arroz branco', 'GRAOS', 'KG'),"
    " ('PATINHO', 'Patinho bovino', 'CARNE', 'KG'), ('SUCO', 'Suco de laranja', 'BEBIDA', 'L')",
    "INSERT INTO CUSTPROD (CDPRODUTO, CDTIPOCUSTO, DTINIVIGE, VRCUSTUNIT) VALUES"
    " ('ARROZ', '02', '2024-01-01', 5.0), ('PATINHO', '02', '2024-01-01', 40.0), ('PATINHO', '02', '2024-03-16', 50.0),"
    " ('SUCO', '02', '2024-01-01', 4.0), ('PATINHO', '02', '2024-04-01', 99.0),"
    " ('ARROZ', '01', '2024-01-01', 6.0), ('PATINHO', '01', '2024-01-01', 42.0), ('ARROZ', '03', '2024-01-01', 5.5)",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0001', 'ALM01', 'Almoço'), ('0001', 'JAN01', 'Jantar'),"
    " ('0002', 'ALM01', 'Almoço'), ('0003', 'ALM01', 'Almoço')",
    "INSERT INTO METACUSTO (CDFILIAL, CDSERVFILI, VRCUSTPADR, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA) VALUES"
    " ('0001', 'ALM01', 10.0, 5.0, 3.0), ('0001', 'JAN01', 7.0, 2.0, 2.0), ('0002', 'ALM01', 2.0, 30.0, 30.0),"
    " ('0003', 'ALM01', 9.0, 5.0, 5.0)",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES"
    " ('0001', 'ALM01', '2024-03-01', '2024-02-25'), ('0001', 'JAN01', '2024-03-01', '2024-02-25'),"
    " ('0002', 'ALM01', '2024-03-01', '2024-02-25'), ('0003', 'ALM01', '2024-03-01', '2024-02-25'),"
    " ('0001', 'ALM01', '2024-04-01', '2024-03-25')",
    "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO) VALUES"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-01', 'ARROZ', 0.2, 100),"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-01', 'PATINHO', 0.2, 100),"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-20', 'PATINHO', 0.2, 100),"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-20', 'SUCO', 0.25, 40),"
    " ('0001', 'JAN01', '2024-03-01', '2024-03-05', 'ARROZ', 0.25, 40),"
    " ('0001', 'JAN01', '2024-03-01', '2024-03-05', 'PATINHO', 0.1, 40),"
    " ('0002', 'ALM01', '2024-03-01', '2024-03-02', 'ARROZ', 0.5, 10),"
    " ('0003', 'ALM01', '2024-03-01', '2024-03-02', 'ARROZ', 1.0, 10),"
    " ('0001', 'ALM01', '2024-04-01', '2024-04-02', 'PATINHO', 1.0, 10)",
};

// Costs are per meal; difference is the signed percentage by which planned departs from standard,
// and upper and lower are tolerances in per cent, both written as positive numbers. For 0001ALM01,
// (9.70 - 10.00) / 10.00 * 100 = -3, which just reaches its lower tolerance of 3.
struct Expected {
    double planned, standard, difference, upper, lower;
};

// Keyed by branch code followed by service code, the same text figures() builds from the first two
// cells of a row. The look-up uses at(), so a menu that should not have been answered, such as
// 0003ALM01, throws instead of being compared with zeros.
const std::map<QString, Expected> Figures = {
    {"0001ALM01", {9.70, 10.0, -3.0, 5.0, 3.0}},
    {"0001JAN01", {5.25, 7.0, -25.0, 2.0, 2.0}},
    {"0002ALM01", {2.50, 2.0, 25.0, 30.0, 30.0}},
};

// Absolute tolerance for figures written by hand: 9.70 has no exact double, and the server reaches
// it through sums and a division. With values below 100, 1e-9 lies far above rounding noise and
// far below a cent.
bool near(double a, double b) { return std::abs(a - b) < 1e-9; }

// "_" + each of n made-up service keys of the branch + "_": a list the size of a company's
// month (ten characters a menu), of services that have no menus.
QString manyPairs(const QString &branch, int n)
{
    // The list opens and closes with the delimiter, so a caller can glue real pairs to either end:
    // "_0002ALM01" + list + "0001JAN01_" is still one well-formed list.
    QString list = QStringLiteral("_");
    // Exact length: four characters of branch, "Z", four of counter and "_" for each key, plus the
    // opening "_". For n = 2 that gives 21: _0001Z0000_0001Z0001_.
    list.reserve(n * 10 + 1);
    // The counter is written in base 36, padded to four places, which keeps keys distinct up to
    // 36^4 = 1,679,616 of them. For example, i = 29998 becomes 0N5A. Without the padding the
    // service code would lose its five characters.
    for (int i = 0; i < n; ++i)
        list += branch + QStringLiteral("Z%1_").arg(i, 4, 36, QLatin1Char('0')).toUpper();
    return list;
}

// The figures as they were worked out before the unit costs were looked up once per product
// and day: the look-up for every item, each menu summing its items.
const QString PerItemFigures = QStringLiteral(
    "WITH items AS ("
    "  SELECT i.CDFILIAL, i.CDSERVFILI, i.DTMESCARD, i.DTCARDAPIO, i.QTPERCAPITA, i.QTREFEICAO,"
    "         (SELECT c.VRCUSTUNIT FROM CUSTPROD c"
    "           WHERE c.CDPRODUTO = i.CDPRODUTO AND c.CDTIPOCUSTO = ? AND c.DTINIVIGE <= i.DTCARDAPIO"
    "           ORDER BY c.DTINIVIGE DESC LIMIT 1) AS VRCUSTUNIT"
    "    FROM ITEMCARD i WHERE i.DTMESCARD = ?),"
    " costs AS (SELECT CDFILIAL, CDSERVFILI, SUM(QTPERCAPITA * QTREFEICAO * VRCUSTUNIT) AS VRCUSTO"
    "    FROM items GROUP BY CDFILIAL, CDSERVFILI),"
    " days AS (SELECT CDFILIAL, CDSERVFILI, MAX(QTREFEICAO) AS QTREFEICAO FROM items"
    "    GROUP BY CDFILIAL, CDSERVFILI, DTCARDAPIO),"
    " meals AS (SELECT CDFILIAL, CDSERVFILI, SUM(QTREFEICAO) AS QTREFEICOES FROM days GROUP BY CDFILIAL, CDSERVFILI)"
    " SELECT c.CDFILIAL, c.CDSERVFILI, c.VRCUSTO / r.QTREFEICOES, t.VRCUSTPADR, t.VRPEMAXDIFPLAPA, t.VRPEMINDIFPLAPA"
    "   FROM costs c JOIN meals r ON r.CDFILIAL = c.CDFILIAL AND r.CDSERVFILI = c.CDSERVFILI"
    "   JOIN METACUSTO t ON t.CDFILIAL = c.CDFILIAL AND t.CDSERVFILI = c.CDSERVFILI"
    "  ORDER BY c.CDFILIAL, c.CDSERVFILI");

} // namespace

// Most tests go through the server as operator ANA and then look into the same database directly
// through the fixture's storage, so an answer and what was kept of it are checked separately.
// sameFiguresAsThePerItemLookUp instead calls the calculation in this process on a database of its
// own. The QCOMPARE and QVERIFY macros return from the function they stand in when they fail,
// which is why sizes are checked before elements are read.
class tst_CostCalculation : public BackendTest {
    Q_OBJECT

    PlanningFixture *m_fx = nullptr;
    // Replaced as a whole by initCase(), together with the session opened on it.
    std::unique_ptr<TestClient> m_clientPtr;
    QString m_session;

    // An empty session stands for m_session, so this helper cannot be used to send a call that has
    // no session at all.
    wire::Reply call(const QString &method, const ValueList &args, const QString &session = {})
    {
        return m_clientPtr->call(Module, method, args, session.isEmpty() ? m_session : session);
    }

    // Asks for March 2024; tests that need other dates or a seventh argument build their own call.
    // A good answer holds two values, the calculation number and the packet of rows. A refusal is
    // printed here and not returned, so callers compare the size with 2 to catch it before they
    // index. A figure that cannot be made is no refusal: it also comes as two values, with an
    // error text in place of the number.
    ValueList calculate(const QString &branches, const QString &services, const QString &costType = "02",
                        const QString &session = {})
    {
        const wire::Reply r =
            call(QStringLiteral("GetCustoMedio"),
                 {branches, services, QDate(2024, 3, 1), QDate(2024, 3, 31), QStringLiteral("ANA"), costType}, session);
        if (!r.ok())
            qWarning() << r.errorCode << r.errorMessage;
        return r.result.toArray();
    }

    // Gives -1 when the query yields no row, so that a missing result cannot pass for an expected
    // count of 0.
    int count(const QString &sql, const QVariantList &params = {})
    {
        QSqlQuery q = m_fx->storage().exec(sql, params);
        return q.next() ? q.value(0).toInt() : -1;
    }

    QStringList fixtureStatements() const override { return Fixture; }

    // Starts from a new connection, a new session of ANA and an empty CONSPLAN. The tests that
    // expect no row in CONSPLAN, or no calculation yet in the session, depend on this state; keep
    // the DELETE if you change how the session is opened.
    void initCase() override
    {
        m_fx = &fixture();
        m_clientPtr = std::make_unique<TestClient>();
        m_session = m_clientPtr->open(m_fx->port(), QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
        QVERIFY(!m_session.isEmpty());
        m_fx->storage().exec(QStringLiteral("DELETE FROM CONSPLAN"));
    }

private Q_SLOTS:
    // The menus are listed in the order they must come back, by branch and then service, because
    // figures() compares the two lists element by element. "T" asks for everything the operator
    // may see, while a list puts "_" before, between and after its codes.
    void figures_data()
    {
        QTest::addColumn<QString>("branches");
        QTest::addColumn<QString>("services");
        QTest::addColumn<QStringList>("menus");
        QTest::newRow("all services of two branches") << "_0001_0002_"
                                                      << "T" << QStringList{"0001ALM01", "0001JAN01", "0002ALM01"};
        // Branch 0003 has a menu in March as well, but ANA has no FILIOPER row for it, so "T" must
        // leave it out without an error.
        QTest::newRow("all branches of the operator") << "T"
                                                      << "T" << QStringList{"0001ALM01", "0001JAN01", "0002ALM01"};
        // The pairs are asked for in reverse order to show that the answer follows the key order
        // and not the order of the request.
        QTest::newRow("pending pairs") << "_0001_0002_"
                                       << "_0002ALM01_0001JAN01_" << QStringList{"0001JAN01", "0002ALM01"};
        // A bare branch code, without delimiters, is accepted for a single branch. The next two
        // rows show what it changes for the services: their codes come without the branch in
        // front, and an empty text means all of them. With a delimited branch list both are
        // refused, as refused_data() shows.
        QTest::newRow("one branch code, as the report sends it") << "0001"
                                                                 << "T" << QStringList{"0001ALM01", "0001JAN01"};
        QTest::newRow("the report's services of its branch") << "0001"
                                                             << "_JAN01_" << QStringList{"0001JAN01"};
        QTest::newRow("the report's emptied service selection") << "0001"
                                                                << "" << QStringList{"0001ALM01", "0001JAN01"};
        // A lone "_" is a list with nothing in it, unlike "T" or the empty text above. It is still
        // a valid request: it gets a ten-character number and a packet without rows.
        QTest::newRow("no pending menu") << "_0001_"
                                         << "_" << QStringList{};
        // 30,000 menus: past what one statement may bind as separate values
        QTest::newRow("a company's month of pending pairs")
            << "_0001_0002_"
            << "_0002ALM01" + manyPairs("0001", 29999) + "0001JAN01_" << QStringList{"0001JAN01", "0002ALM01"};
    }

    void figures()
    {
        QFETCH(QString, branches);
        QFETCH(QString, services);
        QFETCH(QStringList, menus);
        const ValueList answer = calculate(branches, services);
        QCOMPARE(answer.size(), 2);
        const QString number = answer[0].toText();
        // The length is what marks a calculation number; an error text in the same place must have
        // another length, which figureThatCannotBeMade() checks.
        QCOMPARE(number.size(), 10);

        const wire::DataPacket &p = answer[1].toPacket();
        const QStringList names = {"CDFILIAL",  "CDSERVFILI",    "VRPEMAXDIFPLAPA", "VRPEMINDIFPLAPA",
                                   "DTMESCARD", "VRCUSTPRODMAT", "VRCUSTPADR",      "DIFECUSTO"};
        QCOMPARE(p.fields.size(), names.size());
        // The cells are read by position from here on, so the order of the names is part of what
        // clients depend on. Inserting a column anywhere but at the end shifts the indexes used
        // below and in serviceWithoutTargetIsInside().
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(p.fields[i].name, names[i]);
        // Four and five characters are the widths of the branch and service codes, which is also
        // what lets a pair such as 0001ALM01 be split without a delimiter.
        QCOMPARE(p.fields[0].size, 4);
        QCOMPARE(p.fields[1].size, 5);
        QCOMPARE(p.fields[4].type, wire::FieldType::DateTime);
        QCOMPARE(p.fields[7].type, wire::FieldType::Float);

        QStringList got;
        for (const wire::Row &row : p.rows) {
            const QString menu = row[0].toText() + row[1].toText();
            got << menu;
            const Expected &e = Figures.at(menu);
            QVERIFY2(near(row[5].toDouble(), e.planned),
                     qPrintable(menu + ": planned " + QString::number(row[5].toDouble())));
            QVERIFY(near(row[6].toDouble(), e.standard));
            QVERIFY2(near(row[7].toDouble(), e.difference),
                     qPrintable(menu + ": " + QString::number(row[7].toDouble())));
            QVERIFY(near(row[2].toDouble(), e.upper));
            QVERIFY(near(row[3].toDouble(), e.lower));
            // The month travels as a DateTime, so its first day arrives as midnight in local time,
            // which is what startOfDay() gives.
            QCOMPARE(row[4].toDateTime(), QDate(2024, 3, 1).startOfDay());
        }
        // Checks count and order together; the loop above would pass on its own if rows were
        // missing or the packet were empty.
        QCOMPARE(got, menus);

        // kept under the number, row for row, each figure the very double answered
        QSqlQuery kept = m_fx->storage().exec(
            QStringLiteral(
                "SELECT CDFILIAL, CDSERVFILI, DTMESCARD, VRCUSTPRODMAT, VRCUSTPADR, DIFECUSTO, VRPEMAXDIFPLAPA,"
                " VRPEMINDIFPLAPA FROM CUSTCONSPLAN WHERE NRCONSPLAN = ? ORDER BY CDFILIAL, CDSERVFILI"),
            {number});
        // Both sides are sorted by branch and service, so the kept rows can be walked in step with
        // the answered ones.
        for (const wire::Row &row : p.rows) {
            QVERIFY(kept.next());
            QCOMPARE(kept.value(0).toString() + kept.value(1).toString(), row[0].toText() + row[1].toText());
            QCOMPARE(kept.value(2).toDate(), QDate(2024, 3, 1));
            // Each pair is the column in the SELECT above and the cell in the packet, whose orders
            // differ: the upper tolerance is column 6 here and cell 2 there. The comparison is ==
            // and not near(), since the stored figure must come back bit for bit; 17 significant
            // digits in the message are enough to tell two doubles apart.
            for (const auto &[column, cell] : {std::pair{3, 5}, {4, 6}, {5, 7}, {6, 2}, {7, 3}})
                QVERIFY2(kept.value(column).toDouble() == row[cell].toDouble(),
                         qPrintable(QStringLiteral("column %1: %2 kept, %3 answered")
                                        .arg(column)
                                        .arg(kept.value(column).toDouble(), 0, 'g', 17)
                                        .arg(row[cell].toDouble(), 0, 'g', 17)));
        }
        // The loop shows that every answered row was kept; this shows that nothing more was kept
        // under the number.
        QVERIFY(!kept.next());
        QCOMPARE(
            count("SELECT COUNT(*) FROM CONSPLAN WHERE NRCONSPLAN = ? AND CDOPERADOR = 'ANA' AND CDTIPOCUSTO = '02'",
                  {number}),
            1);
    }

    // Two identical requests in one session must still give two calculations: the second may not
    // hand back the number of the first.
    void numbersAreNew()
    {
        const QString a = calculate("T", "T")[0].toText();
        const QString b = calculate("T", "T")[0].toText();
        QCOMPARE(a.size(), 10);
        QVERIFY(a != b);
    }

    // A service without a target has no tolerance to be outside of: its menu is priced and
    // comes back inside, beside the others of the batch.
    void serviceWithoutTargetIsInside()
    {
        m_fx->storage().exec(QStringLiteral("DELETE FROM METACUSTO WHERE CDFILIAL = '0002'"));
        // Runs on every way out, including the early return of a failed check, so later tests find
        // the target again. The values must stay those of Fixture, because Figures expects 2.00
        // and 30 % for this menu.
        const auto restore = qScopeGuard([this] {
            m_fx->storage().exec(
                QStringLiteral("INSERT INTO METACUSTO (CDFILIAL, CDSERVFILI, VRCUSTPADR, VRPEMAXDIFPLAPA,"
                               " VRPEMINDIFPLAPA) VALUES ('0002', 'ALM01', 2.0, 30.0, 30.0)"));
        });
        const ValueList answer = calculate("_0001_0002_", "T");
        QCOMPARE(answer.size(), 2);
        QCOMPARE(answer[0].toText().size(), 10);
        const wire::DataPacket &p = answer[1].toPacket();
        QCOMPARE(p.rows.size(), size_t(3));
        // The key order puts 0002ALM01 after the two menus of 0001, hence index 2.
        const wire::Row &row = p.rows[2];
        QCOMPARE(row[0].toText() + row[1].toText(), QStringLiteral("0002ALM01"));
        QVERIFY(near(row[5].toDouble(), 2.50));
        // Upper, lower, standard and difference must be the number zero, not an empty value. The
        // planned cost above does not depend on the target: 0.5 x 10 x 5.00 = 25.00, over 10
        // meals, is 2.50.
        for (int c : {2, 3, 6, 7})
            QCOMPARE(row[c], Value(0.0));
        // All three arguments are zero here, so this also fixes the boundary: a difference equal
        // to its tolerance counts as inside.
        QVERIFY(!rules::isOutsideTarget(row[7].toDouble(), row[2].toDouble(), row[3].toDouble()));
        QCOMPARE(count("SELECT COUNT(*) FROM CUSTCONSPLAN WHERE NRCONSPLAN = ?", {answer[0].toText()}), 3);
    }

    // The column named lists the texts the error must contain. An empty list means the opposite
    // case, in which the calculation must succeed.
    void figureThatCannotBeMade_data()
    {
        QTest::addColumn<QString>("costType");
        QTest::addColumn<QString>("services");
        QTest::addColumn<QStringList>("named");
        // Under cost type 01 rice and beef have a cost, but the lunch of 0001 also serves juice on
        // 20 March. One product without a cost stops the whole batch, although the other two menus
        // could be priced.
        QTest::newRow("no unit cost of a product") << "01"
                                                   << "T" << QStringList{"SUCO", "Suco de laranja", "0001", "ALM01"};
        // the lunch of 0001 lacks the beef and the juice: the first in code order is named
        QTest::newRow("no unit cost of two products")
            << "03"
            << "T" << QStringList{"PATINHO", "Patinho bovino", "0001", "ALM01"};
        QTest::newRow("unknown cost type") << "07"
                                           << "T" << QStringList{"07"};
        // only the menus concerned count: without the lunch of 0001 every product has a cost
        QTest::newRow("product outside the menus asked for") << "01"
                                                             << "_0001JAN01_" << QStringList{};
    }

    // The call itself succeeds in both outcomes; the first value is either a number or a text for
    // the user, and the packet is empty in the second case.
    void figureThatCannotBeMade()
    {
        QFETCH(QString, costType);
        QFETCH(QString, services);
        QFETCH(QStringList, named);
        const ValueList answer = calculate("_0001_0002_", services, costType);
        QCOMPARE(answer.size(), 2);
        if (named.isEmpty()) {
            QCOMPARE(answer[0].toText().size(), 10);
            return;
        }
        const QString text = answer[0].toText();
        QVERIFY2(text.size() != 10, "an error text must never pass for a calculation number");
        for (const QString &n : named)
            QVERIFY2(text.contains(n), qPrintable(text));
        QVERIFY(answer[1].toPacket().rows.empty());
        // A failed calculation leaves nothing behind, not even its row in CONSPLAN. The count
        // covers the whole table, so it holds only if the table was empty before the call.
        QCOMPARE(count("SELECT COUNT(*) FROM CONSPLAN"), 0);
    }

    // Two kinds of refusal are told apart: "forbidden" for branches the operator does not hold,
    // "bad_arguments" for a request that contradicts itself or is malformed.
    void refused_data()
    {
        QTest::addColumn<QString>("branches");
        QTest::addColumn<QString>("services");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QString>("code");
        QTest::newRow("branch of another operator") << "_0001_0003_"
                                                    << "T" << QDate(2024, 3, 31) << "forbidden";
        // The service lies outside the branch list here too, just as in the next row, yet the code
        // differs: ANA holds 0002 but not 0003. The operator's rights therefore decide before the
        // match with the branch list does.
        QTest::newRow("service of another operator's branch") << "_0001_"
                                                              << "_0003ALM01_" << QDate(2024, 3, 31) << "forbidden";
        QTest::newRow("service outside the branches") << "_0001_"
                                                      << "_0002ALM01_" << QDate(2024, 3, 31) << "bad_arguments";
        QTest::newRow("branch list without delimiters") << "0001_0002"
                                                        << "T" << QDate(2024, 3, 31) << "bad_arguments";
        QTest::newRow("service codes without branch") << "_0001_"
                                                      << "_ALM01_" << QDate(2024, 3, 31) << "bad_arguments";
        QTest::newRow("empty service list") << "_0001_"
                                            << "" << QDate(2024, 3, 31) << "bad_arguments";
        // The first day is fixed at 1 March in refused(), so 28 February comes before it.
        QTest::newRow("last day before the first") << "_0001_"
                                                   << "T" << QDate(2024, 2, 28) << "bad_arguments";
        // One pair over the limit: the list has 100,001 keys and about a million characters. None
        // of these services has a menu, so it is the length of the list that is refused, not the
        // amount of data found.
        QTest::newRow("more than 100,000 menus")
            << "_0001_" << manyPairs("0001", 100001) << QDate(2024, 3, 31) << "bad_arguments";
    }

    void refused()
    {
        QFETCH(QString, branches);
        QFETCH(QString, services);
        QFETCH(QDate, last);
        QFETCH(QString, code);
        const wire::Reply r =
            call(QStringLiteral("GetCustoMedio"),
                 {branches, services, QDate(2024, 3, 1), last, QStringLiteral("ANA"), QStringLiteral("02")});
        QCOMPARE(r.errorCode, code);
        QVERIFY(!r.errorMessage.isEmpty());
        QCOMPARE(count("SELECT COUNT(*) FROM CONSPLAN"), 0);
    }

    // A long list sent in parts: each part names the calculation of the first, and its rows join it.
    void partsJoinOneCalculation()
    {
        const QString number = calculate("_0001_0002_", "_0001ALM01_")[0].toText();
        QCOMPARE(number.size(), 10);
        // Builds the six usual arguments and appends more, which for a proper part holds just the
        // number of the calculation to join.
        const auto part = [&](const QString &services, const ValueList &more, const QString &session = {}) {
            return call(QStringLiteral("GetCustoMedio"),
                        ValueList{QStringLiteral("_0001_0002_"), services, QDate(2024, 3, 1), QDate(2024, 3, 31),
                                  QStringLiteral("ANA"), QStringLiteral("02")}
                            + more,
                        session);
        };
        const wire::Reply second = part("_0001JAN01_0002ALM01_", {number});
        QVERIFY2(second.ok(), qPrintable(second.errorMessage));
        QCOMPARE(second.result.toArray().value(0).toText(), number);
        // A part answers with its own rows only; the row of the first part is not repeated, so the
        // client has to gather them.
        QCOMPARE(second.result.toArray().value(1).toPacket().rows.size(), size_t(2));
        // a menu sent again keeps its one row
        QVERIFY(part("_0001ALM01_", {number}).ok());
        // One row from the first part and two from the second make three; the repeated 0001ALM01
        // adds none. CONSPLAN keeps a single row for all the parts.
        QCOMPARE(count("SELECT COUNT(*) FROM CUSTCONSPLAN WHERE NRCONSPLAN = ?", {number}), 3);
        QCOMPARE(count("SELECT COUNT(*) FROM CONSPLAN"), 1);

        TestClient other;
        QVERIFY(other.connectTo(m_fx->port()));
        const QString otherSession = other.login(QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
        // In turn: a ten-digit number that is not the one of this calculation, one argument too
        // many, a number of the wrong length, and an integer where text is expected.
        const ValueList refused[] = {{QStringLiteral("0000000001")}, {number, number}, {QStringLiteral("12345")}, {1}};
        for (const ValueList &more : refused)
            QCOMPARE(part("_0001JAN01_", more).errorCode, QStringLiteral("bad_arguments"));
        // The same operator with a valid number, but from another session: a calculation belongs
        // to the session that began it, not to the operator.
        const wire::Reply theirs =
            other.call(Module, QStringLiteral("GetCustoMedio"),
                       {QStringLiteral("_0001_"), QStringLiteral("_0001JAN01_"), QDate(2024, 3, 1), QDate(2024, 3, 31),
                        QStringLiteral("ANA"), QStringLiteral("02"), number},
                       otherSession);
        QCOMPARE(theirs.errorCode, QStringLiteral("bad_arguments"));
        // Rice and beef both have a cost under type 01, so this menu could be priced. What is
        // refused is joining it to a calculation made under type 02.
        const wire::Reply otherType = call(QStringLiteral("GetCustoMedio"),
                                           {QStringLiteral("_0001_"), QStringLiteral("_0001JAN01_"), QDate(2024, 3, 1),
                                            QDate(2024, 3, 31), QStringLiteral("ANA"), QStringLiteral("01"), number});
        QCOMPARE(otherType.errorCode, QStringLiteral("bad_arguments"));
        QCOMPARE(count("SELECT COUNT(*) FROM CUSTCONSPLAN WHERE NRCONSPLAN = ?", {number}), 3);
    }

    // A scaled company's month, worked out by the calculation and by the per-item look-up.
    void sameFiguresAsThePerItemLookUp()
    {
        TestDatabase db(backend());
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QTemporaryDir workDir; // where the password file of a PostgreSQL database goes
        const CommandResult init =
            ServerProcess::run(QStringList{"init", "--scale", "30"} + db.args(), {}, db.env(), workDir.path());
        QVERIFY2(init.exitCode == 0, qPrintable(init.err));
        server::Storage storage(db.settings(), QStringLiteral("cost-scale"));
        // The 300 menus expected below are those init creates for the current month, so the first
        // day is taken from today's date. The last day comes from going one month on and one day
        // back, which suits any month length: 1 February 2024 gives 29 February.
        const QDate month(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        const QString costType = QStringLiteral("01");
        const server::MenuSelection all =
            server::readSelection(storage, QStringLiteral("BENCH"), QStringLiteral("GetCustoMedio"), "T", "T");
        const std::vector<server::CostRow> rows = server::CostCalculation::compute(
            storage, QStringLiteral("BENCH"), all, month, month.addMonths(1).addDays(-1), costType);
        // Also keeps the comparison below from passing on two empty results.
        QCOMPARE(rows.size(), size_t(300));

        // Bound in the order of the question marks: the cost type stands in the inner look-up,
        // before the month. The query does not filter by operator, so the rows match only while
        // BENCH holds every branch that has menus in the month.
        QSqlQuery q = storage.exec(PerItemFigures, {costType, month});
        size_t i = 0;
        // The index is checked before each read, in case the query has more rows than the
        // calculation; the comparison after the loop catches the opposite case.
        for (; q.next(); ++i) {
            QVERIFY(i < rows.size());
            const server::CostRow &r = rows[i];
            QCOMPARE(r.branch + r.service, q.value(0).toString() + q.value(1).toString());
            const double planned = q.value(2).toDouble();
            // The two ways add the same products in different groupings, so the last bits may
            // differ. The margin is relative, some 45 times the spacing of doubles: for a cost of
            // 10 it allows 1e-13.
            QVERIFY2(std::abs(r.planned - planned) <= 1e-14 * std::abs(planned),
                     qPrintable(QStringLiteral("%1%2: %3 against %4")
                                    .arg(r.branch, r.service)
                                    .arg(r.planned, 0, 'g', 17)
                                    .arg(planned, 0, 'g', 17)));
            // Compared exactly, as are the tolerances below: these are read from METACUSTO without
            // any arithmetic.
            QCOMPARE(r.standard, q.value(3).toDouble());
            QVERIFY(std::abs(r.difference - (planned - r.standard) / r.standard * 100) <= 1e-12);
            QCOMPARE(r.upper, q.value(4).toDouble());
            QCOMPARE(r.lower, q.value(5).toDouble());
        }
        QCOMPARE(i, rows.size());
    }

    // Three calculations are made, the last of them in another session of the same operator.
    // Deleting the newest of all, or the newest of the operator, would take the third; the right
    // one is the second, the newest of the calling session.
    void delConsplanDeletesTheSessionsLatest()
    {
        TestClient other;
        QVERIFY(other.connectTo(m_fx->port()));
        const QString otherSession = other.login(QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
        QVERIFY(!otherSession.isEmpty());

        // Nothing to delete is no error. The answer is the same empty text as after a real
        // deletion, so further down the row counts have to show what was deleted.
        QCOMPARE(call(QStringLiteral("DelConsplan"), {}).result.toText(), QString()); // none yet

        const QString first = calculate("T", "T")[0].toText();
        const QString second = calculate("_0001_", "T")[0].toText();
        const wire::Reply theirs = other.call(Module, QStringLiteral("GetCustoMedio"),
                                              {QStringLiteral("T"), QStringLiteral("T"), QDate(2024, 3, 1),
                                               QDate(2024, 3, 31), QStringLiteral("ANA"), QStringLiteral("02")},
                                              otherSession);
        const QString third = theirs.result.toArray().value(0).toText();
        QCOMPARE(third.size(), 10);

        const wire::Reply r = call(QStringLiteral("DelConsplan"), {});
        QVERIFY(r.ok());
        QCOMPARE(r.result.toText(), QString());
        QCOMPARE(count("SELECT COUNT(*) FROM CONSPLAN WHERE NRCONSPLAN = ?", {second}), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM CUSTCONSPLAN WHERE NRCONSPLAN = ?", {second}), 0);
        // The older calculation of the same session stays: one call deletes one calculation, not
        // all that the session has.
        QCOMPARE(count("SELECT COUNT(*) FROM CONSPLAN WHERE NRCONSPLAN = ?", {first}), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM CONSPLAN WHERE NRCONSPLAN = ?", {third}), 1);

        // ending a session takes its calculations with it
        QVERIFY(other.call(QStringLiteral("Session"), QStringLiteral("logout"), {}, otherSession).ok());
        QCOMPARE(count("SELECT COUNT(*) FROM CUSTCONSPLAN WHERE NRCONSPLAN = ?", {third}), 0);
    }
};

QTEST_GUILESS_MAIN(tst_CostCalculation)
#include "tst_cost_calculation.moc"
