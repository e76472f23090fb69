#pragma once
// An in-memory data set filled from a data packet: typed fields, rows, a current row, editing
// with a change log, calculated fields, filters, locate and bookmarks.
//
// Fields may be declared before the first load (labels, widths, calculated fields); a load
// matches them by name, takes type and size from the packet and adds the packet's other
// fields after them.
//
// Before-handlers (setBeforeInsert, setBeforePost, ...) return false to cancel the operation
// silently: insert() and the others then return false and nothing changes. An exception thrown
// by a handler leaves the data set as it was and reaches the caller. After-events are signals.
//
// The change log keeps every posted change since the load or the last mergeChangeLog():
// inserted rows, the original values of modified rows and the deleted rows. data() gives the
// posted rows and that log; an edit or insert not yet posted is not in it and is left as it is.
// A packet does not place its deleted rows, so cancelUpdates() on a data set loaded from one
// brings them back after the other rows.
//
// A filter shows the rows that pass it. Rows inserted or edited while filtered stay shown
// until the filter is applied again (setFilter, setFiltered, cancelUpdates).

#include "wire/column.h"
#include "data_set.h"
#include "filter_expression.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace host {

using wire::Column;

class ClientDataSet : public DataSet {
    Q_OBJECT
public:
    using BeforeHandler = std::function<bool(ClientDataSet &)>;
    using CalcFieldsHandler = std::function<void(ClientDataSet &)>;

    explicit ClientDataSet(QObject *parent = nullptr);
    ~ClientDataSet() override;

    // Declaring fields: only while closed. The returned field belongs to the data set.
    Field *addField(const QString &name, wire::FieldType type, int size = 0);
    Field *addCalculatedField(const QString &name, wire::FieldType type, int size = 0);

    State state() const override { return m_state; }
    int fieldCount() const override { return int(m_fields.size()); }
    Field *field(int index) const override;

    // Opening: replaces the rows (and the change log) with the packet's; the data set is then
    // browsing on its first row. Throws DataSetError when the packet does not fit, leaving the
    // data set closed.
    void setData(const wire::DataPacket &packet);
    // The same for a packet value; a column packet (a reply's) is loaded from its columns,
    // which are taken over when no other value shares them.
    void setData(const wire::Value &packet);
    void setData(wire::Value &&packet);
    wire::DataPacket data() const;
    void close();
    void emptyDataSet(); // no rows, no change log; stays open

    int recordCount() const override { return int(m_view.size()); }
    int recNo() const override { return m_cur; }
    void moveTo(int index) override;
    void first() override;
    void last() override;
    void next() override;
    void prior() override;
    bool eof() const override { return m_eof || m_view.empty(); }
    bool bof() const override { return m_bof || m_view.empty(); }

    bool edit() override;
    bool insert(); // before the current row
    bool append(); // after the last row
    bool post() override;
    void cancel() override;
    bool deleteRecord();
    int pendingInsertIndex() const override;

    using DataSet::locate;
    // On text keys (whole values) an index of the rows by key is built at the first locate
    // and kept until rows are added, removed or rewritten, so that a loop of locates over
    // a large data set stays linear.
    bool locate(const QStringList &keyFields, const QList<QVariant> &values, LocateOptions options = {}) override;

    wire::Value valueAt(int index, const Field &f) const override;
    QString displayTextAt(int index, const Field &f) const override;
    // Whether the fields read the row being edited or inserted now: false outside an edit, and
    // inside a handler run for another row (a display text of the grid, say).
    bool readsEditedRow() const { return m_context == BufferContext || (m_context == NoContext && editing()); }

    Bookmark bookmark() const override;
    bool bookmarkValid(const Bookmark &b) const override;
    void gotoBookmark(const Bookmark &b) override;

    // Parsed at once (a syntax error throws); applied while filtered, which needs every field it
    // names. On a failure the previous filter stays in force.
    const QString &filter() const { return m_filterText; }
    void setFilter(const QString &expression);
    bool filtered() const { return m_filtered; }
    void setFiltered(bool on);

    int changeCount() const;
    void mergeChangeLog();
    void cancelUpdates(); // back to the rows as loaded or last merged
    void revertRecord();  // the current row back to its logged original

    void setBeforeOpen(BeforeHandler h) { m_beforeOpen = std::move(h); }
    void setBeforeInsert(BeforeHandler h) { m_beforeInsert = std::move(h); }
    void setBeforeEdit(BeforeHandler h) { m_beforeEdit = std::move(h); }
    void setBeforePost(BeforeHandler h) { m_beforePost = std::move(h); }
    void setBeforeCancel(BeforeHandler h) { m_beforeCancel = std::move(h); }
    void setBeforeDelete(BeforeHandler h) { m_beforeDelete = std::move(h); }
    void setBeforeScroll(BeforeHandler h) { m_beforeScroll = std::move(h); }
    // Runs for each row whose calculated fields are read, with the fields reading that row;
    // the handler sets the calculated fields. Results are kept until the row changes.
    void setOnCalcFields(CalcFieldsHandler h);

