#include "server/rdm/aprov_card_fili/release_grant.h"

#include "server/rdm/common/branch_access.h"

#include "server/call/call_error.h"
#include "server/crypto.h"
#include "server/call/dispatcher.h"
#include "server/storage/storage.h"

#include <memory>
#include <mutex>

namespace server {

namespace {

// An unknown operator costs the same verification time as a wrong password.
struct DummyHash {
    std::once_flag once;
    QString hash;
    const QString &get()
    {
        std::call_once(once, [this] { hash = crypto::hashPassword(crypto::randomPassword().toUtf8()); });
        return hash;
    }
};

} // namespace

bool sessionHoldsGrant(Storage &storage, const QString &sessionDigest, const QString &right)
{
    if (sessionDigest.isEmpty())
        return false;
    QSqlQuery &q = storage.execCached(
        QStringLiteral("SELECT 1 FROM DIRESESSAO WHERE DSHASHSESSAO = ? AND CDDIREITO = ?"), {sessionDigest, right});
    const bool holds = q.next();
    q.finish();
    return holds;
}

namespace {

wire::Value Autoriza(const std::shared_ptr<DummyHash> &dummy, CallContext &ctx, const wire::ValueList &args)
{
    QString grantor = args[0].toText();
    while (grantor.endsWith(QLatin1Char(' ')))
        grantor.chop(1);
    const QByteArray password = args[1].toText().toUtf8();
    const QString right = args[2].toText();

    QSqlQuery r = ctx.storage.exec(QStringLiteral("SELECT DSDIREITO FROM DIREITO WHERE CDDIREITO = ?"),
                                   {right});
    if (!r.next())
        throw CallError(wire::ErrBadArguments, QStringLiteral("Direito %1 não cadastrado.").arg(right));
    const QString rightName = r.value(0).toString();
    r.finish();

    QSqlQuery q = ctx.storage.exec(
        QStringLiteral("SELECT DSHASHSENHA FROM OPERADOR WHERE CDOPERADOR = ?"), {grantor});
    const QString hash = q.next() ? q.value(0).toString() : QString();
    q.finish();
    const bool ok = crypto::verifyPassword(hash.isEmpty() ? dummy->get() : hash, password)
                    && !hash.isEmpty();
    if (!ok)
        throw CallError(wire::ErrForbidden,
                        QStringLiteral("Autorização recusada: operador ou senha inválidos."));

    QSqlQuery g = ctx.storage.exec(
        QStringLiteral("SELECT 1 FROM OPERGRUP og JOIN DIREGRUP dg ON dg.CDGRUPOPER = og.CDGRUPOPER"
                       " WHERE og.CDOPERADOR = ? AND dg.CDDIREITO = ?"),
        {grantor, right});
    const bool holds = g.next();
    g.finish();
    if (!holds)
        throw CallError(wire::ErrForbidden,
                        QStringLiteral("Autorização recusada: o operador %1 não tem o direito \"%2\".")
                            .arg(grantor, rightName));

    ctx.storage.exec(
        ctx.storage.dialect().upsert(QStringLiteral("DIRESESSAO"),
                                     {QStringLiteral("DSHASHSESSAO"), QStringLiteral("CDDIREITO"),
                                      QStringLiteral("CDOPERLIBE"), QStringLiteral("DTLIBERACAO")},
                                     {QStringLiteral("DSHASHSESSAO"), QStringLiteral("CDDIREITO")}),
        {ctx.sessionDigest, right, grantor, QDateTime::currentDateTime()});
    return true;
}

} // namespace

void registerReleaseGrant(Dispatcher &dispatcher)
{
    auto dummy = std::make_shared<DummyHash>();
    const Method methods[] = {
        {.module = QString::fromLatin1(modules::AprovCardModule), .method = QStringLiteral("Autoriza"),
         .rules = {arg::text(12), arg::text(1024), arg::text(30)},
         .handler = std::bind_front(&Autoriza, dummy), .needsSession = true, .quick = false},
    };
    dispatcher.add(methods);
}

} // namespace server
