#pragma once
// The command line of planning-call.

#include <QString>
#include <QStringList>

namespace call {

struct CallOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 7600;
    bool tls = false;
    QString caFile;
    QString operador;
    bool passwordStdin = false;
    bool json = false;
    int timeoutSeconds = 120;
    bool help = false;
    QString module;
    QString method;
    QStringList args;  // JSON texts, as typed
};

// Options come first; the first word that is not an option is the module, the next the
// method, and every word after them an argument, even one that starts with "-".
// False with a message for the operator on a usage error.
bool parseOptions(const QStringList &words, CallOptions &options, QString &error);

QString usageText();

} // namespace call
