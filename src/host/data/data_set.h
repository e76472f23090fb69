#pragma once
// What every kind of data set offers to screens, data sources and grids: fields, records, a
// current record, a state, locate, bookmarks, and notifications to attached controls that can
// be suspended (disableControls) while a loop walks the records.
//
// Records are addressed by index from 0 to recordCount() - 1 in the order the data set shows
// them (after its filter); recNo() is the index of the current record, -1 when there is none.

#include "bookmark.h"
#include "field.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

namespace host {

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false; // a string key matches the start of the field's text
};

class DataSet : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit DataSet(QObject *parent = nullptr);

    virtual State state() const = 0;
    bool active() const { return state() != State::Inactive; }

    virtual int fieldCount() const = 0;
    virtual Field *field(int index) const = 0;
    Field *findField(const QString &name) const;   // case-insensitive; null when absent
    Field *fieldByName(const QString &name) const; // throws DataSetError when absent

    virtual int recordCount() const = 0;
    bool isEmpty() const { return recordCount() == 0; }
    virtual int recNo() const = 0;
    virtual void moveTo(int index) = 0;
    virtual void first() = 0;
    virtual void last() = 0;
    virtual void next() = 0;
    virtual void prior() = 0;
    virtual bool eof() const = 0;
    virtual bool bof() const = 0;

    // Moves to the first record whose key fields hold the values; false (and no move) when
    // none does. A null value matches a null field only.
    virtual bool locate(const QStringList &keyFields, const QList<QVariant> &values, LocateOptions options = {}) = 0;
    // keyFields separated by ';' as screens write them: "CDFILIAL;CDSERVFILI".
    bool locate(const QString &keyFields, const QList<QVariant> &values, LocateOptions options = {});

    // The value and the shown text of a field in any record, without moving the current one.
    virtual wire::Value valueAt(int index, const Field &f) const = 0;
    virtual QString displayTextAt(int index, const Field &f) const = 0;

    // False when a before-handler cancelled the operation; failures throw.
    virtual bool edit() = 0;
    virtual bool post() = 0;
    virtual void cancel() = 0;

    // Where a row being inserted will stand once posted, -1 when none is being inserted.
    virtual int pendingInsertIndex() const { return -1; }

    virtual Bookmark bookmark() const = 0;
    virtual bool bookmarkValid(const Bookmark &b) const = 0;
    virtual void gotoBookmark(const Bookmark &b) = 0; // throws DataSetError when not valid

    // Counted: notifications resume when every disableControls has had its enableControls.
    void disableControls() { ++m_disabled; }
    void enableControls();
    bool controlsDisabled() const { return m_disabled > 0; }

    // Called by Field; the value of the active record.
    virtual wire::Value fieldValue(const Field &f) const = 0;
    virtual void setFieldValue(Field &f, const wire::Value &v) = 0;
    virtual void fieldDefinitionChanged(const Field &f);

Q_SIGNALS:
    // To attached controls (through a DataSource); none while controls are disabled.
    void controlsReset(); // anything may have changed: fields, records, position
    void controlsRowAboutToBeInserted(int index);
    void controlsRowInserted(int index);
    void controlsRowAboutToBeRemoved(int index);
    void controlsRowRemoved(int index);
    void controlsRowChanged(int index);
    void controlsCurrentChanged(int index);
    void controlsStateChanged();

protected:
    void notifyReset();
    void notifyRowAboutToBeInserted(int index);
    void notifyRowInserted(int index);
    void notifyRowAboutToBeRemoved(int index);
    void notifyRowRemoved(int index);
    void notifyRowChanged(int index);
    void notifyCurrentChanged(int index);
    void notifyStateChanged();

private:
    int m_disabled = 0;
};

} // namespace host
