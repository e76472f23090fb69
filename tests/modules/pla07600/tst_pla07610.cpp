// The approval-log report screen PLA07610 on the real server and database: its report
// parameters, the three definitions rendered to PDF, CSV and .xlsx and read back, the field
// checks and a missing definition, and the way in from the approval screen's print button.

#include "host/data/data_source.h"
#include "approval_screen_parts.h"

#include "Cli_pla07610.h"
#include "approval_screen_test.h"
#include "modal_answer.h"
#include "report_readback.h"

#include "host/report/report_params.h"
#include "host/ui/report/report_designer.h"
#include "host/ui/report/report_edit_dialog.h"
#include "host/report/report_definition.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QComboBox>
#include <QPrintPreviewWidget>
#include <QRadioButton>
#include <QScopeGuard>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

using host::report::ReportParams;
using pla07600::TfrmLogAprovCard;

namespace {

// March 2024 of branch 0001: three services, four log events of ANA and BIA; 0001/00001 is
// approved (its menu has the approval stamp), 0001/00004 is not; branch 0002 has an event too.
QStringList logRows()
{
    // Builds one log insert for March 2024. An empty client time or remark becomes NULL instead of
    // an empty string, which is how the withdrawal row gets its missing client stamp. The remark
    // is read as UTF-8 because it carries accents, while the other arguments are plain ASCII codes
    // and times. The values go between quotes as they are, so none may contain an apostrophe.
    const auto log = [](const char *branch, const char *service, char action, const char *op, const char *server,
                        const char *client, const char *obs) {
        // All seven values go into one arg() call, which replaces the placeholders in a single
        // pass. With chained calls, a percent sign and digit inside a remark could be taken for a
        // later placeholder.
        return QStringLiteral(
                   "INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR,"
                   " DTCLIENTE, DSOBSAPROCARDFILI) VALUES ('%1', '%2', '2024-03-01', '%3', '%4', '%5', %6, %7)")
            .arg(QString::fromLatin1(branch), QString::fromLatin1(service), QString(QLatin1Char(action)),
                 QString::fromLatin1(op), QString::fromLatin1(server),
                 *client ? QStringLiteral("'%1'").arg(QString::fromLatin1(client)) : QStringLiteral("NULL"),
                 *obs ? QStringLiteral("'%1'").arg(QString::fromUtf8(obs)) : QStringLiteral("NULL"));
    };
    // The statements run on top of the base company data, and their order matters: writing
    // ITEMCARD leaves rows in HISTITEMCARD, so the delete has to stay last, or the approvals would
    // be reported as changed afterwards. With ARROZ at 2,00 a unit, 2 and 4 units a head cost 4,00
    // and 8,00. At 100 meals on each day they average 6,00, which is 20 % over the standard of
    // 5,00.
    return {
        "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES ('0001', '00004', '2024-03-01', '2024-03-15')",
        "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES ('0002', '00001', '2024-03-01', '2024-03-15')",
        log("0001", "00001", 'A', "ANA", "2024-03-15T14:32:05", "2024-03-15T14:32:00", "Aprovado sem ressalvas"),
        log("0001", "00001", 'C', "BIA", "2024-03-16T09:00:00", "", "Revisão da guarnição"),
        log("0001", "00001", 'A', "ANA", "2024-03-16T10:00:00", "2024-03-16T09:59:58", ""),
        log("0001", "00004", 'A', "BIA", "2024-03-10T08:00:00", "2024-03-10T07:59:00", ""),
        log("0002", "00001", 'A', "ANA", "2024-03-11T08:00:00", "2024-03-11T08:00:00", ""),
        // costs: Almoço plans 4,00 and 8,00 a meal on two days against a standard of 5,00 (+20 %),
        // Desjejum 2,00 against 4,00 (-50 %)
        "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('ARROZ', 'Arroz', 'FRITO', 'KG')",
        "INSERT INTO CUSTPROD (CDPRODUTO, CDTIPOCUSTO, DTINIVIGE, VRCUSTUNIT) VALUES ('ARROZ', '03', '2024-01-01', 2)",
        "INSERT INTO METACUSTO (CDFILIAL, CDSERVFILI, VRCUSTPADR, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA) VALUES ('0001', '00001', 5, 10, 5)",
        "INSERT INTO METACUSTO (CDFILIAL, CDSERVFILI, VRCUSTPADR, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA) VALUES ('0001', '00004', 4, 10, 5)",
        "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO)"
        " VALUES ('0001', '00001', '2024-03-01', '2024-03-04', 'ARROZ', 2, 100)",
        "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO)"
        " VALUES ('0001', '00001', '2024-03-01', '2024-03-05', 'ARROZ', 4, 100)",
        "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO)"
        " VALUES ('0001', '00004', '2024-03-01', '2024-03-06', 'ARROZ', 1, 50)",
        // the items are the menus' plan, written after their approvals only by the fixture
        "DELETE FROM HISTITEMCARD",
    };
}

// The scripted dialogs, noting whether the hourglass was up when each box came.
class CursorAtBoxes : public host::ScriptedDialogs {
public:
    // Records the cursor state first and then lets the scripted base class log and answer the box,
    // so a test can compare both lists entry by entry.
    host::MsgButton message(host::MsgType type, const QString &title, const QString &text,
                            host::MsgButtons buttons) override
    {
        hourglass << (QGuiApplication::overrideCursor() != nullptr);
        return host::ScriptedDialogs::message(type, title, text, buttons);
    }
    // One entry for each message box, in the order they came; true means an override cursor was
    // set at that moment.
    QList<bool> hourglass;
};

} // namespace

// Each test runs over an open approval screen, because the report screen takes its calculation
// number, cost type and first month from it. Some tests call the screen's handlers directly to
// look at parameters or files, others click and type to cover checks, focus and dialogs. The
// module globals stListServRel and stFiliAnt are shared with the screen, and tests set and read
// them as part of its state.
class TestLogReport : public ApprovalScreenTest {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order declared, with init and cleanup around every data row.
    // The database is filled once in initTestCase and shared by them all, so a test that writes to
    // it must put the rows back, or the event counts in later tests change.
    void initTestCase();
    void init();
    void cleanup();
    void parametersFollowTheScreen_data();
    void parametersFollowTheScreen();
    void onlyTheParametersTheReportHolds();
    void definitionsReadBack_data();
    void definitionsReadBack();
    void spreadsheetAndCsv();
    void changesAfterApprovalInTheLog(); // and an approval on another's behalf
    void fieldChecksAndMissingDefinition();
    void previewZoomInWholePercent();
    void opensReadyForTheKeyboard_data();
    void opensReadyForTheKeyboard();
    void printButtonOpensTheScreenAndSavesReport03();
    void hourglassAcrossTheSetUp_data();
    void hourglassAcrossTheSetUp();
    void servicesPickedByReport_data();
    void servicesPickedByReport();
    void monthSearch();
    void branchSearchAndTheServiceSelection();
    void branchModeThroughTheServer();
    void reportsThroughTheServer_data();
    void reportsThroughTheServer();
    void editedReportStoredOnTheServer();

private:
    // A report screen over the approval screen, set up, not yet shown modally.
    TfrmLogAprovCard *reportScreen(int report, QDate month)
    {
        auto *f = new TfrmLogAprovCard;
        // Kept as a guarded pointer: if the screen is destroyed before cleanup, the entry turns
        // null and the later delete does nothing.
        m_screens.push_back(f);
        f->FormCreate();
        f->cbbReportNames->setCurrentIndex(report);
        f->depMesCard->SetDate(month);
        return f;
    }
    QString saved(TfrmLogAprovCard *f, const QString &name)
    {
        const QString path = m_out.filePath(name);
        // Writes the chosen report straight to a file, without the button's field checks, file
        // dialog or cost calculation. The callers select PDF, CSV or .xlsx by the ending of the
        // name alone. A failing report leaves here as a ReportError, which the edited report test
        // relies on.
        f->rpddPadrao->saveTo(f->selectedReportPath(), path);
        return path;
    }

