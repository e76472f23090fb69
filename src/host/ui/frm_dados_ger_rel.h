#pragma once
// The base of report screens, shown modally: the screen and report code labels, the data
// area with the report panel and its list of report names, the button column with print,
// preview, save-as, report-edit and close buttons, and the message catalogue. The report
// list and the report-code list go together, position by position. The report actions are
// virtual so that a screen wraps them; until a report renderer is installed they say so.

#include "button_flat.h"

#include "host/services/messages.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;

namespace host {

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

    // One code per entry of cbbReportNames.
    void setReports(const QStringList &names, const QStringList &codes);
    QStringList reportCodes() const { return m_codes; }
    // The code of the selected report, empty when none is selected.
    QString selectedReportCode() const;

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
    [[noreturn]] void noRenderer() const;

    QStringList m_codes;
};

} // namespace host
