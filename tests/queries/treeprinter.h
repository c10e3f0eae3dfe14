// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes a constraint tree as a compact prefix expression, so tests can compare whole trees.
#ifndef TREEPRINTER_H
#define TREEPRINTER_H

#include "vtraderparsetree_p.h"

#include <QString>

namespace TreePrinter
{
using namespace VTraderParse;

// Turns a parsed constraint tree into one line of text by walking it recursively. print() tests
// the node's class, takes the text of its children and puts the operator in front, with
// compareText() and calcText() supplying the operator's spelling. No function here keeps state or
// reports an error: an operator or node that is not recognised becomes a marker starting with a
// question mark, which then shows up in the compared text.
inline QString compareText(int op)
{
    switch (op) {
    case Equal:
        return QStringLiteral("==");
    case NotEqual:
        return QStringLiteral("!=");
    case GreaterOrEqual:
        return QStringLiteral(">=");
    case LessOrEqual:
        return QStringLiteral("<=");
    case Less:
        return QStringLiteral("<");
    case Greater:
        return QStringLiteral(">");
    case EqualIgnoringCase:
        return QStringLiteral("=~");
    case NotEqualIgnoringCase:
        return QStringLiteral("!~");
    }
    // Reached for an operator value that has no case above, since the switch has no default.
    return QStringLiteral("?cmp");
}

inline QString calcText(int op)
{
    switch (op) {
    case Add:
        return QStringLiteral("+");
    case Subtract:
        return QStringLiteral("-");
    case Multiply:
        return QStringLiteral("*");
    case Divide:
        return QStringLiteral("/");
    }
    return QStringLiteral("?calc");
}

// "" for a null tree; (op left right) for binary nodes; names bare, strings in quotes.
inline QString print(const ParseTreeBase *node)
{
    // Also ends the recursion for a missing child, so a binary node without a left side prints two
    // spaces in a row, as in "(or  b)".
    if (!node)
        return QString();
    // Calls print() again for both sides, so nesting depth in the text follows the depth of the
    // tree.
    auto bin = [](const QString &op, const ParseTreeBase *l, const ParseTreeBase *r) {
        return QLatin1Char('(') + op + QLatin1Char(' ') + print(l) + QLatin1Char(' ') + print(r) + QLatin1Char(')');
    };
    // dynamic_cast also accepts derived classes, so a node class derived from another one in this
    // chain must be tested before its base.
    if (auto n = dynamic_cast<const ParseTreeOR *>(node))
        return bin(QStringLiteral("or"), n->left(), n->right());
    if (auto n = dynamic_cast<const ParseTreeAND *>(node))
        return bin(QStringLiteral("and"), n->left(), n->right());
    if (auto n = dynamic_cast<const ParseTreeCMP *>(node))
        return bin(compareText(n->op()), n->left(), n->right());
    if (auto n = dynamic_cast<const ParseTreeIN *>(node)) {
        // The right side of an "in" node has to be a name; for anything else the marker replaces
        // the whole node and neither side is printed.
        if (!dynamic_cast<const ParseTreeID *>(n->right()))
            return QStringLiteral("?in-without-id");
        // A leading tilde marks the variant that ignores case, as it does for the matches below.
        return bin(n->caseSensitive() ? QStringLiteral("in") : QStringLiteral("~in"), n->left(), n->right());
    }
    if (auto n = dynamic_cast<const ParseTreeMATCH *>(node))
        return bin(n->caseSensitive() ? QStringLiteral("~") : QStringLiteral("~~"), n->left(), n->right());
    if (auto n = dynamic_cast<const ParseTreeSubsequenceMATCH *>(node))
        return bin(n->caseSensitive() ? QStringLiteral("subseq") : QStringLiteral("~subseq"), n->left(), n->right());
    if (auto n = dynamic_cast<const ParseTreeCALC *>(node))
        return bin(calcText(n->op()), n->left(), n->right());
    // Braces keep explicit brackets visible: around (or a b) they give {(or a b)}.
    if (auto n = dynamic_cast<const ParseTreeBRACKETS *>(node))
        return QStringLiteral("{") + print(n->inner()) + QStringLiteral("}");
    if (auto n = dynamic_cast<const ParseTreeNOT *>(node))
        return QStringLiteral("(not ") + print(n->operand()) + QLatin1Char(')');
    if (auto n = dynamic_cast<const ParseTreeEXIST *>(node))
        return QStringLiteral("(exist ") + n->name() + QLatin1Char(')');
    if (auto n = dynamic_cast<const ParseTreeMAX2 *>(node))
        return QStringLiteral("(max ") + n->name() + QLatin1Char(')');
    if (auto n = dynamic_cast<const ParseTreeMIN2 *>(node))
        return QStringLiteral("(min ") + n->name() + QLatin1Char(')');
    if (auto n = dynamic_cast<const ParseTreeID *>(node))
        return n->name();
    if (auto n = dynamic_cast<const ParseTreeSTRING *>(node))
        return QLatin1Char('\'') + n->value() + QLatin1Char('\'');
    // The range flag is tested first, so an overflowed number never prints a value.
    if (auto n = dynamic_cast<const ParseTreeNUM *>(node))
        return n->isOutOfRange() ? QStringLiteral("#overflow") : QLatin1Char('#') + QString::number(n->value());
    // 17 significant digits are enough to tell any two doubles apart, so 0.1 prints as
    // d:0.10000000000000001. The prefix separates a double 2 (d:2) from an integer 2 (#2).
    if (auto n = dynamic_cast<const ParseTreeDOUBLE *>(node))
        return n->isOutOfRange() ? QStringLiteral("d:overflow") : QStringLiteral("d:") + QString::number(n->value(), 'g', 17);
    if (auto n = dynamic_cast<const ParseTreeBOOL *>(node))
        return n->value() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return QStringLiteral("?node");
}
} // namespace TreePrinter

#endif