    // Calculations kept on the server.
    int calculations() const
    {
        // Starts at -1 so that a database that does not open, or a query that fails, cannot pass
        // for "no calculations".
        int n = -1;
        {
            // A read-only connection of its own, apart from the one the screens use. The inner
            // block destroys the connection handle and the query before removeDatabase is called,
            // since Qt requires that nothing still uses a connection when it is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
            db.setDatabaseName(m_fixture.database());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                // Counts the rows of every operator and branch, so a test expecting 0 or 1 depends
                // on earlier tests having removed their calculations.
                QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM CONSPLAN"), db);
                n = q.next() ? q.value(0).toInt() : -1;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("count"));
        return n;
    }

    // Output folder for the whole run, deleted with the test object. Tests and rows share it, so
    // files that must exist side by side need different names.
    QTemporaryDir m_out;
    // Holds the definitions the edit dialog stores for the user, which keeps a real user folder
    // out of the run.
    QTemporaryDir m_userReports;
    // Every report screen a test makes itself. cleanup deletes them even when a failed check has
    // ended the test early.
    std::vector<QPointer<TfrmLogAprovCard>> m_screens;
};

void TestLogReport::initTestCase()
{
    // the user's copies of definitions go to a folder of the test's own
    qputenv("PLANNING_USER_REPORT_DIR", m_userReports.path().toUtf8());
    // setUpCompany fills this with the reason when it fails, and the text becomes the failure
    // message of the whole run.
    QString failed;
    QVERIFY2(setUpCompany(failed, logRows()), qPrintable(failed));
}

void TestLogReport::init()
{
    // The context comes before the approval screen, which is opened on it. stFiliAnt is a global
    // that outlives the screens, so it is cleared here; otherwise the branch check of one test
    // would compare with the branch left behind by the test before.
    setUpScreenContext();
    QVERIFY(open());
    pla07600::stFiliAnt.clear();
}

void TestLogReport::cleanup()
{
    // The report screens go before the context is torn down, because they read the approval screen
    // that belongs to it.
    for (QPointer<TfrmLogAprovCard> &f : m_screens)
        delete f.data();
    m_screens.clear();
    QVERIFY(tearDownScreenContext());
}

void TestLogReport::parametersFollowTheScreen_data()
{
    // Each row gives the state of the screen and the four parameter values that depend on it. The
    // other six parameters come out the same for all rows and are checked in the test itself.
    QTest::addColumn<int>("report");
    QTest::addColumn<bool>("lista");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<bool>("approvedOnly");
    QTest::addColumn<QStringList>("expected"); // L_SERVICO1, L_SERVICO2, P_CDSERVFILI, P_CARDAPROV
    // With no selection the three service parameters carry "T", and so does the approval filter
    // while its box is unchecked.
    QTest::newRow("Todos") << 0 << false << QString() << false << QStringList{"T", "T", "T", "T"};
    // The picked codes reach all three service parameters unchanged, with their underscores, and
    // the checked box turns the approval filter into "S".
    QTest::newRow("Lista, service codes")
        << 0 << true << "_00001_00004_" << true << QStringList{"_00001_00004_", "_00001_00004_", "_00001_00004_", "S"};
    // Report 02 covers several branches, so its keys join branch and service: 0001 and 00001 give
    // 000100001.
    QTest::newRow("Lista, report 02 keys")
        << 1 << true << "_000100001_" << false << QStringList{"_000100001_", "_000100001_", "_000100001_", "T"};
}

void TestLogReport::parametersFollowTheScreen()
{
    QFETCH(int, report);
    QFETCH(bool, lista);
    QFETCH(QString, picked);
    QFETCH(bool, approvedOnly);
    QFETCH(QStringList, expected);
    TfrmLogAprovCard *f = reportScreen(report, QDate(2024, 3, 15));
    if (lista) {
        // The click comes before the assignment, because choosing "Lista" empties the selection
        // and would wipe keys set earlier.
        f->rbtListaServ->click();
        pla07600::stListServRel = picked;
    }
    f->chbCardAprov->setChecked(approvedOnly);
    // The parameter names the handler is asked to fill. It works on the names it finds in the
    // list, as the next test shows with shorter lists.
    const QStringList ten = {"L_SERVICO1",  "L_SERVICO2",   "P_CDSERVFILI", "P_CDFILIAL", "P_DTMESAPROVLOG",
                             "P_CARDAPROV", "P_NRCONSPLAN", "P_DTINICIAL",  "P_DTFINAL",  "P_CDTIPOCUSTO"};
    ReportParams params(ten);
    // Starts as true here and as false in the next test, so that a handler writing either value
    // would be caught.
    bool handled = true;
    f->rpddPadraoBeforeGetQueryParams(params, handled);
    QVERIFY(handled); // the event's flag is left as it was
    // Looks up a parameter by name on every call, so the checks below do not depend on the order
    // of the list.
    const auto value = [&](const char *n) { return params.ParamByName(QString::fromLatin1(n)).value(); };
    QCOMPARE(value("L_SERVICO1").toString(), expected[0]);
    QCOMPARE(value("L_SERVICO2").toString(), expected[1]);
    QCOMPARE(value("P_CDSERVFILI").toString(), expected[2]);
    QCOMPARE(value("P_CARDAPROV").toString(), expected[3]);
    QCOMPARE(value("P_CDFILIAL").toString(), QStringLiteral("0001"));
    // The types are checked as well as the values: the log month is a plain date, while the start
    // and end of the period carry a time.
    QCOMPARE(params.ParamByName(QStringLiteral("P_DTMESAPROVLOG")).type(), host::report::ReportParam::Type::Date);
    // the field holds a month: a day set into it comes out as the month's first
    QCOMPARE(value("P_DTMESAPROVLOG").toDate(), QDate(2024, 3, 1));
    QCOMPARE(params.ParamByName(QStringLiteral("P_DTINICIAL")).type(), host::report::ReportParam::Type::DateTime);
    QCOMPARE(value("P_DTINICIAL").toDateTime().date(), QDate(2024, 3, 1));
    // The end is worked out from the month: March 2024 gives the 31st, whatever day was set in the
    // field. Only the date part is compared.
    QCOMPARE(value("P_DTFINAL").toDateTime().date(), QDate(2024, 3, 31));
    // from the approval screen: its calculation number (none yet) and its cost type, "03" for 0001
    QCOMPARE(value("P_NRCONSPLAN").toString(), pla07600::frmAprovCardFil->nrConsPlan());
    QCOMPARE(value("P_CDTIPOCUSTO").toString(), QStringLiteral("03"));
}

void TestLogReport::onlyTheParametersTheReportHolds()
{
    TfrmLogAprovCard *f = reportScreen(0, QDate(2024, 3, 15));
    // One name the screen knows and one it does not. The unknown one must stay unset, and
    // parameters that are not in the list must not be added to it.
    ReportParams some({QStringLiteral("P_CDFILIAL"), QStringLiteral("P_OUTRO")});
    bool handled = false;
    f->rpddPadraoBeforeGetQueryParams(some, handled);
    QVERIFY(some.find(QStringLiteral("P_CDFILIAL"))->isSet());
    QVERIFY(!some.find(QStringLiteral("P_OUTRO"))->isSet());
    QVERIFY(!some.ExistParam(QStringLiteral("P_CARDAPROV")));
    QVERIFY(!handled);
    // after a branch check that finds the look-up closed while stFiliAnt names a branch, the
    // service selection is empty: P_CDSERVFILI follows it, the list parameters keep "T"
    pla07600::stFiliAnt = QStringLiteral("0002");
    // Calls the exit handler directly, with the look-up closed and a previous branch in place,
    // which is a state that is awkward to reach by typing.
    f->medCdFilialExit();
    QVERIFY(pla07600::stListServRel.isEmpty());
    // The two parameters part ways on an empty selection: the list parameter falls back to "T",
    // while P_CDSERVFILI passes on the empty text.
    ReportParams lists({QStringLiteral("L_SERVICO1"), QStringLiteral("P_CDSERVFILI")});
    f->rpddPadraoBeforeGetQueryParams(lists, handled);
    QCOMPARE(lists.ParamByName(QStringLiteral("L_SERVICO1")).value().toString(), QStringLiteral("T"));
    QCOMPARE(lists.ParamByName(QStringLiteral("P_CDSERVFILI")).value().toString(), QString());
    // the cost type is the approval screen's, read when the report runs
    parts(pla07600::frmAprovCardFil).cbbTipoCust->setCurrentIndex(0);
    // The report screen already existed when the cost type changed, so getting "01" shows the
    // value is fetched when parameters are asked for and not copied in FormCreate.
    ReportParams cost({QStringLiteral("P_CDTIPOCUSTO")});
    f->rpddPadraoBeforeGetQueryParams(cost, handled);
    QCOMPARE(cost.ParamByName(QStringLiteral("P_CDTIPOCUSTO")).value().toString(), QStringLiteral("01"));
}

