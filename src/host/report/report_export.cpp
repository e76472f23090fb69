/*
 * Writes the rows of a report to a table file, either semicolon-separated text or an Excel
 * workbook. Both writers treat a section alike: they open its cursor, settle the columns once with
 * exportColumns, write the labels and then stream the rows one at a time. Values are converted by
 * column type and go out as text when the conversion fails. At intervals the progress callback may
 * stop the run, in which case the output is dropped and the result is false. Failing to create or
 * finish the file throws ReportError.
 */
#include "report_export.h"

#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>

#include <xlsxwriter.h>

#include <map>
#include <memory>

namespace host::report {

namespace {

// Rows between two progress calls, counted across all sections; a report of 499 rows never calls
// it.
constexpr qint64 kProgressEvery = 500;

// What a table file holds of a section: each group's key unless it is a column too, then
// the visible columns.
struct ExportColumn {
    Column column;
    // Position in the query's result, -1 when the query has no such field. The column then keeps
    // its heading and its cells stay blank.
    int index = -1;
};

// Needs the section's open cursor to find the positions. With a group on CITY, a hidden column
// city and a visible QTY, the result is CITY, QTY: a hidden column doesn't count as showing the
// key.
std::vector<ExportColumn> exportColumns(const Section &s, const RowCursor &rows)
{
    std::vector<ExportColumn> out;
    for (const Group &g : s.groups) {
        bool asColumn = false;
        for (const Column &c : s.columns)
            asColumn |= c.visible && c.field.compare(g.field, Qt::CaseInsensitive) == 0;
        if (!asColumn) {
            // A key added this way keeps the defaults of Column, so it is written as text whatever
            // the field holds.
            Column c;
            c.field = g.field;
            c.label = g.label;
            out.push_back({c, rows.indexOf(g.field)});
        }
    }
    for (const Column &c : s.columns)
        if (c.visible)
            out.push_back({c, rows.indexOf(c.field)});
    return out;
}

// Counts the characters after the dot: "#,##0.000" gives 3, "#,##0" gives 0 and an empty format
// gives 2. Integer columns ignore their format.
int decimalsOf(const Column &c)
{
    if (c.type == ColumnType::Integer)
        return 0;
    const qsizetype dot = c.format.indexOf(QLatin1Char('.'));
    return dot < 0 ? (c.format.isEmpty() ? 2 : 0) : int(c.format.size() - dot - 1);
}

// The result is invalid when the value can't be read as a date, so callers must test it. The
// startOfDay call is used because midnight doesn't exist on some days in zones with daylight
// saving.
QDateTime asDateTime(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    QDateTime dt = v.toDateTime();
    if (!dt.isValid())
        dt = QDate::fromString(v.toString(), Qt::ISODate).startOfDay();
    return dt;
}

QString csvValue(const Column &c, const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (c.type) {
    case ColumnType::Date: {
        // The column's own pattern is not applied here, unlike in the workbook.
        const QDateTime d = asDateTime(v);
        return d.isValid() ? d.date().toString(QStringLiteral("dd/MM/yyyy")) : csvField(v.toString(), true);
    }
    case ColumnType::DateTime: {
        const QDateTime d = asDateTime(v);
        return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : csvField(v.toString(), true);
    }
    case ColumnType::Number:
    case ColumnType::Integer: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            return csvField(v.toString(), true);
        // QString::number writes a point and no grouping whatever the locale, so 1234.5 with two
        // decimals becomes 1234,50. The comma can't split the field, as fields are separated by
        // semicolons.
        return QString::number(d, 'f', decimalsOf(c)).replace(QLatin1Char('.'), QLatin1Char(','));
    }
    case ColumnType::Text: break;
    }
    return csvField(v.toString(), true);
}

} // namespace

