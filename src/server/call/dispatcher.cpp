#include "server/call/dispatcher.h"

#include "server/call/call_error.h"
#include "server/call/call_log.h"
#include "server/call/session_store.h"
#include "server/metrics/metrics.h"
#include "server/settings.h"
#include "server/storage/storage.h"

#include <QElapsedTimer>

#include <stdexcept>

namespace server {

void Dispatcher::add(std::span<const Method> methods)
{
    for (const Method &method : methods)
        add(method);
}

void Dispatcher::add(const Method &method)
{
    const QString k = method.module + QLatin1Char('.') + method.method;
    if (find(method.module, method.method))
        throw std::logic_error("method registered twice: " + k.toStdString());
    for (qsizetype i = 0; i < method.rules.size(); ++i) {
        if (i + 1 < method.rules.size() && method.rules[i].kind == ArgRule::Kind::Rest)
            throw std::logic_error("rest() must be the last argument of " + k.toStdString());
        // an unbounded text lets one call store megabytes
        if (method.rules[i].kind == ArgRule::Kind::Text && method.rules[i].maxLength <= 0)
            throw std::logic_error("argument " + std::to_string(i + 1) + " of " + k.toStdString()
                                   + " has no maximum length");
    }
    m_methods[method.module].insert(method.method, method);
}

// Returns a pointer into the table, or null when the module or the method is unknown. constFind()
// matters: it does not detach the hash, so threads can look up side by side.
const Method *Dispatcher::find(const QString &module, const QString &method) const
{
    const auto m = m_methods.constFind(module);
    if (m == m_methods.cend())
        return nullptr;
    const auto found = m->constFind(method);
    return found == m->cend() ? nullptr : &*found;
}

qsizetype Dispatcher::size() const
{
    qsizetype n = 0;
    for (const auto &methods : m_methods)
        n += methods.size();
    return n;
}

QList<std::pair<QString, QString>> Dispatcher::names() const
{
    QList<std::pair<QString, QString>> all;
    for (auto m = m_methods.cbegin(); m != m_methods.cend(); ++m)
        for (const Method &method : *m)
            all.append({m.key(), method.method});
    return all;
}

bool Dispatcher::isQuick(const QString &module, const QString &method) const
{
    const Method *found = find(module, method);
    return found && found->quick;
}

Lane Dispatcher::lane(const QString &module, const QString &method) const
{
    const Method *found = find(module, method);
    if (found && found->verifiesPassword)
        return Lane::Login;
    if (found && found->quick)
        return Lane::Quick;
    return found && found->readsOnly ? Lane::Budgeted : Lane::Worker;
}

Lane Dispatcher::lane(const wire::Call &call) const
{
    const Method *found = find(call.module, call.method);
    if (found && found->verifiesPassword && found->ownQueue && found->ownQueue(call.args))
        return Lane::DeviceLogin;
    return lane(call.module, call.method);
}

// Each text completes the sentence "o argumento 2 deve ser ...; veio ..." that run() builds.
QString Dispatcher::typeOf(const wire::Value &v)
{
    switch (v.type()) {
    case wire::Value::Type::Null: return QStringLiteral("nulo");
    case wire::Value::Type::Bool: return QStringLiteral("um valor lógico");
    case wire::Value::Type::Integer: return QStringLiteral("um número inteiro");
    case wire::Value::Type::Double: return QStringLiteral("um número");
    case wire::Value::Type::Text: return QStringLiteral("um texto");
    case wire::Value::Type::Date: return QStringLiteral("uma data");
    case wire::Value::Type::DateTime: return QStringLiteral("uma data e hora");
    case wire::Value::Type::Array: return QStringLiteral("uma lista");
    case wire::Value::Type::Packet: return QStringLiteral("um pacote de dados");
    }
    return wire::Value::typeName(v.type());
}

namespace {

// What the operator reads when the database failed the call.
QString storageMessage(const QString &method, StorageError::Kind kind)
{
    switch (kind) {
    case StorageError::Kind::Busy:
        return QStringLiteral("%1: os dados estão em uso por outra operação no banco de dados; tente novamente.")
            .arg(method);
    case StorageError::Kind::Timeout:
        return QStringLiteral("%1: o banco de dados não respondeu no tempo limite; tente novamente.").arg(method);
    case StorageError::Kind::Other: break;
    }
    return QStringLiteral("%1: erro no banco de dados (veja o log do servidor).").arg(method);
}

QString stoppingMessage(const QString &method)
{
    return QStringLiteral("%1: servidor encerrando; tente novamente em instantes.").arg(method);
}

} // namespace

bool Dispatcher::stopping() const { return m_interrupts && m_interrupts->stopping(); }

wire::Reply Dispatcher::handle(const wire::Call &call, Storage *storage, const QString &peer,
                               const SendFrame &sendFrame) const
{
    QElapsedTimer timer;
    timer.start();
    QString operatorCode;
    wire::Reply reply;
    // an interrupted statement may have looked like fewer rows or a failure of its own
    const auto overBudget = [storage] {
        if (storage && storage->overBudget())
            throw BudgetSpent();
    };
    try {
        if (stopping())
            throw CallError(wire::ErrServer, stoppingMessage(call.method));
        reply = run(call, storage, peer, sendFrame, operatorCode);
        overBudget();
    } catch (const CallError &e) {
        overBudget();
        reply.errorCode = e.code();
        reply.errorMessage = e.message();
    } catch (const StorageError &e) {
        overBudget();
        m_log.event(QStringLiteral("%1.%2: %3").arg(call.module, call.method, QString::fromUtf8(e.what())),
                    CallLog::Level::Error);
        if (Metrics *metrics = m_log.metrics())
            metrics->databaseError(e.kind() == StorageError::Kind::Busy ? Metrics::DatabaseError::LockTimeout
                                       : e.kind() == StorageError::Kind::Timeout
                                       ? Metrics::DatabaseError::StatementTimeout
                                       : Metrics::DatabaseError::Other);
        reply.errorCode = QString::fromLatin1(wire::ErrServer);
        // an interrupted statement fails with whatever the database says
        reply.errorMessage = stopping() ? stoppingMessage(call.method) : storageMessage(call.method, e.kind());
    } catch (const std::exception &e) {
        overBudget();
        m_log.event(QStringLiteral("%1.%2: %3").arg(call.module, call.method, QString::fromUtf8(e.what())),
                    CallLog::Level::Error);
        reply.errorCode = QString::fromLatin1(wire::ErrServer);
        reply.errorMessage = QStringLiteral("%1: erro interno do servidor (veja o log do servidor).").arg(call.method);
    }
    reply.id = call.id;
    if (!reply.ok())
        reply.result = wire::Value();
    const qint64 elapsed = timer.nsecsElapsed();
    const QString outcome = reply.ok() ? QStringLiteral("ok") : reply.errorCode;
    const bool metricsOn = m_log.metrics() != nullptr;
    const Method *found = reply.ok() && !metricsOn ? nullptr : find(call.module, call.method);
    const bool login = found && found->verifiesPassword && !found->needsSession;
    if (metricsOn) {
        m_log.metrics()->call(call.module, call.method, outcome, elapsed);
        if (login)
            m_log.metrics()->login(reply.ok() ? Metrics::Login::Ok : Metrics::Login::Refused);
    }
    // a refused login (no session yet, so anyone's) goes into its peer's line of the minute;
    // a refused Autoriza keeps its call line: it takes a session
    if (login && !reply.ok())
        m_log.refusedLogin(peer, call.args.value(0).toText()); // the first argument is the operator tried
    else
        m_log.call(call.module, call.method, operatorCode, double(elapsed) / 1e6, outcome, peer);
    return reply;
}

wire::Reply Dispatcher::run(const wire::Call &call, Storage *storage, const QString &peer, const SendFrame &sendFrame,
                            QString &operatorCode) const
{
    const Method *found = find(call.module, call.method);
    const bool needsSession = !found || found->needsSession;
    if (!storage)
        throw CallError(QStringLiteral("%1: banco de dados indisponível.").arg(call.method));

    // a call that only reads sees one snapshot, its statements in one read; it touches its
    // session, if due, once that read has ended (one that fails leaves that to the next call)
    const bool readsOnly = found && found->readsOnly;
    std::optional<ReadSnapshot> snapshot;
    if (readsOnly)
        snapshot.emplace(*storage);
    SessionStore sessions(*storage, m_settings.sessionIdleTimeout);
    std::optional<SessionStore::Session> session;
    if (needsSession) {
        // an unknown method is refused as such only to a caller with a session
        session = sessions.find(call.session, readsOnly);
        if (!session)
            throw CallError(wire::ErrNoSession, QStringLiteral("Sessão inválida ou expirada: entre novamente."));
        operatorCode = session->operatorCode;
    }
    if (!found)
        throw CallError(wire::ErrUnknownMethod, QStringLiteral("unknown method %1.%2").arg(call.module, call.method));

    const Method &m = *found;
    const bool variadic = !m.rules.isEmpty() && m.rules.last().kind == ArgRule::Kind::Rest;
    const qsizetype fixed = variadic ? m.rules.size() - 1 : m.rules.size();
    if (call.args.size() < fixed || (!variadic && call.args.size() > fixed)) {
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("%1: esperava %2%3 argumento%4, recebeu %5")
                            .arg(m.method, variadic ? QStringLiteral("pelo menos ") : QString())
                            .arg(fixed)
                            .arg(fixed == 1 ? QString() : QStringLiteral("s"))
                            .arg(call.args.size()));
    }

