// Confirming and cancelling approvals on the approval screen against the real server: the
// questions and their answers, the cost check with the release decision, the restriction
// report, the e-mail screen, the reload, and what the database holds afterwards. A proxy in
// front of the server stands in for it only where the real one never answers so (a
// calculation number of the wrong length, DATA_LIMITE, ...) and records the calls.

#include "approval_screen_test.h"
#include "Cli_pla07620.h"

#include "host/context/errors.h"
#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/net/net_connection.h"
#include "host/ui/widgets/button_flat.h"
#include "host/ui/widgets/data_memo.h"

#include "wire/codec.h"
#include "wire/message.h"

#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <map>

using namespace pla07600;

namespace {

// Sits between the screen and the server: each call is recorded, and a method with a
// scripted answer is answered here instead of by the server.
class ScriptedRemote : public QObject {
public:
    // Each accepted client gets its own upstream link through pipe(). The port passed in is the
    // real server's; the proxy's own port comes from port() and is what the session must be
    // pointed at.
    ScriptedRemote(quint16 upstream) : m_upstream(upstream)
    {
        // No port is named, so the system picks a free one. It is known only after this call,
        // which is why port() asks the listener instead of returning a constant.
        m_listener.listen(QHostAddress::LocalHost);
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several clients, so the queue is emptied
            // instead of taking a single socket. A client left in the queue would wait without a
            // reply.
            while (QTcpSocket *client = m_listener.nextPendingConnection())
                pipe(client);
        });
    }
    quint16 port() const { return m_listener.serverPort(); }
    // The answer stays in force for later calls of the method until forget() removes it or another
    // answer() replaces it. Where a refusal is set for the same method, the refusal wins, because
    // pipe() looks at it first when it builds the reply.
    void answer(const QString &method, const wire::Value &result) { m_answers[method] = result; }
    // The call is refused as the server refuses one, with text as its message.
    void refuse(const QString &method, const QString &text) { m_refusals[method] = text; }
    // The method's calls after the next `after` are answered so, once.
    void answerLater(const QString &method, int after, const wire::Value &result) { m_later[method] = {after, result}; }
    // The server answers the method again.
    void forget(const QString &method)
    {
        // Erasing a method that has no script does nothing, so this may be called blindly. A
        // countdown set with answerLater() and not yet run out is left as it is.
        m_answers.erase(method);
        m_refusals.erase(method);
    }
    // Calls in the order they arrived, over all connections, including those answered or refused
    // here. Tests index it directly, so a call added to or dropped from an operation shifts the
    // positions they read.
    QList<wire::Call> calls;
    QStringList methods() const
    {
        QStringList out;
        for (const wire::Call &c : calls)
            out << c.method;
        return out;
    }

private:
    // Joins one client to one upstream connection. Requests are decoded one by one so that they
    // can be recorded and possibly answered here; replies from the server travel back as raw bytes
    // and are not recorded.
    void pipe(QTcpSocket *client)
    {
        // The upstream socket is a child of the client socket, so deleting the client at the end
        // of the connection takes both away.
        auto *server = new QTcpSocket(client);
        server->connectToHost(QHostAddress::LocalHost, m_upstream);
        server->waitForConnected(5000);
        // TCP may cut a frame anywhere, so the reader must keep an incomplete one from one
        // readyRead to the next. It is made per connection, as bytes of two clients must not mix,
        // and shared because the lambda holds on to it after pipe() has returned.
        auto reader = std::make_shared<wire::FrameReader>();
        connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
        connect(client, &QTcpSocket::readyRead, this, [this, client, server, reader] {
            reader->append(client->readAll());
            QByteArray body;
            // One read may bring several frames, or the end of one and the start of another. The
            // loop takes out what is complete and leaves the rest in the reader.
            while (reader->next(body)) {
                const wire::Call call = wire::decodeCall(body);
                // Recorded before it is decided who answers, so refused and scripted calls count
                // in the tests' call lists just like forwarded ones.
                calls << call;
                auto scripted = m_answers.find(call.method);
                const auto refused = m_refusals.find(call.method);
                // The test comes before the decrement. With after = 1 the first call finds 1,
                // leaves 0 and passes; the second finds 0 and gets the scripted answer. With after
                // = 0 the very next call gets it.
                if (const auto later = m_later.find(call.method);
                    later != m_later.end() && later->second.first-- == 0) {
                    // The answer moves into m_answers, so it holds for the calls that follow as
                    // well, until forget(). The lookup made above may have found nothing and has
                    // to be repeated, and the spent countdown is erased so that it cannot run
                    // below zero.
                    m_answers[call.method] = later->second.second;
                    scripted = m_answers.find(call.method);
                    m_later.erase(later);
                }
                // With neither an answer nor a refusal the body is framed again as it came and
                // sent on. The reply then arrives through the raw byte path above.
                if (scripted == m_answers.end() && refused == m_refusals.end()) {
                    server->write(wire::frame(body));
                    continue;
                }
                wire::Reply r;
                // The reply takes over the id of the call it answers, as this value comes from the
                // request and is not counted here.
                r.id = call.id;
                if (refused != m_refusals.end()) {
                    r.errorCode = QString::fromLatin1(wire::ErrServer);
                    r.errorMessage = refused->second;
                } else {
                    r.result = scripted->second;
                }
                client->write(wire::frame(wire::encodeReply(r)));
            }
        });
        // Deferred deletion, since the socket is still emitting its own signal at this point. The
        // upstream socket goes with it as its child, and the lambda's share of the frame reader is
        // released too.
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

    QTcpServer m_listener;
    quint16 m_upstream;
    // The three scripts are looked up anew at each call, so a test may change them between two
    // clicks on the same screen and the next call follows the new state.
    std::map<QString, wire::Value> m_answers;
    std::map<QString, QString> m_refusals;
    // The first part is the number of calls still to be let through, the second the answer that
    // follows them. pipe() counts the first part down in place.
    std::map<QString, std::pair<int, wire::Value>> m_later;
};

} // namespace

// Most cases follow one pattern: load the screen, put a ScriptedRemote between it and the server,
// mark rows or type text, queue the answers to the coming dialogs, click, and then compare four
// things: the dialogs shown, the calls made, the rows on the screen and the database. The answers
// must be queued before the click, because the dialogs come up while the click is being handled.
class TestPla07600Confirm : public ApprovalScreenTest {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs initTestCase() once, and init() and cleanup() around each data row. What a row
    // changes in tables that init() does not reset must therefore be put back by the test itself.
    void initTestCase();
    void init();
    void cleanup();

    // A slot named like a test with _data at its end fills that test's table; the test then runs
    // once for each row of it, with init() and cleanup() around each run.
    void nothingToDoOrNoGivesUpQuietly_data();
    void nothingToDoOrNoGivesUpQuietly();
    void observationOnly_data();
    void observationOnly();
    void approvalStoresTheMarkedMenusAndReloads_data();
    void approvalStoresTheMarkedMenusAndReloads();
    void releaseDecision_data();
    void releaseDecision();
    void releaseGroupsAreAskedOncePerScreen();
    void restrictionsAreToldBeforeAndAfter();
    void missingPlanningParameterStopsBeforeAnyQuestion();
    void answersTheServerNeverGives_data();
    void answersTheServerNeverGives();
    void observationAfterAFailedCalculation();
    void failedConfirmationJudgesTheMarksItGivesBack();
    void calculationBeforeAnyLoad();
    void longListIsOneCalculationInParts();
    void serviceWithoutTargetIsApproved();
    void eMailScreenComesBeforeTheRestrictionReport();
    void cancelWithdrawsTheMarkedApprovals_data();
    void cancelWithdrawsTheMarkedApprovals();
    void cancelFailureLosesNothing_data();
    void cancelFailureLosesNothing();
    void cancelObservationOnlyKeepsTheLocalRows_data();
    void cancelObservationOnlyKeepsTheLocalRows();
    void closingWithUnsentWorkAsks_data();
    void closingWithUnsentWorkAsks();
    void outsideTargetRule_data();
    void outsideTargetRule();

private:
    TfrmAprovCardFil *openLoaded(const QString &operador = QStringLiteral("ANA"));
    static void mark(TfrmAprovCardFil *f, const QString &branch, const QString &service);
    static void onRow(TfrmAprovCardFil *f, const QString &branch, const QString &service);
    static QString currentRow(TfrmAprovCardFil *f);
    QStringList approvedMenus();
    QStringList logLines();
    int count(const QString &sql);
    void useRemote(ScriptedRemote &remote);
    // Closes the next modal window (the e-mail screen) once it shows; a safety timer fails.
    void closeModalWhenShown(const std::function<void()> &atClose = {});
};

namespace {

// Gives the date with its SQL quotes included, as '2030-01-01', so it can be joined into a
// statement as it is.
QString day(QDate d) { return QLatin1Char('\'') + d.toString(Qt::ISODate) + QLatin1Char('\''); }

// The first day of next month. Going to day 1 before adding the month keeps the result a first
// day: from 31 January it goes to 1 January and then 1 February. In December it rolls over into
// January of the next year.
QDate monthN()
{
    const QDate today = QDate::currentDate();
    return QDate(today.year(), today.month(), 1).addMonths(1);
}

// Compared word for word with the alert the screen shows, accents and spaces included, so a change
// of wording on the screen has to be made here too.
const QString kOutside = QStringLiteral("Existe(m) cardápio(s) fora da meta. Confirma liberação?");

// What the screen's status line says after an operation.
QString statusOf(TfrmAprovCardFil *f) { return f->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(); }

} // namespace

// The company is set up once for all the tests, as init() resets just the tables and columns they
// change. If this fails, Qt Test runs none of the test functions, and the text in failed says why.
void TestPla07600Confirm::initTestCase()
{
    QString failed;
    QVERIFY2(setUpCompany(failed, ModuleFixture::costTargets()), qPrintable(failed));
}

