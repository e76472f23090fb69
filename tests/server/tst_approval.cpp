// confirmar and cancelar against the real server, on SQLite and on PostgreSQL: what an
// approval stores and logs, what refuses it, withdrawals, bad arguments (which must change
// nothing), two sessions approving the same menus at once, and a server killed mid-approval.

#include "backend_test.h"
#include "test_client.h"

#include "server/storage/transaction.h"
#include "wire/packet.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QThread>

#include <map>
#include <tuple>

using wire::Value;
using wire::ValueList;

namespace {

const QString Module = QStringLiteral("PLA07600.rdmAprovCardFili");
const QString AnaPassword = QStringLiteral("senha da Ana");
constexpr int BigBranchMenus = 4000; // branch 0005: one approval of thousands of menus

// The month of the menus is next month, so that limit dates are relative to the server's clock.
QDate month()
{
    // addMonths() falls back to the last day of a shorter month, so 31 January gives 28 or 29
    // February and not a day in March. The day is then replaced by 1, which is the form DTMESCARD
    // has in the fixture.
    const QDate next = QDate::currentDate().addMonths(1);
    return QDate(next.year(), next.month(), 1);
}

QString day(QDate d) { return QLatin1Char('\'') + d.toString(Qt::ISODate) + QLatin1Char('\''); }

// Branch 0002 (ANA, BRUNO): ALM01 inside its target, JAN01 far below it (-75 %), CAF01 past
// its limit date, LAN01 on its limit day today, CEI01 approved by headquarters.
// Branch 0004 (ANA) approves only menus without contract violations: ALM01 plans the
// forbidden beef, JAN01 keeps its restriction. Branch 0003 is DIEGO's only. Branch 0005 has
// thousands of menus. ANA may withdraw approvals; CARLA may release menus outside the target.
QStringList approvalFixture()
{
    const QString m = day(month());
    const QString open = day(QDate::currentDate().addDays(30));
    const QString today = day(QDate::currentDate());
    const QString past = day(QDate::currentDate().addDays(-1));
    const QString d1 = day(month().addDays(1));
    const QString d2 = day(month().addDays(2));
    QStringList s = {
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz'), ('0002', 'Campinas'), ('0003', 'Santos'),"
        " ('0004', 'Recife'), ('0005', 'Grande ABC')",
        "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES ('ANA', 'Ana Teste', '{HASH:senha da Ana}'),"
        " ('BRUNO', 'Bruno', '{HASH:senha do Bruno}'), ('CARLA', 'Carla Supervisora', '{HASH:senha da Carla}'),"
        " ('DIEGO', 'Diego', '{HASH:senha do Diego}')",
        "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA'), ('0004', 'ANA'), ('0005', 'ANA'),"
        " ('0002', 'BRUNO'), ('0003', 'DIEGO')",
        "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('CA', 'Cancela aprovações'), ('GL', 'Gerentes')",
        "INSERT INTO OPERGRUP (CDGRUPOPER, CDOPERADOR) VALUES ('CA', 'ANA'), ('GL', 'CARLA')",
        "INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('CA', 'CANC_APROV_CARD'), ('GL', 'LIBERA_CAR_FOR_META')",
        "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('02', 'Custo de reposição')",
        "INSERT INTO CATEPROD (CDCATEPROD, NMCATEPROD) VALUES ('GRAOS', 'Grãos'), ('CARNE', 'Carnes')",
        "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('ARROZ', 'Arroz', 'GRAOS', 'KG'),"
        " ('PATINHO', 'Patinho', 'CARNE', 'KG')",
        "INSERT INTO CUSTPROD (CDPRODUTO, CDTIPOCUSTO, DTINIVIGE, VRCUSTUNIT) VALUES ('ARROZ', '02', '2020-01-01', 5.0),"
        " ('PATINHO', '02', '2020-01-01', 40.0)",
        "INSERT INTO PARAMPLANEJA (CDFILIAL, CDTIPOCUSTO, IDCONSPROD, IDRESTRAPROVCARD) VALUES ('0002', '02', 'S', 'N'),"
        " ('0004', '02', 'S', 'S'), ('0005', '02', 'S', 'N')",
        "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0002', 'ALM01', 'Almoço'), ('0002', 'JAN01', 'Jantar'),"
        " ('0002', 'CAF01', 'Café'), ('0002', 'LAN01', 'Lanche'), ('0002', 'CEI01', 'Ceia'), ('0003', 'ALM01', 'Almoço'),"
        " ('0004', 'ALM01', 'Almoço'), ('0004', 'JAN01', 'Jantar')",
        "INSERT INTO METACUSTO (CDFILIAL, CDSERVFILI, VRCUSTPADR, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA) VALUES"
        " ('0002', 'ALM01', 10.0, 5.0, 5.0), ('0002', 'JAN01', 10.0, 5.0, 5.0)",
        QStringLiteral("INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES"
                       " ('0002', 'ALM01', %1, %2), ('0002', 'JAN01', %1, %2), ('0002', 'CAF01', %1, %3),"
                       " ('0002', 'LAN01', %1, %4), ('0002', 'CEI01', %1, %2), ('0003', 'ALM01', %1, %2),"
                       " ('0004', 'ALM01', %1, %2), ('0004', 'JAN01', %1, %2)")
            .arg(m, open, past, today),
        QStringLiteral(
            "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO)"
            " VALUES ('0002', 'ALM01', %1, %2, 'PATINHO', 0.25, 100), ('0002', 'JAN01', %1, %2, 'ARROZ', 0.5, 100),"
            " ('0004', 'ALM01', %1, %2, 'PATINHO', 0.2, 50), ('0004', 'ALM01', %1, %3, 'ARROZ', 0.2, 50),"
            " ('0004', 'JAN01', %1, %2, 'ARROZ', 0.2, 50)")
            .arg(m, d1, d2),
        "INSERT INTO RESTRCONTR (CDFILIAL, CDSERVFILI, IDTIPORESTR, CDCATEPROD, CDPRODUTO, QTLIMITE, DSRESTRCONTR) VALUES"
        " ('0004', 'ALM01', 'P', NULL, 'PATINHO', NULL, 'Carne bovina proibida'),"
        " ('0004', 'JAN01', 'A', 'GRAOS', NULL, 5, 'Grãos no máximo 5 dias')",
    };
    QStringList services, menus;
    for (int i = 0; i < BigBranchMenus; ++i) {
        const QString code = QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0'));
        services << QStringLiteral("('0005', '%1', 'Serviço %1')").arg(code);
        menus << QStringLiteral("('0005', '%1', %2, %3)").arg(code, m, open);
    }
    s << "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES " + services.join(", ");
    s << "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES " + menus.join(", ");
    return s;
}

QDateTime seconds(const QDateTime &t) { return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch()); }

} // namespace

