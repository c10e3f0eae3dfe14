// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The command line of a desktop entry: its words with their quoting, and their expansion into
// the argument vector of one process.
// Private: not installed, may change without notice.
#ifndef VEXECLINE_P_H
#define VEXECLINE_P_H

#include "vservice_export.h"

#include <QString>
#include <QStringList>
#include <QVector>

// One word of a command line with the quotes removed. A word may be quoted only in parts
// (--name="a b"), so the quoted stretches are kept: a '%' inside one is text, never a field code.
struct VExecWord {
    QString text;
    // Half-open [begin, end) ranges of text that stood inside double quotes, in order.
    QVector<QPair<int, int>> quoted;
    // Whether an unquoted '%' stands in it, so that expansion has to look at it.
    bool hasFieldCodes = false;

    bool isQuotedAt(int pos) const;
};

class VExecLine
{
public:
    // What the line does with the files or URLs it is given.
    enum Takes {
        // No %f %F %u %U: files given anyway are appended one per process, as %f would be.
        TakesNothing,
        TakesOneFile, // %f: one process per file
        TakesFiles, // %F: one process for all files
        TakesOneUrl, // %u: one process per URL
        TakesUrls, // %U: one process for all URLs
    };

    // The values %i, %c and %k stand for; empty ones expand to nothing.
    struct Context {
        QString icon;
        QString name;
        QString location;
    };

    // Parses a command line whose string escapes (\s, \n, \t, \r, \\) are already resolved:
    // words split at spaces and tabs, double quotes with \" \` \$ \\ inside them, every other
    // reserved character outside quotes refused, and every field code checked. On failure the
    // line is invalid and errorText() says why, naming the character or code.
    explicit VExecLine(const QString &exec);

    bool isValid() const { return m_error.isEmpty(); }
    QString errorText() const { return m_error; }
    // Whether the files or URLs go to separate processes, one each.
    bool onePerProcess() const { return m_takes != TakesFiles && m_takes != TakesUrls; }
    // Whether the line takes URLs (%u, %U), so that URLs other than local files may be given.
    bool takesUrls() const { return m_takes == TakesOneUrl || m_takes == TakesUrls; }

    // The argument vector of one process for the given files or URLs (already converted to paths
    // for a line that takes files); with onePerProcess() at most one item is expected.
    QStringList expand(const QStringList &items, const Context &context) const;

private:
    void parse(const QString &exec);

    QVector<VExecWord> m_words;
    QString m_error;
    Takes m_takes = TakesNothing;
};

#endif
