// The report pack on a small SQLite database: definition errors, the layout of a long
// grouped report over many pages, and the PDF, CSV and .xlsx files read back.

#include "report_readback.h"

#include "host/db/dtm_db_geral.h"
#include "host/report/report_data.h"
#include "host/report/report_export.h"
#include "host/report/report_layout.h"
#include "host/ui/report/report_painter.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace host::report;

namespace {

// Groups A, B and C of 120 items each; item values 1.5 each; one observation with a ';'.
QByteArray definitionJson()
{
    // The SQL sorts by CDGRUPO first because a group is a run of equal values: unsorted rows would
    // open and close the same group many times. P_ATE stands both in the header text and in the
    // SQL. NRITEM is read but is no column, so it reaches the page only inside DSITEM.
    return R"({
  "format": "planning-report", "version": 1, "title": "Itens por grupo",
  "header": ["Grupos até {P_ATE}"],
  "sections": [{
    "title": "Itens",
    "query": {"sql": ["SELECT CDGRUPO, NMGRUPO, NRITEM, 'item ' || NRITEM AS DSITEM, VRITEM, DTITEM, DSOBS FROM ITEM",
                      " WHERE CDGRUPO <= :P_ATE ORDER BY CDGRUPO, NRITEM"]},
    "groups": [{"field": "CDGRUPO", "label": "Grupo", "header": "Grupo {CDGRUPO} - {NMGRUPO}",
                "footer": "Itens do grupo {CDGRUPO}: {count}"}],
    "columns": [
      {"field": "DSITEM", "label": "Item", "width": 40},
      {"field": "DTITEM", "label": "Dia", "width": 25, "type": "date"},
      {"field": "VRITEM", "label": "Valor", "width": 25, "align": "right", "type": "number", "format": "#,##0.00", "sum": true},
      {"field": "DSOBS", "label": "Observação", "width": 60}
    ],
    "footer": "Total de itens: {count}"
  }]
})";
}

// A chart over the groups' totals, with a tolerance band, above a table whose footer sums a
// column named in other case and shows a column's last value; a section of two group levels
// without footers or sums, whose header names a field that is no column, and a section with a
// footer but no sums, each longer than a page; one without rows.
QByteArray chartDefinitionJson()
{
    // Each figure can be worked out from the fill. A group's total is 120 * 1.5 = 180, its count
    // 120, and the band runs from 1.5 - 1 = 0.5 to 1.5 + 2 = 3.5. The second section has 3 * 20 =
    // 60 rows, each opening an inner group, and the third has 3 * 40 = 120. P_ATE is used in the
    // first title only, so it does not limit these queries.
    return R"({
  "format": "planning-report", "version": 1, "title": "Totais",
  "sections": [{
    "title": "Grupos até {P_ATE}",
    "query": {"sql": ["SELECT CDGRUPO, SUM(VRITEM) AS VRTOTAL, COUNT(*) AS QTITEM, MIN(VRITEM) - 1 AS VRMIN,",
                      " MAX(VRITEM) + 2 AS VRMAX FROM ITEM GROUP BY CDGRUPO ORDER BY CDGRUPO"]},
    "chart": {"title": "Total por grupo", "category": "CDGRUPO",
              "series": [{"field": "VRTOTAL", "label": "Total"}, {"field": "QTITEM"}],
              "bandLow": "VRMIN", "bandHigh": "VRMAX"},
    "columns": [
      {"field": "CDGRUPO", "label": "Grupo", "width": 20},
      {"field": "VRTOTAL", "label": "Total", "width": 25, "type": "number", "format": "#,##0.00", "sum": true}
    ],
    "footer": "Soma: {sum:vrtotal}, último {VRTOTAL}"
  }, {
    "query": {"sql": "SELECT CDGRUPO, NMGRUPO, NRITEM FROM ITEM WHERE NRITEM <= 20 ORDER BY CDGRUPO, NRITEM"},
    "groups": [{"field": "CDGRUPO", "header": "Grupo {CDGRUPO}: {NMGRUPO}"}, {"field": "NRITEM", "header": "Número {NRITEM}"}],
    "columns": [{"field": "NMGRUPO", "label": "Refeição", "width": 40}]
  }, {
    "query": {"sql": "SELECT NRITEM FROM ITEM WHERE NRITEM <= 40 ORDER BY CDGRUPO, NRITEM"},
    "columns": [{"field": "NRITEM", "label": "Item", "width": 20}],
    "footer": "Itens: {count}"
  }, {
    "query": {"sql": "SELECT NRITEM FROM ITEM WHERE NRITEM < 0"},
    "columns": [{"field": "NRITEM", "label": "Número", "width": 20}],
    "emptyText": "Nenhum item."
  }]
})";
}

} // namespace