bool writeCsv(const QString &path, const ReportDefinition &def, const CursorFactory &cursors,
              const ExportProgress &progress)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a stopped
    // run or an exception leaves an earlier file at this path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(QStringLiteral("Não foi possível gravar %1: %2").arg(path, file.errorString()));
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    // The mark lets spreadsheet programs recognise the text as UTF-8.
    out.setGenerateByteOrderMark(true);
    qint64 rows = 0;
    bool first = true;
    for (const Section &s : def.sections) {
        std::unique_ptr<RowCursor> cursor = cursors(s);
        const std::vector<ExportColumn> columns = exportColumns(s, *cursor);
        if (!first)
            out << "\r\n";
        first = false;
        // With several sections, each gets a title line and a blank line before the next; a single
        // section starts straight with its labels.
        if (def.sections.size() > 1)
            out << csvField(s.title.isEmpty() ? s.name : s.title, true) << "\r\n";
        QStringList labels;
        for (const ExportColumn &c : columns)
            labels << csvField(c.column.label, true);
        out << labels.join(QLatin1Char(';')) << "\r\n";
        while (cursor->next()) {
            QStringList fields;
            // A column the query lacks still takes an empty field, or the values after it would
            // shift to the left.
            for (const ExportColumn &c : columns)
                fields << (c.index < 0 ? QString() : csvValue(c.column, cursor->value(c.index)));
            out << fields.join(QLatin1Char(';')) << "\r\n";
            if (++rows % kProgressEvery == 0 && progress && !progress(rows)) {
                file.cancelWriting();
                return false;
            }
        }
    }
    // The stream has its own buffer, which must reach the file before commit.
    out.flush();
    if (!file.commit())
        throw ReportError(QStringLiteral("Não foi possível gravar %1: %2").arg(path, file.errorString()));
    return true;
}

namespace {

// Closes the book when writeXlsx is left early, by an exception or a stop; workbook_close also
// frees it.
struct WorkbookCloser {
    void operator()(lxw_workbook *w) const
    {
        if (w)
            workbook_close(w);
    }
};

// Sheet names: at most 31 characters, none of []:*?/\, unique in the workbook.
QString sheetName(const Section &s, int n, QStringList &used)
{
    QString name = s.title.isEmpty() ? (s.name.isEmpty() ? QStringLiteral("Relatório") : s.name) : s.title;
    for (const QChar c : QStringLiteral("[]:*?/\\"))
        name.replace(c, QLatin1Char(' '));
    // cut between words, never inside one (a single long word is cut all the same)
    const auto cut = [](const QString &text, int max) {
        const QString t = text.simplified();
        if (t.size() <= max)
            return t;
        // The search starts at index max, so words that fill exactly max characters are kept
        // whole. With max 10, "Sales by region" has its last usable space at 8 and becomes "Sales
        // by".
        const qsizetype space = t.lastIndexOf(QLatin1Char(' '), max);
        return (space > 0 ? t.left(space) : t.left(max)).trimmed();
    };
    name = cut(name, 28);
    // A repeated or empty name gets the section's number: a third section called "Stock" after
    // another becomes "Stock 3". Cutting to 25 leaves room for a space and five digits within the
    // 31. Case is ignored because Excel treats names differing only in case as equal.
    if (name.isEmpty() || used.contains(name, Qt::CaseInsensitive))
        name = QStringLiteral("%1 %2").arg(cut(name, 25)).arg(n).trimmed();
    used << name;
    return name;
}

} // namespace

