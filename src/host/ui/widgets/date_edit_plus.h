#pragma once
// A date edit that may stay empty. The text is typed in the display format (dd/MM/yyyy by
// default); Up and Down (and the wheel) step the day, month or year under the cursor, and
// an empty edit starts from today. A valid date shows in the valid-date colour.

#include <QColor>
#include <QDate>
#include <QLineEdit>
#include <QStringList>
#include <QTime>

namespace host {

class TDateEditPlus : public QLineEdit {
    Q_OBJECT
public:
    explicit TDateEditPlus(QWidget *parent = nullptr);

    QString displayFormat() const { return m_format; }
    void setDisplayFormat(const QString &format);

    // Invalid when empty or not a date.
    QDate GetDate() const;
    // Time kept with the date when SaveTime is on, midnight otherwise.
    QDateTime GetDateTime() const;
    // An invalid date empties the edit.
    void SetDate(QDate date);
    void SetDate(const QDateTime &dateTime);

    bool isEmpty() const { return text().trimmed().isEmpty(); }
    // True when the text is empty or a valid date. Otherwise MensErro reports it when raise
    // is true (ending the operation), and false comes back when raise is false.
    bool CheckValidDate(bool raise = true) const;

    QColor validColor() const { return m_validColor; }
    void setValidColor(const QColor &c);
    bool ShowDia() const { return m_showDia; }
    void setShowDia(bool on);
    bool SaveTime() const { return m_saveTime; }
    void setSaveTime(bool on) { m_saveTime = on; }
    // The week-day names from Sunday on, shown beside a valid date with ShowDia.
    QStringList NomeSemana() const { return m_weekDays; }
    void setNomeSemana(const QStringList &names);

    // One step of the part under the cursor; what Up and Down do.
    void stepBy(int steps);

Q_SIGNALS:
    void dateChanged(QDate date);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateLook();

    QString m_format = QStringLiteral("dd/MM/yyyy");
    QColor m_validColor = Qt::blue;
    bool m_showDia = false;
    bool m_saveTime = false;
    QTime m_time;
    QStringList m_weekDays;
};

} // namespace host
