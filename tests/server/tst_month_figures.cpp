// The figures of the view over months on SQLite and PostgreSQL, on a small company where each
// share is known: approvals on the limit date and the second after it, a month without menus,
// restrictions kept and broken, menus without a cost type, and another operator's branch in the
// group. The judgements kept per menu must follow every change they were worked out from, and
// agree with the board's own judgement of each menu.

#include "backend_test.h"

#include "server/web/board_query.h"
#include "server/web/months_query.h"

#include "rules/report_queries.h"
#include "wire/packet.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

namespace {

using server::web::MonthFigures;

const QDate Last(2024, 3, 1);

// ANA holds 0001, 0002 (group SUL) and 0003 (NORTE); 0004 is in SUL but not hers. In 03/2024,
// SUL: 0001 lunch approved at the last second of its limit date, 1% above its target; 0001
// dinner approved a second after its limit date, 11.1% above; 0002 (no planning cost type)
// lunch open and short of the rice it must have on two days, dinner approved early with the
// pudding it must never have. 01/2024: two lunches approved in time, no restriction broken.
// 02/2024 has no menus; 03/2023 is a month too far back.
const QStringList Company = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Centro'), ('0002', 'Campinas'), ('0003', 'Recife'),"
    " ('0004', 'Outra')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES ('ANA', 'Ana', '{HASH:senha da Ana}')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'ANA'), ('0002', 'ANA'), ('0003', 'ANA')",
    "INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('SUL', 'Região Sul'), ('NORTE', 'Região Norte')",
    "INSERT INTO FILIGRUP (CDGRUPFILI, CDFILIAL) VALUES ('SUL', '0001'), ('SUL', '0002'), ('SUL', '0004'),"
    " ('NORTE', '0003')",
    "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('01', 'Custo médio')",
    "INSERT INTO CATEPROD (CDCATEPROD, NMCATEPROD) VALUES ('BASE', 'Básicos'), ('SOBR', 'Sobremesas')",
    "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('P1', 'Arroz', 'BASE', 'KG'),"
    " ('P2', 'Pudim', 'SOBR', 'KG'), ('P3', 'Feijão', 'BASE', 'KG')",
    "INSERT INTO PARAMPLANEJA (CDFILIAL, CDTIPOCUSTO) VALUES ('0001', '01'), ('0002', NULL), ('0004', '01')",
    "INSERT INTO CUSTPROD (CDPRODUTO, CDTIPOCUSTO, DTINIVIGE, VRCUSTUNIT) VALUES ('P1', '01', '2023-01-01', 1.01),"
    " ('P2', '01', '2023-01-01', 1)",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0001', 'ALM01', 'Almoço'),"
    " ('0001', 'JAN01', 'Jantar'), ('0002', 'ALM01', 'Almoço'), ('0002', 'JAN01', 'Jantar'),"
    " ('0003', 'ALM01', 'Almoço'), ('0004', 'ALM01', 'Almoço')",
    "INSERT INTO METACUSTO (CDFILIAL, CDSERVFILI, VRCUSTPADR, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA) VALUES"
    " ('0001', 'ALM01', 1, 3, 2), ('0001', 'JAN01', 1, 3, 2), ('0002', 'ALM01', 1, 3, 2), ('0002', 'JAN01', 1, 3, 2),"
    " ('0004', 'ALM01', 1, 3, 2)",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI, DTAPROCARDFILI, CDOPERAPROCARDFILI) VALUES"
    " ('0001', 'ALM01', '2024-03-01', '2024-02-25', '2024-02-25T23:59:59', 'ANA'),"
    " ('0001', 'JAN01', '2024-03-01', '2024-02-25', '2024-02-26T00:00:00', 'ANA'),"
    " ('0002', 'ALM01', '2024-03-01', '2024-02-25', NULL, NULL),"
    " ('0002', 'JAN01', '2024-03-01', '2024-02-25', '2024-02-10T09:00:00', 'ANA'),"
    " ('0003', 'ALM01', '2024-03-01', '2024-02-25', NULL, NULL),"
    " ('0004', 'ALM01', '2024-03-01', '2024-02-25', '2024-02-10T09:00:00', 'ANA'),"
    " ('0001', 'ALM01', '2024-01-01', '2023-12-25', '2023-12-20T10:00:00', 'ANA'),"
    " ('0002', 'ALM01', '2024-01-01', '2023-12-25', '2023-12-25T08:00:00', 'ANA'),"
    " ('0001', 'ALM01', '2023-03-01', '2023-02-25', '2023-02-20T10:00:00', 'ANA')",
    "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO) VALUES"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-04', 'P1', 1, 100),"
    " ('0001', 'JAN01', '2024-03-01', '2024-03-04', 'P1', 1.1, 100),"
    " ('0002', 'ALM01', '2024-03-01', '2024-03-04', 'P3', 1, 100),"
    " ('0002', 'JAN01', '2024-03-01', '2024-03-05', 'P2', 0.1, 50),"
    " ('0004', 'ALM01', '2024-03-01', '2024-03-04', 'P2', 2, 100),"
    " ('0001', 'ALM01', '2024-01-01', '2024-01-08', 'P1', 1, 100),"
    " ('0002', 'ALM01', '2024-01-01', '2024-01-08', 'P1', 1, 100),"
    " ('0002', 'ALM01', '2024-01-01', '2024-01-09', 'P1', 1, 100),"
    " ('0001', 'ALM01', '2023-03-01', '2023-03-06', 'P1', 1, 100)",
    "INSERT INTO RESTRCONTR (CDFILIAL, CDSERVFILI, IDTIPORESTR, CDCATEPROD, CDPRODUTO, QTLIMITE, DSRESTRCONTR) VALUES"
    " ('0001', 'ALM01', 'P', 'SOBR', NULL, NULL, 'Sem sobremesa'),"
    " ('0002', 'ALM01', 'O', NULL, 'P1', 2, 'Arroz ao menos 2 dias'),"
    " ('0002', 'JAN01', 'P', NULL, 'P2', NULL, 'Pudim proibido'),"
    " ('0004', 'ALM01', 'P', NULL, 'P2', NULL, 'Pudim proibido')",
};

