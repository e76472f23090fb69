// The methods beside the approval flow against the real server, on SQLite and on PostgreSQL:
// GetDetalheCusto (why a menu misses its target) with figures worked out by hand below, and
// GetRestricoesMes (the month's broken contract restrictions in one call).

#include "backend_test.h"

#include "wire/packet.h"

#include <QTest>

#include <cmath>

using wire::Value;
using wire::ValueList;

namespace {

const QString Module = QStringLiteral("PLA07600.rdmAprovCardFili");

// The menu of 0001 ALM01 in March 2024 under cost type 02 (rice 5.00/kg, beef 40.00/kg,
// fruit 1.00/unit; juice has no cost under 02), standard 10.00 per meal:
//   1 Mar, 100 meals: rice 0.2 x 100 = 20 kg = 100.00, beef 0.2 x 100 = 20 kg = 800.00
//                     -> 900.00, 9.00 a meal: below the standard
//   2 Mar,  50 meals: beef 0.325 x 50 = 16.25 kg = 650.00, juice 0.2 x 50 (no cost)
//                     -> 650.00, 13.00 a meal: 3.00 (30 %) above, 150.00 in all
//   3 Mar, 100 meals: beef 0.2 x 100 = 20 kg = 800.00, fruit 4.5 x 100 = 450 = 450.00, juice
//                     -> 1250.00, 12.50 a meal: 2.50 (25 %) above, 250.00 in all
//   month: 2800.00 / 250 meals = 11.20 a meal, +12 % against the standard.
// The 400.00 above the standard on 2 and 3 Mar, shared by each day's cost: beef 150 + 800/1250
// x 250 = 310 (77.5 %), fruit 450/1250 x 250 = 90 (22.5 %); rice is on no day above.
// JAN01 and CEI01 plan the same menu under other tolerances; SEM01 has no target.
// Restrictions: 0001 ALM01 forbids juice (broken), 0001 JAN01 beef on at most 5 days (3: kept),
// 0002 ALM01 fruit on at least 1 day (0: broken), 0003 ALM01 (not ANA's) forbids rice (broken).
const QStringList Fixture = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Hospital Central'), ('0002', 'Fábrica Norte'),"
    " ('0003', 'Escola Sul')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES ('ANA', 'Ana', '{HASH:senha da Ana}')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'ANA'), ('0002', 'ANA')",
    "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('01', 'Custo médio'), ('02', 'Custo de reposição')",
    "INSERT INTO CATEPROD (CDCATEPROD, NMCATEPROD) VALUES ('GRAOS', 'Grãos'), ('CARNE', 'Carnes'), ('FRUTA', 'Frutas'),"
    " ('BEBIDA', 'Bebidas')",
    "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('ARROZ', 'Arroz branco', 'GRAOS', 'KG'),"
    " ('PATINHO', 'Patinho bovino', 'CARNE', 'KG'), ('BANANA', 'Banana prata', 'FRUTA', 'UN'),"
    " ('SUCO', 'Suco de laranja', 'BEBIDA', 'L')",
    "INSERT INTO CUSTPROD (CDPRODUTO, CDTIPOCUSTO, DTINIVIGE, VRCUSTUNIT) VALUES"
    " ('ARROZ', '02', '2024-01-01', 5.0), ('PATINHO', '02', '2024-01-01', 40.0), ('BANANA', '02', '2024-01-01', 1.0),"
    " ('PATINHO', '02', '2024-04-01', 99.0), ('ARROZ', '01', '2024-01-01', 6.0)",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0001', 'ALM01', 'Almoço'), ('0001', 'JAN01', 'Jantar'),"
    " ('0001', 'CEI01', 'Ceia'), ('0001', 'SEM01', 'Lanche'), ('0002', 'ALM01', 'Almoço'), ('0003', 'ALM01', 'Almoço')",
    "INSERT INTO METACUSTO (CDFILIAL, CDSERVFILI, VRCUSTPADR, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA) VALUES"
    " ('0001', 'ALM01', 10.0, 5.0, 3.0), ('0001', 'JAN01', 10.0, 15.0, 10.0), ('0001', 'CEI01', 10.0, 15.0, 12.0),"
    " ('0002', 'ALM01', 10.0, 5.0, 5.0), ('0003', 'ALM01', 10.0, 5.0, 5.0)",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES"
    " ('0001', 'ALM01', '2024-03-01', '2024-02-25'), ('0001', 'JAN01', '2024-03-01', '2024-02-25'),"
    " ('0001', 'CEI01', '2024-03-01', '2024-02-25'), ('0001', 'SEM01', '2024-03-01', '2024-02-25'),"
    " ('0002', 'ALM01', '2024-03-01', '2024-02-25'), ('0003', 'ALM01', '2024-03-01', '2024-02-25')",
    "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO) VALUES"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-01', 'ARROZ', 0.2, 100),"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-01', 'PATINHO', 0.2, 100),"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-02', 'PATINHO', 0.325, 50),"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-02', 'SUCO', 0.2, 50),"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-03', 'PATINHO', 0.2, 100),"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-03', 'BANANA', 4.5, 100),"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-03', 'SUCO', 0.2, 100),"
    " ('0002', 'ALM01', '2024-03-01', '2024-03-01', 'ARROZ', 0.2, 10),"
    " ('0003', 'ALM01', '2024-03-01', '2024-03-01', 'ARROZ', 0.2, 10)",
    "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO)"
    " SELECT i.CDFILIAL, s.CDSERVFILI, i.DTMESCARD, i.DTCARDAPIO, i.CDPRODUTO, i.QTPERCAPITA, i.QTREFEICAO"
    " FROM ITEMCARD i JOIN SERVICO s ON s.CDFILIAL = i.CDFILIAL AND s.CDSERVFILI IN ('JAN01', 'CEI01', 'SEM01')"
    " WHERE i.CDFILIAL = '0001' AND i.CDSERVFILI = 'ALM01'",
    "INSERT INTO RESTRCONTR (CDFILIAL, CDSERVFILI, IDTIPORESTR, CDCATEPROD, CDPRODUTO, QTLIMITE, DSRESTRCONTR) VALUES"
    " ('0001', 'ALM01', 'P', NULL, 'SUCO', NULL, 'Sem suco industrializado'),"
    " ('0001', 'JAN01', 'A', 'CARNE', NULL, 5, 'Carne vermelha até 5 dias'),"
    " ('0002', 'ALM01', 'O', 'FRUTA', NULL, 1, 'Fruta ao menos 1 dia'),"
    " ('0003', 'ALM01', 'P', NULL, 'ARROZ', NULL, 'Sem arroz')",
};