void TestLogReport::definitionsReadBack_data()
{
    // The present texts must all be found in the PDF and the absent ones must not. Absent texts
    // are what prove a filter works, because a report that ignored it would still contain
    // everything expected.
    QTest::addColumn<int>("report");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<bool>("approvedOnly");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // The total of 4 is three events of service 00001 plus one of 00004. The date 11/03/2024
    // belongs only to the event of branch 0002, so its absence shows that the branch filter holds.
    QTest::newRow("01 all") << 0 << QString() << false
                            << QStringList{"Log de aprovação do cardápio por serviço",
                                           "Filial 0001 · Cardápio de 03/2024",
                                           "Serviço 00001 - Almoço",
                                           "Serviço 00004 - Desjejum",
                                           "Retirada da aprovação",
                                           "ANA Souza",
                                           "BIA Souza",
                                           "15/03/2024 14:32:05",
                                           "15/03/2024 14:32:00",
                                           "Revisão da guarnição",
                                           "Eventos do serviço 00001: 3",
                                           "Total de eventos: 4",
                                           "Página 1 de 1",
                                           "por ANA - ANA Souza",
                                           "Somente aprovados: Todos"}
                            << QStringList{"11/03/2024"};
    // Service 00004 has an approval in its log, but its menu is not approved. The filter looks at
    // the menu, so that event drops out and 4 becomes 3.
    QTest::newRow("01 approved only") << 0 << QString() << true
                                      << QStringList{"Serviço 00001 - Almoço", "Total de eventos: 3",
                                                     "Somente aprovados: Sim"}
                                      << QStringList{"Desjejum", "10/03/2024"};
    // The key is branch 0001 followed by service 00004, and the report prints it in that joined
    // form.
    QTest::newRow("02 picked keys") << 1 << "_000100004_" << false
                                    << QStringList{"Log de aprovação do cardápio por filial e serviço",
                                                   "Filial e serviço 000100004 - Desjejum", "Total de eventos: 1"}
                                    << QStringList{"Almoço"};
    // Saved without the print or save button, so no cost calculation has been made. The section
    // titles and the cost type must still be printed; the figures are checked in the print button
    // test.
    QTest::newRow("03 without a calculation")
        << 2 << QString() << false
        << QStringList{"Análise de custo do cardápio do mês", "Custo planejado e custo padrão por serviço",
                       "Dias de maior custo acima do padrão", "Produtos sem preço no tipo de custo", "Tipo de custo 03"}
        << QStringList{};
    // Twelve months ending with the chosen one: March 2024 goes back to April 2023.
    QTest::newRow("04 months") << 3 << QString() << false
                               << QStringList{"Aprovação dos cardápios nos últimos 12 meses", "De 04/2023 a 03/2024",
                                              "Todas as filiais do operador, por mês", "Por grupo de filiais"}
                               << QStringList{};
}

void TestLogReport::definitionsReadBack()
{
    QFETCH(int, report);
    QFETCH(QString, picked);
    QFETCH(bool, approvedOnly);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    TfrmLogAprovCard *f = reportScreen(report, QDate(2024, 3, 15));
    if (!picked.isEmpty()) {
        f->rbtListaServ->click();
        pla07600::stListServRel = picked;
    }
    f->chbCardAprov->setChecked(approvedOnly);
    // The row's tag names the file, with spaces turned into hyphens: "01 all" becomes
    // report-01-all.pdf. This keeps the rows from overwriting each other.
    const QString pdf = saved(
        f, QStringLiteral("report-%1.pdf").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    // The pages are joined so that a text is found on whichever page it lands.
    const QString text = readback::pdfPages(pdf).join(QLatin1Char('\n'));
    // the page images of docs/ are made from these files (tools: PLANNING_REPORT_PAGES=dir)
    if (const QString keep = qEnvironmentVariable("PLANNING_REPORT_PAGES"); !keep.isEmpty())
        QFile::copy(pdf, keep + QLatin1Char('/') + QFileInfo(pdf).fileName());
    // On a miss the whole text of the report is printed, because the missing text alone rarely
    // shows what was printed in its place.
    for (const QString &s : present)
        QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" missing in:\n") + text));
    for (const QString &s : absent)
        QVERIFY2(!text.contains(s), qPrintable(s));
}

void TestLogReport::spreadsheetAndCsv()
{
    TfrmLogAprovCard *f = reportScreen(0, QDate(2024, 3, 1));
    const QList<QStringList> rows = readback::csvRows(saved(f, QStringLiteral("log.csv")));
    // One heading row plus the four events of branch 0001.
    QCOMPARE(rows.size(), 5);
    // The column order matters beyond this check: other tests read column 2 as the event, 4 as the
    // name and 6 as the client time.
    QCOMPARE(rows[0],
             (QStringList{"Serviço", "Cardápio", "Evento", "Operador", "Nome", "Hora do servidor",
                          "Registro do cliente", "Observação"}));
    QCOMPARE(rows[1],
             (QStringList{"00001", "01/03/2024", "Aprovação", "ANA", "ANA Souza", "15/03/2024 14:32:05",
                          "15/03/2024 14:32:00", "Aprovado sem ressalvas"}));
    QCOMPARE(rows[2][6], QString()); // a withdrawal has no client stamp
    // The raw XML of the sheet is searched, so the checks see how a value is stored and not only
    // how a spreadsheet program would show it. For F2, 14:32:05 is 52325 of 86400 seconds, or
    // 0.6056 of a day, and the cell has to be a number for this to match.
    const QString sheet = readback::xlsxSheet(saved(f, QStringLiteral("log.xlsx")));
    // F2 the server time as a date-time serial: 15/03/2024 14:32:05 is 45366.6056...
    QVERIFY2(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"F2\" s=\"\\d+\"><v>45366\\.605\\d*</v>"))),
             qPrintable(sheet));
    QVERIFY(sheet.contains(QStringLiteral("<t>Retirada da aprovação</t>")));
    // each column shows its dates as the report does: B2 the menu month, MM/yyyy; F2 day and time
    const QString styles = readback::run(
        QStringLiteral("unzip"),
        {QStringLiteral("-p"), m_out.filePath(QStringLiteral("log.xlsx")), QStringLiteral("xl/styles.xml")});
    // Follows a cell to its display pattern in three steps: the cell's s attribute is an index
    // into cellXfs, the entry found there names a numFmtId, and the numFmt with that id holds the
    // pattern. A link that is missing gives an empty string, so the comparison fails instead of
    // reading the wrong entry.
    const auto cellPattern = [&](const QString &cell) {
        const QRegularExpressionMatch style =
            QRegularExpression(QStringLiteral("<c r=\"%1\" s=\"(\\d+)\"").arg(cell)).match(sheet);
        const QString xfs = styles.section(QStringLiteral("<cellXfs"), 1).section(QStringLiteral("</cellXfs>"), 0, 0);
        const QStringList xf = xfs.split(QStringLiteral("<xf "), Qt::SkipEmptyParts);
        // With s="2" the wanted entry is part 3 of the split list. Without a match the index is
        // -1, for which value() returns an empty string.
        const int at = style.hasMatch() ? style.captured(1).toInt() + 1 : -1; // the first part is the list's own tag
        const QRegularExpressionMatch id =
            QRegularExpression(QStringLiteral("numFmtId=\"(\\d+)\"")).match(xf.value(at));
        // Only patterns the workbook defines itself have a formatCode to find; one of the format's
        // built-in numbers would come back as empty text.
        const QRegularExpressionMatch code =
            QRegularExpression(QStringLiteral("numFmtId=\"%1\" formatCode=\"([^\"]*)\"").arg(id.captured(1)))
                .match(styles);
        return code.captured(1);
    };
    QCOMPARE(cellPattern(QStringLiteral("B2")), QStringLiteral("mm/yyyy"));
    QCOMPARE(cellPattern(QStringLiteral("F2")), QStringLiteral("dd/mm/yyyy hh:mm:ss"));

    // sheet names, at most 31 characters, end between words of the section titles
    TfrmLogAprovCard *costs = reportScreen(2, QDate(2024, 3, 1));
    // Report 03 has several sections, each written to a sheet of its own, which makes it the one
    // to test sheet names with.
    const QString workbook = readback::run(
        QStringLiteral("unzip"),
        {QStringLiteral("-p"), saved(costs, QStringLiteral("costs.xlsx")), QStringLiteral("xl/workbook.xml")});
    QStringList names;
    for (const QRegularExpressionMatch &m :
         QRegularExpression(QStringLiteral("<sheet name=\"([^\"]*)\"")).globalMatch(workbook))
        names << m.captured(1);
    // The order is that of the sections in the report. "Dias de maior custo acima do" has 28
    // characters; adding "padrão" would make 35, so the name ends before that word.
    QCOMPARE(names,
             (QStringList{"Custo planejado e custo", "Dias de maior custo acima do", "Produtos de maior custo nos",
                          "Produtos sem preço no tipo"}));
}

