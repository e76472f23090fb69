#pragma once
// TReportDesignerDialog (rpddPadrao of the report screens): runs a report definition to the
// printer (QPrintDialog), the print preview, a file (PDF, .xlsx or CSV, chosen in a save
// dialog), and opens the edit dialog. Before the queries run it asks the screen for the
// parameter values (OnBeforeGetQueryParams, once a run). Long runs show a progress dialog
// with a cancel button.

#include "host/report/report_definition.h"
#include "host/report/report_params.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace host {

class TReportDesignerDialog : public QObject {
    Q_OBJECT
public:
    explicit TReportDesignerDialog(QWidget *parent);

    // The screen's parameter handler; the Boolean is passed on untouched.
    using ParamsHandler = std::function<void(report::ReportParams &params, bool &handled)>;
    void setOnBeforeGetQueryParams(ParamsHandler h) { m_onParams = std::move(h); }

    // The texts of the title prompt of the edit dialog (the screen's catalogue).
    void setTitlePrompt(const QString &caption, const QString &prompt)
    {
        m_titleCaption = caption;
        m_titlePrompt = prompt;
    }

    // Each throws report::ReportError (shown by the screen's guard) for a definition or a
    // query that fails; a cancelled dialog or run ends quietly.
    void print(const QString &definitionPath);
    void preview(const QString &definitionPath);
    void saveAs(const QString &definitionPath);
    // Writes to path by its extension (.pdf, .xlsx, .csv) without asking; false when cancelled.
    bool saveTo(const QString &definitionPath, const QString &path);
    // Edits the definition; saving writes userCopy, never definitionPath. True when saved.
    bool edit(const QString &definitionPath, const QString &userCopy);

    // The parameters of the last run, as the screen's handler left them.
    const report::ReportParams &lastParams() const { return m_params; }

    // Runs def with the current parameter values into the preview dialog.
    void previewDefinition(const report::ReportDefinition &def);

private:
    void prepare(const report::ReportDefinition &def);
    bool saveDefinition(const report::ReportDefinition &def, const QString &path);
    // Through the application server, the edited definition is stored there too, so that its
    // queries may run; a refusal (no right) is shown, the local copy stays.
    void storeOnServer(const report::ReportDefinition &def, const QString &fileName);

    QWidget *m_parent;
    ParamsHandler m_onParams;
    QString m_titleCaption = QStringLiteral("Título do relatório");
    QString m_titlePrompt = QStringLiteral("Informe o título do relatório:");
    report::ReportParams m_params;
};

} // namespace host
