#pragma once
// The base of report screens, shown modally: the screen and report code labels, the data
// area with the report panel and its list of report names, the button column with print,
// preview, save-as, report-edit and close buttons, and the message catalogue. The report
// list and the report-code list go together, position by position: FormCreate fills them
// from the report folders with the definitions named after the screen code (its first six
// characters, the report code, ".QR2"). The report actions are virtual so that a screen
// wraps them; they hand the selected definition to rpddPadrao. A definition that is missing
// is reported with Arq_Rel_Err of the screen's catalogue (the code and the folder).

#include "host/ui/widgets/button_flat.h"

#include "host/report/report_files.h"
#include "host/services/messages.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;

namespace host {

class TReportDesignerDialog;

class TfrmDadosGerRel : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDadosGerRel(QWidget *parent = nullptr);

    QLabel *lblCodTela;
    QLabel *lblCodRel;
    QGroupBox *grbDadosRel;
    QFrame *panRelat;
    QComboBox *cbbReportNames;
    QFrame *panMenu;
    QFrame *panBotoes;
    TButtonFlat *sbtPrint;
    TButtonFlat *sbtPreview;
    TButtonFlat *sbtSalvarComo;
    TButtonFlat *sbtReportEdit;
    TButtonFlat *sbtCancel;
    TMessages msgPadrao;
    TReportDesignerDialog *rpddPadrao;

    // One code per entry of cbbReportNames.
    void setReports(const QStringList &names, const QStringList &codes);
    QStringList reportCodes() const { return m_codes; }
    // The code of the selected report, empty when none is selected.
    QString selectedReportCode() const;

    // The folders the definitions are read from (by default those of report::ReportFiles).
    void setReportFiles(const report::ReportFiles &files) { m_files = files; }
    const report::ReportFiles &reportFiles() const { return m_files; }
    // The file name of the selected report ("PLA07601.QR2"); empty when none is selected.
    QString selectedReportFile() const;
    // Its path, the user's copy first; reports Arq_Rel_Err and ends the action when missing.
    QString selectedReportPath() const;

    virtual void FormCreate();
    virtual void FormActivate();
    virtual void FormClose();
    virtual void sbtPrintClick();
    virtual void sbtPreviewClick();
    virtual void sbtSalvarComoClick();
    virtual void sbtReportEditClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString reportPrefix() const;

    QStringList m_codes;
    report::ReportFiles m_files;
};

} // namespace host
