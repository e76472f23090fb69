// A backup of the SQLite database taken with planning-server backup while 64 clients approve
// menus through the server, then restored into a fresh file with planning-server restore:
// every approval answered as stored before the backup began is in the restored database with
// its one log line, and every approval there has exactly one (a copy of one moment, never half
// of a confirmation). The counts are printed.
//
// PLANNING_BACKUP_CLIENTS (default 64) and PLANNING_BACKUP_MENUS (menus per client, 40) set its size.

#include "approval_load.h"
#include "planning_fixture.h"
#include "test_client.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace approval_load;

namespace {

// Reads the steady clock, so a change of the system time during the run cannot reorder approvals
// and backup. The values mean something only when compared with each other inside this process.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Approval {
    QString menu; // branch + service
    // Taken after the reply arrived, so the approval was stored no later than this moment.
    qint64 answeredAt = 0;
};

} // namespace

class tst_BackupLoad : public QObject {
    Q_OBJECT

    PlanningFixture m_fx;
    // Written by the test's thread and read by the client threads, hence atomic. Both loops of
    // runClient look at it, so a client that never gets a session can still be joined.
    std::atomic<bool> m_stop{false};
    // Total over the clients, for following the load while it runs; the approvals themselves are
    // kept in one list per client.
    std::atomic<int> m_acked{0};