    wire::Value fieldValue(const Field &f) const override;
    void setFieldValue(Field &f, const wire::Value &v) override;
    void fieldDefinitionChanged(const Field &f) override;

Q_SIGNALS:
    void afterOpen();
    void afterClose();
    void afterInsert();
    void afterEdit();
    void afterPost();
    void afterCancel();
    void afterDelete();
    void afterScroll();
    void newRecord(); // a new row in insert state: set its defaults here
    void fieldChanged(host::Field *field);

private:
    enum class RowState : quint8 { Unmodified, Inserted, Modified, Deleted };
    enum : int { NoContext = -1, BufferContext = -2 };
    struct FieldEntry {
        std::unique_ptr<Field> field;
        bool declared;
    };
    class ContextScope;
    class PhysicalRow;
    class FilterColumns;
    // Rows chained by the hash of their key: the first row of each bucket, the next row of
    // the same bucket by physical row (ascending along a chain), and each row's hash. Flat
    // arrays, no allocation per row, so that building it stays in the cache at 10,000 rows.
    struct LocateIndex {
        std::vector<int> slots;
        bool caseInsensitive = false;
        quint64 version = 0;
        std::vector<int> heads;
        std::vector<int> next;
        std::vector<size_t> hashes;
    };
    const LocateIndex &locateIndex(const std::vector<const Field *> &keys, bool caseInsensitive) const;

    Field *declare(const QString &name, wire::FieldType type, int size, bool calculated);
    void renumberFields();
    void closeData(bool notify);
    void requireActive(const char *operation) const;
    QString label() const;
    bool editing() const { return m_state == State::Edit || m_state == State::Insert; }
    bool checkBrowseMode(); // posts a pending edit; false when that was cancelled
    int currentPhysical() const { return m_cur >= 0 ? m_view[m_cur] : -1; }
    int storedCount() const { return int(m_columns.size()); }
    wire::Row storedRow(int physical) const;
    // decoded: the rows as columns, moved from when owned
    void load(const wire::DataPacket &packet, wire::ColumnPacket *decoded, bool owned);
    void writeRow(int physical, const wire::Row &row);
    void insertPhysical(int physical, const wire::Row &row, RowState st);
    void erasePhysical(int physical);
    std::vector<int> compactRows(const std::vector<bool> &keep); // old physical -> new, -1 gone
    bool startInsert(bool atEnd);
    void resetCursor();
    const wire::Value &calcValue(const Field &f) const;
    void computeCalc(wire::Row &target, int contextRow) const;
    void rebuildView();
    int findBookmark(const Bookmark &b) const;
    bool runBefore(const BeforeHandler &h) { return !h || h(*this); }
    void setCurrent(int index);

    std::vector<FieldEntry> m_fields;
    std::vector<Column> m_columns; // one per stored field, in field order; Field::slot()
    int m_calcCount = 0;
    std::vector<qint64> m_ids;
    std::vector<RowState> m_status;
    std::unordered_map<qint64, wire::Row> m_originals; // by row id, for Modified rows
    std::vector<int> m_view;                           // physical rows shown, in order
    int m_cur = -1;
    bool m_eof = true;
    bool m_bof = true;
    State m_state = State::Inactive;

    wire::Row m_buffer; // stored values while editing or inserting
    bool m_bufferModified = false;
    int m_insertAt = 0; // record index of a pending insert
    mutable wire::Row m_bufferCalc;
    mutable bool m_bufferCalcValid = false;

    mutable wire::Row m_calcRow; // calculated values of one row, by id and change stamp
    mutable qint64 m_calcRowId = -1;
    mutable quint64 m_calcStamp = 0;
    mutable int m_context = NoContext;         // the row fields read inside handlers
    mutable wire::Row *m_calcTarget = nullptr; // where calculated fields write, inside the handler

    bool m_loading = false; // fields are being matched to a packet: controls hear at the end
    quint64 m_generation = 1;
    quint64 m_stamp = 1;
    qint64 m_nextId = 0;
    quint64 m_rowsVersion = 0; // changes whenever stored values or physical rows do
    mutable std::vector<LocateIndex> m_locateIndexes;

    QString m_filterText;
    bool m_filtered = false;
    std::optional<FilterExpression> m_filter; // bound while active and filtered

    BeforeHandler m_beforeOpen, m_beforeInsert, m_beforeEdit, m_beforePost, m_beforeCancel, m_beforeDelete,
        m_beforeScroll;
    CalcFieldsHandler m_onCalcFields;
};

} // namespace host
