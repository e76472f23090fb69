/*
 * Holds a table in memory as one column per stored field, with parallel arrays giving each
 * physical row an id and a change state. m_view lists the physical rows on show, in ascending
 * order, and m_cur is a position in that list, not a physical index. load() fills these; an edit
 * works on m_buffer and reaches the columns in post(), which keeps the original values for
 * reverting and reporting. Reads go through fieldValue, which m_context can point at another row
 * or at the buffer. Changes to the columns must raise m_rowsVersion, or the locate indexes go
 * stale, and m_stamp when calculated values may change.
 */
#include "client_data_set.h"

#include "data_set_error.h"

#include <algorithm>

namespace host {

namespace {

bool isText(wire::FieldType t) { return t == wire::FieldType::String || t == wire::FieldType::FixedString; }

// Below this many records a locate reads the rows one by one.
constexpr int IndexedLocateFrom = 32;

// One key value hashed into a locate index's key hash: null apart from every text; ignoring
// case, the case-folded units, so that texts equal under a case-insensitive compare hash alike.
size_t hashKeyPart(size_t h, bool null, const QString &text, bool caseInsensitive)
{
    constexpr size_t Prime = 1099511628211ULL;
    if (null)
        return (h ^ 0x9E3779B97F4A7C15ULL) * Prime;
    // The length goes in first so that the borders between key parts count: "ab","c" and "a","bc"
    // feed different sequences into the hash.
    h = (h ^ size_t(text.size())) * Prime;
    if (!caseInsensitive) {
        for (const QChar c : text)
            h = (h ^ c.unicode()) * Prime;
        return h;
    }
    // This pass only looks for a surrogate and leaves the hash alone until it finds one. Without
    // any, folding unit by unit below avoids building a folded copy of the text.
    for (const QChar c : text) {
        if (c.isSurrogate()) { // folding works on whole code points here
            h = (h ^ 0x5u) * Prime;
            for (const QChar f : text.toCaseFolded())
                h = (h ^ f.unicode()) * Prime;
            return h;
        }
    }
    for (const QChar c : text)
        h = (h ^ c.toCaseFolded().unicode()) * Prime;
    return h;
}

// Shared by locate and locateIndex; their hashes are compared, so both must start from the same
// value and take the key parts in the same order.
constexpr size_t KeyHashSeed = 14695981039346656037ULL;

// Lets calcValue return a reference even when there is no row to read.
const wire::Value &nullValue()
{
    static const wire::Value v;
    return v;
}

} // namespace

// Points the fields at one row (or the edit buffer) while a handler or a filter reads it.
class ClientDataSet::ContextScope {
public:
    // Saves the calculation target along with the context, so scopes can nest: a handler that asks
    // for another row's value gets its own context back afterwards. Without a calcTarget argument
    // the target is cleared, and calculated fields are then read, not written.
    ContextScope(const ClientDataSet &ds, int context, wire::Row *calcTarget = nullptr)
        : m_ds(ds),
          m_context(ds.m_context),
          m_target(ds.m_calcTarget)
    {
        ds.m_context = context;
        ds.m_calcTarget = calcTarget;
    }
    // Runs on exceptions too, so a throwing handler or filter cannot leave the fields pointing at
    // the wrong row.
    ~ContextScope()
    {
        m_ds.m_context = m_context;
        m_ds.m_calcTarget = m_target;
    }
    ContextScope(const ContextScope &) = delete;
    ContextScope &operator=(const ContextScope &) = delete;

private:
    const ClientDataSet &m_ds;
    int m_context;
    wire::Row *m_target;
};

// Holds no row number of its own: it reads whichever row m_context names at that moment.
class ClientDataSet::PhysicalRow : public FilterExpression::Row {
public:
    explicit PhysicalRow(const ClientDataSet &ds) : m_ds(ds) {}
    wire::Value value(const Field &f) const override { return m_ds.fieldValue(f); }

private:
    const ClientDataSet &m_ds;
};

// The filter's view of the rows: its stored fields by column, the others through the
// context of one physical row (calculated fields read the row's stored values).
class ClientDataSet::FilterColumns : public FilterExpression::Columns {
public:
    explicit FilterColumns(const ClientDataSet &ds) : m_ds(ds), m_row(ds) {}
    const Column *column(const Field &f) const override
    {
        // Null for a calculated field, which has no column; its value has to come through row().
        return f.dataSet() == &m_ds && !f.calculated() ? &m_ds.m_columns[f.slot()] : nullptr;
    }
    const FilterExpression::Row &row(int physical) const override
    {
        // Moves the context without putting it back; rebuildView wraps the filter run in a
        // ContextScope for that. The same object is returned for each row, so a result is good
        // only until the next call.
        m_ds.m_context = physical;
        return m_row;
    }

private:
    const ClientDataSet &m_ds;
    PhysicalRow m_row;
};

ClientDataSet::ClientDataSet(QObject *parent) : DataSet(parent) {}

ClientDataSet::~ClientDataSet() = default;

QString ClientDataSet::label() const { return objectName().isEmpty() ? QStringLiteral("data set") : objectName(); }

// The operation is set into the sentence "cannot ... a closed data set", so it must read as a verb
// phrase, such as "move in" or "read the data of".
void ClientDataSet::requireActive(const char *operation) const
{
    if (m_state == State::Inactive)
        throw DataSetError(QStringLiteral("%1: cannot %2 a closed data set").arg(label(), QLatin1String(operation)));
}

Field *ClientDataSet::field(int index) const
{
    if (index < 0 || index >= fieldCount())
        throw DataSetError(QStringLiteral("%1: no field at index %2").arg(label()).arg(index));
    return m_fields[index].field.get();
}

Field *ClientDataSet::addField(const QString &name, wire::FieldType type, int size)
{
    return declare(name, type, size, false);
}

Field *ClientDataSet::addCalculatedField(const QString &name, wire::FieldType type, int size)
{
    return declare(name, type, size, true);
}

// Allowed only while closed, because a new field renumbers the slots by which columns and buffers
// are addressed. The true stored with the field marks it as declared: load keeps such fields, and
// a stored one must then be present in each packet.
Field *ClientDataSet::declare(const QString &name, wire::FieldType type, int size, bool calculated)
{
    if (active())
        throw DataSetError(
            QStringLiteral("%1: field '%2' can be declared only while the data set is closed").arg(label(), name));
    if (findField(name))
        throw DataSetError(QStringLiteral("%1: field '%2' is declared twice").arg(label(), name));
    m_fields.push_back({std::make_unique<Field>(this, name, type, size, calculated), true});
    renumberFields();
    return m_fields.back().field.get();
}

// The index counts all fields, while the slot counts stored and calculated ones apart. Stored A,
// calculated X, stored B get indexes 0, 1, 2 and slots 0, 0, 1. A stored slot addresses m_columns
// and m_buffer, a calculated one m_calcRow and m_bufferCalc.
void ClientDataSet::renumberFields()
{
    int stored = 0;
    int calc = 0;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        Field &f = *m_fields[i].field;
        f.setIndex(int(i));
        f.setSlot(f.calculated() ? calc++ : stored++);
    }
    m_calcCount = calc;
}

