/*
 * Edits a date as plain text: the date itself is not stored but parsed from the text whenever it
 * is asked for, and only the time of day is kept apart, in m_time. A change of the text refreshes
 * the colour and emits dateChanged, with an invalid date while the text is half typed. Arrow keys
 * and the wheel go through stepBy, which rewrites the text by way of SetDate.
 */
#include "date_edit_plus.h"

#include "host/services/operation.h"

#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QWheelEvent>

namespace host {

TDateEditPlus::TDateEditPlus(QWidget *parent) : QLineEdit(parent)
{
    m_weekDays = {QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                  QStringLiteral("Quarta"),  QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                  QStringLiteral("Sábado")};
    // Only the characters are checked here: "99/99/9999" can be typed, and GetDate then finds it
    // invalid.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9./-]*")), this));
    setMaxLength(10);
    connect(this, &QLineEdit::textChanged, this, [this] {
        updateLook();
        Q_EMIT dateChanged(GetDate());
    });
}

void TDateEditPlus::setDisplayFormat(const QString &format)
{
    // Read before the format changes, since the text is still in the old one: 05/03/2024 turns
    // into 2024-03-05 under yyyy-MM-dd. Text that is no date is emptied.
    const QDate d = GetDate();
    m_format = format;
    setMaxLength(qMax(10, int(format.size())));
    SetDate(d);
}

QDate TDateEditPlus::GetDate() const
{
    const QString t = text().trimmed();
    if (t.isEmpty())
        return {};
    return QDate::fromString(t, m_format);
}

QDateTime TDateEditPlus::GetDateTime() const
{
    const QDate d = GetDate();
    if (!d.isValid())
        return {};
    return QDateTime(d, m_saveTime && m_time.isValid() ? m_time : QTime(0, 0));
}

void TDateEditPlus::SetDate(QDate date) { setText(date.isValid() ? date.toString(m_format) : QString()); }

void TDateEditPlus::SetDate(const QDateTime &dateTime)
{
    // Set before the text, so that a dateChanged handler calling GetDateTime sees the new time.
    // Typing or stepping leaves this time as it is.
    m_time = dateTime.isValid() ? dateTime.time() : QTime();
    SetDate(dateTime.date());
}

bool TDateEditPlus::CheckValidDate(bool raise) const
{
    if (isEmpty() || GetDate().isValid())
        return true;
    if (raise)
        MensErro(QStringLiteral("Data inválida: %1.").arg(text().trimmed()), true);
    return false;
}

void TDateEditPlus::setValidColor(const QColor &c)
{
    m_validColor = c;
    updateLook();
}

void TDateEditPlus::setShowDia(bool on)
{
    m_showDia = on;
    update();
}

void TDateEditPlus::setNomeSemana(const QStringList &names)
{
    m_weekDays = names;
    update();
}

void TDateEditPlus::updateLook()
{
    QPalette p = palette();
    p.setColor(QPalette::Text, GetDate().isValid() ? m_validColor : QPalette().color(QPalette::Text));
    setPalette(p);
}

void TDateEditPlus::stepBy(int steps)
{
    if (isReadOnly() || !isEnabled())
        return;
    QDate d = GetDate();
    if (!d.isValid()) {
        if (!isEmpty())
            return; // a half-typed date is the operator's to finish
        SetDate(QDate::currentDate());
        return;
    }
    // the part of the format the cursor stands in or just after
    const int pos = qMin(cursorPosition(), int(m_format.size()) - 1);
    auto isUnit = [](QChar c) { return c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y'); };
    // In dd/MM/yyyy a cursor at 2 stands on the slash and takes the day before it, at 3 it takes
    // the month, and at the end, 10, it is held to 9 and takes the year. With no unit at either
    // place the step is in days.
    QChar unit = pos >= 0 ? m_format.at(pos) : QLatin1Char('d');
    if (!isUnit(unit))
        unit = pos > 0 && isUnit(m_format.at(pos - 1)) ? m_format.at(pos - 1) : QLatin1Char('d');
    // A day the target month lacks becomes its last one: 31/01/2024 plus one month is 29/02/2024.
    if (unit == QLatin1Char('M'))
        d = d.addMonths(steps);
    else if (unit == QLatin1Char('y'))
        d = d.addYears(steps);
    else
        d = d.addDays(steps);
    // setText moves the cursor to the end; putting it back lets the next step change the same
    // part.
    const int keep = cursorPosition();
    SetDate(d);
    setCursorPosition(keep);
}

void TDateEditPlus::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        stepBy(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TDateEditPlus::wheelEvent(QWheelEvent *event)
{
    // Without the focus test, scrolling a form with the pointer over the edit would change the
    // date.
    if (hasFocus() && event->angleDelta().y() != 0) {
        stepBy(event->angleDelta().y() > 0 ? 1 : -1);
        event->accept();
        return;
    }
    QLineEdit::wheelEvent(event);
}

void TDateEditPlus::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    const QDate d = GetDate();
    if (!m_showDia || !d.isValid() || m_weekDays.size() < 7)
        return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::PlaceholderText));
    // dayOfWeek runs from 1 for Monday to 7 for Sunday; the remainder turns Sunday into 0, the
    // list's first name, and leaves Wednesday at 3, "Quarta".
    p.drawText(rect().adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, m_weekDays.at(d.dayOfWeek() % 7));
}

} // namespace host
