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
// Judges one candidate against a parsed constraint by evaluating its tree recursively.
// matchesConstraint creates the root context and an extrema cache, each node evaluates its
// operands in child contexts that share both the candidates and that cache, and the typed result
// is written back into the context the caller passed in. A false return from any evaluation that
// is reached travels up to the root and becomes -1, which is distinct from a constraint that is
// merely not satisfied. Destruction takes its own path: nodes with children pass them to
// releaseChild, which frees them in a loop through a per-thread list.
CandidateProperties::~CandidateProperties() = default;

// Nodes hand their children to a list instead of destroying them in their own destructor; the
// outermost release drains it in a loop. A tree thousands of levels deep is thus freed without
// thousands of nested destructor frames. The list lives on the outermost caller's stack, so
// nothing of it outlives the call, whatever the order in which a thread's objects are destroyed.
using PendingRelease = QVarLengthArray<ParseTreeBase::Ptr, 32>;
// Set only while an outermost releaseChild is draining on this thread, which is how nested calls
// tell that they must queue. It is per thread so that trees freed on different threads never touch
// each other's list.
static thread_local PendingRelease *t_pendingRelease = nullptr;

void ParseTreeBase::releaseChild(Ptr &child)
{
    // A child that is already null is neither queued nor drained.
    if (!child)
        return;
    if (t_pendingRelease) {
        // Moving leaves the member null, so its own destructor, which runs right after the node's
        // destructor body, has nothing left to free and cannot recurse.
        t_pendingRelease->append(std::move(child));
        return;
    }
    // No release is running on this thread, so this call is the outermost. For a chain A -> B ->
    // C, dropping A queues B, the loop drops B, which queues C, and the next round drops C; the
    // stack never holds more than one such node destructor at a time.
    PendingRelease pending;
    t_pendingRelease = &pending;
    child.reset(); // appends the children of a node that dies here
    while (!pending.isEmpty()) {
        // The pointer is taken out of the list before it is dropped, because the reset may run a
        // destructor that appends to the same list and reallocates its storage. If the node is
        // still shared elsewhere, the reset only gives up one reference.
        Ptr last = std::move(pending.last());
        pending.removeLast();
        last.reset();
    }
    // The list is about to leave scope; a pointer left behind would make the next release on this
    // thread append to a dead object.
    t_pendingRelease = nullptr;
}

ParseTreeBase::~ParseTreeBase() = default;

bool fuzzyEqual(double a, double b)
{
    // The difference is scaled instead of dividing by an operand, so zero needs no special case.
    // For 1.0 and 1.0 + 1e-13 the left side is about 0.1 and the right side 1, hence equal; for 0
    // and 1e-300 the right side is 0, hence different.
    return std::fabs(a - b) * 1000000000000. <= qMin(std::fabs(a), std::fabs(b));
}

