/*
 * Turns the four packets of one GetDetalheCusto answer into a dialog of labels and three tables.
 * The constructor checks the number of fields before it reads a cell, because the code after it
 * addresses cells by position. showSummary fills the verdict and the figures from the single
 * summary row. Each of the other packets goes through table(), driven by a list of Column
 * descriptions, and then through group(), which frames the table or puts a sentence in place of an
 * empty one. The cells and labels hold finished text, so the answer is not needed once the
 * constructor returns.
 */
#include "Cli_pla07600_why.h"
#include "close_button.h"

#include "wire/packet.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace pla07600 {

namespace {

// Follows the default locale for the decimal and group signs: 1234.5 reads 1.234,50 in Brazilian
// Portuguese.
QString number(double v, int decimals = 2) { return QLocale().toString(v, 'f', decimals); }

// The value is already a percentage and is not multiplied by 100. With sign set, 3.456 gives
// +3,46% and zero gets no sign; a negative value brings its own minus.
QString percent(double v, bool sign = false)
{
    return (sign && v > 0 ? QStringLiteral("+") : QString()) + number(v) + QLatin1Char('%');
}

// The weekday is cut to three letters with a capital first, which also drops the dot some locales
// put after it: "seg." becomes "Seg".
QString day(const wire::Value &v)
{
    const QDate d = v.toDate();
    const QString weekday = QLocale().dayName(d.dayOfWeek(), QLocale::ShortFormat);
    return QLocale().toString(d, QLocale::ShortFormat) + QLatin1Char(' ') + weekday.left(1).toUpper()
        + weekday.mid(1, 2);
}

// One column of a table: its title, the function that makes a cell's text from a row, and its
// alignment. The function is called once per row while table() runs.
struct Column {
    QString title;
    std::function<QString(const wire::Row &)> text;
    // Right-aligned by default; the text and date columns pass false.
    bool numeric = true;
};

// The parent owns the returned table. An empty packet gives a table with titles and no rows, which
// group() then looks for.
QTableWidget *table(const QString &name, const std::vector<Column> &columns, const wire::DataPacket &p, QWidget *parent)
{
    auto *t = new QTableWidget(int(p.rows.size()), int(columns.size()), parent);
    t->setObjectName(name);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->verticalHeader()->hide();
    // Without wrapping a row stays one line high, which the height worked out below relies on.
    t->setWordWrap(false);
    QStringList titles;
    for (const Column &c : columns)
        titles << c.title;
    t->setHorizontalHeaderLabels(titles);
    for (int r = 0; r < int(p.rows.size()); ++r) {
        for (int c = 0; c < int(columns.size()); ++c) {
            auto *item = new QTableWidgetItem(columns[size_t(c)].text(p.rows[size_t(r)]));
            if (columns[size_t(c)].numeric)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            t->setItem(r, c, item);
        }
    }
    // Measures the texts, so it has to follow the loop that fills the cells. The last column then
    // takes whatever width is left.
    t->resizeColumnsToContents();
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    // the table as tall as its rows, up to a few, so the three fit one above the other
    const int rows = std::clamp(int(p.rows.size()), 1, 5);
    // No rows count as 1, 3 rows as 3, and 31 rows as 5, with the other 26 reached by scrolling.
    // The frame is added twice, for the top and the bottom edge.
    t->setFixedHeight(t->horizontalHeader()->sizeHint().height() + rows * t->verticalHeader()->defaultSectionSize()
                      + 2 * t->frameWidth());
    return t;
}

QGroupBox *group(const QString &title, const QString &emptyText, QTableWidget *t, QWidget *parent)
{
    // Tab reaches the table, to scroll a list longer than its rows; it is read out by the title
    t->setAccessibleName(title);
    auto *box = new QGroupBox(title, parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 4);
    if (t->rowCount() == 0) {
        t->hide();
        layout->addWidget(new QLabel(emptyText, box));
    }
    // An empty table is hidden but still added. The layout makes it a child of the box, and the
    // dialog's pointer to it stays valid.
    layout->addWidget(t);
    return box;
}

} // namespace

