// Client data sets on approval rows: each operation at 10,000 and 100,000 rows, so that the
// fitted complexity shows whether it stays linear, and the memory a loaded data set holds
// against the size of the encoded packet it came from.
#include "host/data/client_data_set.h"
#include "rules/cost_target.h"
#include "wire/codec.h"
#include "wire/message.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <map>
#include <random>

using host::ClientDataSet;
using wire::FieldType;
using wire::Value;

namespace {

wire::FieldDef def(const char *name, FieldType type, int size = 0)
{
    return wire::FieldDef{QString::fromLatin1(name), type, size, wire::DefaultProviderFlags};
}

// Rows shaped as a month of a large customer: 40 services per branch, a handful of service and
// operator names, a third approved, short observations on some rows, date-times at UTC-3.
wire::DataPacket makePacket(int rows)
{
    static const QStringList services{
        QStringLiteral("Almoço Refeitório Central"), QStringLiteral("Jantar Turno Noturno"),
        QStringLiteral("Desjejum Portaria Sul"),     QStringLiteral("Ceia Ala Hospitalar"),
        QStringLiteral("Lanche Escola Estadual"),    QStringLiteral("Refeição Transportada Obra")};
    static const QStringList operators{QStringLiteral("Ana Beatriz Conceição"), QStringLiteral("José Antônio Lima"),
                                       QStringLiteral("Márcia Regina Araújo"), QStringLiteral("Paulo César Gonçalves")};
    static const QStringList notes{QString(), QString(), QStringLiteral("Aprovado."),
                                   QStringLiteral("Troca de sobremesa na terceira semana.")};

    wire::DataPacket p;
    p.fields = {def("IDMARCADO", FieldType::FixedString, 1),      def("CDFILIAL", FieldType::String, 4),
                def("CDSERVFILI", FieldType::String, 5),          def("NMSERVICO", FieldType::String, 40),
                def("DTLIMAPROVFILI", FieldType::DateTime),       def("DTAPROCARDFILI", FieldType::DateTime),
                def("CDOPERAPROCARDFILI", FieldType::String, 12), def("NMOPERADOR", FieldType::String, 40),
                def("DSOBSAPROCARDFILI", FieldType::String, 80),  def("DTMESCARDAPROV", FieldType::DateTime),
                def("DTAPROCARDMATR", FieldType::DateTime),       def("DSGERAPROCARDFILI", FieldType::String, 2000),
                def("VRPEMAXDIFPLAPA", FieldType::Float),         def("VRPEMINDIFPLAPA", FieldType::Float),
                def("IDCONSPROD", FieldType::String, 3),          def("IDRESTRAPROVCARD", FieldType::String, 1)};
    std::mt19937 random(76);
    auto any = [&](const QStringList &l) { return l[int(random() % l.size())]; };
    auto text = [](const QString &s) { return s.isNull() ? Value() : Value(s); };
    const QDateTime month(QDate(2024, 6, 1), QTime(0, 0), Qt::OffsetFromUTC, -3 * 3600);
    p.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const bool approved = random() % 3 == 0;
        const QDateTime limit = month.addDays(-int(random() % 10)).addSecs(18 * 3600);
        const int op = int(random() % 4);
        p.rows.push_back(
            {random() % 2 ? "S" : "N", QString::number(1 + i / 40).rightJustified(4, QLatin1Char('0')),
             QStringLiteral("S") + QString::number(1 + i % 40).rightJustified(4, QLatin1Char('0')), any(services),
             limit, approved ? Value(limit.addSecs(-qint64(random() % 86400))) : Value(),
             approved ? Value(QStringLiteral("OPER%1").arg(op)) : Value(), approved ? Value(operators[op]) : Value(),
             text(any(notes)), month, random() % 5 == 0 ? Value(limit.addDays(3)) : Value(),
             random() % 20 == 0 ? Value(QStringLiteral("Cardápio fora da meta liberado pela gerência.")) : Value(),
             5.0 + (random() % 100) / 10.0, -5.0 - (random() % 100) / 10.0, random() % 2 ? "SIM" : "NAO",
             random() % 7 == 0 ? "S" : "N"});
    }
    return p;
}

