/*
 * Gives tests a window onto private members of the approval screen without making each test a
 * friend. Calling parts() on an open screen builds a small struct that copies the screen's
 * pointers under the same names, and the test then clicks, reads or fills the real controls and
 * data sets through them. The struct owns nothing and keeps no link to the screen, so it is valid
 * only while the screen lives and is cheapest to reason about when built afresh for each use.
 */
#pragma once
// The approval screen's controls and data sets, private to the screen: the tests reach them as
// parts(screen).medCdGrupFili. The screen names this struct its friend.

#include "Cli_pla07600.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/db/adoib_query.h"
#include "host/net/net_connection.h"
#include "host/ui/widgets/btn_pesquisa.h"
#include "host/ui/widgets/button_flat.h"
#include "host/ui/widgets/data_grid.h"
#include "host/ui/widgets/data_memo.h"
#include "host/ui/widgets/date_edit_plus.h"
#include "marked_summary.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSplitter>

namespace pla07600 {

// Friendship covers this struct alone, so the private members are read in its constructor and
// handed on as public ones. The screen pointer is dereferenced at once and must not be null. A
// part renamed or removed in the screen stops the build here, in one place; a new part needs both
// an initialiser and a field.
struct ApprovalScreenParts {
    explicit ApprovalScreenParts(TfrmAprovCardFil *f)
        : imgCheck(f->imgCheck),
          imgUnC(f->imgUnC),
          panTop(f->panTop),
          lblGrupFili(f->lblGrupFili),
          medCdGrupFili(f->medCdGrupFili),
          btpGrupFili(f->btpGrupFili),
          edtNmGrupFili(f->edtNmGrupFili),
          grbFilial(f->grbFilial),
          rbtTodaFili(f->rbtTodaFili),
          rbtListaFili(f->rbtListaFili),
          btnFilial(f->btnFilial),
          grbServico(f->grbServico),
          rbtTodosServ(f->rbtTodosServ),
          rbtListaServ(f->rbtListaServ),
          btnServico(f->btnServico),
          grbCardapio(f->grbCardapio),
          depMesCard(f->depMesCard),
          btpMes(f->btpMes),
          grbTipoCusto(f->grbTipoCusto),
          cbbTipoCust(f->cbbTipoCust),
          panGrid(f->panGrid),
          panObs(f->panObs),
          grbObs(f->grbObs),
          dbmObs(f->dbmObs),
          splAjuste(f->splAjuste),
          dbgDados(f->dbgDados),
          sbtCancela(f->sbtCancela),
          sbtImprimir(f->sbtImprimir),
          lblResumo(f->lblResumo),
          menGrid(f->menGrid),
          actPorQueForaMeta(f->actPorQueForaMeta),
          actOQueMudou(f->actOQueMudou),
          cdsParametros(f->cdsParametros),
          cdsGrupFili(f->cdsGrupFili),
          cdsFilial(f->cdsFilial),
          cdsMesCard(f->cdsMesCard),
          cdsAprovCardFil(f->cdsAprovCardFil),
          cdsCustoMedio(f->cdsCustoMedio),
          cdsGrupoInformado(f->cdsGrupoInformado),
          qryServico(f->qryServico),
          qryParamGeral(f->qryParamGeral),
          dtsGrupFili(f->dtsGrupFili),
          dtsFilial(f->dtsFilial),
          dtsServico(f->dtsServico),
          dtsMesCard(f->dtsMesCard),
          dtsAprovCardFil(f->dtsAprovCardFil),
          netCustProd(f->netCustProd)
    {
    }

    // Fields stand in the order of the initialiser list, because C++ initialises them in the order
    // of declaration. Each is a plain copy of a pointer: a click on rbtTodaFili acts on the live
    // screen, but a pointer the screen replaced later would not be followed.
    QLabel *imgCheck;
    QLabel *imgUnC;
    QFrame *panTop;
    QLabel *lblGrupFili;
    QLineEdit *medCdGrupFili;
    host::TBtnPesquisa *btpGrupFili;
    QLineEdit *edtNmGrupFili;
    QGroupBox *grbFilial;
    QRadioButton *rbtTodaFili;
    QRadioButton *rbtListaFili;
    host::TButtonFlat *btnFilial;
    QGroupBox *grbServico;
    QRadioButton *rbtTodosServ;
    QRadioButton *rbtListaServ;
    host::TButtonFlat *btnServico;
    QGroupBox *grbCardapio;
    host::TDateEditPlus *depMesCard;
    host::TBtnPesquisa *btpMes;
    QGroupBox *grbTipoCusto;
    QComboBox *cbbTipoCust;
    QFrame *panGrid;
    QFrame *panObs;
    QGroupBox *grbObs;
    host::DataMemo *dbmObs;
    QSplitter *splAjuste;
    host::DataGrid *dbgDados;
    host::TButtonFlat *sbtCancela;
    host::TButtonFlat *sbtImprimir;
    SummaryLine *lblResumo;
    QMenu *menGrid;
    QAction *actPorQueForaMeta;
    QAction *actOQueMudou;
    host::ClientDataSet *cdsParametros;
    host::ClientDataSet *cdsGrupFili;
    host::ClientDataSet *cdsFilial;
    host::ClientDataSet *cdsMesCard;
    host::ClientDataSet *cdsAprovCardFil;
    host::ClientDataSet *cdsCustoMedio;
    host::ClientDataSet *cdsGrupoInformado;
    host::TADOIBQuery *qryServico;
    host::TADOIBQuery *qryParamGeral;
    host::DataSource *dtsGrupFili;
    host::DataSource *dtsFilial;
    host::DataSource *dtsServico;
    host::DataSource *dtsMesCard;
    host::DataSource *dtsAprovCardFil;
    host::TNetConnection *netCustProd;
};

// Tests outside the namespace can write parts(f) without a prefix, since the compiler also looks
// in the namespace of the argument's type. Being inline, it may be included by several source
// files.
inline ApprovalScreenParts parts(TfrmAprovCardFil *f) { return ApprovalScreenParts(f); }

} // namespace pla07600