void TestPla07600Confirm::init()
{
    setUpScreenContext();
    // every case starts from next month as the fixture made it
    const QString n = day(monthN());
    // exec() gives an error text, so an empty string means that all statements went through.
    // Clearing AUTORIZACAO switches the release question off and 'N' in IDENVMAILCARD keeps the
    // e-mail screen away, so a test that wants either must turn it on itself. Menu 0001/00004 is
    // left out of the update because the tests count on it being approved already.
    QCOMPARE(m_fixture.exec({
                 "DELETE FROM LOGAPROVCARD",
                 "DELETE FROM AUTORIZACAO",
                 "DELETE FROM CONSPLAN",
                 "UPDATE PARAMPLANEJA SET IDENVMAILCARD = 'N'",
                 "UPDATE CARDMES SET DTAPROCARDFILI = NULL, CDOPERAPROCARDFILI = NULL, DSOBSAPROCARDFILI = NULL,"
                 " DSGERAPROCARDFILI = NULL WHERE DTMESCARD = "
                     + n + " AND NOT (CDFILIAL = '0001' AND CDSERVFILI = '00004')",
             }),
             QString());
}

// Runs after a failed row as well, so the screen context is taken down before the next init()
// builds a new one. A false result counts as a failure of the row just run.
void TestPla07600Confirm::cleanup() { QVERIFY(tearDownScreenContext()); }

// Loads next month while the session still points at the real server, so the calls made by opening
// and loading do not appear in a ScriptedRemote set up afterwards. Returns null when the screen
// did not open, which the callers test before they use it.
TfrmAprovCardFil *TestPla07600Confirm::openLoaded(const QString &operador)
{
    TfrmAprovCardFil *f = open(operador);
    if (!f)
        return nullptr;
    load(f, nextMonth());
    // Whatever was shown during the load is dropped, so shown() starts with the first dialog of
    // the operation under test and its entries can be counted from zero.
    m_dialogs.clearTranscript();
    return f;
}

// Makes the menu the current row. A row that is not found is recorded as a failure, but the macro
// returns from this helper alone; the calling test goes on.
void TestPla07600Confirm::onRow(TfrmAprovCardFil *f, const QString &branch, const QString &service)
{
    QVERIFY2(parts(f).cdsAprovCardFil->locate(QStringLiteral("CDFILIAL;CDSERVFILI"), {branch, service}),
             qPrintable(branch + service));
}

// Sets the mark straight in the data set instead of clicking the grid, so no restriction check is
// asked of the server. The marked row stays current afterwards, and tests that check the row
// position therefore move to another row before they click.
void TestPla07600Confirm::mark(TfrmAprovCardFil *f, const QString &branch, const QString &service)
{
    onRow(f, branch, service);
    parts(f).cdsAprovCardFil->edit();
    parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("IDMARCADO"))->setValue(QStringLiteral("S"));
    parts(f).cdsAprovCardFil->post();
}

// Gives the same "branch/service" form that the test tables use, such as 0001/00005, so the two
// can be compared as text.
QString TestPla07600Confirm::currentRow(TfrmAprovCardFil *f)
{
    return parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("CDFILIAL"))->asString() + QLatin1Char('/')
        + parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("CDSERVFILI"))->asString();
}

// An empty result or a value that is no number gives -1, so a query that brought nothing back
// cannot pass for a count of zero, nor satisfy a check for more than zero.
int TestPla07600Confirm::count(const QString &sql)
{
    bool ok = false;
    const int n = m_fixture.rows(sql).value(0).toInt(&ok);
    return ok ? n : -1;
}

// "branch/service operator" of next month's menus approved by the branch, in key order.
QStringList TestPla07600Confirm::approvedMenus()
{
    // Menu 0001/00004 is left out because it is approved before any test starts; with it the
    // expected lists could never be empty. The fixed order lets the result be compared as a list.
    return m_fixture.rows(
        QStringLiteral("SELECT CDFILIAL || '/' || CDSERVFILI || ' ' || CDOPERAPROCARDFILI FROM CARDMES"
                       " WHERE DTAPROCARDFILI IS NOT NULL AND DTMESCARD = %1"
                       " AND NOT (CDFILIAL = '0001' AND CDSERVFILI = '00004')"
                       " ORDER BY CDFILIAL, CDSERVFILI")
            .arg(day(monthN())));
}

// "action branch/service operator" of the approval log, in order.
QStringList TestPla07600Confirm::logLines()
{
    // init() empties the log, so what is found here was written during the running row. The tests
    // compare the number of entries with the number of approvals or withdrawals.
    return m_fixture.rows(QStringLiteral("SELECT IDACAO || ' ' || CDFILIAL || '/' || CDSERVFILI || ' ' || CDOPERADOR"
                                         " FROM LOGAPROVCARD ORDER BY NRLOGAPROVCARD"));
}

// Changes just the port in a copy of the session and sets it back. A connection that is already
// open keeps its old port, so the tests close netAprovCardFili right after this and the next call
// connects to the proxy.
void TestPla07600Confirm::useRemote(ScriptedRemote &remote)
{
    host::Session s = m_services.session();
    s.webPort = remote.port();
    m_services.setSession(s);
}

// Must be called before the click that opens the window: the modal run holds up the test code, and
// just the timers, served by the window's own event loop, can still act. The callback runs inside
// that loop, so what it captures has to live until the click returns.
void TestPla07600Confirm::closeModalWhenShown(const std::function<void()> &atClose)
{
    auto *poll = new QTimer(this);
    auto *safety = new QTimer(this);
    poll->setInterval(20);
    safety->setSingleShot(true);
    connect(poll, &QTimer::timeout, this, [poll, safety, atClose] {
        // No modal window exists until the screen has got that far, so the first polls may find
        // nothing and simply wait for the next 20 ms.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Called while the window is still up, so a test can note what had been shown before
            // it and tell that apart from what follows.
            if (atClose)
                atClose();
            // the e-mail screen refuses to close before a send; hiding ends its modal run
            modal->hide();
            // Both timers go together: a safety timer left behind would report a failure ten
            // seconds later, in whichever test runs then. deleteLater() is used because the poll
            // timer is still inside its own signal.
            poll->deleteLater();
            safety->deleteLater();
        }
    });
    connect(safety, &QTimer::timeout, this, [poll, safety] {
        // The poll timer must stop here as well, or it would hide a modal window that belongs to a
        // later test.
        poll->deleteLater();
        safety->deleteLater();
        QFAIL("no modal window came up");
    });
    poll->start();
    // Ten seconds is the longest wait for the window; the poll looks about 500 times in that span.
    safety->start(10000);
}

// ---- confirming ----------------------------------------------------------------------------

void TestPla07600Confirm::nothingToDoOrNoGivesUpQuietly_data()
{
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("observation");
    QTest::addColumn<QStringList>("dialogs");
    // The expected calls differ between the two ways out: with nothing to do the run ends at the
    // error and asks nothing of the server, while a No still sends DelConsplan.
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("nothing marked nor typed")
        << false << false << QStringList{"error: Cardápio deve ser informado."} << QStringList{};
    QTest::newRow("No to the confirmation")
        << true << false << QStringList{"question: Confirma operação? [No]"} << QStringList{"DelConsplan"};
    QTest::newRow("No to the observation only")
        << false << true
        << QStringList{QStringLiteral(
               "question: Nenhum cardápio foi selecionado para aprovação. Confirma observação geral? [No]")}
        << QStringList{"DelConsplan"};
}

void TestPla07600Confirm::nothingToDoOrNoGivesUpQuietly()
{
    QFETCH(bool, marked);
    QFETCH(bool, observation);
    QFETCH(QStringList, dialogs);
    QFETCH(QStringList, calls);
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    useRemote(remote);
    f->netAprovCardFili->close();
    if (marked)
        mark(f, "0001", "00001");
    if (observation) {
        onRow(f, "0001", "00005");
        parts(f).dbmObs->setPlainText(QStringLiteral("Observação do mês"));
    }
    onRow(f, "0001", "00005");
    // An answer is queued just where a question is expected. The row that ends in an error has
    // none to take it.
    if (!dialogs.constFirst().startsWith(QLatin1String("error")))
        m_dialogs.answerMessage(host::mbNo);
    // The checks below rely on the whole run, dialogs and server calls included, being over when
    // click() returns. That is why there is no waiting here or after the other clicks.
    f->sbtConfirma->click();
    QCOMPARE(shown(), dialogs);
    QCOMPARE(remote.methods(), calls);
    // the marks and edits stay, on the row that was current
    QCOMPARE(currentRow(f), QStringLiteral("0001/00005"));
    // A mark and a typed general observation count as one change each, so the three rows expect 0,
    // 1 and 1.
    QCOMPARE(parts(f).cdsAprovCardFil->changeCount(), int(marked) + int(observation));
    QCOMPARE(approvedMenus(), QStringList());
}

void TestPla07600Confirm::observationOnly_data()
{
    QTest::addColumn<bool>("markAndUnmark");
    QTest::addColumn<int>("answer");
    // The text expected in the memo after the reload: the typed one if it was stored, otherwise
    // empty, as init() cleared the column.
    QTest::addColumn<QString>("stored");
    QTest::newRow("Yes sends the general observation") << false << int(host::mbYes) << "Observação do mês";
    // Setting the mark to N again does not bring the change count back to zero. The screen
    // therefore asks its question here, although nothing is marked or typed, where an untouched
    // list gets the error.
    QTest::newRow("a mark taken off again counts as an edit") << true << int(host::mbYes) << "";
    QTest::newRow("Cancel discards the edits") << false << int(host::mbCancel) << "";
}