void ClientDataSet::setOnCalcFields(CalcFieldsHandler h)
{
    m_onCalcFields = std::move(h);
    // Values from the old handler may sit in two caches: the stamp outdates the one for stored
    // rows, the flag the one for the edit buffer.
    ++m_stamp;
    m_bufferCalcValid = false;
}

// ---- loading -------------------------------------------------------------------------------

void ClientDataSet::setData(const wire::DataPacket &p) { load(p, nullptr, false); }

void ClientDataSet::setData(const wire::Value &packet)
{
    if (const wire::ColumnPacket *columns = packet.columnPacket()) {
        wire::DataPacket shape;
        shape.fields = columns->fields;
        // The shape carries the fields but no rows; the values come from the columns. With owned
        // false, load copies them and leaves the packet as it was.
        load(shape, const_cast<wire::ColumnPacket *>(columns), false); // read only
    } else {
        load(packet.toPacket(), nullptr, false);
    }
}

// Takes the columns out of the packet where it can, so that load may move them instead of copying;
// otherwise it falls back to the overload that copies. The shared pointer keeps them alive until
// load returns.
void ClientDataSet::setData(wire::Value &&packet)
{
    const std::shared_ptr<wire::ColumnPacket> columns = packet.takeColumnPacket();
    if (!columns) {
        setData(std::as_const(packet));
        return;
    }
    wire::DataPacket shape;
    shape.fields = columns->fields;
    load(shape, columns.get(), true);
}