void TestLogReport::changesAfterApprovalInTheLog()
{
    // headquarters changes Almoço after ANA's second approval, which she then approves again
    QCOMPARE(m_fixture.exec({"UPDATE ITEMCARD SET QTPERCAPITA = 3 WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001'"
                             " AND DTMESCARD = '2024-03-01' AND DTCARDAPIO = '2024-03-04'"}),
             QString());
    // A fresh screen is made for each output, so nothing a previous one read can stand in for the
    // changed rows.
    TfrmLogAprovCard *f = reportScreen(0, QDate(2024, 3, 1));
    QStringList events;
    // mid(1) skips the heading, and value(2) gives empty text for a short row, which then fails
    // the comparison instead of stopping the program.
    for (const QStringList &row : readback::csvRows(saved(f, QStringLiteral("changed.csv"))).mid(1))
        events << row.value(2);
    // every approval the change came after says so
    QCOMPARE(
        events,
        (QStringList{QStringLiteral("Aprovação · Alterado após aprovação"), QStringLiteral("Retirada da aprovação"),
                     QStringLiteral("Aprovação · Alterado após aprovação"), QStringLiteral("Aprovação")}));
    // Adds ANA's third approval, marked as given after a change and carrying the highest history
    // number, so it covers the change just made. Its date of 20 March puts it after the other
    // three events of service 00001.
    QCOMPARE(
        m_fixture.exec({"INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR,"
                        " DTCLIENTE, IDAPROVAPOSALT, NRULTHISTITEM) SELECT '0001', '00001', '2024-03-01', 'A', 'ANA',"
                        " '2024-03-20T10:00:00', '2024-03-20T10:00:00', 'S', MAX(NRHISTITEMCARD) FROM HISTITEMCARD"}),
        QString());
    f = reportScreen(0, QDate(2024, 3, 1));
    // Row 0 is the heading and rows 1 to 3 are the older events of service 00001, so the new
    // approval is row 4, ahead of the event of 00004.
    const QList<QStringList> rows = readback::csvRows(saved(f, QStringLiteral("again.csv")));
    QCOMPARE(rows.value(4).value(2), QStringLiteral("Aprovação após alteração"));
    // made by a substitute: the name says for whom
    QCOMPARE(m_fixture.exec({"UPDATE LOGAPROVCARD SET CDOPEREMNOME = 'BIA' WHERE IDAPROVAPOSALT = 'S'"}), QString());
    f = reportScreen(0, QDate(2024, 3, 1));
    QCOMPARE(readback::csvRows(saved(f, QStringLiteral("behalf.csv"))).value(4).value(4),
             QStringLiteral("ANA Souza (em nome de BIA)"));
    // Puts back what later tests count on. Setting the quantity to 2 again is itself a change that
    // leaves history, so HISTITEMCARD must be emptied after that update.
    QCOMPARE(m_fixture.exec({"DELETE FROM LOGAPROVCARD WHERE IDAPROVAPOSALT = 'S'", "DELETE FROM HISTITEMCARD",
                             "UPDATE ITEMCARD SET QTPERCAPITA = 2 WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001'"
                             " AND DTMESCARD = '2024-03-01' AND DTCARDAPIO = '2024-03-04'",
                             "DELETE FROM HISTITEMCARD"}),
             QString());
}

void TestLogReport::fieldChecksAndMissingDefinition()
{
    TfrmLogAprovCard *f = reportScreen(0, QDate(2024, 3, 1));
    f->show();
    // "Lista" without a picked service is the first refused state; the message must come and the
    // focus must go back to the choice.
    f->rbtListaServ->click();
    QTest::mouseClick(f->sbtPrint, Qt::LeftButton);
    QCOMPARE(shown(), QStringList{"error: Serviço deve ser informado."});
    QCOMPARE(f->focusWidget(), f->rbtListaServ);
    // The service choice has to be valid again before the month is emptied, so that the month is
    // the only thing left to complain about.
    f->rbtTodosServ->click();
    f->depMesCard->SetDate(QDate());
    m_dialogs.clearTranscript();
    QTest::mouseClick(f->sbtPreview, Qt::LeftButton);
    QCOMPARE(shown(), QStringList{"error: Data deve ser informada."});

    // Both folders given to ReportFiles are this empty one, so no definition can be found in
    // either place, and the message must name it.
    QTemporaryDir empty;
    f->setReportFiles(host::report::ReportFiles(empty.path(), empty.path()));
    f->depMesCard->SetDate(QDate(2024, 3, 1));
    // print and save-as both reach the definition
    for (QAbstractButton *action :
         {static_cast<QAbstractButton *>(f->sbtSalvarComo), static_cast<QAbstractButton *>(f->sbtPrint)}) {
        // Cleared before each click, so the message found afterwards belongs to that button alone.
        m_dialogs.clearTranscript();
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(shown(),
                 QStringList{QStringLiteral("error: O arquivo contendo a definição do relatório de código '01' não foi "
                                            "encontrado no diretório '%1'.")
                                 .arg(empty.path())});
    }
    // closed, the screen lets its connection go
    f->close();
    QVERIFY(!f->netAprovCardFili->connected());
}