void TestPla07600Confirm::observationOnly()
{
    QFETCH(bool, markAndUnmark);
    QFETCH(int, answer);
    QFETCH(QString, stored);
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    useRemote(remote);
    f->netAprovCardFili->close();
    onRow(f, "0001", "00005");
    if (markAndUnmark) {
        mark(f, "0001", "00001");
        parts(f).cdsAprovCardFil->edit();
        parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("IDMARCADO"))->setValue(QStringLiteral("N"));
        parts(f).cdsAprovCardFil->post();
    } else {
        parts(f).dbmObs->setPlainText(QStringLiteral("Observação do mês"));
    }
    // a row observation on an unmarked row is not sent on this path; it stays on the screen
    onRow(f, "0001", "00001");
    // There is no post() for this edit: the move to the next row is relied on to store it. If it
    // were lost, the change count of 1 expected after Yes would not come out.
    parts(f).cdsAprovCardFil->edit();
    parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->setValue(QStringLiteral("só local"));
    onRow(f, "0001", "00005");
    m_dialogs.answerMessage(host::MsgButton(answer));
    stPCDFILIAL = QStringLiteral("_0002_"); // as the report screen may leave it: rebuilt before use
    f->sbtConfirma->click();

    QCOMPARE(shown().constFirst(),
             QStringLiteral("question: Nenhum cardápio foi selecionado para aprovação. Confirma observação geral? [%1]")
                 .arg(answer == host::mbYes ? "Yes" : "Cancel"));
    QCOMPARE(shown().size(), 1);
    if (answer == host::mbYes) {
        // With nothing to approve there is no GetCustoMedio, so confirmar is the first call and
        // its arguments are read from the first entry.
        QCOMPARE(remote.methods(), (QStringList{"confirmar", "GetParamPlaneja", "getDados", "DelConsplan"}));
        const wire::ValueList &args = remote.calls.constFirst().args;
        // T stands where an approval of marked menus would pass its branches, the pair list holds
        // no pair and shrinks to its lone separator, and the packet argument is null. The next
        // lines check these together, as they make the server store the observation without
        // approving a menu.
        QCOMPARE(args[0].toText(), QStringLiteral("T"));
        QCOMPARE(args[1].toText(), QStringLiteral("_"));
        QVERIFY(args[4].isNull());
        QCOMPARE(args[7].toText(), QStringLiteral("N"));
        QCOMPARE(args[8].toText(), QStringLiteral("ANA"));
    } else {
        // Cancel sends no confirmation but still reloads, which is how the typed text and the row
        // edit are dropped from the screen.
        QCOMPARE(remote.methods(), (QStringList{"getDados", "DelConsplan"}));
    }
    // reloaded, on the row that was current, with only the unsent row observation left
    QCOMPARE(currentRow(f), QStringLiteral("0001/00005"));
    // After Yes the general observation is stored and no longer counts, which leaves the one local
    // row edit. After Cancel both are gone.
    QCOMPARE(parts(f).cdsAprovCardFil->changeCount(), answer == host::mbYes ? 1 : 0);
    QCOMPARE(parts(f).dbmObs->toPlainText(), stored);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CARDMES WHERE DSOBSAPROCARDFILI IS NOT NULL")), 0);
    onRow(f, "0001", "00001");
    QCOMPARE(parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->asString(),
             answer == host::mbYes ? QStringLiteral("só local") : QString());
    QCOMPARE(approvedMenus(), QStringList());
}

void TestPla07600Confirm::approvalStoresTheMarkedMenusAndReloads_data()
{
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("pairs");
    QTest::addColumn<QStringList>("approved");
    // A pair is the branch and the service run together: 0001 and 00001 give 000100001, and
    // separators stand before and after it.
    QTest::newRow("one new menu") << QStringList{"0001/00001"} << "Confirma operação?"
                                  << "_000100001_" << QStringList{"0001/00001 ANA"};
    // Menu 0001/00004 is marked too but left out of the pair list, so the server is asked to
    // approve one menu. It is missing from the expected approvals because approvedMenus() never
    // lists it.
    QTest::newRow("with one approved already")
        << QStringList{"0001/00001", "0001/00004"}
        << QStringLiteral("Os cardápios já aprovados serão desconsiderados. Confirma operação?") << "_000100001_"
        << QStringList{"0001/00001 ANA"};
    // With no new menu the pair list is the bare separator, yet the run is not cut short: the body
    // expects the same five calls as for the other rows.
    QTest::newRow("only approved ones") << QStringList{"0001/00004"}
                                        << QStringLiteral(
                                               "Os cardápios já aprovados serão desconsiderados. Confirma operação?")
                                        << "_" << QStringList{};
}

void TestPla07600Confirm::approvalStoresTheMarkedMenusAndReloads()
{
    QFETCH(QStringList, marked);
    QFETCH(QString, question);
    QFETCH(QString, pairs);
    QFETCH(QStringList, approved);
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    useRemote(remote);
    f->netAprovCardFili->close();
    // "0001/00004" splits into its first four characters and what follows from position 5, so the
    // slash at position 4 is skipped. Branches of another length would break this.
    for (const QString &m : marked)
        mark(f, m.left(4), m.mid(5));
    onRow(f, "0001", "00005");
    parts(f).dbmObs->setPlainText(QStringLiteral("Aprovados"));
    m_dialogs.answerMessage(host::mbYes);
    // One second is taken off so that an approval time cut to whole seconds is not read as earlier
    // than the click.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    f->sbtConfirma->click();

    QCOMPARE(shown(), QStringList{QStringLiteral("question: ") + question + QStringLiteral(" [Yes]")});
    // The order matters: the costs are worked out before the approval that refers to them, and the
    // calculation is deleted last, once the reload is through.
    QCOMPARE(remote.methods(),
             (QStringList{"GetCustoMedio", "confirmar", "GetParamPlaneja", "getDados", "DelConsplan"}));
    // Calculation and approval must name the same menus, so both calls are compared with the same
    // pair list.
    QCOMPARE(remote.calls[0].args[1].toText(), pairs);
    QCOMPARE(remote.calls[1].args[1].toText(), pairs);
    QCOMPARE(remote.calls[1].args[3].toText(), QStringLiteral("Aprovados"));
    // The number handed over by the calculation goes on to the approval. It is still held by the
    // screen after the calculation has been deleted, which is why it can be read here.
    QCOMPARE(remote.calls[1].args[5].toText(), f->nrConsPlan());
    QCOMPARE(f->nrConsPlan().size(), 10);
    QCOMPARE(remote.calls[1].args[6].toText(), QStringLiteral("03"));
    QCOMPARE(remote.calls[1].args[7].toText(), QStringLiteral("N")); // no restricting branch marked
    // the calculation and the approval each under their own wait text, none left shown
    const int calculating = waits().indexOf(QStringLiteral("6 Calculando custos do cardápio..."));
    // indexOf() gives -1 for a text that never came. The first condition catches a missing
    // calculation text; a missing approval text fails the second, since no position from 0 up is
    // below -1.
    QVERIFY2(calculating >= 0 && calculating < waits().indexOf(QStringLiteral("6 Aprovando cardápios...")),
             qPrintable(waits().join('\n')));
    QVERIFY(!m_dialogs.waitShown());
    // the packet: new approvals carry the client's clock and the operator, old ones their own
    host::ClientDataSet sent;
    // The packet carries the marked menus that are approved already as well, although the pair
    // list leaves them out. It is read back through a data set so that its rows can be located by
    // key.
    sent.setData(remote.calls[1].args[4].toPacket());
    QVERIFY(sent.locate(QStringLiteral("CDFILIAL;CDSERVFILI"), {QStringLiteral("0001"), QStringLiteral("00004")}));
    // The earlier approval of 0001/00004 dates from two days ago in the fixture. It must leave the
    // screen unchanged, not overwritten with today's date.
    QCOMPARE(sent.fieldByName(QStringLiteral("DTAPROCARDFILI"))->asDate(), QDate::currentDate().addDays(-2));
    if (marked.contains(QStringLiteral("0001/00001"))) {
        QVERIFY(sent.locate(QStringLiteral("CDFILIAL;CDSERVFILI"), {QStringLiteral("0001"), QStringLiteral("00001")}));
        QVERIFY(sent.fieldByName(QStringLiteral("DTAPROCARDFILI"))->asDateTime() >= before);
        QCOMPARE(sent.fieldByName(QStringLiteral("NMOPERADOR"))->asString(), QStringLiteral("ANA Souza"));
    }

    QCOMPARE(approvedMenus(), approved);
    QCOMPARE(statusOf(f),
             approved.isEmpty() ? QStringLiteral("Nenhum cardápio aprovado.") : QStringLiteral("1 cardápio aprovado."));
    // One log entry for each newly approved menu: none when just the approved one was marked,
    // although confirmar was called.
    QCOMPARE(logLines().size(), approved.size());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CONSPLAN")), 0);
    // reloaded from the server on the row that was current, with the approval's text
    QCOMPARE(currentRow(f), QStringLiteral("0001/00005"));
    QCOMPARE(parts(f).cdsAprovCardFil->changeCount(), 0);
    QCOMPARE(parts(f).dbmObs->toPlainText(), QStringLiteral("Aprovados"));
    // The grid column puts the approval into one text that ends in the operator's name, so the end
    // is compared and not the time in front of it.
    if (!approved.isEmpty()) {
        onRow(f, "0001", "00001");
        QVERIFY(parts(f)
                    .cdsAprovCardFil->fieldByName(QStringLiteral("DTAPROVACAO"))
                    ->asString()
                    .endsWith(QLatin1String("ANA Souza")));
    }
}

