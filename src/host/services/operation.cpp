/*
 * Turns failures into message boxes or exceptions and holds the part of runGuarded that needs no
 * template. MensErro shows its text before it throws Abort, which is why reportFailure stays
 * silent for Abort and shows the rest. Both detail functions are noexcept, so they swallow
 * whatever the dialogs service throws.
 */
#include "operation.h"

#include "host/context/dialogs.h"
#include "messages.h"
#include "host/context/services.h"

#include <cstdio>

namespace host {

namespace {

void showError(const QString &text)
{
    dialogsService().message(MsgType::Error, dialogTitle(MsgType::Error), text, mbOK);
}

// Last resort when the failure cannot be shown: the operator must still learn of it.
void printError(const QString &text) noexcept { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

} // namespace

void MensErro(const QString &text, bool abort)
{
    showError(text);
    if (abort)
        throw Abort();
}

wire::Value CheckResultServ(const ServerResult &result, bool raise, int)
{
    if (result.ok())
        return result.value();
    if (raise)
        throw ServerError(result.errorCode(), result.errorMessage());
    // The caller carries on after this box, so it has to cope with the null value.
    showError(result.errorMessage());
    return {};
}

QString genericFailureText() { return QStringLiteral("Ocorreu um erro inesperado. A operação foi interrompida."); }

namespace detail {

void reportFailure(std::exception_ptr failure) noexcept
{
    QString text;
    try {
        // An exception_ptr cannot be inspected directly; rethrowing lets the catch clauses sort it
        // by type.
        std::rethrow_exception(failure);
    } catch (const Abort &) {
        return;
    } catch (const ServerError &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Covers both an unknown exception type, which left text empty, and a message of blanks only.
    if (text.trimmed().isEmpty())
        text = genericFailureText();
    try {
        showError(text);
    } catch (...) {
        printError(text);
    }
}

void hideLeftWait() noexcept
{
    try {
        // Dialogs may not be installed at all, and a handler that hid its own wait needs no second
        // call.
        if (Dialogs *d = currentDialogs(); d && d->waitShown())
            d->hideWait();
    } catch (...) {
    }
}

} // namespace detail

} // namespace host
