/*
 * Shows approval delegations in a table, lets the operator end the selected one, and sends a new
 * one from a form below. All server calls go through client() over one connection, m_net, set to
 * throw, and the handlers that can reach the server run inside guarded. The constructor only
 * builds the controls, so reload() has to be called to fill the table; create() and endSelected()
 * call it again after their change. The branch list is fetched only when rbtLista is on, and
 * m_branchesOf records whose branches it holds.
 */
#include "host/ui/screens/delegation_screen.h"

#include "host/context/dialogs.h"
#include "host/context/services.h"
#include "host/net/connection_caller.h"
#include "host/net/net_connection.h"
#include "host/services/messages.h"
#include "host/services/operation.h"
#include "host/ui/widgets/accessible_names.h"
#include "protocol/aprov_card_fili_client.h"
#include "wire/packet.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace host {

namespace {

// Longest reason, in characters, that edtMotivo accepts.
constexpr int ReasonSize = 200;

// Turns one field of a row into table text by its wire type: null becomes an empty string, dates
// and date-times show the day only, integers become plain digits, and other types use their own
// text. The index from fieldIndex is used as it comes, so name has to be a column of p.
QString cell(const wire::DataPacket &p, const wire::Row &r, const char *name)
{
    const wire::Value &v = r[size_t(p.fieldIndex(QString::fromLatin1(name)))];
    if (v.isNull())
        return {};
    if (v.type() == wire::Value::Type::Date || v.type() == wire::Value::Type::DateTime)
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    if (v.type() == wire::Value::Type::Integer)
        return QString::number(v.toInteger());
    return v.toText();
}

// The object name is passed in because these editors, like the other controls here, are given the
// name of the member that holds them.
QDateEdit *dateEdit(const QString &name, QDate value, QWidget *parent)
{
    auto *e = new QDateEdit(value, parent);
    e->setObjectName(name);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    return e;
}

} // namespace

