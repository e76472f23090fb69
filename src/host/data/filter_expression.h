#pragma once
// A data set's filter, parsed once and evaluated per row.
//
//   expr       := term { OR term }
//   term       := factor { AND factor }
//   factor     := NOT factor | '(' expr ')' | comparison
//   comparison := operand ( '=' | '<>' | '<' | '>' | '<=' | '>=' ) operand
//               | FIELD IS [NOT] NULL
//   operand    := FIELD | 'text' (a quote doubled inside) | number
//
// Keywords ignore letter case; a keyword may follow a closing quote with no blank between.
// One side of a comparison is a field, the other a literal. A comparison with a null field is
// false (test it with IS NULL). Texts compare with letter case.

#include "wire/value.h"

#include <QString>

#include <memory>
#include <vector>

namespace wire {
class Column;
}

namespace host {

using wire::Column;
class DataSet;
class Field;

class FilterExpression {
public:
    // The values of the row being tested.
    class Row {
    public:
        virtual ~Row() = default;
        virtual wire::Value value(const Field &f) const = 0;
    };

    // The rows of a data set that keeps its stored fields in columns.
    class Columns {
    public:
        virtual ~Columns() = default;
        // f's values by physical row; nullptr for a field kept in no column (calculated)
        virtual const Column *column(const Field &f) const = 0;
        // a physical row, for the parts of the expression that read such a field
        virtual const Row &row(int physical) const = 0;
    };

    // Throws DataSetError naming the position (from 1) of a syntax error.
    explicit FilterExpression(const QString &text);
    ~FilterExpression();
    FilterExpression(FilterExpression &&) noexcept;
    FilterExpression &operator=(FilterExpression &&) noexcept;

    const QString &text() const { return m_text; }
    bool isEmpty() const { return !m_root; }

    // Resolves the field names in ds and converts the literals to their fields' types;
    // throws DataSetError for an unknown field or a literal that does not fit.
    void bind(const DataSet &ds);
    bool matches(const Row &row) const; // after bind; an empty expression matches every row
    // After bind: keeps the physical rows (in order) that match. Conditions joined by AND on
    // stored fields are each tested down a whole column, so no value is built per cell.
    void narrow(std::vector<int> &rows, const Columns &columns) const;

    struct Node;

private:
    QString m_text;
    std::unique_ptr<Node> m_root;
};

} // namespace host
