// Deadline reminders sent by the real server through a real SMTP server on 127.0.0.1, on a
// day the test sets through the server's clock file, on SQLite and on PostgreSQL.

#include "backend_test.h"
#include "smtp_sink.h"
#include "test_client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

const QString Ana = QStringLiteral("ana@campinas.example.com");
const QString Beto = QStringLiteral("beto@campinas.example.com");

// On 2030-03-10 branch 0002 reminds 5 days ahead, 0003 three, 0001 not at all.
const QStringList Company = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz'), ('0002', 'Campinas'), ('0003', 'Santos')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSEMAILOPER, DSHASHSENHA) VALUES"
    " ('ANA', 'Ana Conceição', 'ana@campinas.example.com', '{HASH:senha da Ana}'),"
    " ('BETO', 'Beto Araújo', 'beto@campinas.example.com', NULL),"
    " ('CAIO', 'Caio Lima', 'caio@matriz.example.com', NULL),"
    " ('DIRCE', 'Dirce Souza', NULL, NULL),"
    " ('EVA', 'Eva Prado', 'eva sem endereço', NULL)",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA'), ('0002', 'BETO'), ('0003', 'BETO'),"
    " ('0001', 'CAIO'), ('0002', 'DIRCE'), ('0003', 'EVA')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDSERVATIV) VALUES ('0001', 'ALMOC', 'Almoço', 'S'),"
    " ('0002', 'ALMOC', 'Almoço', 'S'), ('0002', 'JANTA', 'Jantar', 'S'), ('0002', 'CAFE', 'Café da manhã', 'S'),"
    " ('0002', 'LANCH', 'Lanche', 'S'), ('0002', 'CEIA', 'Ceia', 'N'), ('0003', 'ALMOC', 'Almoço', 'S')",
    "INSERT INTO PARAMPLANEJA (CDFILIAL, NRDIAAVISOAPROV) VALUES ('0001', NULL), ('0002', 5), ('0003', 3)",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI, DTAPROCARDFILI, CDOPERAPROCARDFILI,"
    " DTAPROCARDMATR) VALUES"
    " ('0001', 'ALMOC', '2030-04-01', '2030-03-11', NULL, NULL, NULL),"
    " ('0002', 'ALMOC', '2030-04-01', '2030-03-12', NULL, NULL, NULL),"
    " ('0002', 'JANTA', '2030-04-01', '2030-03-15', NULL, NULL, NULL),"
    " ('0002', 'CAFE', '2030-04-01', '2030-03-16', NULL, NULL, NULL),"
    " ('0002', 'LANCH', '2030-04-01', '2030-03-12', '2030-03-05T10:00:00', 'ANA', NULL),"
    " ('0002', 'CEIA', '2030-04-01', '2030-03-12', NULL, NULL, NULL),"
    " ('0002', 'ALMOC', '2030-03-01', '2030-03-09', NULL, NULL, NULL),"
    " ('0002', 'JANTA', '2030-05-01', '2030-03-14', NULL, NULL, '2030-03-05T10:00:00'),"
    " ('0003', 'ALMOC', '2030-04-01', '2030-03-10', NULL, NULL, NULL)",
};

// These are the menu lines as the message prints them on 2030-03-10, with the days left worked out
// from that date: 12/03 is 2 days off, 15/03 is 5, and a limit of the same day reads "hoje".
// Jantar sits exactly on branch 0002's window of 5 days, so it shows that the last day of the
// window counts.
const QString Almoco = QStringLiteral("  Almoço (ALMOC), cardápio de 04/2030: data limite 12/03/2030 (em 2 dias)");
const QString Jantar = QStringLiteral("  Jantar (JANTA), cardápio de 04/2030: data limite 15/03/2030 (em 5 dias)");
const QString Santos = QStringLiteral("  Almoço (ALMOC), cardápio de 04/2030: data limite 10/03/2030 (hoje)");

} // namespace