void TestLogReport::previewZoomInWholePercent()
{
    TfrmLogAprovCard *f = reportScreen(0, QDate(2024, 3, 1));
    f->show();
    QString zoomText;
    // The handler has to be in place before the click, because the click does not return while the
    // preview is open.
    ModalAnswer preview(
        [&](QWidget *w) {
            QTRY_VERIFY(w->findChild<QPrintPreviewWidget *>());
            // Lets pending events run, so the zoom box has its text by the time it is read.
            QCoreApplication::processEvents();
            // The preview may hold more than one combo box; the zoom is the one that can be typed
            // in.
            for (auto *zoom : w->findChildren<QComboBox *>())
                if (zoom->isEditable() && zoom->lineEdit())
                    zoomText = zoom->lineEdit()->text();
            if (const QString keep = qEnvironmentVariable("PLANNING_SCREENSHOTS"); !keep.isEmpty())
                w->grab().save(keep + QStringLiteral("/pla07610-preview.png"));
            // Closing the preview is what lets the mouse click below return.
            w->close();
        },
        30000);
    QTest::mouseClick(f->sbtPreview, Qt::LeftButton);
    QVERIFY(preview.answered());
    QCOMPARE(preview.seenClass(), QStringLiteral("QPrintPreviewDialog"));
    // Digits directly followed by a percent sign: "87%" passes, while "86.5%" or an empty text
    // does not.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+%$")).match(zoomText).hasMatch(), qPrintable(zoomText));
    QCOMPARE(shown(), QStringList());
}

void TestLogReport::opensReadyForTheKeyboard_data()
{
    QTest::addColumn<bool>("moduFili");
    QTest::addColumn<QString>("first");
    // The branch can be changed at headquarters, so the focus starts there. In branch mode it is
    // disabled, and the month is the first field that can be used.
    QTest::newRow("headquarters") << false << "medCdFilial";
    QTest::newRow("branch mode") << true << "depMesCard";
}

// Opened over the approval screen: its month, the focus on the first field the operator can use,
// Tab through the fields and then the buttons, a month typed MM/yyyy.
void TestLogReport::opensReadyForTheKeyboard()
{
    QFETCH(bool, moduFili);
    QFETCH(QString, first);
    if (moduFili) {
        // The approval screen from init was opened in headquarters mode. Its deferred deletion is
        // carried out at once, so that the old screen is gone before another is opened in branch
        // mode.
        pla07600::frmAprovCardFil->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(open(QStringLiteral("ANA"), QStringLiteral("0001"), true));
    }
    // Set before the report screen is made, since the new screen is expected to start with the
    // month of the approval screen.
    parts(pla07600::frmAprovCardFil).depMesCard->SetDate(QDate(2024, 3, 1));
    // Made by hand because reportScreen would set the month itself and hide whether it was taken
    // over.
    auto *f = new TfrmLogAprovCard;
    m_screens.push_back(f);
    f->FormCreate();
    f->show();
    // Focus and key events need an active window, so nothing is checked until it is.
    QVERIFY(QTest::qWaitForWindowActive(f));
    QCOMPARE(f->windowTitle(), QStringLiteral("Aprovação do Cardápio pela Filial "));
    QCOMPARE(f->depMesCard->text(), QStringLiteral("03/2024"));
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), first);

    // The stops in Tab order, beginning after the field that has the focus on opening. The group
    // box stands for its radio buttons, whichever of them takes the focus.
    QList<QWidget *> expected = {f->btnFilial,     f->grbServico,     f->depMesCard, f->btpMes,
                                 f->chbCardAprov,  f->cbbReportNames, f->sbtPrint,   f->sbtPreview,
                                 f->sbtSalvarComo, f->sbtReportEdit,  f->sbtCancel};
    // In branch mode the focus already stands on the month, so the first Tab must reach the
    // month's search button. The three entries before it are dropped.
    if (moduFili)
        expected.erase(expected.begin(), expected.begin() + 3);
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        // A radio button is compared through its parent, the group box in the list.
        if (qobject_cast<QRadioButton *>(now))
            now = now->parentWidget();
        QVERIFY2(now == next, qPrintable(now ? now->objectName() : QStringLiteral("none")));
    }
    QCOMPARE(shown(), QStringList());

    // a month that is none is told on leaving the field
    f->depMesCard->setFocus();
    // Selecting the old text first makes the typed month replace it.
    f->depMesCard->selectAll();
    QTest::keyClicks(f->depMesCard, QStringLiteral("13/2027"));
    // The typed text is checked when the field loses the focus, so the Tab key is part of the
    // test.
    QTest::keyClick(f->depMesCard, Qt::Key_Tab);
    QCOMPARE(shown(), QStringList{"error: Data inválida: 13/2027."});
    m_dialogs.clearTranscript();

    // a month as the month search shows it
    f->depMesCard->setFocus();
    f->depMesCard->selectAll();
    QTest::keyClicks(f->depMesCard, QStringLiteral("01/2027"));
    QTest::keyClick(f->depMesCard, Qt::Key_Tab);
    QCOMPARE(shown(), QStringList());
    // The field has no day, so 01/2027 becomes the first of January.
    QCOMPARE(f->depMesCard->GetDate(), QDate(2027, 1, 1));
    if (const QString keep = qEnvironmentVariable("PLANNING_SCREENSHOTS"); !keep.isEmpty())
        f->grab().save(
            keep + QStringLiteral("/pla07610-%1.png").arg(moduFili ? QStringLiteral("branch") : QStringLiteral("hq")));
}

