#pragma once
// Ending an operation, and the one place where a failed operation is reported.
//
// Screens connect every event handler through guarded()/runGuarded(): a handler may end
// by throwing, and the helper reports what was not reported yet, so no exception ever
// crosses Qt's event loop:
//   Abort            the operator has been told already (MensErro): nothing is shown
//   ServerError      its message is shown as an error
//   std::exception   its what() is shown as an error
//   anything else    a generic error text is shown
// A wait indicator that the handler left shown is hidden first, on every path.
//
// Server results: TNetConnection::call gives a ServerResult. With ThrowException true a
// refused call raises ServerError at once; with it false the ServerResult carries the
// error and CheckResultServ raises it. A plain text payload is a payload, not an error:
// methods that answer an error as text are read by the screen itself.

#include "host/context/errors.h"
#include "host/net/server_result.h"

#include <concepts>
#include <exception>
#include <functional>
#include <utility>

namespace host {

// Shows text as an error through the dialogs service; with abort true it then throws Abort.
void MensErro(const QString &text, bool abort = true);

// The payload of result. A refused call raises ServerError when raise is true; with raise
// false its message is shown as an error and a null value returned. helpContext is
// accepted for the call sites and not used.
wire::Value CheckResultServ(const ServerResult &result, bool raise = true, int helpContext = 0);

// The text used when a failure carries no message of its own.
QString genericFailureText();

namespace detail {
void reportFailure(std::exception_ptr failure) noexcept;
void hideLeftWait() noexcept;
} // namespace detail

// Runs handler; true when it returned normally. Never throws.
template <class F>
bool runGuarded(F &&handler) noexcept
{
    try {
        std::invoke(std::forward<F>(handler));
    } catch (...) {
        detail::hideLeftWait();
        detail::reportFailure(std::current_exception());
        return false;
    }
    detail::hideLeftWait();
    return true;
}

// A callable for QObject::connect that runs handler through runGuarded with the signal's
// arguments:  connect(btn, &QPushButton::clicked, this, guarded([this] { ... }));
template <class F>
auto guarded(F handler)
{
    return [handler =
                std::move(handler)](auto &&...args) mutable -> void requires std::invocable<F &, decltype(args)...>
    {
        runGuarded([&] { std::invoke(handler, std::forward<decltype(args)>(args)...); });
    };
}

} // namespace host
