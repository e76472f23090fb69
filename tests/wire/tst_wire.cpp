/*
 * Checks the wire format from both ends: values and packets that must come back equal, hand-built
 * bytes that must be refused, frames cut at arbitrary places, calls, and replies sent in parts and
 * joined again. Packets are written in two ways that must agree byte for byte, by the encoder and
 * by PacketWriter, and read in two ways that must agree, into rows and into columns. Refusals are
 * compared by the text of the WireError, so a change of wording in the codec shows up here.
 */
#include "wire/codec.h"
#include "wire/decoder.h"
#include "wire/message.h"
#include "wire/packet_writer.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace wire;

// QTest's columns and QFETCH carry values through QMetaType, which has to know these types.
Q_DECLARE_METATYPE(wire::Value)
Q_DECLARE_METATYPE(wire::DataPacket)
Q_DECLARE_METATYPE(QList<wire::Reply>)

namespace {

// The flags stay at their default, so a test that needs some sets them on the packet's field
// afterwards.
FieldDef field(const char *name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = QString::fromUtf8(name);
    f.type = type;
    f.size = size;
    return f;
}

// Three fields: a code, a name and a date-time; rows as given.
DataPacket smallPacket(int rows)
{
    DataPacket p;
    p.fields = {field("CDFILIAL", FieldType::String, 4), field("NMSERVICO", FieldType::String, 40),
                field("DTLIMAPROVFILI", FieldType::DateTime)};
    // The code of row 7 is "0007". The date-time is null in rows 0, 3, 6 and so on and the same
    // instant in the others, so one column holds both nulls and repeated values.
    for (int i = 0; i < rows; ++i)
        p.rows.push_back({Value(QString::number(i).rightJustified(4, u'0')), Value("Almoço"),
                          i % 3 ? Value(QDateTime(QDate(2024, 5, 10), QTime(17, 0), Qt::UTC)) : Value()});
    return p;
}

// Raw CBOR of a data packet built from its parts, for shapes our encoder never writes.
QByteArray packetBytes(const QCborMap &body) { return QCborValue(QCborTag(PacketTag), body).toCbor(); }

// A definition on the wire is an array of four: name, type code, size and flags, in this order.
QCborArray fieldDefs()
{
    return {QCborArray{u"CDFILIAL"_qs, 0, 4, 0x18}, QCborArray{u"NMSERVICO"_qs, 0, 40, 0x18},
            QCborArray{u"VRPEMAXDIFPLAPA"_qs, 3, 0, 0x18}};
}

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// p written cell by cell, texts as UTF-8 bytes; a date-time equal to the one above it in its
// column is written as a repeat of that cell's bytes.
Value writtenByWriter(const DataPacket &p)
{
    PacketWriter w(p.fields);
    // One entry per column: the last value written in full and the bytes it took. An entry starts
    // as a null value, so the first date-time of a column cannot pass for a repeat.
    std::vector<std::pair<Value, QByteArray>> above(size_t(p.fields.size()));
    for (const Row &r : p.rows) {
        w.startRow();
        for (size_t c = 0; c < r.size(); ++c) {
            const Value &v = r[c];
            auto &[last, cell] = above[c];
            // QDateTime's == compares instants only: 17:00 UTC equals 14:00 at -03:00, though
            // their texts differ. The offset is therefore compared too before the bytes are
            // reused. After a repeat the entry stays as it is, since it still describes the cell.
            if (v.type() == Value::Type::DateTime && last.type() == Value::Type::DateTime
                && v.toDateTime() == last.toDateTime()
                && v.toDateTime().offsetFromUtc() == last.toDateTime().offsetFromUtc()) {
                w.repeat(cell);
                continue;
            }
            // The position has to be taken before the cell is written: since(at) below returns the
            // bytes added after it, which become the cell to repeat.
            const qsizetype at = w.position();
            if (v.isText()) {
                const QByteArray utf8 = v.toText().toUtf8();
                w.utf8(utf8.constData(), utf8.size());
            } else {
                w.value(v);
            }
            last = v;
            cell = w.since(at);
        }
    }
    return w.finish();
}

// Returns the empty string when f throws nothing, so a caller looking for an expected text fails
// in that case as well. An exception of another type is not caught here and passes on to the
// caller.
QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const WireError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

// QTest runs the private slots in the order declared here. A slot with a partner ending in _data
// runs once for each row that the partner adds, and reads the row's columns by name with QFETCH;
// the names and types in the two must match.
class TstWire : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void companyConfirmationDecodes();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void nonFiniteDoubles();
    void dateTimeKeepsOffsetAndMilliseconds();
    void datesReadableByPlainCbor();
    void yearsOutsideTheWireRefused();
    void lenientReaders();
    void variantBridge();
    void equality();
    void packetLookupsAndChangeCount();
    void packetRoundTrip_data();
    void packetRoundTrip();
    void floatFieldTakesAnInteger();
    void repeatedColumnValuesKeepTheirOwnForm();
    void packetWriterWritesWhatTheEncoderWrites_data();
    void packetWriterWritesWhatTheEncoderWrites();
    void packetWriterRefuses_data();
    void packetWriterRefuses();
    void encodedPacketStandsForItsPacket();
    void encodeRefusesInconsistentPacket_data();
    void encodeRefusesInconsistentPacket();
    void malformed_data();
    void malformed();
    void shorterFloatsFromOtherPeers();
    void framesSplitAtEveryByte();
    void frameLengthRefusedBeforeBody_data();
    void frameLengthRefusedBeforeBody();
    void frameRefusesWhatThePeerWouldRefuse();
    void callAndReplyRoundTrip();
    void badCall_data();
    void badCall();
    void badReply_data();
    void badReply();
    void replyInPartsJoinsToTheWhole_data();
    void replyInPartsJoinsToTheWhole();
    void errorEndsTheParts();
    void partsThatDoNotContinueTheReply_data();
    void partsThatDoNotContinueTheReply();
};

void TstWire::valueRoundTrip_data()
{
    QTest::addColumn<Value>("value");
    const qint64 min = std::numeric_limits<qint64>::min(), max = std::numeric_limits<qint64>::max();
    QTest::newRow("null") << Value();
    QTest::newRow("true") << Value(true);
    QTest::newRow("false") << Value(false);
    QTest::newRow("zero") << Value(0);
    QTest::newRow("negative") << Value(-24); // -24 and -25 straddle CBOR's one-byte form
    QTest::newRow("negative wide") << Value(qint64(-25));
    QTest::newRow("int64 min") << Value(min);
    QTest::newRow("int64 max") << Value(max);
    QTest::newRow("double") << Value(1234.5678);
    QTest::newRow("negative zero") << Value(-0.0);
    // The smallest double above zero would turn into zero if it passed through a shorter float on
    // its way.
    QTest::newRow("tiny double") << Value(std::numeric_limits<double>::denorm_min());
    QTest::newRow("empty text") << Value(QString());
    QTest::newRow("accents") << Value("Aprovação do Cardápio pela Filial");
    // The emoji lies outside the Basic Multilingual Plane: a surrogate pair of two units in
    // QString, but one sequence of four bytes in UTF-8.
    QTest::newRow("beyond BMP") << Value("Feijão 🍲 日本");
    QTest::newRow("date") << Value(QDate(2024, 2, 29));
    QTest::newRow("date before 1970") << Value(QDate(1900, 1, 1));
    // The years 1 and 9999 are the limits the wire accepts; yearsOutsideTheWireRefused tries dates
    // beyond both.
    QTest::newRow("first date") << Value(QDate(1, 1, 1));
    QTest::newRow("last date") << Value(QDate(9999, 12, 31));
    QTest::newRow("null date") << Value(QDate());
    QTest::newRow("date-time utc") << Value(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59, 999), Qt::UTC));
    QTest::newRow("date-time offset") << Value(
        QDateTime(QDate(2024, 1, 31), QTime(8, 0), Qt::OffsetFromUTC, -3 * 3600));
    QTest::newRow("date-time local") << Value(QDateTime(QDate(2023, 7, 14), QTime(10, 30, 5, 1)));
    // In 1901 this zone still kept local mean time, 3 hours, 6 minutes and 28 seconds behind UTC,
    // so the offset has seconds that the text cannot carry. The comparison by instant still has to
    // hold.
    QTest::newRow("date-time before 1970")
        << Value(QDateTime(QDate(1901, 3, 4), QTime(5, 6, 7), QTimeZone("America/Sao_Paulo")));
    QTest::newRow("date-time far future") << Value(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
    QTest::newRow("null date-time") << Value(QDateTime());
    QTest::newRow("empty array") << Value(ValueList());
    QTest::newRow("mixed array") << Value(ValueList{1, "dois", 3.5, Value(), QDate(2024, 6, 1), ValueList{true}});
    // Packets stand both directly in a list and in a list within it, next to one without rows and
    // one without fields.
    QTest::newRow("nested packets") << Value(
        ValueList{"PLA07600", Value(smallPacket(3)), ValueList{Value(smallPacket(0)), Value(DataPacket())}});
}