// Checks the shape of the packet before closing anything, so a malformed one leaves the present
// data untouched. Then it closes, asks the before-open handler, builds columns, ids and states in
// local variables, and moves them into the members at the end. A value that cannot be converted
// therefore leaves the data set closed, not half filled. When decoded is given, p has only the
// fields and the values come from its columns.
void ClientDataSet::load(const wire::DataPacket &p, wire::ColumnPacket *decoded, bool owned)
{
    const qsizetype nf = p.fields.size();
    for (qsizetype i = 0; i < nf; ++i) {
        if (p.fields[i].name.trimmed().isEmpty())
            throw DataSetError(QStringLiteral("%1: the data packet has a field without a name").arg(label()));
        // An answer other than i means that another field of the packet already goes by this name.
        if (p.fieldIndex(p.fields[i].name) != i)
            throw DataSetError(
                QStringLiteral("%1: the data packet has the field '%2' twice").arg(label(), p.fields[i].name));
    }
    // what() names the row only for the message.
    auto checkWidth = [&](const wire::Row &row, auto what) {
        if (qsizetype(row.size()) != nf)
            throw DataSetError(QStringLiteral("%1: %2 of the data packet has %3 values for %4 fields")
                                   .arg(label(), what())
                                   .arg(row.size())
                                   .arg(nf));
    };
    for (std::size_t r = 0; r < p.rows.size(); ++r)
        checkWidth(p.rows[r], [r] { return QStringLiteral("row %1").arg(r); });
    // No states at all means that every row is unmodified.
    if (!p.status.empty() && p.status.size() != p.rows.size())
        throw DataSetError(QStringLiteral("%1: the data packet has %2 row states for %3 rows")
                               .arg(label())
                               .arg(p.status.size())
                               .arg(p.rows.size()));
    for (const auto &[index, row] : p.originals) {
        if (index < 0 || std::size_t(index) >= p.rows.size() || p.status.empty()
            || p.status[index] != wire::RowStatus::Modified)
            throw DataSetError(
                QStringLiteral("%1: the data packet has original values for row %2, which is not a modified row")
                    .arg(label())
                    .arg(index));
        checkWidth(row, [index = index] { return QStringLiteral("the original of row %1").arg(index); });
    }
    for (const wire::Row &row : p.deleted)
        checkWidth(row, [] { return QStringLiteral("a deleted row"); });

    // Stored fields that were declared are required. Fields the packet has beyond them are added
    // further down as undeclared.
    for (const FieldEntry &e : m_fields) {
        if (e.declared && !e.field->calculated() && p.fieldIndex(e.field->name()) < 0)
            throw DataSetError(QStringLiteral("%1: the data packet has no field '%2'").arg(label(), e.field->name()));
    }

    const bool wasActive = active();
    closeData(false); // the controls hear one reset, after the load
    if (!runBefore(m_beforeOpen)) {
        // The handler refused: the data set stays closed, and the reset that closeData held back
        // is sent now, if there was data to lose.
        if (wasActive)
            notifyReset();
        return;
    }

    // Declared fields first, in their order, then the packet's other fields in its order.
    struct Loading {
        // While the flag is set, fieldDefinitionChanged passes nothing on; the destructor clears
        // it on an exception as well.
        bool &flag;
        explicit Loading(bool &f) : flag(f) { flag = true; }
        ~Loading() { flag = false; }
    } loading(m_loading);
    std::vector<FieldEntry> fields;
    for (FieldEntry &e : m_fields) {
        if (!e.declared)
            continue;
        if (!e.field->calculated())
            e.field->adoptDefinition(p.fields[p.fieldIndex(e.field->name())]);
        // The entry left behind in m_fields now has a null field, which is why the search below
        // tests e.field first.
        fields.push_back(std::move(e));
    }
    for (const wire::FieldDef &def : p.fields) {
        auto declared = std::find_if(fields.begin(), fields.end(), [&](const FieldEntry &e) {
            return e.field->name().compare(def.name, Qt::CaseInsensitive) == 0;
        });
        if (declared != fields.end())
            continue;
        // An undeclared field known from the previous load is reused, so pointers to it stay good
        // across a reload with the same names.
        auto previous = std::find_if(m_fields.begin(), m_fields.end(), [&](const FieldEntry &e) {
            return e.field && e.field->name().compare(def.name, Qt::CaseInsensitive) == 0;
        });
        std::unique_ptr<Field> f = previous != m_fields.end()
            ? std::move(previous->field)
            : std::make_unique<Field>(this, def.name, def.type, def.size, false);
        f->adoptDefinition(def);
        f->setReadOnly(def.flags & wire::ReadOnly);
        f->setRequired(def.flags & wire::Required);
        f->setVisible(!(def.flags & wire::Hidden));
        f->setProviderFlags(def.flags & (wire::InUpdate | wire::InWhere | wire::InKey));
        fields.push_back({std::move(f), false});
    }
    // Undeclared fields that the new packet no longer has are destroyed here.
    m_fields = std::move(fields);
    renumberFields();

    // Both lists are in slot order: stored[k] is the field of slot k and packetIndex[k] its place
    // in the packet. Declared fields come first, so the two orders can differ.
    std::vector<Field *> stored;
    std::vector<int> packetIndex;
    for (const FieldEntry &e : m_fields) {
        if (!e.field->calculated()) {
            stored.push_back(e.field.get());
            packetIndex.push_back(p.fieldIndex(e.field->name()));
        }
    }
    // where: -1 a deleted row, -2 - r the original of row r, else the row's index.
    auto describe = [](qsizetype where) {
        if (where == -1)
            return QStringLiteral("a deleted row");
        // Originals are coded to stay clear of -1: row 0 travels as -2 and row 3 as -5, and -2 -
        // (-5) gives 3 again.
        if (where < -1)
            return QStringLiteral("the original of row %1").arg(-2 - where);
        return QStringLiteral("row %1").arg(where);
    };
    auto convert = [&](const wire::Value &v, std::size_t slot, qsizetype where) -> wire::Value {
        try {
            return stored[slot]->convert(v);
        } catch (const DataSetError &e) {
            throw DataSetError(
                QStringLiteral("%1: %2 of the data packet: %3").arg(label(), describe(where), e.message()));
        }
    };
    // Values whose kind already suits the field go in as they are; conversion, with its error
    // text, is left to the rest.
    auto put = [&](Column &column, const wire::Value &v, std::size_t slot, qsizetype where) {
        if (wire::fitsField(stored[slot]->type(), v.type()))
            column.append(v);
        else
            column.append(convert(v, slot, where));
    };
    // Rearranges a packet row into slot order, the order writeRow and m_buffer expect. Originals
    // stored in packet order would be written back into the wrong columns.
    auto slotRow = [&](const wire::Row &row, qsizetype where) {
        wire::Row out;
        out.reserve(stored.size());
        for (std::size_t k = 0; k < stored.size(); ++k) {
            const wire::Value &v = row[packetIndex[k]];
            out.push_back(wire::fitsField(stored[k]->type(), v.type()) ? v : convert(v, k, where));
        }
        return out;
    };

    const std::size_t live = decoded ? std::size_t(decoded->rows) : p.rows.size();
    // Deleted rows are placed behind the live ones: with 5 rows and 2 deleted, physical rows 5 and
    // 6 are marked Deleted and stay out of the view.
    const std::size_t total = live + p.deleted.size();
    std::vector<Column> columns;
    columns.reserve(stored.size());
    for (std::size_t k = 0; k < stored.size(); ++k) {
        // a decoded column is of the field's type (adopted above) and is taken as it stands
        if (decoded) {
            Column &source = decoded->columns[packetIndex[k]];
            columns.push_back(owned ? std::move(source) : source);
            continue;
        }
        columns.emplace_back(stored[k]->type());
        Column &column = columns.back();
        column.reserve(qsizetype(total));
        column.beginLoad();
        for (std::size_t r = 0; r < live; ++r)
            put(column, p.rows[r][packetIndex[k]], k, qsizetype(r));
        for (const wire::Row &row : p.deleted)
            put(column, row[packetIndex[k]], k, -1);
        column.endLoad();
    }

    // The counter runs on across loads, so an id from earlier data does not turn up again on a new
    // row.
    std::vector<qint64> ids(total);
    for (std::size_t r = 0; r < total; ++r)
        ids[r] = m_nextId++;
    std::vector<RowState> status(total, RowState::Unmodified);
    for (std::size_t r = 0; r < p.status.size(); ++r) {
        switch (p.status[r]) {
        case wire::RowStatus::Unmodified: break;
        case wire::RowStatus::Inserted: status[r] = RowState::Inserted; break;
        case wire::RowStatus::Modified: status[r] = RowState::Modified; break;
        }
    }
    for (std::size_t r = live; r < total; ++r)
        status[r] = RowState::Deleted;
    std::unordered_map<qint64, wire::Row> originals;
    for (const auto &[index, row] : p.originals)
        originals[ids[index]] = slotRow(row, -2 - index);
    // Checked because data() and revertRecord look up the original of a modified row without a
    // fallback.
    for (std::size_t r = 0; r < status.size(); ++r) {
        if (status[r] == RowState::Modified && !originals.count(ids[r]))
            throw DataSetError(
                QStringLiteral("%1: modified row %2 of the data packet has no original values").arg(label()).arg(r));
    }

    // Bound to the new fields before the members are replaced: a filter that fails to parse or
    // bind leaves the data set closed.
    std::optional<FilterExpression> filter;
    if (m_filtered) {
        filter.emplace(m_filterText);
        filter->bind(*this);
    }

    m_columns = std::move(columns);
    ++m_rowsVersion;
    m_ids = std::move(ids);
    m_status = std::move(status);
    m_originals = std::move(originals);
    m_filter = std::move(filter);
    // A new generation invalidates bookmarks taken before, and the new stamp outdates cached
    // calculated values.
    ++m_generation;
    ++m_stamp;
    m_state = State::Browse;
    rebuildView();
    resetCursor();
    // Listeners hear of the load only once the view and cursor are in place, since they may read
    // records right away.
    notifyReset();
    Q_EMIT afterOpen();
    Q_EMIT afterScroll();
}

