/*
 * Turns a filter text into a tree of conditions and tests records against it. The constructor
 * tokenizes and parses; bind() then looks up the fields in a data set and fits the literals to
 * their types. Only after that may matches() test one row or narrow() thin out a list of row
 * numbers, because both follow the field pointers that bind() sets. A blank filter has no tree and
 * keeps every row. Errors in the text are thrown as DataSetError with a position counted from 1.
 */
#include "filter_expression.h"

#include "data_set.h"
#include "wire/column.h"
#include "data_set_error.h"

#include <array>
#include <vector>

namespace host {

// And and Or use both children, Not only the left one. The other kinds are leaves: the parser
// fills in name, position and literal, binding adds the field. The field pointer is not owned, so
// it is good only as long as the data set keeps that field.
struct FilterExpression::Node {
    enum class Kind { And, Or, Not, Compare, IsNull, IsNotNull };
    // The order must match the ops list in parseComparison(), which casts a list index to Op.
    enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

    Kind kind;
    Op op = Op::Eq;
    std::unique_ptr<Node> left, right;
    QString fieldName;
    int position = 0;
    wire::Value literal;
    QString literalText; // of a text field's literal, read once rather than per row
    const Field *field = nullptr;
};

namespace {

using Node = FilterExpression::Node;

// For quoted text and bracketed names, text holds the content without its delimiters, while
// position points at the opening one.
struct Token {
    enum class Type { Ident, Text, Number, Op, LParen, RParen, End };
    Type type;
    QString text;
    int position; // from 1
};

DataSetError syntaxError(const QString &filter, int position, const QString &what)
{
    return DataSetError(QStringLiteral("filter \"%1\": %2 at position %3").arg(filter, what).arg(position));
}

std::vector<Token> tokenize(const QString &s)
{
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    // Decides what a minus means: it starts a number only at the beginning, after an operator or
    // after '('. In A > -5 it belongs to the number; in A -5 it is an unexpected character.
    auto operandBefore = [&] {
        if (out.empty())
            return false;
        const Token::Type t = out.back().type;
        return t == Token::Type::Ident || t == Token::Type::Text || t == Token::Type::Number
            || t == Token::Type::RParen;
    };
    while (i < n) {
        const QChar c = s[i];
        const int pos = int(i) + 1;
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('\'')) {
            QString text;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == QLatin1Char('\'')) {
                    // A doubled quote stands for one quote inside the text: 'it''s' yields it's.
                    if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) {
                        text += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                text += s[i++];
            }
            if (!closed)
                throw syntaxError(s, pos, QStringLiteral("unterminated text"));
            out.push_back({Token::Type::Text, text, pos});
        } else if (c.isDigit() || (c == QLatin1Char('-') && i + 1 < n && s[i + 1].isDigit() && !operandBefore())) {
            // Digits and points are gathered loosely, so 1.2.3 becomes one token;
            // parseComparison() rejects it as a bad number.
            qsizetype j = i + 1;
            while (j < n && (s[j].isDigit() || s[j] == QLatin1Char('.')))
                ++j;
            out.push_back({Token::Type::Number, s.mid(i, j - i), pos});
            i = j;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_')))
                ++j;
            out.push_back({Token::Type::Ident, s.mid(i, j - i), pos});
            i = j;
        } else if (c == QLatin1Char('[')) {
            // Brackets admit names with spaces or signs: [Unit Price] gives Unit Price. The first
            // ']' ends the name, so a name cannot contain one.
            const qsizetype close = s.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0)
                throw syntaxError(s, pos, QStringLiteral("unterminated field name"));
            out.push_back({Token::Type::Ident, s.mid(i + 1, close - i - 1), pos});
            i = close + 1;
        } else if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            out.push_back({c == QLatin1Char('(') ? Token::Type::LParen : Token::Type::RParen, QString(c), pos});
            ++i;
        } else if (c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('>')) {
            QString op(c);
            // Joins <=, >= and <>. An equals sign never takes a second character, so == yields two
            // tokens and the parser refuses the second.
            if (i + 1 < n && c != QLatin1Char('=')
                && (s[i + 1] == QLatin1Char('=') || (c == QLatin1Char('<') && s[i + 1] == QLatin1Char('>')))) {
                op += s[i + 1];
            }
            out.push_back({Token::Type::Op, op, pos});
            i += op.size();
        } else {
            throw syntaxError(s, pos, QStringLiteral("unexpected character '%1'").arg(c));
        }
    }
    // End closes the list even for an empty text, so the parser can peek without a bounds check.
    // Its position is one past the last character.
    out.push_back({Token::Type::End, QString(), int(n) + 1});
    return out;
}