void TstWire::valueRoundTrip()
{
    QFETCH(Value, value);
    const Value back = decode(encode(value));
    // The type is compared first, so that an integer read back as a double is reported as a wrong
    // type and not merely as an unequal value.
    QCOMPARE(back.type(), value.type());
    QVERIFY(back == value);
}

void TstWire::nonFiniteDoubles()
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // NaN does not equal itself, so it cannot stand in the round-trip table, whose check is an
    // equality.
    QVERIFY(std::isnan(decode(encode(Value(nan))).toDouble()));
    QCOMPARE(decode(encode(Value(inf))).toDouble(), inf);
    QCOMPARE(decode(encode(Value(-inf))).toDouble(), -inf);
    QVERIFY(Value(nan) != Value(nan));
}

void TstWire::dateTimeKeepsOffsetAndMilliseconds()
{
    // Equality of QDateTime covers the instant only, 11:30:15.250 UTC here; the offset and the
    // wall-clock time are therefore compared on their own below.
    const QDateTime dt(QDate(2024, 3, 1), QTime(8, 30, 15, 250), Qt::OffsetFromUTC, -3 * 3600);
    const QDateTime back = decode(encode(Value(dt))).toDateTime();
    QCOMPARE(back, dt);
    QCOMPARE(back.offsetFromUtc(), -3 * 3600);
    QCOMPARE(back.time(), QTime(8, 30, 15, 250));

    // Local mean time offsets have seconds, which RFC 3339 cannot write: the instant survives.
    const QDateTime lmt(QDate(1910, 1, 1), QTime(12, 0), Qt::OffsetFromUTC, -(3 * 3600 + 6 * 60 + 28));
    // An offset of -11188 seconds puts noon at 15:06:28 UTC. That instant is compared, the offset
    // on purpose is not.
    QCOMPARE(decode(encode(Value(lmt))).toDateTime(), lmt);
}

void TstWire::datesReadableByPlainCbor()
{
    // Qt's own CBOR reader takes the part of a peer that knows nothing of this codec: it must find
    // a standard tag with plain text under it.
    const QCborValue dt = QCborValue::fromCbor(
        encode(Value(QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15, 250), Qt::OffsetFromUTC, -3 * 3600))));
    QCOMPARE(dt.tag(), QCborTag(QCborKnownTags::DateTimeString));
    QCOMPARE(dt.taggedValue().toString(), u"2024-03-01T08:30:15.250-03:00"_qs);
    // A date without time goes under tag 1004 and carries no offset, so no time zone can shift it
    // to a neighbouring day.
    const QCborValue d = QCborValue::fromCbor(encode(Value(QDate(1969, 12, 31))));
    QCOMPARE(d.tag(), QCborTag(1004));
    QCOMPARE(d.taggedValue().toString(), u"1969-12-31"_qs);
}

void TstWire::yearsOutsideTheWireRefused()
{
    // The refusal comes while encoding: the year 10000 needs five digits, where the text form has
    // room for four. The second check takes a year before 1, in a date-time.
    const QString m = messageOf([] { encode(Value(QDate(10000, 1, 1))); });
    QVERIFY2(m.contains(u"1 to 9999"), qPrintable(m));
    QVERIFY(!messageOf([] { encode(Value(QDateTime(QDate(-5, 1, 1), QTime(0, 0), Qt::UTC))); }).isEmpty());
}

