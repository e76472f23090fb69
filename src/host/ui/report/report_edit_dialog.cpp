/*
 * Edits a copy of a definition's JSON, held in m_doc, one section at a time. loadSection() fills
 * the column table and the query text and notes the section in m_section; storeSection() writes
 * them back, so it must run before another section is loaded or the document is read. edited()
 * does that, adds the title and parses the document into a definition. Preview and save both go
 * through it, so an edit that does not parse reaches neither the preview callback nor accept().
 */
#include "report_edit_dialog.h"

#include "host/services/operation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace host {

namespace {

// The order must match the header labels and the column count given to grdColunas.
enum { ColShow, ColField, ColLabel, ColWidth };

// Auto default is off so that Enter in a text field does not press one of these buttons.
QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

ReportEditDialog::ReportEditDialog(const report::ReportDefinition &def, QWidget *parent)
    : QDialog(parent),
      m_fileName(def.fileName),
      m_doc(def.source)
{
    setObjectName(QStringLiteral("dlgEditarRelatorio"));
    setWindowTitle(QStringLiteral("Editar relatório"));
    edtTitulo = new QLineEdit(m_doc.value(QStringLiteral("title")).toString(), this);
    edtTitulo->setObjectName(QStringLiteral("edtTitulo"));
    cbbSecao = new QComboBox(this);
    cbbSecao->setObjectName(QStringLiteral("cbbSecao"));
    // The position in this box later serves as the index into the JSON sections, so both must keep
    // the same order. The text is the title, else the name, else a number: a third section with
    // neither becomes "Seção 3".
    for (const report::Section &s : def.sections)
        cbbSecao->addItem(s.title.isEmpty()
                              ? (s.name.isEmpty() ? QStringLiteral("Seção %1").arg(cbbSecao->count() + 1) : s.name)
                              : s.title);
    grdColunas = new QTableWidget(0, 4, this);
    grdColunas->setObjectName(QStringLiteral("grdColunas"));
    grdColunas->setHorizontalHeaderLabels(
        {QStringLiteral("Mostrar"), QStringLiteral("Campo"), QStringLiteral("Rótulo"), QStringLiteral("Largura (mm)")});
    grdColunas->horizontalHeader()->setSectionResizeMode(ColLabel, QHeaderView::Stretch);
    grdColunas->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdColunas->setSelectionMode(QAbstractItemView::SingleSelection);
    btnSobe = button(QStringLiteral("Subir"), "btnSobe", this);
    btnDesce = button(QStringLiteral("Descer"), "btnDesce", this);
    memSql = new QPlainTextEdit(this);
    memSql->setObjectName(QStringLiteral("memSql"));
    memSql->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    btnVisualizar = button(QStringLiteral("Visualizar"), "btnVisualizar", this);
    btnSalvar = button(QStringLiteral("Salvar"), "btnSalvar", this);
    btnCancelar = button(QStringLiteral("Cancelar"), "btnCancelar", this);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Título:"), edtTitulo);
    form->addRow(QStringLiteral("Seção:"), cbbSecao);
    auto *move = new QVBoxLayout;
    move->addWidget(btnSobe);
    move->addWidget(btnDesce);
    move->addStretch();
    auto *columns = new QHBoxLayout;
    columns->addWidget(grdColunas, 1);
    columns->addLayout(move);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnVisualizar);
    buttons->addStretch();
    buttons->addWidget(btnSalvar);
    buttons->addWidget(btnCancelar);
    auto *main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(new QLabel(QStringLiteral("Colunas:"), this));
    main->addLayout(columns, 2);
    main->addWidget(new QLabel(QStringLiteral("Consulta (SQL):"), this));
    main->addWidget(memSql, 1);
    main->addLayout(buttons);
    resize(720, 560);

    // Connected only after the box is filled, since adding the first entry already changes the
    // index, when the table and the query text do not exist yet. The old section is stored first,
    // while m_section still points to it.
    connect(cbbSecao, &QComboBox::currentIndexChanged, this, [this](int i) {
        storeSection();
        loadSection(i);
    });
    connect(btnSobe, &QPushButton::clicked, this, [this] { moveRow(-1); });
    connect(btnDesce, &QPushButton::clicked, this, [this] { moveRow(1); });
    connect(btnVisualizar, &QPushButton::clicked, this, guarded([this] {
                if (m_onPreview)
                    m_onPreview(edited());
            }));
    connect(btnSalvar, &QPushButton::clicked, this, guarded([this] { salvar(); }));
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    loadSection(0);
}