// Decoded from bytes, as a screen receives it.
const wire::DataPacket &packet(int rows)
{
    static std::map<int, wire::DataPacket> cache;
    auto it = cache.find(rows);
    if (it == cache.end())
        it = cache.emplace(rows, wire::decode(wire::encode(Value(makePacket(rows)))).toPacket()).first;
    return it->second;
}

void rowArgs(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

// The filter and its hand-written floor also at a million rows: time per row by size.
void filterArgs(benchmark::internal::Benchmark *b)
{
    rowArgs(b);
    b->Arg(1000000);
}

const QString MarkedAndApproved = QStringLiteral("IDMARCADO = 'S' AND DTAPROCARDFILI IS NOT NULL");

void BM_Load(benchmark::State &state)
{
    const wire::DataPacket &p = packet(int(state.range(0)));
    for (auto _ : state) {
        ClientDataSet ds;
        ds.setData(p);
        benchmark::DoNotOptimize(ds.recordCount());
    }
    state.SetComplexityN(state.range(0));
}

// A reply holding the packet, from its bytes into a data set as the host's connection takes
// it: decoded straight into columns (range 1) or into a packet of rows first (range 0).
void BM_ReplyIntoDataSet(benchmark::State &state)
{
    wire::Reply reply;
    reply.id = 1;
    reply.result = Value(makePacket(int(state.range(0))));
    const QByteArray bytes = wire::encodeReply(reply);
    const bool columns = state.range(1) != 0;
    for (auto _ : state) {
        ClientDataSet ds;
        wire::Reply r = wire::decodeReply(bytes, columns);
        if (columns)
            ds.setData(std::move(r.result));
        else
            ds.setData(r.result.toPacket());
        benchmark::DoNotOptimize(ds.recordCount());
    }
    state.SetLabel(columns ? "columns" : "rows");
}

void BM_Filter(benchmark::State &state)
{
    ClientDataSet ds;
    ds.setData(packet(int(state.range(0))));
    ds.setFilter(MarkedAndApproved);
    for (auto _ : state) {
        ds.setFiltered(true);
        benchmark::DoNotOptimize(ds.recordCount());
        ds.setFiltered(false);
    }
    state.SetComplexityN(state.range(0));
}

// The same test written by hand over the packet's rows: the floor for a filter.
void BM_FilterBaseline(benchmark::State &state)
{
    const wire::DataPacket &p = packet(int(state.range(0)));
    const int marked = p.fieldIndex(QStringLiteral("IDMARCADO"));
    const int approved = p.fieldIndex(QStringLiteral("DTAPROCARDFILI"));
    const QString yes = QStringLiteral("S");
    for (auto _ : state) {
        std::vector<int> shown;
        shown.reserve(p.rows.size());
        for (std::size_t i = 0; i < p.rows.size(); ++i)
            if (p.rows[i][marked].toText() == yes && !p.rows[i][approved].isNull())
                shown.push_back(int(i));
        benchmark::DoNotOptimize(shown.size());
    }
    state.SetComplexityN(state.range(0));
}

// What the confirm operation does: a private copy of the grid's data, filtered.
void BM_PrivateCopyFilter(benchmark::State &state)
{
    ClientDataSet grid;
    grid.setData(packet(int(state.range(0))));
    for (auto _ : state) {
        ClientDataSet copy;
        copy.setData(grid.data());
        copy.setFilter(MarkedAndApproved);
        copy.setFiltered(true);
        benchmark::DoNotOptimize(copy.isEmpty());
    }
    state.SetComplexityN(state.range(0));
}

// The last row, on two keys ignoring case: a full scan.
void BM_Locate(benchmark::State &state)
{
    ClientDataSet ds;
    ds.setData(packet(int(state.range(0))));
    ds.last();
    const QList<QVariant> key{ds.fieldByName(QStringLiteral("CDFILIAL"))->asString().toLower(),
                              ds.fieldByName(QStringLiteral("CDSERVFILI"))->asString().toLower()};
    for (auto _ : state) {
        ds.first();
        if (!ds.locate(QStringLiteral("CDFILIAL;CDSERVFILI"), key, {true, false}))
            state.SkipWithError("not found");
    }
    state.SetComplexityN(state.range(0));
}

// The confirmation's outside-target scan: every cost row tested against its target and, when
// outside, located among the approval rows (two keys ignoring case) to see whether it is
// marked. One cost row per approval row, a third of them outside; each run starts with a
// changed row, so the locate index is built again inside the measured time.
void BM_OutsideTargetScan(benchmark::State &state)
{
    const int rows = int(state.range(0));
    ClientDataSet approval;
    approval.setData(packet(rows));
    wire::DataPacket costs;
    costs.fields = {def("CDFILIAL", FieldType::String, 4), def("CDSERVFILI", FieldType::String, 5),
                    def("VRPEMAXDIFPLAPA", FieldType::Float), def("VRPEMINDIFPLAPA", FieldType::Float),
                    def("DIFECUSTO", FieldType::Float)};
    const host::Field *branch = approval.fieldByName(QStringLiteral("CDFILIAL"));
    const host::Field *service = approval.fieldByName(QStringLiteral("CDSERVFILI"));
    for (approval.first(); !approval.eof(); approval.next())
        costs.rows.push_back({Value(branch->asString().toLower()), Value(service->asString()), Value(5.0), Value(5.0),
                              Value(costs.rows.size() % 3 == 0 ? 12.0 : 1.0)});
    ClientDataSet cost;
    cost.setData(costs);
    host::Field *mark = approval.fieldByName(QStringLiteral("IDMARCADO"));
    const host::Field *cb = cost.fieldByName(QStringLiteral("CDFILIAL"));
    const host::Field *cs = cost.fieldByName(QStringLiteral("CDSERVFILI"));
    const host::Field *d = cost.fieldByName(QStringLiteral("DIFECUSTO"));
    const host::Field *u = cost.fieldByName(QStringLiteral("VRPEMAXDIFPLAPA"));
    const host::Field *l = cost.fieldByName(QStringLiteral("VRPEMINDIFPLAPA"));
    for (auto _ : state) {
        approval.first();
        approval.edit();
        mark->setValue(mark->asString() == QLatin1String("S") ? QStringLiteral("N") : QStringLiteral("S"));
        approval.post();
        int found = 0;
        for (cost.first(); !cost.eof(); cost.next()) {
            if (rules::isOutsideTarget(d->asFloat(), u->asFloat(), l->asFloat())
                && approval.locate(QStringLiteral("CDFILIAL;CDSERVFILI"), {cb->asString(), cs->asString()},
                                   {true, false})
                && mark->asString() == QLatin1String("S"))
                ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetComplexityN(rows);
}

// Mark every tenth row (edit, set, post) and merge the change log.
void BM_MarkAndMerge(benchmark::State &state)
{
    ClientDataSet ds;
    ds.setData(packet(int(state.range(0))));
    host::Field *marked = ds.fieldByName(QStringLiteral("IDMARCADO"));
    bool on = true;
    for (auto _ : state) {
        for (int i = 0; i < ds.recordCount(); i += 10) {
            ds.moveTo(i);
            ds.edit();
            marked->setValue(on ? "S" : "N");
            ds.post();
        }
        benchmark::DoNotOptimize(ds.changeCount());
        ds.mergeChangeLog();
        on = !on;
    }
    state.SetComplexityN(state.range(0));
}

// Heap held by a data set loaded from an encoded packet (the decoded packet freed), against
// the size of the encoding.
void BM_Memory(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QByteArray bytes = wire::encode(Value(makePacket(rows)));
    double held = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        auto ds = std::make_unique<ClientDataSet>();
        {
            const Value v = wire::decode(bytes);
            ds->setData(v.toPacket());
        }
        held = double(mallinfo2().uordblks - before);
        ds.reset();
    }
    state.counters["packet_bytes_per_row"] = double(bytes.size()) / rows;
    state.counters["held_bytes_per_row"] = held / rows;
    state.counters["held_per_packet_byte"] = held / double(bytes.size());
}

BENCHMARK(BM_ReplyIntoDataSet)
    ->ArgsProduct({{5000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Load)->Apply(rowArgs);
BENCHMARK(BM_Filter)->Apply(filterArgs);
BENCHMARK(BM_FilterBaseline)->Apply(filterArgs);
BENCHMARK(BM_PrivateCopyFilter)->Apply(rowArgs);
BENCHMARK(BM_Locate)->Apply(rowArgs);
BENCHMARK(BM_MarkAndMerge)->Apply(rowArgs);
BENCHMARK(BM_OutsideTargetScan)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
