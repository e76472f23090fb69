// The read methods of the approval module, the cost types and the release grant, against the
// real planning-server on a small company, on SQLite and on PostgreSQL.

#include "backend_test.h"
#include "test_client.h"

#include "server/crypto.h"
#include "server/rdm/aprov_card_fili/release_grant.h"

#include "wire/packet.h"

#include <QTest>

#include <map>

using wire::FieldType;
using wire::Value;
using wire::ValueList;

// Needed for the month column of getDadosLists_data(), which holds dates, texts and a number.
Q_DECLARE_METATYPE(wire::Value)

namespace {

// The module that call() addresses unless a test names another.
const QString Module = QStringLiteral("PLA07600.rdmAprovCardFili");

// ANA works for 0002 and 0003 and may withdraw approvals; BRUNO, at headquarters, may also
// release menus outside the target; CAIO works for 0010 only and holds no right.
// In 03/2024 the lunch of 0002 (approved by ANA) plans meat on three days, against at most
// two, and no dessert, against at least one; its dinner breaks nothing.
const QStringList Company = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz'), ('0002', 'Campinas'),"
    " ('0003', 'Santos'), ('0010', 'Recife')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSEMAILOPER, DSHASHSENHA) VALUES"
    " ('ANA', 'Ana Teste', 'ana@campinas.example.com', '{HASH:senha da Ana}'),"
    " ('BRUNO', 'Bruno Gerente', 'bruno@matriz.example.com', '{HASH:senha do Bruno}'),"
    " ('CAIO', 'Caio Recife', NULL, '{HASH:senha do Caio}')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA'), ('0003', 'ANA'), ('0001', 'BRUNO'),"
    " ('0010', 'CAIO')",
    "INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('SUL', 'Região Sul'), ('NORTE', 'Região Norte'),"
    " ('VAZIO', 'Sem filiais')",
    "INSERT INTO FILIGRUP (CDGRUPFILI, CDFILIAL) VALUES ('SUL', '0002'), ('SUL', '0003'), ('NORTE', '0010')",
    "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('01', 'Gerentes'), ('03', 'Revisores')",
    "INSERT INTO OPERGRUP (CDGRUPOPER, CDOPERADOR) VALUES ('01', 'BRUNO'), ('03', 'ANA')",
    "INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('01', 'CANC_APROV_CARD'), ('01', 'LIBERA_CAR_FOR_META'),"
    " ('03', 'CANC_APROV_CARD')",
    "INSERT INTO AUTORIZACAO (CDAUTORIZACAO, CDGRUPOPER) VALUES ('LCMR', '01')",
    "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('02', 'Custo de reposição'), ('01', 'Custo médio')",
    "INSERT INTO PARAMPLANEJA (CDFILIAL, CDTIPOCUSTO, IDENVMAILCARD, IDRESTRAPROVCARD, IDCONSPROD, CDFILIMATR)"
    " VALUES ('0002', '02', 'S', 'S', 'SIM', '0001')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDSERVATIV, IDCARDDESCENTR) VALUES"
    " ('0002', 'ALM01', 'Almoço', 'S', 'S'), ('0002', 'JAN01', 'Jantar', 'S', 'S'),"
    " ('0002', 'CAF01', 'Café da manhã', 'N', 'S'), ('0003', 'ALM01', 'Almoço', 'S', 'S'),"
    " ('0003', 'LAN01', 'Lanche', 'S', 'N'), ('0010', 'ALM01', 'Almoço', 'S', 'S')",
    "INSERT INTO METACUSTO (CDFILIAL, CDSERVFILI, VRCUSTPADR, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA)"
    " VALUES ('0002', 'ALM01', 12.5, 3, 2)",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI, DTAPROCARDFILI, CDOPERAPROCARDFILI,"
    " DSOBSAPROCARDFILI, DSGERAPROCARDFILI, DTAPROCARDMATR) VALUES"
    " ('0002', 'ALM01', '2024-03-01', '2024-02-25', '2024-02-20T14:32:00', 'ANA', 'Sem peixe', 'Geral', NULL),"
    " ('0002', 'JAN01', '2024-03-01', '2024-02-25', NULL, NULL, NULL, NULL, '2024-02-10T09:00:00'),"
    " ('0002', 'CAF01', '2024-03-01', '2024-02-25', NULL, NULL, NULL, NULL, NULL),"
    " ('0003', 'ALM01', '2024-03-01', '2024-02-25', NULL, NULL, NULL, NULL, NULL),"
    " ('0003', 'LAN01', '2024-03-01', '2024-02-25', NULL, NULL, NULL, NULL, NULL),"
    " ('0010', 'ALM01', '2024-03-01', '2024-02-25', NULL, NULL, NULL, NULL, NULL),"
    " ('0003', 'ALM01', '2024-04-01', '2024-03-25', NULL, NULL, NULL, NULL, NULL),"
    " ('0002', 'ALM01', '2024-02-01', '2024-01-25', NULL, NULL, NULL, NULL, NULL),"
    " ('0010', 'ALM01', '2024-06-01', '2024-05-25', NULL, NULL, NULL, NULL, NULL)",
    "INSERT INTO CATEPROD (CDCATEPROD, NMCATEPROD) VALUES ('CARNE', 'Carnes'), ('SOBR', 'Sobremesas')",
    "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('P1', 'Picanha', 'CARNE', 'KG'),"
    " ('P2', 'Pudim', 'SOBR', 'KG'), ('P3', 'Costela', 'CARNE', 'KG')",
    "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO) VALUES"
    " ('0002', 'ALM01', '2024-03-01', '2024-03-01', 'P1', 0.2, 100),"
    " ('0002', 'ALM01', '2024-03-01', '2024-03-02', 'P1', 0.2, 100),"
    " ('0002', 'ALM01', '2024-03-01', '2024-03-02', 'P3', 0.1, 100),"
    " ('0002', 'ALM01', '2024-03-01', '2024-03-04', 'P3', 0.2, 100),"
    " ('0002', 'JAN01', '2024-03-01', '2024-03-01', 'P2', 0.1, 50)",
    "INSERT INTO RESTRCONTR (CDFILIAL, CDSERVFILI, IDTIPORESTR, CDCATEPROD, CDPRODUTO, QTLIMITE, DSRESTRCONTR) VALUES"
    " ('0002', 'ALM01', 'A', 'CARNE', NULL, 2, 'Carne vermelha no máximo 2 dias'),"
    " ('0002', 'ALM01', 'P', NULL, 'P2', NULL, 'Pudim proibido'),"
    " ('0002', 'ALM01', 'O', 'SOBR', NULL, 1, 'Sobremesa ao menos 1 dia'),"
    " ('0002', 'JAN01', 'A', 'CARNE', NULL, 5, 'Carne no máximo 5 dias'),"
    " ('0002', 'JAN01', 'O', NULL, 'P2', 1, 'Pudim ao menos 1 dia')",
};

