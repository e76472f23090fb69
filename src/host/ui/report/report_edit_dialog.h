#pragma once
// The edit dialog of a report definition: its title, each section's columns (shown or not,
// order, width, label) and query text, with a preview of the edited report. It works on a
// copy of the definition's JSON; Salvar checks the result as a definition before it is
// accepted.

#include "host/report/report_definition.h"

#include <QDialog>
#include <QJsonObject>

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace host {

class ReportEditDialog : public QDialog {
    Q_OBJECT
public:
    ReportEditDialog(const report::ReportDefinition &def, QWidget *parent = nullptr);

    QLineEdit *edtTitulo;
    QComboBox *cbbSecao;
    QTableWidget *grdColunas; // Mostrar, Campo, Rótulo, Largura (mm)
    QPushButton *btnSobe;
    QPushButton *btnDesce;
    QPlainTextEdit *memSql;
    QPushButton *btnVisualizar;
    QPushButton *btnSalvar;
    QPushButton *btnCancelar;

    // Called by Visualizar with the edited definition.
    void setOnPreview(std::function<void(const report::ReportDefinition &)> f) { m_onPreview = std::move(f); }
    // Asks for a title when Salvar finds it empty (false: the operator gave up).
    void setOnAskTitle(std::function<bool(QString &title)> f) { m_onAskTitle = std::move(f); }

    // The edited definition; throws report::ReportError when it is not a valid one.
    report::ReportDefinition edited();

private:
    void loadSection(int index);
    void storeSection();
    void moveRow(int delta);
    void salvar();

    QString m_fileName;
    QJsonObject m_doc;
    int m_section = -1;
    std::function<void(const report::ReportDefinition &)> m_onPreview;
    std::function<bool(QString &)> m_onAskTitle;
};

} // namespace host