// Gives the stored rows together with their change log, without calculated fields. An edit that
// has not been posted is not included, because it exists only in m_buffer.
wire::DataPacket ClientDataSet::data() const
{
    requireActive("read the data of");
    wire::DataPacket p;
    for (const FieldEntry &e : m_fields)
        if (!e.field->calculated())
            p.fields << e.field->definition();

    // States are written only when something has changed, so unchanged data gives a packet with an
    // empty status list.
    const bool changed =
        std::any_of(m_status.begin(), m_status.end(), [](RowState s) { return s != RowState::Unmodified; });
    p.rows.reserve(m_ids.size());
    for (std::size_t phys = 0; phys < m_ids.size(); ++phys) {
        const RowState st = m_status[phys];
        if (st == RowState::Deleted) {
            auto original = m_originals.find(m_ids[phys]);
            // A row edited and then deleted is reported with the values it had before the edit;
            // one deleted untouched still has them in the columns.
            p.deleted.push_back(original != m_originals.end() ? original->second : storedRow(int(phys)));
            continue;
        }
        if (changed) {
            // The index counts the rows already written, not physical rows: if row 0 is deleted
            // and row 1 modified, the original belongs to index 0. It must be taken before the row
            // is appended.
            if (st == RowState::Modified)
                p.originals.emplace_back(qsizetype(p.rows.size()), m_originals.at(m_ids[phys]));
            p.status.push_back(st == RowState::Inserted       ? wire::RowStatus::Inserted
                                   : st == RowState::Modified ? wire::RowStatus::Modified
                                                              : wire::RowStatus::Unmodified);
        }
        p.rows.push_back(storedRow(int(phys)));
    }
    return p;
}

void ClientDataSet::close() { closeData(true); }

// Drops a pending edit without asking the before-cancel handler. The fields survive, so a later
// load can reuse them. load passes false to spare listeners a second reset.
void ClientDataSet::closeData(bool notify)
{
    if (!active())
        return;
    m_state = State::Inactive;
    m_buffer.clear();
    m_bufferModified = false;
    m_columns.clear();
    ++m_rowsVersion;
    m_locateIndexes.clear();
    m_ids.clear();
    m_status.clear();
    m_originals.clear();
    m_view.clear();
    m_filter.reset();
    m_cur = -1;
    m_eof = m_bof = true;
    ++m_generation;
    ++m_stamp;
    if (notify)
        notifyReset();
    Q_EMIT afterClose();
}

// Removes the rows and the change log with them, so they are not reported as deleted afterwards.
// Fields and column types stay.
void ClientDataSet::emptyDataSet()
{
    requireActive("empty");
    cancel();
    for (Column &c : m_columns)
        c = Column(c.type());
    ++m_rowsVersion;
    m_ids.clear();
    m_status.clear();
    m_originals.clear();
    m_view.clear();
    // The before-cancel handler may have refused the cancel above; the edit is ended here in any
    // case, as its row is gone.
    m_state = State::Browse;
    m_buffer.clear();
    ++m_generation;
    ++m_stamp;
    resetCursor();
    notifyReset();
}

// ---- rows ----------------------------------------------------------------------------------

wire::Row ClientDataSet::storedRow(int physical) const
{
    wire::Row row;
    row.reserve(m_columns.size());
    for (const Column &c : m_columns)
        row.push_back(c.value(physical));
    return row;
}

// The row must be in slot order with one value per column.
void ClientDataSet::writeRow(int physical, const wire::Row &row)
{
    ++m_rowsVersion;
    for (std::size_t k = 0; k < m_columns.size(); ++k)
        m_columns[k].set(physical, row[k]);
}

// View entries at or behind the place move up by one: inserting at 2 turns {0, 2, 3} into {0, 3,
// 4}. The new row itself is not in the view; the caller adds it.
void ClientDataSet::insertPhysical(int physical, const wire::Row &row, RowState st)
{
    ++m_rowsVersion;
    for (std::size_t k = 0; k < m_columns.size(); ++k)
        m_columns[k].insert(physical, row[k]);
    m_ids.insert(m_ids.begin() + physical, m_nextId++);
    m_status.insert(m_status.begin() + physical, st);
    for (int &v : m_view)
        if (v >= physical)
            ++v;
}

// The caller must have taken the row out of m_view first; an entry left there would come to name
// the row that moves into its place.
void ClientDataSet::erasePhysical(int physical)
{
    ++m_rowsVersion;
    for (Column &c : m_columns)
        c.erase(physical);
    // The original is found by id, so this has to come before the id is erased.
    m_originals.erase(m_ids[physical]);
    m_ids.erase(m_ids.begin() + physical);
    m_status.erase(m_status.begin() + physical);
    for (int &v : m_view)
        if (v > physical)
            --v;
}

// Returns the new place of each old physical row, -1 for those dropped: keep {yes, no, yes} gives
// {0, -1, 1}. m_view is left as it was, so the caller must translate or rebuild it.
std::vector<int> ClientDataSet::compactRows(const std::vector<bool> &keep)
{
    ++m_rowsVersion;
    std::vector<int> remap(keep.size(), -1);
    int next = 0;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (keep[i]) {
            remap[i] = next++;
        } else {
            m_originals.erase(m_ids[i]);
        }
    }
    for (Column &c : m_columns)
        c.compact(keep);
    std::size_t out = 0;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (keep[i]) {
            // Copying within the same arrays works because out never runs ahead of i.
            m_ids[out] = m_ids[i];
            m_status[out] = m_status[i];
            ++out;
        }
    }
    m_ids.resize(out);
    m_status.resize(out);
    return remap;
}

void ClientDataSet::rebuildView()
{
    m_view.resize(m_ids.size());
    std::size_t shown = 0;
    for (std::size_t phys = 0; phys < m_ids.size(); ++phys) {
        // Each index is written, but the position advances only for a row that is not deleted, so
        // the next row overwrites a deleted one. With row 1 of three deleted the result is {0, 2}.
        // This needs the view sized for all rows beforehand.
        m_view[shown] = int(phys);
        shown += m_status[phys] != RowState::Deleted;
    }
    m_view.resize(shown);
    if (m_filtered && m_filter && !m_filter->isEmpty()) {
        // Puts back the context that FilterColumns::row changes for each row it shows.
        ContextScope scope(*this, NoContext);
        m_filter->narrow(m_view, FilterColumns(*this));
    }
}

// Sends no notification; callers do that once the rest of their change is complete. An empty view
// is at its beginning and its end at once.
void ClientDataSet::resetCursor()
{
    m_cur = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
}

void ClientDataSet::fieldDefinitionChanged(const Field &f)
{
    // During a load the definitions change one by one; the reset at its end stands for them.
    if (!m_loading)
        DataSet::fieldDefinitionChanged(f);
}

// ---- field values --------------------------------------------------------------------------

