/*
 * Builds accessible names from the texts shown around a control. spokenCaption cleans each
 * candidate, and captionOf tries the candidates in order for nameControls. Names already set are
 * kept, so linkCaption wins when it runs first.
 */
#include "accessible_names.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

namespace host {

QString spokenCaption(const QString &caption)
{
    QString text;
    text.reserve(caption.size());
    // "&Nome:" loses its mnemonic mark and "P&&D" becomes "P&D"; a lone '&' at the very end stays,
    // as nothing follows it.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "&&" is a literal ampersand, a single '&' marks the mnemonic
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) {
            ++i;
            if (caption[i] != QLatin1Char('&')) {
                text += caption[i];
                continue;
            }
        }
        text += caption[i];
    }
    text = text.trimmed();
    // Trimmed before and after, so that both "Nome: " and "Nome :" come out as "Nome".
    while (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

void linkCaption(QLabel *caption, QWidget *field)
{
    caption->setBuddy(field);
    field->setAccessibleName(spokenCaption(caption->text()));
}

namespace {

QString captionOf(const QWidget *field, const QList<QLabel *> &labels, const QWidget *root)
{
    for (const QLabel *l : labels)
        if (l->buddy() == field && !spokenCaption(l->text()).isEmpty())
            return spokenCaption(l->text());
    for (const QWidget *w = field->parentWidget(); w; w = w->parentWidget()) {
        // root is tested before the loop stops at it, so a root that is itself a titled box still
        // names its controls.
        if (const auto *box = qobject_cast<const QGroupBox *>(w); box && !spokenCaption(box->title()).isEmpty())
            return spokenCaption(box->title());
        if (w == root)
            break;
    }
    return spokenCaption(field->toolTip());
}

} // namespace

void nameControls(QWidget *root)
{
    const QList<QLabel *> labels = root->findChildren<QLabel *>();
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->accessibleName().isEmpty())
            continue;
        if (const auto *button = qobject_cast<const QAbstractButton *>(w);
            button && !spokenCaption(button->text()).isEmpty())
            continue;
        if (const QString name = captionOf(w, labels, root); !name.isEmpty())
            w->setAccessibleName(name);
    }
}

} // namespace host
