// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Parse tree of the constraint language and its evaluation against one candidate.
// Private: not installed, may change without notice.
#ifndef VTRADERPARSETREE_P_H
#define VTRADERPARSETREE_P_H

#include "vservice_export.h"

#include <QExplicitlySharedDataPointer>
#include <QMap>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace VTraderParse
{
class EvalContext;

enum ValueKind {
    KindUnset = 0,
    String = 1,
    Double = 2,
    Number = 3,
    Bool = 4,
    StringList = 5,
    VariantList = 6,
};

enum CompareOperator {
    Equal = 1,
    NotEqual = 2,
    GreaterOrEqual = 3,
    LessOrEqual = 4,
    Less = 5,
    Greater = 6,
    EqualIgnoringCase = 7,
    NotEqualIgnoringCase = 8,
};

enum CalcOperator {
    Add = 1,
    Subtract = 2,
    Multiply = 3,
    Divide = 4,
};

enum class ExtremaKind {
    PendingInt = 1,
    PendingDouble = 2,
    Double = 3,
    Int = 4,
};

// Smallest and largest value of one property over all candidates of a verdict.
struct Extrema {
    ExtremaKind kind = ExtremaKind::PendingInt;
    int intMax = 0;
    int intMin = 0;
    double doubleMax = 0;
    double doubleMin = 0;
};

// The candidates of one verdict: the one being judged and all of them, seen only through
// their properties. Services and plugins each provide one of these.
class CandidateProperties
{
public:
    virtual ~CandidateProperties();
    // The property of the candidate being judged; invalid when it has none.
    virtual QVariant property(const QString &name) const = 0;
    // The property of every candidate, in list order; candidates that cannot carry
    // properties at all contribute nothing.
    virtual QVariantList allValues(const QString &name) const = 0;
};

class ParseTreeBase : public QSharedData
{
public:
    using Ptr = QExplicitlySharedDataPointer<ParseTreeBase>;
    virtual ~ParseTreeBase();
    // True on success with the result in context; false makes the whole verdict fail. Any tree the
    // parser builds (a sum of thousands of terms is thousands of levels deep) evaluates on any
    // thread: below a few levels the tree is walked with a stack of its own on the heap.
    bool evaluate(EvalContext &context) const;

    // The operands evaluated before this node, in order: at most two.
    int operandCount() const { return m_operandCount; }
    const ParseTreeBase *operand(int index) const { return m_operands[index]; }
    // Whether the first operand's value decides this node, so that the second is not evaluated.
    virtual bool decidedBy(const EvalContext &first) const
    {
        Q_UNUSED(first);
        return false;
    }
    // This node's value from its operands, of which the first evaluated ones are given.
    virtual bool compute(EvalContext &context, EvalContext *operands, int evaluated) const = 0;

protected:
    ParseTreeBase() = default;
    // Hands a child over for destruction without recursing, so that a deeply nested tree
    // is freed with constant stack use on any thread.
    static void releaseChild(Ptr &child);
    // Names the operands, which the node owns, for evaluation.
    void setOperands(const Ptr &first, const Ptr &second = Ptr())
    {
        m_operands[0] = first.data();
        m_operands[1] = second.data();
        m_operandCount = second ? 2 : 1;
    }

private:
    const ParseTreeBase *m_operands[2] = {};
    int m_operandCount = 0;
};

// A node of two operands, which it owns; they are evaluated in order.
class ParseTreeBinary : public ParseTreeBase
{
public:
    ~ParseTreeBinary() override;
    const ParseTreeBase *left() const { return m_left.data(); }
    const ParseTreeBase *right() const { return m_right.data(); }

protected:
    ParseTreeBinary(Ptr left, Ptr right);

private:
    Ptr m_left;
    Ptr m_right;
};

class ParseTreeOR : public ParseTreeBinary
{
public:
    ParseTreeOR(Ptr left, Ptr right);
    bool decidedBy(const EvalContext &first) const override;
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
};

class ParseTreeAND : public ParseTreeBinary
{
public:
    ParseTreeAND(Ptr left, Ptr right);
    bool decidedBy(const EvalContext &first) const override;
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
};

class ParseTreeCMP : public ParseTreeBinary
{
public:
    ParseTreeCMP(Ptr left, Ptr right, int op);
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    int op() const { return m_op; }

private:
    int m_op;
};

class ParseTreeIN : public ParseTreeBinary
{
public:
    // right is always a ParseTreeID.
    ParseTreeIN(Ptr left, Ptr right, bool caseSensitive);
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    bool caseSensitive() const { return m_caseSensitive; }

private:
    bool m_caseSensitive;
};

class ParseTreeMATCH : public ParseTreeBinary
{
public:
    ParseTreeMATCH(Ptr left, Ptr right, bool caseSensitive);
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    bool caseSensitive() const { return m_caseSensitive; }

private:
    bool m_caseSensitive;
};

class ParseTreeSubsequenceMATCH : public ParseTreeBinary
{
public:
    ParseTreeSubsequenceMATCH(Ptr left, Ptr right, bool caseSensitive);
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    bool caseSensitive() const { return m_caseSensitive; }

private:
    bool m_caseSensitive;
};

class ParseTreeCALC : public ParseTreeBinary
{
public:
    ParseTreeCALC(Ptr left, Ptr right, int op);
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    int op() const { return m_op; }

private:
    int m_op;
};

class ParseTreeBRACKETS : public ParseTreeBase
{
public:
    explicit ParseTreeBRACKETS(Ptr inner);
    ~ParseTreeBRACKETS() override;
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    const ParseTreeBase *inner() const { return m_inner.data(); }

private:
    Ptr m_inner;
};

class ParseTreeNOT : public ParseTreeBase
{
public:
    explicit ParseTreeNOT(Ptr operand);
    ~ParseTreeNOT() override;
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    const ParseTreeBase *operand() const { return m_operand.data(); }

private:
    Ptr m_operand;
};

class ParseTreeEXIST : public ParseTreeBase
{
public:
    explicit ParseTreeEXIST(const QString &name);
    ~ParseTreeEXIST() override;
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    QString name() const { return m_name; }

private:
    QString m_name;
};

class ParseTreeID : public ParseTreeBase
{
public:
    explicit ParseTreeID(const QString &name);
    ~ParseTreeID() override;
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    QString name() const { return m_name; }

private:
    QString m_name;
};

class ParseTreeSTRING : public ParseTreeBase
{
public:
    explicit ParseTreeSTRING(const QString &value);
    ~ParseTreeSTRING() override;
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    QString value() const { return m_value; }

private:
    QString m_value;
};

class ParseTreeNUM : public ParseTreeBase
{
public:
    explicit ParseTreeNUM(int value);
    // A literal that does not fit in 32 bits: it parses, but every evaluation of it fails.
    static ParseTreeNUM *outOfRange();
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    int value() const { return m_value; }
    bool isOutOfRange() const { return m_outOfRange; }

private:
    int m_value;
    bool m_outOfRange = false;
};

class ParseTreeDOUBLE : public ParseTreeBase
{
public:
    explicit ParseTreeDOUBLE(double value);
    // A literal whose digits do not fit in 32 bits: it parses, but every evaluation of it fails.
    static ParseTreeDOUBLE *outOfRange();
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    double value() const { return m_value; }
    bool isOutOfRange() const { return m_outOfRange; }

private:
    double m_value;
    bool m_outOfRange = false;
};

class ParseTreeBOOL : public ParseTreeBase
{
public:
    explicit ParseTreeBOOL(bool value);
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    bool value() const { return m_value; }

private:
    bool m_value;
};

class ParseTreeMAX2 : public ParseTreeBase
{
public:
    explicit ParseTreeMAX2(const QString &name);
    ~ParseTreeMAX2() override;
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    QString name() const { return m_name; }

private:
    QString m_name;
};

class ParseTreeMIN2 : public ParseTreeBase
{
public:
    explicit ParseTreeMIN2(const QString &name);
    ~ParseTreeMIN2() override;
    bool compute(EvalContext &context, EvalContext *operands, int evaluated) const override;
    QString name() const { return m_name; }

private:
    QString m_name;
};

// The value a node computes, and what it may read while computing it.
class EvalContext
{
public:
    EvalContext(const CandidateProperties *candidates, QMap<QString, Extrema> &extrema);
    // A context for an operand: same candidates and extrema cache, no value yet.
    EvalContext child() const { return EvalContext(candidates, extrema); }

    QVariant propertyOf(const QString &name) const;
    // Fills the extrema cache for name; false when the property is not numeric.
    bool initExtrema(const QString &name);

    QString stringValue;
    int intValue = 0;
    double doubleValue = 0;
    bool boolValue = false;
    QVariantList variantList;
    QStringList stringList;
    int kind = KindUnset;
    const CandidateProperties *candidates;
    QMap<QString, Extrema> &extrema;
};

// 1 when the candidate satisfies the tree, 0 when not, -1 when evaluation fails.
// A null tree is satisfied by every candidate.
int matchesConstraint(const ParseTreeBase *tree, const CandidateProperties &candidates);

// Whether the units of pattern appear in text in order, possibly with gaps; false for an empty pattern.
bool isSubsequence(const QString &pattern, const QString &text, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// The double equality of the language: relative difference of at most 1e-12, so only 0 equals 0.
bool fuzzyEqual(double a, double b);
} // namespace VTraderParse

#endif