void TstWire::lenientReaders()
{
    // The readers convert where it makes sense and otherwise give a default instead of throwing.
    // Numbers become text, but text does not become a number: "12" read as an integer gives 0. A
    // caller that must tell a real 0 from a misfit has to look at type() first.
    QCOMPARE(Value(42).toText(), u"42"_qs);
    QCOMPARE(Value(0.1).toText(), u"0.1"_qs);
    QCOMPARE(Value(42).toDouble(), 42.0);
    // The fraction is cut off, not rounded: 7.9 gives 7. NaN has no integer and gives 0.
    QCOMPARE(Value(7.9).toInteger(), 7);
    QCOMPARE(Value(std::numeric_limits<double>::quiet_NaN()).toInteger(), 0);
    // For texts, "S" and "true" count as true and "N" as false; the integer 1 is no boolean and
    // reads as false.
    QVERIFY(Value("S").toBool());
    QVERIFY(Value("true").toBool());
    QVERIFY(!Value("N").toBool());
    QVERIFY(!Value(1).toBool());
    QCOMPARE(Value("12").toInteger(), 0);
    const QDateTime dt(QDate(2024, 5, 1), QTime(13, 45));
    // Reading a date-time as a date drops its time; reading a date as a date-time gives midnight
    // in local time.
    QCOMPARE(Value(dt).toDate(), QDate(2024, 5, 1));
    QCOMPARE(Value(QDate(2024, 5, 1)).toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
    QVERIFY(Value(1).toArray().isEmpty());
    QVERIFY(Value("x").toPacket().fields.isEmpty());
}

void TstWire::variantBridge()
{
    // The integer 1 << 40 does not fit 32 bits, so a bridge that went through int would lose it.
    const QList<Value> values{Value(),
                              Value(true),
                              Value(qint64(1) << 40),
                              Value(2.5),
                              Value("Ração"),
                              Value(QDate(2024, 1, 1)),
                              Value(QDateTime(QDate(2024, 1, 1), QTime(1, 2, 3), Qt::UTC))};
    for (const Value &v : values)
        QVERIFY2(Value::fromVariant(v.toVariant()) == v, qPrintable(Value::typeName(v.type())));
    // SQL NULLs arrive as typed null variants.
    QVERIFY(Value::fromVariant(QVariant(QMetaType::fromType<QString>())).isNull());
    QVERIFY(Value::fromVariant(QVariant(QMetaType::fromType<QDateTime>())).isNull());
    QCOMPARE(Value::fromVariant(QVariant(7)).type(), Value::Type::Integer);
    // 18446744073709551615 is above what a signed 64-bit integer holds. It becomes a double, which
    // is less exact but keeps the size and the sign, where a plain cast would give -1.
    QCOMPARE(Value::fromVariant(QVariant(std::numeric_limits<qulonglong>::max())).type(), Value::Type::Double);
    // A list has no counterpart among the variants, and the result is an invalid QVariant.
    QVERIFY(!Value(ValueList{1}).toVariant().isValid());
}

void TstWire::equality()
{
    // Lists and packets are compared by content, down to nested lists and single cells.
    QVERIFY(Value(ValueList{1, ValueList{"a"}}) == Value(ValueList{1, ValueList{"a"}}));
    QVERIFY(Value(ValueList{1, ValueList{"a"}}) != Value(ValueList{1, ValueList{"b"}}));
    QVERIFY(Value(smallPacket(4)) == Value(smallPacket(4)));
    DataPacket changed = smallPacket(4);
    changed.rows[2][1] = Value("Jantar");
    QVERIFY(Value(smallPacket(4)) != Value(changed));
    // Equality does not cross types: 1 and 1.0 differ, and so do null and false. The round-trip
    // tests depend on it, as a value that changed its type on the way would otherwise pass.
    QVERIFY(Value(1) != Value(1.0));
    QVERIFY(Value("1") != Value(1));
    QVERIFY(Value() != Value(false));
}

void TstWire::packetLookupsAndChangeCount()
{
    DataPacket p = smallPacket(4);
    // The lookup ignores case but wants the whole name: one letter short gives -1.
    QCOMPARE(p.fieldIndex(u"nmServico"_qs), 1);
    QCOMPARE(p.fieldIndex(u"NMSERVIC"_qs), -1);
    QCOMPARE(p.changeCount(), 0);
    // One inserted row, one modified row and one deleted row make 3; the unmodified rows do not
    // count, and neither does a packet without statuses.
    p.status = {RowStatus::Unmodified, RowStatus::Inserted, RowStatus::Modified, RowStatus::Unmodified};
    p.deleted.push_back(p.rows[3]);
    QCOMPARE(p.changeCount(), 3);
    QCOMPARE(fieldTypeName(FieldType::DateTime), u"date-time"_qs);
}

void TstWire::packetRoundTrip_data()
{
    QTest::addColumn<Value>("packet");
    QTest::newRow("no fields") << Value(DataPacket());
    QTest::newRow("no rows") << Value(smallPacket(0));

    DataPacket all;
    all.fields = {field("S", FieldType::String, 10), field("F", FieldType::FixedString, 1),
                  field("I", FieldType::Integer),    field("R", FieldType::Float),
                  field("B", FieldType::Boolean),    field("D", FieldType::Date),
                  field("T", FieldType::DateTime)};
    // Two fields get different flag sets, so that flags lost or attached to the wrong field would
    // show.
    all.fields[0].flags = Required | InKey | InUpdate | InWhere;
    all.fields[6].flags = ReadOnly | Hidden;
    all.rows.push_back({Value("Arroz"), Value("S"), Value(-3), Value(0.25), Value(true), Value(QDate(1950, 6, 7)),
                        Value(QDateTime(QDate(2024, 8, 9), QTime(10, 11, 12, 13), Qt::OffsetFromUTC, 5400))});
    all.rows.push_back(Row(7)); // all null
    all.rows.push_back({Value(QStringLiteral("")), Value(QStringLiteral("")), Value(0), Value(5.0), Value(false),
                        Value(QDate(2024, 2, 29)),
                        Value(QDateTime(QDate(2024, 8, 9), QTime(10, 11, 12, 13), Qt::UTC))}); // empty, not null
    QTest::newRow("every field type") << Value(all);

    DataPacket log = smallPacket(5);
    log.status = {RowStatus::Unmodified, RowStatus::Modified, RowStatus::Inserted, RowStatus::Modified,
                  RowStatus::Unmodified};
    // An original is a pair of row index and earlier values, and rows 1 and 3 are the two marked
    // Modified. Row 1 has to be copied here, before the next line changes its name to "Jantar".
    log.originals = {{1, log.rows[1]}, {3, log.rows[4]}};
    log.rows[1][1] = Value("Jantar");
    log.deleted = {smallPacket(1).rows[0]};
    QTest::newRow("change log") << Value(log);

    // A count above 65535 takes the five-byte form of a CBOR array head.
    QTest::newRow("100000 rows") << Value(smallPacket(100000));
}

// Decoded as a client's connection does: packets of rows only into columns.
Value decodeIntoColumns(const QByteArray &cbor)
{
    // finish() has to follow value(): malformed() expects this path to refuse bytes left over
    // after the value with the same text as decode().
    wire::Decoder d(cbor);
    d.setColumnPackets(true);
    const Value v = d.value();
    d.finish();
    return v;
}

void TstWire::packetRoundTrip()
{
    QFETCH(Value, packet);
    // The bytes are kept because the packet read into columns must encode to exactly the same
    // ones.
    const QByteArray bytes = encode(packet);
    const Value back = decode(bytes);
    QVERIFY(back.isPacket());
    QVERIFY(back == packet);
    QCOMPARE(back.toPacket().changeCount(), packet.toPacket().changeCount());
    // into columns: the same rows, the same encoding; a change log is still read into rows
    const Value columns = decodeIntoColumns(bytes);
    QVERIFY(columns.isPacket());
    // A packet with changes gives no columnPacket(), so code that wants columns has to check the
    // pointer before using it.
    QCOMPARE(columns.columnPacket() != nullptr, packet.toPacket().changeCount() == 0);
    QVERIFY(columns == packet);
    QCOMPARE(encode(columns), bytes);
}

void TstWire::repeatedColumnValuesKeepTheirOwnForm()
{
    // The same instant in other offsets, interleaved across two columns and repeated: the
    // codec reuses a column's last text, which must never lend one cell another's offset.
    const QDateTime utc(QDate(2024, 5, 10), QTime(17, 0), Qt::UTC);
    // The first five are one instant: 17:00 UTC, 18:30 at +01:30, 14:00 at -03:00, the local form
    // and UTC again. The last is one millisecond later, the smallest difference the wire keeps.
    const QList<QDateTime> forms = {
        utc, utc.toOffsetFromUtc(5400), utc.toOffsetFromUtc(-3 * 3600), utc.toLocalTime(), utc, utc.addMSecs(1)};
    DataPacket p;
    p.fields = {field("A", FieldType::DateTime), field("B", FieldType::DateTime), field("C", FieldType::String, 8)};
    // Column A changes its form from row to row, while B holds each form for two rows: rows 0 to 5
    // take the forms 0,1,2,3,4,5 in A and 0,0,1,1,2,2 in B. Text reused from the wrong column or
    // the wrong row would thus carry a wrong offset. C runs through 20 texts twice.
    for (int i = 0; i < 40; ++i)
        p.rows.push_back({Value(forms[i % forms.size()]), Value(forms[(i / 2) % forms.size()]),
                          Value(QStringLiteral("c%1").arg(i % 20))});
    for (const DataPacket &back :
         {decode(encode(Value(p))).toPacket(), decodeIntoColumns(encode(Value(p))).toPacket()}) {
        QCOMPARE(back.rows.size(), p.rows.size());
        for (size_t r = 0; r < p.rows.size(); ++r) {
            for (size_t c = 0; c < 2; ++c) {
                const QDateTime want = p.rows[r][c].toDateTime(), got = back.rows[r][c].toDateTime();
                // This compares instants only, so the two lines after it are the ones that catch a
                // borrowed offset.
                QCOMPARE(got, want);
                QCOMPARE(got.offsetFromUtc(), want.offsetFromUtc());
                QCOMPARE(got.time(), want.time());
            }
            QCOMPARE(back.rows[r][2].toText(), p.rows[r][2].toText());
        }
    }
}

void TstWire::floatFieldTakesAnInteger()
{
    DataPacket p;
    p.fields = {field("VRPEMAXDIFPLAPA", FieldType::Float)};
    p.rows.push_back({Value(5)});
    // The field's type decides what the reader gives: the integer 5 comes back as the double 5.0,
    // from rows and from columns alike. Code that reads a float field therefore meets doubles.
    for (const Value &back :
         {decode(encode(Value(p))).toPacket().rows[0][0], decodeIntoColumns(encode(Value(p))).toPacket().rows[0][0]}) {
        QCOMPARE(back.type(), Value::Type::Double);
        QCOMPARE(back.toDouble(), 5.0);
    }
}

void TstWire::packetWriterWritesWhatTheEncoderWrites_data()
{
    QTest::addColumn<DataPacket>("packet");
    QTest::newRow("no rows") << smallPacket(0);
    // the rows' count takes 1, 2, 3 and 5 bytes
    for (int rows : {23, 24, 256, 65536})
        QTest::addRow("%d rows", rows) << smallPacket(rows);

    DataPacket all;
    all.fields = {field("S", FieldType::String, 10), field("F", FieldType::FixedString, 1),
                  field("I", FieldType::Integer),    field("R", FieldType::Float),
                  field("B", FieldType::Boolean),    field("D", FieldType::Date),
                  field("T", FieldType::DateTime)};
    all.fields[0].flags = Required | InKey;
    // The 7 in the float field is an integer; the writer has to give it the same bytes as the
    // encoder does.
    all.rows.push_back({Value(""), Value("S"), Value(-3), Value(7), Value(false), Value(QDate(1950, 6, 7)),
                        Value(QDateTime(QDate(2024, 8, 9), QTime(10, 11, 12, 13), Qt::OffsetFromUTC, 5400))});
    all.rows.push_back(Row(7));
    // The text mixes UTF-8 sequences of one, two, three and four bytes. The date-time has no
    // offset given and takes that of the local zone.
    all.rows.push_back({Value("Açaí ☕ 𝄞"), Value("N"), Value(std::numeric_limits<qint64>::min()), Value(-0.5),
                        Value(true), Value(QDate(2024, 2, 29)), Value(QDateTime(QDate(2024, 8, 9), QTime(10, 11)))});
    QTest::newRow("every field type, an integer in the float field") << all;

    // the same instant in other offsets, one after the other in a column: no repeat may stand
    // for a cell of another offset
    const QDateTime utc(QDate(2024, 5, 10), QTime(17, 0), Qt::UTC);
    const QList<QDateTime> forms = {utc,
                                    utc,
                                    utc.toOffsetFromUtc(5400),
                                    utc.toOffsetFromUtc(-3 * 3600),
                                    utc.toLocalTime(),
                                    utc.toLocalTime(),
                                    utc.addMSecs(1)};
    DataPacket repeats;
    repeats.fields = {field("A", FieldType::DateTime), field("B", FieldType::DateTime)};
    // A has equal neighbours where the list has them, in rows 0 and 1 and in rows 4 and 5. B keeps
    // a form for at least three rows running, so its cells are mostly repeats. Together they cover
    // repeats, and changes of offset right after a repeat.
    for (int i = 0; i < 30; ++i)
        repeats.rows.push_back({Value(forms[i % forms.size()]), Value(forms[(i / 3) % forms.size()])});
    QTest::newRow("repeated date-times") << repeats;
}

void TstWire::packetWriterWritesWhatTheEncoderWrites()
{
    QFETCH(DataPacket, packet);
    const Value written = writtenByWriter(packet);
    // The pointer is null for a value that does not hold an encoded packet, so it is checked
    // before the next line reads through it.
    QVERIFY(written.encodedPacketBytes());
    QCOMPARE(*written.encodedPacketBytes(), encode(Value(packet)));
    // Encoding a value that is already encoded must yield the same bytes as encoding the packet
    // built in memory.
    QCOMPARE(encode(written), encode(Value(packet)));
}

void TstWire::packetWriterRefuses_data()
{
    // Each row of the table is a function that drives a writer with smallPacket's three fields: a
    // code, a name and a date-time.
    QTest::addColumn<std::function<void(PacketWriter &)>>("write");
    QTest::addColumn<QString>("message");
    using Write = std::function<void(PacketWriter &)>;
    // A row's width is checked when the next row starts, so the error comes from the second
    // startRow() but names row 0, which has one cell.
    QTest::newRow("a short row before the next") << Write([](PacketWriter &w) {
        w.startRow();
        w.utf8("0001", 4);
        w.startRow();
    }) << u"row 0 has 1 values, the packet has 3 fields"_qs;
    // No further row follows the last one, so finish() makes the check in its place.
    QTest::newRow("a short last row") << Write([](PacketWriter &w) {
        w.startRow();
        w.finish();
    }) << u"row 0 has 0 values"_qs;
    // repeat() copies ready bytes, here a CBOR null, yet it counts as a cell like the others: the
    // fourth one in a packet of three fields is refused.
    QTest::newRow("a cell too many") << Write([](PacketWriter &w) {
        w.startRow();
        w.null();
        w.null();
        w.null();
        w.repeat(hex("f6"));
    }) << u"more values than the packet's 3 fields"_qs;
    QTest::newRow("a cell before any row") << Write([](PacketWriter &w) { w.null(); }) << u"more values"_qs;
    // The writer knows the field from the cell's position in the row, so the first cell is held
    // against CDFILIAL, a string field.
    QTest::newRow("a number in a text field") << Write([](PacketWriter &w) {
        w.startRow();
        w.integer(1);
    }) << u"field CDFILIAL: a value of type integer does not fit a string field"_qs;
    // The two nulls fit their fields and move the writer on to the third, the date-time field.
    QTest::newRow("a list in a date-time field") << Write([](PacketWriter &w) {
        w.startRow();
        w.null();
        w.null();
        w.value(Value(ValueList{1}));
    }) << u"field DTLIMAPROVFILI: a value of type array"_qs;
}

void TstWire::packetWriterRefuses()
{
    QFETCH(std::function<void(PacketWriter &)>, write);
    QFETCH(QString, message);
    // The expected messages name smallPacket's fields, so the writer has to be made with exactly
    // these.
    PacketWriter w(smallPacket(0).fields);
    const QString got = messageOf([&] { write(w); });
    QVERIFY2(got.contains(message), qPrintable(got));
}

void TstWire::encodedPacketStandsForItsPacket()
{
    const DataPacket p = smallPacket(3);
    const Value written = writtenByWriter(p);
    QCOMPARE(written.type(), Value::Type::Packet);
    QVERIFY(written.isPacket());
    QVERIFY(written.toPacket() == p); // decoded on first read
    // Both orders are tried because the encoded packet may stand on either side of ==. The line
    // after them compares two encoded packets that differ by one row.
    QVERIFY(written == Value(p));
    QVERIFY(Value(p) == written);
    QVERIFY(written != writtenByWriter(smallPacket(2)));
    QVERIFY(decode(encode(written)) == Value(p));

    // inside a list and a reply, byte for byte what the packet built in memory gives
    Reply ok;
    ok.id = 9;
    ok.result = ValueList{"", written, "N"};
    Reply same = ok;
    same.result = ValueList{"", Value(p), "N"};
    QCOMPARE(encodeReply(ok), encodeReply(same));
    // framedReply() builds the frame in one go and must give the bytes of the two separate steps.
    // With a limit of 16 bytes it refuses, as the next line checks.
    QCOMPARE(framedReply(ok), frame(encodeReply(same)));
    QVERIFY(messageOf([&] { framedReply(ok, 16); }).contains(u"above the frame limit of 16 bytes"));

    // bytes a peer wrote wrongly fail when read, as decode() does
    const Value bad = Value::encodedPacket(hex("f6"));
    // The bytes are not examined when the value is made, which happens outside messageOf(). The
    // error comes when the packet is first asked for, so code that reads such a value must be
    // ready for a WireError at that point.
    QVERIFY(messageOf([&] { bad.toPacket(); }).contains(u"no data packet"));

    // UTF-8 bytes read as QString::fromUtf8 reads them, well formed or not; an invalid date
    // is null
    const QList<FieldDef> fields = {field("S", FieldType::String, 4), field("D", FieldType::Date),
                                    field("T", FieldType::DateTime)};
    // The well-formed texts come first, then sequences that are cut short or not allowed; c3
    // alone, for example, lacks its second byte. "\xff" and "A" are separate literals because A is
    // a hex digit and would otherwise become part of the escape.
    const QList<QByteArray> texts = {"Almo\xc3\xa7o",
                                     "\xf0\x9d\x84\x9e",
                                     "\xe2\x98\x95",
                                     "\xf4\x8f\xbf\xbf", // well formed
                                     "\xff"
                                     "A",
                                     "\xc0\xaf",
                                     "\xc3",
                                     "\xe0\x9f\x80",
                                     "\xed\xa0\x80",
                                     "\xf0\x8f\xbf\xbf",
                                     "\xf4\x90\x80\x80",
                                     "\xf5\x80\x80\x80",
                                     "\xe2\x98",
                                     "\xe2\x28\xa1",
                                     "\xef\xbb\xbf"
                                     "A"};
    for (const QByteArray &t : texts) {
        PacketWriter w(fields);
        w.startRow();
        w.utf8(t.constData(), t.size());
        w.date(QDate());
        w.dateTime(QDateTime());
        DataPacket read;
        read.fields = fields;
        read.rows.push_back({Value(QString::fromUtf8(t)), Value(), Value()});
        // The value returned by finish() lives until the end of this expression, so its bytes can
        // be read through the pointer here. The text under test is shown in hex, as it may not be
        // printable.
        QVERIFY2(*w.finish().encodedPacketBytes() == encode(Value(read)), t.toHex().constData());
    }
}

void TstWire::encodeRefusesInconsistentPacket_data()
{
    QTest::addColumn<Value>("packet");
    QTest::addColumn<QString>("expected");
    DataPacket narrow = smallPacket(3);
    // Row numbers in the messages start at 0: the third row loses its last cell and is reported as
    // row 2.
    narrow.rows[2].pop_back();
    QTest::newRow("short row") << Value(narrow) << u"row 2 has 2 values, the packet has 3 fields"_qs;
    DataPacket misfit = smallPacket(3);
    misfit.rows[1][2] = Value("amanhã");
    QTest::newRow("misfit") << Value(misfit) << u"row 1, field DTLIMAPROVFILI: a value of type text"_qs;
    DataPacket status = smallPacket(3);
    // Statuses are either left out or given for each row; one status for three rows is refused.
    status.status = {RowStatus::Inserted};
    QTest::newRow("status count") << Value(status) << u"1 row statuses for 3 rows"_qs;
    DataPacket original = smallPacket(3);
    // Row 1 is marked Inserted, and an original is accepted for a modified row only.
    original.status = {RowStatus::Unmodified, RowStatus::Inserted, RowStatus::Unmodified};
    original.originals = {{1, original.rows[1]}};
    QTest::newRow("original of inserted row") << Value(original) << u"original of row 1"_qs;
    // The list starts one level deep and the loop wraps it MaxNesting times more. With the limit
    // of 32 named in the message that makes 33 levels, one too many.
    ValueList deep{1};
    for (int i = 0; i < MaxNesting; ++i)
        deep = ValueList{Value(deep)};
    QTest::newRow("too deep") << Value(deep) << u"deeper than 32"_qs;
}

void TstWire::encodeRefusesInconsistentPacket()
{
    QFETCH(Value, packet);
    QFETCH(QString, expected);
    const QString m = messageOf([&] { encode(packet); });
    QVERIFY2(m.contains(expected), qPrintable(m));
}

void TstWire::malformed_data()
{
    QTest::addColumn<QByteArray>("cbor");
    QTest::addColumn<QString>("expected");

    // A valid packet, from which a case below cuts the last three bytes.
    const QByteArray good = encode(Value(smallPacket(3)));
    QTest::newRow("empty") << QByteArray() << u"ends early"_qs;
    // The head announces three letters, and left(3) keeps the head and two of them.
    QTest::newRow("truncated text") << hex("63616263").left(3) << u"ends early"_qs;
    QTest::newRow("truncated packet") << good.left(good.size() - 3) << u"ends early"_qs;
    // The integer 1 takes a single byte, so the two zero bytes are left over after a complete
    // value.
    QTest::newRow("trailing bytes") << encode(Value(1)) + hex("0000") << u"2 trailing bytes"_qs;
    // The head announces two bytes; c3 opens a two-byte sequence, but 28 cannot continue one.
    QTest::newRow("invalid utf-8") << hex("62c328") << u"UTF-8"_qs;
    QTest::newRow("byte string") << hex("420102") << u"byte string"_qs;
    QTest::newRow("map as value") << hex("a0") << u"a map is not a value"_qs;
    QTest::newRow("undefined") << hex("f7") << u"simple value 23"_qs;
    QTest::newRow("reserved head value") << hex("1c") << u"reserved additional information 28"_qs;
    QTest::newRow("stray break") << hex("ff") << u"a break outside"_qs;
    QTest::newRow("simple value in two bytes below 32") << hex("f818") << u"simple value 24 in the two-byte form"_qs;
    QTest::newRow("unknown tag") << hex("d86301") << u"unknown CBOR tag 99"_qs;
    // The count must be held against the bytes that are there before memory is set aside for it:
    // one byte follows, while the head declares 18446744073709551615 elements.
    QTest::newRow("huge array") << hex("9bffffffffffffffff01") << u"declares 18446744073709551615 elements"_qs;
    // A text of 4294967295 bytes is announced and one byte follows.
    QTest::newRow("huge text") << hex("7b00000000ffffffff61") << u"ends early"_qs;
    // The packet's tag is kept and its empty map is replaced by a map head with an eight-byte
    // count, so the refusal has to come from the packet's own reader.
    QTest::newRow("huge map") << packetBytes({}).left(3) + hex("bb7fffffffffffffff") << u"declares"_qs;
    QTest::newRow("indefinite array") << hex("9f0102ff") << u"indefinite-length"_qs;
    QTest::newRow("indefinite text") << hex("7f6161ff") << u"indefinite-length"_qs;
    // Each 81 opens an array of one element; 33 of them go one past the limit of 32, like the list
    // built for the encoder's own check.
    QTest::newRow("too deep") << QByteArray(33, '\x81') + hex("01") << u"deeper than 32"_qs;
    // This is 2 to the power of 63, one more than the largest qint64. The next case is one less
    // than the smallest, as CBOR stores a negative number n as -1 - n.
    QTest::newRow("integer above int64") << hex("1b8000000000000000") << u"above the 64-bit"_qs;
    QTest::newRow("integer below int64") << hex("3b8000000000000000") << u"below the 64-bit"_qs;
    QTest::newRow("date not text") << hex("d903ec01") << u"date (tag 1004) must be text, not an integer"_qs;
    // 2023 is no leap year: the text has the right form, but the day does not exist.
    QTest::newRow("no such day") << QCborValue(QCborTag(1004), u"2023-02-29"_qs).toCbor() << u"\"2023-02-29\""_qs;
    QTest::newRow("date-time without offset")
        << QCborValue(QCborTag(0), u"2024-01-01T10:00:00"_qs).toCbor() << u"invalid date-time text"_qs;
    // The hours of an offset end at 23, so +24:00 is refused although its form is right.
    QTest::newRow("date-time bad offset")
        << QCborValue(QCborTag(0), u"2024-01-01T10:00:00+24:00"_qs).toCbor() << u"invalid date-time text"_qs;

    // A row that fits fieldDefs(), used where the fault must lie elsewhere in the packet.
    const QCborArray row3{u"0001"_qs, u"Almoço"_qs, 1.5};
    QTest::newRow("packet not a map") << QCborValue(QCborTag(PacketTag), QCborArray{}).toCbor()
                                      << u"a data packet must be a map, not an array"_qs;
    // The first row is complete, so the message has to name row 1, which lacks its middle cell.
    QTest::newRow("row too short") << packetBytes(
        {{u"fields"_qs, fieldDefs()}, {u"rows"_qs, QCborArray{row3, QCborArray{u"0002"_qs, 2.0}}}})
                                   << u"row 1 has 2 values, the packet has 3 fields"_qs;
    QTest::newRow("value misfit") << packetBytes(
        {{u"fields"_qs, fieldDefs()}, {u"rows"_qs, QCborArray{QCborArray{u"0001"_qs, 7, 1.5}}}})
                                  << u"row 0, field NMSERVICO: a value of type integer does not fit a string field"_qs;
    QTest::newRow("array in a row") << packetBytes(
        {{u"fields"_qs, fieldDefs()}, {u"rows"_qs, QCborArray{QCborArray{QCborArray{}, u"x"_qs, 1.5}}}})
                                    << u"row 0, field CDFILIAL: an array does not fit"_qs;
    QTest::newRow("unknown type code") << packetBytes(
        {{u"fields"_qs, QCborArray{QCborArray{u"X"_qs, 9, 0, 0}}}, {u"rows"_qs, QCborArray{}}})
                                       << u"field X has the unknown type code 9"_qs;
    QTest::newRow("short field definition")
        << packetBytes({{u"fields"_qs, QCborArray{QCborArray{u"X"_qs, 0}}}, {u"rows"_qs, QCborArray{}}})
        << u"field definition 0 has 2 elements"_qs;
    // Field lookups ignore case, so Cd and CD would be the same field; the second one is named in
    // the refusal.
    QTest::newRow("twin field names") << packetBytes(
        {{u"fields"_qs, QCborArray{QCborArray{u"Cd"_qs, 0, 1, 0}, QCborArray{u"CD"_qs, 0, 1, 0}}},
         {u"rows"_qs, QCborArray{}}}) << u"field CD appears twice"_qs;
    QTest::newRow("no rows") << packetBytes({{u"fields"_qs, fieldDefs()}}) << u"no \"rows\""_qs;
    // QCborMap writes its keys in the order they were inserted, so "rows" really comes first here.
    // The reader needs the fields beforehand to check the width and types of the rows.
    QTest::newRow("rows before fields") << packetBytes({{u"rows"_qs, QCborArray{}}, {u"fields"_qs, fieldDefs()}})
                                        << u"\"rows\" before \"fields\""_qs;
    QTest::newRow("unknown packet key") << packetBytes(
        {{u"fields"_qs, fieldDefs()}, {u"rows"_qs, QCborArray{}}, {u"extra"_qs, 1}})
                                        << u"unknown key \"extra\""_qs;
    QTest::newRow("status count") << packetBytes(
        {{u"fields"_qs, fieldDefs()}, {u"rows"_qs, QCborArray{row3, row3}}, {u"status"_qs, QCborArray{1}}})
                                  << u"1 row statuses for 2 rows"_qs;
    QTest::newRow("unknown status") << packetBytes(
        {{u"fields"_qs, fieldDefs()}, {u"rows"_qs, QCborArray{row3}}, {u"status"_qs, QCborArray{3}}})
                                    << u"unknown status 3"_qs;
    QTest::newRow("original of unmodified row") << packetBytes({{u"fields"_qs, fieldDefs()},
                                                                {u"rows"_qs, QCborArray{row3}},
                                                                {u"status"_qs, QCborArray{0}},
                                                                {u"originals"_qs, QCborArray{QCborArray{0, row3}}}})
                                                << u"original of row 0 does not belong to a modified row"_qs;
    // The index is a signed integer on the wire, so a negative one has to be refused and not used
    // to reach a row.
    QTest::newRow("original out of range") << packetBytes({{u"fields"_qs, fieldDefs()},
                                                           {u"rows"_qs, QCborArray{row3}},
                                                           {u"status"_qs, QCborArray{2}},
                                                           {u"originals"_qs, QCborArray{QCborArray{-1, row3}}}})
                                           << u"original of row -1"_qs;
    // Deleted rows are held to the packet's fields just like the others and are counted on their
    // own, from 0.
    QTest::newRow("short deleted row") << packetBytes(
        {{u"fields"_qs, fieldDefs()}, {u"rows"_qs, QCborArray{}}, {u"deleted"_qs, QCborArray{QCborArray{u"1"_qs}}}})
                                       << u"deleted row 0 has 1 values, the packet has 3 fields"_qs;
}

void TstWire::malformed()
{
    QFETCH(QByteArray, cbor);
    QFETCH(QString, expected);
    // An input that is wrongly accepted leaves m empty, and the next line reports that case in
    // plain words.
    const QString m = messageOf([&] { decode(cbor); });
    QVERIFY2(!m.isEmpty(), "no WireError");
    QVERIFY2(m.contains(expected), qPrintable(m));
    // into columns, the same refusal
    QCOMPARE(messageOf([&] { decodeIntoColumns(cbor); }), m);
}

// Our encoder writes doubles only, but a peer may send the half and single forms.
void TstWire::shorterFloatsFromOtherPeers()
{
    // The short forms widen to double exactly: the half 3c00 is 1.0 and the single 3fc00000 is
    // 1.5. They compare equal to Value(1.0), not to the integer Value(1).
    QCOMPARE(decode(hex("f93c00")), Value(1.0));
    QCOMPARE(decode(hex("f9c400")), Value(-4.0));
    QCOMPARE(decode(hex("fa3fc00000")), Value(1.5));
    QVERIFY(std::isinf(decode(hex("f97c00")).toDouble()));
}

void TstWire::framesSplitAtEveryByte()
{
    // Bodies of different lengths, the last a single byte, follow each other in one stream, so
    // that a cut can fall in a length, in a body or between two frames.
    const QList<QByteArray> bodies{encode(Value("Aprovação")), encode(Value(smallPacket(20))), encode(Value(1))};
    QByteArray stream;
    for (const QByteArray &b : bodies)
        stream += frame(b);

    // A fresh reader takes the pieces in turn. next() is called until it finds nothing more, since
    // one piece may complete several frames, and at the end the buffer has to be empty.
    auto readAll = [&](const QList<QByteArray> &pieces) {
        FrameReader reader;
        QList<QByteArray> got;
        QByteArray body;
        for (const QByteArray &piece : pieces) {
            reader.append(piece);
            while (reader.next(body))
                got.append(body);
        }
        QCOMPARE(reader.buffered(), 0);
        QCOMPARE(got, bodies);
    };
    // The cut runs from 0 to the full size inclusive, so the first or the last piece may also be
    // empty.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        readAll({stream.left(cut), stream.mid(cut)});
        // A failing QCOMPARE inside the lambda returns from the lambda alone. Without this check
        // the loop would go on, and the message would not tell which cut was at fault.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("split at byte %1").arg(cut)));
    }
    QList<QByteArray> bytes;
    // Byte by byte, even the four bytes of each length arrive in separate pieces.
    for (char c : stream)
        bytes.append(QByteArray(1, c));
    readAll(bytes);
}

