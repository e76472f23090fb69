#pragma once
// The e-mail screen PLA07620 (TfrmEnviarEmailMatriz): the branch tells headquarters that it
// approved its menus. It borrows the approval screen's connection and never closes it.

#include <QDialog>
#include <QPointer>

namespace host {
class TNetConnection;
}

namespace pla07600 {

class TfrmEnviarEmailMatriz : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEnviarEmailMatriz(QWidget *parent = nullptr);

    // Loads the sender, subject, text and recipients over netConexao.
    void GetDados();

    // The approval screen's connection, lent for the screen's life.
    host::TNetConnection *netConexao = nullptr;
};

// The e-mail screen on show, null whenever none is.
extern QPointer<TfrmEnviarEmailMatriz> frmEnviarEmailMatriz;

// Creates the e-mail screen on the approval screen's connection, loads it, shows it modally
// and destroys it; returns its modal result.
int CriaEnvioEmail();

} // namespace pla07600