bool writeXlsx(const QString &path, const ReportDefinition &def, const CursorFactory &cursors,
               const ExportProgress &progress)
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook_options options{};
    // In this mode the library keeps only the current row in memory, so cells must be written row
    // by row, downwards; going back to an earlier row would lose the cell.
    options.constant_memory = LXW_TRUE;
    std::unique_ptr<lxw_workbook, WorkbookCloser> book(workbook_new_opt(file.constData(), &options));
    if (!book)
        throw ReportError(QStringLiteral("Não foi possível criar a planilha %1.").arg(path));
    // Formats belong to the workbook and are freed with it.
    lxw_format *header = workbook_add_format(book.get());
    format_set_bold(header);
    lxw_format *date = workbook_add_format(book.get());
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format *dateTime = workbook_add_format(book.get());
    format_set_num_format(dateTime, "dd/mm/yyyy hh:mm:ss");
    // a date column's own pattern (MM/yyyy, dd/MM/yyyy HH:mm:ss) in the spreadsheet's letters
    std::map<QString, lxw_format *> datePatterns;
    const auto dateFormat = [&](const Column &col) {
        if (col.format.isEmpty())
            return col.type == ColumnType::Date ? date : dateTime;
        // Lower case turns "dd/MM/yyyy HH:mm" into "dd/mm/yyyy hh:mm"; Excel tells months from
        // minutes by the hours beside them. One format is made for each pattern and reused for the
        // cells.
        const QString pattern = col.format.toLower();
        auto found = datePatterns.find(pattern);
        if (found == datePatterns.end()) {
            lxw_format *f = workbook_add_format(book.get());
            format_set_num_format(f, pattern.toUtf8().constData());
            found = datePatterns.emplace(pattern, f).first;
        }
        return found->second;
    };
    std::vector<lxw_format *> numbers; // by decimals
    // The position in the list is the number of decimals, so numbers[2] is "#,##0.00". The limit
    // of 6 must match the one used when cells are written.
    for (int d = 0; d <= 6; ++d) {
        lxw_format *f = workbook_add_format(book.get());
        const QByteArray pattern = d == 0 ? QByteArray("#,##0") : "#,##0." + QByteArray(d, '0');
        format_set_num_format(f, pattern.constData());
        numbers.push_back(f);
    }

    qint64 rows = 0;
    QStringList used;
    int n = 0;
    for (const Section &s : def.sections) {
        std::unique_ptr<RowCursor> cursor = cursors(s);
        const std::vector<ExportColumn> columns = exportColumns(s, *cursor);
        const QByteArray name = sheetName(s, ++n, used).toUtf8();
        lxw_worksheet *sheet = workbook_add_worksheet(book.get(), name.constData());
        if (!sheet)
            throw ReportError(
                QStringLiteral("Não foi possível criar a folha %1 da planilha.").arg(QString::fromUtf8(name)));
        for (size_t c = 0; c < columns.size(); ++c) {
            // Turns millimetres into Excel's character widths, with 8 as the least: 44 gives 20,
            // while 10 would give about 4.5 and becomes 8.
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::max(8.0, columns[c].column.width / 2.2),
                                 nullptr);
            worksheet_write_string(sheet, 0, lxw_col_t(c), columns[c].column.label.toUtf8().constData(), header);
        }
        // Row 0 holds the labels; r goes up before each row is written, so data starts at row 1.
        lxw_row_t r = 0;
        while (cursor->next()) {
            ++r;
            for (size_t c = 0; c < columns.size(); ++c) {
                if (columns[c].index < 0)
                    continue;
                const QVariant v = cursor->value(columns[c].index);
                if (v.isNull())
                    continue;
                const Column &col = columns[c].column;
                const lxw_col_t x = lxw_col_t(c);
                bool written = false;
                if (col.type == ColumnType::Date || col.type == ColumnType::DateTime) {
                    const QDateTime dt = asDateTime(v);
                    if (dt.isValid()) {
                        // A Date column gets a zero time, so its cell holds a whole day even when
                        // the value carries hours.
                        lxw_datetime t{dt.date().year(),
                                       dt.date().month(),
                                       dt.date().day(),
                                       col.type == ColumnType::Date ? 0 : dt.time().hour(),
                                       col.type == ColumnType::Date ? 0 : dt.time().minute(),
                                       col.type == ColumnType::Date ? 0.0 : dt.time().second()};
                        worksheet_write_datetime(sheet, r, x, &t, dateFormat(col));
                        written = true;
                    }
                } else if (col.type == ColumnType::Number || col.type == ColumnType::Integer) {
                    bool ok = false;
                    const double d = v.toDouble(&ok);
                    if (ok) {
                        // The format affects only the display; the cell keeps the full value.
                        worksheet_write_number(sheet, r, x, d, numbers[size_t(std::min(decimalsOf(col), 6))]);
                        written = true;
                    }
                }
                // Takes text columns and also dates and numbers that failed to convert, so their
                // content still shows.
                if (!written)
                    worksheet_write_string(sheet, r, x, v.toString().toUtf8().constData(), nullptr);
            }
            if (++rows % kProgressEvery == 0 && progress && !progress(rows)) {
                // Closing writes the file, so it must happen before the removal, or the file would
                // come back.
                book.reset();
                QFile::remove(path);
                return false;
            }
        }
    }
    // Closed by hand to get the error code; release keeps the deleter from closing the book a
    // second time.
    const lxw_error error = workbook_close(book.release());
    if (error != LXW_NO_ERROR)
        throw ReportError(QStringLiteral("Não foi possível gravar a planilha %1: %2")
                              .arg(path, QString::fromUtf8(lxw_strerror(error))));
    return true;
}

} // namespace host::report