void TstWire::frameLengthRefusedBeforeBody_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("expected");
    // The header is the body's length in four bytes, the highest first: 00000401 is 1025, one
    // above the 1024 the readers below are made with. Zero is refused too, since frame() makes no
    // empty frames.
    QTest::newRow("zero") << hex("00000000") << u"length of zero"_qs;
    QTest::newRow("just above the limit") << hex("00000401") << u"1025 bytes, above the limit of 1024"_qs;
    QTest::newRow("4 GiB") << hex("ffffffff") << u"4294967295 bytes"_qs;
}

void TstWire::frameLengthRefusedBeforeBody()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, expected);
    // In one piece with a little body, and header alone in two pieces: refused at once.
    FrameReader whole(1024);
    QString m = messageOf([&] { whole.append(header + QByteArray(16, 'x')); });
    QVERIFY2(m.contains(expected), qPrintable(m));
    // The refused piece is not kept: the buffer is as it was before append(), empty here. In the
    // second reader the first two header bytes came in an earlier append() and therefore remain.
    QCOMPARE(whole.buffered(), 0);

    FrameReader pieces(1024);
    pieces.append(header.left(2));
    m = messageOf([&] { pieces.append(header.mid(2)); });
    QVERIFY2(m.contains(expected), qPrintable(m));
    QCOMPARE(pieces.buffered(), 2);
}

