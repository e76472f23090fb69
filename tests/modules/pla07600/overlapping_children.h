#pragma once
// What a layout left out of place: the shown children of a container that stand outside it or
// over one another.

#include <QStringList>
#include <QWidget>

// "a outside" or "a over b" for each such child of container (named by object name, else class).
inline QStringList overlappingChildren(const QWidget *container)
{
    const auto name = [](const QWidget *w) {
        return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    };
    QList<const QWidget *> shown;
    for (const QWidget *w : container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible() && !w->isWindow())
            shown << w;
    QStringList out;
    for (int i = 0; i < shown.size(); ++i) {
        if (!container->rect().contains(shown[i]->geometry()))
            out << name(shown[i]) + QStringLiteral(" outside ") + name(container);
        for (int j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                out << name(shown[i]) + QStringLiteral(" over ") + name(shown[j]);
    }
    return out;
}
