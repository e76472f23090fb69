/*
 * Selects a combo entry by the position of its cost code, else by whole text ignoring case;
 * neither found clears the selection.
 */
#include "host/services/cost_types.h"

#include <QComboBox>

namespace host {

void PreencheCombo(QComboBox *combo, const QString &code, const QString &text)
{
    if (!combo)
        return;
    int index = costTypePosition(code);
    if (index >= combo->count())
        index = -1;
    if (index < 0 && !text.trimmed().isEmpty())
        index = combo->findText(text.trimmed(), Qt::MatchFixedString);
    combo->setCurrentIndex(index);
}

} // namespace host