void TstWire::frameRefusesWhatThePeerWouldRefuse()
{
    // The sender applies the reader's two rules, no empty body and none above the limit, so the
    // mistake surfaces where the frame is made.
    QVERIFY(messageOf([] { frame(QByteArray()); }).contains(u"empty"));
    QVERIFY(messageOf([] { frame(QByteArray(2000, 'x'), 1024); }).contains(u"2000 bytes"));
    // The smallest frame: the length 1 in four bytes, then the one byte of the body.
    QCOMPARE(frame(hex("01")), hex("0000000101"));
}

void TstWire::callAndReplyRoundTrip()
{
    Call c;
    c.id = 77;
    c.session = u"k9f2"_qs;
    c.module = u"PLA07600.rdmAprovCardFili"_qs;
    c.method = u"getDados"_qs;
    // The arguments mix texts, a date and a whole packet, as a real call does, and must come back
    // in the same order.
    c.args = {"_0001_", "T", QDate(2024, 6, 1), "OPERADOR", Value(smallPacket(2))};
    const Call back = decodeCall(encodeCall(c));
    QCOMPARE(back.version, ProtocolVersion);
    c.version = OldestProtocolVersion; // a peer that reads no reply in parts
    QCOMPARE(decodeCall(encodeCall(c)).version, OldestProtocolVersion);
    QCOMPARE(back.id, c.id);
    QCOMPARE(back.session, c.session);
    QCOMPARE(back.module, c.module);
    QCOMPARE(back.method, c.method);
    QVERIFY(back.args == c.args);

    Reply ok;
    ok.id = 77;
    ok.result = ValueList{"", Value(smallPacket(1)), "S"};
    const Reply okBack = decodeReply(encodeReply(ok));
    QVERIFY(okBack.ok());
    QCOMPARE(okBack.id, 77);
    QVERIFY(okBack.result == ok.result);

    // A refusal carries a code for the program and a message for the reader, both of which must
    // survive, accents included.
    Reply refused;
    refused.id = 78;
    refused.errorCode = QLatin1StringView(ErrForbidden);
    refused.errorMessage = u"Operador sem permissão para a filial 0001."_qs;
    const Reply refusedBack = decodeReply(encodeReply(refused));
    QVERIFY(!refusedBack.ok());
    QCOMPARE(refusedBack.errorCode, refused.errorCode);
    QCOMPARE(refusedBack.errorMessage, refused.errorMessage);

    // A null result has to be written out as a result: a reply with neither a result nor an error
    // is refused, as badReply_data shows. The id 0 is valid as well.
    Reply nullResult;
    nullResult.id = 0;
    QVERIFY(decodeReply(encodeReply(nullResult)).result.isNull());
}