void TestPla07600Confirm::releaseDecision_data()
{
    QTest::addColumn<bool>("scheme");
    QTest::addColumn<QStringList>("marked");
    // The codes queued for the alert go with its buttons as the rows below use them: 10 for Sim,
    // 11 for Não and 12 for Cancelar.
    QTest::addColumn<int>("alert");          // 0: no alert expected
    QTest::addColumn<QStringList>("logins"); // "operator password" typed in the prompt, in order
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QStringList>("approved");

    const QStringList both{"0001/00001", "0001/00005"};
    const QString ok = QStringLiteral("question: Confirma operação? [Yes]");
    const QString bia = QStringLiteral("BIA ") + ModuleFixture::passwordOf("BIA");
    const QString prompt = QStringLiteral("login: Liberar cardápios fora da meta: 1 cardápio.");
    // The two placeholders are filled one after the other: the first arg() replaces %1, the
    // attempt, and the next one %2, the operator as typed. again.arg(2).arg("bia") thus expects
    // attempt 2 of 3 and [bia].
    const QString again =
        QStringLiteral("login: Autorização recusada: operador ou senha inválidos. Tentativa %1 de 3.\n"
                       "Liberar cardápios fora da meta: 1 cardápio. [%2]");
    // In all these cases the menu outside its target is 0001/00005, so its key is fixed and just
    // the reason changes. The reason has accents and comes as a plain C string, so it is read as
    // UTF-8.
    const auto leftOut = [](const char *why) {
        return QStringLiteral(
                   "information: Não foram aprovados, por estarem fora da meta, os cardápios 0001/00005: %1. "
                   "As marcas e as observações digitadas continuam na tela.")
            .arg(QString::fromUtf8(why));
    };
    QTest::newRow("Sim, released by an operator with the right")
        << true << both << 10 << QStringList{bia} << QStringList{ok, "alert: " + kOutside + " [Sim]", prompt + " [BIA]"}
        << QStringList{"0001/00001 ANA", "0001/00005 ANA"};
    // The transcript shows the operator as typed, in lower case, while the body checks that the
    // server receives BIA.
    QTest::newRow("Sim, a wrong password, then the operator in lower case")
        << true << both << 10 << QStringList{"BIA errada", "bia " + ModuleFixture::passwordOf("BIA")}
        << QStringList{ok, "alert: " + kOutside + " [Sim]", prompt + " [BIA]", again.arg(2).arg("bia")}
        << QStringList{"0001/00001 ANA", "0001/00005 ANA"};
    // The first prompt and two repeats make three attempts; the third refusal ends in the error
    // and no fourth prompt. The menu within its target is approved all the same.
    QTest::newRow("Sim, three wrong passwords")
        << true << both << 10 << QStringList{"BIA errada", "BIA errada", "BIA outra"}
        << QStringList{ok,
                       "alert: " + kOutside + " [Sim]",
                       prompt + " [BIA]",
                       again.arg(2).arg("BIA"),
                       again.arg(3).arg("BIA"),
                       QStringLiteral("error: Autorização recusada: operador ou senha inválidos."),
                       leftOut("a liberação não foi autorizada")}
        << QStringList{"0001/00001 ANA"};
    // An empty entry in the list means that the prompt is closed without a login, not that an
    // empty password is typed. It ends like a refusal but without the error message.
    QTest::newRow("Sim, the prompt given up") << true << both << 10 << QStringList{""}
                                              << QStringList{ok, "alert: " + kOutside + " [Sim]", prompt + " [gave up]",
                                                             leftOut("a liberação não foi autorizada")}
                                              << QStringList{"0001/00001 ANA"};
    QTest::newRow("Não approves the others")
        << true << both << 11 << QStringList{}
        << QStringList{ok, "alert: " + kOutside + " [Não]", leftOut("a liberação não foi confirmada")}
        << QStringList{"0001/00001 ANA"};
    // Here no menu is left to approve, and the run still goes through confirmar and ends normally,
    // with the status line saying that nothing was approved.
    QTest::newRow("Não with every marked menu outside")
        << true << QStringList{"0001/00005"} << 11 << QStringList{}
        << QStringList{ok, "alert: " + kOutside + " [Não]", leftOut("a liberação não foi confirmada")} << QStringList{};
    // Unlike Não, this drops the menu within its target too: nothing is approved and confirmar is
    // not called.
    QTest::newRow("Cancelar stops") << true << both << 12 << QStringList{}
                                    << QStringList{ok, "alert: " + kOutside + " [Cancelar]"} << QStringList{};
    // Without an entry in AUTORIZACAO no release is asked for, and the menu outside its target is
    // approved with the other.
    QTest::newRow("no release scheme: no question")
        << false << both << 0 << QStringList{} << QStringList{ok} << QStringList{"0001/00001 ANA", "0001/00005 ANA"};
}

void TestPla07600Confirm::releaseDecision()
{
    QFETCH(bool, scheme);
    QFETCH(QStringList, marked);
    QFETCH(int, alert);
    QFETCH(QStringList, logins);
    QFETCH(QStringList, dialogs);
    QFETCH(QStringList, approved);
    // This one row turns the release question on. It has to be there before the screen asks for
    // the groups, and init() takes it out again for the next row.
    if (scheme)
        QCOMPARE(m_fixture.exec({"INSERT INTO AUTORIZACAO (CDAUTORIZACAO, CDGRUPOPER) VALUES ('LCMR', 'GE')"}),
                 QString());
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    useRemote(remote);
    f->netAprovCardFili->close();
    for (const QString &m : marked)
        mark(f, m.left(4), m.mid(5));
    // observations typed on the menu outside the target and on a menu not marked
    onRow(f, "0001", "00005");
    parts(f).cdsAprovCardFil->edit();
    parts(f)
        .cdsAprovCardFil->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))
        ->setValue(QStringLiteral("acima do custo"));
    parts(f).cdsAprovCardFil->post();
    onRow(f, "0002", "00001");
    parts(f).cdsAprovCardFil->edit();
    parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->setValue(QStringLiteral("rever"));
    parts(f).cdsAprovCardFil->post();
    onRow(f, "0001", "00005");
    m_dialogs.answerMessage(host::mbYes);
    // 0 means that no alert is expected. Nothing is queued then, as an answer left over would
    // belong to no dialog.
    if (alert)
        m_dialogs.answerAlert(alert);
    // An entry is split at its first blank: the operator before it, everything after it as the
    // password, which may therefore hold blanks of its own.
    for (const QString &login : logins) {
        if (login.isEmpty())
            m_dialogs.loginGiveUp();
        else
            m_dialogs.answerLogin(login.section(' ', 0, 0), login.section(' ', 1));
    }
    f->sbtConfirma->click();

    QCOMPARE(shown(), dialogs);
    QCOMPARE(approvedMenus(), approved);
    QCOMPARE(statusOf(f),
             approved.size() == 2       ? QStringLiteral("2 cardápios aprovados.")
                 : approved.size() == 1 ? QStringLiteral("1 cardápio aprovado.")
                                        : QStringLiteral("Nenhum cardápio aprovado."));
    QCOMPARE(logLines().size(), approved.size());
    const QStringList methods = remote.methods();
    // Cancelar is the single answer that stops before the approval. All the other rows reach
    // confirmar, even the one in which no menu is left to approve.
    QCOMPARE(methods.contains(QStringLiteral("confirmar")), alert != 12);
    // operator codes go to the server upper-cased, as the login takes them
    for (const wire::Call &c : remote.calls) {
        // In rows without a login no such call exists and the loop checks nothing, so it can stand
        // here for all rows.
        if (c.method == QLatin1String("Autoriza"))
            QCOMPARE(c.args[0].toText(), QStringLiteral("BIA"));
    }
    // the list still names the menus taken out of the packet; the notify decision runs
    if (alert == 11) {
        // After Não the two arguments differ on purpose: the pair list still has 000100005, while
        // the packet no longer has that menu. What is approved follows the packet, as the expected
        // approvals show.
        const wire::Call &c = remote.calls[methods.indexOf(QStringLiteral("confirmar"))];
        QVERIFY(c.args[1].toText().contains(QLatin1String("_000100005_")));
        host::ClientDataSet sent;
        sent.setData(c.args[4].toPacket());
        QVERIFY(!sent.locate(QStringLiteral("CDFILIAL;CDSERVFILI"), {QStringLiteral("0001"), QStringLiteral("00005")}));
        QVERIFY(methods.contains(QStringLiteral("GetParamPlaneja")));
    }
    // Cancelar is a normal end: reloaded, and the calculation removed
    QCOMPARE(methods.mid(methods.size() - 2), (QStringList{"getDados", "DelConsplan"}));
    // Holds after Cancelar too, where the costs had already been calculated before the alert came
    // up.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CONSPLAN")), 0);
    QCOMPARE(currentRow(f), QStringLiteral("0001/00005"));
    // whatever the outcome, what was typed and not stored stays on the screen, unsent; a
    // menu left out of the approval keeps its mark
    const bool releasedOrNoQuestion = approved.contains(QStringLiteral("0001/00005 ANA"));
    // Read on row 0001/00005, which was current before the click and was just found to be current
    // again.
    const QString outsideObservation =
        parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->asString();
    // The text is the same in all rows but comes from two places: for an approved menu it was
    // stored and reloaded, for one left out it was put back as an unsent edit. The change count
    // below tells the two apart.
    QCOMPARE(outsideObservation, QStringLiteral("acima do custo"));
    QCOMPARE(parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("IDMARCADO"))->asString(),
             releasedOrNoQuestion ? QStringLiteral("N") : QStringLiteral("S"));
    onRow(f, "0002", "00001");
    QCOMPARE(parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->asString(),
             QStringLiteral("rever"));
    const int cancelled = alert == 12 && marked.contains(QStringLiteral("0001/00001")); // its mark comes back too
    // The observation on 0002/00001 is unsent in all cases and counts 1. A menu 0001/00005 left
    // out adds 1, and after Cancelar the mark on 0001/00001 adds another. That gives 1 when
    // released, 2 after Não and 3 after Cancelar.
    QCOMPARE(parts(f).cdsAprovCardFil->changeCount(), 1 + int(!releasedOrNoQuestion) + cancelled);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CARDMES WHERE DSOBSAPROCARDFILI = 'rever'")), 0);
}

void TestPla07600Confirm::releaseGroupsAreAskedOncePerScreen()
{
    QCOMPARE(m_fixture.exec({"INSERT INTO AUTORIZACAO (CDAUTORIZACAO, CDGRUPOPER) VALUES ('LCMR', 'GE')"}), QString());
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    useRemote(remote);
    f->netAprovCardFili->close();
    for (int run = 0; run < 2; ++run) {
        // After the first run the menu is still unapproved, because the answer was Não, so the
        // second run meets the same alert again.
        mark(f, "0001", "00005");
        m_dialogs.answerMessage(host::mbYes);
        m_dialogs.answerAlert(11);
        f->sbtConfirma->click();
        // An empty queue shows that both the question and the alert came up in this run. Without
        // this check an alert skipped in the second run would go unnoticed.
        QCOMPARE(m_dialogs.pendingAnswers(), 0);
    }
    // The alert came up twice, but the groups were fetched once, so the second run used what the
    // screen had kept from the first.
    QCOMPARE(remote.methods().count(QStringLiteral("getAutorizacao")), 1);
    // each confirmation makes a calculation of its own: none joins the number of the last one
    QCOMPARE(remote.methods().count(QStringLiteral("GetCustoMedio")), 2);
    // Six arguments mean a calculation of its own. A seventh would carry the number of an earlier
    // calculation to be joined, as the parts of a long list do.
    for (const wire::Call &c : remote.calls)
        if (c.method == QLatin1String("GetCustoMedio"))
            QCOMPARE(c.args.size(), 6);
}