// Greedy scan: the cursor moves on at each match and success comes when it reaches the end of the
// pattern. "ac" is found in "abc", while "ca" is not, since no "a" follows the "c".
bool isSubsequence(const QString &pattern, const QString &text, Qt::CaseSensitivity cs)
{
    // This check must come first, because the loop dereferences the cursor before comparing it
    // with the end.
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

// The context owns neither the candidates nor the map and refers to both, so they must outlive it
// and every child made from it.
EvalContext::EvalContext(const CandidateProperties *candidates_, QMap<QString, Extrema> &extrema_)
    : candidates(candidates_)
    , extrema(extrema_)
{
}

QVariant EvalContext::propertyOf(const QString &name) const
{
    // Without candidates every property reads as invalid, so an existence test gives false and
    // reading an identifier fails.
    return candidates ? candidates->property(name) : QVariant();
}

static bool isNumericVariant(const QVariant &v)
{
    // Only these two exact types count; a 64-bit or unsigned integer is not numeric here, in line
    // with what ParseTreeID accepts.
    return v.userType() == QMetaType::Int || v.userType() == QMetaType::Double;
}

bool EvalContext::initExtrema(const QString &name)
{
    // The judged candidate's own value decides whether the extrema are kept as int or as double;
    // the values of the other candidates are converted to that type below.
    const QVariant v = propertyOf(name);
    if (!v.isValid() || !isNumericVariant(v))
        return false;
    const auto cached = extrema.constFind(name);
    // An entry still in a pending state records that no valid value was found, so a repeated
    // lookup fails without scanning the candidates again.
    if (cached != extrema.constEnd())
        return cached->kind == ExtremaKind::Int || cached->kind == ExtremaKind::Double;

    Extrema e;
    e.kind = v.userType() == QMetaType::Int ? ExtremaKind::PendingInt : ExtremaKind::PendingDouble;
    const QVariantList values = candidates ? candidates->allValues(name) : QVariantList();
    for (const QVariant &w : values) {
        if (!w.isValid())
            continue;
        switch (e.kind) {
        case ExtremaKind::PendingInt:
            // The first valid value seeds both ends and leaves the pending state. Otherwise the
            // zero defaults would count as data: for 5, 9, 7 the minimum would come out as 0
            // instead of 5.
            e.kind = ExtremaKind::Int;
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
    // Stored even when still pending, so allValues is asked at most once per name for each cache.
    extrema.insert(name, e);
    return e.kind == ExtremaKind::Int || e.kind == ExtremaKind::Double;
}

// Evaluates node into a fresh operand context and requires a boolean outcome.
static bool evaluateBool(const ParseTreeBase *node, const EvalContext &parent, bool *value)
{
    // The child lies one level deeper, which is what the depth limit counts, and keeps the
    // operand's value away from the parent's result.
    EvalContext c = parent.child();
    if (!node->evaluate(c) || c.kind != Bool)
        return false;
    *value = c.boolValue;
    return true;
}

static void setBool(EvalContext &context, bool value)
{
    context.kind = Bool;
    context.boolValue = value;
}

ParseTreeOR::ParseTreeOR(Ptr left, Ptr right)
    : m_left(std::move(left))
    , m_right(std::move(right))
{
}

ParseTreeOR::~ParseTreeOR()
{
    releaseChild(m_left);
    releaseChild(m_right);
}

// Stops at the first true alternative, so later ones are not evaluated and cannot make the verdict
// fail. Failure is not treated as false: an alternative that fails before a true one is found
// fails the whole node.
bool ParseTreeOR::evaluate(EvalContext &context) const
{
    // The root has depth 0 and each operand one more, so nodes with operands work at depths 0 to
    // 399. Leaves do not check the limit, as they recurse no further.
    if (context.depth >= MaxEvaluationDepth)
        return false;
    // "or" groups to the right, so a long chain of alternatives is a long right spine: walk it
    // in a loop rather than one call deeper per alternative.
    const ParseTreeBase *node = this;
    // The exact type is compared, which makes the static_cast below valid. Each alternative is
    // evaluated from the same context, so the length of the chain uses up no depth; a bracketed
    // "or" is a different node type and recurses normally.
    while (typeid(*node) == typeid(ParseTreeOR)) {
        const auto *alternative = static_cast<const ParseTreeOR *>(node);
        bool value = false;
        if (!evaluateBool(alternative->m_left.data(), context, &value))
            return false;
        if (value) {
            setBool(context, true);
            return true;
        }
        node = alternative->m_right.data();
    }
    // The node that ends the spine is the last alternative and decides the result alone.
    bool value = false;
    if (!evaluateBool(node, context, &value))
        return false;
    setBool(context, value);
    return true;
}

ParseTreeAND::ParseTreeAND(Ptr left, Ptr right)
    : m_left(std::move(left))
    , m_right(std::move(right))
{
}

ParseTreeAND::~ParseTreeAND()
{
    releaseChild(m_left);
    releaseChild(m_right);
}

// The first false condition settles the result and the rest are skipped, so order matters. Testing
// that a property exists before comparing it gives a plain false when it is missing; the reverse
// order reads the missing property first and fails the verdict.
bool ParseTreeAND::evaluate(EvalContext &context) const
{
    if (context.depth >= MaxEvaluationDepth)
        return false;
    // Like "or": a chain of conditions is a right spine, walked in a loop.
    const ParseTreeBase *node = this;
    while (typeid(*node) == typeid(ParseTreeAND)) {
        const auto *condition = static_cast<const ParseTreeAND *>(node);
        bool value = false;
        if (!evaluateBool(condition->m_left.data(), context, &value))
            return false;
        if (!value) {
            setBool(context, false);
            return true;
        }
        node = condition->m_right.data();
    }
    bool value = false;
    if (!evaluateBool(node, context, &value))
        return false;
    setBool(context, value);
    return true;
}

ParseTreeCMP::ParseTreeCMP(Ptr left, Ptr right, int op)
    : m_left(std::move(left))
    , m_right(std::move(right))
    , m_op(op)
{
}

ParseTreeCMP::~ParseTreeCMP()
{
    releaseChild(m_left);
    releaseChild(m_right);
}

// Handles the four ordering operators only; equality is decided by the caller, since its meaning
// depends on the kind.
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

// Both operands are evaluated, then brought to a common kind if one is an int and the other a
// double. What remains is compared per kind, with ordering operators returning early and the
// equality operators sharing the exit at the end.
bool ParseTreeCMP::evaluate(EvalContext &context) const
{
    if (context.depth >= MaxEvaluationDepth)
        return false;
    EvalContext l = context.child();
    if (!m_left->evaluate(l))
        return false;
    EvalContext r = context.child();
    if (!m_right->evaluate(r))
        return false;

    // Every 32-bit int is exactly representable as a double, so widening loses nothing: 3 and 3.0
    // compare equal.
    if (l.kind == Number && r.kind == Double) {
        l.kind = Double;
        l.doubleValue = l.intValue;
    } else if (l.kind == Double && r.kind == Number) {
        r.kind = Double;
        r.doubleValue = r.intValue;
    }

    const bool equality = m_op == Equal || m_op == EqualIgnoringCase;
    const bool inequality = m_op == NotEqual || m_op == NotEqualIgnoringCase;
    // Operands of different kinds are unequal rather than an error: a string against a number
    // gives true for the two "not equal" operators and false for all others. Booleans are not
    // converted here, so true does not equal 1.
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
        // Equality is tolerant while the ordering above is exact, so two doubles within the
        // tolerance count as equal and one can still be less than the other.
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
    // Ordering operators have all returned by now, so an operator that is not an equality must be
    // an inequality.
    setBool(context, equality ? same : !same);
    return true;
}

ParseTreeIN::ParseTreeIN(Ptr left, Ptr right, bool caseSensitive)
    : m_left(std::move(left))
    , m_right(std::move(right))
    , m_caseSensitive(caseSensitive)
{
}

ParseTreeIN::~ParseTreeIN()
{
    releaseChild(m_left);
    releaseChild(m_right);
}

// Tests membership in a list property. The operand's kind must suit the list, since no int to
// double conversion takes place: 3 in a list of ints is looked up, 3 in a list of doubles fails.
bool ParseTreeIN::evaluate(EvalContext &context) const
{
    if (context.depth >= MaxEvaluationDepth)
        return false;
    EvalContext l = context.child();
    if (!m_left->evaluate(l))
        return false;
    EvalContext r = context.child();
    if (!m_right->evaluate(r))
        return false;

    // The first element stands for the type of the whole list; later elements of another type are
    // passed over. An empty list suits either numeric kind and yields false rather than a failure.
    if (l.kind == Number && r.kind == VariantList
        && (r.variantList.isEmpty() || r.variantList.constFirst().userType() == QMetaType::Int)) {
        bool found = false;
        for (const QVariant &v : qAsConst(r.variantList)) {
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
            // Uses the same tolerance as the equality operators, so "in" and "==" agree on
            // doubles.
            if (v.userType() == QMetaType::Double && fuzzyEqual(v.toDouble(), l.doubleValue)) {
                found = true;
                break;
            }
        }
        setBool(context, found);
        return true;
    }
    if (l.kind == String && r.kind == StringList) {
        // Matches whole entries, not parts of them: "ab" is not in a list holding only "abc".
        setBool(context, r.stringList.contains(l.stringValue, m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive));
        return true;
    }
    // A mismatch between operand and list fails the verdict, unlike a comparison of different
    // kinds, which has a result.
    return false;
}

// Both operands of a text match must be strings.
static bool evaluateStrings(const ParseTreeBase *left, const ParseTreeBase *right, const EvalContext &parent, QString *a, QString *b)
{
    // The right operand is not evaluated once the left one has failed or is not a string. The
    // outputs are written only on success.
    EvalContext l = parent.child();
    if (!left->evaluate(l) || l.kind != String)
        return false;
    EvalContext r = parent.child();
    if (!right->evaluate(r) || r.kind != String)
        return false;
    *a = std::move(l.stringValue);
    *b = std::move(r.stringValue);
    return true;
}

ParseTreeMATCH::ParseTreeMATCH(Ptr left, Ptr right, bool caseSensitive)
    : m_left(std::move(left))
    , m_right(std::move(right))
    , m_caseSensitive(caseSensitive)
{
}

ParseTreeMATCH::~ParseTreeMATCH()
{
    releaseChild(m_left);
    releaseChild(m_right);
}

bool ParseTreeMATCH::evaluate(EvalContext &context) const
{
    if (context.depth >= MaxEvaluationDepth)
        return false;
    QString needle;
    QString haystack;
    if (!evaluateStrings(m_left.data(), m_right.data(), context, &needle, &haystack))
        return false;
    // The left operand is sought inside the right one. An empty needle is found at position 0 and
    // so matches any text, whereas an empty pattern never matches as a subsequence.
    setBool(context, haystack.indexOf(needle, 0, m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) != -1);
    return true;
}

ParseTreeSubsequenceMATCH::ParseTreeSubsequenceMATCH(Ptr left, Ptr right, bool caseSensitive)
    : m_left(std::move(left))
    , m_right(std::move(right))
    , m_caseSensitive(caseSensitive)
{
}

ParseTreeSubsequenceMATCH::~ParseTreeSubsequenceMATCH()
{
    releaseChild(m_left);
    releaseChild(m_right);
}

bool ParseTreeSubsequenceMATCH::evaluate(EvalContext &context) const
{
    if (context.depth >= MaxEvaluationDepth)
        return false;
    QString pattern;
    QString text;
    if (!evaluateStrings(m_left.data(), m_right.data(), context, &pattern, &text))
        return false;
    setBool(context, isSubsequence(pattern, text, m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive));
    return true;
}

ParseTreeCALC::ParseTreeCALC(Ptr left, Ptr right, int op)
    : m_left(std::move(left))
    , m_right(std::move(right))
    , m_op(op)
{
}

ParseTreeCALC::~ParseTreeCALC()
{
    releaseChild(m_left);
    releaseChild(m_right);
}

static bool isArithmetic(int kind)
{
    return kind == Double || kind == Number || kind == Bool;
}

// Converts mixed operands to one kind, then calculates in int or in double. Two ints stay int, and
// a double on either side makes the result a double.
bool ParseTreeCALC::evaluate(EvalContext &context) const
{
    if (context.depth >= MaxEvaluationDepth)
        return false;
    EvalContext l = context.child();
    if (!m_left->evaluate(l))
        return false;
    EvalContext r = context.child();
    if (!m_right->evaluate(r))
        return false;
    // Two booleans are refused because neither supplies a numeric kind for the other to adopt.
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
        // The boolean takes on the kind of its partner: 5 + true is 6, 5 + false is 4, and 2.5 *
        // false is -2.5.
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

    // Both operands have the same kind from here on, so testing the left one is enough.
    if (l.kind == Number) {
        // 32-bit results only: an overflowing operation or a division by zero has no value,
        // so the verdict fails instead.
        int result = 0;
        switch (m_op) {
        case Add:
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
            // The second case is the one int quotient that does not fit: -2147483648 / -1 would be
            // 2147483648.
            if (r.intValue == 0 || (l.intValue == std::numeric_limits<int>::min() && r.intValue == -1))
                return false;
            // Integer division drops the fraction toward zero, so 7 / 2 is 3 and -7 / 2 is -3.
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
}

ParseTreeBRACKETS::~ParseTreeBRACKETS()
{
    releaseChild(m_inner);
}

// Passes on whatever kind the inner node yields, so brackets work around arithmetic as well as
// conditions.
bool ParseTreeBRACKETS::evaluate(EvalContext &context) const
{
    if (context.depth >= MaxEvaluationDepth)
        return false;
    // The inner node writes straight into the caller's context instead of a child, so the level is
    // counted by hand and taken back afterwards, on failure too.
    ++context.depth;
    const bool ok = m_inner->evaluate(context);
    --context.depth;
    return ok;
}

ParseTreeNOT::ParseTreeNOT(Ptr operand)
    : m_operand(std::move(operand))
{
}

ParseTreeNOT::~ParseTreeNOT()
{
    releaseChild(m_operand);
}

bool ParseTreeNOT::evaluate(EvalContext &context) const
{
    if (context.depth >= MaxEvaluationDepth)
        return false;
    bool value = false;
    // A non-boolean operand fails the verdict; numbers and strings are not read as true or false.
    if (!evaluateBool(m_operand.data(), context, &value))
        return false;
    setBool(context, !value);
    return true;
}

ParseTreeEXIST::ParseTreeEXIST(const QString &name)
    : m_name(name)
{
}

ParseTreeEXIST::~ParseTreeEXIST() = default;

bool ParseTreeEXIST::evaluate(EvalContext &context) const
{
    // Only validity matters, so a property of a type that ParseTreeID cannot read still exists.
    // This node never fails.
    setBool(context, context.propertyOf(m_name).isValid());
    return true;
}

ParseTreeID::ParseTreeID(const QString &name)
    : m_name(name)
{
}

ParseTreeID::~ParseTreeID() = default;

// Maps the exact stored type to a value kind without converting; a string holding digits stays a
// string. A missing property lands in the default case and fails.
bool ParseTreeID::evaluate(EvalContext &context) const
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

bool ParseTreeSTRING::evaluate(EvalContext &context) const
{
    context.kind = String;
    context.stringValue = m_value;
    return true;
}

ParseTreeNUM::ParseTreeNUM(int value)
    : m_value(value)
{
}

// The node returned has no owner yet, so the caller must put it into a Ptr. Its value of 0 is only
// a filler; isOutOfRange distinguishes it from a real 0.
ParseTreeNUM *ParseTreeNUM::outOfRange()
{
    auto *node = new ParseTreeNUM(0);
    node->m_outOfRange = true;
    return node;
}

bool ParseTreeNUM::evaluate(EvalContext &context) const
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

ParseTreeDOUBLE *ParseTreeDOUBLE::outOfRange()
{
    // As with ParseTreeNUM, 0 is a filler that evaluation never returns, because the flag is
    // tested first.
    auto *node = new ParseTreeDOUBLE(0);
    node->m_outOfRange = true;
    return node;
}

bool ParseTreeDOUBLE::evaluate(EvalContext &context) const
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

bool ParseTreeBOOL::evaluate(EvalContext &context) const
{
    setBool(context, m_value);
    return true;
}

// Where the candidate's value of name lies between the smallest (0) and the largest (1)
// value over all candidates; NaN when all values are equal.
static bool extremaPosition(EvalContext &context, const QString &name, double *position)
{
    const QVariant v = context.propertyOf(name);
    // initExtrema must succeed before the cache is read below; value() on an absent name would
    // give a default entry of zeros.
    if (!v.isValid() || !context.initExtrema(name))
        return false;
    const Extrema e = context.extrema.value(name);
    if (v.userType() == QMetaType::Int && e.kind == ExtremaKind::Int) {
        // In 64 bits, so that values spanning the whole int range cannot overflow.
        const qint64 offset = qint64(v.toInt()) - e.intMin;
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

// Stretches the position from 0..1 to -1..1, with the largest value at 1. With extrema 10 and 30,
// a value of 15 lies at 0.25 and gives -0.5.
bool ParseTreeMAX2::evaluate(EvalContext &context) const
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

// Mirror image of ParseTreeMAX2, with the smallest value at 1: the same position of 0.25 gives
// 0.5.
bool ParseTreeMIN2::evaluate(EvalContext &context) const
{
    double a = 0;
    if (!extremaPosition(context, m_name, &a))
        return false;
    context.kind = Double;
    context.doubleValue = 1 - 2 * a;
    return true;
}

int matchesConstraint(const ParseTreeBase *tree, const CandidateProperties &candidates)
{
    if (!tree)
        return 1;
    // Extrema depend on the set of candidates, so each verdict starts with an empty cache. It is
    // declared before the context, which keeps a reference to it.
    QMap<QString, Extrema> extrema;
    EvalContext context(&candidates, extrema);
    // The root must yield a boolean: a constraint that is just a number or a string evaluates
    // without error but still gives -1.
    if (!tree->evaluate(context) || context.kind != Bool)
        return -1;
    return context.boolValue ? 1 : 0;
}
} // namespace VTraderParse
