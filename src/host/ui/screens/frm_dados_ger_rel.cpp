/*
 * Builds the common frame of the report dialogs and turns the chosen list entry into a definition
 * file for rpddPadrao to print, preview, save or edit. The chain runs from the combo box index to
 * a code in m_codes, then to a file name with the screen prefix, then to a path found by m_files.
 * lblCodTela and msgPadrao have to be filled before FormCreate runs, because it takes the prefix
 * and the prompts from them.
 */
#include "frm_dados_ger_rel.h"

#include "host/ui/report/report_designer.h"

#include "host/services/operation.h"
#include "host/ui/widgets/accessible_names.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace host {

namespace {

// The caption also serves as the hint, so both always read the same.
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
    // Not placed in any layout here: its text supplies the screen code, which FormCreate copies
    // into lblCodRel under the buttons.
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
    auto *relatCaption = new QLabel(QStringLiteral("Relatório:"), panRelat);
    linkCaption(relatCaption, cbbReportNames);
    relat->addWidget(relatCaption);
    relat->addWidget(cbbReportNames, 1);
    auto *data = new QVBoxLayout(grbDadosRel);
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
    // Goes straight to reject, with no virtual handler of its own; a screen that needs to act on
    // leaving does so in FormClose, which done() runs.
    connect(sbtCancel, &QToolButton::clicked, this, &QDialog::reject);

    auto *buttons = new QVBoxLayout(panBotoes);
    buttons->setContentsMargins(2, 2, 2, 2);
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
    panMenu->setFixedWidth(110);

    rpddPadrao = new TReportDesignerDialog(this);
}

// Both lists have to be in the same order and of the same length, since the link between a name
// and its code is the position alone.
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
    // The index is -1 when nothing is selected. An index past the end of m_codes also gives an
    // empty code, so a name without a code counts as no selection.
    return i >= 0 && i < m_codes.size() ? m_codes.at(i) : QString();
}

// Titles and codes are collected in one pass over the same entries, which keeps them paired for
// setReports.
void TfrmDadosGerRel::FormCreate()
{
    lblCodRel->setText(lblCodTela->text());
    QStringList names;
    QStringList codes;
    for (const report::ReportEntry &e : m_files.list(reportPrefix())) {
        names << e.title;
        codes << e.code;
    }
    setReports(names, codes);
    rpddPadrao->setTitlePrompt(msgPadrao.Msg(QStringLiteral("NovoCaption")),
                               msgPadrao.Msg(QStringLiteral("NovoPrompt")));
}

// For a screen code starting "PLA076" the prefix is "PLA076"; with report code "01" the file name
// is "PLA07601.QR2".
QString TfrmDadosGerRel::reportPrefix() const { return lblCodTela->text().left(6); }

QString TfrmDadosGerRel::selectedReportFile() const
{
    const QString code = selectedReportCode();
    return code.isEmpty() ? QString() : report::ReportFiles::fileName(reportPrefix(), code);
}

// An empty selection and a file that is not found both end in the same message. The actions below
// use the result without testing it, so they rely on MensErro not returning here.
QString TfrmDadosGerRel::selectedReportPath() const
{
    const QString file = selectedReportFile();
    const QString path = file.isEmpty() ? QString() : m_files.find(file);
    if (path.isEmpty()) {
        // A catalogue without this entry yields an empty text, and the built-in wording takes
        // over.
        QString text = msgPadrao.Msg(QStringLiteral("Arq_Rel_Err"));
        if (text.isEmpty())
            text = QStringLiteral("O arquivo contendo a definição do relatório de código '%s' não foi encontrado no "
                                  "diretório '%s'.");
        // the catalogue's text takes its values as %s, in order
        for (const QString &value : {selectedReportCode(), QDir::toNativeSeparators(m_files.installedDir())}) {
            // Each turn searches from the start and replaces the first "%s" left, so the code
            // fills the first and the folder the second. A text with fewer marks simply drops the
            // remaining values.
            const qsizetype at = text.indexOf(QLatin1String("%s"));
            if (at >= 0)
                text.replace(at, 2, value);
        }
        MensErro(text, true);
    }
    return path;
}

// Empty hooks, so that a derived screen overrides just the one it needs.
void TfrmDadosGerRel::FormActivate() {}
void TfrmDadosGerRel::FormClose() {}

// The path is worked out before the designer is called, so a missing definition is reported before
// any printing begins.
void TfrmDadosGerRel::sbtPrintClick() { rpddPadrao->print(selectedReportPath()); }
void TfrmDadosGerRel::sbtPreviewClick() { rpddPadrao->preview(selectedReportPath()); }
void TfrmDadosGerRel::sbtSalvarComoClick() { rpddPadrao->saveAs(selectedReportPath()); }

void TfrmDadosGerRel::sbtReportEditClick()
{
    const QString path = selectedReportPath();
    // Taken before the editor opens, so that the new title goes to the entry that was edited.
    const int index = cbbReportNames->currentIndex();
    // The definition is read from path, while the user's copy is passed as a separate file name.
    // When edit returns false the list is left alone.
    if (rpddPadrao->edit(path, m_files.userCopy(selectedReportFile()))) {
        // the list shows the title of the copy now in use
        const report::ReportDefinition saved = report::ReportDefinition::load(m_files.find(selectedReportFile()));
        // Changes the text in place; the entry keeps its position and so still matches its code in
        // m_codes.
        cbbReportNames->setItemText(index, saved.title);
    }
}

// Controls are named here and not in the constructor, so that those added by a derived screen are
// included. A dialog can be shown more than once, so FormActivate has to bear repeated runs.
void TfrmDadosGerRel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    nameControls(this);
    runGuarded([this] { FormActivate(); });
}

// FormClose runs before QDialog::done hides the dialog and sets its result, so it can still read
// the controls as the operator left them.
void TfrmDadosGerRel::done(int result)
{
    // every way out of the modal run (close box, Escape, sbtCancel) passes here
    runGuarded([this] { FormClose(); });
    QDialog::done(result);
}

} // namespace host