wire::Value ClientDataSet::fieldValue(const Field &f) const
{
    if (f.dataSet() != this)
        throw DataSetError(QStringLiteral("%1: field '%2' belongs to another data set").arg(label(), f.name()));
    if (m_state == State::Inactive)
        throw DataSetError(QStringLiteral("%1: cannot read field '%2' of a closed data set").arg(label(), f.name()));
    // The order decides: calculated fields have no column, then the edit buffer takes precedence
    // over the stored row, and last comes the row of the context or, without one, the current
    // record.
    if (f.calculated())
        return calcValue(f);
    if (readsEditedRow())
        return m_buffer[f.slot()];
    const int phys = m_context >= 0 ? m_context : currentPhysical();
    if (phys < 0)
        return wire::Value();
    return m_columns[f.slot()].value(phys);
}

const wire::Value &ClientDataSet::calcValue(const Field &f) const
{
    // Inside the handler, reading a calculated field gives what has been set so far instead of
    // starting the calculation again.
    if (m_calcTarget)
        return (*m_calcTarget)[f.slot()];
    if (readsEditedRow()) {
        if (!m_bufferCalcValid) {
            computeCalc(m_bufferCalc, BufferContext);
            m_bufferCalcValid = true;
        }
        return m_bufferCalc[f.slot()];
    }
    const int phys = m_context >= 0 ? m_context : currentPhysical();
    if (phys < 0)
        return nullValue();
    // Holds the values of a single row, recognised by id and stamp, so reading several calculated
    // fields of one record runs the handler once.
    if (m_calcRowId != m_ids[phys] || m_calcStamp != m_stamp) {
        // Cleared before the calculation, so that a handler that throws does not leave a
        // half-filled row looking valid.
        m_calcRowId = -1;
        computeCalc(m_calcRow, phys);
        m_calcRowId = m_ids[phys];
        m_calcStamp = m_stamp;
    }
    return m_calcRow[f.slot()];
}

void ClientDataSet::computeCalc(wire::Row &target, int contextRow) const
{
    // Starts from nulls, so a field the handler does not set stays null instead of keeping the
    // value of the row calculated before.
    target.assign(std::size_t(m_calcCount), wire::Value());
    if (!m_onCalcFields || m_calcCount == 0)
        return;
    // Within this scope stored fields read from contextRow and calculated ones are written to
    // target; setFieldValue refuses to change stored fields meanwhile.
    ContextScope scope(*this, contextRow, &target);
    m_onCalcFields(const_cast<ClientDataSet &>(*this));
}

void ClientDataSet::setFieldValue(Field &f, const wire::Value &v)
{
    requireActive("change");
    if (f.calculated()) {
        if (!m_calcTarget)
            throw DataSetError(QStringLiteral("%1: calculated field '%2' is set only by the calc-fields handler")
                                   .arg(label(), f.name()));
        (*m_calcTarget)[f.slot()] = v;
        return;
    }
    // A handler or filter may be looking at a row other than the one in the buffer, so a write
    // here would land in the wrong record.
    if (m_calcTarget || m_context != NoContext)
        throw DataSetError(QStringLiteral("%1: field '%2' cannot change while a row is being calculated or shown")
                               .arg(label(), f.name()));
    if (!editing())
        throw DataSetError(QStringLiteral("%1: cannot set field '%2': the data set is not in edit or insert state")
                               .arg(label(), f.name()));
    m_buffer[f.slot()] = v;
    m_bufferModified = true;
    m_bufferCalcValid = false;
    Q_EMIT fieldChanged(&f);
    // A pending insert has no place in the view yet, so there is no row to announce.
    if (m_state == State::Edit)
        notifyRowChanged(m_cur);
}

wire::Value ClientDataSet::valueAt(int index, const Field &f) const
{
    if (!active() || index < 0 || index >= recordCount())
        return wire::Value();
    // The record being edited is shown from the buffer, other records as stored. The index is a
    // position in the view and is translated to a physical row.
    ContextScope scope(*this, m_state == State::Edit && index == m_cur ? int(BufferContext) : m_view[index]);
    return fieldValue(f);
}

QString ClientDataSet::displayTextAt(int index, const Field &f) const
{
    if (!active() || index < 0 || index >= recordCount())
        return QString();
    // displayText reads its value back through fieldValue, so the context has to be set around the
    // call.
    ContextScope scope(*this, m_state == State::Edit && index == m_cur ? int(BufferContext) : m_view[index]);
    return f.displayText();
}

// ---- navigation ----------------------------------------------------------------------------

bool ClientDataSet::checkBrowseMode()
{
    if (!editing())
        return true;
    // An edit or insert in which nothing was set is cancelled, not posted, so an appended record
    // left blank leaves no row behind. The result is false when a handler refused and the edit is
    // still open.
    if (!m_bufferModified) {
        cancel();
        return !editing();
    }
    return post();
}

void ClientDataSet::setCurrent(int index)
{
    m_cur = index;
    m_eof = m_bof = false;
    notifyCurrentChanged(index);
    Q_EMIT afterScroll();
}

// Settles a pending edit, asks the before-scroll handler and then moves. It gives no result: a
// refusal leaves m_cur where it was, so callers that need to know compare it.
void ClientDataSet::moveTo(int index)
{
    requireActive("move in");
    if (index < 0 || index >= recordCount())
        throw DataSetError(QStringLiteral("%1: no record %2 (%3 records)").arg(label()).arg(index).arg(recordCount()));
    if (!checkBrowseMode())
        return;
    // A posted insert may have moved the records; the index still names the wanted one.
    if (index >= recordCount())
        index = recordCount() - 1;
    // Already there, so no scroll events are sent, but the begin and end marks are cleared as
    // after a real move.
    if (index == m_cur) {
        m_eof = m_bof = false;
        return;
    }
    if (!runBefore(m_beforeScroll))
        return;
    setCurrent(index);
}

void ClientDataSet::first()
{
    requireActive("move in");
    // moveTo would reject index 0 here. Settling a pending insert may add the first record, and
    // resetCursor then stands on it.
    if (m_view.empty()) {
        checkBrowseMode();
        resetCursor();
        return;
    }
    moveTo(0);
    // setCurrent clears the mark, so it is set afterwards, and only if the move was not refused.
    if (m_cur == 0)
        m_bof = true;
}