void TestPla07600Confirm::restrictionsAreToldBeforeAndAfter()
{
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    useRemote(remote);
    f->netAprovCardFili->close();
    mark(f, "0004", "00001");
    mark(f, "0004", "00002");
    m_dialogs.answerMessage(host::mbYes);
    // what the grid holds while the report is read: the approvals of 0004/00001 and 0004/00002
    QStringList atReport;
    // The callback runs while the message is being shown, so it sees the grid as the operator sees
    // it behind the report. It captures local variables of this test by reference and must be
    // taken off before they go.
    m_dialogs.onMessage([&](const host::ScriptedDialogs::Entry &e) {
        // The notice before the question and the question itself come through here as well; just
        // the report is of interest.
        if (!e.text.startsWith(QStringLiteral("Alguns cardápios")))
            return;
        host::ClientDataSet rows; // a copy: the grid's own row stays where it is
        rows.setData(parts(f).cdsAprovCardFil->data());
        for (const char *service : {"00001", "00002"}) {
            rows.locate(QStringLiteral("CDFILIAL;CDSERVFILI"), {QStringLiteral("0004"), QLatin1String(service)});
            atReport << rows.fieldByName(QStringLiteral("CDOPERAPROCARDFILI"))->asString();
        }
    });
    f->sbtConfirma->click();
    // Taken off right after the click, so that no later message reaches a callback whose captured
    // variables have gone.
    m_dialogs.onMessage({});
    const QString verifica =
        QStringLiteral("information: Serão aprovados somente os cardápios das filiais que não infrigiram "
                       "nenhuma restrição contratual, conforme parametrizado para a filial na tela "
                       "\"Parâmetros do Planejamento\".");
    const QString existe =
        QStringLiteral("information: Alguns cardápios não foram aprovados por terem infrigido restrições "
                       "contratuais. Ao selecionar o cardápio não aprovado (coluna \"Aprovação da Filial\" "
                       "em branco) , as restrições serão exibidas.");
    // The first notice comes before the question, so the operator knows of the restriction before
    // confirming; the report comes last.
    QCOMPARE(shown(), (QStringList{verifica, "question: Confirma operação? [Yes]", existe}));
    QCOMPARE(approvedMenus(), QStringList{"0004/00002 ANA"});
    const wire::Call &confirmar = remote.calls[remote.methods().indexOf(QStringLiteral("confirmar"))];
    // The flag is S as soon as a marked branch is one that holds back menus breaking a
    // restriction. In the cases that mark menus of branch 0001 it is N.
    QCOMPARE(confirmar.args[7].toText(), QStringLiteral("S"));
    // the report comes after the reload: the refused menu shows no approval, the other one its own
    QCOMPARE(atReport.size(), 2);
    // The server refused this menu, so the grid must not show the operator the screen had put in
    // for sending. An empty value here proves that the reload came first.
    QCOMPARE(atReport[0], QString());
    QCOMPARE(atReport[1], QStringLiteral("ANA"));
}

void TestPla07600Confirm::missingPlanningParameterStopsBeforeAnyQuestion()
{
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    useRemote(remote);
    f->netAprovCardFili->close();
    // Branch 0001 has its parameters, so one marked branch without them is enough to stop the
    // whole run.
    mark(f, "0001", "00001");
    mark(f, "0002", "00001"); // branch 0002 has no planning parameters
    onRow(f, "0001", "00005");
    f->sbtConfirma->click();
    QCOMPARE(shown(),
             QStringList{
                 QStringLiteral("error: Não encontrado o parâmetro: considerar na aprovação de cardápio pela filial")});
    // No call at all, not even a reload: the check is made before the question and before the
    // server is involved, so there is nothing to undo.
    QCOMPARE(remote.methods(), QStringList());
    QCOMPARE(currentRow(f), QStringLiteral("0001/00005"));
    // Both marks are still there, so the operator can take off the one that gets in the way and
    // confirm again.
    QCOMPARE(parts(f).cdsAprovCardFil->changeCount(), 2);
}

void TestPla07600Confirm::answersTheServerNeverGives_data()
{
    QTest::addColumn<bool>("observationOnly");
    QTest::addColumn<QString>("method");
    QTest::addColumn<wire::Value>("answer");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("calls");

    const wire::DataPacket noRows;
    // The answer to GetCustoMedio is a number and a packet of costs. The screen takes a text of
    // exactly 10 characters as a number; any other length is treated as an error message and shown
    // as it is.
    const auto calculation = [&](const QString &number) { return wire::Value(wire::ValueList{number, noRows}); };
    // The status comes first and is empty when all went well; the last value says whether a
    // restriction report is due. N keeps that report out of these cases.
    const auto confirmation = [&](const QString &status) {
        return wire::Value(wire::ValueList{status, noRows, QStringLiteral("N")});
    };
    // One character below and one above the right length. In both cases confirmar is missing from
    // the calls, as there is no calculation the approval could refer to.
    QTest::newRow("calculation number of 9 characters") << false << "GetCustoMedio" << calculation("123456789")
                                                        << "123456789" << QStringList{"GetCustoMedio", "getDados"};
    QTest::newRow("calculation number of 11 characters") << false << "GetCustoMedio" << calculation("12345678901")
                                                         << "12345678901" << QStringList{"GetCustoMedio", "getDados"};
    // Approving turns this status into a sentence for the operator, while the row after it, with
    // just an observation, shows the bare word.
    QTest::newRow("limit date passed, approving") << false << "confirmar" << confirmation("DATA_LIMITE")
                                                  << "Data limite para aprovação do cardápio pela filial expirada."
                                                  << QStringList{"GetCustoMedio", "confirmar", "getDados"};
    QTest::newRow("limit date passed, observation only")
        << true << "confirmar" << confirmation("DATA_LIMITE") << "DATA_LIMITE" << QStringList{"confirmar", "getDados"};
    QTest::newRow("an error text") << false << "confirmar" << confirmation("Falha ao gravar.") << "Falha ao gravar."
                                   << QStringList{"GetCustoMedio", "confirmar", "getDados"};
    // The approval has gone through when this error comes, so it is told but the marks are not
    // restored.
    QTest::newRow("the calculation not deleted")
        << false << "DelConsplan" << wire::Value(QStringLiteral("Cálculo em uso.")) << "Cálculo em uso."
        << QStringList{"GetCustoMedio", "confirmar", "GetParamPlaneja", "getDados", "DelConsplan"};
}

void TestPla07600Confirm::answersTheServerNeverGives()
{
    QFETCH(bool, observationOnly);
    QFETCH(QString, method);
    QFETCH(wire::Value, answer);
    QFETCH(QString, error);
    QFETCH(QStringList, calls);
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    // Scripted before the session is switched, so that the first call through the proxy already
    // meets it. All other methods still go to the real server.
    remote.answer(method, answer);
    useRemote(remote);
    f->netAprovCardFili->close();
    if (observationOnly)
        parts(f).dbmObs->setPlainText(QStringLiteral("Observação"));
    else
        mark(f, "0001", "00001");
    onRow(f, "0001", "00005");
    m_dialogs.answerMessage(host::mbYes);
    f->sbtConfirma->click();
    QCOMPARE(shown().constLast(), QStringLiteral("error: ") + error);
    // The question and the error, nothing more: the failure is told once and the reload after it
    // adds no message.
    QCOMPARE(shown().size(), 2);
    QCOMPARE(remote.methods(), calls);
    QVERIFY(!m_dialogs.waitShown());
    // reloaded on the row that was current, the menus that were marked marked again and the
    // observation that was not stored typed again (neither after an approval that went
    // through); a refused number is not kept as the calculation's
    QCOMPARE(currentRow(f), QStringLiteral("0001/00005"));
    // Marks come back where the approval itself failed. When just the deletion failed the menus
    // are approved already, and marking them again would offer them a second time.
    const bool marksKept = !observationOnly && method != QLatin1String("DelConsplan");
    // Each row makes one change, a mark or an observation, so a failed run gives back one. After
    // the approval that went through none is left.
    QCOMPARE(parts(f).cdsAprovCardFil->changeCount(), method != QLatin1String("DelConsplan") ? 1 : 0);
    onRow(f, "0001", "00001");
    QCOMPARE(parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("IDMARCADO"))->asString(),
             marksKept ? QStringLiteral("S") : QStringLiteral("N"));
    // Had the refused text been kept, a later call could name it as a calculation that does not
    // exist.
    if (method == QLatin1String("GetCustoMedio"))
        QCOMPARE(f->nrConsPlan(), QString());
}

