#pragma once
// A real SMTP server on 127.0.0.1 for the tests (tests/support/smtp_sink.py on Debian's
// aiosmtpd): the messages it accepted, read back, and the recipients it refuses.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class SmtpSink {
public:
    ~SmtpSink() { stop(); }

    // False (and error()) when it did not come up. port 0: a free one; a port it had
    // before lets a server keep its settings over a restart.
    bool start(const QStringList &refuse = {}, int port = 0);
    void stop();
    int port() const { return m_port; }
    QString error() const { return m_error; }

    struct Mail {
        QByteArray data;        // as received, CRLF or LF line ends as the server kept them
        QStringList recipients; // the envelope's accepted recipients
        QString sender;         // the envelope's sender
    };
    QList<Mail> messages() const;
    void clear();

    // Header fields of a message, unfolded and with RFC 2047 words decoded; the body with
    // quoted-printable undone, in UTF-8, lines joined by "\n".
    static QString header(const QByteArray &data, const QByteArray &name);
    static QStringList headerNames(const QByteArray &data);
    static QString body(const QByteArray &data);

    static QString script();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_error;
};