void TstWire::badCall_data()
{
    QTest::addColumn<QByteArray>("cbor");
    QTest::addColumn<QString>("expected");
    // A complete, valid call; the cases below mostly change one key of it, so that the expected
    // message can have one cause only.
    const QCborMap good{{u"v"_qs, ProtocolVersion},  {u"id"_qs, 1},
                        {u"session"_qs, u""_qs},     {u"module"_qs, u"Session"_qs},
                        {u"method"_qs, u"login"_qs}, {u"args"_qs, QCborArray{}}};
    // Copies the valid call and sets one key. A default QCborValue is undefined and means that the
    // key is removed, which differs from QCborValue::Null: that one is written as a null.
    auto with = [&](const QString &key, const QCborValue &v) {
        QCborMap m = good;
        if (v.isUndefined())
            m.remove(key);
        else
            m[key] = v;
        return m.toCborValue().toCbor();
    };
    // The texts spell out the range 1 to 2, so they have to follow when ProtocolVersion or
    // OldestProtocolVersion changes; the 3 of the next case must stay one above the newest.
    QTest::newRow("no version") << with(u"v"_qs, QCborValue())
                                << u"no protocol version; this peer speaks versions 1 to 2"_qs;
    QTest::newRow("newer version") << with(u"v"_qs, 3)
                                   << u"speaks protocol version 3; this peer speaks versions 1 to 2"_qs;
    QTest::newRow("version 0") << with(u"v"_qs, 0) << u"speaks protocol version 0; this peer speaks versions 1 to 2"_qs;
    QTest::newRow("id as text") << with(u"id"_qs, u"1"_qs) << u"id of a call must be an integer, not text"_qs;
    QTest::newRow("no id") << with(u"id"_qs, QCborValue()) << u"no id"_qs;
    // The key is present but empty, which counts as naming no module.
    QTest::newRow("empty module") << with(u"module"_qs, u""_qs) << u"names no module"_qs;
    QTest::newRow("method not text") << with(u"method"_qs, QCborValue::Null)
                                     << u"method of a call must be text, not null"_qs;
    QTest::newRow("args not array") << with(u"args"_qs, 5) << u"args of a call must be an array, not integer"_qs;
    QTest::newRow("no args") << with(u"args"_qs, QCborValue()) << u"no args"_qs;
    QTest::newRow("unknown key") << with(u"extra"_qs, 1) << u"unknown key \"extra\""_qs;
    QTest::newRow("not a map") << encode(Value(ValueList{})) << u"a call must be a map, not an array"_qs;
    QTest::newRow("trailing") << good.toCborValue().toCbor() + hex("00") << u"1 trailing bytes"_qs;
}

