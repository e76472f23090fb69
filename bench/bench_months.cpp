// The web board's view over months (/meses) on the company of planning-server init --scale
// (2,000 branches of ten services, PLANNING_MONTHS_BRANCHES to change), as headquarters (every
// branch), for the group of the even branches (1,000 branches), on SQLite and, with
// PLANNING_TEST_PG, on PostgreSQL, side by side in one run:
//   - the page over HTTPS with the judgements kept (the usual case), against the same figures
//     read on a direct database connection (the floor: what the page adds to its query);
//   - the page just after the group's judgements were taken out (what the first visit after a
//     change of prices pays: every menu of the group worked out again);
//   - the same two once the company has twelve months of menus: the month init makes, copied
//     into the eleven before it (menus only, without items: they price at nothing).

#include "test_server.h"

#include "server/storage/storage.h"
#include "server/web/months_query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

const QString Group = QStringLiteral("PARES");
const QString Operator = QStringLiteral("MATRIZ");

int branches()
{
    const int n = qEnvironmentVariableIntValue("PLANNING_MONTHS_BRANCHES");
    return n > 0 ? n : 2000;
}

struct Answer {
    int status = 0;
    QByteArray body;
    QList<QByteArray> cookies;
};

class Board {
public:
    explicit Board(const QString &backend) : m_server(std::make_unique<TestServer>(backend))
    {
        if (!m_server->db().ok())
            throw std::runtime_error(m_server->db().error().toStdString());
        const QString dir = m_server->dir();
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
                       "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout",
                       dir + "/key.pem", "-out", dir + "/cert.pem"});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make a certificate");
        const CommandResult init =
            m_server->run({QStringLiteral("init"), QStringLiteral("--scale"), QString::number(branches())});
        if (init.exitCode != 0)
            throw std::runtime_error("init --scale failed: " + init.err.toStdString());
        const QString passwordFile = backend == QLatin1String("sqlite")
            ? m_server->db().sqlitePath() + QStringLiteral(".passwords")
            : dir + QLatin1Char('/') + m_server->db().postgresName() + QStringLiteral(".passwords");
        QFile file(passwordFile);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("no password file " + passwordFile.toStdString());
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(Operator.toLatin1() + ' '))
                m_password = QString::fromUtf8(line.mid(Operator.size() + 1)).trimmed();
        }
        m_server->setEnvironment(QStringLiteral("PLANNING_WEB_LISTEN"), QStringLiteral("127.0.0.1:0"));
        m_server->setEnvironment(QStringLiteral("PLANNING_WEB_CERT"), dir + QStringLiteral("/cert.pem"));
        m_server->setEnvironment(QStringLiteral("PLANNING_WEB_KEY"), dir + QStringLiteral("/key.pem"));
        m_server->addServeArguments({QStringLiteral("--web-port-file"), dir + QStringLiteral("/web.port")});
        m_server->process().setLogFile(QProcess::nullDevice());
        if (!m_server->start())
            throw std::runtime_error(m_server->error().toStdString());
        QFile port(dir + QStringLiteral("/web.port"));
        if (!port.open(QIODevice::ReadOnly))
            throw std::runtime_error("the server wrote no web port");
        m_port = port.readAll().trimmed().toInt();
        m_tls = QSslConfiguration::defaultConfiguration();
        m_tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_storage =
            std::make_unique<server::Storage>(m_server->db().settings(), QStringLiteral("bench-months-") + backend);
        logIn();
    }

    Answer get(const QString &pathAndQuery, const QMap<QByteArray, QByteArray> &headers = {},
               const QByteArray &post = {})
    {
        QNetworkRequest req(QUrl(QStringLiteral("https://localhost:%1%2").arg(m_port).arg(pathAndQuery)));
        req.setSslConfiguration(m_tls);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (auto it = headers.begin(); it != headers.end(); ++it)
            req.setRawHeader(it.key(), it.value());
        if (!m_session.isEmpty())
            req.setRawHeader("Cookie", m_session);
        QNetworkReply *reply = post.isNull() ? m_nam.get(req) : m_nam.post(req, post);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        for (const auto &[name, value] : reply->rawHeaderPairs())
            if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
                a.cookies += value.split('\n');
        delete reply;
        return a;
    }

    // The page of the group, timed; throws unless it shows the group's table.
    double pageSeconds()
    {
        QElapsedTimer t;
        t.start();
        const Answer a = get(QStringLiteral("/meses?grupo=") + Group);
        const double s = t.nsecsElapsed() / 1e9;
        if (a.status != 200 || !a.body.contains("<table id=\"meses\">"))
            throw std::runtime_error("the months page answered " + std::to_string(a.status));
        return s;
    }

    server::Storage &storage() { return *m_storage; }
    QDate last()
    {
        QSqlQuery q = m_storage->exec(QStringLiteral("SELECT MAX(DTMESCARD) FROM CARDMES"));
        return q.next() ? q.value(0).toDate() : QDate();
    }
    qint64 count(const QString &sql)
    {
        QSqlQuery q = m_storage->exec(sql);
        return q.next() ? q.value(0).toLongLong() : -1;
    }
    bool twelveMonths = false;