bool isKeyword(const Token &t, const char *word)
{
    return t.type == Token::Type::Ident && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Recursive descent, one method per precedence level: OR binds loosest, then AND, then NOT,
// parentheses and comparisons. A = 1 OR B = 2 AND C = 3 therefore reads as A = 1 OR (B = 2 AND C =
// 3).
class Parser {
public:
    Parser(const QString &text) : m_text(text), m_tokens(tokenize(text)) {}

    std::unique_ptr<Node> parse()
    {
        if (peek().type == Token::Type::End)
            return nullptr;
        auto root = parseOr();
        // parseOr() stops at the first token it cannot use; without this test the tail of A = 1 B
        // = 2 would be silently ignored.
        if (peek().type != Token::Type::End)
            throw unexpected(peek());
        return root;
    }

private:
    const Token &peek() const { return m_tokens[m_pos]; }
    // Taking End moves past the last token, so a caller that may do so has to throw before it
    // peeks again, as parseComparison() does.
    const Token &take() { return m_tokens[m_pos++]; }

    DataSetError unexpected(const Token &t) const
    {
        if (t.type == Token::Type::End)
            return syntaxError(m_text, t.position, QStringLiteral("unexpected end"));
        return syntaxError(m_text, t.position, QStringLiteral("unexpected '%1'").arg(t.text));
    }

    static std::unique_ptr<Node> binary(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r)
    {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->left = std::move(l);
        node->right = std::move(r);
        return node;
    }

    std::unique_ptr<Node> parseOr()
    {
        auto node = parseAnd();
        while (isKeyword(peek(), "OR")) {
            take();
            // The tree so far becomes the left child, so a chain leans left and gets one level
            // deeper with each OR.
            node = binary(Node::Kind::Or, std::move(node), parseAnd());
        }
        return node;
    }

    std::unique_ptr<Node> parseAnd()
    {
        auto node = parseFactor();
        while (isKeyword(peek(), "AND")) {
            take();
            node = binary(Node::Kind::And, std::move(node), parseFactor());
        }
        return node;
    }

    // Parsing, matching and freeing recurse over the tree: its depth is bounded so that no
    // text can overflow the stack.
    static constexpr int MaxNesting = 64;
    // Counted over the whole filter. A plain chain of ANDs or ORs deepens the tree without any
    // nesting, so MaxNesting alone would not bound it.
    static constexpr int MaxComparisons = 1000;

    // Tracks the current depth, not a total: parseFactor() lowers it again once the inner part is
    // parsed, so groups side by side do not add up. The 64th open level passes and the 65th
    // throws.
    void nest(const Token &t)
    {
        if (++m_depth > MaxNesting)
            throw syntaxError(m_text, t.position, QStringLiteral("more than %1 nested NOT or '('").arg(MaxNesting));
    }

    std::unique_ptr<Node> parseFactor()
    {
        if (isKeyword(peek(), "NOT")) {
            nest(take());
            // NOT takes just the next factor: NOT A = 1 AND B = 2 negates only the first
            // comparison.
            auto node = binary(Node::Kind::Not, parseFactor(), nullptr);
            --m_depth;
            return node;
        }
        if (peek().type == Token::Type::LParen) {
            nest(take());
            // Parentheses leave no node of their own; they only restart at the loosest level, and
            // the inner tree is returned.
            auto node = parseOr();
            --m_depth;
            if (peek().type != Token::Type::RParen)
                throw syntaxError(m_text, peek().position, QStringLiteral("')' expected"));
            take();
            return node;
        }
        if (++m_comparisons > MaxComparisons)
            throw syntaxError(m_text, peek().position, QStringLiteral("more than %1 comparisons").arg(MaxComparisons));
        return parseComparison();
    }

    static bool isReserved(const Token &t)
    {
        return isKeyword(t, "AND") || isKeyword(t, "OR") || isKeyword(t, "NOT") || isKeyword(t, "IS")
            || isKeyword(t, "NULL");
    }

    // Reads either a field with IS NULL or IS NOT NULL, or a field and a literal around an
    // operator, in either order. The node always ends up with the field on the left, so later
    // steps need not know how it was written.
    std::unique_ptr<Node> parseComparison()
    {
        const Token first = take();
        const bool firstIsField = first.type == Token::Type::Ident && !isReserved(first);
        if (!firstIsField && first.type != Token::Type::Text && first.type != Token::Type::Number)
            throw unexpected(first);

        auto node = std::make_unique<Node>();
        if (isKeyword(peek(), "IS")) {
            if (!firstIsField)
                throw syntaxError(m_text, peek().position, QStringLiteral("IS needs a field on its left"));
            take();
            bool negated = false;
            if (isKeyword(peek(), "NOT")) {
                take();
                negated = true;
            }
            if (!isKeyword(peek(), "NULL"))
                throw syntaxError(m_text, peek().position, QStringLiteral("NULL expected"));
            take();
            node->kind = negated ? Node::Kind::IsNotNull : Node::Kind::IsNull;
            node->fieldName = first.text;
            node->position = first.position;
            return node;
        }

        const Token opToken = take();
        if (opToken.type != Token::Type::Op)
            throw syntaxError(m_text, opToken.position,
                              opToken.type == Token::Type::End
                                  ? QStringLiteral("comparison expected at the end")
                                  : QStringLiteral("comparison expected instead of '%1'").arg(opToken.text));
        const Token second = take();
        const bool secondIsField = second.type == Token::Type::Ident && !isReserved(second);
        if (!secondIsField && second.type != Token::Type::Text && second.type != Token::Type::Number)
            throw unexpected(second);
        // Equal flags mean two fields or two literals: A = B and 1 = 1 are both refused.
        if (firstIsField == secondIsField)
            throw syntaxError(m_text, first.position, QStringLiteral("a comparison needs one field and one literal"));

        static const QStringList ops = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"),
                                        QStringLiteral(">"), QStringLiteral("<="), QStringLiteral(">=")};
        // The tokenizer produces no operator outside this list, so the index is never -1; '<>' at
        // index 1 becomes Ne.
        Node::Op op = Node::Op(ops.indexOf(opToken.text));
        const Token &fieldToken = firstIsField ? first : second;
        const Token &literalToken = firstIsField ? second : first;
        if (!firstIsField) {
            // 'x' < FIELD reads as FIELD > 'x'
            switch (op) {
            case Node::Op::Lt: op = Node::Op::Gt; break;
            case Node::Op::Gt: op = Node::Op::Lt; break;
            case Node::Op::Le: op = Node::Op::Ge; break;
            case Node::Op::Ge: op = Node::Op::Le; break;
            // Equal and not equal mean the same from both sides.
            default: break;
            }
        }
        node->kind = Node::Kind::Compare;
        node->op = op;
        node->fieldName = fieldToken.text;
        node->position = fieldToken.position;
        if (literalToken.type == Token::Type::Text) {
            node->literal = wire::Value(literalToken.text);
        } else {
            bool ok = false;
            // The point alone decides between double and integer here; binding then fits the
            // number to the field. A literal too large for 64 bits fails as a bad number.
            if (literalToken.text.contains(QLatin1Char('.'))) {
                node->literal = wire::Value(literalToken.text.toDouble(&ok));
            } else {
                node->literal = wire::Value(literalToken.text.toLongLong(&ok));
            }
            if (!ok)
                throw syntaxError(m_text, literalToken.position,
                                  QStringLiteral("bad number '%1'").arg(literalToken.text));
        }
        return node;
    }

    QString m_text;
    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
    int m_depth = 0;
    int m_comparisons = 0;
};