// The clear passwords behind the {HASH:...} marks in Company. Both places have to hold the same
// text, or the logins fail.
const std::map<QString, QString> Passwords = {
    {QStringLiteral("ANA"), QStringLiteral("senha da Ana")},
    {QStringLiteral("BRUNO"), QStringLiteral("senha do Bruno")},
    {QStringLiteral("CAIO"), QStringLiteral("senha do Caio")},
};

// The texts of one field, one for each row. An unknown field gives "<no field>" for each row, so a
// comparison fails readably; a packet without rows gives an empty list whether or not the field
// exists.
QStringList column(const wire::DataPacket &p, const QString &name)
{
    QStringList out;
    const int i = p.fieldIndex(name);
    for (const wire::Row &r : p.rows)
        out << (i < 0 ? QStringLiteral("<no field>") : r[size_t(i)].toText());
    return out;
}

} // namespace

// The expected results are worked out by hand from the rows of Company, so changing one row there
// can change what several tests expect. Most calls go out as ANA, whose two branches and single
// right mark the border between what is answered and what is forbidden. Functions ending in _data
// hold the cases, and an empty error there means that the call must succeed.
class tst_ReadMethods : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return Company; }

    // Sends one request as the given operator. The operator must be in Passwords, since at()
    // throws for an unknown key.
    wire::Reply call(const QString &op, const QString &method, const ValueList &args, const QString &module = Module)
    {
        return callAs(op, Passwords.at(op), module, method, args);
    }