// A calculation the server cannot make (a product without a price) is shown; the general
// observation confirmed alone right after it is stored, with no word of the refused text.
void TestPla07600Confirm::observationAfterAFailedCalculation()
{
    // The menu item is put on the second day of next month and its product has no price, which the
    // real server refuses by itself. No proxy is needed in this test.
    QCOMPARE(
        m_fixture.exec({
            "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('CAQUI', 'Caqui', 'FRITO', 'UN')",
            "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO)"
            " VALUES ('0001', '00001', "
                + day(monthN()) + ", " + day(monthN().addDays(1)) + ", 'CAQUI', 1, 10)",
        }),
        QString());
    // init() does not reset these two tables, so the guard does. It also runs when a check fails
    // and returns early; without it the product would spoil the calculations of later tests. The
    // menu item goes before the product it names.
    const auto restore = qScopeGuard([this] {
        m_fixture.exec(
            {"DELETE FROM ITEMCARD WHERE CDPRODUTO = 'CAQUI'", "DELETE FROM PRODUTO WHERE CDPRODUTO = 'CAQUI'"});
    });
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    mark(f, "0001", "00001");
    m_dialogs.answerMessage(host::mbYes);
    f->sbtConfirma->click();
    QCOMPARE(shown().size(), 2);
    // Just the beginning is compared, as the message goes on after the part that names the
    // product.
    QVERIFY2(shown().constLast().startsWith(QStringLiteral("error: Produto CAQUI - Caqui sem custo unitário")),
             qPrintable(shown().constLast()));
    QCOMPARE(approvedMenus(), QStringList());

    // the failure kept the mark; the operator takes it off to confirm the observation alone
    m_dialogs.clearTranscript();
    onRow(f, "0001", "00001");
    QCOMPARE(parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("IDMARCADO"))->asString(), QStringLiteral("S"));
    parts(f).cdsAprovCardFil->edit();
    parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("IDMARCADO"))->setValue(QStringLiteral("N"));
    parts(f).cdsAprovCardFil->post();
    onRow(f, "0001", "00005");
    parts(f).dbmObs->setPlainText(QStringLiteral("Cardápio do mês revisto com a nutricionista."));
    m_dialogs.answerMessage(host::mbYes);
    f->sbtConfirma->click();
    QCOMPARE(shown(),
             QStringList{QStringLiteral("question: Nenhum cardápio foi selecionado para aprovação. "
                                        "Confirma observação geral? [Yes]")});
    QCOMPARE(parts(f).dbmObs->toPlainText(), QStringLiteral("Cardápio do mês revisto com a nutricionista."));
    // More than one menu may carry the general observation, so any count above zero will do. The
    // -1 that count() gives for a failed query does not pass.
    QVERIFY(
        count(QStringLiteral(
            "SELECT COUNT(*) FROM CARDMES WHERE DSGERAPROCARDFILI = 'Cardápio do mês revisto com a nutricionista.'"))
        > 0);
    QCOMPARE(approvedMenus(), QStringList());
}

// A mark made without the server's restriction check (as the mark-all click makes them) comes
// back after a failed confirmation judged: the summary line counts it as breaking.
void TestPla07600Confirm::failedConfirmationJudgesTheMarksItGivesBack()
{
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    // Just the approval is refused; the calculation before it and the restriction check after it
    // are answered by the real server.
    remote.refuse(QStringLiteral("confirmar"), QStringLiteral("Falha ao gravar."));
    useRemote(remote);
    f->netAprovCardFili->close();
    mark(f, "0001", "00001");
    mark(f, "0004", "00001");
    // mark() goes past the restriction check, so before the confirmation the line counts no
    // breaking menu and names one as not checked, although 0004/00001 does break a restriction.
    QVERIFY2(parts(f).lblResumo->text().contains(QStringLiteral("restrição contratual: 0 (1 não verificado)")),
             qPrintable(parts(f).lblResumo->text()));
    m_dialogs.answerMessage(host::mbYes);
    f->sbtConfirma->click();
    QCOMPARE(shown().constLast(), QStringLiteral("error: Falha ao gravar."));
    // One request after the failure covers the marks given back; a second one would mean that they
    // are checked one at a time.
    QCOMPARE(remote.methods().count(QStringLiteral("GetRestricoesMes")), 1);
    // The separator after the number is part of the comparison, so 2 is not mistaken for the start
    // of a longer number.
    QVERIFY2(parts(f).lblResumo->text().contains(QStringLiteral("Marcados: 2 ·")),
             qPrintable(parts(f).lblResumo->text()));
    // The separator directly after the 1 also shows that the remark about unchecked menus has
    // gone: the same menu has moved from unchecked to breaking.
    QVERIFY2(parts(f).lblResumo->text().contains(QStringLiteral("restrição contratual: 1 ·")),
             qPrintable(parts(f).lblResumo->text()));
}

// The report screen has the calculation made on a screen that never loaded: the services of
// the call go as given, and the screen's own service selection becomes all services.
void TestPla07600Confirm::calculationBeforeAnyLoad()
{
    // open() without a load, unlike openLoaded(): the screen has no rows and no service selection,
    // which is the state this test is about.
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    useRemote(remote);
    f->netAprovCardFili->close();
    QCOMPARE(f->listServ(), QString());
    // Called directly as another screen would do it, with the month as a date and time at
    // midnight. No question precedes it, so no answer is queued.
    f->CriaConsPlan(monthN().startOfDay(), QStringLiteral("0001"), QStringLiteral("_000100001_"));
    QCOMPARE(f->listServ(), QStringLiteral("T"));
    QCOMPARE(remote.methods(), QStringList{"GetCustoMedio"});
    QCOMPARE(remote.calls[0].args[1].toText(), QStringLiteral("_000100001_"));
    QCOMPARE(waits(), QStringList{"6 Calculando custos do cardápio..."});
    QVERIFY(!m_dialogs.waitShown());
    QCOMPARE(f->nrConsPlan().size(), 10);
    // One calculation stands on the server until DelConsplan() removes it. Whoever calls
    // CriaConsPlan() directly has to make that second call too.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CONSPLAN")), 1);
    f->DelConsplan();
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CONSPLAN")), 0);
}

// More menus than one call takes go in parts joining the first part's calculation, the count
// shown as each part starts; a part refused leaves no calculation number behind.
void TestPla07600Confirm::longListIsOneCalculationInParts()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    // With a count of 1 the first part is answered by the real server and yields a true number,
    // while the second gets a text that is no number and is taken as an error.
    remote.answerLater(QStringLiteral("GetCustoMedio"), 1,
                       wire::Value(wire::ValueList{QStringLiteral("Cálculo interrompido."), wire::DataPacket()}));
    useRemote(remote);
    f->netAprovCardFili->close();
    // A leading separator and then ten characters for each menu: 2,500 menus, from 000100001 to
    // 000102500, with 2,501 separators in all.
    QString services = QStringLiteral("_");
    for (int i = 1; i <= 2500; ++i)
        services += QStringLiteral("0001%1_").arg(i, 5, 10, QLatin1Char('0'));
    // The refusal leaves the method as host::Abort after the message has been shown, so a direct
    // caller has to expect the exception.
    QVERIFY_THROWS_EXCEPTION(host::Abort, f->CriaConsPlan(monthN().startOfDay(), QStringLiteral("_0001_"), services));
    QCOMPARE(shown(), QStringList{"error: Cálculo interrompido."});
    QCOMPARE(remote.methods(), (QStringList{"GetCustoMedio", "GetCustoMedio"}));
    const wire::ValueList &first = remote.calls[0].args;
    const wire::ValueList &second = remote.calls[1].args;
    QCOMPARE(first.size(), 6);
    // A part takes 2,000 menus, which makes 2,001 separators, and the remaining 500 make 501. The
    // sum is one more than the 2,501 of the whole list, because the separator at the cut appears
    // in both parts.
    QCOMPARE(first[1].toText().count(QLatin1Char('_')), 2001);
    QCOMPARE(second[1].toText().count(QLatin1Char('_')), 501);
    // Each part must be a complete list of its own, so the first ends with a separator and the
    // second starts with one. Without them the menus at the cut would have no border.
    QCOMPARE(first[1].toText().right(1) + second[1].toText().left(1), QStringLiteral("__"));
    // The seventh argument is what makes the second call add to the first calculation; the first
    // call has six and starts a new one.
    QCOMPARE(second.size(), 7);
    QCOMPARE(second[6].toText().size(), 10); // the first part's number
    // The count is the number of menus done when a part begins, so it starts at 0 and never shows
    // 2.500 of 2.500 here.
    QCOMPARE(waits().mid(waits().size() - 2),
             (QStringList{"6 Calculando custos do cardápio... (0 de 2.500 cardápios)",
                          "6 Calculando custos do cardápio... (2.000 de 2.500 cardápios)"}));
    QVERIFY(!m_dialogs.waitShown());
    // The first part had delivered a true number, but the calculation is incomplete, so the number
    // must not remain for a later approval to use.
    QCOMPARE(f->nrConsPlan(), QString());
}

// A service without a cost target has no tolerance to be outside of: its menu is approved
// with the others of the batch, and no release is asked for.
void TestPla07600Confirm::serviceWithoutTargetIsApproved()
{
    QCOMPARE(m_fixture.exec({"DELETE FROM METACUSTO WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001'"}), QString());
    // init() does not bring METACUSTO back. The guard restores the target even when a check fails
    // early, so that later tests find the service with one again.
    const auto restore = qScopeGuard([this] {
        m_fixture.exec({"INSERT INTO METACUSTO (CDFILIAL, CDSERVFILI, VRCUSTPADR, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA)"
                        " VALUES ('0001', '00001', 10, 0, 0)"});
    });
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    mark(f, "0001", "00001");
    m_dialogs.answerMessage(host::mbYes);
    f->sbtConfirma->click();
    QCOMPARE(shown(), QStringList{"question: Confirma operação? [Yes]"});
    QCOMPARE(approvedMenus(), QStringList{"0001/00001 ANA"});
}