class tst_Approval : public BackendTest {
    Q_OBJECT

    PlanningFixture *m_fx = nullptr;
    // Goes into the name of the extra connection in killedMidConfirmation(), which keeps the names
    // for the two databases apart.
    QString m_backend;
    std::unique_ptr<TestClient> m_client;
    // ANA's session on m_client, renewed by initCase() and sent along by call().
    QString m_session;

    // The test's own way into the tables, beside the server: used to prepare a state and to read
    // what a call left behind.
    server::Storage &db() { return m_fx->storage(); }

    // Logs in over the given connection, as ANA unless told otherwise. The callers take an empty
    // result as a failed login and stop there.
    QString login(TestClient &c, const QString &op = QStringLiteral("ANA"), const QString &pw = AnaPassword)
    {
        return c.login(op, pw);
    }

    // Sends a request as ANA over the shared connection and waits for its reply. It needs the
    // session from initCase(); a request for another operator or another server has to go through
    // a TestClient of its own.
    wire::Reply call(const QString &method, const ValueList &args)
    {
        return m_client->call(Module, method, args, m_session);
    }

    wire::DataPacket load(const QString &branches)
    {
        const wire::Reply r =
            call(QStringLiteral("getDados"), {branches, QStringLiteral("T"), month(), QStringLiteral("ANA")});
        if (!r.ok())
            qWarning() << "getDados:" << r.errorMessage;
        return r.result.toPacket();
    }

    // What the screen does before confirmar: mark the rows and stamp them with the client's clock.
    static void mark(wire::DataPacket &p, const QStringList &menus, const QDateTime &stamp,
                     const QString &rowObservation = {})
    {
        const int marked = p.fieldIndex(QStringLiteral("IDMARCADO"));
        const int branch = p.fieldIndex(QStringLiteral("CDFILIAL"));
        const int service = p.fieldIndex(QStringLiteral("CDSERVFILI"));
        const int date = p.fieldIndex(QStringLiteral("DTAPROCARDFILI"));
        const int op = p.fieldIndex(QStringLiteral("CDOPERAPROCARDFILI"));
        const int obs = p.fieldIndex(QStringLiteral("DSOBSAPROCARDFILI"));
        for (wire::Row &row : p.rows) {
            if (!menus.contains(row[size_t(branch)].toText() + row[size_t(service)].toText().trimmed()))
                continue;
            row[size_t(marked)] = QStringLiteral("S");
            if (row[size_t(date)].isNull()) {
                row[size_t(date)] = stamp;
                row[size_t(op)] = QStringLiteral("ANA");
            }
            if (!rowObservation.isEmpty())
                row[size_t(obs)] = rowObservation;
        }
    }

    // Takes whole rows out of the packet, matched by the same branch and service key as in mark().
    // The menus stay in the database; the server just does not get to see their rows in the
    // request.
    static void drop(wire::DataPacket &p, const QStringList &menus)
    {
        const int branch = p.fieldIndex(QStringLiteral("CDFILIAL"));
        const int service = p.fieldIndex(QStringLiteral("CDSERVFILI"));
        std::erase_if(p.rows, [&](const wire::Row &row) {
            return menus.contains(row[size_t(branch)].toText() + row[size_t(service)].toText().trimmed());
        });
    }

    static QString pairs(const QStringList &menus)
    {
        return menus.isEmpty() ? QStringLiteral("_")
                               : QLatin1Char('_') + menus.join(QLatin1Char('_')) + QLatin1Char('_');
    }

    static ValueList confirmArgs(const QString &branches, const QString &pending, const Value &rows,
                                 const QString &observation = {}, const QString &number = {}, const QString &flag = "N")
    {
        return {
            branches, pending, month(), observation, rows, number, QStringLiteral("02"), flag, QStringLiteral("ANA")};
    }

    // Reads the branch's approvals from the table, not from a reply. The headquarters date is a
    // separate column and does not count, so CEI01 appears just where a case has also given it a
    // branch approval. The result is sorted by service code, and expected lists have to be in that
    // order: ALM01, CEI01, JAN01, LAN01.
    QStringList approvedMenus(const QString &branch)
    {
        QSqlQuery q = db().exec(QStringLiteral("SELECT CDSERVFILI FROM CARDMES WHERE CDFILIAL = ? AND DTMESCARD = ?"
                                               " AND DTAPROCARDFILI IS NOT NULL ORDER BY CDSERVFILI"),
                                {branch, month()});
        QStringList out;
        while (q.next())
            out << branch + q.value(0).toString();
        return out;
    }

    // The first column of the first row as a number. No row gives -1, which no expected count can
    // equal, so a query without a result fails the comparison instead of passing as zero.
    int count(const QString &sql, const QVariantList &params = {})
    {
        QSqlQuery q = db().exec(sql, params);
        return q.next() ? q.value(0).toInt() : -1;
    }