// Descends to the leaves and resolves each one. The filter text is passed along only for the error
// messages.
void bindNode(Node &node, const DataSet &ds, const QString &text)
{
    switch (node.kind) {
    case Node::Kind::And:
    case Node::Kind::Or:
        bindNode(*node.left, ds, text);
        bindNode(*node.right, ds, text);
        return;
    case Node::Kind::Not: bindNode(*node.left, ds, text); return;
    case Node::Kind::IsNull:
    case Node::Kind::IsNotNull:
    case Node::Kind::Compare: break;
    }
    node.field = ds.findField(node.fieldName);
    if (!node.field)
        throw DataSetError(QStringLiteral("filter \"%1\": unknown field '%2' at position %3")
                               .arg(text, node.fieldName)
                               .arg(node.position));
    if (node.kind != Node::Kind::Compare)
        return;
    const wire::FieldType type = node.field->type();
    // Text fields bypass convert() and with it the length check, so a literal longer than the
    // field is allowed. A number literal is compared as text.
    if (type == wire::FieldType::String || type == wire::FieldType::FixedString) {
        node.literal = wire::Value(node.literal.toText());
        node.literalText = node.literal.toText();
        return;
    }
    try {
        // Done once here so that tests compare like with like. On an integer field 5.0 becomes 5,
        // while 5.5 is refused. A throw leaves the literal unassigned, so the message below can
        // still show the original.
        node.literal = node.field->convert(node.literal);
    } catch (const DataSetError &) {
        throw DataSetError(QStringLiteral("filter \"%1\": '%2' does not fit the %3 field '%4' at position %5")
                               .arg(text, node.literal.toText(), wire::fieldTypeName(type), node.field->name())
                               .arg(node.position));
    }
}

