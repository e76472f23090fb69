#pragma once
// A memo bound to a text field of a data source's current row. Typing puts the data set in
// edit and writes the field; posting is left to the data set (moving to another row, or the
// screen's own post). The memo follows the current row and is read-only when the field is.

#include <QPlainTextEdit>
#include <QPointer>

namespace host {

class DataSource;
class Field;

class DataMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DataMemo(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    void setDataField(const QString &name);
    QString dataField() const { return m_fieldName; }
    // Characters kept at most; 0 for the field's size.
    void setMaxLength(int n) { m_maxLength = n; }
    int maxLength() const;

    Field *field() const; // null when the data set is closed or lacks the field

Q_SIGNALS:
    void editFailed(const QString &message);

private:
    void load();
    void store();

    QPointer<DataSource> m_source;
    QString m_fieldName;
    int m_maxLength = 0;
    bool m_loading = false;
};

} // namespace host