void TestLogReport::printButtonOpensTheScreenAndSavesReport03()
{
    const QString pdf = m_out.filePath(QStringLiteral("custos-03.pdf"));
    bool saveDialog = false;
    // Runs inside the click on the print button further down: the report screen is modal, so
    // everything done with it has to happen in this handler.
    ModalAnswer report(
        [&](QWidget *w) {
            auto *f = qobject_cast<TfrmLogAprovCard *>(w);
            // If a different window comes first, such as a message, it is closed so that the click
            // can return and the class check afterwards can name it.
            if (!f) {
                w->close();
                return;
            }
            QCOMPARE(pla07600::frmLogAprovCard.data(), f);
            f->cbbReportNames->setCurrentIndex(2);
            f->depMesCard->SetDate(QDate(2024, 3, 1));
            // the save dialog, once it is up
            QTimer save;
            save.setInterval(10);
            // The click on the save button waits inside the file dialog, so a timer has to work
            // that dialog from within its event loop. Each tick looks again and does nothing until
            // the dialog is visible.
            connect(&save, &QTimer::timeout, f, [&] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog || !dialog->isVisible())
                    return;
                // type the name as a person would: selectFile() races the dialog's folder model,
                // which fills on a thread of its own and may put the proposed name back
                dialog->setDirectory(QFileInfo(pdf).absolutePath());
                // This is the object name Qt gives the name field of its own file dialog. A native
                // dialog of the platform has no such child, and the name would then not be typed.
                if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->setText(QFileInfo(pdf).fileName());
                // The dialog is accepted only when it reports exactly the wanted path. If its
                // folder model has put another name back, the next tick types it again.
                if (dialog->selectedFiles() != QStringList{pdf})
                    return;
                save.stop();
                saveDialog = true;
                // accept() is protected in QFileDialog but public in QDialog, hence the cast. The
                // call is virtual, so the file dialog's own version still runs.
                static_cast<QDialog *>(dialog)->accept();
            });
            save.start();
            QTest::mouseClick(f->sbtSalvarComo, Qt::LeftButton);
            // Ends the modal report screen once the file is written, which lets the click on the
            // print button return.
            f->reject();
        },
        30000);
    // Starts the whole sequence and returns only after the handler above has closed the report
    // screen.
    QTest::mouseClick(parts(pla07600::frmAprovCardFil).sbtImprimir, Qt::LeftButton);
    QVERIFY(report.answered());
    QCOMPARE(report.seenClass(), QStringLiteral("pla07600::TfrmLogAprovCard"));
    QVERIFY2(saveDialog, qPrintable(shown().join(QLatin1Char('\n'))));
    QVERIFY(QFile::exists(pdf));
    const QString text = readback::pdfPages(pdf).join(QLatin1Char('\n'));
    // QFile::copy does not replace an existing file, so an older page in the target folder has to
    // be removed first to get the new one.
    if (const QString keep = qEnvironmentVariable("PLANNING_REPORT_PAGES"); !keep.isEmpty())
        QFile::copy(pdf, keep + QStringLiteral("/report-03-calculated.pdf"));
    for (const char *s : {"Análise de custo do cardápio do mês", "Página 1 de 1", "Tipo de custo 03",
                          "Faixa de tolerância", "Fora da meta", "Tol. máx. %", "Tol. mín. %", "Acima do padrão"})
        QVERIFY2(text.contains(QString::fromUtf8(s)),
                 qPrintable(QString::fromUtf8(s) + QStringLiteral(" missing in\n") + text));
    QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text)); // no text cut short
    // the chart's legend stays inside the right margin, as wide as the left one
    double pageWidth = 0;
    // Reads each word with its position, and the width of the page into the variable above.
    const QList<readback::PdfWord> words = readback::pdfWords(pdf, &pageWidth);
    QVERIFY(!words.isEmpty());
    // Begins at the full page width so that the first word already lowers it; it ends as the left
    // edge of the leftmost word.
    double left = pageWidth;
    for (const readback::PdfWord &w : words)
        left = std::min(left, w.xMin);
    // The right limit mirrors the left margin: on a page 600 wide whose text begins at 40, a
    // legend word may end at 560, plus half a unit for rounding. Every occurrence of the two words
    // is checked, in the legend or elsewhere.
    for (const readback::PdfWord &w : words)
        if (w.text == QStringLiteral("tolerância") || w.text == QStringLiteral("Planejado"))
            QVERIFY2(w.xMax <= pageWidth - left + 0.5,
                     qPrintable(QStringLiteral("%1 ends at %2 of %3").arg(w.text).arg(w.xMax).arg(pageWidth - left)));
    // Almoço: 6,00 planned against 5,00, 20 % above; its dearest day 05/03 at 8,00 (3,00 above)
    QVERIFY2(text.contains(QRegularExpression(
                 QStringLiteral("00001\\s+Almoço\\s+6,00\\s+5,00\\s+20,0\\s+10,0\\s+5,0\\s+Fora da meta"))),
             qPrintable(text));
    // On 5 March the plan is 4 units a head at 2,00, so 8,00 a meal for 100 meals, 3,00 above the
    // standard of 5,00.
    QVERIFY(text.contains(
        QRegularExpression(QStringLiteral("05/03/2024\\s+00001\\s+Almoço\\s+100\\s+8,00\\s+5,00\\s+3,00"))));
    // The quantity is 2 x 100 plus 4 x 100, the two days of Almoço, which at 2,00 a unit makes
    // 1.200,00.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("ARROZ\\s+Arroz\\s+KG\\s+600,00\\s+1.200,00"))));
    QVERIFY2(shown().isEmpty(), qPrintable(shown().join(QLatin1Char('\n'))));
    // the report's calculation is gone once the output is done
    QCOMPARE(calculations(), 0);
    // The approval screen still holds its ten-character calculation number although the rows
    // behind it have been deleted.
    QCOMPARE(pla07600::frmAprovCardFil->nrConsPlan().size(), 10);

    // an output that fails leaves the calculation on the server
    TfrmLogAprovCard *f = reportScreen(2, QDate(2024, 3, 1));
    // With no definition to be found, the output stops after the calculation has been made, which
    // is the case wanted here.
    QTemporaryDir empty;
    f->setReportFiles(host::report::ReportFiles(empty.path(), empty.path()));
    f->show();
    QTest::mouseClick(f->sbtSalvarComo, Qt::LeftButton);
    QCOMPARE(shown().size(), 1);
    QVERIFY(shown().constFirst().contains(QStringLiteral("código '03'")));
    QCOMPARE(calculations(), 1);
    // Removes the leftover through the approval screen, so that later tests count from zero again.
    pla07600::frmAprovCardFil->DelConsplan();
    QCOMPARE(calculations(), 0);
}

void TestLogReport::hourglassAcrossTheSetUp_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::newRow("server up") << true;
    QTest::newRow("server down") << false;
}

// The print button shows the hourglass while the screen is made and connects to the server, and
// takes it away before the screen (or the failure's message) is shown.
void TestLogReport::hourglassAcrossTheSetUp()
{
    QFETCH(bool, serverUp);
    // A copy, because the failing row replaces the session and the guard has to put the original
    // values back.
    const host::Session session = m_services.session();
    CursorAtBoxes dialogs;
    m_services.setDialogs(&dialogs);
    // The dialogs object is local, so the services must stop using it before the test ends. The
    // guard is declared after it and therefore runs first, also when a check fails and returns
    // early.
    const auto restore = qScopeGuard([&] {
        m_services.setSession(session);
        m_services.setDialogs(&m_dialogs);
    });
    if (!serverUp) {
        // Finds a port nobody answers on: the system hands out a free one, and after closing it a
        // connection is refused. The number has to be read before close(), since a closed server
        // reports port 0.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        host::Session down = session;
        down.webUrl = QStringLiteral("127.0.0.1");
        down.webPort = closed.serverPort();
        closed.close();
        m_services.setSession(down);
    }
    // sampled whenever the event loop runs, connecting included: (screen shown, hourglass up)
    QList<std::pair<bool, bool>> samples;
    QTimer probe;
    // An interval of zero fires on each pass of the event loop, which gives samples during the
    // connection as well as after the screen is shown.
    probe.setInterval(0);
    // frmLogAprovCard is empty until the screen exists, so nothing is sampled before that.
    connect(&probe, &QTimer::timeout, this, [&] {
        if (TfrmLogAprovCard *f = pla07600::frmLogAprovCard)
            samples.append({f->isVisible(), QGuiApplication::overrideCursor() != nullptr});
    });
    probe.start();
    // Closes the screen as soon as it is up; what matters has been sampled by then.
    ModalAnswer report([&](QWidget *w) { w->close(); });
    QTest::mouseClick(parts(pla07600::frmAprovCardFil).sbtImprimir, Qt::LeftButton);
    probe.stop();
    QVERIFY(report.answered());
    QCOMPARE(report.seenClass(), QStringLiteral("pla07600::TfrmLogAprovCard"));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    bool duringSetUp = false;
    // Two things are needed: no sample may show both an open screen and the hourglass, and at
    // least one must show the hourglass before the screen appears. Without the second check, a
    // program that sets no hourglass would pass.
    for (const auto &[shownYet, hourglass] : samples) {
        QVERIFY2(!(shownYet && hourglass), "the hourglass stays up over the open screen");
        duringSetUp = duringSetUp || (!shownYet && hourglass);
    }
    QVERIFY2(duringSetUp, "no hourglass while the screen connects");
    if (serverUp) {
        // No message box at all came while the server answered.
        QCOMPARE(dialogs.hourglass, QList<bool>{});
    } else {
        // the failure is told with the normal cursor, and the screen opens all the same
        QCOMPARE(dialogs.hourglass, QList<bool>{false});
        QCOMPARE(dialogs.transcript().constLast().kind, QStringLiteral("error"));
    }
}

void TestLogReport::servicesPickedByReport_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("keys");
    // The three rows also cover the key: F9 alone, with Shift and with Ctrl must all open the
    // search. Reports 01 and 03 use bare service codes, while 02 puts the branch before each one.
    QTest::newRow("01: service codes") << 0 << Qt::KeyboardModifiers() << "_00001_00004_";
    QTest::newRow("02: branch-plus-service keys, Shift+F9")
        << 1 << Qt::KeyboardModifiers(Qt::ShiftModifier) << "_000100001_000100004_";
    QTest::newRow("03: service codes, Ctrl+F9") << 2 << Qt::KeyboardModifiers(Qt::ControlModifier) << "_00001_00004_";
}