// menus, approved by the limit date, judged, outside the target, with a restriction broken
using Figures = std::array<int, 5>;

Figures figuresOf(const MonthFigures &f)
{
    return {f.menus, f.approvedByLimit, f.judged, f.outsideTarget, f.restricted};
}

} // namespace

Q_DECLARE_METATYPE(Figures)

class tst_MonthFigures : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return Company; }
    server::Storage &db() { return fixture().storage(); }

    QList<MonthFigures> figures(const QString &group)
    {
        return server::web::monthFigures(db(), QStringLiteral("ANA"), group, Last);
    }

    // The board's own judgement of every menu of the group in 03/2024 (approved by the limit
    // date comes from the state and the limit, which the board shows but does not count).
    Figures boardFigures(const QString &group)
    {
        server::web::BoardFilter filter;
        filter.operatorCode = QStringLiteral("ANA");
        filter.month = Last;
        filter.group = group;
        filter.today = QDate(2024, 3, 20);
        server::web::BoardPaging everything;
        everything.size = 100000;
        Figures f{};
        for (const server::web::BoardLine &l : server::web::boardLines(db(), filter, everything).lines) {
            ++f[0];
            f[2] += l.target == server::web::BoardLine::Target::Outside
                || l.target == server::web::BoardLine::Target::Inside;
            f[3] += l.target == server::web::BoardLine::Target::Outside;
            f[4] += l.restricted;
        }
        return f;
    }

