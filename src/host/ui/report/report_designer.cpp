/*
 * Runs a report definition to the printer, a preview or a file, and lets the operator edit it. The
 * entry points that take a definition path load it, let prepare() fill m_params through the
 * screen's handler, and then build the query cursors from those values, so prepare() must come
 * before sqlCursors(). Painters and exporters report to a Progress, whose answer can stop the run.
 * A cancelled run comes back as false, while failures travel as exceptions. An edited definition
 * is written to the local copy first and then offered to the application server.
 */
#include "report_designer.h"

#include "report_edit_dialog.h"
#include "report_painter.h"

#include "host/db/dtm_db_geral.h"
#include "host/report/report_data.h"
#include "host/report/report_export.h"
#include "host/context/dialogs.h"
#include "host/context/errors.h"
#include "host/context/services.h"
#include "host/ui/dialogs/file_dialog_locale.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonDocument>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QLineEdit>
#include <QComboBox>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QSaveFile>

#include <memory>

namespace host {

namespace {

// The operator text is code and name, such as "12 - NAME", or the code alone when no name is set.
// The time is taken at the call, so a repainted preview gets a new one.
report::RunContext runContext(const report::ReportDefinition &def)
{
    QString op = Operador();
    if (!NomeOperador().isEmpty())
        op += QStringLiteral(" - ") + NomeOperador();
    return {def.title, op, QDateTime::currentDateTime()};
}

// The progress dialog of one run; shown only when the run takes a while.
class Progress {
public:
    explicit Progress(QWidget *parent)
        : m_dialog(QStringLiteral("Gerando o relatório..."), QStringLiteral("Cancelar"), 0, 0, parent)
    {
        m_dialog.setObjectName(QStringLiteral("dlgProgresso"));
        m_dialog.setWindowTitle(QStringLiteral("Relatório"));
        m_dialog.setWindowModality(Qt::ApplicationModal);
        m_dialog.setMinimumDuration(400);
        // In rows() the value 0 equals the maximum 0, so auto reset would reset the dialog at each
        // report of rows; in pages() it would do so at the last page.
        m_dialog.setAutoReset(false);
        m_dialog.setAutoClose(false);
    }
    bool pages(int done, int total)
    {
        m_dialog.setMaximum(total);
        m_dialog.setValue(done);
        m_dialog.setLabelText(QStringLiteral("Gerando o relatório: página %1 de %2...").arg(done).arg(total));
        // The run keeps the GUI thread busy, so events are processed here to let a click on the
        // cancel button arrive before it is asked for.
        QCoreApplication::processEvents();
        return !m_dialog.wasCanceled();
    }
    bool rows(qint64 done)
    {
        m_dialog.setLabelText(QStringLiteral("Gravando o relatório: %1 linhas...").arg(done));
        m_dialog.setValue(0);
        QCoreApplication::processEvents();
        return !m_dialog.wasCanceled();
    }

private:
    QProgressDialog m_dialog;
};

void cancelled()
{
    if (Dialogs *d = currentDialogs())
        d->message(MsgType::Information, QString(), QStringLiteral("Emissão do relatório cancelada."), mbOK);
}

} // namespace

TReportDesignerDialog::TReportDesignerDialog(QWidget *parent) : QObject(parent), m_parent(parent)
{
    setObjectName(QStringLiteral("rpddPadrao"));
}

// Starts from a fresh set built from the definition's parameter names, so no value of an earlier
// run survives. The handler's answer in handled is not read.
void TReportDesignerDialog::prepare(const report::ReportDefinition &def)
{
    m_params = report::ReportParams(def.parameterNames());
    bool handled = false;
    if (m_onParams)
        m_onParams(m_params, handled);
}

void TReportDesignerDialog::print(const QString &definitionPath)
{
    const report::ReportDefinition def = report::ReportDefinition::load(definitionPath);
    prepare(def);
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setDocName(def.title);
    printer.setPageOrientation(def.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, m_parent);
    dialog.setObjectName(QStringLiteral("dlgImprimir"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    Progress progress(m_parent);
    const auto cursors = report::sqlCursors(def, m_params, dtmDBGeral());
    if (!renderReport(printer, def, m_params, runContext(def), cursors,
                      [&](int done, int total) { return progress.pages(done, total); }))
        cancelled();
}

// Uses m_params as they stand, so the caller must have filled them for this definition. The
// preview may ask for a paint more than once, and each paint runs the queries and the layout anew.
// The lambda can hold the locals by reference because exec() blocks until the dialog is done.
void TReportDesignerDialog::previewDefinition(const report::ReportDefinition &def)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setDocName(def.title);
    printer.setPageOrientation(def.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPrintPreviewDialog dialog(&printer, m_parent);
    dialog.setObjectName(QStringLiteral("dlgVisualizar"));
    dialog.setWindowTitle(def.title);
    std::exception_ptr failure;
    const auto cursors = report::sqlCursors(def, m_params, dtmDBGeral());
    connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter *p) {
        // After a failure, paint requests that come before the dialog closes must not start the
        // queries again.
        if (failure)
            return;
        try {
            Progress progress(&dialog);
            renderReport(*p, def, m_params, runContext(def), cursors,
                         [&](int done, int total) { return progress.pages(done, total); });
        } catch (...) {
            // reported once the dialog is gone; never across Qt's event loop
            failure = std::current_exception();
            // Queued, so that the dialog is rejected after the paint signal has returned, not in
            // the middle of it.
            QMetaObject::invokeMethod(&dialog, &QDialog::reject, Qt::QueuedConnection);
        }
    });
    // the zoom in whole percent ("97%", not "96.8%"), after the dialog has put its own figure
    if (auto *preview = dialog.findChild<QPrintPreviewWidget *>()) {
        for (auto *zoom : dialog.findChildren<QComboBox *>()) {
            if (!zoom->isEditable() || !zoom->lineEdit())
                continue;
            connect(preview, &QPrintPreviewWidget::previewChanged, zoom, [preview, zoom] {
                zoom->lineEdit()->setText(QStringLiteral("%1%").arg(qRound(preview->zoomFactor() * 100)));
            });
        }
    }
    dialog.exec();
    if (failure)
        std::rethrow_exception(failure);
}

void TReportDesignerDialog::preview(const QString &definitionPath)
{
    const report::ReportDefinition def = report::ReportDefinition::load(definitionPath);
    prepare(def);
    previewDefinition(def);
}

// The suffix is compared in lower case, so "A.XLSX" gives a spreadsheet; one that is neither xlsx
// nor csv gives a PDF. The spreadsheet and CSV writers get the parameter values only through the
// cursors.
bool TReportDesignerDialog::saveTo(const QString &definitionPath, const QString &path)
{
    const report::ReportDefinition def = report::ReportDefinition::load(definitionPath);
    prepare(def);
    const auto cursors = report::sqlCursors(def, m_params, dtmDBGeral());
    Progress progress(m_parent);
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool done = false;
    if (suffix == QLatin1String("xlsx"))
        done = report::writeXlsx(path, def, cursors, [&](qint64 rows) { return progress.rows(rows); });
    else if (suffix == QLatin1String("csv"))
        done = report::writeCsv(path, def, cursors, [&](qint64 rows) { return progress.rows(rows); });
    else
        done = writeReportPdf(path, def, m_params, runContext(def), cursors,
                              [&](int d, int total) { return progress.pages(d, total); });
    if (!done)
        cancelled();
    return done;
}

void TReportDesignerDialog::saveAs(const QString &definitionPath)
{
    const QString pdf = QStringLiteral("Documento PDF (*.pdf)");
    const QString xlsx = QStringLiteral("Planilha Excel (*.xlsx)");
    const QString csv = QStringLiteral("CSV separado por ponto e vírgula (*.csv)");
    QFileDialog dialog(m_parent, QStringLiteral("Salvar relatório como"));
    dialog.setObjectName(QStringLiteral("dlgSalvarComo"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    useApplicationLocale(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({pdf, xlsx, csv});
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(QFileInfo(definitionPath).completeBaseName());
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &f) {
        dialog.setDefaultSuffix(f == xlsx      ? QStringLiteral("xlsx")
                                    : f == csv ? QStringLiteral("csv")
                                               : QStringLiteral("pdf"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString path = dialog.selectedFiles().constFirst();
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A known suffix wins over the filter: "a.csv" under the PDF filter is written as CSV. Another
    // suffix counts as part of the name, so "resumo.v2" under the CSV filter becomes
    // "resumo.v2.csv".
    if (suffix != QLatin1String("pdf") && suffix != QLatin1String("xlsx") && suffix != QLatin1String("csv")) {
        const QString f = dialog.selectedNameFilter();
        path += f == xlsx ? QStringLiteral(".xlsx") : f == csv ? QStringLiteral(".csv") : QStringLiteral(".pdf");
    }
    saveTo(definitionPath, path);
}

// Writes the JSON in def.source, not the parsed fields. QSaveFile fills a temporary file and puts
// it in place at commit(), so a failure leaves an earlier definition whole. It either returns true
// or throws.
bool TReportDesignerDialog::saveDefinition(const report::ReportDefinition &def, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw report::ReportError(
            QStringLiteral("Não foi possível gravar a definição %1: %2").arg(path, file.errorString()));
    QJsonObject doc = def.source;
    file.write(QJsonDocument(doc).toJson(QJsonDocument::Indented));
    // commit() also fails after an earlier write error, which is why write() has no check of its
    // own.
    if (!file.commit())
        throw report::ReportError(
            QStringLiteral("Não foi possível gravar a definição %1: %2").arg(path, file.errorString()));
    return true;
}

bool TReportDesignerDialog::edit(const QString &definitionPath, const QString &userCopy)
{
    const report::ReportDefinition def = report::ReportDefinition::load(definitionPath);
    prepare(def);
    ReportEditDialog dialog(def, m_parent);
    // Repeats the steps of prepare() for the edited definition, whose parameter names may differ
    // from those of the loaded one.
    dialog.setOnPreview([this](const report::ReportDefinition &d) {
        m_params = report::ReportParams(d.parameterNames());
        bool handled = false;
        if (m_onParams)
            m_onParams(m_params, handled);
        previewDefinition(d);
    });
    dialog.setOnAskTitle([this, &dialog](QString &title) {
        bool ok = false;
        title = QInputDialog::getText(&dialog, m_titleCaption, m_titlePrompt, QLineEdit::Normal, QString(), &ok);
        return ok;
    });
    if (dialog.exec() != QDialog::Accepted)
        return false;
    report::ReportDefinition result = dialog.edited();
    if (!saveDefinition(result, userCopy))
        return false;
    // The local copy is already written, so a refusal by the server still ends in true. Only the
    // file name is sent, without its folder.
    storeOnServer(result, QFileInfo(userCopy).fileName());
    return true;
}

// Does nothing without a database or when the database is not reached through the server. A
// ServerError becomes a warning; other exceptions go on to the caller, with the local copy already
// in place.
void TReportDesignerDialog::storeOnServer(const report::ReportDefinition &def, const QString &fileName)
{
    TdtmDBGeral *db = Services::current() ? Services::current()->database() : nullptr;
    if (!db || !db->throughServer())
        return;
    QString refused;
    try {
        db->storeReportDefinition(fileName, QJsonDocument(def.source).toJson(QJsonDocument::Indented));
    } catch (const ServerError &e) {
        refused = e.message();
    }
    Dialogs *d = currentDialogs();
    if (!refused.isEmpty() && d)
        d->message(
            MsgType::Warning, QString(),
            QStringLiteral("A definição foi gravada nesta estação, mas o servidor de aplicação não a gravou: %1\n"
                           "O relatório editado só é emitido depois de gravado no servidor por um operador com "
                           "o direito de gravar definições de relatório.")
                .arg(refused),
            mbOK);
}

} // namespace host
