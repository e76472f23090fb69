// Encode and decode of a 100,000-row approval packet, and the baseline: QCborValue::fromCbor
// of the same bytes. Decode should stay within twice the baseline's time.
#include "wire/codec.h"

#include <QCborValue>

#include <benchmark/benchmark.h>

#include <random>

using namespace wire;

namespace {

// Also the item count given to each benchmark, so the items per second reported are rows per
// second.
constexpr int Rows = 100000;

// Sets the name, type and size only; the other members of FieldDef keep their defaults.
FieldDef field(const char *name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    return f;
}

// Builds the same packet on every run, because the seed, the month and its UTC offset are fixed.
// The values in a braced list are evaluated from left to right, so the order of the random draws
// is fixed too. Adding, removing or moving a draw changes the data after it, and timings from
// before and after then no longer measure the same bytes.
DataPacket approvalPacket()
{
    static const QStringList services{u"Almoço Restaurante Central"_qs,       u"Jantar Refeitório Industrial"_qs,
                                      u"Desjejum Turno da Manhã"_qs,          u"Ceia Hospitalar"_qs,
                                      u"Lanche da Tarde Escola Municipal"_qs, u"Refeição Transportada Obra Norte"_qs};
    static const QStringList operators{u"Maria Aparecida Gonçalves"_qs, u"João Sebastião Araújo"_qs,
                                       u"Luísa Helena Conceição"_qs, u"Antônio Carlos Magalhães Souza"_qs};
    static const QStringList notes{u""_qs, u"Aprovado conforme contrato."_qs,
                                   u"Cardápio revisado pela nutricionista responsável."_qs,
                                   u"Substituição de peixe por frango na segunda semana."_qs};
    // Repeated entries act as weights: three of the six are empty, so about half the rows get an
    // empty text and about one in six gets the long paragraph.
    static const QStringList general{
        u""_qs,
        u""_qs,
        u""_qs,
        u"OK"_qs,
        u"Sem observações."_qs,
        u"Cardápio fora da meta liberado pela gerência: custo acima do padrão em razão da sazonalidade "
        u"dos hortifrutigranjeiros e do reajuste das proteínas no mês de referência."_qs};

    DataPacket p;
    p.fields = {field("IDMARCADO", FieldType::FixedString, 1),      field("CDFILIAL", FieldType::String, 4),
                field("CDSERVFILI", FieldType::String, 5),          field("NMSERVICO", FieldType::String, 40),
                field("DTLIMAPROVFILI", FieldType::DateTime),       field("DTAPROCARDFILI", FieldType::DateTime),
                field("CDOPERAPROCARDFILI", FieldType::String, 12), field("NMOPERADOR", FieldType::String, 40),
                field("DSOBSAPROCARDFILI", FieldType::String, 80),  field("DTMESCARDAPROV", FieldType::DateTime),
                field("DTAPROCARDMATR", FieldType::DateTime),       field("DSGERAPROCARDFILI", FieldType::String, 2000),
                field("VRPEMAXDIFPLAPA", FieldType::Float),         field("VRPEMINDIFPLAPA", FieldType::Float),
                field("IDCONSPROD", FieldType::String, 3),          field("IDRESTRAPROVCARD", FieldType::String, 1)};
    std::mt19937 random(7600);
    auto pick = [&](const QStringList &l) { return l[int(random() % l.size())]; };
    // A fixed offset instead of local time keeps the packet independent of the machine's time
    // zone.
    const QDateTime month(QDate(2024, 6, 1), QTime(0, 0), Qt::OffsetFromUTC, -3 * 3600);
    p.rows.reserve(Rows);
    for (int i = 0; i < Rows; ++i) {
        const bool approved = random() % 3 == 0;
        // The draw is unsigned, so it is cast to int before the minus sign; negating it first
        // would wrap. A draw of 3 gives 29 May 2024 at 17:00, and the range runs from 23 May to 1
        // June.
        const QDateTime limit = month.addDays(-int(random() % 10)).addSecs(17 * 3600);
        // Forty consecutive rows share a CDFILIAL: row 85 gets 0003 and service 00006, and the
        // last row reaches 2500, still within four characters. The three values that depend on
        // approved are filled together or null together.
        p.rows.push_back({Value(random() % 2 ? "S" : "N"), Value(QString::number(1 + i / 40).rightJustified(4, u'0')),
                          Value(QString::number(1 + i % 40).rightJustified(5, u'0')), Value(pick(services)),
                          Value(limit), approved ? Value(limit.addSecs(-qint64(random() % 86400))) : Value(),
                          approved ? Value(u"OPER"_qs + QString::number(random() % 100)) : Value(),
                          approved ? Value(pick(operators)) : Value(), Value(pick(notes)), Value(month),
                          random() % 5 == 0 ? Value(limit.addDays(2)) : Value(), Value(pick(general)),
                          Value(5.0 + (random() % 100) / 10.0), Value(-5.0 - (random() % 100) / 10.0),
                          Value(random() % 2 ? "SIM" : "NAO"), Value(random() % 7 == 0 ? "S" : "N")});
    }
    return p;
}

// The packet is built on the first call and kept, so the benchmarks share one copy and must call
// this before their timed loop.
const Value &packet()
{
    static const Value v(approvalPacket());
    return v;
}

// Encoded once from packet() and then shared, so decoding and the baseline read identical bytes.
const QByteArray &bytes()
{
    static const QByteArray b = encode(packet());
    return b;
}

// The packet is fetched before the loop and bytes() is called after it, which keeps building the
// data and the extra encoding out of the measured time.
void BM_EncodePacket(benchmark::State &state)
{
    const Value &v = packet();
    for (auto _ : state)
        benchmark::DoNotOptimize(encode(v));
    state.SetBytesProcessed(qint64(state.iterations()) * bytes().size());
    state.SetItemsProcessed(qint64(state.iterations()) * Rows);
}

// The decoded value is a temporary destroyed in each pass, so the time covers freeing the rows as
// well as building them.
void BM_DecodePacket(benchmark::State &state)
{
    const QByteArray &b = bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(b));
    state.SetBytesProcessed(qint64(state.iterations()) * b.size());
    state.SetLabel(std::to_string(b.size()) + " bytes");
    state.SetItemsProcessed(qint64(state.iterations()) * Rows);
}

// Its result is also destroyed within each pass, so the comparison with BM_DecodePacket counts the
// same kind of work on both sides.
void BM_QCborValueParse(benchmark::State &state)
{
    const QByteArray &b = bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCborValue::fromCbor(b));
    state.SetBytesProcessed(qint64(state.iterations()) * b.size());
    state.SetItemsProcessed(qint64(state.iterations()) * Rows);
}

} // namespace

BENCHMARK(BM_EncodePacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCborValueParse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
