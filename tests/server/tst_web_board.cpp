// The status board over HTTPS against the real planning-server, with a throwaway CA, on SQLite
// and PostgreSQL: login, refusals and throttling shared with the binary protocol, CSRF, cookie
// flags and headers, the branch rights, the group filter and the approval log as CSV.

#include "backend_test.h"
#include "test_client.h"
#include "test_server.h"

#include "server/storage/storage.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpSocket>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// ANA works for 0001 and 0002; CAIO for 0003 (Recife), which ANA must never see. In 03/2024:
// 0002 lunch approved by ANA (approved, withdrawn, approved again) with a cost 10% above its
// target, 0002 dinner open past its limit, planning a forbidden product and without a target,
// 0001 lunch open until far ahead with a cost 1% above its target (priced under another cost
// type), 0003 lunch approved by CAIO, whose branch has no planning cost type.
const QStringList Company = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz'), ('0002', 'Campinas'), ('0003', 'Recife')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES ('ANA', 'Ana <Teste>', '{HASH:senha da Ana}'),"
    " ('CAIO', 'Caio Recife', '{HASH:senha do Caio}'), ('LIA', 'Lia Campinas', '{HASH:senha da Lia}')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'ANA'), ('0002', 'ANA'), ('0003', 'CAIO'),"
    " ('0002', 'LIA')",
    "INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('SUL', 'Região Sul'), ('MATR', 'Matriz'),"
    " ('NORTE', 'Região Norte')",
    "INSERT INTO FILIGRUP (CDGRUPFILI, CDFILIAL) VALUES ('SUL', '0002'), ('MATR', '0001'), ('NORTE', '0003')",
    "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('01', 'Custo médio'), ('02', 'Custo de reposição')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0001', 'ALM01', 'Almoço'),"
    " ('0002', 'ALM01', 'Almoço'), ('0002', 'JAN01', 'Jantar'), ('0003', 'ALM01', 'Almoço')",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI, DTAPROCARDFILI, CDOPERAPROCARDFILI,"
    " DTAPROCARDMATR) VALUES"
    " ('0002', 'ALM01', '2024-03-01', '2024-02-25', '2024-02-20T14:32:00', 'ANA', '2024-02-22T09:00:00'),"
    " ('0002', 'JAN01', '2024-03-01', '2024-02-25', NULL, NULL, NULL),"
    " ('0001', 'ALM01', '2024-03-01', '2999-12-25', NULL, NULL, NULL),"
    " ('0003', 'ALM01', '2024-03-01', '2024-02-25', '2024-02-21T10:00:00', 'CAIO', NULL),"
    " ('0002', 'ALM01', '2024-04-01', '2024-03-25', NULL, NULL, NULL)",
    "INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR, DTCLIENTE,"
    " DSOBSAPROCARDFILI, DSGERAPROCARDFILI) VALUES"
    " ('0002', 'ALM01', '2024-03-01', 'A', 'LIA', '2024-02-18T08:00:00', '2024-02-18T07:59:00', '=HYPERLINK(\"x\")', NULL),"
    " ('0002', 'ALM01', '2024-03-01', 'C', 'LIA', '2024-02-19T08:00:00', NULL, '+1; -2', '@SUM(A1)'),"
    " ('0002', 'ALM01', '2024-03-01', 'A', 'ANA', '2024-02-20T14:33:00', '2024-02-20T14:32:00', 'troca \"feijão\"', NULL),"
    " ('0003', 'ALM01', '2024-03-01', 'A', 'CAIO', '2024-02-21T10:01:00', '2024-02-21T10:00:00', 'segredo de Recife', NULL)",
    "INSERT INTO CATEPROD (CDCATEPROD, NMCATEPROD) VALUES ('SOBR', 'Sobremesas'), ('BASE', 'Básicos')",
    "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('P2', 'Pudim', 'SOBR', 'KG'),"
    " ('P1', 'Arroz', 'BASE', 'KG'), ('P3', 'Feijão', 'BASE', 'KG')",
    "INSERT INTO PARAMPLANEJA (CDFILIAL, CDTIPOCUSTO) VALUES ('0001', '02'), ('0002', '01'), ('0003', NULL)",
    // the price in force on the day under the branch's type; the other rows would change the figures
    "INSERT INTO CUSTPROD (CDPRODUTO, CDTIPOCUSTO, DTINIVIGE, VRCUSTUNIT) VALUES"
    " ('P1', '01', '2024-01-01', 1.10), ('P1', '01', '2024-03-05', 9), ('P1', '02', '2024-02-01', 5),"
    " ('P3', '02', '2024-01-01', 2.02), ('P3', '01', '2024-02-01', 7), ('P2', '01', '2024-01-01', 30)",
    "INSERT INTO METACUSTO (CDFILIAL, CDSERVFILI, VRCUSTPADR, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA) VALUES"
    " ('0002', 'ALM01', 1, 3, 2), ('0001', 'ALM01', 1, 3, 2), ('0003', 'ALM01', 1, 3, 2)",
    "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO) VALUES"
    " ('0002', 'JAN01', '2024-03-01', '2024-03-01', 'P2', 0.1, 50),"
    " ('0002', 'ALM01', '2024-03-01', '2024-03-04', 'P1', 1, 100),"
    " ('0001', 'ALM01', '2024-03-01', '2024-03-04', 'P3', 0.5, 100),"
    " ('0003', 'ALM01', '2024-03-01', '2024-03-04', 'P3', 0.5, 100)",
    // the items are the menus' plan, written after their approvals only by the fixture
    "DELETE FROM HISTITEMCARD",
    "INSERT INTO RESTRCONTR (CDFILIAL, CDSERVFILI, IDTIPORESTR, CDCATEPROD, CDPRODUTO, QTLIMITE, DSRESTRCONTR) VALUES"
    " ('0002', 'JAN01', 'P', NULL, 'P2', NULL, 'Pudim proibido'),"
    " ('0002', 'ALM01', 'A', 'SOBR', NULL, 5, 'Sobremesa no máximo 5 dias')",
    // a session's cost calculation that says otherwise: the board works the costs out itself
    "INSERT INTO server_session (token_hash, cdoperador, created_at, last_used_at, expires_at) VALUES"
    " ('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'ANA', 0, 0, 99999999999)",
    "INSERT INTO CONSPLAN (NRCONSPLAN, DSHASHSESSAO, CDOPERADOR, CDTIPOCUSTO, DTINICIAL, DTFINAL, DTCRIACAO) VALUES"
    " ('0000000001', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'ANA', '01', '2024-03-01',"
    "  '2024-03-31', '2024-02-11T10:00:00')",
    "INSERT INTO CUSTCONSPLAN (NRCONSPLAN, CDFILIAL, CDSERVFILI, DTMESCARD, VRCUSTPRODMAT, VRCUSTPADR, DIFECUSTO,"
    " VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA) VALUES"
    " ('0000000001', '0002', 'ALM01', '2024-03-01', 1, 1, 0, 3, 2),"
    " ('0000000001', '0001', 'ALM01', '2024-03-01', 1.5, 1, 50, 3, 2)",
};

// One HTTP answer, copied out of its QNetworkReply so that it outlives it. A status of 0 means
// that no HTTP answer came at all, for instance because the server closed the connection or the
// wait ran out.
struct Response {
    int status = 0;
    QByteArray body;
    QList<QByteArray> cookies; // the Set-Cookie headers, whole
    // Names are in lower case, so look-ups must be too. Set-Cookie is not among them; it goes to
    // cookies.
    QMap<QByteArray, QByteArray> headers;
};

// Keeps nothing: each test sends the cookies it means to.
class NoCookies : public QNetworkCookieJar {
public:
    // Since nothing is ever stored, the jar has no cookies to add to a request, and the Cookie
    // header that send() writes by hand goes out unchanged.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// Takes a whole Set-Cookie header: "__Host-csrf=abc; Secure" gives "abc". It cuts at the first
// semicolon and then after the first '=', so a value with '=' in it stays whole.
QString cookieValue(const QByteArray &setCookie)
{
    const QByteArray first = setCookie.split(';').value(0);
    return QString::fromUtf8(first.mid(first.indexOf('=') + 1));
}

// Makes an application/x-www-form-urlencoded body. Values are percent-encoded before QUrlQuery
// sees them, because it would leave a '+' as it is and a form decoder reads that as a space.
// "senha da Ana" goes out as "senha%20da%20Ana".
QByteArray formBody(const QList<std::pair<QString, QString>> &fields)
{
    QUrlQuery q;
    for (const auto &[k, v] : fields)
        q.addQueryItem(k, QString::fromUtf8(QUrl::toPercentEncoding(v)));
    return q.toString(QUrl::FullyEncoded).toUtf8();
}

// The cells of the board's rows: "branch service" -> column class -> text.
std::map<QString, std::map<QString, QString>> boardCells(const QByteArray &html)
{
    // Keyed by branch and service, as in "0002 ALM01". The number of rows is therefore the number
    // of different menus on the page, and reading a missing row or cell with at() throws instead
    // of giving an empty text.
    std::map<QString, std::map<QString, QString>> rows;
    // The dot doesn't match a line break, so a row is found only while the page writes it on one
    // line with its two data attributes in this order.
    static const QRegularExpression row(
        QStringLiteral("<tr data-filial=\"([^\"]*)\" data-servico=\"([^\"]*)\">(.*?)</tr>"));
    // Only the first word of the class names the column, so extra classes for styling don't
    // matter. A cell with a tag inside it doesn't match and is left out. The text stays
    // HTML-escaped, which is why the tests expect "Ana &lt;Teste&gt;".
    static const QRegularExpression cell(QStringLiteral("<td class=\"([a-z-]+)[^\"]*\">([^<]*)</td>"));
    const QString text = QString::fromUtf8(html);
    for (auto m = row.globalMatch(text); m.hasNext();) {
        const auto r = m.next();
        auto &cells = rows[r.captured(1) + QLatin1Char(' ') + r.captured(2)];
        for (auto c = cell.globalMatch(r.captured(3)); c.hasNext();) {
            const auto d = c.next();
            cells[d.captured(1)] = d.captured(2);
        }
    }
    return rows;
}

} // namespace

