/*
 * Fills a read-only dialog from one answer of the server, all of it in the constructor. The shape
 * of the packet is checked first; then come a heading that names the menu, a sentence about its
 * approval and a table with one line per change. The small functions above the constructor turn
 * the cells of a row into text, and they read them by position. With no changes the table stays
 * hidden and the dialog shrinks to the two labels and the close button.
 */
#include "Cli_pla07600_changes.h"
#include "close_button.h"

#include "wire/packet.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace pla07600 {

namespace {

// Cells are read by index, r[0] to r[9], so a packet with another number of columns has to be
// refused before a row is touched.
constexpr int ChangeFields = 10;

// With decimals 0 the value is read as an integer, otherwise as a double with that many fixed
// places: 0.25 with 3 gives "0,250" where the locale writes a decimal comma.
QString quantity(const wire::Value &v, int decimals)
{
    if (v.isNull())
        return QStringLiteral("-");
    return decimals == 0 ? QLocale().toString(v.toInteger()) : QLocale().toString(v.toDouble(), 'f', decimals);
}

// "0,250 → 0,300"; an item added or taken out shows a dash on its missing side
QString beforeAfter(const wire::Row &r, size_t before, int decimals)
{
    // The new value lies in the column right after the old one: 4 reads cells 4 and 5, 6 reads
    // cells 6 and 7.
    return quantity(r[before], decimals) + QStringLiteral(" → ") + quantity(r[before + 1], decimals);
}

// Judged by the per capita pair alone, cells 4 and 5. The missing old value is tested first, so a
// row with neither value counts as added.
QString whatHappened(const wire::Row &r)
{
    if (r[4].isNull())
        return QStringLiteral("Incluído");
    if (r[5].isNull())
        return QStringLiteral("Excluído");
    return QStringLiteral("Alterado");
}

} // namespace

TfrmOQueMudou::TfrmOQueMudou(const Menu &menu, const protocol::aprov_card_fili::Alteracoes &answer, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmOQueMudou"));
    setWindowTitle(QStringLiteral("O que mudou?"));
    const wire::DataPacket &changes = answer.changes;
    if (changes.fields.size() != ChangeFields)
        throw std::runtime_error("O servidor respondeu GetAlteracoesCardapio de forma inesperada.");

    // The arg call with several strings fills the markers in one pass, so a percent sign inside a
    // service name is not taken for another marker.
    lblCardapio = new QLabel(
        QStringLiteral("Filial %1 · serviço %2 %3 · %4")
            .arg(menu.branch, menu.service, menu.serviceName.trimmed(), menu.month.toString(QStringLiteral("MM/yyyy"))),
        this);
    lblCardapio->setObjectName(QStringLiteral("lblCardapio"));
    lblAprovacao = new QLabel(this);
    lblAprovacao->setObjectName(QStringLiteral("lblAprovacao"));
    QFont bold = lblAprovacao->font();
    bold.setBold(true);
    lblAprovacao->setFont(bold);
    // An invalid date means that there is no approval; the number of changes is not mentioned
    // then.
    if (!answer.approvedAt.isValid()) {
        lblAprovacao->setText(QStringLiteral("O cardápio não está aprovado pela filial."));
    } else {
        const QString at = QLocale().toString(answer.approvedAt, QLocale::ShortFormat);
        const QString &by = answer.approvedBy;
        // After %1 and %2 each further arg takes the lowest marker left: the count goes to %3 and
        // the noun to %4, so a single row ends in "1 alteração.".
        lblAprovacao->setText(
            changes.rows.empty()
                ? QStringLiteral("Aprovado pela filial em %1 por %2. Nenhuma alteração desde então.").arg(at, by)
                : QStringLiteral("Aprovado pela filial em %1 por %2. Alterado após aprovação: %3 %4.")
                      .arg(at, by)
                      .arg(changes.rows.size())
                      .arg(changes.rows.size() == 1 ? QStringLiteral("alteração") : QStringLiteral("alterações")));
    }

    const QStringList titles = {QStringLiteral("Dia"),       QStringLiteral("Produto"),    QStringLiteral("Nome"),
                                QStringLiteral("Alteração"), QStringLiteral("Per capita"), QStringLiteral("Refeições"),
                                QStringLiteral("Quando"),    QStringLiteral("Por")};
    tblAlteracoes = new QTableWidget(int(changes.rows.size()), int(titles.size()), this);
    tblAlteracoes->setObjectName(QStringLiteral("tblAlteracoes"));
    tblAlteracoes->setAccessibleName(QStringLiteral("Alterações do cardápio após a aprovação"));
    tblAlteracoes->setHorizontalHeaderLabels(titles);
    tblAlteracoes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblAlteracoes->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblAlteracoes->verticalHeader()->hide();
    tblAlteracoes->setWordWrap(false);
    for (int i = 0; i < int(changes.rows.size()); ++i) {
        const wire::Row &r = changes.rows[size_t(i)];
        // The blank belongs to the unit, so a row without one gets no trailing space; with one it
        // reads "0,250 → 0,300 kg".
        const QString unit = r[3].isNull() ? QString() : QLatin1Char(' ') + r[3].toText();
        // The order must match titles above, and the alignment below counts on the two quantities
        // being cells 4 and 5.
        const QStringList cells = {QLocale().toString(r[0].toDateTime().date(), QLocale::ShortFormat),
                                   r[1].toText(),
                                   r[2].isNull() ? QString() : r[2].toText(),
                                   whatHappened(r),
                                   beforeAfter(r, 4, 3) + unit,
                                   beforeAfter(r, 6, 0),
                                   QLocale().toString(r[8].toDateTime(), QLocale::ShortFormat),
                                   r[9].isNull() || r[9].toText().isEmpty() ? QStringLiteral("(banco de dados)")
                                                                            : r[9].toText()};
        for (int c = 0; c < int(cells.size()); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (c == 4 || c == 5)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item, so nothing here deletes it.
            tblAlteracoes->setItem(i, c, item);
        }
    }
    // Must come after the cells are filled and before the header is measured for the dialog's
    // width below.
    tblAlteracoes->resizeColumnsToContents();
    tblAlteracoes->horizontalHeader()->setStretchLastSection(true);
    tblAlteracoes->setVisible(!changes.rows.empty());

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblCardapio);
    layout->addWidget(lblAprovacao);
    layout->addWidget(tblAlteracoes, 1);
    // The hidden table takes no room, so this stretch keeps the labels at the top and the button
    // at the bottom.
    if (changes.rows.empty())
        layout->addStretch(1);
    layout->addWidget(closeButtonBox(this));
    // Columns 700 wide give a dialog of 740, columns 500 wide give the minimum of 680.
    resize(std::max(680, tblAlteracoes->horizontalHeader()->length() + 40),
           changes.rows.empty() ? sizeHint().height() : 360);
}

} // namespace pla07600