TfrmPorQueForaMeta::TfrmPorQueForaMeta(const Menu &menu, const protocol::aprov_card_fili::DetalheCusto &answer,
                                       QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPorQueForaMeta"));
    setWindowTitle(QStringLiteral("Por que fora da meta?"));
    const wire::DataPacket &summary = answer.summary;
    const wire::DataPacket &days = answer.days;
    const wire::DataPacket &products = answer.products;
    const wire::DataPacket &unpriced = answer.unpriced;
    // The expected field counts match the highest positions read later: 6 in the summary, 4 in the
    // days, 5 in the products and 2 in the unpriced products. The summary needs exactly one row,
    // while the other packets may be empty. A new field on the server therefore has to be matched
    // here.
    if (summary.rows.size() != 1 || summary.fields.size() != 7 || days.fields.size() != 5 || products.fields.size() != 6
        || unpriced.fields.size() != 3)
        throw std::runtime_error("O servidor respondeu GetDetalheCusto de forma inesperada.");

    // The six values go into one arg call, so a name that happens to contain %1 is not filled in
    // again by a later value.
    lblCardapio = new QLabel(QStringLiteral("Filial %1 · serviço %2 %3 · %4 · tipo de custo %5 %6")
                                 .arg(menu.branch, menu.service, menu.serviceName.trimmed(),
                                      menu.month.toString(QStringLiteral("MM/yyyy")), menu.costType, menu.costTypeName),
                             this);
    lblCardapio->setObjectName(QStringLiteral("lblCardapio"));
    lblVeredito = new QLabel(this);
    lblVeredito->setObjectName(QStringLiteral("lblVeredito"));
    QFont bold = lblVeredito->font();
    bold.setBold(true);
    lblVeredito->setFont(bold);
    lblPlanejado = new QLabel(this);
    lblPlanejado->setObjectName(QStringLiteral("lblPlanejado"));
    lblPadrao = new QLabel(this);
    lblPadrao->setObjectName(QStringLiteral("lblPadrao"));
    lblDiferenca = new QLabel(this);
    lblDiferenca->setObjectName(QStringLiteral("lblDiferenca"));
    lblTolSuperior = new QLabel(this);
    lblTolSuperior->setObjectName(QStringLiteral("lblTolSuperior"));
    lblTolInferior = new QLabel(this);
    lblTolInferior->setObjectName(QStringLiteral("lblTolInferior"));
    // Writes to the six labels made just above, so it cannot move ahead of them.
    showSummary(summary);

    auto *figures = new QFormLayout;
    figures->addRow(QStringLiteral("Custo planejado por refeição:"), lblPlanejado);
    figures->addRow(QStringLiteral("Custo padrão por refeição:"), lblPadrao);
    figures->addRow(QStringLiteral("Diferença:"), lblDiferenca);
    figures->addRow(QStringLiteral("Tolerância superior:"), lblTolSuperior);
    figures->addRow(QStringLiteral("Tolerância inferior:"), lblTolInferior);

    // Both helpers return a function that outlives the call, so the position and the decimals are
    // captured by value. A null cell shows as blank, not as zero.
    const auto num = [](int i, int decimals = 2) {
        return [i, decimals](const wire::Row &r) {
            return r[size_t(i)].isNull() ? QString() : number(r[size_t(i)].toDouble(), decimals);
        };
    };
    const auto text = [](int i) { return [i](const wire::Row &r) { return r[size_t(i)].toText(); }; };
    tblDias =
        table(QStringLiteral("tblDias"),
              {{QStringLiteral("Dia"), [](const wire::Row &r) { return day(r[0]); }, false},
               {QStringLiteral("Refeições"), [](const wire::Row &r) { return QString::number(r[1].toInteger()); }},
               {QStringLiteral("Custo por refeição"), num(2)},
               {QStringLiteral("Acima do padrão"), num(3)},
               {QStringLiteral("%"), [](const wire::Row &r) { return percent(r[4].toDouble(), true); }}},
              days, this);
    // The numbers are positions in the packet, not in the table: the unit is field 2 and the
    // quantity field 3, though the quantity is shown first. Quantities take three decimals, so 1.5
    // reads 1,500 in Brazilian Portuguese.
    tblProdutos =
        table(QStringLiteral("tblProdutos"),
              {{QStringLiteral("Produto"), text(0), false},
               {QStringLiteral("Nome"), text(1), false},
               {QStringLiteral("Quantidade"), num(3, 3)},
               {QStringLiteral("Un."), text(2), false},
               {QStringLiteral("Preço"), num(4)},
               {QStringLiteral("Parte da diferença"), [](const wire::Row &r) { return percent(r[5].toDouble()); }}},
              products, this);
    tblSemPreco =
        table(QStringLiteral("tblSemPreco"),
              {{QStringLiteral("Produto"), text(0), false},
               {QStringLiteral("Nome"), text(1), false},
               {QStringLiteral("Dias"), [](const wire::Row &r) { return QString::number(r[2].toInteger()); }}},
              unpriced, this);
    lblSemPreco = new QLabel(this);
    lblSemPreco->setObjectName(QStringLiteral("lblSemPreco"));
    lblSemPreco->setWordWrap(true);
    if (!unpriced.rows.empty())
        lblSemPreco->setText(
            QStringLiteral("O custo planejado não inclui estes produtos; sem preço, o custo do cardápio"
                           " não pode ser calculado para a aprovação."));
    // Hidden explicitly when each product has a price, so opening the dialog does not bring it up;
    // group() then shows its own sentence.
    lblSemPreco->setVisible(!unpriced.rows.empty());

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblCardapio);
    layout->addWidget(lblVeredito);
    layout->addLayout(figures);
    layout->addWidget(group(QStringLiteral("Dias mais acima do padrão"),
                            QStringLiteral("Nenhum dia acima do custo padrão."), tblDias, this));
    layout->addWidget(group(QStringLiteral("Produtos que puxam o custo (nos dias acima do padrão)"),
                            QStringLiteral("Nenhum produto acima do custo padrão."), tblProdutos, this));
    QGroupBox *missing = group(QStringLiteral("Produtos sem preço no tipo de custo"),
                               QStringLiteral("Todos os produtos do cardápio têm preço."), tblSemPreco, this);
    // group() has already given the box its layout, so the note lands below the table.
    missing->layout()->addWidget(lblSemPreco);
    layout->addWidget(missing);
    layout->addStretch(1);
    layout->addWidget(closeButtonBox(this));
    // The height is asked for last, when the layout holds all its widgets.
    resize(620, sizeHint().height());
}

