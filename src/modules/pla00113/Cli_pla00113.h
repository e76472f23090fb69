#pragma once
// The restrictions screen PLA00113 (TfrmRestrCardapio): for the menu of one branch service in
// one month, each restriction of the service's contract with the days the menu plans it, the
// limit and whether the menu breaks it, as the application server judges them. It is what the
// operator looks at to see why a menu may not be approved. Shown modally; it has a connection
// of its own, closed when it closes.

#include "restriction_request.h"

#include "host/ui/screens/frm_roti_geral.h"

#include <QPointer>

class QLabel;
class QLineEdit;
class QPainter;
class QStyleOptionViewItem;

namespace host {
class ClientDataSet;
class DataGrid;
class DataSource;
class Field;
class TNetConnection;
} // namespace host

namespace pla00113 {

class TfrmRestrCardapio : public host::TfrmRotiGeral {
    Q_OBJECT
public:
    explicit TfrmRestrCardapio(QWidget *parent = nullptr);

    void setRequest(const RestrictionRequest &request) { m_request = request; }
    const RestrictionRequest &request() const { return m_request; }

    // Base set-up, the request in the header, then the restrictions from the server. A failure
    // is told to the operator (MensErro) and passes on; the connection is closed again.
    void FormCreate() override;
    // Base close handling, then the connection closes and closed() is emitted.
    void FormClose() override;

    QSize sizeHint() const override;

    // How many of the loaded restrictions the menu breaks.
    int QtdInfringidas() const { return m_infringidas; }

    QLineEdit *edtFilial;
    QLineEdit *edtServico;
    QLineEdit *edtMes;
    host::DataGrid *dbgRestricoes;
    QLabel *lblResumo;

    host::ClientDataSet *cdsRestricoes;
    host::DataSource *dtsRestricoes;
    host::TNetConnection *netAprovCardFili;

Q_SIGNALS:
    void closed();

private:
    void buildDataSet();
    void buildControls();
    void GetDetalheRestricoes();
    void showSummary();
    bool drawCell(QPainter *painter, const QStyleOptionViewItem &option, host::Field *field, int record) const;

    RestrictionRequest m_request;
    int m_infringidas = 0;
};

// The screen while it is on show; null otherwise.
extern QPointer<TfrmRestrCardapio> frmRestrCardapio;

// Reads the values (see RestrictionRequest), creates the screen, loads it and shows it
// modally over the host's main form; returns once it is closed, and the screen is gone by
// then. Bad values or a failed load end with a message and no screen.
void CriaRestricoes(const QVariantList &values);

// Unit finalisation: a screen somehow left goes before the module's code does.
void finalizeUnit();

} // namespace pla00113
