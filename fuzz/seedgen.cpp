// Writes small valid inputs for the fuzzers into the folder given.
#include "wire/message.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace wire;

// Replaces an existing file of that name. The folder must already exist, since opening a file does
// not create it. A write that takes fewer bytes than given counts as a failure.
static bool write(const QDir &dir, const char *name, const QByteArray &bytes)
{
    QFile f(dir.filePath(QString::fromLatin1(name)));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    // Exit code 2 means wrong usage, while 1 at the end means a file could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: seedgen <folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));

    // Seven fields of seven different types, with differing provider flags, so one seed reaches
    // many branches of the decoder.
    DataPacket p;
    p.fields = {{QStringLiteral("CDFILIAL"), FieldType::String, 4, DefaultProviderFlags | InKey},
                {QStringLiteral("IDMARCADO"), FieldType::FixedString, 1, DefaultProviderFlags},
                {QStringLiteral("NRORDEM"), FieldType::Integer, 0, DefaultProviderFlags},
                {QStringLiteral("VRPEMAXDIFPLAPA"), FieldType::Float, 0, DefaultProviderFlags},
                {QStringLiteral("IDATIVO"), FieldType::Boolean, 0, ReadOnly},
                {QStringLiteral("DTMESCARD"), FieldType::Date, 0, DefaultProviderFlags},
                {QStringLiteral("DTLIMAPROVFILI"), FieldType::DateTime, 0, Hidden}};
    p.rows.push_back({"0001", "S", -7, 2.5, true, QDate(2024, 6, 1),
                      QDateTime(QDate(2024, 5, 25), QTime(18, 0, 0, 500), Qt::OffsetFromUTC, -3 * 3600)});
    p.rows.push_back(Row(7));
    // The statuses follow the order of the rows: the first is modified, the second inserted.
    p.status = {RowStatus::Modified, RowStatus::Inserted};
    // The 0 is the index of the modified row, followed by its earlier values: IDMARCADO was N and
    // is now S, NRORDEM was 1 and is now -7.
    p.originals = {{0, Row{"0001", "N", 1, 0.0, false, QDate(2024, 6, 1), Value()}}};
    p.deleted = {Row{"0002", "N", 2, 1.0, Value(), Value(), Value()}};

    Call call;
    call.id = 5;
    call.session = QStringLiteral("4f1c");
    call.module = QStringLiteral("PLA07600.rdmAprovCardFili");
    call.method = QStringLiteral("getDados");
    call.args = {"_0001_", "T", QDate(2024, 6, 1), "OPERADOR"};

    // The session is left unset here, unlike in the call above, so call.frames holds both forms.
    Call login;
    login.id = 1;
    login.module = QStringLiteral("Session");
    login.method = QStringLiteral("login");
    login.args = {"OPERADOR", "exemplo"};

    // Carries the id of the getDados call, and nests a packet inside a list between two texts.
    Reply reply;
    reply.id = 5;
    reply.result = ValueList{"", Value(p), "S"};

    Reply refused;
    refused.id = 6;
    refused.errorCode = QLatin1StringView(ErrForbidden);
    refused.errorMessage = QStringLiteral("Operador sem permissão.");

    // a reply of rows in two parts and its end
    DataPacket rows;
    rows.fields = p.fields;
    rows.rows = {p.rows[0]};
    Reply end;
    end.id = 5;
    end.result = Value(rows);
    // The parts and the closing reply must share id 5 to belong together. Each carries the fields
    // along with its single row.
    const QByteArray part = framedPart(5, encode(Value(rows)));

    // The .cbor files hold bare encoded values and the .frames files hold framed messages set end
    // to end. The chain stops at the first failure, leaving later files unwritten. The shifted
    // integer is -1099511627776, which does not fit in 32 bits.
    const bool ok = write(dir, "packet.cbor", encode(Value(p)))
        && write(dir, "parts.frames", part + part + frame(encodeReply(end)))
        && write(dir, "values.cbor", encode(ValueList{Value(), 1.5, qint64(-1) << 40, "Aprovação", true}))
        && write(dir, "call.frames", frame(encodeCall(login)) + frame(encodeCall(call)))
        && write(dir, "reply.frames", frame(encodeReply(reply)) + frame(encodeReply(refused)));
    return ok ? 0 : 1;
}
