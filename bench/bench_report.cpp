// 50,000 log rows (100 services of 500 events) laid out and written to PDF by the report
// pack, page by page, against the same query written straight to a CSV file. One iteration
// runs both, so the ratios come from one run; peak memory is the process's high-water mark,
// reset before each part (Linux /proc/self/clear_refs).

#include "host/db/dtm_db_geral.h"
#include "host/report/report_data.h"
#include "host/ui/report/report_painter.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

using namespace host::report;

namespace {

const char *kSql =
    "SELECT CDSERVFILI, NMSERVICO, IDACAO, CDOPERADOR, DTSERVIDOR, DSOBS FROM LOG ORDER BY CDSERVFILI, NRLOG";

QByteArray definition()
{
    return QByteArray(
               R"({"format": "planning-report", "version": 1, "title": "Log de aprovação", "orientation": "landscape",
      "sections": [{"query": {"sql": ")")
        + kSql + R"("},
        "groups": [{"field": "CDSERVFILI", "header": "Serviço {CDSERVFILI} - {NMSERVICO}", "footer": "Eventos: {count}"}],
        "columns": [{"field": "IDACAO", "label": "Evento", "width": 20}, {"field": "CDOPERADOR", "label": "Operador", "width": 30},
                    {"field": "DTSERVIDOR", "label": "Hora do servidor", "width": 40, "type": "datetime"},
                    {"field": "DSOBS", "label": "Observação", "width": 120}],
        "footer": "Total de eventos: {count}"}]})";
}

long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmHWM:   20480 kB" loses its six-character tag and the padding, and the part
    // before the next space gives 20480. An unreadable file or a missing line gives 0.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

long currentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Sets VmHWM back to the current resident size. QFile buffers the byte, which goes out when f
// closes on return, so the reset is done before the caller takes its baseline.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Fixture {
    QTemporaryDir dir;
    host::TdtmDBGeral db;
    Fixture()
    {
        const QString file = dir.filePath(QStringLiteral("log.sqlite"));
        {
            QSqlDatabase w = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
            w.setDatabaseName(file);
            w.open();
            QSqlQuery q(w);
            q.exec(QStringLiteral(
                "CREATE TABLE LOG (NRLOG INTEGER PRIMARY KEY, CDSERVFILI TEXT, NMSERVICO TEXT, IDACAO TEXT,"
                " CDOPERADOR TEXT, DTSERVIDOR TEXT, DSOBS TEXT)"));
            q.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)"
                " INSERT INTO LOG SELECT i, printf('%05d', (i - 1) / 500 + 1), 'Serviço ' || ((i - 1) / 500 + 1),"
                " CASE i % 3 WHEN 0 THEN 'Retirada' ELSE 'Aprovação' END, 'OPERADOR' || (i % 7),"
                " '2024-03-15T14:32:05', 'Observação da aprovação número ' || i FROM n"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
        db.open(host::TdtmDBGeral::Config::sqlite(file));
    }
};

void BM_LogReport50kPdfVsCsv(benchmark::State &state)
{
    // Static, so the table is filled once even if the benchmark function is entered again, and
    // outside the timed parts.
    static Fixture fixture;
    const ReportDefinition def = ReportDefinition::parse(definition(), QStringLiteral("BENCH.QR2"));
    const ReportParams params;
    const RunContext context{def.title, QStringLiteral("BENCH"), QDateTime::currentDateTime()};
    double pdfSeconds = 0, csvSeconds = 0;
    long pdfPeak = 0, csvPeak = 0, base = 0;
    int pages = 0;
    for (auto _ : state) {
        const QString pdf = fixture.dir.filePath(QStringLiteral("log.pdf"));
        const QString csv = fixture.dir.filePath(QStringLiteral("log.csv"));
        // The reset comes before the baseline; each peak is then the growth above what was
        // resident when its part began.
        resetPeak();
        base = currentKb();
        QElapsedTimer t;
        t.start();
        host::writeReportPdf(pdf, def, params, context, sqlCursors(def, params, fixture.db), [&](int done, int) {
            pages = done;
            return true;
        });
        pdfSeconds = t.nsecsElapsed() / 1e9;
        pdfPeak = peakKb() - base;

        // Memory the PDF part left resident is counted in this new baseline, not in the CSV's
        // growth.
        resetPeak();
        base = currentKb();
        t.restart();
        {
            // The block ends before the clock is read: s, declared after out, is destroyed first
            // and flushes into the still open file, so the time includes the last write.
            QFile out(csv);
            out.open(QIODevice::WriteOnly);
            QTextStream s(&out);
            QSqlQuery q(fixture.db.database());
            // Forward-only lets the driver drop rows already read instead of caching the whole
            // result.
            q.setForwardOnly(true);
            q.exec(QString::fromLatin1(kSql));
            while (q.next())
                s << q.value(0).toString() << ';' << q.value(2).toString() << ';' << q.value(3).toString() << ';'
                  << q.value(4).toString() << ';' << q.value(5).toString() << "\r\n";
        }
        csvSeconds = t.nsecsElapsed() / 1e9;
        csvPeak = peakKb() - base;
        // Only the two measured parts count as iteration time, not the resets and baseline reads
        // between them.
        state.SetIterationTime(pdfSeconds + csvSeconds);
    }
    state.counters["pages"] = pages;
    state.counters["pdf_s"] = pdfSeconds;
    state.counters["csv_s"] = csvSeconds;
    state.counters["time_ratio"] = csvSeconds > 0 ? pdfSeconds / csvSeconds : 0;
    state.counters["pdf_peak_MB"] = pdfPeak / 1024.0;
    state.counters["csv_peak_MB"] = csvPeak / 1024.0;
    // A CSV run that adds no resident memory would make the divisor 0; the ratio is then reported
    // as 0.
    state.counters["mem_ratio"] = csvPeak > 0 ? double(pdfPeak) / double(csvPeak) : 0;
}

} // namespace

BENCHMARK(BM_LogReport50kPdfVsCsv)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must come before the application object, which picks its platform plugin when constructed. A
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
