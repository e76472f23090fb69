#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the event loop's thread: the handler only
// writes a byte to a pipe that a socket notifier watches.

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace server {

class SignalPipe : public QObject {
    Q_OBJECT
public:
    // One instance per process: the handler writes to the pipe of the latest one.
    explicit SignalPipe(QObject *parent = nullptr);
    ~SignalPipe() override;

Q_SIGNALS:
    void received(int signal);

private:
    void readPipe();

    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace server