// An index out of range leaves the table empty, and storeSection() makes the same range check, so
// nothing is written for it. A column without "visible" counts as shown and one without a label
// takes its field name; the next store writes these defaults into the document.
void ReportEditDialog::loadSection(int index)
{
    m_section = index;
    grdColunas->setRowCount(0);
    const QJsonArray sections = m_doc.value(QStringLiteral("sections")).toArray();
    if (index < 0 || index >= sections.size())
        return;
    const QJsonObject s = sections[index].toObject();
    const QJsonArray cols = s.value(QStringLiteral("columns")).toArray();
    grdColunas->setRowCount(int(cols.size()));
    for (int r = 0; r < cols.size(); ++r) {
        const QJsonObject c = cols[r].toObject();
        auto *show = new QTableWidgetItem;
        show->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        show->setCheckState(c.value(QStringLiteral("visible")).toBool(true) ? Qt::Checked : Qt::Unchecked);
        grdColunas->setItem(r, ColShow, show);
        auto *field = new QTableWidgetItem(c.value(QStringLiteral("field")).toString());
        field->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        field->setData(Qt::UserRole, c); // the column's other keys ride along
        grdColunas->setItem(r, ColField, field);
        grdColunas->setItem(r, ColLabel,
                            new QTableWidgetItem(c.value(QStringLiteral("label")).toString(field->text())));
        grdColunas->setItem(r, ColWidth,
                            new QTableWidgetItem(QString::number(c.value(QStringLiteral("width")).toDouble(20))));
    }
    // The query may be one string or an array of lines; storeSection() writes it back as an array
    // in both cases.
    const QJsonValue sql = s.value(QStringLiteral("query")).toObject().value(QStringLiteral("sql"));
    QStringList lines;
    if (sql.isArray())
        for (const QJsonValue &l : sql.toArray())
            lines << l.toString();
    else
        lines << sql.toString();
    memSql->setPlainText(lines.join(QLatin1Char('\n')));
}

// Rebuilds the columns in the order of the table rows, which is how a moved row reaches the
// document.
void ReportEditDialog::storeSection()
{
    QJsonArray sections = m_doc.value(QStringLiteral("sections")).toArray();
    if (m_section < 0 || m_section >= sections.size())
        return;
    QJsonObject s = sections[m_section].toObject();
    QJsonArray cols;
    for (int r = 0; r < grdColunas->rowCount(); ++r) {
        QJsonObject c = grdColunas->item(r, ColField)->data(Qt::UserRole).toJsonObject();
        c[QStringLiteral("visible")] = grdColunas->item(r, ColShow)->checkState() == Qt::Checked;
        c[QStringLiteral("label")] = grdColunas->item(r, ColLabel)->text();
        bool ok = false;
        const double width = QLocale().toDouble(grdColunas->item(r, ColWidth)->text(), &ok);
        // a width that is no number is kept as text, so that the check names it
        c[QStringLiteral("width")] = ok ? QJsonValue(width) : QJsonValue(grdColunas->item(r, ColWidth)->text());
        cols.append(c);
    }
    s[QStringLiteral("columns")] = cols;
    QJsonObject query = s.value(QStringLiteral("query")).toObject();
    query[QStringLiteral("sql")] = QJsonArray::fromStringList(memSql->toPlainText().split(QLatin1Char('\n')));
    s[QStringLiteral("query")] = query;
    // s and sections are copies, so each must be put back into its owner for the change to reach
    // m_doc.
    sections[m_section] = s;
    m_doc[QStringLiteral("sections")] = sections;
}

// Swaps the current row with its neighbour by moving whole items, so the check mark and the JSON
// kept in the field cell go along. Without a current row from is -1 and nothing moves. A step past
// either end also stops: in a table of three rows, moving row 2 down gives 3.
void ReportEditDialog::moveRow(int delta)
{
    const int from = grdColunas->currentRow();
    const int to = from + delta;
    if (from < 0 || to < 0 || to >= grdColunas->rowCount())
        return;
    for (int c = 0; c < grdColunas->columnCount(); ++c) {
        // takeItem() hands the item over without deleting it. Both cells are emptied first,
        // because setItem() deletes an item still in its cell.
        QTableWidgetItem *a = grdColunas->takeItem(from, c);
        QTableWidgetItem *b = grdColunas->takeItem(to, c);
        grdColunas->setItem(from, c, b);
        grdColunas->setItem(to, c, a);
    }
    // The current cell follows the row, so repeated clicks carry the same row further.
    grdColunas->setCurrentCell(to, grdColunas->currentColumn());
}

// m_doc is updated even when the parse then throws. The widgets and m_section stay as they were,
// so the operator can correct the text and it can be called again.
report::ReportDefinition ReportEditDialog::edited()
{
    storeSection();
    m_doc[QStringLiteral("title")] = edtTitulo->text();
    return report::ReportDefinition::parse(QJsonDocument(m_doc).toJson(), m_fileName);
}

// A title of blanks counts as empty and is asked for; giving up or entering blanks again leaves
// the dialog open.
void ReportEditDialog::salvar()
{
    if (edtTitulo->text().trimmed().isEmpty()) {
        QString title;
        if (!m_onAskTitle || !m_onAskTitle(title) || title.trimmed().isEmpty())
            return;
        edtTitulo->setText(title.trimmed());
    }
    // The result is dropped here, as the owner of the dialog calls edited() again after it is
    // accepted.
    edited(); // refuses an invalid definition before the dialog closes
    accept();
}

} // namespace host