// Fills the labels in three ways: no standard, a standard without tolerances, or both. It reads
// fields 0 to 6 of the one row and relies on the constructor's check that this row exists.
void TfrmPorQueForaMeta::showSummary(const wire::DataPacket &summary)
{
    const wire::Row &s = summary.rows.front();
    const double planned = s[1].toDouble();
    lblPlanejado->setText(
        QStringLiteral("%1 (%2 refeições no mês)").arg(number(planned), QLocale().toString(s[0].toInteger())));
    // Without a standard there is nothing to compare with, so the method ends before it reads
    // fields 3 to 6.
    if (s[2].isNull()) {
        lblVeredito->setText(QStringLiteral("Serviço sem meta de custo cadastrada."));
        lblPadrao->setText(QStringLiteral("não cadastrado"));
        for (QLabel *l : {lblDiferenca, lblTolSuperior, lblTolInferior})
            l->setText(QStringLiteral("-"));
        return;
    }
    const double standard = s[2].toDouble();
    const double difference = s[3].toDouble();
    const double upper = s[4].toDouble();
    const double lower = s[5].toDouble();
    // The verdict is the server's own flag; the tolerance lines below explain it but do not decide
    // it.
    lblVeredito->setText(s[6].toText() == QLatin1String("S") ? QStringLiteral("Fora da meta.")
                                                             : QStringLiteral("Dentro da meta."));
    lblPadrao->setText(number(standard));
    // A planned cost of 5.50 against 5.00, with a difference of 10, reads +10,00% (+0,50 por
    // refeição). The amount gets its plus at zero too, unlike the percentage.
    lblDiferenca->setText(
        QStringLiteral("%1 (%2 por refeição)")
            .arg(percent(difference, true),
                 (planned >= standard ? QStringLiteral("+") : QString()) + number(planned - standard)));
    // the same order of tests as the target rule: no tolerance at all keeps every menu inside
    if (upper <= 0 && lower <= 0) {
        // Both tolerances must be zero or less to get here. With 5 above and 0 below, both lines
        // are compared as usual.
        lblTolSuperior->setText(QStringLiteral("não cadastrada"));
        lblTolInferior->setText(QStringLiteral("não cadastrada"));
        return;
    }
    // A difference equal to the tolerance is still inside it. The sign counts here, so -12 against
    // an upper 5 is inside.
    lblTolSuperior->setText(QStringLiteral("%1: %2").arg(percent(upper),
                                                         difference > upper ? QStringLiteral("diferença acima dela")
                                                                            : QStringLiteral("diferença dentro dela")));
    // Compared without the sign: -12 against a lower 8 is above it, and so is +12.
    lblTolInferior->setText(QStringLiteral("%1: %2").arg(percent(lower),
                                                         std::abs(difference) > lower
                                                             ? QStringLiteral("diferença, em módulo, acima dela")
                                                             : QStringLiteral("diferença, em módulo, dentro dela")));
}

} // namespace pla07600