void ClientDataSet::last()
{
    requireActive("move in");
    if (m_view.empty()) {
        checkBrowseMode();
        resetCursor();
        return;
    }
    moveTo(recordCount() - 1);
    if (m_cur == recordCount() - 1)
        m_eof = true;
}

void ClientDataSet::next()
{
    requireActive("move in");
    // Settled before the test below, because posting an insert changes both the current position
    // and the number of records.
    if (!checkBrowseMode())
        return;
    // On the last record the position stays and only the end mark is set: with 3 records and m_cur
    // 2, next() gives eof. A loop that runs until eof thus sees the last record once. In an empty
    // view -1 + 1 reaches 0, with the same outcome.
    if (m_cur + 1 >= recordCount()) {
        m_eof = true;
        return;
    }
    moveTo(m_cur + 1);
}

void ClientDataSet::prior()
{
    requireActive("move in");
    if (!checkBrowseMode())
        return;
    // The mirror of next(): on the first record, or with none, only the begin mark is set.
    if (m_cur <= 0) {
        m_bof = true;
        return;
    }
    moveTo(m_cur - 1);
}

// ---- editing -------------------------------------------------------------------------------

bool ClientDataSet::edit()
{
    requireActive("edit");
    if (editing())
        return true;
    // With no record to edit, editing starts a new one.
    if (m_view.empty())
        return insert();
    if (!runBefore(m_beforeEdit))
        return false;
    // The stored row stays as it is until post(), so cancelling only has to drop the buffer.
    m_buffer = storedRow(currentPhysical());
    m_bufferModified = false;
    m_bufferCalcValid = false;
    m_state = State::Edit;
    notifyStateChanged();
    Q_EMIT afterEdit();
    return true;
}

bool ClientDataSet::insert() { return startInsert(false); }

bool ClientDataSet::append() { return startInsert(true); }

bool ClientDataSet::startInsert(bool atEnd)
{
    requireActive("insert into");
    if (!checkBrowseMode())
        return false;
    if (!runBefore(m_beforeInsert))
        return false;
    m_buffer.assign(m_columns.size(), wire::Value());
    m_bufferModified = false;
    m_bufferCalcValid = false;
    // An insert goes in front of the current record, an append or an insert without a current
    // record at the end. m_cur keeps its old value until the post.
    m_insertAt = atEnd || m_cur < 0 ? recordCount() : m_cur;
    m_state = State::Insert;
    m_eof = m_bof = false;
    // The state is already Insert, so handlers can fill in defaults. Doing so marks the buffer as
    // modified, and moving away then posts the record instead of cancelling it.
    Q_EMIT newRecord();
    notifyStateChanged();
    Q_EMIT afterInsert();
    return true;
}

bool ClientDataSet::post()
{
    requireActive("post to");
    if (!editing())
        return true;
    // Runs before the required fields are checked, so the handler can still fill them.
    if (!runBefore(m_beforePost))
        return false;
    for (const FieldEntry &e : m_fields) {
        const Field &f = *e.field;
        // Throwing here leaves the edit or insert open with its buffer, so the operator can
        // complete it.
        if (!f.calculated() && f.required() && m_buffer[f.slot()].isNull())
            throw DataSetError(QStringLiteral("%1: field '%2' must have a value").arg(label(), f.displayLabel()));
    }
    if (m_state == State::Insert) {
        const int index = std::min(m_insertAt, recordCount());
        // Takes the physical place of the record now shown at that position, which keeps m_view
        // ascending, as the binary search in locate needs. With view {0, 2} and index 1 the row
        // goes to physical 2; the view shifts to {0, 3} and becomes {0, 2, 3} below.
        const int phys = index < recordCount() ? m_view[index] : int(m_ids.size());
        notifyRowAboutToBeInserted(index);
        insertPhysical(phys, m_buffer, RowState::Inserted);
        m_view.insert(m_view.begin() + index, phys);
        m_cur = index;
        m_state = State::Browse;
        m_buffer.clear();
        ++m_stamp;
        notifyRowInserted(index);
    } else {
        if (m_bufferModified) {
            const int phys = currentPhysical();
            // The original is kept at the first change only, before the columns are overwritten;
            // later posts leave it alone. An inserted row keeps none, as it had no earlier values.
            if (m_status[phys] == RowState::Unmodified) {
                m_originals[m_ids[phys]] = storedRow(phys);
                m_status[phys] = RowState::Modified;
            }
            writeRow(phys, m_buffer);
            ++m_stamp;
        }
        m_state = State::Browse;
        m_buffer.clear();
        notifyRowChanged(m_cur);
    }
    m_bufferModified = false;
    m_eof = m_bof = false;
    notifyStateChanged();
    Q_EMIT afterPost();
    return true;
}

int ClientDataSet::pendingInsertIndex() const
{
    return m_state == State::Insert ? std::min(m_insertAt, recordCount()) : -1;
}

// The before-cancel handler may refuse, and the edit then stays open; callers that depend on the
// outcome check editing() afterwards.
void ClientDataSet::cancel()
{
    if (!editing())
        return;
    if (!runBefore(m_beforeCancel))
        return;
    const bool wasEdit = m_state == State::Edit;
    m_state = State::Browse;
    m_buffer.clear();
    m_bufferModified = false;
    if (wasEdit)
        notifyRowChanged(m_cur);
    notifyStateChanged();
    Q_EMIT afterCancel();
}

bool ClientDataSet::deleteRecord()
{
    requireActive("delete from");
    // The pending record has no row yet, so cancelling it is the whole deletion.
    if (m_state == State::Insert) {
        cancel();
        return !editing();
    }
    if (m_state == State::Edit) {
        cancel();
        if (editing())
            return false;
    }
    if (m_view.empty())
        throw DataSetError(QStringLiteral("%1: no record to delete").arg(label()));
    if (!runBefore(m_beforeDelete))
        return false;
    const int index = m_cur;
    const int phys = m_view[index];
    notifyRowAboutToBeRemoved(index);
    m_view.erase(m_view.begin() + index);
    // A row added since the load leaves without trace. A loaded one remains, marked Deleted, so
    // that data() can report it and cancelUpdates can bring it back.
    if (m_status[phys] == RowState::Inserted)
        erasePhysical(phys);
    else
        m_status[phys] = RowState::Deleted;
    ++m_stamp;
    if (m_view.empty()) {
        resetCursor();
    } else {
        // The record that followed moves into the gap and becomes current; after deleting the last
        // of 3, index 2 becomes 1.
        m_cur = std::min(index, recordCount() - 1);
        m_eof = m_bof = false;
    }
    notifyRowRemoved(index);
    Q_EMIT afterDelete();
    if (m_cur >= 0) {
        notifyCurrentChanged(m_cur);
        Q_EMIT afterScroll();
    }
    return true;
}

