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
    bool version = false;     // --version: the build's version, no call
    bool listMethods = false; // --methods: the declared methods, no call
    QString module;
    QString method;
    QStringList args; // JSON texts, as typed
};

// Options come first; the first word that is not an option is the module, the next the
// method, and every word after them an argument, even one that starts with "-".
// False with a message for the operator on a usage error.
bool parseOptions(const QStringList &words, CallOptions &options, QString &error);

QString usageText();

// Every declared method of module (all modules when empty), one a line with its arguments:
// "PLA07600.rdmAprovCardFili getDados(um texto de até 100000 caracteres, ...)".
QString methodsText(const QString &module);

} // namespace call
