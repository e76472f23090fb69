#pragma once
// The values of the operator's login, filled by the host when the operator logs in.

#include <QString>

namespace host {

struct Session {
    QString operador;      // operator code as the server knows it
    QString nomeOperador;  // operator name
    QString filiProc;      // processing branch (CDFILIAL)
    QString nomeFiliProc;  // its name
    bool moduFili = false; // branch mode: screens lock the branch to filiProc
    QString idioma;        // language code
    QString webUrl;        // application server host
    int webPort = 0;       // application server port
    bool webTls = false;   // connections to the server use TLS
    QString webCaFile;     // extra CA certificates (PEM) trusted for the server
    QString serverVersion; // the server's build version, from the login; empty from an older server

    // Sent with every call. Never shown, printed or written anywhere.
    QString token;

    bool loggedIn() const { return !token.isEmpty(); }
};

} // namespace host
