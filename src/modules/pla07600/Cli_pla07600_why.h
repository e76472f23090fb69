#pragma once
// "Por que fora da meta?": the planned cost of one menu against its standard, the difference
// against both tolerances, the days that cost most above the standard, the products that
// drive it and the products without a price under the cost type, as the server's
// GetDetalheCusto answered them. Read-only; it only shows what it was given.

#include "protocol/aprov_card_fili_client.h"

#include <QDate>
#include <QDialog>

class QLabel;
class QTableWidget;

namespace pla07600 {

class TfrmPorQueForaMeta : public QDialog {
    Q_OBJECT
public:
    // What the figures are of, for the heading.
    struct Menu {
        QString branch;
        QString service;
        QString serviceName;
        QDate month;
        QString costType;     // code
        QString costTypeName; // as the screen's list shows it
    };

    // answer: the four packets of GetDetalheCusto; throws std::runtime_error for packets of
    // another shape.
    TfrmPorQueForaMeta(const Menu &menu, const protocol::aprov_card_fili::DetalheCusto &answer,
                       QWidget *parent = nullptr);

    QLabel *lblCardapio;
    QLabel *lblVeredito;
    QLabel *lblPlanejado;
    QLabel *lblPadrao;
    QLabel *lblDiferenca;
    QLabel *lblTolSuperior;
    QLabel *lblTolInferior;
    QTableWidget *tblDias;
    QTableWidget *tblProdutos;
    QTableWidget *tblSemPreco;
    QLabel *lblSemPreco;

private:
    void showSummary(const wire::DataPacket &summary);
};

} // namespace pla07600