// Three-way result from operator< alone, which is all the compared types have to offer.
template <typename T>
int order(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Reads a three-way result against the operator: -1 satisfies Ne, Lt and Le.
bool holds(Node::Op op, int c)
{
    switch (op) {
    case Node::Op::Eq: return c == 0;
    case Node::Op::Ne: return c != 0;
    case Node::Op::Lt: return c < 0;
    case Node::Op::Gt: return c > 0;
    case Node::Op::Le: return c <= 0;
    case Node::Op::Ge: return c >= 0;
    }
    return false;
}

bool isText(const Node &node)
{
    return node.field->type() == wire::FieldType::String || node.field->type() == wire::FieldType::FixedString;
}

// Codes and flags are short: equal lengths first, then the characters, with no call.
bool sameText(const QString &a, const QString &b)
{
    const qsizetype n = a.size();
    if (n != b.size())
        return false;
    const QChar *p = a.constData(), *q = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] != q[i])
            return false;
    }
    return true;
}

// Equality needs no ordering, so it takes the shorter path. The ordered operators compare
// case-sensitively by character code, which puts 'Z' before 'a'.
bool compareText(const Node &node, const QString &t)
{
    if (node.op == Node::Op::Eq)
        return sameText(t, node.literalText);
    if (node.op == Node::Op::Ne)
        return !sameText(t, node.literalText);
    return holds(node.op, t.compare(node.literalText));
}

bool compare(const Node &node, const wire::Value &v)
{
    // Null fails every comparison, <> included; only IS NULL finds it.
    if (v.isNull())
        return false;
    int c = 0;
    switch (node.field->type()) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString: return compareText(node, v.toText());
    case wire::FieldType::Integer: c = order(v.toInteger(), node.literal.toInteger()); break;
    case wire::FieldType::Float: c = order(v.toDouble(), node.literal.toDouble()); break;
    case wire::FieldType::Boolean: c = order(int(v.toBool()), int(node.literal.toBool())); break;
    case wire::FieldType::Date: c = order(v.toDate(), node.literal.toDate()); break;
    case wire::FieldType::DateTime: c = order(v.toDateTime(), node.literal.toDateTime()); break;
    }
    return holds(node.op, c);
}

bool evaluate(const Node &node, const FilterExpression::Row &row)
{
    switch (node.kind) {
    case Node::Kind::And: return evaluate(*node.left, row) && evaluate(*node.right, row);
    case Node::Kind::Or: return evaluate(*node.left, row) || evaluate(*node.right, row);
    // Plain negation, with no third state for null: where A is null, NOT A = 1 is true although A
    // <> 1 is false.
    case Node::Kind::Not: return !evaluate(*node.left, row);
    case Node::Kind::IsNull: return row.value(*node.field).isNull();
    case Node::Kind::IsNotNull: return !row.value(*node.field).isNull();
    case Node::Kind::Compare: return compare(node, row.value(*node.field));
    }
    return false;
}

template <typename Keep>
void keepIf(std::vector<int> &rows, Keep keep)
{
    // written whether kept or not: no branch on the data, whose pattern a predictor would
    // learn on a small set and miss on a large one
    std::size_t out = 0;
    // Compacts in place and keeps the order; out never runs ahead of the read position, so no
    // unread row is overwritten. With rows 4, 7, 9 and 7 refused, 9 overwrites 7 at index 1 and
    // the list is cut to two.
    for (const int r : rows) {
        rows[out] = r;
        out += keep(r) ? 1 : 0;
    }
    rows.resize(out);
}

