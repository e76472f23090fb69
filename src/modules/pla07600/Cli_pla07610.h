#pragma once
// The approval-log report screen PLA07610 (TfrmLogAprovCard): prints the approval log of a
// branch and month. A new screen is made at every print.

#include <QDialog>
#include <QPointer>

namespace pla07600 {

class TfrmLogAprovCard : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogAprovCard(QWidget *parent = nullptr);
};

// The last report screen created.
extern QPointer<TfrmLogAprovCard> frmLogAprovCard;

// Creates a new report screen, shows it modally and returns its modal result.
int CriaLogAprovCard();

} // namespace pla07600
