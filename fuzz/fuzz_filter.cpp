// The client data set's filter expressions: any text is parsed, bound to a data set with a
// field of every type and applied to rows with nulls, and either filters or is refused with
// DataSetError; nothing else may escape, crash or hang.

#include "host/data/client_data_set.h"
#include "host/data/data_set_error.h"
#include "wire/packet.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>

#include <cstddef>
#include <cstdint>

namespace {

wire::DataPacket rows()
{
    using wire::FieldType;
    wire::DataPacket p;
    p.fields = {{QStringLiteral("NOME"), FieldType::String, 20},   {QStringLiteral("COD"), FieldType::FixedString, 4},
                {QStringLiteral("QTD"), FieldType::Integer, 0},    {QStringLiteral("VALOR"), FieldType::Float, 0},
                {QStringLiteral("ATIVO"), FieldType::Boolean, 0},  {QStringLiteral("DIA"), FieldType::Date, 0},
                {QStringLiteral("QUANDO"), FieldType::DateTime, 0}};
    p.rows.push_back({QStringLiteral("Almoço"), QStringLiteral("0001"), qint64(3), 2.5, true, QDate(2024, 3, 1),
                      QDateTime(QDate(2024, 3, 1), QTime(12, 0))});
    p.rows.push_back({QStringLiteral("it's"), QStringLiteral("0002"), qint64(-7), -0.0, false, QDate(1999, 12, 31),
                      QDateTime(QDate(2000, 1, 1), QTime(0, 0))});
    p.rows.push_back(
        {wire::Value(), wire::Value(), wire::Value(), wire::Value(), wire::Value(), wire::Value(), wire::Value()});
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_filter";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const wire::DataPacket packet = rows();

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    host::ClientDataSet ds;
    ds.setData(packet);
    try {
        ds.setFilter(text);
        ds.setFiltered(true);
        for (ds.first(); !ds.eof(); ds.next()) {
        }
        if (ds.recordCount() > int(packet.rows.size()))
            __builtin_trap();
    } catch (const host::DataSetError &) {
    }
    return 0;
}