private Q_SLOTS:
    // ANA gets true through group 03, which holds CANC_APROV_CARD; CAIO belongs to no group and
    // gets false.
    void verificaAcessoOper()
    {
        const wire::Reply ana =
            call(QStringLiteral("ANA"), QStringLiteral("verificaAcessoOper"), {QStringLiteral("ANA")});
        QVERIFY2(ana.ok(), qPrintable(ana.errorMessage));
        QCOMPARE(ana.result, Value(true));
        const wire::Reply caio =
            call(QStringLiteral("CAIO"), QStringLiteral("verificaAcessoOper"), {QStringLiteral("CAIO")});
        QCOMPARE(caio.result, Value(false));
        // Asking about another operator is refused outright, and not answered with that operator's
        // rights.
        const wire::Reply other =
            call(QStringLiteral("CAIO"), QStringLiteral("verificaAcessoOper"), {QStringLiteral("ANA")});
        QCOMPARE(other.errorCode, QStringLiteral("forbidden"));
    }

    // The answer is a pair: a packet with the cost type's code and, beside it, the type's name.
    // For 0002 the code 02 comes from PARAMPLANEJA and "Custo de reposição" from TIPOCUSTO.
    void getParametros()
    {
        const wire::Reply r = call(QStringLiteral("ANA"), QStringLiteral("getParametros"),
                                   {QStringLiteral("0002"), QStringLiteral("pt-BR")});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const ValueList a = r.result.toArray();
        QCOMPARE(a.size(), 2);
        const wire::DataPacket p = a[0].toPacket();
        QCOMPARE(p.fields, (QList<wire::FieldDef>{{QStringLiteral("CDTIPOCUSTO"), FieldType::String, 2}}));
        QCOMPARE(column(p, QStringLiteral("CDTIPOCUSTO")), QStringList{QStringLiteral("02")});
        QCOMPARE(a[1], Value(QStringLiteral("Custo de reposição")));

        // no planning parameters: a text answer, not an error reply
        const wire::Reply none = call(QStringLiteral("ANA"), QStringLiteral("getParametros"),
                                      {QStringLiteral("0003"), QStringLiteral("pt-BR")});
        QVERIFY(none.ok());
        // The reply is ok and holds a text where the pair would be, so a caller has to look at the
        // type of the result to tell the two apart.
        QCOMPARE(none.result, Value(QStringLiteral("Parâmetros do planejamento não cadastrados para a filial 0003.")));

        // Branch 0010 exists but is linked to CAIO only. The message names both the branch and the
        // operator.
        const wire::Reply foreign = call(QStringLiteral("ANA"), QStringLiteral("getParametros"),
                                         {QStringLiteral("0010"), QStringLiteral("pt-BR")});
        QCOMPARE(foreign.errorCode, QStringLiteral("forbidden"));
        QCOMPARE(foreign.errorMessage, QStringLiteral("Filial 0010 não está liberada para o operador ANA."));
    }

    // SUL holds 0002 and 0003, both ANA's. NORTE holds only 0010 and VAZIO has no branch, so
    // neither may appear.
    void groupsAndBranches()
    {
        const wire::Reply g = call(QStringLiteral("ANA"), QStringLiteral("GetGrupFili"), {});
        QVERIFY2(g.ok(), qPrintable(g.errorMessage));
        const wire::DataPacket groups = g.result.toPacket();
        QCOMPARE(groups.fields.size(), 2);
        QCOMPARE(groups.fields[0], (wire::FieldDef{QStringLiteral("CDGRUPFILI"), FieldType::String, 10}));
        QCOMPARE(groups.fields[1], (wire::FieldDef{QStringLiteral("NMGRUPFILI"), FieldType::String, 40}));
        // only groups holding one of ANA's branches, codes filled out to their width
        QCOMPARE(column(groups, QStringLiteral("CDGRUPFILI")), QStringList{QStringLiteral("SUL       ")});
    }

    // The first argument "T" asks for all of the operator's branches; otherwise the group decides.
    void getFilial_data()
    {
        QTest::addColumn<QString>("all");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("branches");
        const QStringList mine = {QStringLiteral("0002"), QStringLiteral("0003")};
        QTest::newRow("all") << "T"
                             << "" << mine;
        // The code may come back at its full width, as GetGrupFili gives it, or as typed. Trailing
        // blanks make no difference.
        QTest::newRow("group filled out") << ""
                                          << "SUL       " << mine;
        QTest::newRow("group as typed") << ""
                                        << "SUL" << mine;
        // A group without any of ANA's branches gives an empty list and not an error, exactly as
        // an unknown group does.
        QTest::newRow("group of another operator's branches") << ""
                                                              << "NORTE" << QStringList();
        QTest::newRow("unknown group") << ""
                                       << "NADA" << QStringList();
    }

    void getFilial()
    {
        QFETCH(QString, all);
        QFETCH(QString, group);
        QFETCH(QStringList, branches);
        const wire::Reply r =
            call(QStringLiteral("ANA"), QStringLiteral("getFilial"), {all, group, QStringLiteral("ANA")});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const wire::DataPacket p = r.result.toPacket();
        QCOMPARE(p.fields.size(), 3);
        QCOMPARE(p.fields[0].name, QStringLiteral("IDMARCADO"));
        QCOMPARE(p.fields[1], (wire::FieldDef{QStringLiteral("CDFILIAL"), FieldType::String, 4}));
        QCOMPARE(p.fields[2], (wire::FieldDef{QStringLiteral("NMFILIAL"), FieldType::String, 30}));
        // The order counts too: the codes have to come in ascending order.
        QCOMPARE(column(p, QStringLiteral("CDFILIAL")), branches);
        // No branch starts out marked.
        for (const QString &mark : column(p, QStringLiteral("IDMARCADO")))
            QCOMPARE(mark, QStringLiteral("N"));
    }

    // Both lists are framed and separated by underscores, and "T" stands for everything the
    // operator may see. A service is written as the four characters of its branch followed by its
    // own five, as in 0002JAN01. Months are expected newest first and once each, however many
    // menus share them.
    void getMesCardapio_data()
    {
        QTest::addColumn<QString>("branches");
        QTest::addColumn<QString>("services");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("months");
        // inactive services, services without decentralised menus and CAIO's branch never count
        QTest::newRow("all") << "T"
                             << "T"
                             << "" << QStringList{"04/2024", "03/2024", "02/2024"};
        // 0002 has menus for February and March; April is planned only in 0003, so it drops out.
        QTest::newRow("one branch in a list") << "_0002_"
                                              << "T"
                                              << "" << QStringList{"03/2024", "02/2024"};
        QTest::newRow("one bare branch code") << "0003"
                                              << "T"
                                              << "" << QStringList{"04/2024", "03/2024"};
        // The dinner of 0002 has March and the lunch of 0003 has March and April. February belongs
        // to the lunch of 0002, which is not picked.
        QTest::newRow("services") << "T"
                                  << "_0002JAN01_0003ALM01_"
                                  << "" << QStringList{"04/2024", "03/2024"};
        // A menu has to match both lists. Both branches are ANA's, so the outcome is an empty list
        // and not a refusal.
        QTest::newRow("service outside the branches") << "_0002_"
                                                      << "_0003ALM01_"
                                                      << "" << QStringList();
        // A single underscore is a list with nothing in it. It selects nothing and does not fall
        // back to all branches.
        QTest::newRow("empty list") << "_"
                                    << "T"
                                    << "" << QStringList();
        // One branch that is not the operator's refuses the whole call; it is not quietly left out
        // while 0002 is answered.
        QTest::newRow("branch not linked") << "_0002_0010_"
                                           << "T"
                                           << "forbidden" << QStringList();
        // The branch inside a service code is checked as well, even when the branch list is "T".
        QTest::newRow("service of a branch not linked") << "T"
                                                        << "_0010ALM01_"
                                                        << "forbidden" << QStringList();
        QTest::newRow("list without delimiters") << "0002_0003"
                                                 << "T"
                                                 << "bad_arguments" << QStringList();
        // An item that is not a branch code is turned away as a bad argument, so text of this kind
        // gets an error and no rows.
        QTest::newRow("quote in a list") << "_0002_' OR '1'='1_"
                                         << "T"
                                         << "bad_arguments" << QStringList();
        // 0002ALM1 has eight characters where a branch and a service make nine.
        QTest::newRow("service code of another width") << "T"
                                                       << "_0002ALM1_"
                                                       << "bad_arguments" << QStringList();
    }

    void getMesCardapio()
    {
        QFETCH(QString, branches);
        QFETCH(QString, services);
        QFETCH(QString, error);
        QFETCH(QStringList, months);
        const wire::Reply r =
            call(QStringLiteral("ANA"), QStringLiteral("getMesCardapio"), {branches, services, QStringLiteral("ANA")});
        // A successful reply has an empty error code, so one comparison serves both kinds of case.
        QCOMPARE(r.errorCode, error);
        if (!error.isEmpty())
            return;
        const wire::DataPacket p = r.result.toPacket();
        // The month is sent twice, as text to read and as a date-time. Text does not sort by time:
        // "12/2023" would come after "02/2024".
        QCOMPARE(p.fields,
                 (QList<wire::FieldDef>{{QStringLiteral("DTMESCARD"), FieldType::String, 18},
                                        {QStringLiteral("DTORDENA"), FieldType::DateTime, 0}}));
        QCOMPARE(column(p, QStringLiteral("DTMESCARD")), months);
        // Both forms must name the same month, and the date-time must be midnight of its first
        // day.
        for (const wire::Row &row : p.rows) {
            QCOMPARE(row[1].type(), Value::Type::DateTime);
            QCOMPARE(row[1].toDateTime().time(), QTime(0, 0));
            QCOMPARE(row[1].toDate().day(), 1);
            QCOMPARE(row[1].toDate().toString(QStringLiteral("MM/yyyy")), row[0].toText());
        }
    }

    // Three of the six March menus are left. The breakfast of 0002 is inactive, the snack of 0003
    // has no decentralised menu, and the lunch of 0010 is at a branch ANA does not have.
    void getDadosRows()
    {
        // any day of the month names the month
        const wire::Reply r =
            call(QStringLiteral("ANA"), QStringLiteral("getDados"),
                 {QStringLiteral("T"), QStringLiteral("T"), QDate(2024, 3, 17), QStringLiteral("ANA")});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const wire::DataPacket p = r.result.toPacket();

        using F = FieldType;
        const quint16 none = 0, dflt = wire::DefaultProviderFlags;
        // The names, types, widths, flags and order of the fields are all part of what is
        // compared, so adding or moving a column in the reply means changing this list.
        const QList<wire::FieldDef> expected = {
            {"IDMARCADO", F::FixedString, 1, none},
            {"CDFILIAL", F::String, 4, dflt},
            {"CDSERVFILI", F::String, 5, none},
            {"NMSERVICO", F::String, 40, none},
            {"DTLIMAPROVFILI", F::DateTime, 0, none},
            {"DTAPROCARDFILI", F::DateTime, 0, none},
            {"CDOPERAPROCARDFILI", F::String, 12, none},
            {"NMOPERADOR", F::String, 40, none},
            {"DSOBSAPROCARDFILI", F::String, 80, none},
            {"DTMESCARDAPROV", F::DateTime, 0, dflt},
            {"DTAPROCARDMATR", F::DateTime, 0, dflt},
            {"DSGERAPROCARDFILI", F::String, 2000, dflt},
            {"VRPEMAXDIFPLAPA", F::Float, 0, dflt},
            {"VRPEMINDIFPLAPA", F::Float, 0, dflt},
            {"IDCONSPROD", F::String, 3, quint16(dflt | wire::Hidden)},
            {"IDRESTRAPROVCARD", F::String, 1, dflt},
            {"IDALTAPOSAPROV", F::String, 1, quint16(wire::Hidden)},
        };
        QCOMPARE(p.fields, expected);

        // Rows come by branch and then by service.
        QCOMPARE(column(p, QStringLiteral("CDFILIAL")), (QStringList{"0002", "0002", "0003"}));
        QCOMPARE(column(p, QStringLiteral("CDSERVFILI")), (QStringList{"ALM01", "JAN01", "ALM01"}));

        // Looks a value up by field name, so the checks below do not depend on positions. The name
        // must be in the packet, which the comparison with expected has already made certain.
        const auto v = [&](int row, const char *name) {
            return p.rows[size_t(row)][size_t(p.fieldIndex(QLatin1String(name)))];
        };
        QCOMPARE(v(0, "IDMARCADO"), Value("N"));
        QCOMPARE(v(0, "NMSERVICO"), Value(QStringLiteral("Almoço")));
        QCOMPARE(v(0, "DTLIMAPROVFILI").toDateTime(), QDateTime(QDate(2024, 2, 25), QTime(0, 0)));
        // The time of day has to survive, unlike the deadline above, which is stored as a plain
        // date and comes back as midnight.
        QCOMPARE(v(0, "DTAPROCARDFILI").toDateTime(), QDateTime(QDate(2024, 2, 20), QTime(14, 32)));
        QCOMPARE(v(0, "CDOPERAPROCARDFILI"), Value("ANA"));
        // CARDMES stores only the approver's code; the name comes from OPERADOR.
        QCOMPARE(v(0, "NMOPERADOR"), Value("Ana Teste"));
        QCOMPARE(v(0, "DSOBSAPROCARDFILI"), Value("Sem peixe"));
        QCOMPARE(v(0, "DTMESCARDAPROV").toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
        QVERIFY(v(0, "DTAPROCARDMATR").isNull());
        QCOMPARE(v(0, "DSGERAPROCARDFILI"), Value("Geral"));
        // The two limits come from METACUSTO, which has a row for this service alone.
        QCOMPARE(v(0, "VRPEMAXDIFPLAPA"), Value(3.0));
        QCOMPARE(v(0, "VRPEMINDIFPLAPA"), Value(2.0));
        QCOMPARE(v(0, "IDCONSPROD"), Value("SIM"));
        QCOMPARE(v(0, "IDRESTRAPROVCARD"), Value("S"));

        // The branch has not approved the dinner, so there is neither a date nor an approver's
        // name, although headquarters has its own date on the same menu.
        QVERIFY(v(1, "DTAPROCARDFILI").isNull());
        QVERIFY(v(1, "NMOPERADOR").isNull());
        QCOMPARE(v(1, "DTAPROCARDMATR").toDateTime(), QDateTime(QDate(2024, 2, 10), QTime(9, 0)));
        QVERIFY(v(1, "VRPEMAXDIFPLAPA").isNull()); // no target

        // a branch without planning parameters
        QCOMPARE(v(2, "IDCONSPROD"), Value("XXX"));
        QCOMPARE(v(2, "IDRESTRAPROVCARD"), Value("N"));
    }

    // The month is a Value because the method is tried with dates, with text and with a number.
    void getDadosLists_data()
    {
        QTest::addColumn<QString>("branches");
        QTest::addColumn<QString>("services");
        QTest::addColumn<Value>("month");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("rows"); // CDFILIAL + CDSERVFILI
        const Value march(QDate(2024, 3, 1));
        QTest::newRow("branch list") << "_0003_"
                                     << "T" << march << "" << QStringList{"0003ALM01"};
        // Lists of several branches and services together. The lunch of 0002 is not picked and
        // must not appear.
        QTest::newRow("branch list as the multi-pick writes it")
            << "_0002_0003_"
            << "_0002JAN01_0003ALM01_" << march << "" << QStringList{"0002JAN01", "0003ALM01"};
        // The last day of April still names April, where only the lunch of 0003 has a menu.
        QTest::newRow("month as ISO text") << "_0003_"
                                           << "T" << Value("2024-04-30") << "" << QStringList{"0003ALM01"};
        // A valid month without menus gives no rows and no error.
        QTest::newRow("month without menus") << "T"
                                             << "T" << Value(QDate(2023, 1, 1)) << "" << QStringList();
        QTest::newRow("no service picked") << "T"
                                           << "_" << march << "" << QStringList();
        QTest::newRow("branch not linked") << "_0010_"
                                           << "T" << march << "forbidden" << QStringList();
        // The text has the right form, but February has no 30th, so it must be refused and not
        // moved into March.
        QTest::newRow("date that is not a date") << "T"
                                                 << "T" << Value("2024-02-30") << "bad_arguments" << QStringList();
        QTest::newRow("month as a number") << "T"
                                           << "T" << Value(202403) << "bad_arguments" << QStringList();
        // An empty text is a bad argument, whereas "_" is a valid list of nothing.
        QTest::newRow("empty branch list") << ""
                                           << "T" << march << "bad_arguments" << QStringList();
    }

    void getDadosLists()
    {
        QFETCH(QString, branches);
        QFETCH(QString, services);
        QFETCH(Value, month);
        QFETCH(QString, error);
        QFETCH(QStringList, rows);
        const wire::Reply r =
            call(QStringLiteral("ANA"), QStringLiteral("getDados"), {branches, services, month, QStringLiteral("ANA")});
        QCOMPARE(r.errorCode, error);
        if (!error.isEmpty())
            return;
        const wire::DataPacket p = r.result.toPacket();
        QStringList keys;
        // Reads the branch and the service by position, relying on the field order that
        // getDadosRows() checks.
        for (const wire::Row &row : p.rows)
            keys << row[1].toText() + row[2].toText();
        // The order of the rows is compared as well.
        QCOMPARE(keys, rows);
    }

    // The days are counted from ITEMCARD. The lunch plans meat on 1, 2 and 4 March: four items but
    // three days, since the two on the 2nd count once. Against a limit of 2 that gives "A 3 2 S".
    // The pudding is never planned at lunch, so the ban holds, with no limit to show: "P 0 - N".
    // The dessert is planned on no day where one is required: "O 0 1 S".
    void restrictions_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("breaks");
        // kind, planned days, limit, broken
        QTest::addColumn<QStringList>("detail");
        const QDate march(2024, 3, 1);
        QTest::newRow("meat too often, no dessert")
            << "0002"
            << "ALM01" << march << "" << true << QStringList{"A 3 2 S", "P 0 - N", "O 0 1 S"};
        // The dinner has no meat, within its limit of 5, and the pudding on one day, which meets
        // the required minimum of 1. The 20th stands for the whole month, as in getDados.
        QTest::newRow("within its limits")
            << "0002"
            << "JAN01" << QDate(2024, 3, 20) << "" << false << QStringList{"A 0 5 N", "O 1 1 N"};
        // The lunch of 0003 has a March menu but no restrictions, so nothing can be broken.
        QTest::newRow("no restrictions") << "0003"
                                         << "ALM01" << march << "" << false << QStringList();
        // Without a menu there is nothing to judge. That is an error, and must not look like a
        // menu that breaks nothing.
        QTest::newRow("no menu that month")
            << "0003"
            << "ALM01" << QDate(2024, 5, 1) << "bad_arguments" << false << QStringList();
        QTest::newRow("branch not linked") << "0010"
                                           << "ALM01" << march << "forbidden" << false << QStringList();
    }

    // Asks both methods the same question. The yes or no of GetRestricoes has to fit the detail:
    // true when some line is marked S, false when none is. Both must also refuse in the same
    // cases.
    void restrictions()
    {
        QFETCH(QString, branch);
        QFETCH(QString, service);
        QFETCH(QDate, month);
        QFETCH(QString, error);
        QFETCH(bool, breaks);
        QFETCH(QStringList, detail);
        const wire::Reply r = call(QStringLiteral("ANA"), QStringLiteral("GetRestricoes"), {branch, service, month});
        QCOMPARE(r.errorCode, error);
        const wire::Reply d =
            call(QStringLiteral("ANA"), QStringLiteral("GetDetalheRestricoes"), {branch, service, month});
        QCOMPARE(d.errorCode, error);
        if (!error.isEmpty())
            return;
        QCOMPARE(r.result, Value(breaks));
        const wire::DataPacket p = d.result.toPacket();
        QStringList got;
        for (const wire::Row &row : p.rows) {
            const auto f = [&](const char *name) { return row[size_t(p.fieldIndex(QLatin1String(name)))]; };
            // A missing limit is shown as "-", which keeps it apart from a limit of 0.
            got << QStringLiteral("%1 %2 %3 %4")
                       .arg(f("IDTIPORESTR").toText(), f("QTPLANEJADO").toText(),
                            f("QTLIMITE").isNull() ? QStringLiteral("-") : f("QTLIMITE").toText(),
                            f("IDINFRINGIDA").toText());
            QVERIFY(!f("DSRESTRCONTR").toText().isEmpty());
        }
        QCOMPARE(got, detail);
    }

    // Reads the row of 0002 in PARAMPLANEJA, with the mail setting and the headquarters branch.
    void planningParameters()
    {
        const wire::Reply r = call(QStringLiteral("ANA"), QStringLiteral("GetParamPlaneja"), {QStringLiteral("0002")});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const wire::DataPacket p = r.result.toPacket();
        QCOMPARE(column(p, QStringLiteral("IDENVMAILCARD")), QStringList{QStringLiteral("S")});
        QCOMPARE(column(p, QStringLiteral("CDFILIMATR")), QStringList{QStringLiteral("0001")});
        QCOMPARE(p.fields[p.fieldIndex(QStringLiteral("IDENVMAILCARD"))].size, 1);

        // no parameters: a packet without rows, which the screen reads as "no mail"
        const wire::Reply none =
            call(QStringLiteral("ANA"), QStringLiteral("GetParamPlaneja"), {QStringLiteral("0003")});
        QVERIFY(none.ok());
        QVERIFY(none.result.toPacket().rows.empty());
        // The field has to be there even without rows, so that it can be looked up by name in an
        // empty packet.
        QVERIFY(none.result.toPacket().fieldIndex(QStringLiteral("IDENVMAILCARD")) >= 0);

        // A branch that is not ANA's is refused; an empty packet there would look the same as a
        // branch without parameters.
        QCOMPARE(call(QStringLiteral("ANA"), QStringLiteral("GetParamPlaneja"), {QStringLiteral("0010")}).errorCode,
                 QStringLiteral("forbidden"));
    }

    // The scheme LCMR leads to group 01. ANA may read that although she is not in the group
    // herself, and a scheme that does not exist gives an empty packet.
    void releaseSchemesAndCostTypes()
    {
        const wire::Reply lcmr =
            call(QStringLiteral("ANA"), QStringLiteral("getAutorizacao"), {QStringLiteral("LCMR")});
        QVERIFY2(lcmr.ok(), qPrintable(lcmr.errorMessage));
        QCOMPARE(lcmr.result.toPacket().fields,
                 (QList<wire::FieldDef>{{QStringLiteral("CDGRUPOPER"), FieldType::String, 2}}));
        QCOMPARE(column(lcmr.result.toPacket(), QStringLiteral("CDGRUPOPER")), QStringList{QStringLiteral("01")});
        const wire::Reply unknown =
            call(QStringLiteral("ANA"), QStringLiteral("getAutorizacao"), {QStringLiteral("XXXX")});
        QVERIFY(unknown.ok());
        QVERIFY(unknown.result.toPacket().rows.empty());

        // This method belongs to another module, so the default of call() is replaced.
        const wire::Reply types =
            call(QStringLiteral("ANA"), QStringLiteral("GetTiposCusto"), {}, QStringLiteral("Cus00000.rdmCustProd"));
        QVERIFY2(types.ok(), qPrintable(types.errorMessage));
        // The fixture inserts 02 before 01, so this order shows that the reply is sorted by code.
        QCOMPARE(column(types.result.toPacket(), QStringLiteral("CDTIPOCUSTO")), (QStringList{"01", "02"}));
        QCOMPARE(column(types.result.toPacket(), QStringLiteral("NMTIPOCUSTO")),
                 (QStringList{QStringLiteral("Custo médio"), QStringLiteral("Custo de reposição")}));
    }

    // In each case CAIO, who holds no right, asks for the release and the grantor's credentials go
    // with the request.
    void releaseGrant_data()
    {
        QTest::addColumn<QString>("grantor");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // The password is a valid one, but it belongs to ANA and not to the operator named.
        QTest::newRow("wrong password") << "BRUNO"
                                        << "senha da Ana"
                                        << "forbidden";
        QTest::newRow("unknown operator") << "NINGUEM"
                                          << "senha do Bruno"
                                          << "forbidden";
        // The credentials are right, but ANA's group holds only CANC_APROV_CARD and she cannot
        // grant what she does not have.
        QTest::newRow("operator without the right") << "ANA"
                                                    << "senha da Ana"
                                                    << "forbidden";
        // BRUNO filled out with blanks to twelve characters, the width of the operator code in the
        // packets.
        QTest::newRow("manager, code filled out") << "BRUNO       "
                                                  << "senha do Bruno"
                                                  << "";
        QTest::newRow("manager, code typed in lower case") << "bruno"
                                                           << "senha do Bruno"
                                                           << "";
    }

    // Checks each outcome twice: in the reply and in the store, where sessionHoldsGrant() looks
    // for the right under the session's digest. A refused request must leave nothing there.
    void releaseGrant()
    {
        QFETCH(QString, grantor);
        QFETCH(QString, password);
        QFETCH(QString, error);
        const QString right = QStringLiteral("LIBERA_CAR_FOR_META");
        // a session of its own for each case, so that an earlier grant does not count
        TestClient c;
        // Uses a client directly instead of call(), because the token has to be kept for the
        // lookup, the second request and the logout.
        QVERIFY(c.connectTo(fixture().port()));
        const QString token = c.login(QStringLiteral("CAIO"), Passwords.at(QStringLiteral("CAIO")));
        QVERIFY(!token.isEmpty());
        // Grants are looked up by the digest of the token and not by the token itself.
        const QString digest = server::crypto::tokenDigest(token);

        const wire::Reply r = c.call(Module, QStringLiteral("Autoriza"), {grantor, password, right}, token);
        QCOMPARE(r.errorCode, error);
        QCOMPARE(server::sessionHoldsGrant(fixture().storage(), digest, right), error.isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(r.result, Value(true));
            // BRUNO's group holds this right too, but only the one asked for may be granted.
            QVERIFY(!server::sessionHoldsGrant(fixture().storage(), digest, QStringLiteral("CANC_APROV_CARD")));
            // the grant belongs to that session only, and ends with it
            TestClient other;
            QVERIFY(other.connectTo(fixture().port()));
            // The same operator signs in a second time. The new session must not share the grant,
            // which shows that it hangs on the session and not on CAIO.
            const QString otherToken = other.login(QStringLiteral("CAIO"), Passwords.at(QStringLiteral("CAIO")));
            QVERIFY(!server::sessionHoldsGrant(fixture().storage(), server::crypto::tokenDigest(otherToken), right));
            QVERIFY(c.call(QStringLiteral("Session"), QStringLiteral("logout"), {}, token).ok());
            // The digest is the same as before the logout, so the only thing that has changed is
            // that the session has ended.
            QVERIFY(!server::sessionHoldsGrant(fixture().storage(), digest, right));
        } else {
            QVERIFY(!r.errorMessage.isEmpty());
            // The password that was typed must not come back in the message.
            QVERIFY(!r.errorMessage.contains(password));
        }
    }

    // The manager and the password are both right here, so only the name of the right can cause
    // the refusal. It counts as a bad argument and not as forbidden.
    void releaseGrantOfAnUnknownRight()
    {
        const wire::Reply r =
            call(QStringLiteral("CAIO"), QStringLiteral("Autoriza"),
                 {QStringLiteral("BRUNO"), QStringLiteral("senha do Bruno"), QStringLiteral("QUALQUER")});
        QCOMPARE(r.errorCode, QStringLiteral("bad_arguments"));
    }
};

QTEST_GUILESS_MAIN(tst_ReadMethods)
#include "tst_read_methods.moc"