// The tests share one database, one parameter set and one directory, all prepared by
// initTestCase(), which Qt Test runs once before the others. The test functions read that state
// and do not change it; each one parses its own definition and asks for new cursors for each run,
// so none depends on what another has consumed.
class TestReportPack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void malformedDefinitionNamesFileAndPlace_data();
    void malformedDefinitionNamesFileAndPlace();
    void longGroupedReportPagesWhole();
    void chartAndFootersOnThePage();
    void pdfReadsBackWithAccentsAndPageNumbers();
    void csvAndXlsxCarryTypedRows();
    void parameterWithoutValueIsRefused();

private:
    // Parses anew at each call. The name given here is the one that error messages carry, as
    // parameterWithoutValueIsRefused() expects.
    ReportDefinition definition() { return ReportDefinition::parse(definitionJson(), QStringLiteral("ITENS.QR2")); }
    // A fixed user and a fixed time, so that the "Emitido em 15/03/2024 10:30 por ..." line of the
    // PDF can be compared word for word.
    RunContext context() const
    {
        return {QStringLiteral("Itens por grupo"), QStringLiteral("ANA - Ana Lúcia"),
                QDateTime(QDate(2024, 3, 15), QTime(10, 30))};
    }

    // Holds the database and the exported files, and deletes them when destroyed. It is declared
    // before m_db so that it is destroyed after it: the database object goes before its file does.
    QTemporaryDir m_dir;
    host::TdtmDBGeral m_db;
    ReportParams m_params;
};

