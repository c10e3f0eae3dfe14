// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Evaluation of constraint trees: type rules of every node, extrema for max and min, verdicts.
#include "vtraderparsetree_p.h"

#include <QVarLengthArray>
#include <QtMath>

#include <cmath>
#include <limits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace VTraderParse
{
// Computes the verdict of a constraint tree for one candidate. matchesConstraint sets up a context
// with the candidate's properties and an empty extrema cache, and evaluateNode walks the tree from
// there: operands are evaluated first, each into a context of its own, and the node's compute
// combines them into one typed value. A compute that returns false, as for a missing property or
// unsuitable types, ends the whole evaluation with -1, which is distinct from a verdict of 0. Very
// deep trees are evaluated and freed by loops instead of nested calls, so that nesting does not
// use up the thread's stack.
CandidateProperties::~CandidateProperties() = default;

// Nodes hand their children to a list instead of destroying them in their own destructor; the
// outermost release drains it in a loop. A tree thousands of levels deep is thus freed without
// thousands of nested destructor frames. The list lives on the outermost caller's stack, so
// nothing of it outlives the call, whatever the order in which a thread's objects are destroyed.
using PendingRelease = QVarLengthArray<ParseTreeBase::Ptr, 32>;
// Null while no release runs on this thread; otherwise it points to the list of the outermost
// call.
static thread_local PendingRelease *t_pendingRelease = nullptr;

void ParseTreeBase::releaseChild(Ptr &child)
{
    if (!child)
        return;
    // Reached from the destructor of a node that an outer call is freeing. Moving the pointer out
    // leaves the dying node nothing to destroy by itself.
    if (t_pendingRelease) {
        t_pendingRelease->append(std::move(child));
        return;
    }
    PendingRelease pending;
    t_pendingRelease = &pending;
    child.reset(); // appends the children of a node that dies here
    while (!pending.isEmpty()) {
        // The pointer must leave the list before it is reset, because the reset can append that
        // node's children to the same list.
        Ptr last = std::move(pending.last());
        pending.removeLast();
        last.reset();
    }
    // Cleared before pending goes out of scope; otherwise the next release on this thread would
    // append to a list that no longer exists.
    t_pendingRelease = nullptr;
}

ParseTreeBase::~ParseTreeBase() = default;

// Relative comparison to about twelve digits: 1000 and 1000.0000000001 differ by 1e-10, which
// scales to 100 and is within 1000, so they are equal. Zero equals only zero, because the smaller
// magnitude is then 0. NaN equals nothing, itself included.
bool fuzzyEqual(double a, double b)
{
    return std::fabs(a - b) * 1000000000000. <= qMin(std::fabs(a), std::fabs(b));
}

// Greedy scan: each character of text is tested against the next wanted character of pattern, and
// taking the earliest match never loses a solution. "ace" is found in "abcde"; "aec" is not,
// because no "c" follows the "e".
bool isSubsequence(const QString &pattern, const QString &text, Qt::CaseSensitivity cs)
{
    // An empty pattern matches nothing. The loop relies on this check, since it reads the
    // character at cursor before comparing cursor with end.
    if (pattern.isEmpty())
        return false;
    const bool caseInsensitive = cs == Qt::CaseInsensitive;
    const QChar *cursor = pattern.constData();
    const QChar *const end = cursor + pattern.size();
    for (const QChar c : text) {
        const bool same = caseInsensitive ? c.toLower() == cursor->toLower() : c == *cursor;
        if (same && ++cursor == end)
            return true;
    }
    return false;
}

EvalContext::EvalContext(const CandidateProperties *candidates_, QMap<QString, Extrema> &extrema_)
    : candidates(candidates_)
    , extrema(extrema_)
{
}

// Without candidates each name reads as a missing property.
QVariant EvalContext::propertyOf(const QString &name) const
{
    return candidates ? candidates->property(name) : QVariant();
}

static bool isNumericVariant(const QVariant &v)
{
    return v.userType() == QMetaType::Int || v.userType() == QMetaType::Double;
}

// Makes sure the range of name over the offers is in the cache, and tells whether there is one. It
// needs a number from the candidate itself, so a candidate without the property fails even when
// other offers have it.
bool EvalContext::initExtrema(const QString &name)
{
    const QVariant v = propertyOf(name);
    if (!v.isValid() || !isNumericVariant(v))
        return false;
    const auto cached = extrema.constFind(name);
    if (cached != extrema.constEnd())
        return cached->kind == ExtremaKind::Int || cached->kind == ExtremaKind::Double;

    Extrema e;
    // The candidate's own type sets the scale, and values of another type are converted to it. A
    // pending kind means that no valid value has been seen yet.
    e.kind = v.userType() == QMetaType::Int ? ExtremaKind::PendingInt : ExtremaKind::PendingDouble;
    const QVariantList values = candidates ? candidates->allValues(name) : QVariantList();
    for (const QVariant &w : values) {
        if (!w.isValid())
            continue;
        switch (e.kind) {
        case ExtremaKind::PendingInt:
            e.kind = ExtremaKind::Int;
            // The first valid value sets both bounds, so no artificial start enters the range: 5
            // and 8 give 5..8, not 0..8.
            e.intMin = e.intMax = w.toInt();
            break;
        case ExtremaKind::Int:
            e.intMin = qMin(e.intMin, w.toInt());
            e.intMax = qMax(e.intMax, w.toInt());
            break;
        case ExtremaKind::PendingDouble:
            e.kind = ExtremaKind::Double;
            e.doubleMin = e.doubleMax = w.toDouble();
            break;
        case ExtremaKind::Double:
            e.doubleMin = qMin(e.doubleMin, w.toDouble());
            e.doubleMax = qMax(e.doubleMax, w.toDouble());
            break;
        }
    }
    // A kind that is still pending is stored too, so that a name without valid values is not
    // collected again.
    extrema.insert(name, e);
    return e.kind == ExtremaKind::Int || e.kind == ExtremaKind::Double;
}

// An operand of a logical operator must be a boolean.
static bool boolOperand(const EvalContext &operand, bool *value)
{
    if (operand.kind != Bool)
        return false;
    *value = operand.boolValue;
    return true;
}

static void setBool(EvalContext &context, bool value)
{
    context.kind = Bool;
    context.boolValue = value;
}

ParseTreeBinary::ParseTreeBinary(Ptr left, Ptr right)
    : m_left(std::move(left))
    , m_right(std::move(right))
{
    // The members are passed because the parameters have been moved from by now.
    setOperands(m_left, m_right);
}

ParseTreeBinary::~ParseTreeBinary()
{
    releaseChild(m_left);
    releaseChild(m_right);
}

ParseTreeOR::ParseTreeOR(Ptr left, Ptr right)
    : ParseTreeBinary(std::move(left), std::move(right))
{
}

// Short circuit: true on the left settles the result, so the right operand is not evaluated and
// cannot fail the verdict. For a candidate without the property Missing, "true or Missing == 1"
// gives 1 and "false or Missing == 1" gives -1.
bool ParseTreeOR::decidedBy(const EvalContext &first) const
{
    // A first operand that is no boolean fails the verdict; the second one is not needed either.
    return first.kind != Bool || first.boolValue;
}

bool ParseTreeOR::compute(EvalContext &context, EvalContext *operands, int evaluated) const
{
    bool value = false;
    if (!boolOperand(operands[0], &value))
        return false;
    // After false on the left, the right operand overwrites value and so becomes the result. When
    // evaluated is 1, operands[1] was never computed and must not be read.
    if (!value && evaluated == 2 && !boolOperand(operands[1], &value))
        return false;
    setBool(context, value);
    return true;
}

ParseTreeAND::ParseTreeAND(Ptr left, Ptr right)
    : ParseTreeBinary(std::move(left), std::move(right))
{
}

// False on the left settles the result. This lets "exist X and X > 3" give 0 for a candidate
// without X, where "X > 3" alone would fail.
bool ParseTreeAND::decidedBy(const EvalContext &first) const
{
    return first.kind != Bool || !first.boolValue;
}

bool ParseTreeAND::compute(EvalContext &context, EvalContext *operands, int evaluated) const
{
    bool value = false;
    if (!boolOperand(operands[0], &value))
        return false;
    // After true on the left, the result is the value of the right operand, which must be a
    // boolean as well.
    if (value && evaluated == 2 && !boolOperand(operands[1], &value))
        return false;
    setBool(context, value);
    return true;
}

ParseTreeCMP::ParseTreeCMP(Ptr left, Ptr right, int op)
    : ParseTreeBinary(std::move(left), std::move(right))
    , m_op(op)
{
}

// Handles the four ordering codes only; ParseTreeCMP::compute deals with equality and inequality
// itself.
template<typename T>
static bool ordered(int op, const T &a, const T &b)
{
    switch (op) {
    case GreaterOrEqual:
        return a >= b;
    case LessOrEqual:
        return a <= b;
    case Less:
        return a < b;
    case Greater:
        return a > b;
    }
    return false;
}

// Brings the operands to one kind where it can, then compares within that kind. The operands are
// scratch values of this evaluation, so converting them in place changes nothing in the tree.
bool ParseTreeCMP::compute(EvalContext &context, EvalContext *operands, int) const
{
    EvalContext &l = operands[0];
    EvalContext &r = operands[1];

    // A mixed pair is compared as doubles, so "1 == 1.0" holds; a 32-bit integer converts to
    // double without loss.
    if (l.kind == Number && r.kind == Double) {
        l.kind = Double;
        l.doubleValue = l.intValue;
    } else if (l.kind == Double && r.kind == Number) {
        r.kind = Double;
        r.doubleValue = r.intValue;
    }

    const bool equality = m_op == Equal || m_op == EqualIgnoringCase;
    const bool inequality = m_op == NotEqual || m_op == NotEqualIgnoringCase;
    // Values of different kinds are unequal, not an error: "5 == 'a'" and "5 < 'a'" are false, "5
    // != 'a'" is true. A list compared with a string also ends here and does not fail.
    if (l.kind != r.kind) {
        setBool(context, inequality);
        return true;
    }

    bool same = false;
    switch (l.kind) {
    case String:
        if (!equality && !inequality) {
            setBool(context, false); // strings have no order in this language
            return true;
        }
        // Only strings tell the case-ignoring operators from the plain ones; for the other kinds
        // both act alike.
        if (m_op == EqualIgnoringCase || m_op == NotEqualIgnoringCase)
            same = QString::compare(l.stringValue, r.stringValue, Qt::CaseInsensitive) == 0;
        else
            same = l.stringValue == r.stringValue;
        break;
    case Double:
        if (!equality && !inequality) {
            setBool(context, ordered(m_op, l.doubleValue, r.doubleValue));
            return true;
        }
        // Tolerance applies to equality only. The orderings above are exact, so two doubles a hair
        // apart can satisfy both "==" and "<".
        same = fuzzyEqual(l.doubleValue, r.doubleValue);
        break;
    case Number:
        if (!equality && !inequality) {
            setBool(context, ordered(m_op, l.intValue, r.intValue));
            return true;
        }
        same = l.intValue == r.intValue;
        break;
    case Bool:
        if (!equality && !inequality) {
            setBool(context, false);
            return true;
        }
        same = l.boolValue == r.boolValue;
        break;
    default:
        // Lists can be tested for membership, not compared; ordering them is simply false.
        if (equality || inequality)
            return false;
        setBool(context, false);
        return true;
    }
    // The orderings have returned by now, so m_op is one of the equality or inequality codes.
    setBool(context, equality ? same : !same);
    return true;
}

ParseTreeIN::ParseTreeIN(Ptr left, Ptr right, bool caseSensitive)
    : ParseTreeBinary(std::move(left), std::move(right))
    , m_caseSensitive(caseSensitive)
{
}

// Membership works for three pairs: an integer in a list of integers, a double in a list of
// doubles, a string in a string list. Other pairs fail the evaluation, and integers and doubles
// are not converted into each other here.
bool ParseTreeIN::compute(EvalContext &context, EvalContext *operands, int) const
{
    const EvalContext &l = operands[0];
    const EvalContext &r = operands[1];

    // The first element stands for the type of the whole list. So 2 in the list 1, 2 is true, 2 in
    // the list 1.0, 2.0 fails, and an empty list gives false.
    if (l.kind == Number && r.kind == VariantList
        && (r.variantList.isEmpty() || r.variantList.constFirst().userType() == QMetaType::Int)) {
        bool found = false;
        for (const QVariant &v : qAsConst(r.variantList)) {
            // Later elements may have another type; they are passed over instead of being
            // converted.
            if (v.userType() == QMetaType::Int && v.toInt() == l.intValue) {
                found = true;
                break;
            }
        }
        setBool(context, found);
        return true;
    }
    if (l.kind == Double && r.kind == VariantList
        && (r.variantList.isEmpty() || r.variantList.constFirst().userType() == QMetaType::Double)) {
        bool found = false;
        for (const QVariant &v : qAsConst(r.variantList)) {
            // Uses the same tolerance as "==" between doubles.
            if (v.userType() == QMetaType::Double && fuzzyEqual(v.toDouble(), l.doubleValue)) {
                found = true;
                break;
            }
        }
        setBool(context, found);
        return true;
    }
    if (l.kind == String && r.kind == StringList) {
        setBool(context, r.stringList.contains(l.stringValue, m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive));
        return true;
    }
    return false;
}

// Both operands of a text match must be strings.
static bool stringOperands(const EvalContext *operands)
{
    return operands[0].kind == String && operands[1].kind == String;
}

ParseTreeMATCH::ParseTreeMATCH(Ptr left, Ptr right, bool caseSensitive)
    : ParseTreeBinary(std::move(left), std::move(right))
    , m_caseSensitive(caseSensitive)
{
}

// The left operand is the text searched for and the right one is searched: "'edit' ~ Name" asks
// whether Name contains "edit".
bool ParseTreeMATCH::compute(EvalContext &context, EvalContext *operands, int) const
{
    if (!stringOperands(operands))
        return false;
    const QString &needle = operands[0].stringValue;
    const QString &haystack = operands[1].stringValue;
    setBool(context, haystack.indexOf(needle, 0, m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) != -1);
    return true;
}

ParseTreeSubsequenceMATCH::ParseTreeSubsequenceMATCH(Ptr left, Ptr right, bool caseSensitive)
    : ParseTreeBinary(std::move(left), std::move(right))
    , m_caseSensitive(caseSensitive)
{
}

// The left operand is the pattern: "'kt' subseq 'kate'" is true, as "k" and "t" occur in that
// order.
bool ParseTreeSubsequenceMATCH::compute(EvalContext &context, EvalContext *operands, int) const
{
    if (!stringOperands(operands))
        return false;
    setBool(context, isSubsequence(operands[0].stringValue, operands[1].stringValue, m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive));
    return true;
}

ParseTreeCALC::ParseTreeCALC(Ptr left, Ptr right, int op)
    : ParseTreeBinary(std::move(left), std::move(right))
    , m_op(op)
{
}

static bool isArithmetic(int kind)
{
    return kind == Double || kind == Number || kind == Bool;
}

// Converts both operands to one numeric kind, then calculates in it. Strings and lists have no
// arithmetic and fail the evaluation.
bool ParseTreeCALC::compute(EvalContext &context, EvalContext *operands, int) const
{
    EvalContext &l = operands[0];
    EvalContext &r = operands[1];
    // Two booleans are refused because the conversions below take the target kind from a numeric
    // partner.
    if (!isArithmetic(l.kind) || !isArithmetic(r.kind) || (l.kind == Bool && r.kind == Bool))
        return false;

    // In arithmetic true counts as 1 and false as -1.
    if (l.kind == Number && r.kind == Double) {
        l.kind = Double;
        l.doubleValue = l.intValue;
    } else if (l.kind == Double && r.kind == Number) {
        r.kind = Double;
        r.doubleValue = r.intValue;
    } else if (l.kind == Bool && r.kind == Number) {
        // For example, "true + 2" is 3 and "false * 2.5" is -2.5.
        l.kind = Number;
        l.intValue = l.boolValue ? 1 : -1;
    } else if (l.kind == Bool && r.kind == Double) {
        l.kind = Double;
        l.doubleValue = l.boolValue ? 1.0 : -1.0;
    } else if (r.kind == Bool && l.kind == Number) {
        r.kind = Number;
        r.intValue = r.boolValue ? 1 : -1;
    } else if (r.kind == Bool && l.kind == Double) {
        r.kind = Double;
        r.doubleValue = r.boolValue ? 1.0 : -1.0;
    }

    // Both operands now have the same kind, so testing the left one is enough. Integers stay
    // integers: "7 / 2" is 3, while "7 / 2.0" is 3.5.
    if (l.kind == Number) {
        // 32-bit results only: an overflowing operation or a division by zero has no value,
        // so the verdict fails instead.
        int result = 0;
        switch (m_op) {
        case Add:
            // The builtin returns true when the exact sum does not fit: 2147483647 + 1 fails here
            // instead of wrapping around.
            if (__builtin_add_overflow(l.intValue, r.intValue, &result))
                return false;
            break;
        case Subtract:
            if (__builtin_sub_overflow(l.intValue, r.intValue, &result))
                return false;
            break;
        case Multiply:
            if (__builtin_mul_overflow(l.intValue, r.intValue, &result))
                return false;
            break;
        case Divide:
            // Dividing the smallest integer by -1 would give 2147483648, one more than an int can
            // hold.
            if (r.intValue == 0 || (l.intValue == std::numeric_limits<int>::min() && r.intValue == -1))
                return false;
            result = l.intValue / r.intValue;
            break;
        default:
            return false;
        }
        context.kind = Number;
        context.intValue = result;
        return true;
    }

    double result = 0;
    switch (m_op) {
    case Add:
        result = l.doubleValue + r.doubleValue;
        break;
    case Subtract:
        result = l.doubleValue - r.doubleValue;
        break;
    case Multiply:
        result = l.doubleValue * r.doubleValue;
        break;
    case Divide:
        result = l.doubleValue / r.doubleValue;
        break;
    default:
        return false;
    }
    context.kind = Double;
    context.doubleValue = result;
    return true;
}

ParseTreeBRACKETS::ParseTreeBRACKETS(Ptr inner)
    : m_inner(std::move(inner))
{
    setOperands(m_inner);
}

ParseTreeBRACKETS::~ParseTreeBRACKETS()
{
    releaseChild(m_inner);
}

// evaluateNode steps over brackets without computing them, so this serves the iterative walk,
// which treats them as ordinary nodes with one operand.
bool ParseTreeBRACKETS::compute(EvalContext &context, EvalContext *operands, int) const
{
    // The value passes through as it is.
    EvalContext &inner = operands[0];
    context.kind = inner.kind;
    // The operand is not read again after this call, so its string and lists can be moved instead
    // of copied.
    context.stringValue = std::move(inner.stringValue);
    context.intValue = inner.intValue;
    context.doubleValue = inner.doubleValue;
    context.boolValue = inner.boolValue;
    context.variantList = std::move(inner.variantList);
    context.stringList = std::move(inner.stringList);
    return true;
}

ParseTreeNOT::ParseTreeNOT(Ptr operand)
    : m_operand(std::move(operand))
{
    setOperands(m_operand);
}

ParseTreeNOT::~ParseTreeNOT()
{
    releaseChild(m_operand);
}

// Only a boolean can be negated; a number or a string fails the evaluation instead of being taken
// as true or false.
bool ParseTreeNOT::compute(EvalContext &context, EvalContext *operands, int) const
{
    bool value = false;
    if (!boolOperand(operands[0], &value))
        return false;
    setBool(context, !value);
    return true;
}

ParseTreeEXIST::ParseTreeEXIST(const QString &name)
    : m_name(name)
{
}

ParseTreeEXIST::~ParseTreeEXIST() = default;

// Unlike ParseTreeID, this succeeds for a missing property and yields false. A property whose type
// the language cannot represent still counts as existing.
bool ParseTreeEXIST::compute(EvalContext &context, EvalContext *, int) const
{
    setBool(context, context.propertyOf(m_name).isValid());
    return true;
}

ParseTreeID::ParseTreeID(const QString &name)
    : m_name(name)
{
}

ParseTreeID::~ParseTreeID() = default;

// The stored type decides the kind and nothing is converted: a property holding the string "5" is
// unequal to the number 5.
bool ParseTreeID::compute(EvalContext &context, EvalContext *, int) const
{
    const QVariant v = context.propertyOf(m_name);
    switch (v.userType()) {
    case QMetaType::QString:
        context.kind = String;
        context.stringValue = v.toString();
        return true;
    case QMetaType::Int:
        context.kind = Number;
        context.intValue = v.toInt();
        return true;
    case QMetaType::Bool:
        context.kind = Bool;
        context.boolValue = v.toBool();
        return true;
    case QMetaType::Double:
        context.kind = Double;
        context.doubleValue = v.toDouble();
        return true;
    case QMetaType::QVariantList:
        context.kind = VariantList;
        context.variantList = v.toList();
        return true;
    case QMetaType::QStringList:
        context.kind = StringList;
        context.stringList = v.toStringList();
        return true;
    default:
        // Invalid, unsigned, 64-bit, byte arrays, dates, maps...: the language has no such values.
        return false;
    }
}

ParseTreeSTRING::ParseTreeSTRING(const QString &value)
    : m_value(value)
{
}

ParseTreeSTRING::~ParseTreeSTRING() = default;

bool ParseTreeSTRING::compute(EvalContext &context, EvalContext *, int) const
{
    context.kind = String;
    context.stringValue = m_value;
    return true;
}

ParseTreeNUM::ParseTreeNUM(int value)
    : m_value(value)
{
}

// Such a literal keeps its place in the tree, so the constraint still parses, and the verdict
// fails only if evaluation reaches it. The 0 is a filler that compute does not read.
ParseTreeNUM *ParseTreeNUM::outOfRange()
{
    auto *node = new ParseTreeNUM(0);
    node->m_outOfRange = true;
    return node;
}

bool ParseTreeNUM::compute(EvalContext &context, EvalContext *, int) const
{
    if (m_outOfRange)
        return false;
    context.kind = Number;
    context.intValue = m_value;
    return true;
}

ParseTreeDOUBLE::ParseTreeDOUBLE(double value)
    : m_value(value)
{
}

// Works like the integer case. Long fractions end up here too: the digits of 1.0000000000 form the
// numerator 10000000000, which exceeds 32 bits.
ParseTreeDOUBLE *ParseTreeDOUBLE::outOfRange()
{
    auto *node = new ParseTreeDOUBLE(0);
    node->m_outOfRange = true;
    return node;
}

bool ParseTreeDOUBLE::compute(EvalContext &context, EvalContext *, int) const
{
    if (m_outOfRange)
        return false;
    context.kind = Double;
    context.doubleValue = m_value;
    return true;
}

ParseTreeBOOL::ParseTreeBOOL(bool value)
    : m_value(value)
{
}

bool ParseTreeBOOL::compute(EvalContext &context, EvalContext *, int) const
{
    setBool(context, m_value);
    return true;
}

// Where the candidate's value of name lies between the smallest (0) and the largest (1)
// value over all candidates; NaN when all values are equal.
static bool extremaPosition(EvalContext &context, const QString &name, double *position)
{
    const QVariant v = context.propertyOf(name);
    // Fails when the candidate lacks the property or it is not a number; otherwise the range is
    // ready in the cache afterwards.
    if (!v.isValid() || !context.initExtrema(name))
        return false;
    const Extrema e = context.extrema.value(name);
    if (v.userType() == QMetaType::Int && e.kind == ExtremaKind::Int) {
        // In 64 bits, so that values spanning the whole int range cannot overflow.
        const qint64 offset = qint64(v.toInt()) - e.intMin;
        // With values from 1 to 5, a candidate at 4 has offset 3 and span 4, hence position 0.75.
        // When all values are equal, both are 0 and the division is done in doubles, which yields
        // NaN instead of trapping.
        const qint64 span = qint64(e.intMax) - e.intMin;
        *position = double(offset) / double(span);
        return true;
    }
    if (v.userType() == QMetaType::Double && e.kind == ExtremaKind::Double) {
        *position = (v.toDouble() - e.doubleMin) / (e.doubleMax - e.doubleMin);
        return true;
    }
    return false;
}

ParseTreeMAX2::ParseTreeMAX2(const QString &name)
    : m_name(name)
{
}

ParseTreeMAX2::~ParseTreeMAX2() = default;

// Stretches the position from 0..1 to -1..1, so the largest value scores 1 and the smallest -1;
// position 0.75 gives 0.5. A NaN position stays NaN, so "==" and the orderings are false for it.
bool ParseTreeMAX2::compute(EvalContext &context, EvalContext *, int) const
{
    double a = 0;
    if (!extremaPosition(context, m_name, &a))
        return false;
    context.kind = Double;
    context.doubleValue = 2 * a - 1;
    return true;
}

ParseTreeMIN2::ParseTreeMIN2(const QString &name)
    : m_name(name)
{
}

ParseTreeMIN2::~ParseTreeMIN2() = default;

// The mirror image of "max": the smallest value scores 1, the largest -1, and position 0.75 gives
// -0.5.
bool ParseTreeMIN2::compute(EvalContext &context, EvalContext *, int) const
{
    double a = 0;
    if (!extremaPosition(context, m_name, &a))
        return false;
    context.kind = Double;
    context.doubleValue = 1 - 2 * a;
    return true;
}

// Levels of the tree evaluated by recursion before the rest is walked iteratively.
constexpr int MaxRecursionDepth = 64;

// Evaluates node with a stack of its own on the heap, for a subtree too deep to recurse into.
static bool evaluateIteratively(const ParseTreeBase *root, EvalContext &context)
{
    // One node being evaluated: its operands' values so far, and where its own value goes (an
    // operand of the node below it on the stack, or context for the first).
    struct Frame {
        Frame(const ParseTreeBase *node_, int parent_, int slot_, const EvalContext &model)
            : node(node_)
            , parent(parent_)
            , slot(slot_)
            , operands{model.child(), model.child()}
        {
        }
        const ParseTreeBase *node;
        // An index and not a pointer, because the frames move when the vector grows.
        int parent;
        int slot;
        // Counts operands begun, raised before an operand gets its frame. Once this frame is on
        // top again, the operands counted here are complete.
        int evaluated = 0;
        EvalContext operands[2];
    };
    std::vector<Frame> stack;
    stack.reserve(size_t(MaxRecursionDepth));
    // Parent -1 marks the first frame, whose value goes to the caller's context.
    stack.emplace_back(root, -1, 0, context);
    while (!stack.empty()) {
        const int top = int(stack.size()) - 1;
        Frame &frame = stack.back();
        const int count = frame.node->operandCount();
        // The same test as in evaluateNode. The two must agree, or a constraint would
        // short-circuit differently depending on its depth.
        if (frame.evaluated < count && !(frame.evaluated == 1 && frame.node->decidedBy(frame.operands[0]))) {
            // The slot is taken and the counter raised before the push, after which frame may
            // refer to freed memory.
            const int slot = frame.evaluated++;
            const ParseTreeBase *next = frame.node->operand(slot);
            stack.emplace_back(next, top, slot, context); // may move frame
            continue;
        }
        // Nothing is pushed between here and the pop, so this reference into the stack stays valid
        // while compute writes through it.
        EvalContext &target = frame.parent < 0 ? context : stack[size_t(frame.parent)].operands[frame.slot];
        if (!frame.node->compute(target, frame.operands, frame.evaluated))
            return false;
        stack.pop_back();
    }
    return true;
}

// Real constraints are a few levels deep, and recursing costs them no allocation. Deeper than
// this, the rest of a subtree is evaluated iteratively, so that the stack a thread needs stays
// the same for any tree.
static bool evaluateNode(const ParseTreeBase *node, EvalContext &context, int depth)
{
    // Brackets only group: their value is their operand's.
    while (typeid(*node) == typeid(ParseTreeBRACKETS))
        node = node->operand(0);
    const int count = node->operandCount();
    // Leaves are computed directly at any depth, without building operand contexts.
    if (count == 0)
        return node->compute(context, nullptr, 0);
    // Depth counts operand levels; brackets stepped over above do not add to it.
    if (depth >= MaxRecursionDepth)
        return evaluateIteratively(node, context);
    EvalContext operands[2] = {context.child(), context.child()};
    int evaluated = 0;
    while (evaluated < count && !(evaluated == 1 && node->decidedBy(operands[0]))) {
        // A failed operand fails each node above it, "or" included: for a candidate without
        // Missing, "Missing == 1 or true" gives -1, although the right side is true.
        if (!evaluateNode(node->operand(evaluated), operands[evaluated], depth + 1))
            return false;
        ++evaluated;
    }
    return node->compute(context, operands, evaluated);
}

bool ParseTreeBase::evaluate(EvalContext &context) const
{
    return evaluateNode(this, context, 0);
}

int matchesConstraint(const ParseTreeBase *tree, const CandidateProperties &candidates)
{
    if (!tree)
        return 1;
    // The cache lasts for one verdict. It must not be kept for the next candidate, because the
    // plugin filter shrinks the offers between verdicts and the ranges change with them.
    QMap<QString, Extrema> extrema;
    EvalContext context(&candidates, extrema);
    // A constraint whose value is not a boolean fails as well: "2 + 3" evaluates to 5 and gives
    // -1.
    if (!tree->evaluate(context) || context.kind != Bool)
        return -1;
    return context.boolValue ? 1 : 0;
}
} // namespace VTraderParse
