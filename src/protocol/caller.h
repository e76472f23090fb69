#pragma once
// What a typed client sends its calls through: a connection to one remote module, given by
// the program (the host's TNetConnection, through host::ConnectionCaller).

#include "protocol/method.h"

namespace protocol {

class Caller {
public:
    virtual ~Caller() = default;
    // The result of method; throws when the call could not be made or was refused.
    virtual wire::Value call(const QString &method, const wire::ValueList &args) = 0;
    // The session's operator, which every argument of kind Operator carries.
    virtual QString operatorCode() const = 0;
    // Throws the program's error for an answer that is not what the method gives (should it
    // return, std::runtime_error is thrown).
    virtual void unexpectedAnswer(const QString &message) const = 0;
};

// A packet answer, kept in the value it came in: its rows are not copied.
class PacketResult {
public:
    PacketResult() = default;
    explicit PacketResult(wire::Value value) : m_value(std::move(value)) {}
    const wire::DataPacket &packet() const { return m_value.toPacket(); }
    operator const wire::DataPacket &() const { return packet(); }
    // The answer as it came: a client data set loads a reply's column packet as it stands.
    const wire::Value &value() const { return m_value; }
    wire::Value take() && { return std::move(m_value); }

private:
    wire::Value m_value;
};

// M called with the declared arguments.
template <class M, class... Given>
wire::Value callDeclared(Caller &caller, Given &&...given)
{
    return caller.call(nameOf<M>(), argumentsOf<M>(std::forward<Given>(given)...));
}

// Caller::unexpectedAnswer(message); "O servidor respondeu getDados de forma inesperada (text)."
// when no message is given.
[[noreturn]] void unexpected(const Caller &caller, const QString &method, const wire::Value &answer,
                             const QString &message = {});

// The packet an answer is, else unexpected().
const wire::DataPacket &packetAnswer(const Caller &caller, const QString &method, const wire::Value &answer);

// M called with the declared arguments, its answer a packet, else unexpected().
template <class M, class... Given>
PacketResult packetCall(Caller &caller, Given &&...given)
{
    wire::Value answer = callDeclared<M>(caller, std::forward<Given>(given)...);
    if (!answer.isPacket())
        unexpected(caller, nameOf<M>(), answer);
    return PacketResult(std::move(answer));
}

// The answer as an array of at least size elements, else unexpected().
const wire::ValueList &arrayAnswer(const Caller &caller, const QString &method, const wire::Value &answer,
                                   qsizetype size);

} // namespace protocol