    // Every row of every table, as text, except the sessions' last-use times, which every
    // call moves on.
    QStringList dump()
    {
        const QString list = db().dialect().isSqlite()
            ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")
            : QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()"
                             " AND table_type = 'BASE TABLE'");
        QStringList tables;
        for (QSqlQuery q = db().exec(list); q.next();)
            tables << q.value(0).toString();
        QStringList out;
        for (const QString &t : std::as_const(tables)) {
            if (t.compare(QLatin1String("server_session"), Qt::CaseInsensitive) == 0)
                continue;
            QSqlQuery q = db().exec(QStringLiteral("SELECT * FROM %1").arg(t)); // names from the catalogue
            QStringList rows;
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i)
                    values << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
                rows << t + QLatin1Char('|') + values.join(QLatin1Char('|'));
            }
            rows.sort();
            out << rows;
        }
        return out;
    }

    // Switches the release scheme on or off by the presence of one AUTORIZACAO row, for CARLA's
    // group GL. The row is deleted first in both cases, so repeated calls do not pile up rows.
    // Without it, a menu outside its target needs no release, as the first row of release_data()
    // expects.
    void setReleaseScheme(bool configured)
    {
        db().exec(QStringLiteral("DELETE FROM AUTORIZACAO"));
        if (configured)
            db().exec(QStringLiteral("INSERT INTO AUTORIZACAO (CDAUTORIZACAO, CDGRUPOPER) VALUES ('LCMR', 'GL')"));
    }

    // Approves a menu in the name of ANA, dated yesterday, without going through the server. No
    // log entry comes from this, so the entries a case counts afterwards are the server's own.
    void approveDirectly(const QString &branch, const QString &service)
    {
        db().exec(QStringLiteral("UPDATE CARDMES SET DTAPROCARDFILI = ?, CDOPERAPROCARDFILI = 'ANA'"
                                 " WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTMESCARD = ?"),
                  {seconds(QDateTime::currentDateTime().addDays(-1)), branch, service, month()});
    }

    QStringList fixtureStatements() const override { return approvalFixture(); }

    void initCase() override
    {
        m_fx = &fixture();
        m_backend = backend();
        // every case starts from the fixture's approval state
        db().exec(QStringLiteral("DELETE FROM LOGAPROVCARD"));
        db().exec(QStringLiteral("DELETE FROM CONSPLAN"));
        db().exec(QStringLiteral("UPDATE CARDMES SET DTAPROCARDFILI = NULL, CDOPERAPROCARDFILI = NULL,"
                                 " DSOBSAPROCARDFILI = NULL, DSGERAPROCARDFILI = NULL, DTAPROCARDMATR = NULL"));
        db().exec(
            QStringLiteral("UPDATE CARDMES SET DTAPROCARDMATR = ? WHERE CDFILIAL = '0002' AND CDSERVFILI = 'CEI01'"),
            {seconds(QDateTime::currentDateTime().addDays(-2))});
        setReleaseScheme(false);
        m_client = std::make_unique<TestClient>();
        QVERIFY(m_client->connectTo(m_fx->port()));
        m_session = login(*m_client);
        QVERIFY(!m_session.isEmpty());
    }