void TestPla07600Confirm::eMailScreenComesBeforeTheRestrictionReport()
{
    // Switched on for branch 0001 alone, while the menu marked below belongs to 0004. The e-mail
    // screen can thus come up just if the processing branch is asked about.
    QCOMPARE(m_fixture.exec({"UPDATE PARAMPLANEJA SET IDENVMAILCARD = 'S' WHERE CDFILIAL = '0001'"}), QString());
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    // An empty status means success and the S asks for the restriction report. The proxy answers
    // without passing the call on, so no approval is stored in this test, and it is not checked.
    remote.answer(QStringLiteral("confirmar"),
                  wire::Value(wire::ValueList{QString(), wire::DataPacket(), QStringLiteral("S")}));
    useRemote(remote);
    f->netAprovCardFili->close();
    mark(f, "0004", "00002"); // the processing branch 0001 decides, not the branch approved
    m_dialogs.answerMessage(host::mbYes);
    QStringList atEmail;
    // Armed before the click, which does not return until the e-mail screen has been closed. The
    // transcript is copied while that screen is up.
    closeModalWhenShown([&] { atEmail = shown(); });
    f->sbtConfirma->click();
    QCOMPARE(remote.calls[remote.methods().indexOf(QStringLiteral("GetParamPlaneja"))].args[0].toText(),
             QStringLiteral("0001"));
    // If the report had been shown first there would be three entries here.
    QCOMPARE(atEmail.size(), 2); // the restriction notice and the question, not the report yet
    QVERIFY2(shown().constLast().startsWith(QStringLiteral("information: Alguns cardápios não foram aprovados")),
             qPrintable(shown().join('\n')));
    // The global pointer is null again after the screen has ended, so nothing is left that a later
    // run could take for an open e-mail screen.
    QVERIFY(!frmEnviarEmailMatriz);
}

// ---- cancelling ----------------------------------------------------------------------------

void TestPla07600Confirm::cancelWithdrawsTheMarkedApprovals_data()
{
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("branches");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("status");
    // The branches are sent as a list with separators around each, and the menu not marked,
    // 0001/00005, keeps its approval.
    QTest::newRow("approved menus") << QStringList{"0001/00001", "0004/00002"} << "Confirma operação?"
                                    << "_0001_0004_" << QStringList{"0001/00005 ANA"}
                                    << QStringLiteral("2 aprovações canceladas.");
    // neighbouring rows of one branch name it once
    QTest::newRow("two menus of one branch")
        << QStringList{"0001/00001", "0001/00005", "0004/00002"} << "Confirma operação?"
        << "_0001_0004_" << QStringList{} << QStringLiteral("3 aprovações canceladas.");
    // Menu 0004/00001 has no approval to withdraw. The call is made all the same with its branch,
    // and the status line tells that nothing was cancelled.
    QTest::newRow("every marked menu unapproved")
        << QStringList{"0004/00001"}
        << QStringLiteral("Os cardápios já cancelados serão desconsiderados. Confirma operação?") << "_0004_"
        << QStringList{"0001/00001 ANA", "0001/00005 ANA", "0004/00002 ANA"}
        << QStringLiteral("Nenhuma aprovação cancelada.");
}

void TestPla07600Confirm::cancelWithdrawsTheMarkedApprovals()
{
    QFETCH(QStringList, marked);
    QFETCH(QString, question);
    QFETCH(QString, branches);
    QFETCH(QStringList, left);
    QFETCH(QString, status);
    // Approves 0001/00001, 0001/00005 and 0004/00002 directly in the database and leaves out
    // 0004/00001, so each data row starts from three approvals. It has to come before the load, or
    // the screen would not know of them.
    QCOMPARE(
        m_fixture.exec(
            {QStringLiteral("UPDATE CARDMES SET DTAPROCARDFILI = '2030-01-01T10:00:00', CDOPERAPROCARDFILI = 'ANA'"
                            " WHERE DTMESCARD = %1 AND CDSERVFILI IN ('00001', '00002', '00005')"
                            " AND CDFILIAL IN ('0001', '0004') AND NOT (CDFILIAL = '0004' AND CDSERVFILI = '00001')")
                 .arg(day(monthN()))}),
        QString());
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    useRemote(remote);
    f->netAprovCardFili->close();
    for (const QString &m : marked)
        mark(f, m.left(4), m.mid(5));
    onRow(f, "0001", "00005");
    m_dialogs.answerMessage(host::mbYes);
    // the grid is redrawn with the reloaded rows only: not with the server's packet first
    QStringList redrawnAfter; // the last call made at each redraw
    // At each redraw the name of the latest call is noted. value() gives an empty text instead of
    // failing if a redraw comes before any call.
    const QMetaObject::Connection counting =
        connect(parts(f).cdsAprovCardFil, &host::DataSet::controlsReset, this,
                [&] { redrawnAfter << remote.methods().value(remote.methods().size() - 1); });
    parts(f).sbtCancela->click();
    // Later moves on the data set must not add to the list, and the callback captures it by
    // reference.
    disconnect(counting);
    QCOMPARE(shown(), QStringList{QStringLiteral("question: ") + question + QStringLiteral(" [Yes]")});
    // A cancellation needs no costs, so there is neither a calculation before it nor one to delete
    // at the end.
    QCOMPARE(remote.methods(), (QStringList{"cancelar", "getDados"}));
    QCOMPARE(remote.calls[0].args[0].toText(), branches);
    QCOMPARE(waits().value(0), QStringLiteral("6 Cancelando aprovações..."));
    QVERIFY(!m_dialogs.waitShown());
    // Needed for the next line to mean anything: with no redraw at all it would compare 0 with 0
    // and pass.
    QVERIFY(!redrawnAfter.isEmpty());
    QCOMPARE(redrawnAfter.count(QStringLiteral("getDados")), redrawnAfter.size());
    QCOMPARE(approvedMenus(), left);
    QCOMPARE(statusOf(f), status);
    // One log entry for each approval withdrawn. The rows leave 1, 0 and 3 of the three approvals,
    // so they expect 2, 3 and 0 entries.
    QCOMPARE(logLines().size(), 3 - left.size());
    QCOMPARE(currentRow(f), QStringLiteral("0001/00005"));
    QCOMPARE(parts(f).cdsAprovCardFil->changeCount(), 0);
}

void TestPla07600Confirm::cancelFailureLosesNothing_data()
{
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QString>("server"); // "refuses", "down" or "" (never asked)
    QTest::addColumn<QString>("error");
    QTest::newRow("nothing marked nor typed") << false << ""
                                              << "Cardápio deve ser informado.";
    QTest::newRow("the server refuses") << true << "refuses"
                                        << "Cancelamento recusado.";
    QTest::newRow("the server refuses the observation") << false << "refuses"
                                                        << "Cancelamento recusado.";
    QTest::newRow("the server down") << true << "down"
                                     << "A conexão com o servidor";
}

// A cancellation that does not go through is told and leaves the screen as it was: the marks,
// the typed observations and the row; the approvals stay, and a second try after the server
// came back withdraws them.
void TestPla07600Confirm::cancelFailureLosesNothing()
{
    QFETCH(bool, marked);
    QFETCH(QString, server);
    QFETCH(QString, error);
    QCOMPARE(m_fixture.exec({QStringLiteral("UPDATE CARDMES SET DTAPROCARDFILI = '2030-01-01T10:00:00',"
                                            " CDOPERAPROCARDFILI = 'ANA' WHERE DTMESCARD = %1"
                                            " AND CDFILIAL = '0001' AND CDSERVFILI = '00001'")
                                 .arg(day(monthN()))}),
             QString());
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    // For the case with the server down the screen stays connected to the server itself. The proxy
    // would still accept the connection and so hide the very failure that is tested.
    if (server != QLatin1String("down")) {
        useRemote(remote);
        f->netAprovCardFili->close();
    }
    if (server == QLatin1String("refuses"))
        remote.refuse(QStringLiteral("cancelar"), QStringLiteral("Cancelamento recusado."));
    // Just the row in which the server is never asked leaves the screen untouched; all others type
    // both observations.
    const bool typed = marked || !server.isEmpty();
    if (marked)
        mark(f, "0001", "00001");
    if (typed) {
        onRow(f, "0002", "00001");
        parts(f).cdsAprovCardFil->edit();
        parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->setValue(QStringLiteral("rever"));
        parts(f).cdsAprovCardFil->post();
    }
    onRow(f, "0001", "00005");
    if (typed)
        parts(f).dbmObs->setPlainText(QStringLiteral("Observação geral"));
    // With a mark this makes 3, with the observations alone 2, and 0 when nothing was done. The
    // same number must come out after the failure.
    const int changes = int(marked) + 2 * int(typed); // the mark, the row's and the general observation
    // The row with nothing to cancel ends at its error before any question, so no answer is queued
    // for it.
    if (!server.isEmpty())
        m_dialogs.answerMessage(host::mbYes);
    // The session keeps the port it was given, so the server must come back on the same one for
    // the second try. It is noted before the server stops.
    const quint16 port = quint16(m_fixture.server().port());
    if (server == QLatin1String("down"))
        m_fixture.server().stop();
    parts(f).sbtCancela->click();
    // Started again before the first check: a failing check returns at once and would leave all
    // later tests without a server.
    if (server == QLatin1String("down"))
        QVERIFY2(m_fixture.server().start(port), qPrintable(m_fixture.server().error()));

    // Just the start is compared, because the message for a lost connection goes on after these
    // words.
    QVERIFY2(shown().constLast().startsWith(QStringLiteral("error: ") + error), qPrintable(shown().join('\n')));
    QCOMPARE(shown().size(), server.isEmpty() ? 1 : 2);
    QVERIFY(!m_dialogs.waitShown());
    QCOMPARE(currentRow(f), QStringLiteral("0001/00005"));
    QCOMPARE(parts(f).cdsAprovCardFil->changeCount(), changes);
    QCOMPARE(parts(f).dbmObs->toPlainText(), typed ? QStringLiteral("Observação geral") : QString());
    onRow(f, "0002", "00001");
    QCOMPARE(parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->asString(),
             typed ? QStringLiteral("rever") : QString());
    QCOMPARE(approvedMenus(), QStringList{"0001/00001 ANA"});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CARDMES WHERE DSGERAPROCARDFILI IS NOT NULL")), 0);
    // The rows without a mark have no withdrawal to try again and end here.
    if (!marked)
        return;
    onRow(f, "0001", "00001");
    QCOMPARE(parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("IDMARCADO"))->asString(), QStringLiteral("S"));

    // tried again once the server takes it: withdrawn
    remote.forget(QStringLiteral("cancelar"));
    // The mark and both observations are still on the screen, so the second try needs a new answer
    // to the question but no new input.
    m_dialogs.clearTranscript();
    m_dialogs.answerMessage(host::mbYes);
    parts(f).sbtCancela->click();
    QCOMPARE(shown(), QStringList{"question: Confirma operação? [Yes]"});
    QCOMPARE(approvedMenus(), QStringList());
}

