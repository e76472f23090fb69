// planning-call: logs in as an operator, calls one method of a remote data module and
// prints the result. Exit codes: 0 success, 1 refused or failed call, 2 usage error.

#include "call_options.h"
#include "json_values.h"
#include "text_output.h"

#include "host/net/login.h"
#include "host/net/net_connection.h"
#include "host/context/services.h"
#include "version/build_version.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Writes the UTF-8 bytes unchanged, whatever the locale, and flushes so that output to stdout and
// stderr appears in the order it was made.
void print(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// Returns the exit code so that main can report and leave in one statement; callFailed works the
// same way.
int usageError(const QString &message)
{
    print(stderr, QStringLiteral("planning-call: %1\nUse --help para ver o uso.\n").arg(message));
    return 2;
}

int callFailed(const QString &code, const QString &message)
{
    print(stderr, QStringLiteral("planning-call: %1: %2\n").arg(code, message));
    return 1;
}

// Reads one line at most. getline drops the line feed, and the carriage return of a CRLF ending is
// removed here, as it would otherwise count as part of the password. End of input gives an empty
// text, which main refuses.
QString readPassword(bool fromStdin)
{
    if (!fromStdin)
        return qEnvironmentVariable("PLANNING_PASSWORD");
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before arguments() is read.
    QCoreApplication app(argc, argv);

    call::CallOptions options;
    QString error;
    if (!call::parseOptions(app.arguments().mid(1), options, error))
        return usageError(error);
    if (options.help) {
        print(stdout, call::usageText());
        return 0;
    }
    if (options.version) {
        print(stdout, QStringLiteral("planning-call %1\n").arg(QString::fromLatin1(planning::buildVersion())));
        return 0;
    }
    if (options.listMethods) {
        const QString list = call::methodsText(options.module);
        if (list.isEmpty())
            return usageError(QStringLiteral("nenhum método declarado no módulo %1.").arg(options.module));
        print(stdout, list);
        return 0;
    }

    // Arguments are parsed before the password is read and the server contacted, so a malformed
    // one ends with code 2 and no session opened.
    wire::ValueList args;
    for (qsizetype i = 0; i < options.args.size(); ++i) {
        try {
            args.append(call::valueFromJson(options.args[i]));
        } catch (const call::JsonError &e) {
            return usageError(QStringLiteral("argumento %1: %2").arg(i + 1).arg(e.message()));
        }
    }

    const QString password = readPassword(options.passwordStdin);
    if (password.isEmpty())
        return usageError(
            options.passwordStdin
                ? QStringLiteral("nenhuma senha lida da entrada padrão.")
                : QStringLiteral("senha não informada: defina PLANNING_PASSWORD ou use --password-stdin."));

    host::Services services;
    // Declared after services, so it is destroyed first and uninstalls the context while the
    // object still exists.
    host::ScopedServices installed(services);
    try {
        services.setSession(
            host::login(options.host, options.port, options.operador, password, options.tls, options.caFile));
    } catch (const host::ServerError &e) {
        // Login failed, so there is no session to end and main can return at once.
        return callFailed(e.code(), e.message());
    }

    host::ServerResult result;
    // A failed call is remembered instead of returned, because the logout below has to run in
    // either case.
    int status = 0;
    try {
        host::TNetConnection conn;
        conn.setServerName(options.module);
        // Seconds to milliseconds: the default 120 becomes 120000.
        conn.setReadTimeout(options.timeoutSeconds * 1000);
        result = conn.call(options.method, args);
        conn.close();
    } catch (const host::ServerError &e) {
        status = callFailed(e.code(), e.message());
    }

    // The session is ours alone: leave none behind on the server.
    try {
        host::logout(services.session(), options.timeoutSeconds * 1000);
    } catch (const host::ServerError &e) {
        // A failed logout is only a warning; the exit code still tells how the call went.
        print(stderr, QStringLiteral("planning-call: aviso: a sessão não pôde ser encerrada: %1\n").arg(e.message()));
    }

    if (status)
        return status;
    // The call came back, but with an error as its answer; this also exits with 1.
    if (!result.ok())
        return callFailed(result.errorCode(), result.errorMessage());
    print(stdout, options.json ? call::valueToJson(result.value()) + u'\n' : call::formatText(result.value()));
    return 0;
}