DelegationScreen::DelegationScreen(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDelegacoes"));
    setWindowTitle(QStringLiteral("Delegações de aprovação"));
    // The connection is a child of the dialog, so it lives as long as the screen. With exceptions
    // on, a failed call leaves reload(), create() or endSelected() at that point, and the steps
    // after the call do not run.
    m_net = new TNetConnection(this);
    m_net->setServerName(QString::fromLatin1(protocol::aprov_card_fili::Module));
    m_net->setThrowException(true);

    auto *intro =
        new QLabel(QStringLiteral("Enquanto uma delegação está em vigor, o substituto aprova os cardápios das filiais"
                                  " delegadas em nome de quem as delegou."),
                   this);
    intro->setWordWrap(true);
    // The eight columns match, in order, the header labels below and the texts list in reload().
    // endSelected() reads columns 0, 1 and 2 by position, so moving a column means changing all
    // three places.
    tblDelegacoes = new QTableWidget(0, 8, this);
    tblDelegacoes->setObjectName(QStringLiteral("tblDelegacoes"));
    tblDelegacoes->setAccessibleName(QStringLiteral("Delegações"));
    tblDelegacoes->setHorizontalHeaderLabels(
        {QStringLiteral("Nº"), QStringLiteral("Delegante"), QStringLiteral("Substituto"), QStringLiteral("Início"),
         QStringLiteral("Fim"), QStringLiteral("Filiais"), QStringLiteral("Motivo"), QStringLiteral("Situação")});
    tblDelegacoes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblDelegacoes->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblDelegacoes->setSelectionMode(QAbstractItemView::SingleSelection);
    tblDelegacoes->verticalHeader()->hide();
    tblDelegacoes->horizontalHeader()->setStretchLastSection(true);
    btnEncerrar = new QPushButton(QStringLiteral("&Encerrar"), this);
    btnEncerrar->setObjectName(QStringLiteral("btnEncerrar"));

    auto *novo = new QGroupBox(QStringLiteral("Nova delegação"), this);
    // The delegator starts as the current operator but stays editable.
    edtDelegante = new QLineEdit(Operador(), novo);
    edtDelegante->setObjectName(QStringLiteral("edtDelegante"));
    edtDelegante->setMaxLength(12);
    edtSubstituto = new QLineEdit(novo);
    edtSubstituto->setObjectName(QStringLiteral("edtSubstituto"));
    edtSubstituto->setMaxLength(12);
    const QDate today = QDate::currentDate();
    depInicio = dateEdit(QStringLiteral("depInicio"), today, novo);
    // Both ends are shown as days of the period, so adding 6 proposes a week: a start on the 1st
    // gives an end on the 7th.
    depFim = dateEdit(QStringLiteral("depFim"), today.addDays(6), novo);
    rbtTodas = new QRadioButton(QStringLiteral("&Todas as filiais do delegante"), novo);
    rbtTodas->setObjectName(QStringLiteral("rbtTodas"));
    rbtTodas->setChecked(true);
    rbtLista = new QRadioButton(QStringLiteral("&Somente as marcadas:"), novo);
    rbtLista->setObjectName(QStringLiteral("rbtLista"));
    lstFiliais = new QListWidget(novo);
    lstFiliais->setObjectName(QStringLiteral("lstFiliais"));
    // Disabled to match rbtTodas being checked at the start; the toggled handler of rbtLista below
    // switches it from then on.
    lstFiliais->setEnabled(false);
    lstFiliais->setMaximumHeight(90);
    edtMotivo = new QLineEdit(novo);
    edtMotivo->setObjectName(QStringLiteral("edtMotivo"));
    edtMotivo->setMaxLength(ReasonSize);
    btnCriar = new QPushButton(QStringLiteral("&Criar delegação"), novo);
    btnCriar->setObjectName(QStringLiteral("btnCriar"));

    auto *form = new QFormLayout(novo);
    form->addRow(QStringLiteral("&Delegante:"), edtDelegante);
    form->addRow(QStringLiteral("S&ubstituto:"), edtSubstituto);
    auto *days = new QHBoxLayout;
    days->addWidget(depInicio);
    days->addWidget(new QLabel(QStringLiteral("até"), novo));
    days->addWidget(depFim);
    days->addStretch(1);
    auto *period = new QLabel(QStringLiteral("&Período:"), novo);
    // QFormLayout makes a buddy by itself only when the row's field is a widget. This row holds a
    // layout, so the caption's shortcut needs the buddy set by hand, and depFim, which has no
    // caption of its own, gets an accessible name.
    period->setBuddy(depInicio);
    depFim->setAccessibleName(QStringLiteral("Período, até"));
    lstFiliais->setAccessibleName(QStringLiteral("Filiais a delegar"));
    form->addRow(period, days);
    form->addRow(QString(), rbtTodas);
    form->addRow(QString(), rbtLista);
    form->addRow(QString(), lstFiliais);
    form->addRow(QStringLiteral("&Motivo:"), edtMotivo);
    form->addRow(QString(), btnCriar);

    btnFechar = new QPushButton(QStringLiteral("&Fechar"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnEncerrar);
    buttons->addStretch(1);
    buttons->addWidget(btnFechar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(tblDelegacoes, 1);
    layout->addLayout(buttons);
    layout->addWidget(novo);
    setTabOrder(tblDelegacoes, btnEncerrar);
    setTabOrder(btnEncerrar, btnFechar);
    setTabOrder(btnFechar, edtDelegante);
    nameControls(this);

    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCriar, &QPushButton::clicked, this, guarded([this] { create(); }));
    connect(btnEncerrar, &QPushButton::clicked, this, guarded([this] { endSelected(); }));
    // Runs for both directions of the change: choosing rbtTodas again only disables the list and
    // keeps its ticks, which create() then ignores.
    connect(rbtLista, &QRadioButton::toggled, this, guarded([this](bool on) {
                lstFiliais->setEnabled(on);
                if (on)
                    loadBranches();
            }));
    // editingFinished comes on Enter or when the field loses focus. The text is normalised first,
    // and the list is fetched again only while it is in use; otherwise it waits until rbtLista is
    // chosen.
    connect(edtDelegante, &QLineEdit::editingFinished, this, guarded([this] {
                edtDelegante->setText(edtDelegante->text().trimmed().toUpper());
                if (rbtLista->isChecked())
                    loadBranches();
            }));
    // Connected without guarded, since it only rewrites its own field and makes no server call.
    connect(edtSubstituto, &QLineEdit::editingFinished, this,
            [this] { edtSubstituto->setText(edtSubstituto->text().trimmed().toUpper()); });
    resize(720, 520);
}

// Wraps m_net afresh for each call, so no client object is kept between actions.
ClientOf<protocol::aprov_card_fili::AprovCardFiliClient> DelegationScreen::client()
{
    return ClientOf<protocol::aprov_card_fili::AprovCardFiliClient>(*m_net);
}

// The answer is fetched before the table is touched, so when the call throws the old rows stay on
// screen. setRowCount then fits the table to the answer, and setItem replaces and deletes the item
// a cell held before.
void DelegationScreen::reload()
{
    const protocol::aprov_card_fili::PacketResult answer = client()->GetDelegacoes();
    const wire::DataPacket &p = answer.packet();
    tblDelegacoes->setRowCount(int(p.rows.size()));
    for (int i = 0; i < int(p.rows.size()); ++i) {
        const wire::Row &r = p.rows[size_t(i)];
        // One text per column, in header order. With IDTODASFILIAIS equal to "S", a DSFILIAIS of
        // "3" would show as "Todas (3)"; otherwise DSFILIAIS is shown alone.
        const QStringList texts = {cell(p, r, "NRDELEGACAO"),
                                   cell(p, r, "CDOPERDELEG") + QStringLiteral(" - ") + cell(p, r, "NMOPERDELEG"),
                                   cell(p, r, "CDOPERSUBST") + QStringLiteral(" - ") + cell(p, r, "NMOPERSUBST"),
                                   cell(p, r, "DTINICIO"),
                                   cell(p, r, "DTFIM"),
                                   cell(p, r, "IDTODASFILIAIS") == QLatin1String("S")
                                       ? QStringLiteral("Todas (%1)").arg(cell(p, r, "DSFILIAIS"))
                                       : cell(p, r, "DSFILIAIS"),
                                   cell(p, r, "DSMOTIVO"),
                                   cell(p, r, "DSSITUACAO")};
        for (int c = 0; c < int(texts.size()); ++c)
            tblDelegacoes->setItem(i, c, new QTableWidgetItem(texts[c]));
    }
    tblDelegacoes->resizeColumnsToContents();
    btnEncerrar->setEnabled(!p.rows.empty());
}

void DelegationScreen::loadBranches()
{
    const QString delegator = edtDelegante->text().trimmed().toUpper();
    // Same delegator and a filled list: returning here keeps the ticks already made. An empty list
    // is asked for again, even for the same delegator.
    if (delegator == m_branchesOf && lstFiliais->count() > 0)
        return;
    lstFiliais->clear();
    // Cleared before the request and set only after the last row is in, so a call that throws
    // leaves no owner recorded.
    m_branchesOf.clear();
    if (delegator.isEmpty())
        return;
    const protocol::aprov_card_fili::PacketResult answer = client()->GetFiliaisDelegaveis(delegator);
    for (const wire::Row &r : answer.packet().rows) {
        // Columns are read by position: the first is the code, the second the text shown after it.
        // The code is also stored under Qt::UserRole, so that create() takes it from there and
        // need not cut it out of the label.
        auto *item = new QListWidgetItem(r[0].toText() + QStringLiteral(" - ") + r[1].toText(), lstFiliais);
        item->setData(Qt::UserRole, r[0].toText());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    m_branchesOf = delegator;
}

// Checks the input, sends it and refreshes the table. No return follows the MensErro calls: the
// code counts on MensErro ending the action, so that incomplete input never reaches CriaDelegacao.
// Focus is set before each message for the same reason.
void DelegationScreen::create()
{
    QString branches = QStringLiteral("T");
    if (rbtLista->isChecked()) {
        // The list form starts with "_" and adds each ticked code followed by "_": codes 1 and 7
        // give "_1_7_". A length of 1 therefore means nothing is ticked. "T" stands for all
        // branches.
        branches = QStringLiteral("_");
        for (int i = 0; i < lstFiliais->count(); ++i) {
            if (lstFiliais->item(i)->checkState() == Qt::Checked)
                branches += lstFiliais->item(i)->data(Qt::UserRole).toString() + QLatin1Char('_');
        }
        if (branches.size() == 1) {
            lstFiliais->setFocus();
            MensErro(QStringLiteral("Marque as filiais a delegar."));
        }
    }
    if (edtSubstituto->text().trimmed().isEmpty()) {
        edtSubstituto->setFocus();
        MensErro(QStringLiteral("Informe o substituto."));
    }
    if (edtMotivo->text().trimmed().isEmpty()) {
        edtMotivo->setFocus();
        MensErro(QStringLiteral("Informe o motivo da delegação."));
    }
    // The codes are trimmed and put in upper case again here, so the call does not depend on the
    // editingFinished handlers having run.
    const qint64 number =
        client()->CriaDelegacao(edtDelegante->text().trimmed().toUpper(), edtSubstituto->text().trimmed().toUpper(),
                                depInicio->date(), depFim->date(), branches, edtMotivo->text().trimmed());
    // Reached only when the server call did not throw, so a refused request keeps what was typed.
    // Delegator, dates and branch choice stay for a further delegation.
    edtSubstituto->clear();
    edtMotivo->clear();
    reload();
    dialogsService().message(MsgType::Information, dialogTitle(MsgType::Information),
                             QStringLiteral("Delegação %1 criada.").arg(number), mbOK);
}

void DelegationScreen::endSelected()
{
    const int row = tblDelegacoes->currentRow();
    // btnEncerrar is enabled whenever the table has rows, even with none current, in which case
    // currentRow() is -1. The reads below rely on MensErro not returning.
    if (row < 0 || !tblDelegacoes->item(row, 0))
        MensErro(QStringLiteral("Selecione a delegação a encerrar."));
    const QString number = tblDelegacoes->item(row, 0)->text();
    if (dialogsService().message(
            MsgType::Confirmation, dialogTitle(MsgType::Confirmation),
            QStringLiteral("Encerrar agora a delegação %1 (%2 para %3)?")
                .arg(number, tblDelegacoes->item(row, 1)->text(), tblDelegacoes->item(row, 2)->text()),
            mbYes | mbNo)
        != mbYes)
        return;
    // The number goes back from the text of column 0, so that column has to stay plain digits,
    // without separators or a prefix.
    client()->EncerraDelegacao(number.toLongLong());
    reload();
}

} // namespace host