void TestPla07600Confirm::cancelObservationOnlyKeepsTheLocalRows_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes") << int(host::mbYes);
    QTest::newRow("No") << int(host::mbNo);
    QTest::newRow("Cancel") << int(host::mbCancel);
}

void TestPla07600Confirm::cancelObservationOnlyKeepsTheLocalRows()
{
    QFETCH(int, answer);
    TfrmAprovCardFil *f = openLoaded();
    QVERIFY(f);
    ScriptedRemote remote(m_fixture.server().port());
    useRemote(remote);
    f->netAprovCardFili->close();
    onRow(f, "0001", "00001");
    parts(f).cdsAprovCardFil->edit();
    parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->setValue(QStringLiteral("só local"));
    // The open edit is not posted by hand; leaving the row is relied on to do it, and the count of
    // 2 after No depends on that.
    onRow(f, "0001", "00005");
    parts(f).dbmObs->setPlainText(QStringLiteral("Observação"));
    m_dialogs.answerMessage(host::MsgButton(answer));
    stPCDFILIAL = QStringLiteral("_0002_"); // as the report screen may leave it: rebuilt before use
    parts(f).sbtCancela->click();
    QVERIFY2(shown().size() == 1, qPrintable(shown().join('\n')));
    QVERIFY(shown().constFirst().startsWith(
        QStringLiteral("question: Nenhum cardápio foi selecionado para cancelamento. Confirma observação geral?")));
    QCOMPARE(currentRow(f), QStringLiteral("0001/00005"));
    onRow(f, "0001", "00001");
    const QString local = parts(f).cdsAprovCardFil->fieldByName(QStringLiteral("DSOBSAPROCARDFILI"))->asString();
    // Yes sends the general observation and does not reload, so the list on the screen is the one
    // from before. On the confirming side the same choice reloads.
    if (answer == host::mbYes) {
        QCOMPARE(remote.methods(), QStringList{"cancelar"});
        const wire::ValueList &args = remote.calls[0].args;
        QCOMPARE(args[0].toText(), QStringLiteral("T"));
        QCOMPARE(args[1].toText(), QStringLiteral("T"));
        QCOMPARE(args[3].toText(), QStringLiteral("Observação"));
        QVERIFY(args[4].isNull());
        // The local row text is still shown but no longer counts as unsent. This differs from the
        // confirming side, where the same edit goes on counting as one change.
        QCOMPARE(parts(f).cdsAprovCardFil->changeCount(), 0);
        QCOMPARE(local, QStringLiteral("só local")); // kept on the screen, not on the server
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CARDMES WHERE DSOBSAPROCARDFILI IS NOT NULL")), 0);
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM CARDMES WHERE DSGERAPROCARDFILI = 'Observação'")) > 0);
    } else {
        QCOMPARE(remote.methods(), QStringList());
        // Neither answer reaches the server. No keeps both edits, the row's and the general one;
        // Cancel drops them without a reload.
        QCOMPARE(parts(f).cdsAprovCardFil->changeCount(), answer == host::mbNo ? 2 : 0);
        QCOMPARE(local, answer == host::mbNo ? QStringLiteral("só local") : QString());
    }
}

// ---- closing -------------------------------------------------------------------------------

void TestPla07600Confirm::closingWithUnsentWorkAsks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("typed"); // "mark", "observation" or "" (nothing typed)
    QTest::newRow("Sair with a mark") << "Sair"
                                      << "mark";
    QTest::newRow("the window's close button with an observation") << "window"
                                                                   << "observation";
    QTest::newRow("Sair with nothing typed") << "Sair"
                                             << "";
}

// Nothing typed closes at once; otherwise "Não" keeps the screen with the work on it, "Sim"
// closes it.
void TestPla07600Confirm::closingWithUnsentWorkAsks()
{
    QFETCH(QString, how);
    QFETCH(QString, typed);
    // Closing deletes the screen. The guarded pointer then turns null by itself, which the last
    // check relies on; a plain pointer would be left dangling.
    QPointer<TfrmAprovCardFil> f = openLoaded();
    QVERIFY(f);
    if (typed == QLatin1String("mark")) {
        mark(f, "0001", "00001");
    } else if (typed == QLatin1String("observation")) {
        onRow(f, "0001", "00001");
        // Typed by key with the focus left in the memo, the way an operator would close the window
        // in the middle of a text. Closing must notice such an edit too.
        focus(parts(f).dbmObs);
        QTest::keyClicks(parts(f).dbmObs, QStringLiteral("ver custo"));
    }
    const auto close = [&] {
        if (how == QLatin1String("Sair"))
            f->sbtCancel->click();
        else
            f->subWindow()->close();
        // Deferred deletions wait for an event loop that the test does not run here. They are
        // carried out at once, so the pointer tells right after close() whether the screen has
        // gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const QString question =
        QStringLiteral("question: A tela \"Aprovação do Cardápio pela Filial\" tem marcações ou "
                       "observações não enviadas, que serão perdidas. Deseja sair assim mesmo? [%1]");
    if (!typed.isEmpty()) {
        m_dialogs.answerMessage(host::mbNo);
        close();
        QCOMPARE(shown(), QStringList{question.arg("No")});
        // The pointer is tested first, since a screen that closed in spite of the No would already
        // be deleted and isVisible() could not be called.
        QVERIFY(f && f->isVisible());
        QVERIFY(f->hasUnsentChanges());
        m_dialogs.clearTranscript();
        m_dialogs.answerMessage(host::mbYes);
    }
    close();
    // With nothing typed no answer was queued and no question may appear; the screen closes at the
    // first try.
    QCOMPARE(shown(), typed.isEmpty() ? QStringList() : QStringList{question.arg("Yes")});
    QVERIFY(!f);
}

// ---- the outside-target test ----------------------------------------------------------------

void TestPla07600Confirm::outsideTargetRule_data()
{
    // d is put into DIFECUSTO, u into VRPEMAXDIFPLAPA and l into VRPEMINDIFPLAPA. The row names
    // give u/l and then d.
    QTest::addColumn<double>("d");
    QTest::addColumn<double>("u");
    QTest::addColumn<double>("l");
    QTest::addColumn<bool>("outside");
    QTest::newRow("no difference") << 0.0 << 5.0 << 3.0 << false;
    // Both limits at zero switch the rule off, so even 9 is not outside. One limit at zero is
    // different, as the 5/0 and 0/3 rows show.
    QTest::newRow("no tolerance") << 9.0 << 0.0 << 0.0 << false;
    // The upper limit alone does not decide: 4 is below 5 and still outside, because it is more
    // than 3 away from zero. All the rows with a limit fit the reading that a difference is
    // outside when it is above u or further than l from zero.
    QTest::newRow("5/3: 4") << 4.0 << 5.0 << 3.0 << true;
    // The limit itself still counts as inside, on both sides: 3 and -3 pass, -3.5 does not.
    QTest::newRow("5/3: 3") << 3.0 << 5.0 << 3.0 << false;
    QTest::newRow("5/3: -3") << -3.0 << 5.0 << 3.0 << false;
    QTest::newRow("5/3: -3.5") << -3.5 << 5.0 << 3.0 << true;
    QTest::newRow("5/3: 6") << 6.0 << 5.0 << 3.0 << true;
    // With the lower limit at zero, the smallest difference in either direction is outside,
    // although 0.01 is far below the upper limit of 5.
    QTest::newRow("5/0: 0.01") << 0.01 << 5.0 << 0.0 << true;
    QTest::newRow("5/0: -0.01") << -0.01 << 5.0 << 0.0 << true;
    // With the upper limit at zero anything above target is outside, while -2 is still within the
    // 3 allowed below.
    QTest::newRow("0/3: 0.01") << 0.01 << 0.0 << 3.0 << true;
    QTest::newRow("0/3: -2") << -2.0 << 0.0 << 3.0 << false;
    QTest::newRow("0/3: -4") << -4.0 << 0.0 << 3.0 << true;
}

// The screen's test reads the cost row's own figures, as the server sends them.
void TestPla07600Confirm::outsideTargetRule()
{
    QFETCH(double, d);
    QFETCH(double, u);
    QFETCH(double, l);
    QFETCH(bool, outside);
    // A screen of its own that is never loaded or connected: the rule needs the cost row alone, so
    // neither the server nor a branch plays a part.
    TfrmAprovCardFil f;
    wire::DataPacket p;
    p.fields = {{QStringLiteral("CDFILIAL"), wire::FieldType::String, 4},
                {QStringLiteral("CDSERVFILI"), wire::FieldType::String, 5},
                {QStringLiteral("VRPEMAXDIFPLAPA"), wire::FieldType::Float, 0},
                {QStringLiteral("VRPEMINDIFPLAPA"), wire::FieldType::Float, 0},
                {QStringLiteral("DTMESCARD"), wire::FieldType::DateTime, 0},
                {QStringLiteral("VRCUSTPRODMAT"), wire::FieldType::Float, 0},
                {QStringLiteral("VRCUSTPADR"), wire::FieldType::Float, 0},
                {QStringLiteral("DIFECUSTO"), wire::FieldType::Float, 0}};
    // The values have to follow the order of the fields above. Both costs are 1.0, so a difference
    // worked out from them would be 0 and the rows expected outside would fail; the figure in
    // DIFECUSTO must be the one used.
    p.rows.push_back({wire::Value(QStringLiteral("0001")), wire::Value(QStringLiteral("00001")), wire::Value(u),
                      wire::Value(l), wire::Value(), wire::Value(1.0), wire::Value(1.0), wire::Value(d)});
    // A packet with a single row, which is then the current one that foraDaMeta() reads.
    parts(&f).cdsCustoMedio->setData(p);
    QCOMPARE(f.foraDaMeta(), outside);
}

// The test class is declared in this source file and not in a header, so the code moc generates
// for it has to be included at the end, after the class is complete.
QTEST_MAIN(TestPla07600Confirm)
#include "tst_pla07600_confirm.moc"
