#pragma once
// The approval-log report screen PLA07610 (TfrmLogAprovCard): prints the reports of the menu
// approval log of one branch and month, all services or a list of them, optionally only
// approved menus. A new screen is made at every print. Its reports are the definitions
// PLA07601.QR2 (by service), PLA07602.QR2 (by branch-plus-service key), PLA07603.QR2 (the
// month's cost analysis, which runs the approval screen's cost calculation around it) and
// PLA07604.QR2 (the twelve months up to the month, of all the operator's branches and by group).

#include "host/ui/screens/frm_dados_ger_rel.h"
#include "module_variables.h"

#include <QPointer>
#include <QString>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace host {
class ClientDataSet;
class DataSet;
class DataSource;
class TADOIBQuery;
class TBtnPesquisa;
class TButtonFlat;
class TDateEditPlus;
class TNetConnection;
namespace report {
class ReportParams;
}
} // namespace host

namespace pla07600 {

class FocusChain;

class TfrmLogAprovCard : public host::TfrmDadosGerRel {
    Q_OBJECT
public:
    explicit TfrmLogAprovCard(QWidget *parent = nullptr);

    QSize sizeHint() const override;

    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;

    // The report actions: the field check (not for edit), the cost calculation around the
    // report at index 2, the base's action.
    void sbtPrintClick() override;
    void sbtPreviewClick() override;
    void sbtSalvarComoClick() override;
    void sbtReportEditClick() override;

    // Sets the report's parameters that it holds, and only those.
    void rpddPadraoBeforeGetQueryParams(host::report::ReportParams &params, bool &handled);

    void medCdFilialChange();
    void medCdFilialExit();
    void btnFilialBeforePesq();
    void btnFilialAfterPesq(host::DataSet &ds);
    void rbtTodosServClick();
    void rbtListaServClick();
    void btnServicoClick();
    void cbbReportNamesChange();
    void btpMesBeforePesq();
    void btpMesAfterPesq(host::DataSet &ds);
    void cdsMesCardCalcFields(host::ClientDataSet &ds);
    void depMesCardExit();
    // Checks branch, services and month; reports the first failure and ends the action.
    void Valida_Campos();

    QLabel *lblCdFilial;
    QLineEdit *medCdFilial;
    host::TBtnPesquisa *btnFilial;
    QLineEdit *edtNmFilial;
    QGroupBox *grbServico;
    QRadioButton *rbtTodosServ;
    QRadioButton *rbtListaServ;
    host::TButtonFlat *btnServico;
    QGroupBox *grbCardapio;
    host::TDateEditPlus *depMesCard;
    host::TBtnPesquisa *btpMes;
    QCheckBox *chbCardAprov;

    host::TADOIBQuery *qryFilial;
    host::TADOIBQuery *qryServico;
    host::ClientDataSet *cdsMesCard;
    host::DataSource *dtsFilial;
    host::DataSource *dtsServico;
    host::DataSource *dtsMesCard;
    host::TNetConnection *netAprovCardFili;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The first field the operator can type in (in branch mode the branch is fixed: the month).
    void focusFirstInput();
    void buildDataSets();
    void buildControls();
    void buildCatalogue();
    void connectHandlers();
    void netAprovCardFiliBeforeConnect(host::TNetConnection &net);
    // Steps 2 to 4 of a report action around the base's action.
    void reportAction(const std::function<void()> &baseAction);

    FocusChain *m_focus = nullptr;
};

// Creates a new report screen, shows it modally and returns its modal result.
int CriaLogAprovCard();

// Unit finalisation: releases the module-level strings.
void finalizeLogAprovCardUnit();

} // namespace pla07600