private Q_SLOTS:
    void approves_data()
    {
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<QStringList>("pending");
        QTest::addColumn<QStringList>("absent"); // rows the screen took out of the packet
        QTest::addColumn<QStringList>("approved");
        QTest::newRow("one menu") << QStringList{"0002ALM01"} << QStringList{"0002ALM01"} << QStringList{}
                                  << QStringList{"0002ALM01"};
        QTest::newRow("on its limit day")
            << QStringList{"0002LAN01"} << QStringList{"0002LAN01"} << QStringList{} << QStringList{"0002LAN01"};
        QTest::newRow("marked but not pending") << QStringList{"0002ALM01", "0002JAN01"} << QStringList{"0002ALM01"}
                                                << QStringList{} << QStringList{"0002ALM01"};
        QTest::newRow("pending but not marked") << QStringList{"0002ALM01"} << QStringList{"0002ALM01", "0002JAN01"}
                                                << QStringList{} << QStringList{"0002ALM01"};
        QTest::newRow("every marked menu taken out of the packet")
            << QStringList{"0002JAN01"} << QStringList{"0002JAN01"} << QStringList{"0002JAN01"} << QStringList{};
        // a headquarters month: the pending list of 15,000 menus, most of other months
        QStringList company{"0002ALM01"};
        for (int i = 0; i < 15000; ++i)
            company << QStringLiteral("0002Z%1").arg(i, 4, 36, QLatin1Char('0')).toUpper();
        QTest::newRow("pending list of a company's month")
            << QStringList{"0002ALM01"} << company << QStringList{} << QStringList{"0002ALM01"};
        QTest::newRow("pending but absent from the packet")
            << QStringList{"0002ALM01", "0002JAN01"} << QStringList{"0002ALM01", "0002JAN01"}
            << QStringList{"0002JAN01"} << QStringList{"0002ALM01"};
    }

    void approves()
    {
        QFETCH(QStringList, marked);
        QFETCH(QStringList, pending);
        QFETCH(QStringList, absent);
        QFETCH(QStringList, approved);
        // the client's clock runs two hours behind, in another zone: the stamp is stored as
        // that instant, and the log keeps the server's own time beside it
        const QDateTime stamp = seconds(QDateTime::currentDateTime().addSecs(-7200)).toOffsetFromUtc(-3 * 3600);
        wire::DataPacket p = load(QStringLiteral("_0002_"));
        QCOMPARE(p.rows.size(), size_t(5));
        mark(p, marked, stamp, QStringLiteral("Conferido pela nutricionista"));
        drop(p, absent);

        const QDateTime before = seconds(QDateTime::currentDateTime());
        const wire::Reply r =
            call(QStringLiteral("confirmar"),
                 confirmArgs(QStringLiteral("_0002_"), pairs(pending), p, QStringLiteral("Mês sem feriados")));
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const ValueList answer = r.result.toArray();
        QCOMPARE(answer.size(), 3);
        QCOMPARE(answer[0].toText(), QString());
        QCOMPARE(answer[2].toText(), QStringLiteral("N"));
        QCOMPARE(approvedMenus(QStringLiteral("0002")), approved);

        for (const QString &menu : approved) {
            QSqlQuery q =
                db().exec(QStringLiteral("SELECT c.DTAPROCARDFILI, c.CDOPERAPROCARDFILI, c.DSOBSAPROCARDFILI,"
                                         " l.IDACAO, l.CDOPERADOR, l.DTSERVIDOR, l.DTCLIENTE, l.DSGERAPROCARDFILI"
                                         " FROM CARDMES c JOIN LOGAPROVCARD l ON l.CDFILIAL = c.CDFILIAL"
                                         " AND l.CDSERVFILI = c.CDSERVFILI AND l.DTMESCARD = c.DTMESCARD"
                                         " WHERE c.CDFILIAL = ? AND c.CDSERVFILI = ? AND c.DTMESCARD = ?"),
                          {menu.left(4), menu.mid(4), month()});
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toDateTime(), stamp);
            QCOMPARE(q.value(1).toString(), QStringLiteral("ANA"));
            QCOMPARE(q.value(2).toString(), QStringLiteral("Conferido pela nutricionista"));
            QCOMPARE(q.value(3).toString(), QStringLiteral("A"));
            QCOMPARE(q.value(4).toString(), QStringLiteral("ANA"));
            const QDateTime server = q.value(5).toDateTime();
            QVERIFY2(server >= before && server <= after, qPrintable(server.toString(Qt::ISODate)));
            QCOMPARE(q.value(6).toDateTime(), stamp);
            QCOMPARE(q.value(7).toString(), QStringLiteral("Mês sem feriados"));
            QVERIFY(!q.next()); // one log entry
        }
        QCOMPARE(count("SELECT COUNT(*) FROM LOGAPROVCARD"), int(approved.size()));
        // the general observation goes on every menu of the month of the branch
        QCOMPARE(count("SELECT COUNT(*) FROM CARDMES WHERE CDFILIAL = '0002' AND DSGERAPROCARDFILI = ?",
                       {"Mês sem feriados"}),
                 5);

        // the answer holds the rows as they now stand
        const wire::DataPacket &now = answer[1].toPacket();
        QCOMPARE(now.fields, p.fields);
        int stamped = 0;
        for (const wire::Row &row : now.rows)
            stamped += row[size_t(now.fieldIndex(QStringLiteral("DTAPROCARDFILI")))].isNull() ? 0 : 1;
        QCOMPARE(stamped, int(approved.size()));
    }

    void refusedWholly_data()
    {
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<bool>("releaseScheme");
        QTest::addColumn<QString>("answer"); // the text element 0 holds, or part of it
        QTest::newRow("limit date passed") << QStringList{"0002ALM01", "0002CAF01"} << false << "DATA_LIMITE";
        QTest::newRow("approved by headquarters") << QStringList{"0002ALM01", "0002CEI01"} << false << "matriz";
        QTest::newRow("outside the target, not released")
            << QStringList{"0002ALM01", "0002JAN01"} << true << "fora da meta";
    }

    void refusedWholly()
    {
        QFETCH(QStringList, marked);
        QFETCH(bool, releaseScheme);
        QFETCH(QString, answer);
        setReleaseScheme(releaseScheme);
        wire::DataPacket p = load(QStringLiteral("_0002_"));
        mark(p, marked, seconds(QDateTime::currentDateTime()));
        const QStringList before = dump();
        const wire::Reply r =
            call(QStringLiteral("confirmar"),
                 confirmArgs(QStringLiteral("_0002_"), pairs(marked), p, QStringLiteral("observação")));
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const QString text = r.result.toArray().value(0).toText();
        if (answer == QLatin1String("DATA_LIMITE"))
            QCOMPARE(text, answer);
        else
            QVERIFY2(text.contains(answer), qPrintable(text));
        QCOMPARE(dump(), before);
    }

    void restrictions_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::newRow("flag S") << "S";
        // the branch's own parameter decides, not what the client says
        QTest::newRow("flag N from the client") << "N";
    }

    void restrictions()
    {
        QFETCH(QString, flag);
        const QStringList menus{"0004ALM01", "0004JAN01"};
        wire::DataPacket p = load(QStringLiteral("_0004_"));
        mark(p, menus, seconds(QDateTime::currentDateTime()));
        const wire::Reply r =
            call(QStringLiteral("confirmar"), confirmArgs(QStringLiteral("_0004_"), pairs(menus), p, {}, {}, flag));
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const ValueList answer = r.result.toArray();
        QCOMPARE(answer.value(0).toText(), QString());
        QCOMPARE(answer.value(2).toText(), QStringLiteral("S"));
        QCOMPARE(approvedMenus(QStringLiteral("0004")), QStringList{"0004JAN01"});
        QCOMPARE(count("SELECT COUNT(*) FROM LOGAPROVCARD"), 1);
    }

    void release_data()
    {
        QTest::addColumn<bool>("scheme");
        QTest::addColumn<QString>("grantPassword"); // Autoriza by CARLA first, when set
        QTest::addColumn<bool>("withCalculation");  // the client's GetCustoMedio number
        QTest::addColumn<bool>("approved");
        QTest::newRow("no release scheme") << false << QString() << false << true;
        QTest::newRow("scheme, not released") << true << QString() << false << false;
        QTest::newRow("scheme, not released, client's calculation") << true << QString() << true << false;
        QTest::newRow("scheme, release refused (wrong password)") << true << "senha errada" << true << false;
        QTest::newRow("scheme, released") << true << "senha da Carla" << true << true;
    }

    void release()
    {
        QFETCH(bool, scheme);
        QFETCH(QString, grantPassword);
        QFETCH(bool, withCalculation);
        QFETCH(bool, approved);
        setReleaseScheme(scheme);
        const QStringList menus{"0002ALM01", "0002JAN01"};
        QString number;
        if (withCalculation) {
            const wire::Reply c = call(QStringLiteral("GetCustoMedio"),
                                       {QStringLiteral("_0002_"), pairs(menus), month(),
                                        month().addMonths(1).addDays(-1), QStringLiteral("ANA"), QStringLiteral("02")});
            number = c.result.toArray().value(0).toText();
            QCOMPARE(number.size(), 10);
        }
        if (!grantPassword.isEmpty()) {
            const wire::Reply g = call(QStringLiteral("Autoriza"),
                                       {QStringLiteral("CARLA"), grantPassword, QStringLiteral("LIBERA_CAR_FOR_META")});
            QCOMPARE(g.ok(), approved);
        }
        wire::DataPacket p = load(QStringLiteral("_0002_"));
        mark(p, menus, seconds(QDateTime::currentDateTime()));
        const wire::Reply r =
            call(QStringLiteral("confirmar"), confirmArgs(QStringLiteral("_0002_"), pairs(menus), p, {}, number));
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const QString text = r.result.toArray().value(0).toText();
        if (approved) {
            QCOMPARE(text, QString());
            QCOMPARE(approvedMenus(QStringLiteral("0002")), menus);
        } else {
            QVERIFY2(text.contains(QStringLiteral("JAN01")) && !text.contains(QStringLiteral("ALM01")),
                     qPrintable(text));
            QCOMPARE(approvedMenus(QStringLiteral("0002")), QStringList());
        }
    }

    void observationOnly_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("confirmar") << "confirmar";
        QTest::newRow("cancelar") << "cancelar";
    }

    void observationOnly()
    {
        QFETCH(QString, method);
        approveDirectly(QStringLiteral("0002"), QStringLiteral("ALM01"));
        const QString text = QString(1990, QLatin1Char('x')) + QStringLiteral("çãõéíú!?"); // 1998 characters
        const ValueList args = method == QLatin1String("confirmar")
            ? confirmArgs(QStringLiteral("_0002_"), QStringLiteral("_"), Value(), text)
            : ValueList{QStringLiteral("_0002_"), QStringLiteral("T"), month(), text, Value(), QStringLiteral("ANA")};
        const wire::Reply r = call(method, args);
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        if (method == QLatin1String("confirmar"))
            QCOMPARE(r.result.toArray().value(0).toText(), QString());
        QCOMPARE(count("SELECT COUNT(*) FROM CARDMES WHERE CDFILIAL = '0002' AND DSGERAPROCARDFILI = ?", {text}), 5);
        QCOMPARE(count("SELECT COUNT(*) FROM CARDMES WHERE DSGERAPROCARDFILI IS NOT NULL"), 5);
        QCOMPARE(approvedMenus(QStringLiteral("0002")), QStringList{"0002ALM01"});
        // one entry of its own for each menu whose observation changed; the same text again changes nothing
        QCOMPARE(count("SELECT COUNT(*) FROM LOGAPROVCARD"), 5);
        QCOMPARE(
            count("SELECT COUNT(*) FROM LOGAPROVCARD WHERE IDACAO = 'O' AND CDOPERADOR = 'ANA' AND CDFILIAL = '0002'"
                  " AND DTCLIENTE IS NULL AND DTSERVIDOR IS NOT NULL AND DSGERAPROCARDFILI = ?",
                  {text}),
            5);
        QVERIFY(call(method, args).ok());
        QCOMPARE(count("SELECT COUNT(*) FROM LOGAPROVCARD"), 5);
    }

    void cancel_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<QString>("code");    // error code of the reply, empty when done
        QTest::addColumn<QString>("message"); // part of its message
        QTest::addColumn<QStringList>("stillApproved");
        QTest::newRow("with the right") << "ANA" << AnaPassword << QStringList{"0002ALM01", "0002JAN01"} << ""
                                        << "" << QStringList{"0002CEI01", "0002LAN01"};
        QTest::newRow("without the right") << "BRUNO"
                                           << "senha do Bruno" << QStringList{"0002ALM01"} << "forbidden"
                                           << "permissão" << QStringList{"0002ALM01", "0002CEI01", "0002LAN01"};
        QTest::newRow("approved by headquarters")
            << "ANA" << AnaPassword << QStringList{"0002ALM01", "0002CEI01"} << "forbidden"
            << "matriz" << QStringList{"0002ALM01", "0002CEI01", "0002LAN01"};
    }

    void cancel()
    {
        QFETCH(QString, op);
        QFETCH(QString, password);
        QFETCH(QStringList, marked);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QStringList, stillApproved);
        for (const QString &s : {QStringLiteral("ALM01"), QStringLiteral("LAN01"), QStringLiteral("CEI01")})
            approveDirectly(QStringLiteral("0002"), s);
        TestClient c;
        QVERIFY(c.connectTo(m_fx->port()));
        const QString session = login(c, op, password);
        QVERIFY(!session.isEmpty());
        wire::DataPacket p = c.call(Module, QStringLiteral("getDados"),
                                    {QStringLiteral("_0002_"), QStringLiteral("T"), month(), op}, session)
                                 .result.toPacket();
        QCOMPARE(p.rows.size(), size_t(5));
        mark(p, marked, {}, QStringLiteral("Refazer o cardápio")); // JAN01 marked, never approved: left alone

        const QStringList before = dump();
        const wire::Reply r = c.call(
            Module, QStringLiteral("cancelar"),
            {QStringLiteral("_0002_"), QStringLiteral("T"), month(), QStringLiteral("Cancelado"), p, op}, session);
        QCOMPARE(r.errorCode, code);
        QCOMPARE(approvedMenus(QStringLiteral("0002")), stillApproved);
        if (!code.isEmpty()) {
            QVERIFY2(r.errorMessage.contains(message), qPrintable(r.errorMessage));
            QCOMPARE(dump(), before);
            return;
        }
        QSqlQuery q = db().exec(
            QStringLiteral("SELECT CDSERVFILI, IDACAO, CDOPERADOR, DTCLIENTE, DSOBSAPROCARDFILI FROM LOGAPROVCARD"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ALM01"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("C"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("ANA"));
        QVERIFY(q.isNull(3));
        QCOMPARE(q.value(4).toString(), QStringLiteral("Refazer o cardápio"));
        QVERIFY(!q.next());
        const wire::DataPacket &now = r.result.toPacket();
        QCOMPARE(now.rows.size(), size_t(5));
    }

    void badArguments_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("code");
        for (const char *m : {"confirmar", "cancelar"}) {
            const auto row = [&](const char *fault, const char *code) {
                QTest::addRow("%s: %s", m, fault)
                    << QString::fromLatin1(m) << QString::fromLatin1(fault) << QString::fromLatin1(code);
            };
            row("general observation of 2001 characters", "bad_arguments");
            row("month that is not a date", "bad_arguments");
            row("month as a number", "bad_arguments");
            row("packet without IDMARCADO", "bad_arguments");
            row("packet without CDFILIAL", "bad_arguments");
            row("row observation of 81 characters", "bad_arguments");
            row("approval date as text", "bad_arguments");
            row("branch list without delimiters", "bad_arguments");
            row("branch of another operator", "forbidden");
            row("another operator", "forbidden");
            row("rows as text", "bad_arguments");
        }
        QTest::addRow("confirmar: pending list of branch codes") << "confirmar"
                                                                 << "pending list of branch codes"
                                                                 << "bad_arguments";
        QTest::addRow("confirmar: pending list \"T\"") << "confirmar"
                                                       << "pending list T"
                                                       << "bad_arguments";
        QTest::addRow("confirmar: restriction flag X") << "confirmar"
                                                       << "restriction flag X"
                                                       << "bad_arguments";
        QTest::addRow("confirmar: calculation number of 11") << "confirmar"
                                                             << "calculation number of 11"
                                                             << "bad_arguments";
        QTest::addRow("confirmar: stamp of another operator") << "confirmar"
                                                              << "stamp of another operator"
                                                              << "forbidden";
        QTest::addRow("confirmar: marked without a stamp") << "confirmar"
                                                           << "marked without a stamp"
                                                           << "bad_arguments";
        QTest::addRow("cancelar: service list of service codes") << "cancelar"
                                                                 << "service list of service codes"
                                                                 << "bad_arguments";
    }

    void badArguments()
    {
        QFETCH(QString, method);
        QFETCH(QString, fault);
        QFETCH(QString, code);
        const bool confirm = method == QLatin1String("confirmar");
        if (!confirm)
            approveDirectly(QStringLiteral("0002"), QStringLiteral("ALM01"));
        wire::DataPacket p = load(QStringLiteral("_0002_"));
        mark(p, {QStringLiteral("0002ALM01")}, seconds(QDateTime::currentDateTime()));
        const auto setField = [&](const QString &name, const Value &v) { p.rows[0][size_t(p.fieldIndex(name))] = v; };
        const auto removeField = [&](const QString &name) {
            const int i = p.fieldIndex(name);
            p.fields.removeAt(i);
            for (wire::Row &row : p.rows)
                row.erase(row.begin() + i);
        };
        // argument positions
        const int rows = 4, op = confirm ? 8 : 5;
        ValueList args = confirm
            ? confirmArgs(QStringLiteral("_0002_"), QStringLiteral("_0002ALM01_"), Value(), "obs")
            : ValueList{QStringLiteral("_0002_"), QStringLiteral("T"), month(), QStringLiteral("obs"), Value(),
                        QStringLiteral("ANA")};
        if (fault.startsWith(QLatin1String("general observation")))
            args[3] = QString(2001, QLatin1Char('o'));
        else if (fault == QLatin1String("month that is not a date"))
            args[2] = QStringLiteral("2024-02-30");
        else if (fault == QLatin1String("month as a number"))
            args[2] = 202403;
        else if (fault == QLatin1String("packet without IDMARCADO"))
            removeField(QStringLiteral("IDMARCADO"));
        else if (fault == QLatin1String("packet without CDFILIAL"))
            removeField(QStringLiteral("CDFILIAL"));
        else if (fault.startsWith(QLatin1String("row observation")))
            setField(QStringLiteral("DSOBSAPROCARDFILI"), QString(81, QLatin1Char('r')));
        else if (fault == QLatin1String("approval date as text")) {
            p.fields[p.fieldIndex(QStringLiteral("DTAPROCARDFILI"))].type = wire::FieldType::String;
            setField(QStringLiteral("DTAPROCARDFILI"), QStringLiteral("ontem"));
        } else if (fault == QLatin1String("branch list without delimiters"))
            args[0] = QStringLiteral("0002_0004");
        else if (fault == QLatin1String("branch of another operator"))
            args[0] = QStringLiteral("_0002_0003_");
        else if (fault == QLatin1String("another operator"))
            args[op] = QStringLiteral("BRUNO");
        else if (fault == QLatin1String("pending list of branch codes"))
            args[1] = QStringLiteral("_0002_");
        else if (fault == QLatin1String("pending list T"))
            args[1] = QStringLiteral("T");
        else if (fault == QLatin1String("restriction flag X"))
            args[7] = QStringLiteral("X");
        else if (fault == QLatin1String("calculation number of 11"))
            args[5] = QStringLiteral("00000000001");
        else if (fault == QLatin1String("stamp of another operator"))
            setField(QStringLiteral("CDOPERAPROCARDFILI"), QStringLiteral("BRUNO"));
        else if (fault == QLatin1String("marked without a stamp")) {
            setField(QStringLiteral("DTAPROCARDFILI"), Value());
            setField(QStringLiteral("CDOPERAPROCARDFILI"), Value());
        } else if (fault == QLatin1String("service list of service codes"))
            args[1] = QStringLiteral("_ALM01_");
        args[rows] = fault == QLatin1String("rows as text") ? Value(QStringLiteral("linhas")) : Value(p);

        const QStringList before = dump();
        const wire::Reply r = call(method, args);
        QCOMPARE(r.errorCode, code);
        QVERIFY(!r.errorMessage.isEmpty());
        QCOMPARE(dump(), before);
    }

    void concurrentConfirmations_data()
    {
        QTest::addColumn<bool>("halves");
        QTest::newRow("the same menus") << false;
        QTest::newRow("each session half of them") << true;
    }

    void concurrentConfirmations()
    {
        QFETCH(bool, halves);
        wire::DataPacket p = load(QStringLiteral("_0005_"));
        QCOMPARE(p.rows.size(), size_t(BigBranchMenus));
        QStringList menus, first, second;
        for (const wire::Row &row : p.rows) {
            menus << row[1].toText() + row[2].toText().trimmed();
            (menus.size() % 2 ? first : second) << menus.constLast();
        }
        wire::DataPacket pa = p, pb = p;
        mark(pa, halves ? first : menus, seconds(QDateTime::currentDateTime()));
        mark(pb, halves ? second : menus, seconds(QDateTime::currentDateTime()));
        const ValueList args = confirmArgs(QStringLiteral("_0005_"), pairs(halves ? first : menus), pa);
        const ValueList argsB = confirmArgs(QStringLiteral("_0005_"), pairs(halves ? second : menus), pb);

        TestClient a, b;
        QVERIFY(a.connectTo(m_fx->port()));
        QVERIFY(b.connectTo(m_fx->port()));
        const QString sa = login(a), sb = login(b);
        QVERIFY(!sa.isEmpty() && !sb.isEmpty());
        a.send(Module, QStringLiteral("confirmar"), args, sa);
        b.send(Module, QStringLiteral("confirmar"), argsB, sb);
        std::optional<wire::Reply> ra = a.readReply(60000), rb = b.readReply(60000);
        QVERIFY(ra && rb);
        // on a busy machine one call can wait longer than the lock timeout for the other's
        // rows: it answers "tente novamente" and, as a client would, is sent again
        QDeadlineTimer deadline(60000);
        for (auto [client, session, callArgs, reply] :
             {std::tuple{&a, sa, &args, &ra}, std::tuple{&b, sb, &argsB, &rb}}) {
            while (!(*reply)->ok() && (*reply)->errorMessage.contains(QLatin1String("tente novamente"))
                   && !deadline.hasExpired())
                *reply = client->call(Module, QStringLiteral("confirmar"), *callArgs, session);
        }
        QVERIFY2(ra->ok(), qPrintable(ra->errorMessage));
        QVERIFY2(rb->ok(), qPrintable(rb->errorMessage));
        QCOMPARE(ra->result.toArray().value(0).toText(), QString());
        QCOMPARE(rb->result.toArray().value(0).toText(), QString());
        QCOMPARE(approvedMenus(QStringLiteral("0005")).size(), BigBranchMenus);
        QCOMPARE(count("SELECT COUNT(*) FROM LOGAPROVCARD WHERE CDFILIAL = '0005'"), BigBranchMenus);
        QCOMPARE(count("SELECT COUNT(*) FROM (SELECT CDSERVFILI FROM LOGAPROVCARD GROUP BY CDSERVFILI"
                       " HAVING COUNT(*) > 1) x"),
                 0);
        // each session's reload shows every approval, the other's included
        for (auto [client, session] : {std::pair{&a, sa}, std::pair{&b, sb}}) {
            const wire::Reply r =
                client->call(Module, QStringLiteral("getDados"),
                             {QStringLiteral("_0005_"), QStringLiteral("T"), month(), QStringLiteral("ANA")}, session);
            QVERIFY(r.ok());
            const wire::DataPacket rows = r.result.toPacket();
            const int date = rows.fieldIndex(QStringLiteral("DTAPROCARDFILI"));
            QCOMPARE(std::count_if(rows.rows.begin(), rows.rows.end(),
                                   [date](const wire::Row &row) { return !row[size_t(date)].isNull(); }),
                     qsizetype(BigBranchMenus));
        }
    }

    // Menus held by another connection: a server that waits no longer than its lock timeout
    // answers "tente novamente" and stores nothing; once they are free the same call succeeds.
    void lockedMenus()
    {
        // The request is prepared once and sent twice, first against the lock and then without it,
        // so the lock is the one difference between the two outcomes.
        wire::DataPacket p = load(QStringLiteral("_0002_"));
        mark(p, {QStringLiteral("0002ALM01")}, seconds(QDateTime::currentDateTime()));
        const ValueList args = confirmArgs(QStringLiteral("_0002_"), QStringLiteral("_0002ALM01_"), p);

        // A second server on the same database with a short lock timeout. The fixture's own server
        // keeps its setting, and this one is stopped when the object goes out of scope.
        QProcessEnvironment env = m_fx->database().env();
        env.insert(QStringLiteral("PLANNING_DATABASE_LOCK_TIMEOUT"), QStringLiteral("300"));
        ServerProcess impatient;
        QVERIFY2(impatient.start(m_fx->database().args(), env), qPrintable(impatient.errorText()));
        TestClient c;
        QVERIFY(c.connectTo(impatient.port()));
        const QString session = login(c);
        QVERIFY(!session.isEmpty());

        // Login is already done at this point, so what the dump can show is the effect of the
        // refused call.
        const QStringList before = dump();
        {
            // The lock lasts as long as this block, so the refused call has to be sent and
            // answered inside it.
            server::Transaction holder(db());
            // Setting a column to its own value changes no data but makes SQLite take its write
            // lock, which covers the whole database. PostgreSQL can lock just the branch's rows
            // with FOR UPDATE.
            db().exec(db().dialect().isSqlite()
                          ? QStringLiteral("UPDATE CARDMES SET NRVERSAO = NRVERSAO WHERE CDFILIAL = '0002'")
                          : QStringLiteral("SELECT 1 FROM CARDMES WHERE CDFILIAL = '0002' FOR UPDATE"));
            QElapsedTimer t;
            t.start();
            const wire::Reply r = c.call(Module, QStringLiteral("confirmar"), args, session);
            QCOMPARE(r.errorCode, QString::fromLatin1(wire::ErrServer));
            QVERIFY2(r.errorMessage.contains(QLatin1String("tente novamente")), qPrintable(r.errorMessage));
            // Shows that the server gave up by itself; it cannot have waited for the lock to be
            // released, as the holder is still open here.
            QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        }
        QCOMPARE(dump(), before);

        // The same server, session and arguments as before, so the failed attempt must not have
        // left the session or the server's connection unusable.
        const wire::Reply r = c.call(Module, QStringLiteral("confirmar"), args, session);
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(r.result.toArray().value(0).toText(), QString());
        QCOMPARE(approvedMenus(QStringLiteral("0002")), QStringList{QStringLiteral("0002ALM01")});
    }

    void killedMidConfirmation()
    {
        wire::DataPacket p = load(QStringLiteral("_0005_"));
        QStringList menus;
        for (const wire::Row &row : p.rows)
            menus << row[1].toText() + row[2].toText().trimmed();
        mark(p, menus, seconds(QDateTime::currentDateTime()));
        const ValueList args = confirmArgs(QStringLiteral("_0005_"), pairs(menus), p, QStringLiteral("lote grande"));

        auto victim = std::make_unique<ServerProcess>();
        QVERIFY2(victim->start(m_fx->database().args(), m_fx->database().env()), qPrintable(victim->errorText()));
        TestClient c;
        QVERIFY(c.connectTo(victim->port()));
        const QString session = login(c);
        QVERIFY(!session.isEmpty());

        // Wait until the server is inside its write transaction: SQLite refuses another
        // writer, PostgreSQL shows a backend holding a transaction id. Three sightings in a
        // row, so that a session's own short update does not count.
        const QString watch = QStringLiteral("approval-watch-") + m_backend;
        bool killedInside = false;
        {
            QSqlDatabase w = QSqlDatabase::cloneDatabase(db().database(), watch);
            if (db().dialect().isSqlite())
                w.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            QVERIFY2(w.open(), qPrintable(w.lastError().text()));
            const auto writing = [&] {
                QSqlQuery q(w);
                if (db().dialect().isSqlite()) {
                    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
                        return true;
                    q.exec(QStringLiteral("ROLLBACK"));
                    return false;
                }
                q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
                                      " AND pid <> pg_backend_pid() AND backend_xid IS NOT NULL"));
                return q.next() && q.value(0).toInt() > 0;
            };
            c.send(Module, QStringLiteral("confirmar"), args, session);
            QElapsedTimer t;
            t.start();
            int seen = 0;
            while (t.elapsed() < 30000 && seen < 3) {
                seen = writing() ? seen + 1 : 0;
                QThread::usleep(500);
            }
            killedInside = seen == 3;
            victim.reset(); // SIGKILL
            w.close();
        }
        QSqlDatabase::removeDatabase(watch);
        QVERIFY2(killedInside, "the server was never seen inside its transaction");

        const int approved = int(approvedMenus(QStringLiteral("0005")).size());
        const int logged = count("SELECT COUNT(*) FROM LOGAPROVCARD WHERE CDFILIAL = '0005'");
        const int observed =
            count("SELECT COUNT(*) FROM CARDMES WHERE CDFILIAL = '0005' AND DSGERAPROCARDFILI IS NOT NULL");
        qInfo("after the kill: %d of %d menus approved, %d logged", approved, BigBranchMenus, logged);
        QVERIFY2(
            (approved == 0 && logged == 0 && observed == 0)
                || (approved == BigBranchMenus && logged == BigBranchMenus && observed == BigBranchMenus),
            qPrintable(QStringLiteral("%1 approved, %2 logged, %3 observed").arg(approved).arg(logged).arg(observed)));

        // The surviving server goes on serving the same menus. Until the dead server's backend
        // has gone, its row locks make the call answer "tente novamente" after the lock
        // timeout; the test tries again, as a client would, for up to a minute.
        wire::Reply r;
        QDeadlineTimer deadline(60000);
        for (int attempt = 1;; ++attempt) {
            m_client->send(Module, QStringLiteral("confirmar"), args, m_session);
            r = m_client->readReply(int(qMax<qint64>(1, deadline.remainingTime()))).value_or(wire::Reply());
            if (r.ok() || !r.errorMessage.contains(QLatin1String("tente novamente")) || deadline.hasExpired())
                break;
            qInfo("attempt %d: %s", attempt, qPrintable(r.errorMessage));
        }
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(approvedMenus(QStringLiteral("0005")).size(), BigBranchMenus);
        QCOMPARE(count("SELECT COUNT(*) FROM LOGAPROVCARD WHERE CDFILIAL = '0005'"), BigBranchMenus);
    }
};

// Runs the class under a QCoreApplication, so the tests need no display. The moc file is included
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Approval)
#include "tst_approval.moc"
