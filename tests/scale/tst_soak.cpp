// Soak: 64 clients read, approve, withdraw and register e-mails through haproxy in front of two
// servers on one PostgreSQL while a server is SIGKILLed and restarted every few seconds. Then
// every acknowledged approval and withdrawal is in the database with exactly one log line, an
// unacknowledged one is wholly there or wholly absent, a refused one is absent, and no client
// ever needed a new login. The counts are printed.
//
// PLANNING_SOAK_SECONDS (default 30), PLANNING_SOAK_CLIENTS (64), PLANNING_SOAK_KILL_MS (3000)
// and PLANNING_SOAK_MENUS (menus to approve per client, 100) set its size.

#include "approval_load.h"
#include "balancer.h"
#include "planning_fixture.h"
#include "test_client.h"

#include "wire/packet.h"

#include <QDate>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using wire::Value;
using wire::ValueList;

using namespace approval_load;

namespace {

// Two recipients on purpose: the checks at the end expect exactly two EMAILDEST rows for each
// registration, so adding or removing a row here means changing those numbers too.
wire::DataPacket recipients()
{
    wire::DataPacket p;
    // Row values are matched to fields by position, so the order of these names must stay that of
    // the values pushed below.
    for (const char *name : {"CDFILIAL", "CDOPERADOR", "NMOPERADOR", "DSEMAIL"})
        p.fields << wire::FieldDef{QString::fromLatin1(name), wire::FieldType::String, 100};
    p.rows.push_back({QStringLiteral("0001"), QStringLiteral("MARIA"), QStringLiteral("Maria"),
                      QStringLiteral("maria@matriz.example.com")});
    p.rows.push_back({QStringLiteral("0001"), QStringLiteral("BRUNO"), QStringLiteral("Bruno"),
                      QStringLiteral("bruno@matriz.example.com")});
    return p;
}

// What became of each write a client tried: the server said done (acked), the server said
// no (refused), or the connection went before an answer (unknown).
struct Outcomes {
    QStringList acked, refused, unknown;
    void add(const Outcomes &o)
    {
        acked += o.acked;
        refused += o.refused;
        unknown += o.unknown;
    }
};

// Each client thread fills a Tally of its own without a lock; the main thread adds them up only
// after joining the threads.
struct Tally {
    Outcomes approvals, withdrawals, mails; // menus as branch+service; mails by subject
    QList<qint64> mailIds;                  // of the acked mails
    int reads = 0, reconnects = 0, lostSessions = 0, transportFailures = 0;
    QString firstError;
};

} // namespace

// soak() runs the clients on threads of their own while the main thread kills and restarts
// servers. It then stops and joins the clients, sums their tallies and compares them with the
// database through count() and menuState(). The tallies are the expectation, so every write a
// client attempts has to land in exactly one outcome list.
class tst_Soak : public QObject {
    Q_OBJECT

    PlanningFixture m_fx;
    // Chosen once and kept for the whole run: the balancer is given these ports at its start, so a
    // restarted server has to come back on its old one. The servers are declared after m_fx and
    // therefore destroyed before the database it holds.
    quint16 m_ports[2] = {};
    std::unique_ptr<ServerProcess> m_servers[2];
    Balancer m_balancer;
    // Atomic because the main thread sets it while all the clients poll it.
    std::atomic<bool> m_stop{false};