    // Logs in, then reads its branch and approves its next menu until told to stop or done.
    void runClient(int index, int menus, std::vector<Approval> &acked, QString &firstError)
    {
        const QString branch = branchOf(index);
        TestClient c;
        QString session;
        while (session.isEmpty() && !m_stop) {
            session = c.open(m_fx.port(), Ana, AnaPassword);
            if (session.isEmpty())
                QThread::msleep(50); // "servidor ocupado" while 64 log in at once
        }
        // The index moves on only after an acknowledged approval. A failed read or a refused
        // confirmation comes back to the same menu and reads the branch afresh, so the packet sent
        // is the one just received.
        for (int next = 0; next < menus && !m_stop;) {
            const wire::Reply read =
                c.call(Module, QStringLiteral("getDados"),
                       {QLatin1Char('_') + branch + QLatin1Char('_'), QStringLiteral("T"), month(), Ana}, session);
            if (!read.ok()) {
                // Only the first error is kept, since retries could repeat it many times.
                if (firstError.isEmpty())
                    firstError = QStringLiteral("getDados: ") + read.errorCode + QLatin1Char(' ') + read.errorMessage;
                QThread::msleep(20);
                continue;
            }
            const QString service = approvable(next);
            const wire::Reply r = c.call(Module, QStringLiteral("confirmar"),
                                         confirmArgs(branch, service, read.result.toPacket()), session);
            // Two things must hold: the call itself succeeded, and the first part of the answer,
            // the status text, is empty. A text there is a refusal inside a successful reply.
            if (r.ok() && r.result.toArray().value(0).toText().isEmpty()) {
                acked.push_back({branch + service, nowMs()});
                ++m_acked;
                ++next;
            } else if (firstError.isEmpty()) {
                firstError = QStringLiteral("confirmar: ") + r.errorCode + QLatin1Char(' ') + r.errorMessage
                    + r.result.toArray().value(0).toText();
            }
        }
    }

private Q_SLOTS:
    void backupUnderLoad()
    {
        const int clients = setting("PLANNING_BACKUP_CLIENTS", 64);
        const int menus = setting("PLANNING_BACKUP_MENUS", 40);
        const QString failed = m_fx.setUp(QStringLiteral("sqlite"), fixture(clients, menus));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        // Sized before the threads start and not resized afterwards, so each thread can hold a
        // reference to its own element and write to it without a lock.
        std::vector<std::vector<Approval>> acked(static_cast<size_t>(clients));
        std::vector<QString> errors(static_cast<size_t>(clients));
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back(
                [this, i, menus, &acked, &errors] { runClient(i, menus, acked[size_t(i)], errors[size_t(i)]); });
        bool joined = false;
        // Runs twice in a full pass, once by hand and once from the guard. The joined flag makes
        // the second run harmless; joining a thread again would throw.
        const auto stopClients = [&] {
            m_stop = true;
            for (std::thread &t : threads)
                if (!joined)
                    t.join();
            joined = true;
        };
        // A failed QVERIFY returns from the function, and destroying a std::thread that is still
        // joinable ends the process. The guard is declared after the threads and the lists they
        // write to, so it joins them before any of these is destroyed.
        const auto alwaysStop = qScopeGuard(stopClients); // also when a check fails early

        // well into the load, with every client confirming
        QElapsedTimer waited;
        waited.start();
        // Waits for a quarter of the approvals, 64 * 40 / 4 = 640 with the default sizes, or for
        // two minutes at most.
        while (m_acked < clients * menus / 4 && waited.elapsed() < 120000)
            QThread::msleep(10);
        QVERIFY2(m_acked >= clients * menus / 4, "the clients approved too little to back up under load");
        const QString backup = m_fx.database().dir() + QStringLiteral("/under-load.sqlite");
        // Read before the backup process starts. Approvals answered earlier must be in the copy;
        // those answered while it runs may be on either side.
        const qint64 began = nowMs();
        const CommandResult made = ServerProcess::run({QStringLiteral("backup"), QStringLiteral("--database"),
                                                       m_fx.database().sqlitePath(), QStringLiteral("--to"), backup},
                                                      {}, m_fx.database().env(), m_fx.database().dir());
        const qint64 ended = nowMs();
        const int ackedDuring = m_acked;
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        QVERIFY2(made.out.contains(QStringLiteral("integrity check ok")), qPrintable(made.out));
        // Gives the clients time to confirm something after the backup ended, which the check
        // below demands. They need menus left at that point: with too few per client they would
        // all be done and the check would fail.
        QThread::msleep(300);
        // Once the threads are joined, their lists can be read here without a lock.
        stopClients();
        QVERIFY2(m_acked > ackedDuring, "no client confirmed after the backup: the load was not running through it");

        const QString restored = m_fx.database().dir() + QStringLiteral("/restored.sqlite");
        const CommandResult back = ServerProcess::run(
            {QStringLiteral("restore"), QStringLiteral("--from"), backup, QStringLiteral("--database"), restored}, {},
            m_fx.database().env(), m_fx.database().dir());
        QVERIFY2(back.exitCode == 0, qPrintable(back.err));

        server::DatabaseSettings settings = m_fx.database().settings();
        // Keeps the fixture's other settings and changes only the file, so the checks read the
        // restored copy and not the live database.
        settings.path = restored;
        server::Storage st(settings, QStringLiteral("restored"));
        QSet<QString> approved;
        // The first column joins branch and service just as Approval::menu does, so the two can be
        // compared as text. The second counts the approval lines of the same branch, service and
        // month.
        QSqlQuery q = st.exec(QStringLiteral("SELECT c.CDFILIAL || c.CDSERVFILI, (SELECT COUNT(*) FROM LOGAPROVCARD l"
                                             " WHERE l.CDFILIAL = c.CDFILIAL AND l.CDSERVFILI = c.CDSERVFILI AND"
                                             " l.DTMESCARD = c.DTMESCARD AND l.IDACAO = 'A') FROM CARDMES c"
                                             " WHERE c.CDSERVFILI LIKE 'A%' AND c.DTAPROCARDFILI IS NOT NULL"));
        while (q.next()) {
            QCOMPARE(q.value(1).toInt(), 1); // approved with its log line, once
            approved.insert(q.value(0).toString());
        }
        QSqlQuery lines = st.exec(QStringLiteral("SELECT COUNT(*) FROM LOGAPROVCARD WHERE IDACAO = 'A'"));
        QVERIFY(lines.next());
        // With exactly one line found for each approved menu, an equal total leaves no line over.
        // The set holds one entry per branch and service, so this counts on each menu being
        // approved in a single month.
        QCOMPARE(lines.value(0).toInt(), int(approved.size())); // and no line without its approval

        int before = 0, total = 0;
        for (const std::vector<Approval> &client : acked) {
            for (const Approval &a : client) {
                ++total;
                // Strictly earlier: an answer in the same millisecond as the start is counted in
                // the total but not demanded of the backup.
                if (a.answeredAt < began) {
                    ++before;
                    QVERIFY2(approved.contains(a.menu),
                             qPrintable(a.menu + QStringLiteral(" missing from the backup")));
                }
            }
        }
        // For the printed line only: a refusal during the load is retried by its client and does
        // not fail the test.
        QString firstError;
        for (const QString &e : errors)
            if (firstError.isEmpty())
                firstError = e;
        qInfo("backup under load: %d clients; the backup took %lld ms; %d approvals answered before it began, %d in"
              " the backup, %d in all%s%s",
              clients, ended - began, before, int(approved.size()), total,
              firstError.isEmpty() ? "" : "; first refusal: ", qPrintable(firstError));
        QVERIFY(int(approved.size()) >= before);
    }
};

QTEST_GUILESS_MAIN(tst_BackupLoad)
#include "tst_backup_load.moc"
