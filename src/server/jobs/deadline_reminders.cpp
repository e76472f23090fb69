/*
 * Mails operators a daily list of the menus that still wait for approval near their limit date.
 * Scheduler::tick posts a job to the worker pool, and the job runs runRound: it reads the due
 * menus grouped by operator, claims the operator's row in AVISOAPROV, sends the mail, then marks
 * the row sent or deletes it. The token made for each claim ties these steps together, so a round
 * finishes or drops only a claim it still holds.
 */
#include "server/jobs/deadline_reminders.h"

#include "server/call/call_log.h"
#include "server/metrics/metrics.h"
#include "server/call/dispatcher.h"
#include "server/call/worker_pool.h"
#include "server/rdm/aprov_card_fili/email_registration.h"
#include "server/mail/smtp_mail.h"
#include "server/settings.h"
#include "server/storage/delegation_schema.h"
#include "server/storage/storage.h"

#include "protocol/diagnostics.h"

#include <QFile>
#include <QRandomGenerator>

namespace server::reminders {

namespace {

// Bounds the date range the query reads; the branch's own number of days is applied row by row
// afterwards.
constexpr int MaxDays = 60; // the CHECK on NRDIAAVISOAPROV

struct Menu {
    QString branch;
    QString branchName;
    QString service;
    QString serviceName;
    QDate month;
    QDate limit;
};

// One mail to one operator. dueReminders adds a menu right after it creates the entry, so menus is
// never empty, and compose depends on that when it calls first().
struct Reminder {
    QString operatorCode;
    QString name;
    QString address;
    QList<Menu> menus;
};

QString sender(const Settings &s) { return s.reminderFrom.isEmpty() ? s.mail.envelopeSender : s.reminderFrom; }

// Every operator with an address and the menus due for a reminder on day, by operator,
// branch and limit date, the nearest first; operators already reminded that day are left out.
QList<Reminder> dueReminders(Storage &storage, const QDate &day)
{
    // The values are bound by position: the first day fills the placeholder inside the
    // branchesOnDay subquery, the next two bound the limit date, the last picks the day's
    // AVISOAPROV row. The DISTINCT keeps a menu from appearing twice when that subquery gives the
    // same branch and operator more than once.
    QSqlQuery &q = storage.execCached(
        QStringLiteral("SELECT o.CDOPERADOR, o.NMOPERADOR, o.DSEMAILOPER, c.CDFILIAL, f.NMFILIAL, c.CDSERVFILI,"
                       " s.NMSERVICO, c.DTMESCARD, c.DTLIMAPROVFILI, p.NRDIAAVISOAPROV"
                       " FROM PARAMPLANEJA p"
                       " JOIN CARDMES c ON c.CDFILIAL = p.CDFILIAL"
                       " JOIN SERVICO s ON s.CDFILIAL = c.CDFILIAL AND s.CDSERVFILI = c.CDSERVFILI"
                       " JOIN FILIAL f ON f.CDFILIAL = c.CDFILIAL"
                       " JOIN (%1) fo ON fo.CDFILIAL = c.CDFILIAL"
                       " JOIN OPERADOR o ON o.CDOPERADOR = fo.CDOPERADOR"
                       " WHERE p.NRDIAAVISOAPROV > 0 AND c.DTAPROCARDFILI IS NULL AND c.DTAPROCARDMATR IS NULL"
                       " AND s.IDSERVATIV = 'S' AND s.IDCARDDESCENTR = 'S'"
                       " AND c.DTLIMAPROVFILI >= ? AND c.DTLIMAPROVFILI <= ?"
                       " AND o.DSEMAILOPER IS NOT NULL AND o.DSEMAILOPER <> ''"
                       " AND NOT EXISTS (SELECT 1 FROM AVISOAPROV a WHERE a.CDOPERADOR = o.CDOPERADOR"
                       " AND a.DTAVISO = ? AND a.IDENVIADO = 'S')"
                       " ORDER BY o.CDOPERADOR, c.CDFILIAL, c.DTLIMAPROVFILI, c.CDSERVFILI, c.DTMESCARD")
            .arg(QStringLiteral("SELECT DISTINCT CDFILIAL, CDOPERADOR FROM (%1) b")
                     .arg(branchesOnDay(QStringLiteral("?")))),
        {day, day, day.addDays(MaxDays), day}, true);
    QList<Reminder> out;
    while (q.next()) {
        const QDate limit = q.value(8).toDate();
        // The number of days differs by branch, so it is checked here: with 3 days and day 10
        // March, a limit of 13 March stays and 14 March is skipped.
        if (day.daysTo(limit) > q.value(9).toInt())
            continue;
        const QString code = q.value(0).toString();
        // The ORDER BY keeps one operator's rows together, so comparing with the last entry is
        // enough; another order would split an operator into several reminders.
        if (out.isEmpty() || out.last().operatorCode != code)
            out.append({code, q.value(1).toString().trimmed(), q.value(2).toString().trimmed(), {}});
        out.last().menus.append({q.value(3).toString(), q.value(4).toString().trimmed(), q.value(5).toString(),
                                 q.value(6).toString().trimmed(), q.value(7).toDate(), limit});
    }
    q.finish();
    return out;
}

// Claims operatorCode's day for this round: a new row, or one left unsent by a round
// that has not finished it within staleSeconds.
bool claim(Storage &storage, const QString &operatorCode, const QDate &day, const QString &token, int staleSeconds)
{
    const QString now = storage.dialect().nowEpoch();
    QSqlQuery q =
        storage.exec(QStringLiteral("INSERT INTO AVISOAPROV (CDOPERADOR, DTAVISO, IDENVIADO, DSRESERVA, DTRESERVA)"
                                    " VALUES (?, ?, 'N', ?, %1) ON CONFLICT (CDOPERADOR, DTAVISO) DO NOTHING")
                         .arg(now),
                     {operatorCode, day, token});
    // No inserted row means the day already has one, sent or not, and the UPDATE below decides
    // whether it may be taken over.
    if (q.numRowsAffected() == 1)
        return true;
    // A takeover replaces the token and renews the time, so a rival that comes after it finds a
    // fresh claim and changes no row.
    q = storage.exec(QStringLiteral("UPDATE AVISOAPROV SET DSRESERVA = ?, DTRESERVA = %1"
                                    " WHERE CDOPERADOR = ? AND DTAVISO = ? AND IDENVIADO = 'N' AND DTRESERVA < %1 - ?")
                         .arg(now),
                     {token, operatorCode, day, staleSeconds});
    return q.numRowsAffected() == 1;
}

// False when no row carries this token any more, as after another round took the claim over during
// the send.
bool markSent(Storage &storage, const QString &operatorCode, const QDate &day, const QString &token, int menus)
{
    QSqlQuery q = storage.exec(QStringLiteral("UPDATE AVISOAPROV SET IDENVIADO = 'S', DTENVIO = %1, QTCARDAPIO = ?"
                                              " WHERE CDOPERADOR = ? AND DTAVISO = ? AND DSRESERVA = ?")
                                   .arg(storage.dialect().now()),
                               {menus, operatorCode, day, token});
    return q.numRowsAffected() == 1;
}

// Deleting the row lets the next round claim the day by a plain insert, without waiting for the
// claim to become stale. The token protects a claim that another round has taken over.
void release(Storage &storage, const QString &operatorCode, const QDate &day, const QString &token)
{
    storage.exec(QStringLiteral("DELETE FROM AVISOAPROV WHERE CDOPERADOR = ? AND DTAVISO = ? AND DSRESERVA = ?"
                                " AND IDENVIADO = 'N'"),
                 {operatorCode, day, token});
}

QString dayText(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

QString inDays(qint64 days)
{
    if (days == 0)
        return QStringLiteral("hoje");
    if (days == 1)
        return QStringLiteral("amanhã");
    return QStringLiteral("em %1 dias").arg(days);
}

smtp::Message compose(const Reminder &r, const QString &from, const QDate &day)
{
    QDate earliest = r.menus.first().limit;
    QString text = QStringLiteral("Olá, %1.\n\nEstes cardápios ainda não foram aprovados pela filial e a data limite "
                                  "de aprovação está próxima:\n")
                       .arg(r.name.isEmpty() ? r.operatorCode : r.name);
    QString branch;
    for (const Menu &m : r.menus) {
        // The menus are sorted by branch before date, so the first is not always the nearest:
        // limits of 12 May in one branch and 10 May in the next put 10 May in the subject.
        earliest = std::min(earliest, m.limit);
        if (m.branch != branch) {
            branch = m.branch;
            text += QStringLiteral("\nFilial %1 - %2\n").arg(m.branch, m.branchName);
        }
        text += QStringLiteral("  %1 (%2), cardápio de %3: data limite %4 (%5)\n")
                    .arg(m.serviceName, m.service, m.month.toString(QStringLiteral("MM/yyyy")), dayText(m.limit),
                         inDays(day.daysTo(m.limit)));
    }
    text += QStringLiteral("\nAprove-os na tela de aprovação de cardápios pela filial até a data limite.\n\n"
                           "Mensagem automática do servidor de planejamento, enviada no máximo uma vez por dia.");
    smtp::Message m;
    m.from = {QStringLiteral("Planejamento de cardápios"), from};
    m.to = {{r.name, r.address}};
    m.subject = QStringLiteral("Lembrete: cardápios a aprovar até %1").arg(dayText(earliest));
    m.text = text;
    m.date = QDateTime::currentDateTime();
    m.messageId = smtp::newMessageId(from);
    return m;
}

QString newToken() { return QString::number(QRandomGenerator::system()->generate64(), 36); }

// This round has no stop flag and does not look at Scheduler's m_running, so it may overlap a
// scheduled one; the claims decide which of them mails an operator.
wire::Value runRemindersCall(CallContext &ctx)
{
    const RoundResult r = runRound(ctx.storage, ctx.settings, ctx.log);
    return wire::Value(wire::ValueList{r.sent, r.failed, r.elsewhere});
}

} // namespace

// The first missing setting is reported. runRound repeats the host and address checks because the
// test call reaches it without passing here.
QString offReason(const Settings &s)
{
    if (s.reminderInterval == 0)
        return QStringLiteral("reminders/interval is 0");
    if (s.mail.smtpHost.isEmpty())
        return QStringLiteral("no SMTP server (mail/smtp_host)");
    if (sender(s).isEmpty())
        return QStringLiteral("no sender address (reminders/from or mail/envelope_sender)");
    if (!modules::isWellFormedAddress(sender(s)))
        return QStringLiteral("the sender address \"%1\" is not local@domain.tld").arg(sender(s));
    return {};
}

QDateTime now(const Settings &s)
{
    if (s.clockFile.isEmpty())
        return QDateTime::currentDateTime();
    QFile file(s.clockFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.read(64)).trimmed();
    const QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    if (t.isValid())
        return t;
    const QDate d = QDate::fromString(text, Qt::ISODate);
    return d.isValid() ? d.startOfDay() : QDateTime();
}

RoundResult runRound(Storage &storage, const Settings &settings, CallLog &log, const std::atomic<bool> *stop)
{
    RoundResult result;
    const QString from = sender(settings);
    if (settings.mail.smtpHost.isEmpty() || !modules::isWellFormedAddress(from))
        return result;
    const QDateTime t = now(settings);
    if (!t.isValid()) {
        log.event(QStringLiteral("reminders: no round, the clock file %1 holds no date-time").arg(settings.clockFile));
        return result;
    }
    const QDate day = t.date();
    // The age at which a claim counts as abandoned must exceed the time one send may take, which
    // smtp::send limits by timeoutSeconds: 30 gives 2 * 30 + 60 = 120 seconds.
    const int stale = 2 * settings.mail.timeoutSeconds + 60;
    for (const Reminder &r : dueReminders(storage, day)) {
        if (stop && stop->load())
            break;
        // Tested before the claim, so no row is written and a later round looks at the operator
        // again.
        if (!modules::isWellFormedAddress(r.address)) {
            log.event(QStringLiteral("reminders: operator %1 has no usable e-mail address").arg(r.operatorCode));
            ++result.failed;
            continue;
        }
        const QString token = newToken();
        try {
            // The claim comes before the mail; the other way round, two servers could both send
            // before either had written a row.
            if (!claim(storage, r.operatorCode, day, token, stale)) {
                ++result.elsewhere;
                continue;
            }
        } catch (const StorageError &e) {
            log.event(QStringLiteral("reminders: %1 not claimed, tried again next round: %2")
                          .arg(r.operatorCode, QString::fromUtf8(e.what())),
                      CallLog::Level::Warning);
            ++result.failed;
            continue;
        }
        const smtp::Failure f = smtp::send(settings.mail, compose(r, from, day));
        if (Metrics *metrics = log.metrics())
            metrics->smtpSend(f.kind == smtp::Failure::Kind::None);
        try {
            if (f.kind != smtp::Failure::Kind::None) {
                release(storage, r.operatorCode, day, token);
                log.event(
                    QStringLiteral("reminders: %1 not sent, tried again next round: %2").arg(r.operatorCode, f.message),
                    CallLog::Level::Warning);
                ++result.failed;
            } else if (markSent(storage, r.operatorCode, day, token, int(r.menus.size()))) {
                log.event(QStringLiteral("reminders: sent to %1 (%2 menus)").arg(r.operatorCode).arg(r.menus.size()));
                ++result.sent;
            } else {
                // The mail did go out, so it counts as sent, though the round that now holds the
                // claim may send it a second time.
                log.event(QStringLiteral("reminders: sent to %1, but its claim was taken over meanwhile")
                              .arg(r.operatorCode));
                ++result.sent;
            }
        } catch (const StorageError &e) {
            // a claim left unmarked is taken over when stale: mail sent here may go again
            log.event(
                QStringLiteral("reminders: %1 %2, but its claim could not be updated: %3")
                    .arg(r.operatorCode,
                         f.kind == smtp::Failure::Kind::None ? QStringLiteral("sent") : QStringLiteral("not sent"),
                         QString::fromUtf8(e.what())));
            ++(f.kind == smtp::Failure::Kind::None ? result.sent : result.failed);
        }
    }
    if (Metrics *metrics = log.metrics())
        metrics->reminderRound(result.sent, result.failed);
    return result;
}

void registerTestMethod(Dispatcher &dispatcher, const Settings &settings)
{
    const Method methods[] = {
        bind<protocol::diagnostics::runReminders>(runRemindersCall),
    };
    if (settings.testMethods)
        dispatcher.add(methods);
}

// Settings, pool and log are kept by reference and must outlive the scheduler.
Scheduler::Scheduler(const Settings &settings, WorkerPool &pool, CallLog &log)
    : m_settings(settings),
      m_pool(pool),
      m_log(log)
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

void Scheduler::start()
{
    if (const QString why = offReason(m_settings); !why.isEmpty()) {
        m_log.event(QStringLiteral("deadline reminders off: %1").arg(why));
        return;
    }
    m_log.event(QStringLiteral("deadline reminders every %1 s").arg(m_settings.reminderInterval));
    m_timer.start(m_settings.reminderInterval * 1000);
    // The first round starts once the event loop runs, not after a full interval; m_timer as
    // context drops the call if the scheduler is gone by then.
    QTimer::singleShot(0, &m_timer, [this] { tick(); });
}

// Returns without waiting for a posted job, which still uses this object, so the scheduler must
// live until the job has ended. m_stop is not cleared again, so a later start would run no round.
void Scheduler::stop()
{
    m_stop = true;
    m_timer.stop();
}

void Scheduler::tick()
{
    // exchange sets the flag and reads its old value in one step, so a tick during a running round
    // does nothing. m_stop is tested first so that a stopped scheduler leaves the flag alone.
    if (m_stop || m_running.exchange(true))
        return;
    const bool posted = m_pool.post([this](Storage *storage) {
        try {
            if (!storage)
                m_log.event(QStringLiteral("reminders: no round, the database cannot be reached"),
                            CallLog::Level::Warning);
            else
                runRound(*storage, m_settings, m_log, &m_stop);
        } catch (const std::exception &e) {
            m_log.event(
                QStringLiteral("reminders: round failed, tried again next round: %1").arg(QString::fromUtf8(e.what())),
                CallLog::Level::Warning);
        }
        // Reached after a round, a missing storage or a caught exception; if the flag stayed true,
        // no later tick would run a round.
        m_running = false;
    });
    // A job that was not accepted cannot clear the flag, so it is given back here.
    if (!posted)
        m_running = false;
}

} // namespace server::reminders
