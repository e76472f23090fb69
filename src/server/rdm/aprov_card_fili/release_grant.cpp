/*
 * Lends a right to the calling session on another operator's password, and answers later whether
 * the session has it. Autoriza refuses in order an unknown right, a failed login and a grantor
 * without the right, and writes to DIRESESSAO after these checks. sessionHoldsGrant finds that row
 * by the same session digest and right.
 */
#include "server/rdm/aprov_card_fili/release_grant.h"

#include "server/rdm/common/branch_access.h"

#include "server/call/call_error.h"
#include "server/call/login_throttle.h"
#include "server/crypto.h"
#include "server/storage/storage.h"

#include "rules/operator_code.h"
#include "wire/message.h"

namespace server {

bool sessionHoldsGrant(Storage &storage, const QString &sessionDigest, const QString &right)
{
    // A call without a session digest holds no grant, whatever the table contains.
    if (sessionDigest.isEmpty())
        return false;
    QSqlQuery &q = storage.execCached(
        QStringLiteral("SELECT 1 FROM DIRESESSAO WHERE DSHASHSESSAO = ? AND CDDIREITO = ?"), {sessionDigest, right});
    // The cached statement is shared, so the answer is taken before finish() ends the read.
    const bool holds = q.next();
    q.finish();
    return holds;
}

namespace aprov_card_fili {

wire::Value Autoriza(const std::shared_ptr<crypto::PasswordVerifier> &passwords, CallContext &ctx,
                     const QString &grantorCode, const QString &passwordText, const QString &right)
{
    const QString grantor = rules::operatorCode(grantorCode);
    const QByteArray password = passwordText.toUtf8();

    QSqlQuery r = ctx.storage.exec(QStringLiteral("SELECT DSDIREITO FROM DIREITO WHERE CDDIREITO = ?"), {right});
    if (!r.next())
        throw CallError(wire::ErrBadArguments, QStringLiteral("Direito %1 não cadastrado.").arg(right));
    const QString rightName = r.value(0).toString();
    r.finish();

    if (!verifyOperatorPassword(ctx, *passwords, grantor, password, wire::ErrForbidden))
        throw CallError(wire::ErrForbidden, QStringLiteral("Autorização recusada: operador ou senha inválidos."));

    // The right must come from the grantor's own groups; one lent to a session does not count
    // here.
    const bool holds = modules::operatorHoldsRight(ctx.storage, grantor, right);
    if (!holds)
        throw CallError(
            wire::ErrForbidden,
            QStringLiteral("Autorização recusada: o operador %1 não tem o direito \"%2\".").arg(grantor, rightName));

    // The key is session plus right: a second grant of the same right replaces the grantor and
    // time instead of adding a row.
    ctx.storage.exec(ctx.storage.dialect().upsert(QStringLiteral("DIRESESSAO"),
                                                  {QStringLiteral("DSHASHSESSAO"), QStringLiteral("CDDIREITO"),
                                                   QStringLiteral("CDOPERLIBE"), QStringLiteral("DTLIBERACAO")},
                                                  {QStringLiteral("DSHASHSESSAO"), QStringLiteral("CDDIREITO")}),
                     {ctx.sessionDigest, right, grantor, QDateTime::currentDateTime()});
    return true;
}

} // namespace aprov_card_fili

} // namespace server
