#include "server/call/login_throttle.h"

#include "server/call/call_error.h"
#include "server/crypto.h"
#include "server/settings.h"
#include "server/storage/storage.h"

#include <QDateTime>

namespace server {

namespace {

// kind is stored in the table's kind column. The value "operator" is also spelled out in
// refuseWhileBlocked() and in the DELETE after a successful check, so all of these must change
// together.
struct Limits {
    const char *kind;
    int delayAfter;
    int lockAfter;
};

Limits operatorLimits(const Settings &s) { return {"operator", s.loginDelayAfter, s.loginLockAfter}; }
Limits deviceLimits(const Settings &s) { return {"device", s.loginDelayAfter, s.loginLockAfter}; }
Limits peerLimits(const Settings &s) { return {"peer", s.peerDelayAfter, s.peerLockAfter}; }

// Minutes are rounded up, so that nobody is told to come back too early: 121 seconds gives "3
// minutos", while 119 is still shown in seconds.
QString waitText(qint64 seconds)
{
    if (seconds >= 120)
        return QStringLiteral("%1 minutos").arg((seconds + 59) / 60);
    return seconds == 1 ? QStringLiteral("1 segundo") : QStringLiteral("%1 segundos").arg(seconds);
}

void refuseWhileBlocked(CallContext &ctx, const Limits &limits, const QString &subject, qint64 now,
                        const char *refusalCode)
{
    if (subject.isEmpty())
        return;
    QSqlQuery q = ctx.storage.exec(QStringLiteral("SELECT failures, blocked_until FROM server_login_failure"
                                                  " WHERE kind = ? AND subject = ? AND last_failure_at > ?"),
                                   {QString::fromLatin1(limits.kind), subject, now - ctx.settings.loginLockSeconds});
    if (!q.next())
        return;
    const int failures = q.value(0).toInt();
    const qint64 until = q.value(1).toLongLong();
    q.finish();
    if (until <= now)
        return;
    const bool isOperator = qstrcmp(limits.kind, "peer") != 0;
    if (failures >= limits.lockAfter)
        throw CallError(
            refusalCode,
            isOperator
                ? QStringLiteral(
                      "Operador bloqueado por excesso de tentativas com senha errada; tente novamente em %1.")
                      .arg(waitText(until - now))
                : QStringLiteral(
                      "Entradas bloqueadas a partir deste endereço por excesso de tentativas; tente novamente em %1.")
                      .arg(waitText(until - now)));
    throw CallError(
        refusalCode,
        QStringLiteral("Muitas tentativas com senha errada; aguarde %1 e tente novamente.").arg(waitText(until - now)));
}

void countFailure(CallContext &ctx, const Limits &limits, const QString &subject, qint64 now)
{
    if (subject.isEmpty())
        return;
    const QString kind = QString::fromLatin1(limits.kind);
    ctx.storage.exec(QStringLiteral("DELETE FROM server_login_failure WHERE last_failure_at <= ?"),
                     {now - ctx.settings.loginLockSeconds});
    // a count whose last failure lapsed starts again at one
    ctx.storage.exec(
        QStringLiteral("INSERT INTO server_login_failure (kind, subject, failures, last_failure_at, blocked_until)"
                       " VALUES (?, ?, 1, ?, 0) ON CONFLICT (kind, subject) DO UPDATE SET"
                       " failures = CASE WHEN server_login_failure.last_failure_at > ?"
                       "   THEN server_login_failure.failures + 1 ELSE 1 END,"
                       " last_failure_at = excluded.last_failure_at"),
        {kind, subject, now, now - ctx.settings.loginLockSeconds});
    QSqlQuery q = ctx.storage.exec(
        QStringLiteral("SELECT failures FROM server_login_failure WHERE kind = ? AND subject = ?"), {kind, subject});
    const int failures = q.next() ? q.value(0).toInt() : 1;
    q.finish();
    qint64 until = 0;
    if (failures >= limits.lockAfter)
        until = now + ctx.settings.loginLockSeconds;
    else if (failures >= limits.delayAfter)
        until = now + qMin<qint64>(ctx.settings.loginMaxDelay, qint64(1) << qMin(failures - limits.delayAfter, 30));
    if (until > 0)
        ctx.storage.exec(
            QStringLiteral("UPDATE server_login_failure SET blocked_until = ? WHERE kind = ? AND subject = ?"),
            {until, kind, subject});
}

} // namespace

std::optional<QString> verifyOperatorPassword(CallContext &ctx, crypto::PasswordVerifier &passwords,
                                              const QString &code, const QByteArray &password, const char *refusalCode,
                                              const std::optional<DeviceTokens::Device> &device, QString *passwordHash)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QSqlQuery q =
        ctx.storage.exec(QStringLiteral("SELECT NMOPERADOR, DSHASHSENHA FROM OPERADOR WHERE CDOPERADOR = ?"), {code});
    const bool known = q.next();
    const QString name = known ? q.value(0).toString() : QString();
    const QString hash = known ? q.value(1).toString() : QString();
    q.finish();
    // a token of another operator, or of a password changed since, is no device of this one
    const bool trusted = device && known && !hash.isEmpty() && device->operatorCode == code
        && device->passwordEpoch == DeviceTokens::passwordEpoch(hash);
    if (trusted) {
        refuseWhileBlocked(ctx, deviceLimits(ctx.settings), device->id, now, refusalCode);
    } else {
        refuseWhileBlocked(ctx, operatorLimits(ctx.settings), code, now, refusalCode);
        refuseWhileBlocked(ctx, peerLimits(ctx.settings), ctx.peer, now, refusalCode);
    }

    if (passwords.verify(hash, password)) {
        ctx.storage.exec(QStringLiteral("DELETE FROM server_login_failure WHERE kind = 'operator' AND subject = ?"),
                         {code});
        if (trusted)
            ctx.storage.exec(QStringLiteral("DELETE FROM server_login_failure WHERE kind = 'device' AND subject = ?"),
                             {device->id});
        if (passwordHash)
            *passwordHash = hash;
        return name;
    }
    // an unknown operator is counted too: the guesser must not learn which codes exist. The
    // wait runs from now, after the hash: a slow hash (a busy machine) must not use it up.
    const qint64 failedAt = QDateTime::currentSecsSinceEpoch();
    if (trusted) {
        countFailure(ctx, deviceLimits(ctx.settings), device->id, failedAt);
    } else {
        countFailure(ctx, operatorLimits(ctx.settings), code, failedAt);
        countFailure(ctx, peerLimits(ctx.settings), ctx.peer, failedAt);
    }
    return std::nullopt;
}

} // namespace server