// ---- locate, bookmarks ---------------------------------------------------------------------

bool ClientDataSet::locate(const QStringList &keyFields, const QList<QVariant> &values, LocateOptions options)
{
    requireActive("locate in");
    if (keyFields.isEmpty() || keyFields.size() != values.size())
        throw DataSetError(QStringLiteral("%1: locate needs one value per key field (%2 fields, %3 values)")
                               .arg(label())
                               .arg(keyFields.size())
                               .arg(values.size()));
    std::vector<const Field *> keys;
    std::vector<wire::Value> wanted;
    for (qsizetype i = 0; i < keyFields.size(); ++i) {
        const Field *f = fieldByName(keyFields[i]);
        const wire::Value v = wire::Value::fromVariant(values[i]);
        keys.push_back(f);
        // Text fields compare as text, so a number given for one is turned into its text; other
        // values are converted to the field's type so that the comparison is between like values.
        // This comes before the pending edit is settled, so a bad key does not post anything.
        wanted.push_back(v.isNull() ? v : isText(f->type()) ? wire::Value(v.toText()) : f->convert(v));
    }
    if (!checkBrowseMode())
        return false;

    const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    auto matches = [&](int phys) {
        ContextScope scope(*this, phys);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const wire::Value v = fieldValue(*keys[k]);
            // Null matches null and nothing else, not even an empty text.
            if (wanted[k].isNull() || v.isNull()) {
                if (wanted[k].isNull() != v.isNull())
                    return false;
                continue;
            }
            if (isText(keys[k]->type())) {
                const QString text = v.toText();
                const QString key = wanted[k].toText();
                // partialKey and case matter for text fields only; other types must be equal.
                if (options.partialKey ? !text.startsWith(key, cs) : text.compare(key, cs) != 0)
                    return false;
            } else if (v != wanted[k]) {
                return false;
            }
        }
        return true;
    };
    // The index hashes whole texts, so it cannot serve prefixes, calculated fields or other types.
    // With 32 records or fewer the rows are read in turn; from 33 on the index is used.
    const bool indexable = !options.partialKey && recordCount() > IndexedLocateFrom
        && std::all_of(keys.begin(), keys.end(), [](const Field *f) { return !f->calculated() && isText(f->type()); });
    if (indexable) {
        const LocateIndex &index = locateIndex(keys, options.caseInsensitive);
        size_t hash = KeyHashSeed;
        for (const wire::Value &v : wanted)
            hash = hashKeyPart(hash, v.isNull(), v.isNull() ? QString() : v.toText(), options.caseInsensitive);
        // the view holds physical rows in ascending order, as the candidates are
        for (int phys = index.heads[hash & (index.heads.size() - 1)]; phys >= 0; phys = index.next[size_t(phys)]) {
            // Comparing the full hash skips most strangers in the bucket cheaply. Deleted rows are
            // still in the columns, and so in the index, and have to be passed over.
            if (index.hashes[size_t(phys)] != hash || m_status[phys] == RowState::Deleted)
                continue;
            // unfiltered and without deletions a row's place is its physical index
            int i = phys < recordCount() && m_view[std::size_t(phys)] == phys ? phys : -1;
            if (i < 0) {
                const auto at = std::lower_bound(m_view.begin(), m_view.end(), phys);
                // A row the filter hides is in the index but not in the view.
                if (at == m_view.end() || *at != phys)
                    continue;
                i = int(at - m_view.begin());
            }
            // Equal hashes do not prove equal keys, so the values are compared as well.
            if (!matches(phys))
                continue;
            moveTo(i);
            // The before-scroll handler may have refused the move; a match that was not reached
            // counts as not found.
            return m_cur == i;
        }
        return false;
    }
    for (int i = 0; i < recordCount(); ++i) {
        if (matches(m_view[i])) {
            moveTo(i);
            return m_cur == i;
        }
    }
    return false;
}

// Returns the hash index for these fields and this case rule, building it when there is none or
// when m_rowsVersion has moved on. The keys must be stored text fields, which locate ensures. The
// reference holds until the next call, which may drop or move entries.
const ClientDataSet::LocateIndex &ClientDataSet::locateIndex(const std::vector<const Field *> &keys,
                                                             bool caseInsensitive) const
{
    std::vector<int> slots;
    for (const Field *f : keys)
        slots.push_back(f->slot());
    auto index = std::find_if(m_locateIndexes.begin(), m_locateIndexes.end(), [&](const LocateIndex &i) {
        return i.slots == slots && i.caseInsensitive == caseInsensitive;
    });
    if (index == m_locateIndexes.end()) {
        // Keeps at most four indexes; the one created first makes room.
        if (m_locateIndexes.size() >= 4)
            m_locateIndexes.erase(m_locateIndexes.begin());
        m_locateIndexes.push_back({slots, caseInsensitive, 0, {}, {}, {}});
        index = m_locateIndexes.end() - 1;
    } else if (index->version == m_rowsVersion) {
        return *index;
    }
    const size_t rows = m_ids.size();
    // A power of two, so that a mask can pick the bucket, and at least twice the number of rows:
    // 100 rows get 256 buckets.
    size_t buckets = 16;
    while (buckets < 2 * rows)
        buckets <<= 1;
    index->heads.assign(buckets, -1);
    index->next.assign(rows, -1);
    index->hashes.resize(rows);
    // from the last row back, so that each chain runs in ascending physical order
    for (size_t phys = rows; phys-- > 0;) {
        size_t hash = KeyHashSeed;
        for (const int slot : slots) {
            const Column &column = m_columns[std::size_t(slot)];
            const QString &text = *column.textAt(qsizetype(phys));
            hash = hashKeyPart(hash, text.isNull(), text, caseInsensitive);
        }
        index->hashes[phys] = hash;
        // Each bucket is a linked list threaded through next by physical row; -1 ends it.
        int &head = index->heads[hash & (buckets - 1)];
        index->next[phys] = head;
        head = int(phys);
    }
    index->version = m_rowsVersion;
    return *index;
}

