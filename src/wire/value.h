#pragma once
// A value that crosses the wire: null, Boolean, integer, double, text, date, date-time,
// array of values or data packet. Cheap to copy: arrays and packets are shared.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <variant>

namespace wire {

class DataPacket;
struct ColumnPacket;
struct ColumnPacketValue;
struct EncodedPacket;
class Value;
using ValueList = QList<Value>;

class Value {
public:
    enum class Type : quint8 { Null, Bool, Integer, Double, Text, Date, DateTime, Array, Packet };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b);
    Value(int i);
    Value(qint64 i);
    Value(double d);
    Value(const QString &s);
    Value(const char *utf8);
    Value(QDate d);             // an invalid date gives null
    Value(const QDateTime &dt); // an invalid date-time gives null
    Value(ValueList list);
    Value(DataPacket packet);
    // A data packet already written as CBOR (a PacketWriter's bytes): sent as it stands, and
    // decoded only when read through toPacket(). Its type() is Packet.
    static Value encodedPacket(QByteArray cbor);
    // A data packet decoded into columns (Decoder::setColumnPackets): a client data set loads
    // it as it stands; toPacket() makes its rows once, when asked. Its type() is Packet.
    static Value columnPacket(ColumnPacket packet);

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isText() const { return type() == Type::Text; }
    bool isArray() const { return type() == Type::Array; }
    bool isPacket() const { return type() == Type::Packet; }

    // Lenient readers: a number reads as text, an integer as a double, text "S"/"true" as true;
    // anything else gives the type's empty value. Use type() where the kind matters.
    bool toBool() const;
    qint64 toInteger() const;
    double toDouble() const;
    QString toText() const;
    QDate toDate() const;               // a date-time gives its date
    QDateTime toDateTime() const;       // a date gives its midnight
    const ValueList &toArray() const;   // empty list unless an array
    const DataPacket &toPacket() const; // empty packet unless a packet
    // The CBOR of an encoded packet, or null for any other value (a packet built in memory too).
    const QByteArray *encodedPacketBytes() const;
    // The columns of a column packet, or null for any other value.
    const ColumnPacket *columnPacket() const;
    // The columns of a column packet that no other value shares, moved out (this value is
    // then null); null when it is not one or is shared.
    std::shared_ptr<ColumnPacket> takeColumnPacket();

    // QVariant bridge for data sets and SQL binding (packets and arrays are not mapped).
    QVariant toVariant() const;
    static Value fromVariant(const QVariant &v);

    static QString typeName(Type t); // "null", "bool", "integer", ...

    friend bool operator==(const Value &a, const Value &b);
    friend bool operator!=(const Value &a, const Value &b) { return !(a == b); }

private:
    std::variant<std::monostate, bool, qint64, double, QString, QDate, QDateTime, std::shared_ptr<const ValueList>,
                 std::shared_ptr<const DataPacket>, std::shared_ptr<const EncodedPacket>,
                 std::shared_ptr<const ColumnPacketValue>>
        m_data;
};

} // namespace wire
