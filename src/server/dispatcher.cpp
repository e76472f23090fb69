/*
 * Routes a decoded call to the handler registered under "module.method" and turns the outcome into
 * a reply. handle() wraps run(), which checks the storage, the session, the method, the argument
 * count and then each argument, and throws at the first failure. handle() maps the exception to an
 * error code and logs the call whether it succeeded or not.
 */
#include "dispatcher.h"

#include "call_error.h"
#include "call_log.h"
#include "session_store.h"
#include "settings.h"
#include "storage.h"

#include <QElapsedTimer>

#include <stdexcept>

namespace server {

namespace {

QString key(const QString &module, const QString &method)
{
    return module + QLatin1Char('.') + method;
}

} // namespace

void Dispatcher::add(Method method)
{
    const QString k = key(method.module, method.name);
    if (m_methods.contains(k))
        throw std::logic_error("method registered twice: " + k.toStdString());
    // run() looks only at the last argument to decide whether a method is variadic, so a Rest
    // earlier in the list would be counted as one fixed argument.
    for (qsizetype i = 0; i + 1 < method.args.size(); ++i) {
        if (method.args[i].kind == ArgSpec::Kind::Rest)
            throw std::logic_error("rest() must be the last argument of " + k.toStdString());
    }
    m_methods.insert(k, std::move(method));
}

// An unknown method counts as not quick; run() is where it gets refused.
bool Dispatcher::isQuick(const QString &module, const QString &method) const
{
    const auto found = m_methods.constFind(key(module, method));
    return found != m_methods.cend() && found->quick;
}

QString Dispatcher::typeOf(const wire::Value &v)
{
    return wire::Value::typeName(v.type());
}

wire::Reply Dispatcher::handle(const wire::Call &call, Storage *storage) const
{
    QElapsedTimer timer;
    timer.start();
    // Filled by run() through a reference, not through its result, so a call that throws after the
    // session was found is still logged under its operator.
    QString operatorCode;
    wire::Reply reply;
    try {
        reply = run(call, storage, operatorCode);
    } catch (const CallError &e) {
        reply.errorCode = e.code();
        reply.errorMessage = e.message();
    } catch (const StorageError &e) {
        // The exception's own text goes to the log only; the caller gets a general message. A
        // CallError differs: its code and message are passed on as they are.
        m_log.event(QStringLiteral("%1.%2: %3").arg(call.module, call.method, QString::fromUtf8(e.what())));
        reply.errorCode = QString::fromLatin1(wire::ErrServer);
        reply.errorMessage = QStringLiteral("%1: erro no banco de dados (veja o log do servidor).").arg(call.method);
    } catch (const std::exception &e) {
        m_log.event(QStringLiteral("%1.%2: %3").arg(call.module, call.method, QString::fromUtf8(e.what())));
        reply.errorCode = QString::fromLatin1(wire::ErrServer);
        reply.errorMessage = QStringLiteral("%1: erro interno do servidor (veja o log do servidor).").arg(call.method);
    }
    // Set after the try block, because run() returns a reply without the id and a throw leaves the
    // default one.
    reply.id = call.id;
    if (!reply.ok())
        reply.result = wire::Value();
    // Nanoseconds to milliseconds: 2,500,000 becomes 2.5.
    m_log.call(call.module, call.method, operatorCode, double(timer.nsecsElapsed()) / 1e6,
               reply.ok() ? QStringLiteral("ok") : reply.errorCode);
    return reply;
}

wire::Reply Dispatcher::run(const wire::Call &call, Storage *storage, QString &operatorCode) const
{
    const auto found = m_methods.constFind(key(call.module, call.method));
    // The end test must come first, since found may not be dereferenced for an unknown method.
    const bool needsSession = found == m_methods.cend() || found->needsSession;
    if (!storage)
        throw CallError(QStringLiteral("%1: banco de dados indisponível.").arg(call.method));

    std::optional<SessionStore::Session> session;
    if (needsSession) {
        // an unknown method is refused as such only to a caller with a session
        session = SessionStore(*storage, m_settings.sessionIdleTimeout).find(call.session);
        if (!session)
            throw CallError(wire::ErrNoSession, QStringLiteral("Sessão inválida ou expirada: entre novamente."));
        operatorCode = session->operatorCode;
    }
    if (found == m_methods.cend())
        throw CallError(wire::ErrUnknownMethod, QStringLiteral("unknown method %1.%2").arg(call.module, call.method));

    const Method &m = *found;
    const bool variadic = !m.args.isEmpty() && m.args.last().kind == ArgSpec::Kind::Rest;
    // With the arguments Text and Rest, fixed is 1: a call with one argument or more passes, and
    // an empty call is refused. Without Rest the count must match exactly.
    const qsizetype fixed = variadic ? m.args.size() - 1 : m.args.size();
    if (call.args.size() < fixed || (!variadic && call.args.size() > fixed)) {
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("%1: expected %2%3 argument%4, got %5")
                            .arg(m.name, variadic ? QStringLiteral("at least ") : QString())
                            .arg(fixed)
                            .arg(fixed == 1 ? QString() : QStringLiteral("s"))
                            .arg(call.args.size()));
    }

    wire::ValueList args;
    args.reserve(call.args.size());
    for (qsizetype i = 0; i < call.args.size(); ++i) {
        // Surplus arguments all use the last spec. With Text and Rest and four arguments given,
        // index 0 uses spec 0 and indexes 1 to 3 use spec 1. A method without specs never gets
        // here, as the count check lets only an empty call through.
        const ArgSpec &spec = m.args[qMin(i, m.args.size() - 1)];
        const std::optional<wire::Value> v = spec.accept(call.args[i]);
        if (!v) {
            const wire::Value &given = call.args[i];
            QString got = typeOf(given);
            // For refused text the type name alone would explain nothing, so the message gives its
            // length or says what was wrong with it.
            if (given.isText() && (spec.kind == ArgSpec::Kind::Text || spec.kind == ArgSpec::Kind::OneOf))
                got = spec.kind == ArgSpec::Kind::Text ? QStringLiteral("%1 characters").arg(given.toText().size())
                                                       : QStringLiteral("another text");
            else if (given.isText() && spec.kind == ArgSpec::Kind::Date)
                got = QStringLiteral("text that is not a date YYYY-MM-DD");
            throw CallError(wire::ErrBadArguments, QStringLiteral("%1: argument %2 must be %3, got %4")
                                                       .arg(m.name).arg(i + 1).arg(spec.expected(), got));
        }
        if (spec.isOperator && v->toText() != operatorCode) {
            throw CallError(wire::ErrForbidden,
                            QStringLiteral("%1: argument %2 must be the operator of the session").arg(m.name).arg(i + 1));
        }
        // The handler gets what accept() returned, not the value as it was sent.
        args.append(*v);
    }

    CallContext context{operatorCode, session ? session->digest : QString(), *storage, m_settings};
    wire::Reply reply;
    reply.result = m.handler(context, args);
    // the login names its operator only once it succeeded
    operatorCode = context.operatorCode;
    return reply;
}

} // namespace server
