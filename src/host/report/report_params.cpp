/*
 * Holds the parameters of one report run and formats their values for texts. The constructor
 * creates one entry per name, without a value, and no method adds entries later, so references
 * from ParamByName() stay valid while the values are filled in.
 */
#include "report_params.h"

#include "report_definition.h"

#include <QLocale>

namespace host::report {

QString ReportParam::display(const QString &pattern) const
{
    switch (m_type) {
    case Type::Date:
        return QLocale().toString(m_value.toDate(), pattern.isEmpty() ? QStringLiteral("dd/MM/yyyy") : pattern);
    case Type::DateTime:
        return QLocale().toString(m_value.toDateTime(), pattern.isEmpty() ? QStringLiteral("dd/MM/yyyy") : pattern);
    // Other types print as they are and ignore the pattern.
    default: return m_value.toString();
    }
}

ReportParams::ReportParams(const QStringList &names)
{
    for (const QString &n : names)
        m_params.emplace_back(n);
}

const ReportParam *ReportParams::find(const QString &name) const
{
    for (const ReportParam &p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

ReportParam &ReportParams::ParamByName(const QString &name)
{
    // The cast is sound because this method is not const, so the entry found is modifiable.
    if (const ReportParam *p = find(name))
        return const_cast<ReportParam &>(*p);
    throw ReportError(QStringLiteral("O relatório não tem o parâmetro %1.").arg(name));
}

QStringList ReportParams::names() const
{
    QStringList out;
    for (const ReportParam &p : m_params)
        out << p.name();
    return out;
}

} // namespace host::report