void TstWire::badCall()
{
    QFETCH(QByteArray, cbor);
    QFETCH(QString, expected);
    const QString m = messageOf([&] { decodeCall(cbor); });
    QVERIFY2(m.contains(expected), qPrintable(m));
}

void TstWire::badReply_data()
{
    QTest::addColumn<QByteArray>("cbor");
    QTest::addColumn<QString>("expected");
    const QCborMap error{{u"code"_qs, u"forbidden"_qs}, {u"message"_qs, u"Não."_qs}};
    // The id alone is not enough: a reply needs a result, an error or a part.
    QTest::newRow("neither") << QCborMap{{u"id"_qs, 1}}.toCborValue().toCbor() << u"neither a result nor an error"_qs;
    QTest::newRow("both") << QCborMap{{u"id"_qs, 1}, {u"result"_qs, 1}, {u"error"_qs, error}}.toCborValue().toCbor()
                          << u"both a result and an error"_qs;
    QTest::newRow("no id") << QCborMap{{u"result"_qs, 1}}.toCborValue().toCbor() << u"no id"_qs;
    QTest::newRow("error without code")
        << QCborMap{{u"id"_qs, 1}, {u"error"_qs, QCborMap{{u"message"_qs, u"x"_qs}}}}.toCborValue().toCbor()
        << u"has no code"_qs;
    QTest::newRow("error not a map") << QCborMap{{u"id"_qs, 1}, {u"error"_qs, u"x"_qs}}.toCborValue().toCbor()
                                     << u"error of a reply must be a map, not text"_qs;
    QTest::newRow("part not a packet") << QCborMap{{u"id"_qs, 1}, {u"part"_qs, 5}}.toCborValue().toCbor()
                                       << u"part of a reply must be a data packet, not integer"_qs;
    // Our own encoding is read back as a QCborValue, so that the packet can be placed under a key
    // of a hand-built reply.
    const QCborValue packet = QCborValue::fromCbor(encode(Value(smallPacket(1))));
    // A part stands in place of a result, so the two cannot come together in one frame.
    QTest::newRow("part with a result")
        << QCborMap{{u"id"_qs, 1}, {u"part"_qs, packet}, {u"result"_qs, 1}}.toCborValue().toCbor()
        << u"part of a reply has a result or an error"_qs;
}

// The frames of a reply to call 7 whose rows p PacketWriter sends in parts of partBytes.
QList<QByteArray> framesInParts(const DataPacket &p, qsizetype partBytes)
{
    QList<QByteArray> frames;
    PacketWriter w(p.fields);
    // sendParts() is set before the first row, so the writer can hand over a part while later rows
    // are still being written. Each part is framed for call 7 and collected in order.
    w.sendParts(partBytes, [&](QByteArray part) { frames.append(framedPart(7, part)); });
    for (const Row &r : p.rows) {
        w.startRow();
        for (const Value &v : r)
            w.value(v);
    }
    Reply last;
    last.id = 7;
    // finish() returns the rows not yet sent in a part. They go out in an ordinary reply, which is
    // what tells the receiver that the packet is complete.
    last.result = w.finish();
    frames.append(framedReply(last));
    return frames;
}

void TstWire::replyInPartsJoinsToTheWhole_data()
{
    QTest::addColumn<DataPacket>("packet");
    QTest::addColumn<qsizetype>("partBytes");
    QTest::addColumn<bool>("columns");
    QTest::addColumn<int>("frames"); // 0: several
    // a part closes at the first row that starts past partBytes
    for (bool columns : {false, true}) {
        const char *as = columns ? "columns" : "rows";
        // With a limit of one byte each new row closes the part before it: 40 rows give 39 parts
        // of one row and the final reply with the last one, 40 frames in all.
        QTest::addRow("a row a part, as %s", as) << smallPacket(40) << qsizetype(1) << columns << 40;
        QTest::addRow("parts of 200 bytes, as %s", as) << smallPacket(300) << qsizetype(200) << columns << 0;
        // Without rows there is nothing to send in parts, and the final reply is the one frame.
        QTest::addRow("no rows, as %s", as) << smallPacket(0) << qsizetype(1) << columns << 1;
        // 1 << 20 is 1048576 bytes, far more than 300 of these rows take, so no part is closed
        // early.
        QTest::addRow("fits one part, as %s", as) << smallPacket(300) << qsizetype(1 << 20) << columns << 1;
    }
}

void TstWire::replyInPartsJoinsToTheWhole()
{
    QFETCH(DataPacket, packet);
    QFETCH(qsizetype, partBytes);
    QFETCH(bool, columns);
    QFETCH(int, frames);
    const QList<QByteArray> sent = framesInParts(packet, partBytes);
    // For 200 bytes the exact number depends on the encoding, so the check asks for more than two
    // frames but fewer than one per row.
    if (frames)
        QCOMPARE(sent.size(), frames);
    else
        QVERIFY2(sent.size() > 2 && sent.size() < 300, qPrintable(QString::number(sent.size())));
    ReplyJoiner joiner;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        // Each frame gets a reader of its own: cutting the stream into frames is tested elsewhere,
        // joining the replies is tested here.
        FrameReader reader;
        reader.append(sent[i]);
        QByteArray body;
        QVERIFY(reader.next(body));
        Reply r = decodeReply(body, columns);
        const bool last = i == sent.size() - 1;
        QCOMPARE(r.part, !last);
        // add() returns false while more is to come and true for the last frame. By then it has
        // replaced the result in r with the joined packet, which is why r is not const.
        QCOMPARE(joiner.add(r, body.size()), last);
        if (!last) {
            // While parts are being held, pendingId() is the id of their call; 0 means that none
            // are held.
            QCOMPARE(joiner.pendingId(), 7);
            continue;
        }
        QCOMPARE(joiner.pendingId(), 0);
        QVERIFY(r.ok());
        QCOMPARE(r.id, 7);
        // Parts decoded into columns are joined as columns, and parts in rows as rows; the packet
        // must be equal either way.
        QCOMPARE(r.result.columnPacket() != nullptr, columns);
        QCOMPARE(r.result.toPacket(), packet);
    }
}

void TstWire::errorEndsTheParts()
{
    for (qint64 errorId : {7, 0}) { // the server answers a call it could not read with id 0
        ReplyJoiner joiner;
        QList<QByteArray> sent = framesInParts(smallPacket(100), 100);
        // The final reply is taken away, so the joiner is left in the middle of a reply when the
        // error arrives.
        sent.removeLast();
        for (const QByteArray &f : sent) {
            // mid(4) skips the length in front of the body, as no FrameReader is used here.
            Reply r = decodeReply(f.mid(4), true);
            QVERIFY(!joiner.add(r, f.size()));
        }
        Reply failed;
        failed.id = errorId;
        failed.errorCode = QString::fromLatin1(ErrServer);
        failed.errorMessage = u"getDados: falhou."_qs;
        Reply r = decodeReply(encodeReply(failed), true);
        // The error passes through as it came and the rows gathered so far are dropped. An error
        // with id 0 is accepted although parts of call 7 are pending, whereas a result with a
        // foreign id is refused in the next test.
        QVERIFY(joiner.add(r, 40));
        QCOMPARE(r.errorMessage, failed.errorMessage);
        QVERIFY(r.result.isNull());
        QCOMPARE(joiner.pendingId(), 0);
    }
}

