#pragma once
// "Delegações de aprovação": the operator's delegations of branch approvals (given and
// received; everyone's for an operator with the right DELEGA_APROV_OUTROS), a new one
// (delegator, substitute, first and last day, all the delegator's branches or some, reason)
// and ending the selected one. The server checks everything; its refusals are shown as they come.

#include "host/net/connection_caller.h"
#include "protocol/aprov_card_fili_client.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace host {

class DelegationScreen : public QDialog {
    Q_OBJECT
public:
    explicit DelegationScreen(QWidget *parent = nullptr);

    // Reads the list from the server (also after each change); a failure is shown.
    void reload();
    // The delegator's branches for the list to pick from.
    void loadBranches();
    void create();
    void endSelected();

    QTableWidget *tblDelegacoes;
    QLineEdit *edtDelegante;
    QLineEdit *edtSubstituto;
    QDateEdit *depInicio;
    QDateEdit *depFim;
    QRadioButton *rbtTodas;
    QRadioButton *rbtLista;
    QListWidget *lstFiliais;
    QLineEdit *edtMotivo;
    QPushButton *btnCriar;
    QPushButton *btnEncerrar;
    QPushButton *btnFechar;

private:
    ClientOf<protocol::aprov_card_fili::AprovCardFiliClient> client();

    TNetConnection *m_net;
    QString m_branchesOf; // whose branches the list holds
};

} // namespace host
