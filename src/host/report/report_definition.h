#pragma once
// A report definition: the host's own JSON format (docs/reports.md), version 1. A report is
// a title, page header and footer texts and one or more sections; each section runs one
// parameterised query and lays its rows out as a table, optionally grouped, with totals and
// counts, and optionally a bar chart of its rows above the table.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace host::report {

// A definition that cannot be read: the message names the file and the place in it.
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

enum class ColumnType { Text, Date, DateTime, Number, Integer };
enum class Align { Left, Center, Right };

struct Column {
    QString field;
    QString label;
    double width = 20; // millimetres
    Align align = Align::Left;
    ColumnType type = ColumnType::Text;
    QString format; // dates: a date pattern; numbers: "#,##0.00" style (decimals, grouping)
    bool visible = true;
    bool sum = false; // totalled in group and section footers
};

struct Group {
    QString field;  // a new group starts when its value changes
    QString label;  // its column title in spreadsheets and CSV
    QString header; // text with {placeholders}, taken from the group's first row
    QString footer; // may use {count} and {sum:FIELD}
};

struct Query {
    QStringList sql; // default text, lines
    QStringList sqlOracle;
    QStringList sqlMssql;
    QStringList sqlIb;
};

struct ChartSeries {
    QString field;
    QString label;
};

// Bars per row: a category label and one bar per series; optional tolerance band per row
// drawn as a range around the first series' reference.
struct Chart {
    bool present = false;
    QString title;
    QString category; // field giving each bar group's label
    std::vector<ChartSeries> series;
    QString bandLow; // fields holding the band's lower and upper bound (both or none)
    QString bandHigh;
    double height = 70; // millimetres
};

struct Section {
    QString name;
    QString title;
    Query query;
    std::vector<Column> columns;
    std::vector<Group> groups;
    QString footer;    // section totals: {count}, {sum:FIELD}
    QString emptyText; // shown when the query gives no row
    Chart chart;

    int visibleColumns() const;
};

struct ReportDefinition {
    static constexpr int kVersion = 1;

    QString fileName;
    int version = kVersion;
    QString title;
    bool landscape = false;
    QStringList headerLines; // below the title on every page
    QString footerLeft;
    QString footerRight;
    std::vector<Section> sections;
    QJsonObject source; // the parsed document, for the edit dialog

    // Throws ReportError naming fileName and the place ("$.sections[1].columns[2].width").
    static ReportDefinition parse(const QByteArray &json, const QString &fileName);
    static ReportDefinition load(const QString &path);

    // Every :NAME the queries use, each once, in order of first use.
    QStringList parameterNames() const;
};

QString columnTypeName(ColumnType t);

} // namespace host::report