// Through the server: F9 in "Lista" opens the branch's services, whose picked keys depend on the
// report; choosing another report goes back to "Todos" and drops them.
void TestLogReport::servicesPickedByReport()
{
    QFETCH(int, report);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, keys);
    m_db.openThroughServer();
    // Later tests expect the direct database connection, so it is restored even when a check ends
    // the test early.
    const auto direct = qScopeGuard([&] { m_db.open(host::TdtmDBGeral::Config::sqlite(m_fixture.database())); });
    TfrmLogAprovCard *f = reportScreen(report, QDate(2024, 3, 1));
    f->show();
    QVERIFY(QTest::qWaitForWindowActive(f));
    QVERIFY(!f->btnServico->isEnabled());
    f->rbtListaServ->setFocus();
    // The space bar chooses the focused radio button, as an operator without a mouse would do it.
    QTest::keyClick(f->rbtListaServ, Qt::Key_Space);
    QVERIFY(f->rbtListaServ->isChecked());
    QVERIFY(f->btnServico->isEnabled());
    QCOMPARE(pla07600::stListServRel, QString());
    // The answer is scripted before the key is pressed: the first two of the services offered are
    // picked.
    m_dialogs.pickListRows({0, 1});
    QTest::keyClick(f->rbtListaServ, Qt::Key_F9, modifiers);
    QCOMPARE(shown(), (QStringList{QStringLiteral("pickList: Serviço [%1]").arg(keys)}));
    // the branch's active services with decentralised menus
    QCOMPARE(f->qryServico->recordCount(), 3);
    QCOMPARE(pla07600::stListServRel, keys);
    // The picked keys must also arrive in the parameters of the report, not just in the global.
    ReportParams picked({QStringLiteral("L_SERVICO1"), QStringLiteral("P_CDSERVFILI")});
    bool handled = false;
    f->rpddPadraoBeforeGetQueryParams(picked, handled);
    QCOMPARE(picked.ParamByName(QStringLiteral("L_SERVICO1")).value().toString(), keys);

    if (report == 2) {
        // the report's cost calculation takes the picked services too: only the missing
        // definition stops the output, the calculation is made
        QTemporaryDir empty;
        // The definition is taken away only now, after the services were picked, so the click
        // passes the field checks, makes the calculation and then stops.
        f->setReportFiles(host::report::ReportFiles(empty.path(), empty.path()));
        m_dialogs.clearTranscript();
        QTest::mouseClick(f->sbtSalvarComo, Qt::LeftButton);
        QCOMPARE(shown().size(), 1);
        QVERIFY2(shown().constFirst().contains(QStringLiteral("código '03'")), qPrintable(shown().constFirst()));
        QCOMPARE(calculations(), 1);
        pla07600::frmAprovCardFil->DelConsplan();
    }

    // Moves on to a different report in every row: 0 to 1, 1 to 2 and 2 back to 0. Choosing the
    // same index again would signal no change.
    f->cbbReportNames->setCurrentIndex((report + 1) % 3);
    QVERIFY(f->rbtTodosServ->isChecked());
    QVERIFY(!f->btnServico->isEnabled());
    QCOMPARE(pla07600::stListServRel, QStringLiteral("T"));
    // F9 elsewhere opens nothing
    m_dialogs.clearTranscript();
    f->rbtTodosServ->setFocus();
    QTest::keyClick(f->rbtTodosServ, Qt::Key_F9);
    QCOMPARE(shown(), QStringList());
}

// Through the server: the months that have menus, shown MM/yyyy beside the month's name, under
// the wait indicator; "Lista" with nothing picked stops before asking, the focus on the month.
void TestLogReport::monthSearch()
{
    m_db.openThroughServer();
    const auto direct = qScopeGuard([&] { m_db.open(host::TdtmDBGeral::Config::sqlite(m_fixture.database())); });
    // The month starts empty, so the date found after the search can only have come from the
    // picked row.
    TfrmLogAprovCard *f = reportScreen(0, QDate());
    f->show();
    QVERIFY(QTest::qWaitForWindowActive(f));
    // Scripted before the click: the answer will be the row whose DTMESCARD shows 03/2024.
    m_dialogs.pickWhere(QStringLiteral("DTMESCARD"), QStringLiteral("03/2024"));
    QTest::mouseClick(f->btpMes, Qt::LeftButton);
    QCOMPARE(shown(), QStringList{"pick: Mês [DTMESCARD = 03/2024]"});
    // The full transcript includes the wait indicator, which shown() leaves out, so the order of
    // indicator and list can be checked only here.
    const QList<host::ScriptedDialogs::Entry> &seen = m_dialogs.transcript();
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen[0].kind + seen[0].title + seen[0].text + seen[0].answer,
             QStringLiteral("wait6Verificando registros no servidor...shown"));
    QCOMPARE(seen[1].kind + seen[1].answer, QStringLiteral("waithidden")); // before the list opens
    QCOMPARE(f->cdsMesCard->fieldByName(QStringLiteral("NMMES"))->asString(), QStringLiteral("março"));
    QCOMPARE(f->depMesCard->GetDate(), QDate(2024, 3, 1));
    QStringList months;
    // Walks the data set the search left open. This moves its current row, so the checks on the
    // picked month come first.
    for (f->cdsMesCard->first(); !f->cdsMesCard->eof(); f->cdsMesCard->next())
        months << f->cdsMesCard->fieldByName(QStringLiteral("DTMESCARD"))->asString();
    QVERIFY2(months.contains(QStringLiteral("03/2024"))
                 && months.contains(nextMonth().toString(QStringLiteral("MM/yyyy"))),
             qPrintable(months.join(u' ')));

    // "Lista" with nothing picked
    f->rbtListaServ->click();
    // The focus is put on another field first, so that finding it on the month afterwards shows
    // the screen moved it.
    f->chbCardAprov->setFocus();
    m_dialogs.clearTranscript();
    QTest::mouseClick(f->btpMes, Qt::LeftButton);
    QCOMPARE(shown(), QStringList{"error: Serviço deve ser informado."});
    QCOMPARE(QApplication::focusWidget(), f->depMesCard);
    QVERIFY(!m_dialogs.waitShown());

    // Merenda has menus next month, none in March 2024
    pla07600::stListServRel = QStringLiteral("_00005_");
    m_dialogs.clearTranscript();
    // The search is now given up without a choice, which must leave the month alone while the list
    // of months can still be read.
    m_dialogs.pickGiveUp();
    QTest::mouseClick(f->btpMes, Qt::LeftButton);
    QStringList merenda;
    for (f->cdsMesCard->first(); !f->cdsMesCard->eof(); f->cdsMesCard->next())
        merenda << f->cdsMesCard->fieldByName(QStringLiteral("DTMESCARD"))->asString();
    QVERIFY2(merenda.contains(nextMonth().toString(QStringLiteral("MM/yyyy")))
                 && !merenda.contains(QStringLiteral("03/2024")),
             qPrintable(merenda.join(u' ')));
    QCOMPARE(f->depMesCard->GetDate(), QDate(2024, 3, 1)); // given up: the month stays
}

