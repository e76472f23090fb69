#pragma once
// Methods by module and name, with the arguments each accepts. handle() runs one call on the
// calling thread: it finds the session, checks the arguments, runs the handler and turns
// every failure into an error reply. Thread-safe once all methods are added.

#include "server/call/call_context.h"

#include "protocol/arg_rule.h"
#include "protocol/method.h"

#include "wire/message.h"

#include <QHash>
#include <QList>

#include <functional>
#include <span>

namespace server {

class CallLog;
struct Settings;
class StatementInterrupts;
class Storage;

using protocol::ArgRule;
using Handler = std::function<wire::Value(CallContext &, const wire::ValueList &args)>;

// One row of a remote module's method table.
struct Method {
    QString module;
    QString method;
    QList<ArgRule> rules;
    Handler handler;
    bool needsSession = true; // false only for the login itself
    // Answers in well under a millisecond (no big query, no mail, no hashing): runs on the
    // thread that reads the client's socket, saving two thread hand-offs. Every other method
    // runs on the worker pool, so that it holds up no other client.
    bool quick = false;
    // Only reads, as briefly as a quick call on the usual arguments, but possibly for long on
    // others: on SQLite it starts on the I/O thread under a time budget (server/io_budget)
    // and, once that runs out, starts again from the top on the worker pool (Lane::Budgeted).
    // Anything it may write must be harmless to write twice.
    bool readsOnly = false;
    // Verifies a password (argon2id): runs on the small login pool, whose full queue answers
    // "servidor ocupado" at once, so that a flood of logins holds up no data call.
    bool verifiesPassword = false;
    // For such a method: true when the call has a login queue of its own (Lane::DeviceLogin),
    // such as a login from the operator's own workstation. Runs on the I/O thread: cheap, no
    // database.
    std::function<bool(const wire::ValueList &args)> ownQueue = nullptr;
};

// Where a method runs, for bind().
struct Runs {
    bool needsSession = true;
    bool quick = false;
    bool verifiesPassword = false;
    bool readsOnly = false;
};

// The table row of the declared method M (protocol/): its name and argument rules come from
// the declaration, and handler, called as handler(context, arguments as declared...), must
// take what the declaration gives, else this does not compile.
template <class M, class F>
Method bind(F handler, Runs runs = {})
{
    static_assert(protocol::handles<M, F, CallContext>,
                  "the handler's parameters differ from the method's declaration in protocol/");
    return {.module = QString::fromLatin1(M::module),
            .method = protocol::nameOf<M>(),
            .rules = protocol::rulesOf<M>(),
            .handler =
                [handler = std::move(handler)](CallContext &ctx, const wire::ValueList &args) {
                    return protocol::invokeDeclared<M>(handler, ctx, args);
                },
            .needsSession = runs.needsSession,
            .quick = runs.quick,
            .readsOnly = runs.readsOnly,
            .verifiesPassword = runs.verifiesPassword};
}

// Where a call runs: on the connection's I/O thread, the worker pool, the login pool, the
// login pool of the logins with a device token, or on the I/O thread within a time budget and
// past it on the worker pool.
enum class Lane { Quick, Worker, Login, DeviceLogin, Budgeted };

class Dispatcher {
public:
    // Once interrupts (may be null) is stopping, every call is answered "servidor encerrando".
    Dispatcher(const Settings &settings, CallLog &log, const StatementInterrupts *interrupts = nullptr)
        : m_settings(settings),
          m_log(log),
          m_interrupts(interrupts)
    {
    }

    // A module's method table; throws std::logic_error for a second method of the same name.
    void add(std::span<const Method> methods);

    bool isQuick(const QString &module, const QString &method) const;
    bool has(const QString &module, const QString &method) const { return find(module, method); }
    qsizetype size() const;                           // methods of all modules
    QList<std::pair<QString, QString>> names() const; // (module, method) of every method
    Lane lane(const QString &module, const QString &method) const;
    Lane lane(const wire::Call &call) const;

    // A framed part of a reply, to send at once (wire::framedPart).
    using SendFrame = std::function<void(QByteArray frame)>;
    // storage is null when this thread has no database connection; peer is the client's
    // address. With sendFrame, a large result may go ahead in parts when the caller reads
    // them (CallContext::sendPart); the reply then carries the rest, or the error that ended it.
    // Throws BudgetSpent, having logged nothing, when storage's budget ran out.
    wire::Reply handle(const wire::Call &call, Storage *storage, const QString &peer = {},
                       const SendFrame &sendFrame = nullptr) const;

private:
    void add(const Method &method);
    wire::Reply run(const wire::Call &call, Storage *storage, const QString &peer, const SendFrame &sendFrame,
                    QString &operatorCode) const;
    const Method *find(const QString &module, const QString &method) const;
    bool stopping() const;
    static QString typeOf(const wire::Value &v);

    const Settings &m_settings;
    CallLog &m_log;
    const StatementInterrupts *m_interrupts;
    // by module, then by name: a look-up builds no key string
    QHash<QString, QHash<QString, Method>> m_methods;
};

} // namespace server