private Q_SLOTS:
    void twelveMonthsOfTheGroup()
    {
        const QList<MonthFigures> months = figures(QStringLiteral("SUL"));
        QCOMPARE(months.size(), 12);
        QCOMPARE(months.first().month, QDate(2023, 4, 1));
        QCOMPARE(months.last().month, Last);
        QMap<QDate, Figures> shown;
        for (const MonthFigures &f : months) {
            if (f.menus > 0)
                shown.insert(f.month, figuresOf(f));
        }
        // 0004 is not ANA's, 03/2023 is thirteen months back, 02/2024 has nothing
        QCOMPARE(shown, (QMap<QDate, Figures>{{QDate(2024, 1, 1), {2, 2, 1, 0, 0}}, {Last, {4, 2, 2, 1, 2}}}));
        QCOMPARE(months.last().approvedShare(), 50.0);
        QCOMPARE(months.last().outsideShare(), 50.0);
        // nothing to take a share of
        QVERIFY(months[10].approvedShare() < 0 && months[10].outsideShare() < 0);
        QVERIFY(months[9].outsideShare() == 0.0);

        const QList<MonthFigures> north = figures(QStringLiteral("NORTE"));
        QCOMPARE(figuresOf(north.last()), (Figures{1, 0, 0, 0, 0}));
        QCOMPARE(figuresOf(figures(QStringLiteral("NADA")).last()), (Figures{}));
    }

    void keptJudgementsFollowWhatTheyCameFrom_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<Figures>("march");
        // each row builds on the rows before it
        QTest::newRow("nothing yet") << QString() << Figures{4, 2, 2, 1, 2};
        QTest::newRow("an item's quantity") << "UPDATE ITEMCARD SET QTPERCAPITA = 1 WHERE CDFILIAL = '0001'"
                                               " AND CDSERVFILI = 'JAN01' AND DTMESCARD = '2024-03-01'"
                                            << Figures{4, 2, 2, 0, 2};
        QTest::newRow("a new price") << "INSERT INTO CUSTPROD (CDPRODUTO, CDTIPOCUSTO, DTINIVIGE, VRCUSTUNIT)"
                                        " VALUES ('P1', '01', '2024-03-01', 1.5)"
                                     << Figures{4, 2, 2, 2, 2};
        QTest::newRow("a target's tolerances") << "UPDATE METACUSTO SET VRPEMAXDIFPLAPA = 60, VRPEMINDIFPLAPA = 60"
                                                  " WHERE CDFILIAL = '0001' AND CDSERVFILI = 'ALM01'"
                                               << Figures{4, 2, 2, 1, 2};
        QTest::newRow("a branch's cost type")
            << "UPDATE PARAMPLANEJA SET CDTIPOCUSTO = '01' WHERE CDFILIAL = '0002'" << Figures{4, 2, 4, 3, 2};
        QTest::newRow("a restriction taken out")
            << "DELETE FROM RESTRCONTR WHERE CDFILIAL = '0002' AND CDSERVFILI = 'JAN01'" << Figures{4, 2, 4, 3, 1};
        QTest::newRow("a product in another category")
            << "UPDATE PRODUTO SET CDCATEPROD = 'SOBR' WHERE CDPRODUTO = 'P1'" << Figures{4, 2, 4, 3, 2};
        QTest::newRow("a menu taken out")
            << "DELETE FROM CARDMES WHERE CDFILIAL = '0001' AND CDSERVFILI = 'JAN01' AND DTMESCARD = '2024-03-01'"
            << Figures{3, 2, 3, 2, 2};
        QTest::newRow("an approval withdrawn")
            << "UPDATE CARDMES SET DTAPROCARDFILI = NULL, CDOPERAPROCARDFILI = NULL WHERE CDFILIAL = '0002'"
               " AND CDSERVFILI = 'JAN01' AND DTMESCARD = '2024-03-01'"
            << Figures{3, 1, 3, 2, 2};
    }

    void keptJudgementsFollowWhatTheyCameFrom()
    {
        QFETCH(QString, change);
        QFETCH(Figures, march);
        if (!change.isEmpty())
            db().exec(change);
        QCOMPARE(figuresOf(figures(QStringLiteral("SUL")).last()), march);
        Figures board = boardFigures(QStringLiteral("SUL"));
        board[1] = march[1];
        QCOMPARE(board, march);
    }

    // The installed report PLA07604 works the figures out in its own queries, through the
    // report path of the server (the operator's branches only): the same as the page's.
    void reportGivesTheSameFigures()
    {
        QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/planning/reports/PLA07604.QR2"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList queries = rules::reportQueries(file.readAll());
        QCOMPARE(queries.size(), 2);
        const auto param = [](const char *name, const QDate &d) {
            return wire::Value(wire::ValueList{wire::Value(QString::fromLatin1(name)), wire::Value(d)});
        };
        const wire::Value values(
            wire::ValueList{param("P_DTMESINICIAL", QDate(2023, 4, 1)), param("P_DTFINAL", QDate(2024, 3, 31))});
        const auto run = [&](const QString &query) {
            const wire::Reply r =
                callAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"), QStringLiteral("Sys00000.rdmDBGeral"),
                       QStringLiteral("AbreConsultaRelatorio"), {query, values});
            if (!r.ok())
                qWarning() << r.errorMessage;
            QMap<QString, Figures> rows; // "group month" -> figures
            const wire::DataPacket p = r.result.toPacket();
            const auto field = [&](const wire::Row &row, const char *name) {
                const int i = p.fieldIndex(QString::fromLatin1(name));
                return i < 0 ? QString() : row[size_t(i)].toText();
            };
            for (const wire::Row &row : p.rows)
                rows.insert(field(row, "CDGRUPFILI") + QLatin1Char(' ') + field(row, "DSMES"),
                            Figures{field(row, "QTCARDAPIOS").toInt(), field(row, "QTNOPRAZO").toInt(),
                                    field(row, "QTJULGADOS").toInt(), field(row, "QTFORAMETA").toInt(),
                                    field(row, "QTRESTRICAO").toInt()});
            return rows;
        };
        QMap<QString, Figures> expected, all;
        for (const QString &group : {QStringLiteral("SUL"), QStringLiteral("NORTE")}) {
            for (const MonthFigures &f : figures(group)) {
                if (f.menus == 0)
                    continue;
                const QString month = f.month.toString(QStringLiteral("MM/yyyy"));
                expected.insert(group + QLatin1Char(' ') + month, figuresOf(f));
                Figures &sum = all[QLatin1Char(' ') + month];
                for (size_t i = 0; i < sum.size(); ++i)
                    sum[i] += figuresOf(f)[i];
            }
        }
        QCOMPARE(run(queries[1]), expected);
        QCOMPARE(run(queries[0]), all);
    }

    void csvOfTheMonths()
    {
        QList<MonthFigures> months(2);
        months[0] = {QDate(2024, 2, 1)};
        months[1] = {QDate(2024, 3, 1), 3, 2, 3, 1, 0};
        const QByteArray csv = server::web::monthFiguresCsv(months);
        QCOMPARE(QString::fromUtf8(csv).split(QStringLiteral("\r\n")),
                 (QStringList{"\uFEFFMês;Cardápios;Aprovados até a data limite;% aprovados até a data limite;"
                              "Julgados pela meta;Fora da meta;% fora da meta;Cardápios com restrição",
                              "02/2024;0;0;;0;0;;0", "03/2024;3;2;66,7;3;1;33,3;0", ""}));
    }
};

QTEST_GUILESS_MAIN(tst_MonthFigures)
#include "tst_month_figures.moc"