void TestReportPack::initTestCase()
{
    // The expected texts have Brazilian forms, such as 1,50 and 15/03/2024. Setting the default
    // locale keeps whatever is formatted with it from following the machine's settings.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QVERIFY(m_dir.isValid());
    const QString file = m_dir.filePath(QStringLiteral("itens.sqlite"));
    {
        // The table is filled through a connection of its own. The inner block matters: db and q
        // must be gone before removeDatabase() below, or Qt warns that the connection is still in
        // use and its queries stop working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE ITEM (CDGRUPO TEXT, NMGRUPO TEXT, NRITEM INTEGER, VRITEM REAL, DTITEM TEXT, DSOBS TEXT)")));
        // One transaction around the 360 inserts; otherwise SQLite would commit, and sync to disk,
        // after each of them.
        db.transaction();
        for (const char *g : {"A", "B", "C"})
            for (int i = 1; i <= 120; ++i) {
                // DTITEM is stored as ISO text, since SQLite has no date type of its own. It is
                // the column's "type": "date" in the definition that asks for a day.
                q.prepare(QStringLiteral("INSERT INTO ITEM VALUES (?, ?, ?, 1.5, '2024-03-15', ?)"));
                q.addBindValue(QString::fromLatin1(g));
                q.addBindValue(QStringLiteral("Refeição ") + QString::fromLatin1(g));
                q.addBindValue(i);
                // Item 7 of each group gets the awkward text: a leading '=', a ';' and double
                // quotes. For the others the null QString is bound as SQL NULL, so the exports
                // also meet missing values.
                q.addBindValue(i == 7 ? QStringLiteral("=pão; café \"forte\"") : QString());
                QVERIFY(q.exec());
            }
        db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    m_db.open(host::TdtmDBGeral::Config::sqlite(file));
    m_params = ReportParams(definition().parameterNames());
    // P_ATE occurs twice in the definition but must be listed once.
    QCOMPARE(m_params.names(), QStringList{QStringLiteral("P_ATE")});
    // "C" is the highest group, so CDGRUPO <= :P_ATE keeps all 360 rows.
    m_params.ParamByName(QStringLiteral("P_ATE")).setAsString(QStringLiteral("C"));
}

// Each row pairs a faulty definition with a part of the message it must give. The places are paths
// from the root $, with list indexes counted from 0.
void TestReportPack::malformedDefinitionNamesFileAndPlace_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::newRow("not JSON") << QByteArray("{\n  \"format\": \"planning-report\",\n  \"version\": }")
                              << "Definição de relatório X.QR2, linha 3, coluna";
    // The sections list is empty here too, which is a fault of its own in a later row. The missing
    // version has to be the one reported, and the same holds for the unsupported version 2 below.
    QTest::newRow("no version") << QByteArray(R"({"format": "planning-report", "title": "t", "sections": []})")
                                << "X.QR2, em $.version: obrigatório e ausente";
    QTest::newRow("newer version") << QByteArray(
        R"({"format": "planning-report", "version": 2, "title": "t", "sections": []})")
                                   << "em $.version: versão 2 não suportada";
    QTest::newRow("no sections") << QByteArray(
        R"({"format": "planning-report", "version": 1, "title": "t", "sections": []})")
                                 << "em $.sections: a lista não pode ser vazia";
    // Column 0 has no width and is accepted; column 1 has one, but as text. The fault must
    // therefore be placed at columns[1], not at the first column.
    QTest::newRow("width as text") << QByteArray(
        R"({"format": "planning-report", "version": 1, "title": "t", "sections": [
        {"query": {"sql": "SELECT 1 AS A"}, "columns": [{"field": "A"}, {"field": "B", "width": "10"}]}]})")
                                   << "em $.sections[0].columns[1].width: deve ser um número";
    // The misspelt "colums" is the case being tested, so it must stay as it is.
    QTest::newRow("unknown key") << QByteArray(
        R"({"format": "planning-report", "version": 1, "title": "t", "sections": [
        {"query": {"sql": "SELECT 1 AS A"}, "colums": []}]})")
                                 << "em $.sections[0].colums: chave desconhecida";
    // Column A declares no "type", and that alone is enough for its "sum" to be refused, even
    // though the query yields a number.
    QTest::newRow("sum of text") << QByteArray(
        R"({"format": "planning-report", "version": 1, "title": "t", "sections": [
        {"query": {"sql": "SELECT 1 AS A"}, "columns": [{"field": "A", "sum": true}]}]})")
                                 << "em $.sections[0].columns[0].sum: só colunas";
}