bool near(double a, double b) { return std::abs(a - b) < 1e-9; }

// A packet's rows as text, one line per row, numbers with two decimals: compares whole
// answers at once and shows what came when they differ.
QStringList rowTexts(const Value &packet)
{
    QStringList out;
    for (const wire::Row &row : packet.toPacket().rows) {
        QStringList cells;
        for (const Value &v : row) {
            if (v.isNull())
                cells << QStringLiteral("-");
            else if (v.type() == Value::Type::Double)
                cells << QString::number(v.toDouble(), 'f', 2);
            else if (v.type() == Value::Type::Date)
                cells << v.toDate().toString(Qt::ISODate);
            else if (v.type() == Value::Type::Integer)
                cells << QString::number(v.toInteger());
            else
                cells << v.toText();
        }
        out << cells.join(QLatin1Char(' '));
    }
    return out;
}

} // namespace

class tst_Additions : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return Fixture; }

    wire::Reply call(const QString &method, const ValueList &args)
    {
        return callAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"), Module, method, args);
    }

    ValueList detail(const QString &service)
    {
        const wire::Reply r = call(QStringLiteral("GetDetalheCusto"),
                                   {QStringLiteral("0001"), service, QDate(2024, 3, 17), QStringLiteral("02")});
        if (!r.ok())
            qWarning() << r.errorCode << r.errorMessage;
        return r.result.toArray();
    }