Bookmark ClientDataSet::bookmark() const
{
    Bookmark b;
    b.owner = this;
    b.generation = m_generation;
    // Without a current record the row id stays -1, which makes the bookmark null.
    if (active() && m_cur >= 0) {
        b.rowId = m_ids[m_view[m_cur]];
        b.hint = m_cur;
    }
    return b;
}

int ClientDataSet::findBookmark(const Bookmark &b) const
{
    if (b.owner != this || b.generation != m_generation || !active() || b.rowId < 0)
        return -1;
    // The old position is tried first and usually saves the search. The id has to agree, since
    // records may have moved.
    if (b.hint >= 0 && b.hint < recordCount() && m_ids[m_view[b.hint]] == b.rowId)
        return b.hint;
    for (int i = 0; i < recordCount(); ++i)
        if (m_ids[m_view[i]] == b.rowId)
            return i;
    return -1;
}

bool ClientDataSet::bookmarkValid(const Bookmark &b) const { return findBookmark(b) >= 0; }

void ClientDataSet::gotoBookmark(const Bookmark &b)
{
    const int index = findBookmark(b);
    if (index < 0) {
        if (b.owner && b.owner != this)
            throw DataSetError(QStringLiteral("%1: the bookmark belongs to another data set").arg(label()));
        throw DataSetError(QStringLiteral("%1: the bookmark is no longer valid: its row was deleted, "
                                          "filtered out or the data reloaded")
                               .arg(label()));
    }
    moveTo(index);
}

// ---- filter --------------------------------------------------------------------------------

void ClientDataSet::setFilter(const QString &expression)
{
    // Parsed before anything changes, so a faulty expression leaves the old filter in force. While
    // closed or unfiltered only the text is kept, and it is parsed again when it comes into use.
    FilterExpression parsed(expression);
    if (active() && m_filtered) {
        parsed.bind(*this);
        if (!checkBrowseMode())
            throw DataSetError(
                QStringLiteral("%1: the pending edit was not posted; the filter is not applied").arg(label()));
        m_filter = std::move(parsed);
        m_filterText = expression;
        rebuildView();
        resetCursor();
        notifyReset();
        return;
    }
    m_filterText = expression;
}

void ClientDataSet::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    if (active()) {
        std::optional<FilterExpression> filter;
        if (on) {
            filter.emplace(m_filterText);
            // Parsed and bound before the pending edit is settled, so a filter that fails here has
            // posted nothing and the flag stays as it was.
            filter->bind(*this);
        }
        if (!checkBrowseMode())
            throw DataSetError(
                QStringLiteral("%1: the pending edit was not posted; the filter is not changed").arg(label()));
        m_filter = std::move(filter);
        m_filtered = on;
        rebuildView();
        resetCursor();
        notifyReset();
        return;
    }
    // While closed only the flag changes; load builds the filter from it.
    m_filtered = on;
}

// ---- change log ----------------------------------------------------------------------------

int ClientDataSet::changeCount() const
{
    // Counts rows, not edits: a record posted three times counts once, and deleted rows are
    // included. An edit not yet posted does not count.
    return int(std::count_if(m_status.begin(), m_status.end(), [](RowState s) { return s != RowState::Unmodified; }));
}

// Accepts the changes as the new starting point. Positions in the view and the values on show stay
// the same, so the cursor is kept and no one is notified.
void ClientDataSet::mergeChangeLog()
{
    if (!active())
        return;
    std::vector<bool> keep(m_ids.size());
    bool anyDeleted = false;
    for (std::size_t i = 0; i < m_status.size(); ++i) {
        keep[i] = m_status[i] != RowState::Deleted;
        anyDeleted = anyDeleted || !keep[i];
    }
    if (anyDeleted) {
        const std::vector<int> remap = compactRows(keep);
        // The view holds no deleted rows, so the remapping cannot give -1 here.
        for (int &v : m_view)
            v = remap[v];
    }
    std::fill(m_status.begin(), m_status.end(), RowState::Unmodified);
    m_originals.clear();
}

void ClientDataSet::cancelUpdates()
{
    if (!active())
        return;
    cancel();
    // Remembered by id, because positions shift when inserted rows go and deleted ones return.
    const qint64 currentId = m_cur >= 0 ? m_ids[currentPhysical()] : -1;
    std::vector<bool> keep(m_ids.size(), true);
    for (std::size_t phys = 0; phys < m_ids.size(); ++phys) {
        switch (m_status[phys]) {
        case RowState::Unmodified: break;
        case RowState::Inserted: keep[phys] = false; break;
        case RowState::Modified:
        case RowState::Deleted: {
            // A row deleted without having been edited has no original and still holds its loaded
            // values. The rows are written here, while physical indexes are still those of the
            // loop; compacting comes after.
            auto original = m_originals.find(m_ids[phys]);
            if (original != m_originals.end())
                writeRow(int(phys), original->second);
            m_status[phys] = RowState::Unmodified;
            break;
        }
        }
    }
    compactRows(keep);
    m_originals.clear();
    ++m_stamp;
    // The view still holds the old physical indexes and lacks the rows brought back, so it is
    // built anew, filter included.
    rebuildView();
    resetCursor();
    // Returns to the record that was current if it is still on show; otherwise the cursor stays on
    // the first.
    for (int i = 0; i < recordCount(); ++i) {
        if (m_ids[m_view[i]] == currentId) {
            m_cur = i;
            m_bof = m_eof = false;
            break;
        }
    }
    notifyReset();
}

void ClientDataSet::revertRecord()
{
    requireActive("revert a record of");
    cancel();
    if (m_cur < 0)
        return;
    const int phys = currentPhysical();
    // A row added since the load has nothing to go back to, so reverting removes it. It leaves the
    // view before erasePhysical shifts the other entries.
    if (m_status[phys] == RowState::Inserted) {
        const int index = m_cur;
        notifyRowAboutToBeRemoved(index);
        m_view.erase(m_view.begin() + index);
        erasePhysical(phys);
        if (m_view.empty())
            resetCursor();
        else
            m_cur = std::min(index, recordCount() - 1);
        ++m_stamp;
        notifyRowRemoved(index);
    } else if (m_status[phys] == RowState::Modified) {
        // Present for each modified row: post() stores it with the first change, and load refuses
        // packets that lack it.
        auto original = m_originals.find(m_ids[phys]);
        writeRow(phys, original->second);
        m_originals.erase(original);
        m_status[phys] = RowState::Unmodified;
        ++m_stamp;
        notifyRowChanged(m_cur);
    }
}

} // namespace host
