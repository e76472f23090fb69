#pragma once
// The query parameters of one report run: every :NAME its queries use, each with a value
// once someone sets it. The report screen's handler fills those it knows (ExistParam tells
// which the report holds); running a query with a parameter left without a value is an error.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace host::report {

class ReportParam {
public:
    enum class Type { None, Text, Date, DateTime, Variant };

    explicit ReportParam(const QString &name) : m_name(name) {}
    const QString &name() const { return m_name; }
    Type type() const { return m_type; }
    const QVariant &value() const { return m_value; }
    bool isSet() const { return m_type != Type::None; }

    void setAsString(const QString &v) { set(v, Type::Text); }
    void setAsDate(QDate v) { set(v, Type::Date); }
    void setAsDateTime(const QDateTime &v) { set(v, Type::DateTime); }
    void setValue(const QVariant &v) { set(v, Type::Variant); }

    // The value for a text: dates as dd/MM/yyyy, or with the given pattern.
    QString display(const QString &pattern = {}) const;

private:
    void set(const QVariant &v, Type t)
    {
        m_value = v;
        m_type = t;
    }

    QString m_name;
    QVariant m_value;
    Type m_type = Type::None;
};

class ReportParams {
public:
    ReportParams() = default;
    explicit ReportParams(const QStringList &names);

    bool ExistParam(const QString &name) const { return find(name) != nullptr; }
    // Throws ReportError for a name the report does not hold.
    ReportParam &ParamByName(const QString &name);
    const ReportParam *find(const QString &name) const;
    QStringList names() const;
    int count() const { return int(m_params.size()); }

private:
    std::vector<ReportParam> m_params;
};

} // namespace host::report
