#pragma once
// A blocking client for the server tests: whole frames out, whole replies in.

#include "wire/message.h"

#include <QSslSocket>

#include <optional>

class TestClient {
public:
    // from: the source address (any of 127.0.0.0/8 on Linux); null: the system's choice
    bool connectTo(quint16 port, int timeoutMs = 5000, const QHostAddress &from = {});
    // TLS, trusting caCertificate (the server's own, self-signed).
    bool connectTls(quint16 port, const QString &caCertificate, int timeoutMs = 5000);

    // Sends a call and waits for its reply; an empty reply with errorCode "transport" when
    // none came.
    wire::Reply call(const QString &module, const QString &method, const wire::ValueList &args = {},
                     const QString &session = {});
    qint64 send(const QString &module, const QString &method, const wire::ValueList &args = {},
                const QString &session = {}); // the call's id
    void sendRaw(const QByteArray &bytes);
    // The next reply, its parts joined (wire::ReplyJoiner); readFrame gives each frame as it is.
    std::optional<wire::Reply> readReply(int timeoutMs = 10000);
    std::optional<wire::Reply> readFrame(int timeoutMs = 10000);

    QString login(const QString &op, const QString &password); // the token, empty on failure
    // connectTo and login: the token, empty when either failed
    QString open(quint16 port, const QString &op, const QString &password);

    // True once the server closed the connection (within timeoutMs).
    bool waitClosed(int timeoutMs = 5000);

    // The protocol version the calls speak from now on.
    void setVersion(int version) { m_version = version; }

private:
    QSslSocket m_socket;
    wire::FrameReader m_reader;
    qsizetype m_lastFrameSize = 0;
    qint64 m_nextId = 1;
    int m_version = wire::ProtocolVersion;
};