// The cases talk to one server per back-end that holds the Company data. prepareServer gives it
// certificates and settings before it starts, and initCase picks up the ports it chose. Cases that
// need other limits start a second server with startLimitedServer, which points m_port at that
// one, so request() and the helpers built on it follow without being told.
class tst_WebBoard : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return Company; }

    // Returns an error text, or an empty string when everything is ready. The settings have to be
    // made here because the server reads them when it starts.
    QString prepareServer(TestServer &server) override
    {
        const auto file = [&server](const QString &name) { return server.dir() + QLatin1Char('/') + name; };
        // True only when the program started, ended within a minute, didn't crash and returned 0.
        // A machine without openssl therefore gets the message below instead of a server without a
        // certificate.
        const auto openssl = [](const QStringList &args) {
            QProcess p;
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        // Elliptic-curve keys are quick to make. -nodes leaves the key files unencrypted, so the
        // server can load them without a passphrase.
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        QFile ext(file("server.ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write %1").arg(ext.fileName());
        ext.write("basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n");
        ext.close();
        // Three steps, each using the files of the one before: a self-signed CA, the server's key
        // with its signing request, and the certificate the CA makes from that request. The &&
        // stops at the first failure.
        const bool made = openssl(QStringList{"req", "-x509"} + ec
                                  + QStringList{"-days", "2", "-subj", "/CN=Painel CA de teste", "-keyout",
                                                file("ca.key"), "-out", file("ca.pem")})
            && openssl(QStringList{"req"} + ec
                       + QStringList{"-subj", "/CN=localhost", "-keyout", file("key.pem"), "-out", file("server.csr")})
            && openssl({"x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
                        "-CAcreateserial", "-days", "1", "-extfile", file("server.ext"), "-out", file("cert.pem")});
        if (!made)
            return QStringLiteral("openssl could not make the test certificates");
        // Port 0 lets the system pick a free port, so several runs can share a machine. The server
        // writes the one it got to the file named by --web-port-file below, and initCase reads it
        // there.
        server.setEnvironment(QStringLiteral("PLANNING_WEB_LISTEN"), QStringLiteral("127.0.0.1:0"));
        server.setEnvironment(QStringLiteral("PLANNING_WEB_CERT"), file("cert.pem"));
        server.setEnvironment(QStringLiteral("PLANNING_WEB_KEY"), file("key.pem"));
        // LIA is the one who guesses: she is locked from her second failure (a lock outlasts the
        // case on a loaded machine, the first one-second wait may not); the address never is
        server.setEnvironment(QStringLiteral("PLANNING_LOGIN_DELAY_AFTER"), QStringLiteral("2"));
        // guessingIsThrottledAcrossProtocols waits 3 seconds for the log's summary of refused
        // logins, so the summary has to come often.
        server.setEnvironment(QStringLiteral("PLANNING_LOGIN_LOG_INTERVAL"), QStringLiteral("1"));
        server.setEnvironment(QStringLiteral("PLANNING_LOGIN_LOCK_AFTER"), QStringLiteral("2"));
        server.setEnvironment(QStringLiteral("PLANNING_LOGIN_PEER_DELAY_AFTER"), QStringLiteral("1000"));
        // the cases log in back to back; the rate has a case of its own
        server.setEnvironment(QStringLiteral("PLANNING_WEB_LOGIN_RATE"), QStringLiteral("1000"));
        server.addServeArguments({QStringLiteral("--web-port-file"), file("web.port")});
        // the metrics take the board's certificate
        server.setEnvironment(QStringLiteral("PLANNING_METRICS_LISTEN"), QStringLiteral("127.0.0.1:0"));
        server.addServeArguments({QStringLiteral("--metrics-port-file"), file("metrics.port")});
        // Kept per back-end because initCase reads the port files and the CA from this directory,
        // and startLimitedServer borrows the certificate and key.
        m_dirs[backend()] = server.dir();
        return {};
    }

    // Needs a server that is already running, since the port files are written by it. It also sets
    // m_port back to the shared server after a case that used a limited one.
    void initCase() override
    {
        const QString dir = m_dirs[backend()];
        QFile portFile(dir + QStringLiteral("/web.port"));
        QVERIFY2(portFile.open(QIODevice::ReadOnly), "the server wrote no web port file");
        // Text that is not a number gives 0, which the next check turns into a failure.
        m_port = portFile.readAll().trimmed().toInt();
        QVERIFY(m_port > 0);
        QFile metricsPortFile(dir + QStringLiteral("/metrics.port"));
        QVERIFY2(metricsPortFile.open(QIODevice::ReadOnly), "the server wrote no metrics port file");
        m_metricsPort = metricsPortFile.readAll().trimmed().toInt();
        m_tls = QSslConfiguration::defaultConfiguration();
        // The test CA replaces the system's list. A request that gets an answer has thus also
        // shown that the server sent the certificate made in prepareServer, for the right host
        // name.
        m_tls.setCaCertificates(QSslCertificate::fromPath(dir + QStringLiteral("/ca.pem")));
    }

    // The request on a connection of nam's, answered later.
    QNetworkReply *send(QNetworkAccessManager &nam, const QByteArray &verb, const QString &pathAndQuery,
                        const QMap<QString, QString> &cookies = {}, const QByteArray &body = {},
                        const QMap<QByteArray, QByteArray> &headers = {})
    {
        // The manager takes ownership of the jar and deletes it.
        nam.setCookieJar(new NoCookies);
        QNetworkRequest req(QUrl(QStringLiteral("https://localhost:%1%2").arg(m_port).arg(pathAndQuery)));
        req.setSslConfiguration(m_tls);
        // Redirects are not followed: the tests check the 303 and its Location themselves, and
        // following it would show them the next page instead.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // The cookies go out as one header, "a=1; b=2", in the order of the map's keys.
        QStringList cookieLine;
        for (auto it = cookies.begin(); it != cookies.end(); ++it)
            cookieLine << it.key() + QLatin1Char('=') + it.value();
        if (!cookieLine.isEmpty())
            req.setRawHeader("Cookie", cookieLine.join(QStringLiteral("; ")).toUtf8());
        if (verb == "POST")
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        // Comes last, so a header given by the caller replaces one set above. Nothing adds an
        // Origin header here; the cases that need one pass it.
        for (auto it = headers.begin(); it != headers.end(); ++it)
            req.setRawHeader(it.key(), it.value());
        // The manager has to outlive the reply, as destroying it ends its requests. Callers that
        // send several at once keep their managers in a vector until answers() has returned.
        return nam.sendCustomRequest(req, verb, body);
    }

    // Waits for the replies (at most 30 s) and deletes them.
    static QList<Response> answers(const QList<QNetworkReply *> &replies)
    {
        QEventLoop loop;
        int open = int(replies.size());
        // The loop is the context of the connections, so they end with it and the references the
        // lambda holds to local variables can't be used after the function returns.
        for (QNetworkReply *reply : replies)
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
                if (--open == 0)
                    loop.quit();
            });
        // Bounds the wait. A reply that is still open then has no status, so it is reported as 0.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        QList<Response> responses;
        // Goes through the list in the order it was given, whatever order the answers arrived in,
        // so answers()[i] belongs to replies[i]. The login flood relies on this to find the one
        // page among its logins.
        for (QNetworkReply *reply : replies) {
            Response r;
            r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            r.body = reply->readAll();
            // Qt joins repeated Set-Cookie headers into one value separated by line breaks;
            // splitting it gives one entry for each cookie again.
            for (const auto &[name, value] : reply->rawHeaderPairs()) {
                if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
                    r.cookies += value.split('\n');
                else
                    r.headers.insert(name.toLower(), value);
            }
            // Only noted, not a failure: oversizedRequestIsCut expects exactly this outcome.
            if (r.status == 0)
                qInfo() << "no answer:" << reply->errorString();
            responses << r;
            delete reply;
        }
        return responses;
    }

    // Sends one request and waits for it. The manager is local, so each call opens a new TLS
    // connection and gives it up on return; nothing carries over from one call to the next except
    // the cookies a test passes itself.
    Response request(const QByteArray &verb, const QString &pathAndQuery, const QMap<QString, QString> &cookies = {},
                     const QByteArray &body = {}, const QMap<QByteArray, QByteArray> &headers = {})
    {
        QNetworkAccessManager nam;
        return answers({send(nam, verb, pathAndQuery, cookies, body, headers)}).first();
    }

    // Has to match the scheme, host and port of the URL in send(), since the server compares it
    // with its own. Built from m_port, it follows the server in use.
    QString origin() const { return QStringLiteral("https://localhost:%1").arg(m_port); }

    // The form's token and its cookie, as a browser gets them from GET /login.
    QString formToken()
    {
        // Sends no cookie, so it takes the new one the server hands out. The cookie's value is
        // also the token inside the form, which loginOpensAServerSession checks, so there is no
        // need to search the page. Empty when the server set no cookie.
        const Response r = request("GET", QStringLiteral("/login"));
        return r.cookies.isEmpty() ? QString() : cookieValue(r.cookies.first());
    }

    // Does what a browser does: fetches the form, then sends its token twice, as the cookie and as
    // the csrf field, with the Origin of the same site. The server refuses the login with 403 when
    // the two differ or the origin is another one. It makes two requests, which matters where
    // connections are counted.
    Response postLogin(const QString &op, const QString &password)
    {
        const QString token = formToken();
        return request("POST", QStringLiteral("/login"), {{QStringLiteral("__Host-csrf"), token}},
                       formBody({{"csrf", token}, {"operador", op}, {"senha", password}}),
                       {{"Origin", origin().toUtf8()}});
    }

    // Empty when the answer opened no session. A login's cookies have no fixed order, so the
    // cookie is looked up by name.
    QString sessionOf(const Response &login)
    {
        for (const QByteArray &c : login.cookies) {
            if (c.startsWith("__Host-sessao="))
                return cookieValue(c);
        }
        return {};
    }

    // Gives the session token, or an empty string if the login was refused. An empty token used as
    // a cookie leads to the redirect to /login, so a case that doesn't check it here fails at its
    // first page.
    QString loginAs(const QString &op, const QString &password)
    {
        const Response r = postLogin(op, password);
        return r.status == 303 ? sessionOf(r) : QString();
    }

    // A server of its own on the current back-end, with ANA and the board's limits in env, on
    // the fixture's certificates; later requests go to its board. QVERIFY-fails the case.
    void startLimitedServer(const QMap<QString, QString> &env, const QStringList &statements = {})
    {
        // The shared server's directory, used only for its certificate and key. The new server has
        // its own directory and database, and requests to it pass the same CA check through m_tls.
        const QString dir = m_dirs[backend()];
        m_limited = std::make_unique<TestServer>(backend());
        m_limited->setEnvironment(QStringLiteral("PLANNING_WEB_LISTEN"), QStringLiteral("127.0.0.1:0"));
        m_limited->setEnvironment(QStringLiteral("PLANNING_WEB_CERT"), dir + QStringLiteral("/cert.pem"));
        m_limited->setEnvironment(QStringLiteral("PLANNING_WEB_KEY"), dir + QStringLiteral("/key.pem"));
        // Applied after the defaults above, so a case can replace any of them.
        for (auto it = env.begin(); it != env.end(); ++it)
            m_limited->setEnvironment(it.key(), it.value());
        const QString portFile = m_limited->dir() + QStringLiteral("/web.port");
        m_limited->addServeArguments({QStringLiteral("--web-port-file"), portFile});
        // The order matters: init() prepares the database, ANA must exist before rows in
        // statements refer to her, and all data is in place before start(). The port can be read
        // only after that.
        QVERIFY2(m_limited->init(), qPrintable(m_limited->error()));
        QVERIFY2(m_limited->addOperator(QStringLiteral("ANA"), QStringLiteral("Ana"), QStringLiteral("senha da Ana")),
                 qPrintable(m_limited->error()));
        // The block ends the extra connection before the server starts. The Company rows are not
        // loaded here, so a case brings whatever branches and menus it needs.
        if (!statements.isEmpty()) {
            server::Storage db(m_limited->db().settings(), QStringLiteral("limited-fixture"));
            for (const QString &statement : statements)
                db.exec(statement);
        }
        QVERIFY2(m_limited->start(), qPrintable(m_limited->error()));
        QFile port(portFile);
        QVERIFY(port.open(QIODevice::ReadOnly));
        // From here on send(), origin() and openTls() talk to this server.
        m_port = port.readAll().trimmed().toInt();
        QVERIFY(m_port > 0);
    }

    // A TLS connection to the board from the address from, sending nothing; false when refused.
    bool openTls(QSslSocket &socket, const QString &from = QStringLiteral("127.0.0.1"))
    {
        // Uses blocking waits and no event loop, so the flood threads of
        // loginAllowanceIsPerAddress can call it too.
        socket.setSslConfiguration(m_tls);
        if (!socket.bind(QHostAddress(from)))
            return false;
        // The last argument is the name to check the certificate against, because it holds no
        // entry for 127.0.0.1.
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(m_port), QStringLiteral("localhost"));
        return socket.waitForEncrypted(5000);
    }

    // The server's resident memory, kB.
    qint64 limitedServerRssKb() const
    {
        // Reads the VmRSS line: "VmRSS:   51200 kB" gives 51200. It works only where /proc exists;
        // -1 means the figure couldn't be read.
        QFile f(QStringLiteral("/proc/%1/status").arg(m_limited->process().pid()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }

private Q_SLOTS:
    // Qt Test calls this after each case and each data row, also after a failed one, so a limited
    // server doesn't stay behind.
    void cleanup() { m_limited.reset(); }

    void loginOpensAServerSession()
    {
        const Response form = request("GET", QStringLiteral("/login"));
        QCOMPARE(form.status, 200);
        QCOMPARE(form.cookies.size(), 1);
        QVERIFY2(form.cookies[0].startsWith("__Host-csrf="), form.cookies[0].constData());
        // The same token must be in the page and in the cookie: the server compares the two when
        // the form comes back.
        QVERIFY(form.body.contains(cookieValue(form.cookies[0]).toUtf8()));

        const Response login = postLogin(QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
        QCOMPARE(login.status, 303);
        QCOMPARE(login.headers.value("location"), QByteArray("/"));
        QCOMPARE(login.cookies.size(), 2); // the session's, and the device's for the next login
        // The two cookies may come in either order, so both positions are worked out from the
        // first one.
        const bool sessionFirst = login.cookies[0].startsWith("__Host-sessao=");
        const QByteArray cookie = login.cookies[sessionFirst ? 0 : 1];
        QVERIFY2(cookie.startsWith("__Host-sessao="), cookie.constData());
        QVERIFY2(login.cookies[sessionFirst ? 1 : 0].startsWith("__Host-dispositivo="),
                 login.cookies.join(' ').constData());
        // Browsers accept the __Host- prefix only with Secure, Path=/ and no Domain, so a cookie
        // without these would be dropped and nobody could log in.
        for (const char *flag : {"; Secure", "; HttpOnly", "; SameSite=Strict", "; Path=/"})
            QVERIFY2(cookie.contains(flag), cookie.constData());
        // Without Expires the browser forgets the session cookie when it closes.
        QVERIFY2(!cookie.contains("Domain") && !cookie.contains("Expires"), cookie.constData());

        // the same session as the binary protocol's: its branches, with the web's token
        const QString token = sessionOf(login);
        TestClient binary;
        QVERIFY(binary.connectTo(fixture().port()));
        const wire::Reply branches = binary.call(QStringLiteral("Session"), QStringLiteral("branches"), {}, token);
        QVERIFY2(branches.errorCode.isEmpty(), qPrintable(branches.errorMessage));

        // logout ends it for both; the form's token is needed for that too
        const QString csrf = formToken();
        const QMap<QString, QString> cookies{{QStringLiteral("__Host-sessao"), token},
                                             {QStringLiteral("__Host-csrf"), csrf}};
        // A wrong form token must not log anybody out. The request for the board after it shows
        // that the session is still alive.
        QCOMPARE(request("POST", QStringLiteral("/logout"), cookies, formBody({{"csrf", QStringLiteral("x")}})).status,
                 403);
        QCOMPARE(request("GET", QStringLiteral("/"), cookies).status, 200);
        const Response logout = request("POST", QStringLiteral("/logout"), cookies, formBody({{"csrf", csrf}}),
                                        {{"Origin", origin().toUtf8()}});
        QCOMPARE(logout.status, 303);
        QCOMPARE(logout.headers.value("location"), QByteArray("/login"));
        // An empty value with Max-Age=0 makes the browser delete its cookie.
        QVERIFY(logout.cookies.value(0).startsWith("__Host-sessao=; Max-Age=0"));
        // The old token is sent once more on purpose: logout has to end the session on the server,
        // not just take the cookie out of the browser. The binary protocol is asked the same
        // below.
        QCOMPARE(request("GET", QStringLiteral("/"), cookies).headers.value("location"), QByteArray("/login"));
        TestClient later;
        QVERIFY(later.connectTo(fixture().port()));
        QCOMPARE(later.call(QStringLiteral("Session"), QStringLiteral("branches"), {}, token).errorCode,
                 QString::fromLatin1(wire::ErrNoSession));

        // the code read as the desktop's login reads it: "ana" is ANA
        const QString lower = loginAs(QStringLiteral(" ana"), QStringLiteral("senha da Ana"));
        // The code is sent with a space in front and in lower case; it has to be trimmed and put
        // in upper case before the look-up.
        QVERIFY(!lower.isEmpty());
        const Response board = request("GET", QStringLiteral("/"), {{QStringLiteral("__Host-sessao"), lower}});
        QCOMPARE(board.status, 200);
        QVERIFY2(board.body.contains("<span>ANA - "), board.body.left(600).constData());
    }

    // Each row spoils one thing. All but the first send the right password, so only the check of
    // the form's origin can refuse them, and the status tells the two kinds apart: 401 for the
    // password, 403 for the form.
    void refusedLogins_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QByteArray>("fetchSite");
        QTest::addColumn<QString>("formToken"); // "cookie": the cookie's; else this text
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString wrong = QStringLiteral("Operador ou senha inválidos.");
        const QString stale = QStringLiteral("O formulário expirou ou não veio desta página; entre novamente.");
        // "same" stands for the server's own origin, which refusedLogins fills in. This is the
        // only row with a wrong password, so ANA stays below the two failures after which
        // prepareServer's settings lock an operator.
        QTest::newRow("wrong password") << "errada" << QByteArray("same") << QByteArray() << "cookie" << 401 << wrong;
        QTest::newRow("no form token") << "senha da Ana" << QByteArray("same") << QByteArray() << "" << 403 << stale;
        QTest::newRow("another token") << "senha da Ana" << QByteArray("same") << QByteArray()
                                       << "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" << 403 << stale;
        QTest::newRow("another origin") << "senha da Ana" << QByteArray("https://evil.example") << QByteArray()
                                        << "cookie" << 403 << stale;
        // No Origin is sent here, so the refusal can come only from Sec-Fetch-Site.
        QTest::newRow("cross-site fetch")
            << "senha da Ana" << QByteArray() << QByteArray("cross-site") << "cookie" << 403 << stale;
    }
    void refusedLogins()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, origin);
        QFETCH(QByteArray, fetchSite);
        QFETCH(QString, formToken);
        QFETCH(int, status);
        QFETCH(QString, message);
        // this-> is needed because the QFETCH variables formToken and origin hide the methods of
        // those names.
        const QString cookie = this->formToken();
        QMap<QByteArray, QByteArray> headers;
        if (!origin.isEmpty())
            headers.insert("Origin", origin == "same" ? this->origin().toUtf8() : origin);
        if (!fetchSite.isEmpty())
            headers.insert("Sec-Fetch-Site", fetchSite);
        // The cookie is always the real one; only the field in the form changes. An empty
        // formToken sends the field with no value.
        const Response r = request("POST", QStringLiteral("/login"), {{QStringLiteral("__Host-csrf"), cookie}},
                                   formBody({{"csrf", formToken == QLatin1String("cookie") ? cookie : formToken},
                                             {"operador", QStringLiteral("ANA")},
                                             {"senha", password}}),
                                   headers);
        QCOMPARE(r.status, status);
        QVERIFY(sessionOf(r).isEmpty());
        // The page escapes its texts, so the expected message is escaped the same way before the
        // search.
        QVERIFY2(QString::fromUtf8(r.body).contains(message.toHtmlEscaped()), r.body.constData());
        // The operator code is put back in the form, so only the password has to be typed again.
        QVERIFY(r.body.contains("value=\"ANA\""));
    }

    void guessingIsThrottledAcrossProtocols()
    {
        // LIA is used only for this, because the lock lasts beyond the case and would shut ANA or
        // CAIO out of the others. Two wrong passwords reach the limit of 2 set in prepareServer.
        QCOMPARE(postLogin(QStringLiteral("LIA"), QStringLiteral("chute 1")).status, 401);
        QCOMPARE(postLogin(QStringLiteral("LIA"), QStringLiteral("chute 2")).status, 401);
        // now she is refused without a check, on the web and on the binary protocol
        const Response web = postLogin(QStringLiteral("LIA"), QStringLiteral("senha da Lia"));
        // The password is right this time, so 429 shows that the lock is looked at before the
        // password.
        QCOMPARE(web.status, 429);
        QVERIFY2(QString::fromUtf8(web.body).contains(
                     QStringLiteral("Operador bloqueado por excesso de tentativas com senha errada")),
                 web.body.constData());
        TestClient binary;
        QVERIFY(binary.connectTo(fixture().port()));
        // The failures were all made on the web, yet the binary protocol refuses as well: both
        // count in the same place. Here too the password is the right one.
        const wire::Reply reply = binary.call(QStringLiteral("Session"), QStringLiteral("login"),
                                              {QStringLiteral("LIA"), QStringLiteral("senha da Lia")});
        QCOMPARE(reply.errorCode, QString::fromLatin1(wire::ErrLoginFailed));
        QVERIFY2(reply.errorMessage.startsWith(QStringLiteral("Operador bloqueado")), qPrintable(reply.errorMessage));
        // The count is left open and LIA may follow other names, since refusals from earlier cases
        // can be in the same summary.
        static const QRegularExpression summary(
            QStringLiteral("refused logins: peer=127\\.0\\.0\\.1 count=\\d+ operators=\\S*LIA"));
        QTRY_VERIFY_WITH_TIMEOUT(summary.match(fixture().serverLog()).hasMatch(), 3000);
    }

    void boardShowsOnlyTheOperatorsBranches()
    {
        const QString session = loginAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
        QVERIFY(!session.isEmpty());
        const Response r =
            request("GET", QStringLiteral("/?mes=2024-03"), {{QStringLiteral("__Host-sessao"), session}});
        QCOMPARE(r.status, 200);
        // The policy allows no scripts at all, and styles and forms only from the site itself. A
        // page that needs anything more has to change this text as well.
        QCOMPARE(
            r.headers.value("content-security-policy"),
            QByteArray(
                "default-src 'none'; style-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"));
        QCOMPARE(r.headers.value("x-content-type-options"), QByteArray("nosniff"));
        QCOMPARE(r.headers.value("cache-control"), QByteArray("no-store"));
        QVERIFY(!r.body.contains("<script"));
        // The operator's name holds < and > for this check: it must reach the page as text, not as
        // a tag.
        QVERIFY(r.body.contains("Ana &lt;Teste&gt;"));
        // Searches the whole page, not just the rows, so Recife may not show up in a filter list
        // or a total either.
        QVERIFY(!r.body.contains("Recife") && !r.body.contains("0003"));

        const auto rows = boardCells(r.body);
        // The two menus of 0002 and the one of 0001 for March. The April menu of 0002 and Recife's
        // are in the database but must stay out.
        QCOMPARE(rows.size(), std::size_t(3));
        const auto &lunch = rows.at(QStringLiteral("0002 ALM01"));
        QCOMPARE(lunch.at("situacao"), QStringLiteral("Aprovado"));
        // The time is the server's, 14:33, from the last approval in the log. The menu itself and
        // the client's clock say 14:32.
        QCOMPARE(lunch.at("aprovado-em"), QStringLiteral("20/02/2024 14:33"));
        QCOMPARE(lunch.at("aprovado-por"), QStringLiteral("ANA - Ana &lt;Teste&gt;"));
        QCOMPARE(lunch.at("matriz"), QStringLiteral("22/02/2024 09:00"));
        // 1 unit of P1 per head at 1.10 costs 1.10 against a target of 1, so 10% above, past the
        // allowed 3%. The price of 9 applies from 5 March, a day after the menu, and must not be
        // used. Nor may the session calculation stored in the fixture, which says 0%.
        QCOMPARE(lunch.at("meta"), QStringLiteral("Fora da meta (10,00%)"));
        QCOMPARE(lunch.at("restricao"), QStringLiteral("Não"));
        const auto &dinner = rows.at(QStringLiteral("0002 JAN01"));
        // The limit was 25 February and nobody approved the menu. The lunch of the same branch has
        // the same limit but was approved in time, so it isn't shown as overdue.
        QCOMPARE(dinner.at("situacao"), QStringLiteral("Data limite vencida"));
        QCOMPARE(dinner.at("aprovado-por"), QString());
        // The dinner has no row in METACUSTO, so there is nothing to compare its cost with.
        QCOMPARE(dinner.at("meta"), QStringLiteral("sem meta"));
        // Its only item, P2, is forbidden by the contract for this service.
        QCOMPARE(dinner.at("restricao"), QStringLiteral("Sim"));
        const auto &headquarters = rows.at(QStringLiteral("0001 ALM01"));
        QCOMPARE(headquarters.at("situacao"), QStringLiteral("Pendente"));
        // 0.5 of P3 at 2.02 under cost type 02 makes 1.01, which is 1% above the target and within
        // the 3% allowed. Under type 01 the price would be 7, so this also shows that the branch's
        // own type is used.
        QCOMPARE(headquarters.at("meta"), QStringLiteral("Dentro da meta (1,00%)"));
        // The first three figures add up to the 3 menus, as each menu is in exactly one of those
        // states. The last two are counted besides them and can overlap: the dinner is both
        // overdue and restricted.
        QVERIFY2(r.body.contains("3 cardápios: 1 aprovados, 1 pendentes, 1 com data limite vencida, 1 fora da meta,"
                                 " 1 com restrição contratual"),
                 r.body.constData());

        // the group filter, and a group of branches that are not hers
        const QMap<QString, QString> cookies{{QStringLiteral("__Host-sessao"), session}};
        const auto south = boardCells(request("GET", QStringLiteral("/?mes=2024-03&grupo=SUL"), cookies).body);
        QCOMPARE(south.size(), std::size_t(2));
        QVERIFY(south.count(QStringLiteral("0002 ALM01")) && south.count(QStringLiteral("0002 JAN01")));
        // NORTE exists but holds only Recife. The answer says that the operator has no branches
        // there, without giving the group's name.
        const Response north = request("GET", QStringLiteral("/?mes=2024-03&grupo=NORTE"), cookies);
        QVERIFY(boardCells(north.body).empty());
        QVERIFY(!north.body.contains("Região Norte"));
        QVERIFY(!north.body.contains("Recife"));
        QVERIFY(north.body.contains("não tem filiais liberadas para o operador"));
    }

    void branchWithoutCostTypeIsNotJudged()
    {
        const QString session = loginAs(QStringLiteral("CAIO"), QStringLiteral("senha do Caio"));
        QVERIFY(!session.isEmpty());
        const Response r =
            request("GET", QStringLiteral("/?mes=2024-03"), {{QStringLiteral("__Host-sessao"), session}});
        QCOMPARE(r.status, 200);
        const auto rows = boardCells(r.body);
        QCOMPARE(rows.size(), std::size_t(1));
        // 0003 has a target and priced items, but its planning cost type is NULL, so there is no
        // price list to judge it by.
        QCOMPARE(rows.at(QStringLiteral("0003 ALM01")).at("meta"), QStringLiteral("sem tipo de custo"));
        // A menu that can't be judged must not be counted as off target.
        QVERIFY2(r.body.contains(" 0 fora da meta,"), r.body.constData());
    }

    // The board says under which cost type each menu was judged, and judges them all under the
    // type headquarters picks, as the desktop's cost-type choice does.
    void costTypeNamedAndChosen()
    {
        const QMap<QString, QString> ana{
            {QStringLiteral("__Host-sessao"), loginAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"))}};
        const Response branchTypes = request("GET", QStringLiteral("/?mes=2024-03"), ana);
        QCOMPARE(branchTypes.status, 200);
        auto rows = boardCells(branchTypes.body);
        // Each branch is judged under its own type from PARAMPLANEJA: 02 for 0001 and 01 for 0002.
        QCOMPARE(rows.at(QStringLiteral("0001 ALM01")).at("tipo-custo"), QStringLiteral("02 - Custo de reposição"));
        QCOMPARE(rows.at(QStringLiteral("0002 ALM01")).at("tipo-custo"), QStringLiteral("01 - Custo médio"));
        // The empty option comes first and stands for each branch's own type, which is the choice
        // when the address has no tipo.
        QVERIFY(branchTypes.body.contains("<option value=\"\">O do planejamento de cada filial</option>"
                                          "<option value=\"01\">01 - Custo médio</option>"));

        const Response chosen = request("GET", QStringLiteral("/?mes=2024-03&tipo=01"), ana);
        QCOMPARE(chosen.status, 200);
        rows = boardCells(chosen.body);
        QCOMPARE(rows.at(QStringLiteral("0001 ALM01")).at("tipo-custo"), QStringLiteral("01 - Custo médio"));
        // Type 01 prices P3 at 7: 0.5 times 7 is 3.50 against a target of 1, so 250% above. Under
        // its own type the same menu was within the target.
        QCOMPARE(rows.at(QStringLiteral("0001 ALM01")).at("meta"), QStringLiteral("Fora da meta (250,00%)"));
        // This branch plans under 01 anyway, so the choice changes nothing for it.
        QCOMPARE(rows.at(QStringLiteral("0002 ALM01")).at("meta"), QStringLiteral("Fora da meta (10,00%)"));
        QVERIFY(chosen.body.contains("<option value=\"01\" selected>01 - Custo médio</option>"));

        // a branch without a planning cost type is judged under the type picked
        const QMap<QString, QString> caio{
            {QStringLiteral("__Host-sessao"), loginAs(QStringLiteral("CAIO"), QStringLiteral("senha do Caio"))}};
        rows = boardCells(request("GET", QStringLiteral("/?mes=2024-03&tipo=02"), caio).body);
        QCOMPARE(rows.at(QStringLiteral("0003 ALM01")).at("tipo-custo"), QStringLiteral("02 - Custo de reposição"));
        // The same sum as for headquarters, 0.5 times 2.02 is 1.01, now that a type was picked for
        // the branch that has none.
        QCOMPARE(rows.at(QStringLiteral("0003 ALM01")).at("meta"), QStringLiteral("Dentro da meta (1,00%)"));
    }

    // Rows without a login must lead to /login, and rows with one must be refused for their
    // parameters. An empty location means that the header must not be there.
    void badRequestsAndNoSession_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("board without a session") << false << "/?mes=2024-03" << 303 << QByteArray("/login");
        QTest::newRow("log without a session") << false << "/log.csv?mes=2024-03" << 303 << QByteArray("/login");
        // A session in the address is ignored; only the cookie counts.
        QTest::newRow("forged session") << false << "/?sessao=x" << 303 << QByteArray("/login");
        QTest::newRow("month not a month") << true << "/?mes=2024-13" << 400 << QByteArray();
        QTest::newRow("month with SQL") << true << "/log.csv?mes=2024-03'%20OR%201=1--" << 400 << QByteArray();
        QTest::newRow("group too long") << true << "/?mes=2024-03&grupo=ABCDEFGHIJK" << 400 << QByteArray();
        // 99 has the right form but is not in TIPOCUSTO, so checking the form alone is not enough.
        QTest::newRow("cost type not in the list") << true << "/?mes=2024-03&tipo=99" << 400 << QByteArray();
        QTest::newRow("cost type with SQL") << true << "/?mes=2024-03&tipo=01'--" << 400 << QByteArray();
        QTest::newRow("unknown page") << true << "/admin" << 404 << QByteArray();
    }
    void badRequestsAndNoSession()
    {
        QFETCH(bool, loggedIn);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        QMap<QString, QString> cookies;
        // Without a login a made-up token is sent rather than no cookie, so the server has to look
        // it up and find nothing.
        cookies.insert(QStringLiteral("__Host-sessao"),
                       loggedIn ? loginAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"))
                                : QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
        const Response r = request("GET", path, cookies);
        QCOMPARE(r.status, status);
        // value() gives an empty text for a header that isn't there, which is what the 400 and 404
        // rows expect.
        QCOMPARE(r.headers.value("location"), location);
        // Redirects and error pages have to carry the policy too, not just the board.
        QVERIFY(r.headers.contains("content-security-policy"));
    }

    void oversizedRequestIsCut()
    {
        // past the bound the connection is closed before the request is whole; nothing is buffered
        const QByteArray body = "senha=" + QByteArray(4 * 1024 * 1024, 'a');
        // Status 0: the connection ends while the 4 MiB body is still being sent, so no answer is
        // read.
        QCOMPARE(request("POST", QStringLiteral("/login"), {}, body).status, 0);
        // This body is a little over 9000 bytes, small enough to be answered properly. It has no
        // form token, so 413 instead of 403 also shows that the size is checked first.
        QCOMPARE(request("POST", QStringLiteral("/login"), {}, "senha=" + QByteArray(9000, 'a')).status, 413);
        // The server goes on answering after both.
        QCOMPARE(request("GET", QStringLiteral("/login")).status, 200);
    }

    // Over a cap the connection is closed before its handshake; a place given back is taken again.
    void connectionCaps()
    {
        // The total is larger than the share of one address, so each cap can be reached without
        // the other.
        startLimitedServer({{QStringLiteral("PLANNING_WEB_MAX_CONNECTIONS"), QStringLiteral("3")},
                            {QStringLiteral("PLANNING_WEB_MAX_CONNECTIONS_PER_PEER"), QStringLiteral("2")}});
        // On the heap, unlike the others, so that it can be closed halfway through the case.
        auto first = std::make_unique<QSslSocket>();
        QSslSocket second, sameAddress, otherAddress, overTotal;
        QVERIFY(openTls(*first));
        QVERIFY(openTls(second));
        QVERIFY(!openTls(sameAddress)); // per address
        QVERIFY(openTls(otherAddress, QStringLiteral("127.0.0.2")));
        QVERIFY(!openTls(overTotal, QStringLiteral("127.0.0.3"))); // in total
        QVERIFY(m_limited->process().log().contains(
            QStringLiteral("web board: refused a connection from 127.0.0.1: connection cap reached")));
        // the binary protocol's caps are its own
        TestClient binary;
        // The board is full at this point, yet a login over the binary protocol still succeeds.
        QVERIFY(
            !binary.open(quint16(m_limited->port()), QStringLiteral("ANA"), QStringLiteral("senha da Ana")).isEmpty());

        first.reset();
        QTest::qWait(200);
        QCOMPARE(request("GET", QStringLiteral("/login")).status, 200);
        QTest::qWait(200);
        QSslSocket again;
        QVERIFY(openTls(again));
    }

    // Each row stops at a different stage, with the limit that has to end it: 400 ms for the
    // handshake, 1000 ms for an idle connection, 700 ms for a request that has begun.
    void silentConnectionsAreClosed_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("limitMs"); // as set below
        QTest::newRow("no handshake") << "tcp" << 400;
        QTest::newRow("handshake, then nothing") << "tls" << 1000;
        QTest::newRow("keep-alive after an answer") << "answered" << 1000;
        QTest::newRow("request trickled a byte at a time") << "trickle" << 700;
    }
    void silentConnectionsAreClosed()
    {
        QFETCH(QString, stage);
        QFETCH(int, limitMs);
        startLimitedServer({{QStringLiteral("PLANNING_WEB_HANDSHAKE_TIMEOUT"), QStringLiteral("400")},
                            {QStringLiteral("PLANNING_WEB_IDLE_TIMEOUT"), QStringLiteral("1000")},
                            {QStringLiteral("PLANNING_WEB_REQUEST_DEADLINE"), QStringLiteral("700")}});
        QSslSocket socket;
        QElapsedTimer since;
        // connectToHost opens the TCP connection only and doesn't start TLS, so the server waits
        // for a handshake that never comes.
        if (stage == QLatin1String("tcp")) {
            socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            QVERIFY(socket.waitForConnected(5000));
        } else {
            QVERIFY(openTls(socket));
        }
        const QByteArray get = "GET /login HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n";
        if (stage == QLatin1String("answered")) {
            socket.write(get);
            QByteArray answer;
            // Reads to the end of the page first, so the clock starts on a connection that is idle
            // after a finished answer.
            while (!answer.contains("</html>") && socket.waitForReadyRead(5000))
                answer += socket.readAll();
            QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(200).constData());
        }
        since.start();
        // the trickle sends well within the idle timeout: only the request's deadline cuts it
        for (int i = 0; socket.state() == QAbstractSocket::ConnectedState && since.elapsed() < limitMs + 3000; ++i) {
            // One byte goes out in each pass of about 100 ms. The 64 bytes of the request would
            // need more than 6 seconds, far past the 700 ms deadline, while the gaps stay well
            // under the idle timeout of 1000 ms.
            if (stage == QLatin1String("trickle") && i < get.size()) {
                socket.write(get.mid(i, 1));
                socket.flush();
            }
            // Paces the loop and lets the socket notice that the server closed it, as there is no
            // event loop running here.
            socket.waitForDisconnected(100);
        }
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // The lower bound shows that the connection was not cut at once. It is three quarters of
        // the limit because the server's clock may start before this one. For the trickle the
        // window is 525 to 2200 ms, which a request allowed to go on would overrun.
        QVERIFY2(since.elapsed() >= limitMs * 3 / 4 && since.elapsed() < limitMs + 1500,
                 qPrintable(QStringLiteral("closed after %1 ms").arg(since.elapsed())));
    }

    // Sockets closed by their timeouts are freed: once the allocator has settled (a round or
    // two), further rounds of idle connections leave the server's memory where it was. A socket
    // kept would cost about 80 kB, 8 MB a round.
    void idleSocketsAreFreed()
    {
        // All the sockets come from one address, so the cap per address is raised well above 100.
        startLimitedServer({{QStringLiteral("PLANNING_WEB_IDLE_TIMEOUT"), QStringLiteral("2000")},
                            {QStringLiteral("PLANNING_WEB_MAX_CONNECTIONS_PER_PEER"), QStringLiteral("1000")}});
        constexpr int Sockets = 100;
        const qint64 quiet = limitedServerRssKb();
        std::vector<qint64> open;
        std::vector<qint64> closed;
        for (int round = 0; round < 4; ++round) {
            // Declared inside the loop, so each round starts with new sockets and the old ones are
            // gone by then.
            std::vector<std::unique_ptr<QSslSocket>> sockets;
            int encrypted = 0;
            for (int i = 0; i < Sockets; ++i) {
                sockets.push_back(std::make_unique<QSslSocket>());
                sockets.back()->setSslConfiguration(m_tls);
                // The handshakes run side by side in the event loop. Waiting for them one at a
                // time could let the first sockets reach the idle timeout before the last one is
                // open.
                connect(sockets.back().get(), &QSslSocket::encrypted, this, [&encrypted] { ++encrypted; });
                sockets.back()->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(m_port),
                                                       QStringLiteral("localhost"));
            }
            QTRY_COMPARE_WITH_TIMEOUT(encrypted, Sockets, 30000);
            // Measured while all 100 connections are open; the value for after they closed is
            // taken below.
            open.push_back(limitedServerRssKb());
            // Nobody closes the sockets on this side: they become unconnected only when the
            // server's idle timeout of 2 seconds ends them.
            QTRY_VERIFY_WITH_TIMEOUT(
                std::all_of(sockets.begin(), sockets.end(),
                            [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; }),
                10000);
            QTest::qWait(100);
            closed.push_back(limitedServerRssKb());
        }
        qInfo() << "RSS kB quiet" << quiet << "with" << Sockets << "idle sockets" << open << "after they closed"
                << closed;
        // 16 MB for 100 sockets allows about 160 kB each, twice the usual cost.
        QVERIFY2(open[0] - quiet < 16 * 1024, "idle sockets cost more than expected");
        // Compared with the end of the second round, not with the quiet start, since the allocator
        // keeps some memory after its first use. Two rounds of sockets that were kept would add
        // about 16 MB, four times the 4 MB allowed.
        QVERIFY2(closed.back() - closed[1] < 4 * 1024, "closed sockets were not freed");
    }

    // Past the rate, a login is refused at once without a password check; the pages go on
    // loading and the login works again a moment later.
    void loginFloodIsRefusedBeyondItsRate()
    {
        startLimitedServer({{QStringLiteral("PLANNING_WEB_LOGIN_RATE"), QStringLiteral("2")}});
        // Fetched once before the flood, so the logins need no page of their own and all go out
        // together.
        const QString token = formToken();
        constexpr int Logins = 12;
        QElapsedTimer flood;
        flood.start();
        std::vector<std::unique_ptr<QNetworkAccessManager>> nams;
        QList<QNetworkReply *> replies;
        for (int i = 0; i <= Logins; ++i) {
            // A manager opens only a few connections to one host at a time and would queue the
            // rest. One for each request sends all 13 at once.
            nams.push_back(std::make_unique<QNetworkAccessManager>());
            if (i == Logins) // a page among the logins
                replies << send(*nams.back(), "GET", QStringLiteral("/login"),
                                {{QStringLiteral("__Host-csrf"), token}});
            else
                replies << send(*nams.back(), "POST", QStringLiteral("/login"),
                                {{QStringLiteral("__Host-csrf"), token}},
                                formBody({{"csrf", token},
                                          {"operador", QStringLiteral("ANA")},
                                          {"senha", QStringLiteral("senha da Ana")}}),
                                {{"Origin", origin().toUtf8()}});
        }
        const QList<Response> responses = answers(replies);
        const double seconds = double(flood.elapsed()) / 1000;
        int checked = 0;
        int busy = 0;
        // The page is the last reply and is left out here. A login must end in one of two ways, a
        // session or the busy page with 503; anything else breaks the sum below.
        for (int i = 0; i < Logins; ++i) {
            if (responses[i].status == 303)
                ++checked;
            else if (responses[i].status == 503
                     && QString::fromUtf8(responses[i].body)
                            .contains(QStringLiteral("Servidor ocupado, tente novamente")))
                ++busy;
        }
        QCOMPARE(checked + busy, Logins);
        // Two logins may pass at once, then two more per second, and one is added for rounding. If
        // the flood took 1.5 seconds, at most 2 + 3 + 1 = 6 may have been checked. The lower bound
        // shows that the limit still lets its share through.
        QVERIFY2(checked >= 2 && checked <= 2 + int(seconds * 2) + 1,
                 qPrintable(QStringLiteral("%1 checked in %2 s").arg(checked).arg(seconds)));
        QCOMPARE(responses[Logins].status, 200);
        // At 2 per second, 600 ms is enough for one more login.
        QTest::qWait(600);
        QCOMPARE(postLogin(QStringLiteral("ANA"), QStringLiteral("senha da Ana")).status, 303);
    }

    // A flood of logins from 127.0.0.2 uses up that address's allowance, not the board's: a
    // login from 127.0.0.1 still gets its check. A browser that logged in before, showing its
    // device cookie, gets one even when its own address has none left.
    void loginAllowanceIsPerAddress()
    {
        startLimitedServer({{QStringLiteral("PLANNING_WEB_LOGIN_RATE"), QStringLiteral("2")}});
        // A normal login first, to get the device cookie used at the end.
        const Response first = postLogin(QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
        QCOMPARE(first.status, 303);
        QString device;
        for (const QByteArray &c : first.cookies) {
            if (c.startsWith("__Host-dispositivo="))
                device = cookieValue(c);
        }
        QVERIFY(!device.isEmpty());
        // Unlike the session, the device has to be remembered after the browser closes, so there
        // must be a cookie with a lifetime.
        QVERIFY(first.cookies.join('\n').contains("Max-Age="));

        const QString token = formToken();
        // guesses at another operator: ANA's own count stays clear, only the allowance is tested
        const QByteArray body =
            formBody({{"csrf", token}, {"operador", QStringLiteral("NINGUEM")}, {"senha", QStringLiteral("errada")}});
        // Written out by hand because it goes through openTls, which can choose the source
        // address. "Connection: close" makes the server end the connection after its answer, and
        // that is how the reading loop below knows it is complete.
        const QByteArray post = "POST /login HTTP/1.1\r\nHost: localhost:" + QByteArray::number(m_port)
            + "\r\nOrigin: " + origin().toUtf8() + "\r\nCookie: __Host-csrf=" + token.toUtf8()
            + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // Both are shared with the flood threads, hence atomic.
        std::atomic<bool> stop = false;
        std::atomic<int> busy = 0;
        std::vector<std::thread> flood;
        for (int i = 0; i < 4; ++i) {
            // Each thread opens a new connection for each guess and goes on until told to stop. A
            // connection that fails is simply tried again, and only answers with 503 are counted.
            flood.emplace_back([&] {
                while (!stop) {
                    QSslSocket s;
                    if (!openTls(s, QStringLiteral("127.0.0.2")))
                        continue;
                    s.write(post);
                    QByteArray answer;
                    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000))
                        answer += s.readAll();
                    if (answer.startsWith("HTTP/1.1 503"))
                        ++busy;
                }
            });
        }
        // Gives the flood time to use up its allowance before the first login from the other
        // address.
        QTest::qWait(500);
        int checked = 0;
        for (int i = 0; i < 4; ++i) {
            checked += postLogin(QStringLiteral("ANA"), QStringLiteral("senha da Ana")).status == 303;
            QTest::qWait(400);
        }
        // The threads are stopped and joined before anything is checked: a failing check returns
        // from the function, and destroying a thread that is still running would end the whole
        // program.
        stop = true;
        for (std::thread &t : flood)
            t.join();
        // Without a refusal the flood never reached its limit, and the four logins would prove
        // nothing.
        QVERIFY2(busy > 0, "the flood never went past its address's allowance");
        QCOMPARE(checked, 4);

        // 127.0.0.1's own allowance used up at once; the device cookie still gets its check
        std::vector<std::unique_ptr<QNetworkAccessManager>> nams;
        QList<QNetworkReply *> replies;
        for (int i = 0; i < 6; ++i) {
            nams.push_back(std::make_unique<QNetworkAccessManager>());
            // Six at once against an allowance of 2 per second, so some must be refused without a
            // check.
            replies << send(
                *nams.back(), "POST", QStringLiteral("/login"), {{QStringLiteral("__Host-csrf"), token}},
                formBody({{"csrf", token}, {"operador", QStringLiteral("ANA")}, {"senha", QStringLiteral("errada")}}),
                {{"Origin", origin().toUtf8()}});
        }
        const QList<Response> spent = answers(replies);
        // Confirms that the address has nothing left at this moment, which is what gives the next
        // login its meaning.
        QVERIFY(std::any_of(spent.begin(), spent.end(), [](const Response &r) { return r.status == 503; }));
        // Sent straight away from the same address; the only difference is the device cookie.
        const Response withDevice = request(
            "POST", QStringLiteral("/login"),
            {{QStringLiteral("__Host-csrf"), token}, {QStringLiteral("__Host-dispositivo"), device}},
            formBody({{"csrf", token}, {"operador", QStringLiteral("ANA")}, {"senha", QStringLiteral("senha da Ana")}}),
            {{"Origin", origin().toUtf8()}});
        QCOMPARE(withDevice.status, 303);
    }

    // With the board's certificate set, the metrics are served over HTTPS only.
    void metricsOverTheBoardsCertificate()
    {
        QNetworkAccessManager nam;
        QNetworkRequest req(QUrl(QStringLiteral("https://localhost:%1/metrics").arg(m_metricsPort)));
        // Trusting only the test CA, the request succeeds only if the metrics use the board's
        // certificate.
        req.setSslConfiguration(m_tls);
        const Response r = answers({nam.get(req)}).first();
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.contains("planning_calls_total{module=\"Session\",method=\"login\""));

        QTcpSocket plain;
        plain.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_metricsPort));
        QVERIFY(plain.waitForConnected(5000));
        plain.write("GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n");
        // It doesn't matter whether the server answers or just closes the connection, as long as
        // no figures come over plain HTTP.
        plain.waitForReadyRead(2000);
        QVERIFY(!plain.readAll().contains("planning_calls_total"));
    }

    void approvalLogAsCsv()
    {
        const QString session = loginAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
        const Response r =
            request("GET", QStringLiteral("/log.csv?mes=2024-03"), {{QStringLiteral("__Host-sessao"), session}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.headers.value("content-type"), QByteArray("text/csv; charset=utf-8"));
        QCOMPARE(r.headers.value("content-disposition"),
                 QByteArray("attachment; filename=\"log-aprovacao-2024-03.csv\""));
        // The byte order mark tells spreadsheet programs that the file is UTF-8. The header has to
        // follow it directly, and mid(3) below skips it.
        QVERIFY(r.body.startsWith("\xEF\xBB\xBF"
                                  "Filial;"));
        const QStringList lines = QString::fromUtf8(r.body.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4); // the header and 0002's three entries; none of Recife
        // The note starts with '=', which a spreadsheet would run as a formula, so an apostrophe
        // is put in front. Because the note has quotes in it, the field is quoted and the quotes
        // are doubled.
        QCOMPARE(lines[1],
                 QStringLiteral("0002;Campinas;ALM01;Almoço;03/2024;Aprovação;LIA;Lia Campinas;"
                                "18/02/2024 08:00:00;18/02/2024 07:59:00;\"'=HYPERLINK(\"\"x\"\")\";"));
        // The client's time was NULL and leaves an empty field. "+1; -2" gets the apostrophe and,
        // because of its semicolon, quotes; "@SUM(A1)" needs the apostrophe only.
        QCOMPARE(lines[2],
                 QStringLiteral("0002;Campinas;ALM01;Almoço;03/2024;Cancelamento;LIA;Lia Campinas;"
                                "19/02/2024 08:00:00;;\"'+1; -2\";'@SUM(A1)"));
        // An ordinary note gets no apostrophe, only the quoting. The name keeps its < and >, since
        // a CSV file is not HTML.
        QCOMPARE(lines[3],
                 QStringLiteral("0002;Campinas;ALM01;Almoço;03/2024;Aprovação;ANA;Ana <Teste>;"
                                "20/02/2024 14:33:00;20/02/2024 14:32:00;\"troca \"\"feijão\"\"\";"));
        // another group's month: the header only
        const Response north = request("GET", QStringLiteral("/log.csv?mes=2024-03&grupo=NORTE"),
                                       {{QStringLiteral("__Host-sessao"), session}});
        // One line break is the header's own. The file is still valid, and the entries of Recife
        // are not in it.
        QCOMPARE(QString::fromUtf8(north.body.mid(3)).count(QStringLiteral("\r\n")), 1);
    }

    void changedAfterApprovalIsShown()
    {
        // headquarters changes an item of the approved lunch after the approval
        fixture().storage().exec(QStringLiteral("UPDATE ITEMCARD SET QTREFEICAO = QTREFEICAO + 1"
                                                " WHERE CDFILIAL = '0002' AND CDSERVFILI = 'ALM01'"));
        const QString session = loginAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
        const Response r =
            request("GET", QStringLiteral("/?mes=2024-03"), {{QStringLiteral("__Host-sessao"), session}});
        const auto rows = boardCells(r.body);
        // The approval stands and the notice is added to it. The dinner is checked as well: it was
        // never approved, so it can't have changed after an approval.
        QCOMPARE(rows.at(QStringLiteral("0002 ALM01")).at("situacao"),
                 QStringLiteral("Aprovado · Alterado após aprovação"));
        QCOMPARE(rows.at(QStringLiteral("0002 JAN01")).at("situacao"), QStringLiteral("Data limite vencida"));
        QVERIFY2(r.body.contains(" 1 com restrição contratual; 1 alterado(s) após aprovação</span></p>"),
                 r.body.constData());
    }

    void approvalOnBehalfIsNamed()
    {
        // ANA's approval of 20/02, made as LIA's substitute
        server::Storage &db = fixture().storage();
        // In the fixture this matches one entry, since the other approvals in the log are LIA's
        // and CAIO's.
        db.exec(
            QStringLiteral("UPDATE LOGAPROVCARD SET CDOPEREMNOME = 'LIA' WHERE CDOPERADOR = 'ANA' AND IDACAO = 'A'"));
        const QString session = loginAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
        const QMap<QString, QString> cookies{{QStringLiteral("__Host-sessao"), session}};
        const auto rows = boardCells(request("GET", QStringLiteral("/?mes=2024-03"), cookies).body);
        // The board names both people in full, while the CSV below gives only the code of the
        // person represented.
        QCOMPARE(rows.at(QStringLiteral("0002 ALM01")).at("aprovado-por"),
                 QStringLiteral("ANA - Ana &lt;Teste&gt; (em nome de LIA - Lia Campinas)"));
        const QString csv = QString::fromUtf8(request("GET", QStringLiteral("/log.csv?mes=2024-03"), cookies).body);
        QVERIFY2(csv.contains(QStringLiteral(";Aprovação;ANA;Ana <Teste> (em nome de LIA);")), qPrintable(csv));
        db.exec(QStringLiteral("UPDATE LOGAPROVCARD SET CDOPEREMNOME = NULL"));
    }

    // Seven menus of one branch, three to a page: the pages are read by their keys, the
    // summary counts the whole month whatever page is shown.
    void pagesFollowTheirKeys()
    {
        QStringList services, menus;
        // The seven menus cover three states: 1 and 2 approved, 3 past its limit, 4 to 7 still
        // pending with a limit far ahead. That gives the 2, 1 and 4 expected in the summary.
        for (int i = 1; i <= 7; ++i) {
            services << QStringLiteral("('0001', 'S%1', 'Serviço %1')").arg(i);
            // the first two approved, the third past its limit
            menus << QStringLiteral("('0001', 'S%1', '2024-03-01', '%2', %3, %4)")
                         .arg(i)
                         .arg(i == 3 ? QStringLiteral("2024-02-25") : QStringLiteral("2999-12-25"))
                         .arg(i <= 2 ? QStringLiteral("'2024-02-20T10:00:00'") : QStringLiteral("NULL"))
                         .arg(i <= 2 ? QStringLiteral("'ANA'") : QStringLiteral("NULL"));
        }
        // The limited server starts without the Company data, so the branch, ANA's right to it,
        // the cost type, the group and the services are all made here, with the rows that others
        // refer to first.
        startLimitedServer({{QStringLiteral("PLANNING_WEB_PAGE_SIZE"), QStringLiteral("3")}},
                           {"INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz')",
                            "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'ANA')",
                            "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('01', 'Custo médio')",
                            "INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('MATR', 'Matriz')",
                            "INSERT INTO FILIGRUP (CDGRUPFILI, CDFILIAL) VALUES ('MATR', '0001')",
                            "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES " + services.join(", "),
                            "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI, DTAPROCARDFILI,"
                            " CDOPERAPROCARDFILI) VALUES "
                                + menus.join(", ")});
        const QMap<QString, QString> ana{
            {QStringLiteral("__Host-sessao"), loginAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"))}};
        // Finds a link by its id and gives its address as a browser would use it, with &amp;
        // turned back into &. Empty when the page doesn't have the link, which is how the tests
        // see that there is no further page.
        const auto link = [](const QByteArray &body, const char *id) {
            static const QRegularExpression href(QStringLiteral("<a id=\"([a-z]+)\" href=\"([^\"]*)\">"));
            for (auto m = href.globalMatch(QString::fromUtf8(body)); m.hasNext();) {
                const auto found = m.next();
                if (found.captured(1) == QLatin1String(id))
                    return found.captured(2).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            }
            return QString();
        };
        // boardCells sorts its rows, so this tells which services are on the page but not in what
        // order they are shown.
        const auto servicesOf = [](const QByteArray &body) {
            QStringList out;
            for (const auto &[key, cells] : boardCells(body))
                out << key.section(QLatin1Char(' '), 1);
            return out.join(QLatin1Char(','));
        };

        const Response first = request("GET", QStringLiteral("/?mes=2024-03&tipo=01"), ana);
        QCOMPARE(first.status, 200);
        QCOMPARE(servicesOf(first.body), QStringLiteral("S1,S2,S3"));
        QVERIFY(link(first.body, "anterior").isEmpty() && link(first.body, "primeira").isEmpty());
        // the summary is the month's, not the page's; the page's own line counts its lines
        QVERIFY2(first.body.contains("<tr data-grupo=\"\"><th>Todos os grupos</th><td class=\"cardapios\">7</td>"
                                     "<td class=\"aprovados\">2</td><td class=\"pendentes\">4</td>"
                                     "<td class=\"vencidos\">1</td>"),
                 first.body.constData());
        // The page holds the first three menus, two approved and one overdue, so its own line has
        // no pending ones although the month has four.
        QVERIFY(first.body.contains("<span id=\"resumo\">3 cardápios: 2 aprovados, 0 pendentes, 1 com data"));
        // the links keep the filter, the cost type included
        QVERIFY2(link(first.body, "proxima").startsWith(QStringLiteral("/?mes=2024-03&tipo=01&apos=")),
                 qPrintable(link(first.body, "proxima")));

        // Follows the page's own link rather than building a key, so the links and the reading of
        // them are tested together.
        const Response second = request("GET", link(first.body, "proxima"), ana);
        QCOMPARE(servicesOf(second.body), QStringLiteral("S4,S5,S6"));
        QVERIFY(!link(second.body, "anterior").isEmpty() && !link(second.body, "primeira").isEmpty());
        const Response last = request("GET", link(second.body, "proxima"), ana);
        QCOMPARE(servicesOf(last.body), QStringLiteral("S7"));
        QVERIFY(link(last.body, "proxima").isEmpty());
        // Going back from the last page gives the full page before it, S4 to S6, not the three
        // rows that end with S7.
        QCOMPARE(servicesOf(request("GET", link(last.body, "anterior"), ana).body), QStringLiteral("S4,S5,S6"));
        const Response backToFirst = request("GET", link(second.body, "anterior"), ana);
        QCOMPARE(servicesOf(backToFirst.body), QStringLiteral("S1,S2,S3"));
        // Arriving at the first page from behind must look the same as opening it: nothing before
        // it, and a link onwards.
        QVERIFY(link(backToFirst.body, "anterior").isEmpty());
        QVERIFY(!link(backToFirst.body, "proxima").isEmpty());

        // a key past the last menu: an empty page that says so, and the way back
        // a key as the links carry it: base64url of branch, unit separator, service
        const auto key = [](const QByteArray &plain) {
            // The URL alphabet without padding has no '+', '/' or '=', so a key can go into a
            // query without being escaped.
            return QString::fromLatin1(plain.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        // ZZZZZ sorts after S7, so the key is well formed but nothing follows it. Z is not a
        // hexadecimal digit, so the \x1f escape ends where it should; a service starting with A to
        // F would become part of it.
        const QString pastTheEnd = key("0001\x1fZZZZZ");
        const Response beyond = request("GET", QStringLiteral("/?mes=2024-03&apos=") + pastTheEnd, ana);
        QCOMPARE(beyond.status, 200);
        QVERIFY(boardCells(beyond.body).empty());
        QVERIFY(beyond.body.contains("Não há cardápios a partir deste ponto"));
        QVERIFY(!link(beyond.body, "primeira").isEmpty());
        // The summary still counts all seven menus, even though the page has none.
        QVERIFY(beyond.body.contains("<td class=\"cardapios\">7</td>"));

        // keys no link of the board holds
        const QString noSeparator = key("0001S1");
        // A branch of six characters, where the codes of the fixture have four.
        const QString longBranch = key("000001\x1fS1");
        // In order: characters outside base64, an empty key, a key without the separator, a branch
        // that is too long, both directions at once, and a key far longer than any the links
        // carry. Each must be refused with 400 and not silently show the first page.
        for (const QString &query :
             {QStringLiteral("apos=!!!"), QStringLiteral("apos="), QStringLiteral("antes=") + noSeparator,
              QStringLiteral("apos=") + longBranch, QStringLiteral("apos=%1&antes=%1").arg(pastTheEnd),
              QStringLiteral("apos=") + QString(100, QLatin1Char('A'))}) {
            const Response bad = request("GET", QStringLiteral("/?mes=2024-03&") + query, ana);
            QVERIFY2(bad.status == 400, qPrintable(query));
            QVERIFY2(bad.body.contains("Página inválida: use os links do painel ou volte à primeira página."),
                     qPrintable(query));
        }
    }

    // The summary against a plain count of the same menus, per group and in all.
    void summaryIsTheMonthsCount()
    {
        const QMap<QString, QString> ana{
            {QStringLiteral("__Host-sessao"), loginAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"))}};
        const QByteArray body = request("GET", QStringLiteral("/?mes=2024-03"), ana).body;
        // Counts the menus straight from the tables with nothing of the board's own logic. The
        // first half gives a row for each group and the second the whole month under an empty
        // code, as the board marks its total row. For ANA that is SUL with 2 menus and 1 approved,
        // MATR with 1 and 0, and the total with 3 and 1.
        QSqlQuery q = fixture().storage().exec(QStringLiteral(
            "SELECT COALESCE(fg.CDGRUPFILI, ''), COUNT(*), SUM(CASE WHEN c.DTAPROCARDFILI IS NOT NULL THEN 1 ELSE 0 END)"
            " FROM CARDMES c JOIN FILIOPER fo ON fo.CDFILIAL = c.CDFILIAL AND fo.CDOPERADOR = 'ANA'"
            " LEFT JOIN FILIGRUP fg ON fg.CDFILIAL = c.CDFILIAL WHERE c.DTMESCARD = '2024-03-01'"
            " GROUP BY fg.CDGRUPFILI"
            " UNION ALL SELECT '', COUNT(*), SUM(CASE WHEN c.DTAPROCARDFILI IS NOT NULL THEN 1 ELSE 0 END)"
            " FROM CARDMES c JOIN FILIOPER fo ON fo.CDFILIAL = c.CDFILIAL AND fo.CDOPERADOR = 'ANA'"
            " WHERE c.DTMESCARD = '2024-03-01'"));
        int rows = 0;
        while (q.next()) {
            const QString expected =
                QStringLiteral("<tr data-grupo=\"%1\"><th>[^<]*</th><td class=\"cardapios\">%2</td>"
                               "<td class=\"aprovados\">%3</td>")
                    .arg(q.value(0).toString())
                    .arg(q.value(1).toInt())
                    .arg(q.value(2).toInt());
            QVERIFY2(QRegularExpression(expected).match(QString::fromUtf8(body)).hasMatch(), qPrintable(expected));
            ++rows;
        }
        // Makes sure the loop compared something: a query without rows would otherwise pass.
        QCOMPARE(rows, 3); // SUL, MATR and the whole
        // NORTE holds none of ANA's branches and is not counted
        QVERIFY(!body.contains("data-grupo=\"NORTE\""));
    }

    // Pages are made on several database connections at once: while one request waits on a
    // lock of the table it reads, another is answered.
    void requestsAreServedConcurrently()
    {
        if (backend() != QLatin1String("postgres"))
            QSKIP("a reader waits on a lock only on PostgreSQL (SQLite's readers never wait, in WAL mode)");
        // The login has to come before the lock, so that only the board's page can be held up by
        // it.
        const QMap<QString, QString> ana{
            {QStringLiteral("__Host-sessao"), loginAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"))}};
        server::Storage &db = fixture().storage();
        // The transaction keeps the lock until the ROLLBACK below, on a connection that is not one
        // of the server's.
        db.exec(QStringLiteral("BEGIN"));
        db.exec(QStringLiteral("LOCK TABLE GRUPFILI IN ACCESS EXCLUSIVE MODE")); // the board's group list reads it
        QNetworkAccessManager boardClient, logClient;
        QNetworkReply *page = send(boardClient, "GET", QStringLiteral("/?mes=2024-03"), ana);
        // Lets the board's request reach the locked table before the second one is sent. Two
        // managers keep the requests on separate connections.
        QTest::qWait(300);
        QNetworkReply *log = send(logClient, "GET", QStringLiteral("/log.csv?mes=2024-03"), ana);
        QTRY_VERIFY_WITH_TIMEOUT(log->isFinished(), 8000);
        // Noted while the lock is still held but checked only after the ROLLBACK, so a failure
        // here can't leave the table locked.
        const bool pageWaited = !page->isFinished();
        db.exec(QStringLiteral("ROLLBACK"));
        const QList<Response> answered = answers({page, log});
        QVERIFY(pageWaited);
        QCOMPARE(answered[1].status, 200);
        QCOMPARE(answered[0].status, 200);
        // The page that had to wait comes out complete, not cut short or as an error.
        QCOMPARE(boardCells(answered[0].body).size(), std::size_t(3));
    }

    // A substitute sees the delegator's branches on the days of the delegation only, and not
    // once it was ended.
    void delegatedBranchesWhileInForce_data()
    {
        // The days are offsets from today, so the rows stay true whenever the test runs. Both ends
        // are included: 0 to 0 is in force, -5 to -1 no longer and 1 to 5 not yet. The last row
        // has today within its days but was ended by hand.
        QTest::addColumn<int>("firstDay"); // from today
        QTest::addColumn<int>("lastDay");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("shown");
        QTest::newRow("its only day") << 0 << 0 << false << true;
        QTest::newRow("its last day") << -5 << 0 << false << true;
        QTest::newRow("the day after") << -5 << -1 << false << false;
        QTest::newRow("the day before") << 1 << 5 << false << false;
        QTest::newRow("ended early") << -1 << 5 << true << false;
    }
    void delegatedBranchesWhileInForce()
    {
        QFETCH(int, firstDay);
        QFETCH(int, lastDay);
        QFETCH(bool, ended);
        QFETCH(bool, shown);
        server::Storage &db = fixture().storage();
        const QDate today = QDate::currentDate();
        // An invalid QVariant is written as NULL, so the two columns about the end are either both
        // filled or both empty.
        db.exec(QStringLiteral("INSERT INTO DELEGACAO (CDOPERDELEG, CDOPERSUBST, DTINICIO, DTFIM, DSMOTIVO, CDOPERCRIA,"
                               " DTCRIACAO, DTENCERRAMENTO, CDOPERENCERRA) VALUES"
                               " ('LIA', 'CAIO', ?, ?, 'Férias', 'LIA', '2024-01-01T08:00:00', ?, ?)"),
                {today.addDays(firstDay), today.addDays(lastDay),
                 ended ? QVariant(QStringLiteral("2024-01-02T08:00:00")) : QVariant(),
                 ended ? QVariant(QStringLiteral("LIA")) : QVariant()});
        // The key is given by the database. This row was just inserted and is the newest, so MAX
        // finds it.
        db.exec(QStringLiteral("INSERT INTO DELEGFILIAL (NRDELEGACAO, CDFILIAL)"
                               " SELECT MAX(NRDELEGACAO), '0002' FROM DELEGACAO"));
        const QMap<QString, QString> caio{
            {QStringLiteral("__Host-sessao"), loginAs(QStringLiteral("CAIO"), QStringLiteral("senha do Caio"))}};
        const Response r = request("GET", QStringLiteral("/?mes=2024-03"), caio);
        const QString csv = QString::fromUtf8(request("GET", QStringLiteral("/log.csv?mes=2024-03"), caio).body);
        // Removed before the checks, so a row that fails doesn't leave its delegation to the next
        // one. Both answers were fetched before this.
        db.exec(QStringLiteral("DELETE FROM DELEGACAO"));
        QCOMPARE(r.status, 200);
        const auto rows = boardCells(r.body);
        // CAIO has one menu of his own in Recife; the two of 0002 for March come on top while the
        // delegation holds.
        QCOMPARE(rows.size(), std::size_t(shown ? 3 : 1));
        QCOMPARE(rows.count(QStringLiteral("0002 JAN01")), std::size_t(shown));
        QCOMPARE(r.body.contains("data-grupo=\"SUL\""), shown);
        // April exists only for 0002, so the month can be in the list only through the delegation.
        QCOMPARE(r.body.contains("<option value=\"2024-04\""), shown); // the delegator's months too
        QCOMPARE(csv.contains(QStringLiteral("0002;Campinas")), shown);
    }

private:
    // Directories of the shared servers, not of the limited ones.
    std::map<QString, QString> m_dirs; // per back-end
    // Port of the board that requests go to: the shared server's from initCase, or the limited
    // one's after startLimitedServer.
    int m_port = 0;
    int m_metricsPort = 0;
    QSslConfiguration m_tls;
    // Set only in cases that start a server of their own, and emptied by cleanup().
    std::unique_ptr<TestServer> m_limited;
};

QTEST_GUILESS_MAIN(tst_WebBoard)
#include "tst_web_board.moc"