void TstWire::partsThatDoNotContinueTheReply_data()
{
    QTest::addColumn<QList<Reply>>("replies");
    QTest::addColumn<qsizetype>("maxBytes");
    QTest::addColumn<QString>("expected");
    const auto reply = [](qint64 id, const Value &result, bool part) {
        Reply r;
        r.id = id;
        r.result = result;
        r.part = part;
        return r;
    };
    const Value rows = Value(smallPacket(2));
    DataPacket other = smallPacket(2);
    // A single differing size, 41 instead of 40, is enough: the definitions must match, not just
    // the names.
    other.fields[1].size = 41;
    DataPacket changed = smallPacket(2);
    // Statuses make this a packet with unsent changes, which may stand neither in the first piece
    // nor in the last.
    changed.status = {RowStatus::Unmodified, RowStatus::Inserted};
    QTest::newRow("other fields") << QList<Reply>{reply(1, rows, true), reply(1, Value(other), false)}
                                  << DefaultMaxFrameSize << u"piece 2 of the reply has other fields"_qs;
    QTest::newRow("another call's reply")
        << QList<Reply>{reply(1, rows, true), reply(2, rows, false)} << DefaultMaxFrameSize
        << u"reply to call 2 came while the reply to call 1 was in parts"_qs;
    // The first piece has set the result's kind, so the reply can end in nothing but a packet.
    QTest::newRow("ends in no packet") << QList<Reply>{reply(1, rows, true), reply(1, Value(5), false)}
                                       << DefaultMaxFrameSize << u"ends in integer, not in a data packet"_qs;
    QTest::newRow("unsent changes first") << QList<Reply>{reply(1, Value(changed), true)} << DefaultMaxFrameSize
                                          << u"piece 1 of the reply holds unsent changes"_qs;
    QTest::newRow("unsent changes last") << QList<Reply>{reply(1, rows, true), reply(1, Value(changed), false)}
                                         << DefaultMaxFrameSize << u"piece 2 of the reply holds unsent changes"_qs;
    // each reply stands for a frame of 100 bytes
    QTest::newRow("past the limit") << QList<Reply>{reply(1, rows, true), reply(1, rows, true), reply(1, rows, false)}
                                    << qsizetype(250) << u"passed 300 bytes, above the limit of 250 bytes"_qs;
}

void TstWire::partsThatDoNotContinueTheReply()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(qsizetype, maxBytes);
    QFETCH(QString, expected);
    // The limit covers the pieces together: with 250 bytes the first two bring the sum to 100 and
    // 200, and the third is refused at 300.
    ReplyJoiner joiner(maxBytes);
    const QString m = messageOf([&] {
        // r is a copy because add() may change its argument, while the list is needed again below.
        for (Reply r : replies)
            joiner.add(r, 100);
    });
    QVERIFY2(m.contains(expected), qPrintable(m));
    // nothing of it is kept: the next reply stands alone
    QCOMPARE(joiner.pendingId(), 0);
    // Sent as a whole reply, the first packet is accepted at once, even the one with unsent
    // changes: that rule applies to pieces only.
    Reply next = replies.first();
    next.part = false;
    QVERIFY(joiner.add(next, 100));
}

void TstWire::badReply()
{
    QFETCH(QByteArray, cbor);
    QFETCH(QString, expected);
    // A reply wrongly accepted gives an empty text, which does not contain the expected one.
    const QString m = messageOf([&] { decodeReply(cbor); });
    QVERIFY2(m.contains(expected), qPrintable(m));
}

// confirmar of a headquarters month as the approval screen sends it: 20,000 grid rows, each
// marked and stamped, with its original values in the change log. Its short cells decode to
// about four times the frame: within the memory budget a call is given.
void TstWire::companyConfirmationDecodes()
{
    DataPacket p;
    p.fields = {field("IDMARCADO", FieldType::FixedString, 1),      field("CDFILIAL", FieldType::String, 4),
                field("CDSERVFILI", FieldType::String, 5),          field("NMSERVICO", FieldType::String, 40),
                field("DTLIMAPROVFILI", FieldType::DateTime),       field("DTAPROCARDFILI", FieldType::DateTime),
                field("CDOPERAPROCARDFILI", FieldType::String, 12), field("NMOPERADOR", FieldType::String, 40),
                field("DSOBSAPROCARDFILI", FieldType::String, 80),  field("DTMESCARDAPROV", FieldType::DateTime),
                field("DTAPROCARDMATR", FieldType::DateTime),       field("DSGERAPROCARDFILI", FieldType::String, 2000),
                field("VRPEMAXDIFPLAPA", FieldType::Float),         field("VRPEMINDIFPLAPA", FieldType::Float),
                field("IDCONSPROD", FieldType::String, 3),          field("IDRESTRAPROVCARD", FieldType::String, 1)};
    const QDateTime limit(QDate(2024, 3, 25), QTime(0, 0), Qt::OffsetFromUTC, -3 * 3600);
    const QDateTime stamp(QDate(2024, 3, 20), QTime(10, 31, 7, 250), Qt::OffsetFromUTC, -3 * 3600);
    const QDateTime month(QDate(2024, 3, 1), QTime(0, 0), Qt::OffsetFromUTC, -3 * 3600);
    // 2000 branches with 10 services each: i / 10 + 2 runs from 0002 to 2001 and i % 10 from SRV00
    // to SRV09, so each pair of codes occurs once.
    constexpr int Menus = 20000;
    for (int i = 0; i < Menus; ++i) {
        Row original{Value("N"),
                     Value(QStringLiteral("%1").arg(i / 10 + 2, 4, 10, QLatin1Char('0'))),
                     Value(QStringLiteral("SRV%1").arg(i % 10, 2, 10, QLatin1Char('0'))),
                     Value("Almoço"),
                     Value(limit),
                     Value(),
                     Value(),
                     Value(),
                     Value(),
                     Value(month),
                     Value(),
                     Value(),
                     Value(5.0),
                     Value(3.0),
                     Value("001"),
                     Value("N")};
        // The row is copied before its four cells change, so that the original still holds "N" and
        // the three nulls. The indexes are positions in p.fields: 0 is IDMARCADO, and 5 to 7 are
        // the stamp, the operator's code and the operator's name.
        Row marked = original;
        marked[0] = Value("S");
        marked[5] = Value(stamp);
        marked[6] = Value("MATRIZ");
        marked[7] = Value("Helena Vasconcelos");
        p.rows.push_back(std::move(marked));
        // Rows, statuses and originals grow together: the encoder wants one status per row and
        // accepts originals for modified rows only, by their index i.
        p.status.push_back(RowStatus::Modified);
        p.originals.emplace_back(i, std::move(original));
    }
    Call c;
    c.id = 1;
    c.session = QStringLiteral("x").repeated(64);
    c.module = QStringLiteral("PLA07600.rdmAprovCardFili");
    c.method = QStringLiteral("confirmar");
    // The long text repeats ten characters 20000 times and closes with one more, 200001 characters
    // beside the packet.
    c.args = {"T",
              QStringLiteral("_000200001").repeated(Menus) + "_",
              QDate(2024, 3, 1),
              "",
              Value(p),
              "0000000001",
              "01",
              "N",
              "MATRIZ"};
    const QByteArray cbor = encodeCall(c);
    // The whole call has to fit one frame of the default limit, or it could not be sent like this.
    QVERIFY(cbor.size() < DefaultMaxFrameSize);
    const Call back = decodeCall(cbor);
    // The packet is the fifth argument. Rows and originals are counted separately, since both
    // halves of the change log have to arrive in full.
    QCOMPARE(back.args[4].toPacket().rows.size(), size_t(Menus));
    QCOMPARE(back.args[4].toPacket().originals.size(), size_t(Menus));
}

// The tests need an event loop at most and no window system, so they also run where no display is
// present.
QTEST_GUILESS_MAIN(TstWire)
#include "tst_wire.moc"
