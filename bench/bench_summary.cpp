// Marking one row of the approval screen with 5,000 rows loaded, through the screen's own
// click handler and with the grid on screen, with the summary line under the grid kept up
// to date and with it switched off: the summary must not make marking noticeably slower.
#include "Cli_pla07600.h"
#include "approval_screen_parts.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/ui/widgets/data_grid.h"

#include <QApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

using wire::FieldType;
using wire::Value;

namespace {

constexpr int Rows = 5000;

// Each row is a positional list, so its sixteen values must keep the order of the sixteen fields.
// Adding, moving or dropping a field means changing the row literal in the same way.
wire::DataPacket approvalRows()
{
    const auto def = [](const char *name, FieldType type, int size = 0) {
        return wire::FieldDef{QString::fromLatin1(name), type, size, wire::DefaultProviderFlags};
    };
    wire::DataPacket p;
    p.fields = {def("IDMARCADO", FieldType::FixedString, 1),      def("CDFILIAL", FieldType::String, 4),
                def("CDSERVFILI", FieldType::String, 5),          def("NMSERVICO", FieldType::String, 40),
                def("DTLIMAPROVFILI", FieldType::DateTime),       def("DTAPROCARDFILI", FieldType::DateTime),
                def("CDOPERAPROCARDFILI", FieldType::String, 12), def("NMOPERADOR", FieldType::String, 40),
                def("DSOBSAPROCARDFILI", FieldType::String, 80),  def("DTMESCARDAPROV", FieldType::DateTime),
                def("DTAPROCARDMATR", FieldType::DateTime),       def("DSGERAPROCARDFILI", FieldType::String, 2000),
                def("VRPEMAXDIFPLAPA", FieldType::Float),         def("VRPEMINDIFPLAPA", FieldType::Float),
                def("IDCONSPROD", FieldType::String, 3),          def("IDRESTRAPROVCARD", FieldType::String, 1)};
    // Both dates are counted from today, so the limit is ten days ahead whenever the benchmark
    // runs.
    const QDateTime month = QDate::currentDate().addMonths(1).startOfDay();
    const QDateTime limit = QDate::currentDate().addDays(10).startOfDay();
    // The service code is the row number padded to the field's five characters: i = 0 gives 00001
    // and i = 4999 gives 05000.
    for (int i = 0; i < Rows; ++i)
        p.rows.push_back({"N", QStringLiteral("0009"), QString::number(i + 1).rightJustified(5, QLatin1Char('0')),
                          QStringLiteral("Serviço %1").arg(i + 1), limit, Value(), Value(), Value(), Value(), month,
                          Value(), Value(), 5.0, 3.0, "NAO", "N"});
    return p;
}

void BM_MarkRow(benchmark::State &state)
{
    const bool summary = state.range(0) != 0;
    pla07600::TfrmAprovCardFil screen;
    screen.resize(780, 355);
    screen.show();
    parts(&screen).cdsAprovCardFil->setData(approvalRows());
    // The null signal and null method act as wildcards, so this drops each connection from the
    // data set whose receiver is the screen; other receivers keep theirs. It comes after setData,
    // so loading runs with the same connections in both cases.
    if (!summary)
        QObject::disconnect(parts(&screen).cdsAprovCardFil, nullptr, &screen, nullptr);
    // Handles the events left by showing and loading, so that the first timed pass does not pay
    // for them.
    QApplication::processEvents();
    host::DataGrid *grid = parts(&screen).dbgDados;
    int row = 0;
    for (auto _ : state) {
        // The handler gets only a null pointer, so the row to mark is chosen beforehand through
        // the grid's current index.
        grid->setCurrentIndex(grid->model()->index(row, 0));
        screen.dbgDadosCellClick(nullptr);
        QApplication::processEvents(); // the grid and the line repaint
        // 7 and 20 share no factor, so the sequence 0, 7, 14, 1, 8 and so on visits all twenty
        // rows before one comes round again.
        row = (row + 7) % 20;          // rows on screen, marked and unmarked in turn
    }
    state.SetLabel(summary ? "with the summary" : "without the summary");
    if (summary && screen.resumo().counts().marked < 0)
        state.SkipWithError("summary counts went wrong");
}
BENCHMARK(BM_MarkRow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen when QApplication is constructed, so this must come first. It
    // replaces a value already set in the environment and lets the run do without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