// Through the server: the branch search offers the operator's branches; the branch check then
// drops the services picked before, because the look-up names another branch than the last
// check saw. A branch typed by hand afterwards leaves the look-up, and so the services, alone.
void TestLogReport::branchSearchAndTheServiceSelection()
{
    m_db.openThroughServer();
    const auto direct = qScopeGuard([&] { m_db.open(host::TdtmDBGeral::Config::sqlite(m_fixture.database())); });
    TfrmLogAprovCard *f = reportScreen(0, QDate(2024, 3, 1));
    f->show();
    QVERIFY(QTest::qWaitForWindowActive(f));
    f->rbtListaServ->click();
    // A service is already picked when the branch changes; whether it survives is the point of the
    // test.
    pla07600::stListServRel = QStringLiteral("_00001_");
    m_dialogs.pickWhere(QStringLiteral("CDFILIAL"), QStringLiteral("0002"));
    QTest::mouseClick(f->btnFilial, Qt::LeftButton);
    QCOMPARE(shown(), QStringList{"pick: Filial [CDFILIAL = 0002]"});
    QStringList offered;
    for (f->qryFilial->first(); !f->qryFilial->eof(); f->qryFilial->next())
        offered << f->qryFilial->fieldByName(QStringLiteral("CDFILIAL"))->asString();
    QVERIFY2(offered.contains(QStringLiteral("0001")) && !offered.contains(QStringLiteral("0003")),
             qPrintable(offered.join(u' ')));
    // The loop above ran past the last row, so the look-up is put back on 0002 before the branch
    // check reads it.
    f->qryFilial->locate(QStringList{QStringLiteral("CDFILIAL")}, {QStringLiteral("0002")});
    QCOMPARE(f->medCdFilial->text(), QStringLiteral("0002"));
    QCOMPARE(f->edtNmFilial->text(), QStringLiteral("Norte"));
    f->medCdFilial->setFocus();
    // Leaving the field runs the branch check. init cleared stFiliAnt, so 0002 counts as a new
    // branch: the services are dropped and 0002 is remembered.
    QTest::keyClick(f->medCdFilial, Qt::Key_Tab);
    QCOMPARE(pla07600::stListServRel, QString());
    QCOMPARE(pla07600::stFiliAnt, QStringLiteral("0002"));

    pla07600::stListServRel = QStringLiteral("_00001_");
    f->medCdFilial->setFocus();
    f->medCdFilial->selectAll();
    // Typing changes the code and the name shown, but the look-up still stands on 0002, the branch
    // the last check saw. The check finds no change and keeps the services.
    QTest::keyClicks(f->medCdFilial, QStringLiteral("0001"));
    QTest::keyClick(f->medCdFilial, Qt::Key_Tab);
    QCOMPARE(f->edtNmFilial->text(), QStringLiteral("Centro"));
    QCOMPARE(pla07600::stListServRel, QStringLiteral("_00001_"));
    QCOMPARE(shown(), QStringList{"pick: Filial [CDFILIAL = 0002]"});
}

// In branch mode, through the server, the branch is the session's and cannot be changed; the
// month search and the report run on it.
void TestLogReport::branchModeThroughTheServer()
{
    // As in the keyboard test, the headquarters screen of init has to be gone before the branch
    // mode one is opened.
    pla07600::frmAprovCardFil->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(open(QStringLiteral("ANA"), QStringLiteral("0001"), true));
    // Has to be set before the report screen is made, which takes the branch name from the
    // session.
    m_services.session().nomeFiliProc = QStringLiteral("Centro"); // as the login names it
    m_db.openThroughServer();
    const auto direct = qScopeGuard([&] { m_db.open(host::TdtmDBGeral::Config::sqlite(m_fixture.database())); });
    TfrmLogAprovCard *f = reportScreen(0, QDate());
    QCOMPARE(f->medCdFilial->text(), QStringLiteral("0001"));
    QCOMPARE(f->edtNmFilial->text(), QStringLiteral("Centro"));
    QVERIFY(!f->lblCdFilial->isEnabled());
    QVERIFY(!f->medCdFilial->isEnabled());
    QVERIFY(!f->btnFilial->isEnabled());
    f->show();
    QVERIFY(QTest::qWaitForWindowActive(f));
    m_dialogs.pickWhere(QStringLiteral("DTMESCARD"), QStringLiteral("03/2024"));
    QTest::mouseClick(f->btpMes, Qt::LeftButton);
    QCOMPARE(f->depMesCard->GetDate(), QDate(2024, 3, 1));
    // Saved while connected through the server, with the month taken from the search, so both have
    // to agree on the session's branch.
    const QList<QStringList> rows = readback::csvRows(saved(f, QStringLiteral("branch-mode.csv")));
    QCOMPARE(rows.size(), 5); // the four events of 0001, none of 0002
    QCOMPARE(shown(), QStringList{"pick: Mês [DTMESCARD = 03/2024]"});
}

void TestLogReport::reportsThroughTheServer_data()
{
    QTest::addColumn<int>("report");
    QTest::newRow("01") << 0;
    QTest::newRow("02") << 1;
    QTest::newRow("03") << 2;
}

// A host given no database: the same report, with the parameters the screen sets, read from
// the server's installed definitions as from the file.
void TestLogReport::reportsThroughTheServer()
{
    QFETCH(int, report);
    TfrmLogAprovCard *f = reportScreen(report, QDate(2024, 3, 1));
    // The direct output is made first and kept as the reference. The same screen then runs again
    // through the server, so only the connection differs between the two.
    const QList<QStringList> direct = readback::csvRows(saved(f, QStringLiteral("direct.csv")));
    // Demands at least one row below the heading; two outputs without rows would be equal and
    // prove nothing.
    QVERIFY(direct.size() > 1);
    m_db.openThroughServer();
    const QList<QStringList> through = readback::csvRows(saved(f, QStringLiteral("through.csv")));
    m_db.open(host::TdtmDBGeral::Config::sqlite(m_fixture.database()));
    QCOMPARE(through, direct);
    QCOMPARE(shown(), QStringList{});
}

// Through the server an edited definition runs once it is stored there, which the edit dialog
// does for an operator holding ALTERA_RELATORIO; without it the operator is told, and the
// edited query is refused.
void TestLogReport::editedReportStoredOnTheServer()
{
    TfrmLogAprovCard *f = reportScreen(0, QDate(2024, 3, 1));
    // The copy the edit dialog stores for report 01, inside the folder named in initTestCase.
    const QString userCopy = QDir(m_userReports.path()).filePath(QStringLiteral("PLA07601.QR2"));
    m_db.openThroughServer();
    // Undoes everything the test leaves behind: the server connection, the edited copy and the
    // granted right. A copy left in the folder would be an edited definition lying in the way of
    // later tests.
    const auto restore = qScopeGuard([&] {
        m_db.open(host::TdtmDBGeral::Config::sqlite(m_fixture.database()));
        QFile::remove(userCopy);
        m_fixture.exec({QStringLiteral("DELETE FROM DIREGRUP WHERE CDDIREITO = 'ALTERA_RELATORIO'")});
    });
    // Opens the edit dialog and saves the query with one more comment line. The comment changes
    // the definition's text but not its rows, so the output can still be compared with the known
    // count.
    const auto editQuery = [&](const QString &comment) {
        ModalAnswer edit([&](QWidget *w) {
            auto *d = qobject_cast<host::ReportEditDialog *>(w);
            if (!d) {
                w->close();
                return;
            }
            // The line break before the dashes keeps the comment off the last line of the query.
            d->memSql->setPlainText(d->memSql->toPlainText() + QStringLiteral("\n-- ") + comment);
            d->btnSalvar->click();
        });
        // Waits until the dialog closes, so the handler that answers it is created beforehand.
        f->sbtReportEditClick();
        QVERIFY(edit.answered());
    };

    editQuery(QStringLiteral("sem o direito"));
    // Even without the right the copy is stored on the workstation; only the server declines it,
    // and the warning says so.
    QVERIFY(QFile::exists(userCopy));
    QCOMPARE(shown().size(), 1);
    QVERIFY2(
        shown().value(0).startsWith(QStringLiteral("warning: A definição foi gravada nesta estação, mas o servidor de "
                                                   "aplicação não a gravou: O operador ANA não tem o direito")),
        qPrintable(shown().join(QLatin1Char('\n'))));
    // The workstation now has a query the server does not hold, and running it through the server
    // must fail with an error instead of quietly using the stored one.
    QVERIFY_THROWS_EXCEPTION(host::report::ReportError, saved(f, QStringLiteral("refused.csv")));

    // Grants the right to the group GE, which is enough for ANA to have it; no new login is made
    // in between.
    QCOMPARE(m_fixture.exec(
                 {QStringLiteral("INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('GE', 'ALTERA_RELATORIO')")}),
             QString());
    m_dialogs.clearTranscript();
    editQuery(QStringLiteral("com o direito"));
    QCOMPARE(shown(), QStringList{});
    // The heading and four events again: the edited query was accepted and gives the same rows as
    // before.
    QCOMPARE(readback::csvRows(saved(f, QStringLiteral("edited.csv"))).size(), 5);
}

// Supplies the main function and the application object the widgets need. The moc file is included
// below because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestLogReport)
#include "tst_pla07610.moc"
