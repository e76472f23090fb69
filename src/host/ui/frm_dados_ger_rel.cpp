/*
 * Builds the common frame of a report screen: a group box with the report selector, and a column
 * of buttons at the right. The output buttons run their handlers through guarded(), and the
 * handlers given here all end in noRenderer(), which reports and aborts. showEvent() calls
 * FormActivate() and done() calls FormClose(), whereas FormCreate() is not run by the constructor
 * and has to be called once lblCodTela has its text.
 */
#include "frm_dados_ger_rel.h"

#include "host/services/operation.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace host {

namespace {

// The object name lets the button be found by name or style sheet; the caption doubles as its
// hint.
TButtonFlat *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new TButtonFlat(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setHint(caption);
    return b;
}

} // namespace

TfrmDadosGerRel::TfrmDadosGerRel(QWidget *parent) : QDialog(parent)
{
    lblCodTela = new QLabel(this);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    panRelat = new QFrame(grbDadosRel);
    panRelat->setObjectName(QStringLiteral("panRelat"));
    cbbReportNames = new QComboBox(panRelat);
    cbbReportNames->setObjectName(QStringLiteral("cbbReportNames"));
    auto *relat = new QHBoxLayout(panRelat);
    relat->setContentsMargins(0, 0, 0, 0);
    relat->addWidget(new QLabel(QStringLiteral("Relatório:"), panRelat));
    relat->addWidget(cbbReportNames, 1);
    auto *data = new QVBoxLayout(grbDadosRel);
    // The stretch keeps the selector at the bottom of the group box and leaves the space above it
    // free.
    data->addStretch();
    data->addWidget(panRelat);

    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    panBotoes = new QFrame(panMenu);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    sbtPrint = button(panBotoes, "sbtPrint", QStringLiteral("Imprimir"));
    sbtPreview = button(panBotoes, "sbtPreview", QStringLiteral("Visualizar"));
    sbtSalvarComo = button(panBotoes, "sbtSalvarComo", QStringLiteral("Salvar como"));
    sbtReportEdit = button(panBotoes, "sbtReportEdit", QStringLiteral("Editar relatório"));
    sbtCancel = button(panBotoes, "sbtCancel", QStringLiteral("Sair"));
    lblCodRel = new QLabel(panMenu);
    lblCodRel->setObjectName(QStringLiteral("lblCodRel"));

    // each click runs the screen's own handler (virtual), guarded
    connect(sbtPrint, &QToolButton::clicked, this, guarded([this] { sbtPrintClick(); }));
    connect(sbtPreview, &QToolButton::clicked, this, guarded([this] { sbtPreviewClick(); }));
    connect(sbtSalvarComo, &QToolButton::clicked, this, guarded([this] { sbtSalvarComoClick(); }));
    connect(sbtReportEdit, &QToolButton::clicked, this, guarded([this] { sbtReportEditClick(); }));
    // reject() ends in done(), so this button also runs FormClose().
    connect(sbtCancel, &QToolButton::clicked, this, &QDialog::reject);

    auto *buttons = new QVBoxLayout(panBotoes);
    buttons->setContentsMargins(2, 2, 2, 2);
    // This order is the one on screen, from top to bottom.
    for (TButtonFlat *b : {sbtPrint, sbtPreview, sbtSalvarComo, sbtReportEdit, sbtCancel})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *menu = new QVBoxLayout(panMenu);
    menu->setContentsMargins(0, 0, 0, 0);
    menu->addWidget(panBotoes, 1);
    menu->addWidget(lblCodRel, 0, Qt::AlignHCenter);
    auto *form = new QHBoxLayout(this);
    form->setContentsMargins(4, 4, 4, 4);
    form->addWidget(grbDadosRel, 1);
    form->addWidget(panMenu);
    // The button column keeps its width, and the group box takes up all the resizing.
    panMenu->setFixedWidth(110);
}

// The two lists are paired by position: names[i] is shown and codes[i] is what
// selectedReportCode() returns for it. Both are replaced together, and the first report is
// selected.
void TfrmDadosGerRel::setReports(const QStringList &names, const QStringList &codes)
{
    cbbReportNames->clear();
    cbbReportNames->addItems(names);
    m_codes = codes;
    if (cbbReportNames->count() > 0)
        cbbReportNames->setCurrentIndex(0);
}

QString TfrmDadosGerRel::selectedReportCode() const
{
    const int i = cbbReportNames->currentIndex();
    // An empty selector has index -1 and gives an empty code. So does a name without a partner:
    // with three names and two codes, index 2 is out of range.
    return i >= 0 && i < m_codes.size() ? m_codes.at(i) : QString();
}

void TfrmDadosGerRel::FormCreate()
{
    // Copies the text as it stands now; a later change to lblCodTela does not reach lblCodRel.
    lblCodRel->setText(lblCodTela->text());
}

void TfrmDadosGerRel::FormActivate() {}
void TfrmDadosGerRel::FormClose() {}

// Never returns: after the message it throws Abort, so a handler that calls it does not run any
// further. It must be reached under a guard, as the button connections do.
void TfrmDadosGerRel::noRenderer() const
{
    MensErro(QStringLiteral("A emissão de relatórios ainda não está disponível nesta versão."), true);
    throw Abort();
}

void TfrmDadosGerRel::sbtPrintClick() { noRenderer(); }
void TfrmDadosGerRel::sbtPreviewClick() { noRenderer(); }
void TfrmDadosGerRel::sbtSalvarComoClick() { noRenderer(); }
void TfrmDadosGerRel::sbtReportEditClick() { noRenderer(); }

void TfrmDadosGerRel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The base class goes first, then the hook. Qt also sends a show event when a minimised window
    // is restored, so FormActivate() can run more than once.
    runGuarded([this] { FormActivate(); });
}

void TfrmDadosGerRel::done(int result)
{
    // every way out of the modal run (close box, Escape, sbtCancel) passes here
    runGuarded([this] { FormClose(); });
    // Comes after FormClose(), so the hook runs while the dialog is still open and its result not
    // yet set.
    QDialog::done(result);
}

} // namespace host