private Q_SLOTS:
    void costDetail()
    {
        const ValueList answer = detail(QStringLiteral("ALM01"));
        QCOMPARE(answer.size(), 4);
        for (const Value &v : answer)
            QVERIFY(v.isPacket());

        const wire::Row &s = answer[0].toPacket().rows.at(0);
        QCOMPARE(s[0].toInteger(), 250);
        QVERIFY2(near(s[1].toDouble(), 11.20), qPrintable(QString::number(s[1].toDouble())));
        QVERIFY(near(s[2].toDouble(), 10.0));
        QVERIFY2(near(s[3].toDouble(), 12.0), qPrintable(QString::number(s[3].toDouble())));
        QVERIFY(near(s[4].toDouble(), 5.0));
        QVERIFY(near(s[5].toDouble(), 3.0));
        QCOMPARE(s[6].toText(), QStringLiteral("S"));

        // day, meals, cost a meal, above the standard a meal, in percent
        QCOMPARE(rowTexts(answer[1]),
                 (QStringList{"2024-03-02 50 13.00 3.00 30.00", "2024-03-03 100 12.50 2.50 25.00"}));
        // product, name, unit, quantity on those days, unit cost, share of their excess
        QCOMPARE(
            rowTexts(answer[2]),
            (QStringList{"PATINHO Patinho bovino KG 36.25 40.00 77.50", "BANANA Banana prata UN 450.00 1.00 22.50"}));
        QVERIFY(near(answer[2].toPacket().rows.at(0)[5].toDouble(), 77.5));
        // product, name, days without a cost
        QCOMPARE(rowTexts(answer[3]), QStringList{"SUCO Suco de laranja 2"});
    }

    void tolerances_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("outside");
        // the same menu, +12 %, under other tolerances
        QTest::newRow("above the upper tolerance") << "ALM01"
                                                   << "S";
        QTest::newRow("within the upper, beyond the second") << "JAN01"
                                                             << "S";
        QTest::newRow("within both") << "CEI01"
                                     << "N";
    }

    void tolerances()
    {
        QFETCH(QString, service);
        QFETCH(QString, outside);
        const ValueList answer = detail(service);
        QCOMPARE(answer.size(), 4);
        QCOMPARE(answer[0].toPacket().rows.at(0)[6].toText(), outside);
        QCOMPARE(answer[1].toPacket().rows.size(), size_t(2));
    }

    void withoutTarget()
    {
        const ValueList answer = detail(QStringLiteral("SEM01"));
        QCOMPARE(answer.size(), 4);
        // the planned cost stands; nothing to compare it with, so no day is above anything
        QCOMPARE(rowTexts(answer[0]), QStringList{"250 11.20 - - - - -"});
        QVERIFY(answer[1].toPacket().rows.empty());
        QVERIFY(answer[2].toPacket().rows.empty());
        QCOMPARE(answer[3].toPacket().rows.size(), size_t(1));
    }

    void costDetailRefused_data()
    {
        QTest::addColumn<ValueList>("args");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("named");
        const QDate march(2024, 3, 1);
        QTest::newRow("branch of another operator") << ValueList{"0003", "ALM01", march, "02"} << "forbidden"
                                                    << "0003";
        QTest::newRow("no menu that month") << ValueList{"0001", "ALM01", QDate(2024, 4, 1), "02"} << "bad_arguments"
                                            << "04/2024";
        QTest::newRow("unknown cost type") << ValueList{"0001", "ALM01", march, "07"} << "bad_arguments"
                                           << "07";
        QTest::newRow("branch code too long") << ValueList{"00011", "ALM01", march, "02"} << "bad_arguments"
                                              << "";
        QTest::newRow("month not a date") << ValueList{"0001", "ALM01", "março", "02"} << "bad_arguments"
                                          << "";
        QTest::newRow("cost type missing") << ValueList{"0001", "ALM01", march} << "bad_arguments"
                                           << "";
    }

    void costDetailRefused()
    {
        QFETCH(ValueList, args);
        QFETCH(QString, code);
        QFETCH(QString, named);
        const wire::Reply r = call(QStringLiteral("GetDetalheCusto"), args);
        QVERIFY(!r.ok());
        QCOMPARE(r.errorCode, code);
        QVERIFY2(r.errorMessage.contains(named), qPrintable(r.errorMessage));
    }

    void monthRestrictions_data()
    {
        QTest::addColumn<QString>("branches");
        QTest::addColumn<QString>("services");
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QStringList>("broken");
        const QDate march(2024, 3, 12);
        QTest::newRow("every branch of the operator") << "T"
                                                      << "T" << march << QStringList{"0001ALM01", "0002ALM01"};
        QTest::newRow("one branch") << "_0001_"
                                    << "T" << march << QStringList{"0001ALM01"};
        QTest::newRow("picked services") << "_0001_0002_"
                                         << "_0001JAN01_0002ALM01_" << march << QStringList{"0002ALM01"};
        QTest::newRow("no service picked") << "_0001_"
                                           << "_" << march << QStringList{};
        QTest::newRow("a month without menus") << "T"
                                               << "T" << QDate(2024, 4, 1) << QStringList{};
    }

    void monthRestrictions()
    {
        QFETCH(QString, branches);
        QFETCH(QString, services);
        QFETCH(QDate, month);
        QFETCH(QStringList, broken);
        const wire::Reply r = call(QStringLiteral("GetRestricoesMes"), {branches, services, month});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QStringList got;
        for (const Value &v : r.result.toArray())
            got << v.toText();
        QCOMPARE(got, broken);
    }

    void monthRestrictionsRefused_data()
    {
        QTest::addColumn<QString>("branches");
        QTest::addColumn<QString>("services");
        QTest::addColumn<QString>("code");
        QTest::newRow("branch of another operator") << "_0003_"
                                                    << "T"
                                                    << "forbidden";
        QTest::newRow("service outside the branches") << "_0001_"
                                                      << "_0002ALM01_"
                                                      << "bad_arguments";
        QTest::newRow("not a list") << "0001X"
                                    << "T"
                                    << "bad_arguments";
    }

    void monthRestrictionsRefused()
    {
        QFETCH(QString, branches);
        QFETCH(QString, services);
        QFETCH(QString, code);
        const wire::Reply r = call(QStringLiteral("GetRestricoesMes"), {branches, services, QDate(2024, 3, 1)});
        QVERIFY(!r.ok());
        QCOMPARE(r.errorCode, code);
    }
};

QTEST_GUILESS_MAIN(tst_Additions)
#include "tst_additions.moc"