// One condition down its column; each kind and test gets a loop of its own.
void narrowColumn(const Node &node, const Column &c, std::vector<int> &rows)
{
    switch (node.kind) {
    case Node::Kind::IsNull: keepIf(rows, [&](int r) { return c.isNull(r); }); return;
    case Node::Kind::IsNotNull: keepIf(rows, [&](int r) { return !c.isNull(r); }); return;
    default: break;
    }
    // Other types go through compare() for each row, which also drops nulls.
    if (!isText(node)) {
        keepIf(rows, [&](int r) { return compare(node, c.value(r)); });
        return;
    }
    const QString &literal = node.literalText;
    // A coded column holds one byte per row, an index into codeTexts(). With three distinct texts,
    // a hundred thousand rows cost three text tests and a table lookup each.
    if (const std::vector<quint8> *codes = c.codes()) {
        // the test once per distinct text, then a byte a row
        std::array<bool, 256> kept{};
        const std::vector<QString> &texts = c.codeTexts();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const QString &t = texts[i];
            // A null text means a null value and is dropped as in compare(); an empty text that is
            // not null is still tested. Codes with no text keep their initial false.
            kept[i] = !t.isNull()
                && (node.op == Node::Op::Eq       ? sameText(t, literal)
                        : node.op == Node::Op::Ne ? !sameText(t, literal)
                                                  : compareText(node, t));
        }
        const quint8 *code = codes->data();
        keepIf(rows, [&](int r) { return kept[code[r]]; });
        return;
    }
    switch (node.op) {
    case Node::Op::Eq:
        keepIf(rows, [&](int r) {
            const QString &t = *c.textAt(r);
            return !t.isNull() && sameText(t, literal);
        });
        return;
    case Node::Op::Ne:
        keepIf(rows, [&](int r) {
            const QString &t = *c.textAt(r);
            return !t.isNull() && !sameText(t, literal);
        });
        return;
    default:
        keepIf(rows, [&](int r) {
            const QString &t = *c.textAt(r);
            return !t.isNull() && compareText(node, t);
        });
        return;
    }
}

void narrowNode(const Node &node, std::vector<int> &rows, const FilterExpression::Columns &columns)
{
    // The right side sees only the rows the left side kept: if 10 of 1000 remain, it tests 10. The
    // result is the same as testing both on every row.
    if (node.kind == Node::Kind::And) {
        narrowNode(*node.left, rows, columns);
        narrowNode(*node.right, rows, columns);
        return;
    }
    const bool leaf =
        node.kind == Node::Kind::IsNull || node.kind == Node::Kind::IsNotNull || node.kind == Node::Kind::Compare;
    // Only a leaf concerns a single field, so only a leaf can run down one column.
    if (const Column *c = leaf ? columns.column(*node.field) : nullptr) {
        narrowColumn(node, *c, rows);
        return;
    }
    // Or and Not land here, as do leaves whose field has no column. Or cannot be chained like And,
    // since a row refused by the left side may still pass the right.
    keepIf(rows, [&](int r) { return evaluate(node, columns.row(r)); });
}

} // namespace

// Removes the failing rows from the caller's list and leaves the others in their order.
void FilterExpression::narrow(std::vector<int> &rows, const Columns &columns) const
{
    if (m_root)
        narrowNode(*m_root, rows, columns);
}

FilterExpression::FilterExpression(const QString &text) : m_text(text), m_root(Parser(text).parse()) {}
// Defaulted here rather than in the class because destroying the tree needs the full definition of
// Node.
FilterExpression::~FilterExpression() = default;
FilterExpression::FilterExpression(FilterExpression &&) noexcept = default;
FilterExpression &FilterExpression::operator=(FilterExpression &&) noexcept = default;

// Call it again when the data set's fields are replaced, since the nodes keep pointers to them. An
// unknown field or a literal that does not fit throws.
void FilterExpression::bind(const DataSet &ds)
{
    if (m_root)
        bindNode(*m_root, ds, m_text);
}

bool FilterExpression::matches(const Row &row) const { return !m_root || evaluate(*m_root, row); }

} // namespace host