    wire::ValueList args;
    args.reserve(call.args.size());
    for (qsizetype i = 0; i < call.args.size(); ++i) {
        const ArgRule &rule = m.rules[qMin(i, m.rules.size() - 1)];
        const std::optional<wire::Value> v = rule.accept(call.args[i]);
        if (!v) {
            const wire::Value &given = call.args[i];
            QString got = typeOf(given);
            if (given.isText() && (rule.kind == ArgRule::Kind::Text || rule.kind == ArgRule::Kind::OneOf))
                got = rule.kind == ArgRule::Kind::Text ? QStringLiteral("%1 caracteres").arg(given.toText().size())
                                                       : QStringLiteral("outro texto");
            else if (given.isText() && rule.kind == ArgRule::Kind::Date)
                got = QStringLiteral("um texto que não é uma data AAAA-MM-DD");
            throw CallError(wire::ErrBadArguments,
                            QStringLiteral("%1: o argumento %2 deve ser %3; veio %4")
                                .arg(m.method)
                                .arg(i + 1)
                                .arg(rule.expected(), got));
        }
        if (rule.isOperator && v->toText() != operatorCode) {
            throw CallError(
                wire::ErrForbidden,
                QStringLiteral("%1: o argumento %2 deve ser o operador da sessão").arg(m.method).arg(i + 1));
        }
        args.append(*v);
    }

    CallContext context{operatorCode, session ? session->digest : QString(), *storage, m_settings, peer, m_log};
    // what the parts need, behind one pointer (a functor that small is not allocated)
    struct Parts {
        const wire::Call &call;
        const SendFrame &send;
        qsizetype sent = 0;
    } parts{call, sendFrame};
    if (sendFrame && call.version >= 2) {
        context.sendPart = [p = &parts](QByteArray packet) {
            QByteArray frame = wire::framedPart(p->call.id, packet);
            // the parts together are held to the limit of one frame, as a reply in one is
            p->sent += frame.size();
            if (p->sent > wire::DefaultMaxFrameSize)
                throw wire::WireError(QStringLiteral("the reply passed %1 bytes in parts, above the frame limit of %2")
                                          .arg(p->sent)
                                          .arg(wire::DefaultMaxFrameSize)
                                          .toStdString());
            p->send(std::move(frame));
        };
    }
    wire::Reply reply;
    reply.result = m.handler(context, args);
    snapshot.reset();
    if (session && session->touchDue)
        sessions.touch(session->digest);
    // the login names its operator only once it succeeded
    operatorCode = context.operatorCode;
    return reply;
}

} // namespace server