void TestReportPack::malformedDefinitionNamesFileAndPlace()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    try {
        ReportDefinition::parse(json, QStringLiteral("X.QR2"));
        // Reached only if parse() returns. QFAIL records the failure and leaves the function; it
        // does not throw, so the handler below cannot swallow it.
        QFAIL("accepted");
    } catch (const ReportError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

// Lays the report out page by page without drawing it, and checks positions and texts on the
// layout items themselves. Counters gathered over all pages then prove that no row was lost or
// repeated at a page break.
void TestReportPack::longGroupedReportPagesWhole()
{
    const ReportDefinition def = definition();
    ReportLayouter layouter(def, m_params, context(), sqlCursors(def, m_params, m_db));
    // The total is simply handed over, with no counting run before it. It need not be the real
    // count, since the checks below pass over the "Página" texts.
    layouter.setTotalPages(99);
    LayoutPage page;
    QStringList items;
    int pages = 0;
    int continued = 0;
    while (layouter.nextPage(page)) {
        ++pages;
        // Positions are in points, and 72 / 25.4 turns millimetres into points. The 10 mm margin
        // is 28.35 points, so the body ends 28.35 + 16 = 44.35 points above the lower edge.
        const double bottom = page.size.height() - 10 * 72 / 25.4 - 16; // the page footer's line
        bool firstBody = true;
        for (const LayoutItem &i : page.items) {
            if (i.kind != LayoutItem::Kind::Text)
                continue;
            // The match is case sensitive, which keeps the column heading "Item" and the footers
            // "Itens do grupo" out of the count.
            if (i.text.startsWith(QLatin1String("item ")))
                items << i.text;
            // the section's totals are not indented; a group's footer is in italics
            if (i.text.startsWith(QLatin1String("Total de itens"))) {
                // Exactly at the 10 mm margin, which is 28 after rounding. An indented footer
                // would start further right.
                QCOMPARE(qRound(i.rect.left()), qRound(10 * 72 / 25.4));
                QVERIFY(!i.italic);
            }
            if (i.text.startsWith(QLatin1String("Itens do grupo")))
                QVERIFY(i.italic);
            // Picks one heading per page: below the top 60 points, above the footer line, bold,
            // and larger than 8 points, so that smaller bold texts do not count. "First" means
            // first in the order of page.items.
            if (i.rect.top() > 60 && i.rect.bottom() < bottom && firstBody && i.bold && i.size > 8) {
                // the first heading of a page's body: a new group, or the one that goes on
                firstBody = false;
                // Adds 1 when the condition holds, so this counts the pages that begin in the
                // middle of a group.
                continued += i.text.endsWith(QStringLiteral("(continuação)"));
                if (i.text.endsWith(QStringLiteral("(continuação)")))
                    QVERIFY(QRegularExpression(QStringLiteral("^Grupo [ABC] - Refeição [ABC] \\(continuação\\)$"))
                                .match(i.text)
                                .hasMatch());
            }
            // Texts with these three beginnings may stand outside the body; every other text must
            // end above the footer line. The 0.01 absorbs floating-point rounding.
            if (!i.text.startsWith(QLatin1String("PLA")) && !i.text.startsWith(QLatin1String("Emitido"))
                && !i.text.startsWith(QStringLiteral("Página")))
                QVERIFY2(i.rect.bottom() <= bottom + 0.01,
                         qPrintable(QStringLiteral("page %1: %2 below the body").arg(pages).arg(i.text)));
        }
    }
    // This check has to come before the next one, because removeDuplicates() shortens the list. It
    // returns how many entries it removed: 360 texts with 120 different ones leave 240 to remove.
    QCOMPARE(items.size(), 360);                   // every row once: none lost, none cut in two
    QCOMPARE(items.removeDuplicates(), 360 - 120); // "item 1" of each group is a different row
    QVERIFY(pages >= 6);
    // At least three pages must open with a continued heading; otherwise the checks on
    // "(continuação)" above would have had little or nothing to test.
    QVERIFY2(continued >= 3, qPrintable(QString::number(continued)));
    // Repeating a group's heading on a new page must not count its rows again.
    QCOMPARE(layouter.rowsRead(), 360);
}

// Collects all pages first, then checks the first one for the chart and its place, and the whole
// set for headings, footers and lines.
void TestReportPack::chartAndFootersOnThePage()
{
    const ReportDefinition def = ReportDefinition::parse(chartDefinitionJson(), QStringLiteral("TOTAIS.QR2"));
    ReportLayouter layouter(def, m_params, context(), sqlCursors(def, m_params, m_db));
    LayoutPage page;
    std::vector<LayoutPage> pages;
    // nextPage() fills the same page object again and again, so each page is copied into the
    // vector before the next call.
    for (LayoutPage page; layouter.nextPage(page);)
        pages.push_back(page);
    QVERIFY(pages.size() >= 2);
    // This reference and the item pointers taken below point into pages, so the vector must not
    // grow from here on.
    const LayoutPage &first = pages.front();

    // The chart is kept as data beside the items, and an item of kind Chart only says where it
    // goes.
    QCOMPARE(first.charts.size(), size_t(1));
    const ChartData &chart = first.charts[0];
    QCOMPARE(chart.title, QStringLiteral("Total por grupo"));
    QCOMPARE(chart.categories, (QStringList{"A", "B", "C"}));
    QCOMPARE(chart.seriesLabels, (QStringList{"Total", "QTITEM"})); // a series without a label shows its field
    // One inner list per series, with one value per category: 120 * 1.5 = 180 for the totals, then
    // the row counts.
    QCOMPARE(chart.values, (std::vector<std::vector<double>>{{180, 180, 180}, {120, 120, 120}}));
    QVERIFY(chart.band);
    // Compared exactly, which works because 0.5 and 3.5 have exact binary forms.
    QCOMPARE(chart.low, (std::vector<double>{0.5, 0.5, 0.5}));
    QCOMPARE(chart.high, (std::vector<double>{3.5, 3.5, 3.5}));

    const LayoutItem *chartItem = nullptr;
    const LayoutItem *title = nullptr;
    const LayoutItem *totalHeader = nullptr;
    for (const LayoutItem &i : first.items) {
        if (i.kind == LayoutItem::Kind::Chart)
            chartItem = &i;
        if (i.kind == LayoutItem::Kind::Text && i.text == QStringLiteral("Grupos até C"))
            title = &i;
        // Takes the first text that is exactly "Total", the column's heading; "Total por grupo"
        // does not match. Its width is checked below: 25 mm is 70.87 points, and less 4 points of
        // padding that leaves 66.87, compared to a tenth of a point.
        if (i.kind == LayoutItem::Kind::Text && i.text == QLatin1String("Total") && !totalHeader)
            totalHeader = &i;
    }
    QVERIFY(title && title->bold);
    QVERIFY(chartItem && totalHeader);
    // The item refers to its chart by index into the charts of the same page.
    QCOMPARE(chartItem->chart, 0);
    // below the section title, its height above the table
    QVERIFY(chartItem->rect.top() >= title->rect.bottom());
    QVERIFY(chartItem->rect.height() > 100 && chartItem->rect.bottom() <= totalHeader->rect.top());
    // columns that fit keep their widths: 25 mm less the padding
    QCOMPARE(qRound(totalHeader->rect.width() * 10), qRound((25 * 72 / 25.4 - 4) * 10));

    // texts grows over all pages, while the continued list inside the loop starts empty on each
    // page.
    QStringList texts;
    int lines = 0;
    int continuedPages = 0;
    for (const LayoutPage &p : pages) {
        QStringList continued;
        for (const LayoutItem &i : p.items) {
            // Counts the drawn rules. The sum at the end expects two on each page plus one for
            // each of the two section footers.
            lines += i.kind == LayoutItem::Kind::Line;
            if (i.kind == LayoutItem::Kind::Text && !i.text.isEmpty())
                texts << i.text;
            if (i.text.endsWith(QStringLiteral("(continuação)")))
                continued << i.text;
        }
        // a page in the grouped section goes on with its two open groups, no more; the
        // section after it has no groups, so its last page goes on with none
        if (!continued.isEmpty()) {
            ++continuedPages;
            // One continued heading per group level, the outer one first, as the next check
            // requires.
            QCOMPARE(continued.size(), 2);
            QVERIFY2(continued[0].startsWith(QLatin1String("Grupo "))
                         && continued[1].startsWith(QStringLiteral("Número ")),
                     qPrintable(continued.join(QLatin1Char('|'))));
        }
        // Since texts also holds the earlier pages, this applies to the page with that footer and
        // to all pages after it.
        if (texts.contains(QStringLiteral("Itens: 120")))
            QVERIFY2(continued.isEmpty(), qPrintable(continued.join(QLatin1Char('|'))));
        // a heading keeps its first row with it: the body never ends in one
        QString last;
        // Finds the last text in item order, leaving out the page footer, which would otherwise
        // always win. A page without body text leaves last empty and passes.
        for (const LayoutItem &i : p.items)
            if (i.kind == LayoutItem::Kind::Text && !i.text.isEmpty() && !i.text.startsWith(QLatin1String("Emitido"))
                && !i.text.startsWith(QStringLiteral("Página")))
                last = i.text;
        QVERIFY2(!last.startsWith(QLatin1String("Grupo ")) && !last.startsWith(QStringLiteral("Número ")),
                 qPrintable(last));
    }
    QVERIFY(continuedPages >= 1);
    const QString all = texts.join(QLatin1Char('|'));
    // The sum is 3 * 180 = 540, while {VRTOTAL} shows the value of the last row, group C's 180.
    // The sum is found although the footer writes the field in lower case.
    QVERIFY2(texts.contains(QStringLiteral("Soma: 540,00, último 180,00")), qPrintable(all));
    // each group's header, also when its inner group starts over with the same value
    for (const char *group : {"A", "B", "C"}) {
        QVERIFY2(texts.contains(QStringLiteral("Grupo %1: Refeição %1").arg(QLatin1String(group))), qPrintable(all));
    }
    // The list is searched for whole texts, so "Número 10" does not count, nor does a continued
    // heading with its suffix. That leaves one opening in each of the three groups.
    QCOMPARE(texts.count(QStringLiteral("Número 1")), 3);
    QCOMPARE(texts.count(QStringLiteral("Número 20")), 3);
    // 40 items from each of the three groups.
    QVERIFY2(texts.contains(QStringLiteral("Itens: 120")), qPrintable(all));
    QVERIFY2(texts.contains(QStringLiteral("Nenhum item.")), qPrintable(all));
    // the rules under each page's title and above its footer, and the two sections' footers:
    // the grouped section has neither footer text nor sums, so no footer of its own
    QCOMPARE(lines, 2 * int(pages.size()) + 2);
}

// Writes the PDF and then reads its text and fonts back from the file, so the check covers what a
// reader of the file would find and not only the layout.
void TestReportPack::pdfReadsBackWithAccentsAndPageNumbers()
{
    const ReportDefinition def = definition();
    const QString pdf = m_dir.filePath(QStringLiteral("itens.pdf"));
    QList<int> progress;
    QVERIFY(
        host::writeReportPdf(pdf, def, m_params, context(), sqlCursors(def, m_params, m_db), [&](int done, int total) {
            progress << done;
            // The return value decides whether the run goes on. A call without a positive total
            // would stop it and make writeReportPdf() return false.
            return total > 0;
        }));
    const QStringList pages = readback::pdfPages(pdf);
    QVERIFY(pages.size() >= 6);
    // The callback runs once more than there are pages.
    QCOMPARE(progress.size(), pages.size() + 1);
    const QString n = QString::number(pages.size());
    QVERIFY(pages.first().contains(QStringLiteral("Página 1 de ") + n));
    // arg() replaces both occurrences of %1, so with 6 pages this looks for "Página 6 de 6".
    QVERIFY(pages.last().contains(QStringLiteral("Página %1 de %1").arg(n)));
    QVERIFY(pages.first().contains(QStringLiteral("Grupos até C")));
    QVERIFY(pages.first().contains(QStringLiteral("Grupo A - Refeição A")));
    QVERIFY(pages.first().contains(QStringLiteral("Emitido em 15/03/2024 10:30 por ANA - Ana Lúcia")));
    const QString all = pages.join(QLatin1Char('\n'));
    QVERIFY(all.contains(QStringLiteral("Grupo B - Refeição B (continuação)")));
    QVERIFY(all.contains(QStringLiteral("Itens do grupo B: 120")));
    // The footer text and the sum stand in different places on the line, and the extracted text
    // may have any amount of space between them. The sum is 120 * 1.5 = 180,00, and over all three
    // groups 540,00.
    QVERIFY(all.contains(QRegularExpression(QStringLiteral("Itens do grupo C: 120\\s+180,00"))));
    QVERIFY(all.contains(QRegularExpression(QStringLiteral("Total de itens: 360\\s+540,00"))));
    QVERIFY(all.contains(QStringLiteral("=pão; café \"forte\"")));
    // every font embedded, with a Unicode map so that the accents copy and search right
    const QStringList fonts = readback::pdfFonts(pdf).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    // Without this check, a file with no fonts listed would pass the loop below untested.
    QVERIFY(!fonts.isEmpty());
    for (const QString &f : fonts)
        QVERIFY2(f.startsWith(QStringLiteral("DejaVuSans"))
                     && f.contains(QRegularExpression(QStringLiteral("yes\\s+\\w+\\s+yes"))),
                 qPrintable(f));

    // a cancelled run leaves no file behind
    const QString cancelled = m_dir.filePath(QStringLiteral("cancelado.pdf"));
    // Returns false as soon as done reaches 2. The report has at least 6 pages, so the run is
    // stopped partway and not at its end.
    QVERIFY(!host::writeReportPdf(cancelled, def, m_params, context(), sqlCursors(def, m_params, m_db),
                                  [](int done, int) { return done < 2; }));
    QVERIFY(!QFile::exists(cancelled));
}

// Exports the same rows twice: CSV carries formatted text, while .xlsx carries raw values whose
// look is left to the cell style.
void TestReportPack::csvAndXlsxCarryTypedRows()
{
    const ReportDefinition def = definition();
    const QString csv = m_dir.filePath(QStringLiteral("itens.csv"));
    QVERIFY(writeCsv(csv, def, sqlCursors(def, m_params, m_db)));
    QFile raw(csv);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding and show the
    // accents right. It is checked on the raw bytes.
    QVERIFY(raw.read(3) == QByteArray("\xEF\xBB\xBF"));
    const QList<QStringList> rows = readback::csvRows(csv);
    // 360 rows and one line of headings. Group headings and footers of the printed report do not
    // appear here.
    QCOMPARE(rows.size(), 361);
    // The group's field comes first, under the group's label, followed by the four columns in
    // their order.
    QCOMPARE(rows[0], (QStringList{"Grupo", "Item", "Dia", "Valor", "Observação"}));
    // The NULL observation reads back as an empty text, and the number has passed through the
    // format "#,##0.00".
    QCOMPARE(rows[1], (QStringList{"A", "item 1", "15/03/2024", "1,50", ""}));
    // a text a spreadsheet would run as a formula is kept as text
    QCOMPARE(rows[7][4], QStringLiteral("'=pão; café \"forte\""));

    const QString xlsx = m_dir.filePath(QStringLiteral("itens.xlsx"));
    // The cursors are created again, as the CSV run has already read its own to the end.
    QVERIFY(writeXlsx(xlsx, def, sqlCursors(def, m_params, m_db)));
    const QString sheet = readback::xlsxSheet(xlsx);
    QVERIFY2(sheet.contains(QStringLiteral("<is><t>Observação</t></is>")), qPrintable(sheet.left(600)));
    // B2 "item 1" text, C2 the day as a date serial (15/03/2024 is 45366), D2 the number
    QVERIFY(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"B2\"[^>]*t=\"inlineStr\"><is><t>item 1</t>"))));
    // The serial counts days. 1 January 2024 is 45292, and 31 + 29 + 14 days later is 45366. The
    // style number s may be any.
    QVERIFY2(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"C2\" s=\"\\d+\"><v>45366</v>"))),
             qPrintable(sheet.mid(sheet.indexOf("r=\"2\""), 400)));
    // The stored number is 1.5 with a point, whatever the locale, unlike the "1,50" of the CSV.
    QVERIFY(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"D2\" s=\"\\d+\"><v>1.5</v>"))));
    // No apostrophe is put in front here: the cell is typed as text, so the leading '=' is not
    // taken for a formula. XML allows the quotes plain or escaped, and both are accepted.
    QVERIFY(sheet.contains(QStringLiteral("<t>=pão; café \"forte\"</t>"))
            || sheet.contains(QStringLiteral("<t>=pão; café &quot;forte&quot;</t>")));
    // Row 1 holds the headings, so the 360th item is in row 361.
    QVERIFY(sheet.contains(QStringLiteral("<row r=\"361\"")));
}

void TestReportPack::parameterWithoutValueIsRefused()
{
    const ReportDefinition def = definition();
    // Has the name P_ATE but no value for it.
    const ReportParams empty(def.parameterNames());
    try {
        // Creating the cursors, building the layouter and counting the pages all stand inside the
        // try, so the error may come from any of them. The message must name the file, the section
        // and the parameter.
        ReportLayouter(def, empty, context(), sqlCursors(def, empty, m_db)).countPages();
        QFAIL("ran");
    } catch (const ReportError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("ITENS.QR2, seção Itens: o parâmetro P_ATE não tem valor.")),
                 qPrintable(e.message()));
    }
}

// Makes a full GUI application object, which Qt needs before fonts can be used for the PDF.
QTEST_MAIN(TestReportPack)
#include "tst_reportpack.moc"