private:
    void logIn()
    {
        const Answer form = get(QStringLiteral("/login"));
        const QByteArray token = form.cookies.value(0).split(';').value(0).split('=').value(1);
        QUrlQuery body;
        body.addQueryItem(QStringLiteral("csrf"), QString::fromLatin1(token));
        body.addQueryItem(QStringLiteral("operador"), Operator);
        body.addQueryItem(QStringLiteral("senha"), QString::fromUtf8(QUrl::toPercentEncoding(m_password)));
        m_session = "__Host-csrf=" + token;
        const Answer a = get(QStringLiteral("/login"),
                             {{"Origin", QStringLiteral("https://localhost:%1").arg(m_port).toUtf8()},
                              {"Content-Type", "application/x-www-form-urlencoded"}},
                             body.toString(QUrl::FullyEncoded).toUtf8());
        for (const QByteArray &c : a.cookies)
            if (c.startsWith("__Host-sessao="))
                m_session = c.split(';').value(0);
        if (a.status != 303 || !m_session.startsWith("__Host-sessao="))
            throw std::runtime_error("the web login failed: " + std::to_string(a.status));
    }

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<server::Storage> m_storage;
    QNetworkAccessManager m_nam;
    QSslConfiguration m_tls;
    QString m_password;
    QByteArray m_session;
    int m_port = 0;
};

std::map<std::string, std::unique_ptr<Board>> boards;

Board *board(benchmark::State &state, const std::string &backend)
{
    if (backend == "postgres" && qEnvironmentVariableIsEmpty("PLANNING_TEST_PG")) {
        state.SkipWithError("PLANNING_TEST_PG is not set: no PostgreSQL");
        return nullptr;
    }
    auto &b = boards[backend];
    if (!b)
        b = std::make_unique<Board>(QString::fromStdString(backend));
    return b.get();
}

// The month init made, copied into the eleven before it, menus only, approval states kept.
void copyMonths(Board &b)
{
    const QDate last = b.last();
    for (int i = 1; i < server::web::MonthsShown; ++i) {
        const QDate month = last.addMonths(-i);
        b.storage().exec(
            QStringLiteral("INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI,"
                           " DTAPROCARDFILI, CDOPERAPROCARDFILI)"
                           " SELECT CDFILIAL, CDSERVFILI, %2, %2, CASE WHEN (CAST(CDFILIAL AS integer) + ?) % 4 = 0"
                           " THEN %1 END, CASE WHEN (CAST(CDFILIAL AS integer) + ?) % 4 = 0 THEN 'MATRIZ' END"
                           " FROM CARDMES WHERE DTMESCARD = ?")
                .arg(b.storage().dialect().typedPlaceholder(QStringLiteral("timestamp")),
                     b.storage().dialect().typedPlaceholder(QStringLiteral("date"))),
            {month, month.addDays(-5), i, month.addDays(-7).startOfDay(), i, last});
    }
    b.storage().exec(QStringLiteral("ANALYZE"));
    b.twelveMonths = true;
}

void setCounters(benchmark::State &state, Board &b)
{
    const QDate last = b.last();
    state.counters["menus"] =
        double(b.count(QStringLiteral("SELECT COUNT(*) FROM CARDMES m JOIN FILIGRUP fg ON fg.CDFILIAL = m.CDFILIAL"
                                      " AND fg.CDGRUPFILI = '%1' WHERE m.DTMESCARD > '%2'")
                           .arg(Group, last.addMonths(-server::web::MonthsShown).toString(Qt::ISODate))));
}

void prepare(Board &b, bool twelve)
{
    if (twelve && !b.twelveMonths)
        copyMonths(b);
    b.pageSeconds(); // every judgement kept
}

void page(benchmark::State &state, const std::string &backend, bool twelve)
{
    Board *b = board(state, backend);
    if (!b)
        return;
    prepare(*b, twelve);
    for (auto _ : state)
        state.SetIterationTime(b->pageSeconds());
    setCounters(state, *b);
}

void query(benchmark::State &state, const std::string &backend, bool twelve)
{
    Board *b = board(state, backend);
    if (!b)
        return;
    prepare(*b, twelve);
    const QDate last = b->last();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(server::web::monthFigures(b->storage(), Operator, Group, last));
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    setCounters(state, *b);
}

void cold(benchmark::State &state, const std::string &backend, bool twelve)
{
    Board *b = board(state, backend);
    if (!b)
        return;
    prepare(*b, twelve);
    for (auto _ : state) {
        b->storage().exec(QStringLiteral("DELETE FROM CARDMESIND WHERE CDFILIAL IN"
                                         " (SELECT CDFILIAL FROM FILIGRUP WHERE CDGRUPFILI = ?)"),
                          {Group});
        state.SetIterationTime(b->pageSeconds());
    }
    setCounters(state, *b);
}

#define MONTHS_BENCH(name, fn, backend, twelve, iterations)                                                            \
    void name(benchmark::State &state) { fn(state, backend, twelve); }                                                 \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(iterations)

MONTHS_BENCH(BM_MonthsPage_OneMonth_Sqlite, page, "sqlite", false, 20);
MONTHS_BENCH(BM_MonthsQuery_OneMonth_Sqlite, query, "sqlite", false, 20);
MONTHS_BENCH(BM_MonthsPageCold_OneMonth_Sqlite, cold, "sqlite", false, 1);
MONTHS_BENCH(BM_MonthsPage_OneMonth_Postgres, page, "postgres", false, 20);
MONTHS_BENCH(BM_MonthsQuery_OneMonth_Postgres, query, "postgres", false, 20);
MONTHS_BENCH(BM_MonthsPageCold_OneMonth_Postgres, cold, "postgres", false, 1);
MONTHS_BENCH(BM_MonthsPage_TwelveMonths_Sqlite, page, "sqlite", true, 20);
MONTHS_BENCH(BM_MonthsQuery_TwelveMonths_Sqlite, query, "sqlite", true, 20);
MONTHS_BENCH(BM_MonthsPage_TwelveMonths_Postgres, page, "postgres", true, 20);
MONTHS_BENCH(BM_MonthsQuery_TwelveMonths_Postgres, query, "postgres", true, 20);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    boards.clear();
    return 0;
}