    // Makes up to 20 attempts on the same port, 100 ms apart. Each attempt replaces the
    // ServerProcess, and the last failed one is kept so that its error text can be reported.
    bool startServer(int i)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            m_servers[i] = std::make_unique<ServerProcess>();
            m_servers[i]->setLogFile(QProcess::nullDevice());
            if (m_servers[i]->start(m_fx.database().args(), m_fx.database().env(), m_ports[i]))
                return true;
            QThread::msleep(100);
        }
        qWarning("server %d does not start again: %s", i + 1, qPrintable(m_servers[i]->errorText()));
        return false;
    }

    // One client: logs in once, then reads, approves its next menu, withdraws one, registers
    // an e-mail, over and over; after a dropped connection it opens a new one with the same session.
    void runClient(int index, int menus, Tally &t)
    {
        const QString branch = branchOf(index);
        const QString branches = QLatin1Char('_') + branch + QLatin1Char('_');
        std::unique_ptr<TestClient> c;
        QString session;
        // Replaces c with a new connection, trying until one succeeds. It returns false only once
        // m_stop is set, so a spell without a reachable server delays a client but does not end
        // it.
        const auto connect = [&] {
            while (!m_stop) {
                c = std::make_unique<TestClient>();
                if (c->connectTo(m_balancer.port(), 2000))
                    return true;
                QThread::msleep(20);
            }
            return false;
        };
        // Each attempt starts on a new connection, since the previous one may have gone with its
        // server. The loop is left for good once there is a token; later connections reuse it, so
        // a server that did not know the session would show up in lostSessions.
        while (session.isEmpty() && !m_stop) {
            if (!connect())
                return;
            const wire::Reply r = c->call(QStringLiteral("Session"), QStringLiteral("login"), {Ana, AnaPassword});
            if (r.ok())
                session = r.result.toArray().value(0).toText();
            else
                QThread::msleep(50); // "servidor ocupado" while 64 log in at once, or a server killed
        }
        // one call; nullopt when the connection went (the next call gets a new one)
        const auto call = [&](const QString &method, const ValueList &args) -> std::optional<wire::Reply> {
            // A call lost in transport is not sent again: the server may have carried it out
            // before the connection went, and a repeat could write twice or be refused for a
            // change that was in fact made. The caller records it as unknown instead.
            wire::Reply r = c->call(Module, method, args, session);
            if (r.errorCode == QLatin1String("transport")) {
                ++t.transportFailures;
                ++t.reconnects;
                connect();
                return std::nullopt;
            }
            // The reply is still returned, so a write answered this way is also listed as refused.
            if (r.errorCode == QLatin1String(wire::ErrNoSession))
                ++t.lostSessions;
            if (!r.ok() && t.firstError.isEmpty())
                t.firstError = method + QStringLiteral(": ") + r.errorCode + QStringLiteral(" ") + r.errorMessage;
            return r;
        };
        int nextApproval = 0, nextWithdrawal = 0, mail = 0;
        while (!m_stop) {
            // The approval and withdrawal below are built from these rows. A failed read starts
            // the round again before any counter moves, so no menu or subject is used up by it.
            const std::optional<wire::Reply> read =
                call(QStringLiteral("getDados"), {branches, QStringLiteral("T"), month(), Ana});
            if (!read || !read->ok())
                continue;
            ++t.reads;
            wire::DataPacket rows = read->result.toPacket();

            if (nextApproval < menus) {
                // The counter advances whatever the outcome, so a menu is attempted once only.
                // That is what lets the checks demand exactly one log line for it.
                const QString service = approvable(nextApproval++);
                const ValueList args = confirmArgs(branch, service, rows);
                const std::optional<wire::Reply> r = call(QStringLiteral("confirmar"), args);
                // An ok reply is not enough here: a non-empty text in the first element of the
                // result counts as a refusal, and the menu must then be unapproved in the
                // database.
                const bool done = r && r->ok() && r->result.toArray().value(0).toText().isEmpty();
                (!r ? t.approvals.unknown : done ? t.approvals.acked : t.approvals.refused) << branch + service;
            }
            if (nextWithdrawal < Withdrawable) {
                const QString service = withdrawable(nextWithdrawal++);
                // A copy, so that marking the service for withdrawal leaves the rows as they were
                // read.
                wire::DataPacket p = rows;
                mark(p, service, false);
                const std::optional<wire::Reply> r =
                    call(QStringLiteral("cancelar"), {branches, QStringLiteral("T"), month(), QString(), p, Ana});
                (!r            ? t.withdrawals.unknown
                     : r->ok() ? t.withdrawals.acked
                               : t.withdrawals.refused)
                    << branch + service;
            }
            // Branch and running number tell the subjects apart, as in "Soak 0001 1" and "Soak
            // 0001 2". An unanswered registration has no id, so its subject is the only way to
            // find it later.
            const QString subject = QStringLiteral("Soak %1 %2").arg(branch).arg(++mail);
            const std::optional<wire::Reply> r =
                call(QStringLiteral("EnviaEmailMatriz"),
                     {branch, Ana, QStringLiteral("ana@filial.example.com"), recipients(), subject,
                      QStringLiteral("Cardápios aprovados."), false});
            (!r ? t.mails.unknown : r->ok() ? t.mails.acked : t.mails.refused) << subject;
            if (r && r->ok())
                t.mailIds << r->result.toArray().value(0).toInteger();
        }
    }

    // Returns -1 when the query yields no row, which cannot be mistaken for a real count.
    int count(const QString &sql, const QVariantList &params = {})
    {
        QSqlQuery q = m_fx.storage().exec(sql, params);
        return q.next() ? q.value(0).toInt() : -1;
    }

    // approved: CARDMES has the approval; logs: its lines of action (A or C)
    std::pair<bool, int> menuState(const QString &menu, const QString &action)
    {
        // The action is bound first because its placeholder stands in the subquery, ahead of those
        // in the WHERE clause. The menu is cut after four characters, so "0001A7" would give
        // branch 0001 and service A7; branch codes of another length would break this.
        QSqlQuery q = m_fx.storage().exec(
            QStringLiteral(
                "SELECT c.DTAPROCARDFILI IS NOT NULL, (SELECT COUNT(*) FROM LOGAPROVCARD l WHERE l.CDFILIAL = c.CDFILIAL"
                " AND l.CDSERVFILI = c.CDSERVFILI AND l.DTMESCARD = c.DTMESCARD AND l.IDACAO = ?)"
                " FROM CARDMES c WHERE c.CDFILIAL = ? AND c.CDSERVFILI = ? AND c.DTMESCARD = ?"),
            {action, menu.left(4), menu.mid(4), month()});
        // A missing menu gives -1 log lines, which matches none of the expected pairs. It
        // therefore fails even the checks for a write that is absent.
        if (!q.next())
            return {false, -1};
        return {q.value(0).toBool(), q.value(1).toInt()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (Balancer::binary().isEmpty())
            QSKIP("haproxy is not installed (Debian package haproxy): the soak test is not run");
        if (const QString why = TestDatabase::unavailable(QStringLiteral("postgres")); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void soak()
    {
        const int clients = setting("PLANNING_SOAK_CLIENTS", 64);
        const int seconds = setting("PLANNING_SOAK_SECONDS", 30);
        const int killEvery = setting("PLANNING_SOAK_KILL_MS", 3000);
        const int menus = setting("PLANNING_SOAK_MENUS", 100);
        const QString failed = m_fx.setUp(QStringLiteral("postgres"), fixture(clients, menus));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // setUp leaves a server of its own running; it is stopped so that only the two behind the
        // balancer serve this database.
        m_fx.server().stop();
        m_ports[0] = Balancer::freePort();
        m_ports[1] = Balancer::freePort();
        QVERIFY(startServer(0));
        QVERIFY(startServer(1));
        QVERIFY2(m_balancer.start(m_ports[0], m_ports[1]), qPrintable(m_balancer.errorText()));

        // Sized before the threads start and not resized afterwards, because each thread holds a
        // reference to its element.
        std::vector<Tally> tallies(static_cast<size_t>(clients));
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([this, i, menus, &tallies] { runClient(i, menus, tallies[size_t(i)]); });

        QElapsedTimer clock;
        clock.start();
        int kills = 0;
        while (clock.elapsed() < qint64(seconds) * 1000) {
            // Sleeps for the kill interval or just past the end of the run, whichever is shorter.
            // With 30 s and 3000 ms, at 29000 ms elapsed it sleeps 1001 ms, and the test below
            // then leaves the loop without another kill.
            QThread::msleep(quint64(qMin<qint64>(killEvery, qint64(seconds) * 1000 - clock.elapsed() + 1)));
            if (clock.elapsed() >= qint64(seconds) * 1000)
                break;
            // Alternates 0, 1, 0 and so on. The victim must be up again before the next round, so
            // the other server is left running at each kill.
            const int victim = kills++ % 2;
            m_servers[victim].reset(); // SIGKILL, in the middle of whatever it was doing
            QThread::msleep(300);
            QVERIFY(startServer(victim));
        }
        // Clients look at the flag between rounds, so each finishes the round it is in and records
        // its outcomes before the join returns.
        m_stop = true;
        for (std::thread &t : threads)
            t.join();

        Tally all;
        for (const Tally &t : tallies) {
            all.approvals.add(t.approvals);
            all.withdrawals.add(t.withdrawals);
            all.mails.add(t.mails);
            all.mailIds += t.mailIds;
            all.reads += t.reads;
            all.reconnects += t.reconnects;
            all.lostSessions += t.lostSessions;
            // This is the first error in client order, not necessarily the earliest in time.
            if (all.firstError.isEmpty())
                all.firstError = t.firstError;
        }
        qInfo("soak: %d clients, %d s, %d servers killed; %d reads; approvals %lld acked, %lld refused, %lld unknown;"
              " withdrawals %lld acked, %lld refused, %lld unknown; e-mails %lld acked, %lld refused, %lld unknown;"
              " %d reconnections, %d sessions lost",
              clients, seconds, kills, all.reads, qlonglong(all.approvals.acked.size()),
              qlonglong(all.approvals.refused.size()), qlonglong(all.approvals.unknown.size()),
              qlonglong(all.withdrawals.acked.size()), qlonglong(all.withdrawals.refused.size()),
              qlonglong(all.withdrawals.unknown.size()), qlonglong(all.mails.acked.size()),
              qlonglong(all.mails.refused.size()), qlonglong(all.mails.unknown.size()), all.reconnects,
              all.lostSessions);
        if (!all.firstError.isEmpty())
            qInfo("first refusal: %s", qPrintable(all.firstError));
        // A run no longer than the kill interval ends before the first kill and fails here, since
        // it would have proved nothing about restarts.
        QVERIFY(kills >= 1);
        QVERIFY(!all.approvals.acked.isEmpty());
        QCOMPARE(all.lostSessions, 0);

        // approvals: acked once and logged once; refused absent; unknown whole or absent
        int logged = 0;
        // From here on, logged adds up the lines LOGAPROVCARD should hold, to be compared with the
        // whole table further down.
        for (const QString &menu : std::as_const(all.approvals.acked)) {
            QCOMPARE(menuState(menu, QStringLiteral("A")), std::make_pair(true, 1));
            ++logged;
        }
        for (const QString &menu : std::as_const(all.approvals.refused))
            QCOMPARE(menuState(menu, QStringLiteral("A")), std::make_pair(false, 0));
        int unknownDone = 0;
        for (const QString &menu : std::as_const(all.approvals.unknown)) {
            const auto s = menuState(menu, QStringLiteral("A"));
            // The other combinations, an approval without its log line or a log line without its
            // approval, would be half a write.
            QVERIFY2(s == std::make_pair(true, 1) || s == std::make_pair(false, 0), qPrintable(menu));
            unknownDone += s.first ? 1 : 0;
        }
        logged += unknownDone;
        // Counts over the whole table, so it also catches an approval stored for a menu that no
        // client reported. With 500 acked and 2 of the unknown ones found done, it must be 502.
        QCOMPARE(count(QStringLiteral(
                     "SELECT COUNT(*) FROM CARDMES WHERE CDSERVFILI LIKE 'A%' AND DTAPROCARDFILI IS NOT NULL")),
                 int(all.approvals.acked.size()) + unknownDone);

        // withdrawals: the same, the other way round
        for (const QString &menu : std::as_const(all.withdrawals.acked))
            QCOMPARE(menuState(menu, QStringLiteral("C")), std::make_pair(false, 1));
        // These menus start out approved, so a refused withdrawal must leave the approval standing
        // and no C line.
        for (const QString &menu : std::as_const(all.withdrawals.refused))
            QCOMPARE(menuState(menu, QStringLiteral("C")), std::make_pair(true, 0));
        int unknownWithdrawn = 0;
        for (const QString &menu : std::as_const(all.withdrawals.unknown)) {
            const auto s = menuState(menu, QStringLiteral("C"));
            QVERIFY2(s == std::make_pair(false, 1) || s == std::make_pair(true, 0), qPrintable(menu));
            // The flag reads the other way here: no approval left means that the withdrawal went
            // through.
            unknownWithdrawn += s.first ? 0 : 1;
        }
        logged += int(all.withdrawals.acked.size()) + unknownWithdrawn;
        // With 502 approvals and 61 withdrawals done, the table must hold 563 lines, so a stray or
        // doubled line for any menu shows.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM LOGAPROVCARD")), logged);

        // e-mails: a registration and its two recipients, or nothing
        for (qint64 id : std::as_const(all.mailIds))
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILDEST WHERE NREMAILMATRIZ = ?"), {id}), 2);
        // Gives the registrations and the recipients found under a subject: (1, 2) is a whole
        // write, (0, 0) none, while (1, 0) would be a torn one and (2, 4) a duplicate.
        const auto stored = [this](const QString &subject) {
            return std::make_pair(
                count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ WHERE DSASSUNTO = ?"), {subject}),
                count(QStringLiteral("SELECT COUNT(*) FROM EMAILDEST d JOIN EMAILMATRIZ m ON m.NREMAILMATRIZ ="
                                     " d.NREMAILMATRIZ WHERE m.DSASSUNTO = ?"),
                      {subject}));
        };
        for (const QString &subject : std::as_const(all.mails.refused))
            QCOMPARE(stored(subject), std::make_pair(0, 0));
        for (const QString &subject : std::as_const(all.mails.unknown)) {
            const auto s = stored(subject);
            QVERIFY2(s == std::make_pair(1, 2) || s == std::make_pair(0, 0), qPrintable(subject));
        }
        // At least, not exactly: an unknown registration that did go through adds a row whose id
        // no client received.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ")) >= int(all.mailIds.size()), true);
    }

    void cleanupTestCase()
    {
        // Also runs when soak() gave up early, so it has to cope with servers that were never
        // started; resetting an empty pointer does nothing.
        m_balancer.stop();
        m_servers[0].reset();
        m_servers[1].reset();
    }
};

QTEST_GUILESS_MAIN(tst_Soak)
#include "tst_soak.moc"
