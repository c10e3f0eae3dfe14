// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Entry point of the constraint language: text in, parse tree out.
// Private: not installed, may change without notice.
#ifndef VTRADERPARSE_P_H
#define VTRADERPARSE_P_H

#include "vtraderparsetree_p.h"

#include <QByteArray>

namespace VTraderParse
{
// The state of one parse on one thread: where the finished constraint goes and the text
// that error messages quote.
struct ParsingState {
    ParseTreeBase::Ptr result;
    QByteArray buffer;
    const char *error = nullptr; // the parser's message, when it reported one
};

// The tree of constraint, or null when the text holds no tokens or no complete constraint
// could be read before a syntax error. When the tokens before the offending one already
// form a complete constraint, that constraint is the result. Errors are logged; characters
// that belong to no token are reported on standard output and skipped. *error, when given,
// receives the parser's message ("syntax error", "memory exhausted"), or null without one.
ParseTreeBase::Ptr parseConstraint(const QString &constraint, QString *error = nullptr);

// The largest number of entries the parser keeps on its stack; deeper nesting fails.
constexpr int MaxParserDepth = 10000;
} // namespace VTraderParse

#endif
