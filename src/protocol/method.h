#pragma once
// How a remote method is declared, once for both sides: its module, its name and, for each
// argument position, a kind that gives the rule the server checks and the C++ type that the
// server's handler receives and a client passes (Param). The server builds its table row
// from the declaration (server::bind), the typed clients their calls (callDeclared): a
// declaration that changes breaks the build of every side that was not changed with it.

#include "protocol/arg_rule.h"

#include "wire/packet.h"
#include "wire/value.h"

#include <QDate>
#include <QList>
#include <QString>

#include <tuple>
#include <type_traits>
#include <utility>

namespace protocol {

// --- argument kinds ----------------------------------------------------------------------
// Each has rule(), read(args, i) (the accepted argument i as the handler receives it) and
// write(param) (the value a client sends).

template <int MaxLength>
struct Text {
    using Param = QString;
    static ArgRule rule() { return arg::text(MaxLength); }
    static QString read(const wire::ValueList &args, qsizetype i) { return args[i].toText(); }
    static wire::Value write(const QString &s) { return s; }
};

// The calling operator's code: must name the session's operator.
struct Operator {
    using Param = QString;
    static ArgRule rule() { return arg::operatorCode(); }
    static QString read(const wire::ValueList &args, qsizetype i) { return args[i].toText(); }
    static wire::Value write(const QString &s) { return s; }
};

struct Date {
    using Param = QDate;
    static ArgRule rule() { return arg::date(); }
    static QDate read(const wire::ValueList &args, qsizetype i) { return args[i].toDate(); }
    static wire::Value write(QDate d) { return d; }
};

struct Integer {
    using Param = qint64;
    static ArgRule rule() { return arg::integer(); }
    static qint64 read(const wire::ValueList &args, qsizetype i) { return args[i].toInteger(); }
    static wire::Value write(qint64 n) { return n; }
};

struct Boolean {
    using Param = bool;
    static ArgRule rule() { return arg::boolean(); }
    static bool read(const wire::ValueList &args, qsizetype i) { return args[i].toBool(); }
    static wire::Value write(bool b) { return b; }
};

struct Packet {
    using Param = const wire::DataPacket &;
    static ArgRule rule() { return arg::packet(); }
    static const wire::DataPacket &read(const wire::ValueList &args, qsizetype i) { return args[i].toPacket(); }
    static wire::Value write(const wire::DataPacket &p) { return p; }
};

// A packet, or null (a pointer that is null).
struct PacketOrNull {
    using Param = const wire::DataPacket *;
    static ArgRule rule() { return arg::packetOrNull(); }
    static const wire::DataPacket *read(const wire::ValueList &args, qsizetype i)
    {
        return args[i].isNull() ? nullptr : &args[i].toPacket();
    }
    static wire::Value write(const wire::DataPacket *p) { return p ? wire::Value(*p) : wire::Value(); }
};

// Any value: the handler reads it itself.
struct AnyValue {
    using Param = const wire::Value &;
    static ArgRule rule() { return arg::any(); }
    static const wire::Value &read(const wire::ValueList &args, qsizetype i) { return args[i]; }
    static wire::Value write(const wire::Value &v) { return v; }
};

// Any number of further values; last only.
struct Rest {
    using Param = wire::ValueList;
    static ArgRule rule() { return arg::rest(); }
    static wire::ValueList read(const wire::ValueList &args, qsizetype i) { return args.mid(i); }
};

// "T" or empty.
struct AllOrNone {
    using Param = QString;
    static ArgRule rule() { return arg::oneOf({QStringLiteral("T"), QString()}); }
    static QString read(const wire::ValueList &args, qsizetype i) { return args[i].toText(); }
    static wire::Value write(const QString &s) { return s; }
};

// "S" or "N".
struct YesNo {
    using Param = QString;
    static ArgRule rule() { return arg::oneOf({QStringLiteral("S"), QStringLiteral("N")}); }
    static QString read(const wire::ValueList &args, qsizetype i) { return args[i].toText(); }
    static wire::Value write(const QString &s) { return s; }
};

// --- methods -----------------------------------------------------------------------------

// The base of a method's declaration: struct getDados : MethodOf<AprovCardFili, ...> with a
// static constexpr name.
template <const char *ModuleName, class... ArgKinds>
struct MethodOf {
    static constexpr const char *module = ModuleName;
    using Args = std::tuple<ArgKinds...>;
};

// A declared method as data: what the server's table and planning-call look up.
struct MethodInfo {
    QString module;
    QString method;
    QList<ArgRule> rules;
};

template <class M>
QList<ArgRule> rulesOf()
{
    return std::apply([](auto... kinds) { return QList<ArgRule>{decltype(kinds)::rule()...}; }, typename M::Args{});
}

template <class M>
MethodInfo infoOf()
{
    return {QString::fromLatin1(M::module), QString::fromLatin1(M::name), rulesOf<M>()};
}

// The MethodInfo of every method of a std::tuple of declarations.
template <class Tuple>
QList<MethodInfo> infosOf()
{
    return std::apply([](auto... methods) { return QList<MethodInfo>{infoOf<decltype(methods)>()...}; }, Tuple{});
}

template <class M>
QString nameOf()
{
    return QString::fromLatin1(M::name);
}

// Whether f can handle M: f(context, param...) with the declared parameters.
template <class M, class F, class Context>
inline constexpr bool handles = []<class... A>(std::tuple<A...> *) {
    return std::is_invocable_r_v<wire::Value, const F &, Context &, typename A::Param...>;
}(static_cast<typename M::Args *>(nullptr));

// Calls f with the accepted arguments, each read as its kind declares.
template <class M, class F, class Context>
wire::Value invokeDeclared(const F &f, Context &ctx, const wire::ValueList &args)
{
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        return f(ctx, std::tuple_element_t<I, typename M::Args>::read(args, qsizetype(I))...);
    }
    (std::make_index_sequence<std::tuple_size_v<typename M::Args>>{});
}

// The arguments of a call of M, checked against the declaration at compile time.
template <class M, class... Given>
wire::ValueList argumentsOf(Given &&...given)
{
    static_assert(sizeof...(Given) == std::tuple_size_v<typename M::Args>,
                  "a call must give every argument the method declares");
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        return wire::ValueList{std::tuple_element_t<I, typename M::Args>::write(std::forward<Given>(given))...};
    }
    (std::index_sequence_for<Given...>{});
}

} // namespace protocol
