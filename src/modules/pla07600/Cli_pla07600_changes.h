#pragma once
// "O que mudou?": the changes to one menu's items since the branch approved it (day, product,
// quantity per person and meals before and after, when and by whom), as the server's
// GetAlteracoesCardapio answered them. Read-only; it only shows what it was given.

#include "protocol/aprov_card_fili_client.h"

#include <QDate>
#include <QDialog>

class QLabel;
class QTableWidget;

namespace pla07600 {

class TfrmOQueMudou : public QDialog {
    Q_OBJECT
public:
    struct Menu {
        QString branch;
        QString service;
        QString serviceName;
        QDate month;
    };

    // answer: GetAlteracoesCardapio's; throws std::runtime_error for a packet of another shape.
    TfrmOQueMudou(const Menu &menu, const protocol::aprov_card_fili::Alteracoes &answer, QWidget *parent = nullptr);

    QLabel *lblCardapio;
    QLabel *lblAprovacao;
    QTableWidget *tblAlteracoes;
};

} // namespace pla07600