// The server gets its settings once, from prepareServer(), and the tests then steer it from
// outside through the clock file, the tables and the SMTP sink. They count on initCase() having
// put those three back, because a round leaves rows in AVISOAPROV that keep the same operator from
// being reminded again that day.
class tst_Reminders : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return Company; }

    QString prepareServer(TestServer &server) override
    {
        // The sink is started only while it has no port, and the port it gets is kept. The server
        // learns the port from its environment, so later restarts of the sink have to reuse the
        // same number.
        if (!m_sink.port() && !m_sink.start())
            return m_sink.error();
        // Must be set before serverEnvironment() is called, which writes it into
        // PLANNING_SMTP_PORT.
        m_smtpPort = m_sink.port();
        for (const auto &[name, value] : serverEnvironment())
            server.setEnvironment(name, value);
        return {};
    }

    // Shared by the fixture's server and by the extra servers of severalServersSendOnce(), so that
    // all of them use the same sink and read the same clock file.
    QList<std::pair<QString, QString>> serverEnvironment() const
    {
        // The tests compare exact counts of messages and rows, so with the interval at 0 they rely
        // on no round running besides those that round() asks for. severalServersSendOnce()
        // replaces that one value for its own servers.
        return {{QStringLiteral("PLANNING_SMTP_HOST"), QStringLiteral("127.0.0.1")},
                {QStringLiteral("PLANNING_SMTP_PORT"), QString::number(m_smtpPort)},
                {QStringLiteral("PLANNING_SMTP_TIMEOUT"), QStringLiteral("3")},
                {QStringLiteral("PLANNING_REMINDERS_FROM"), QStringLiteral("planejamento@example.com")},
                {QStringLiteral("PLANNING_TEST_METHODS"), QStringLiteral("1")},
                {QStringLiteral("PLANNING_CLOCK_FILE"), m_clock.filePath(QStringLiteral("now"))},
                {QStringLiteral("PLANNING_REMINDERS_INTERVAL"), QStringLiteral("0")}};
    }

    void initCase() override
    {
        // Starts the sink on the port the server already knows, with an empty list of refused
        // recipients. This undoes what failedSendIsRetried() does to it, and the clear() that
        // follows drops messages left by an earlier test.
        QVERIFY2(m_sink.start({}, m_smtpPort), qPrintable(m_sink.error()));
        m_sink.clear();
        // Rows here record which operator was already reminded on which day. Left in place, they
        // would make the first round of the next test send nothing on 2030-03-10.
        exec(QStringLiteral("DELETE FROM AVISOAPROV"));
        exec(QStringLiteral("UPDATE PARAMPLANEJA SET NRDIAAVISOAPROV = CASE CDFILIAL WHEN '0002' THEN 5"
                            " WHEN '0003' THEN 3 ELSE NULL END"));
        // Date and operator are cleared together, since an approval date without its operator is
        // refused by the table. LANCH keeps its approval from the fixture because it is the menu
        // that must stay out of the reminders for being approved.
        exec(QStringLiteral("UPDATE CARDMES SET DTAPROCARDFILI = NULL, CDOPERAPROCARDFILI = NULL"
                            " WHERE CDSERVFILI <> 'LANCH'"));
        setDay(QStringLiteral("2030-03-10T08:00:00"));
    }

    void exec(const QString &sql, const QVariantList &params = {}) { fixture().storage().exec(sql, params); }

    qint64 count(const QString &sql)
    {
        // A query without rows gives -1, which matches no expected count. A SUM over no rows still
        // yields one row holding NULL, and that reads as 0.
        QSqlQuery q = fixture().storage().exec(sql, {});
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    void setDay(const QString &when)
    {
        // The file is closed, and its text flushed, when f goes out of scope. A round asked for
        // after setDay() returns therefore finds the new moment in full.
        QFile f(m_clock.filePath(QStringLiteral("now")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(when.toLatin1());
    }

    // [sent, failed, elsewhere] of one round on the fixture's server
    QList<qint64> round()
    {
        // ANA makes the call because she is the one operator of the fixture with a password.
        const wire::Reply r = callAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"), QStringLiteral("Server"),
                                     QStringLiteral("runReminders"), {});
        // A refused or failed call becomes three times -1, which no real round can give, so the
        // comparison in the test fails instead of passing for a round that sent nothing.
        if (!r.ok())
            return {-1, -1, -1};
        QList<qint64> out;
        for (const wire::Value &v : r.result.toArray())
            out << v.toInteger();
        return out;
    }

    // the recipient and the menu lines of every message received, by recipient
    QMap<QString, QStringList> received()
    {
        // The map sorts by address, so the comparisons don't depend on the order in which the
        // messages arrived.
        QMap<QString, QStringList> out;
        for (const SmtpSink::Mail &m : m_sink.messages()) {
            QStringList lines;
            // Menu lines are told apart by their two leading spaces; the greeting, the branch
            // heading and the closing text start at the margin and are left out.
            for (const QString &line : SmtpSink::body(m.data).split(u'\n')) {
                if (line.startsWith(QLatin1String("  ")))
                    lines << line;
            }
            // Lines are appended, not replaced. A second message to the same person would double
            // that person's lines and fail the comparison, rather than hide behind the first.
            out[m.recipients.join(u',')] += lines;
        }
        return out;
    }

    SmtpSink m_sink;
    int m_smtpPort = 0;
    // Holds the clock file named "now" that setDay() rewrites. The directory lives as long as the
    // test object, so the path given to the servers stays valid between tests.
    QTemporaryDir m_clock;

private Q_SLOTS:
    void remindsEachOperatorOnceADay()
    {
        // Two sent are ANA and BETO, one failed is EVA. DIRCE also works at 0002 but has a NULL
        // address, and she shows up in none of the three counts. CAIO's only branch, 0001, has no
        // reminder days.
        QCOMPARE(round(), (QList<qint64>{2, 1, 0})); // EVA's address is unusable
        const QList<SmtpSink::Mail> mails = m_sink.messages();
        QCOMPARE(mails.size(), 2);
        QCOMPARE(received(), (QMap<QString, QStringList>{{Ana, {Almoco, Jantar}}, {Beto, {Almoco, Jantar, Santos}}}));

        // Either message may arrive first. The size check above guarantees that there is a second
        // one to fall back on.
        const SmtpSink::Mail &ana = mails[0].recipients == QStringList{Ana} ? mails[0] : mails[1];
        QCOMPARE(ana.sender, QStringLiteral("planejamento@example.com"));
        // The subject names the nearest limit among the menus listed, here 12/03 of ALMOC and not
        // 15/03 of JANTA.
        QCOMPARE(SmtpSink::header(ana.data, "Subject"), QStringLiteral("Lembrete: cardápios a aprovar até 12/03/2030"));
        QCOMPARE(SmtpSink::header(ana.data, "To"), QStringLiteral("Ana Conceição <%1>").arg(Ana));
        QCOMPARE(SmtpSink::body(ana.data),
                 QStringLiteral("Olá, Ana Conceição.\n\nEstes cardápios ainda não foram aprovados pela filial e a data "
                                "limite de aprovação está próxima:\n\nFilial 0002 - Campinas\n")
                     + Almoco + u'\n' + Jantar
                     + QStringLiteral(
                         "\n\nAprove-os na tela de aprovação de cardápios pela filial até a data limite.\n\n"
                         "Mensagem automática do servidor de planejamento, enviada no máximo uma vez por dia."));
        // QTCARDAPIO adds up to 5: two menus for ANA plus three for BETO, who has 0003 as well.
        QCOMPARE(count(QStringLiteral("SELECT SUM(QTCARDAPIO) FROM AVISOAPROV WHERE IDENVIADO = 'S'"
                                      " AND DTAVISO = '2030-03-10' AND DTENVIO IS NOT NULL")),
                 5);
        QVERIFY2(fixture().serverLog().contains(QStringLiteral("operator EVA has no usable e-mail address")),
                 qPrintable(fixture().serverLog()));

        // later the same day: nothing again
        setDay(QStringLiteral("2030-03-10T17:30:00"));
        // ANA and BETO are already marked for the day and are not counted again. EVA was never
        // marked, so each round tries her anew and counts one more failure.
        QCOMPARE(round(), (QList<qint64>{0, 1, 0}));
        QCOMPARE(m_sink.messages().size(), 2);
    }

    void nextDayWithoutTheApprovedMenu()
    {
        QCOMPARE(round()[0], 2);
        m_sink.clear();
        // Only the April menu of ALMOC at 0002 is approved, so ALMOC disappears from the message
        // while the other menus of the branch stay.
        exec(QStringLiteral("UPDATE CARDMES SET DTAPROCARDFILI = '2030-03-10T11:00:00', CDOPERAPROCARDFILI = 'ANA'"
                            " WHERE CDFILIAL = '0002' AND CDSERVFILI = 'ALMOC' AND DTMESCARD = '2030-04-01'"));
        setDay(QStringLiteral("2030-03-11T08:00:00"));
        // On 03-11 the five days of 0002 reach to 03-16, which brings in CAFE, one day too far the
        // day before. The menu of 0003 had its limit on 03-10, so BETO now gets the same lines as
        // ANA and EVA has nothing to be sent.
        QCOMPARE(round(), (QList<qint64>{2, 0, 0})); // 0003's menu is past its limit: nothing for EVA either
        // the window moved: CAFE is in now, after the nearer limit
        const QStringList lines = {
            QStringLiteral("  Jantar (JANTA), cardápio de 04/2030: data limite 15/03/2030 (em 4 dias)"),
            QStringLiteral("  Café da manhã (CAFE), cardápio de 04/2030: data limite 16/03/2030 (em 5 dias)")};
        QCOMPARE(received(), (QMap<QString, QStringList>{{Ana, lines}, {Beto, lines}}));
    }

    void branchWithRemindersOff()
    {
        exec(QStringLiteral("UPDATE PARAMPLANEJA SET NRDIAAVISOAPROV = 0 WHERE CDFILIAL = '0002'"));
        exec(QStringLiteral("UPDATE PARAMPLANEJA SET NRDIAAVISOAPROV = NULL WHERE CDFILIAL = '0003'"));
        // Branch 0002 is set to 0 and 0003 to NULL, and both mean no reminders. Even the failure
        // for EVA is gone, since her branch no longer gives her a menu.
        QCOMPARE(round(), (QList<qint64>{0, 0, 0}));
        QCOMPARE(m_sink.messages().size(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM AVISOAPROV")), 0);
    }

    void failedSendIsRetried_data()
    {
        QTest::addColumn<bool>("down");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QList<qint64>>("first");
        QTest::addColumn<QStringList>("retried");
        // With the server down all three addressed operators fail: ANA, BETO and EVA. With ANA
        // refused, BETO's message goes out and ANA and EVA fail, so only ANA is left for the
        // second round.
        QTest::newRow("SMTP server down") << true << QStringList() << QList<qint64>{0, 3, 0} << QStringList{Ana, Beto};
        QTest::newRow("one recipient refused")
            << false << QStringList{Ana} << QList<qint64>{1, 2, 0} << QStringList{Ana};
    }

    void failedSendIsRetried()
    {
        QFETCH(bool, down);
        QFETCH(QStringList, refused);
        QFETCH(QList<qint64>, first);
        QFETCH(QStringList, retried);
        if (down)
            m_sink.stop();
        else
            QVERIFY2(m_sink.start(refused, m_smtpPort), qPrintable(m_sink.error()));
        QCOMPARE(round(), first);
        // the day of a failed send is neither marked nor left claimed
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM AVISOAPROV")), first[0]);
        QVERIFY2(fixture().serverLog().contains(QStringLiteral("not sent, tried again next round")),
                 qPrintable(fixture().serverLog()));

        QVERIFY2(m_sink.start({}, m_smtpPort), qPrintable(m_sink.error()));
        // Drops the message BETO got in the first round of the second case, so that received()
        // shows only who was served by the retry.
        m_sink.clear();
        setDay(QStringLiteral("2030-03-10T08:05:00"));
        // Whoever is in the retried list is sent now, and the one failure is EVA again. Together
        // with the first round, both cases end with two rows marked as sent.
        QCOMPARE(round(), (QList<qint64>{qint64(retried.size()), 1, 0}));
        QCOMPARE(received().keys(), retried);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM AVISOAPROV WHERE IDENVIADO = 'S'")), 2);
    }

    void claimOfAnotherRound()
    {
        // BETO's day is being sent by another server right now; ANA's claim was left by one
        // that died an hour ago
        const QString epoch = fixture().storage().dialect().nowEpoch();
        // DTRESERVA is in seconds of the database's own clock, not of the clock file, while
        // DTAVISO is the day set by the test. Both places of %1 take the same expression, so the
        // claim of "morto" is 3600 seconds old and that of "vivo" is fresh.
        exec(QStringLiteral("INSERT INTO AVISOAPROV (CDOPERADOR, DTAVISO, IDENVIADO, DSRESERVA, DTRESERVA) VALUES"
                            " ('ANA', '2030-03-10', 'N', 'morto', %1 - 3600), ('BETO', '2030-03-10', 'N', 'vivo', %1)")
                 .arg(epoch));
        // ANA's old claim is taken over and sent, EVA fails, and BETO is counted as being handled
        // elsewhere.
        QCOMPARE(round(), (QList<qint64>{1, 1, 1}));
        QCOMPARE(received().keys(), QStringList{Ana});
        // The fresh claim must still belong to "vivo" and be unsent; a round that overwrote it
        // could make two servers send the same message.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM AVISOAPROV WHERE IDENVIADO = 'N' AND DSRESERVA = 'vivo'")),
                 1);
    }

    void severalServersSendOnce()
    {
        // two more servers on the same database, each with a round at start and every second
        std::vector<std::unique_ptr<ServerProcess>> servers;
        QProcessEnvironment env = fixture().database().env();
        for (const auto &[name, value] : serverEnvironment())
            env.insert(name, value);
        // Has to come after the loop, as insert() replaces the "0" that serverEnvironment() put
        // there.
        env.insert(QStringLiteral("PLANNING_REMINDERS_INTERVAL"), QStringLiteral("1"));
        for (int i = 0; i < 2; ++i) {
            servers.push_back(std::make_unique<ServerProcess>());
            QVERIFY2(servers.back()->start(fixture().database().args(), env), qPrintable(servers.back()->errorText()));
        }
        // and the fixture's server at the same moment
        QList<qint64> mine = round();
        QElapsedTimer t;
        t.start();
        // Waits up to 10 seconds for the two messages, whichever server sends them. The pause of
        // 2.5 seconds after it leaves time for further rounds at one per second, in which a
        // duplicate would show up.
        while (m_sink.messages().size() < 2 && t.elapsed() < 10000)
            QThread::msleep(100);
        QThread::msleep(2500); // rounds go on meanwhile
        const QList<SmtpSink::Mail> mails = m_sink.messages();
        QCOMPARE(mails.size(), 2);
        QCOMPARE(received().keys(), (QStringList{Ana, Beto}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM AVISOAPROV WHERE IDENVIADO = 'S'")), 2);
        // How many of the two messages the fixture's server sent depends on who claimed first, so
        // 0, 1 and 2 are all right. Only the -1 of a failed call is not.
        QVERIFY(mine[0] >= 0 && mine[0] <= 2);

        // the next day the timers' rounds send again, once
        setDay(QStringLiteral("2030-03-11T08:00:00"));
        t.restart();
        // The sink is not cleared, so the total goes from 2 to 4. No round() is called for this
        // day: the messages have to come from the two servers with a timer.
        while (m_sink.messages().size() < 4 && t.elapsed() < 10000)
            QThread::msleep(100);
        QThread::msleep(2500);
        QCOMPARE(m_sink.messages().size(), 4);
        QCOMPARE(
            count(QStringLiteral("SELECT COUNT(*) FROM AVISOAPROV WHERE IDENVIADO = 'S' AND DTAVISO = '2030-03-11'")),
            2);
        QString logs;
        for (auto &s : servers) {
            s->stop();
            logs += s->log();
        }
        QVERIFY2(logs.contains(QStringLiteral("deadline reminders every 1 s")), qPrintable(logs));
    }

    void substituteIsRemindedToo()
    {
        // CAIO stands in for BETO at 0003 until today, and stood in for ANA at 0002 until yesterday
        exec(QStringLiteral(
            "INSERT INTO DELEGACAO (NRDELEGACAO, CDOPERDELEG, CDOPERSUBST, DTINICIO, DTFIM, DSMOTIVO, CDOPERCRIA,"
            " DTCRIACAO) VALUES (1, 'BETO', 'CAIO', '2030-03-08', '2030-03-10', 'Férias', 'BETO', '2030-03-01T09:00:00'),"
            " (2, 'ANA', 'CAIO', '2030-03-01', '2030-03-09', 'Curso', 'ANA', '2030-03-01T09:00:00')"));
        exec(QStringLiteral("INSERT INTO DELEGFILIAL (NRDELEGACAO, CDFILIAL) VALUES (1, '0003'), (2, '0002')"));
        // The third message is CAIO's. His delegation for 0003 ends on 2030-03-10 and still counts
        // on that last day; the one for 0002 ended the day before and gives him nothing. So he
        // gets the Santos line alone, and BETO, though replaced, keeps his own message.
        QCOMPARE(round(), (QList<qint64>{3, 1, 0}));
        const QString caio = QStringLiteral("caio@matriz.example.com");
        QCOMPARE(
            received(),
            (QMap<QString, QStringList>{{Ana, {Almoco, Jantar}}, {Beto, {Almoco, Jantar, Santos}}, {caio, {Santos}}}));
        // initCase() doesn't touch the delegations, so the test takes its own away, or CAIO would
        // also be counted in later rounds.
        exec(QStringLiteral("DELETE FROM DELEGACAO"));
    }
};

QTEST_GUILESS_MAIN(tst_Reminders)
#include "tst_reminders.moc"
