/*
 * The handler can interrupt any code, so it does no more than send the signal's number as one byte
 * through a socket pair; the notifier then wakes the event loop, where readPipe emits it. The
 * write end is shared through signalWriteFd, which the constructor sets before installing handlers
 * and the destructor clears only after restoring the default actions.
 */
#include "server/signal_pipe.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace server {

namespace {

// The only thing a signal handler may reach.
volatile sig_atomic_t signalWriteFd = -1;

void onSignal(int signal)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (signalWriteFd >= 0) {
        const ssize_t n = ::write(signalWriteFd, &byte, 1);
        (void)n; // a full pipe already holds a wake-up
    }
    errno = saved;
}

} // namespace

SignalPipe::SignalPipe(QObject *parent) : QObject(parent)
{
    // Non-blocking, so the handler cannot hang on a full buffer.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    signalWriteFd = m_fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalPipe::readPipe);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

SignalPipe::~SignalPipe()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    signalWriteFd = -1;
    m_notifier.reset();
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void SignalPipe::readPipe()
{
    unsigned char bytes[16];
    const ssize_t n = ::read(m_fds[0], bytes, sizeof bytes);
    // A failed read gives -1 and emits nothing; bytes beyond 16 make the notifier fire again.
    for (ssize_t i = 0; i < n; ++i)
        Q_EMIT received(int(bytes[i]));
}

} // namespace server
