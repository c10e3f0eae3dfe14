// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Splitting and quoting command lines with the rules of a POSIX shell, without running one.
#ifndef VSHELL_H
#define VSHELL_H

#include "vservice_export.h"

#include <QFlags>
#include <QString>
#include <QStringList>

namespace VShell
{
enum Option {
    NoOptions = 0,
    // Expand an unquoted leading "~" or "~user" of each argument.
    TildeExpand = 1,
    // Fail with FoundMeta on an unquoted shell meta character instead of taking it literally.
    AbortOnMeta = 2,
};
Q_DECLARE_FLAGS(Options, Option)

enum Errors {
    NoError = 0,
    // A quote is not closed, or the command ends in a lone backslash.
    BadQuoting,
    // AbortOnMeta was asked for and an unquoted shell meta character (| & ; < > ( ) $ ` * ? [ ] { },
    // a newline, or # at the start of a word) or, inside double quotes, $ or ` was found.
    FoundMeta,
};

// Splits command into arguments: whitespace separates them, single quotes keep everything,
// double quotes keep everything but a backslash before $ ` " \ or a newline, a backslash outside
// quotes escapes the next character. On an error the list is empty and *errors says why.
VSERVICE_EXPORT QStringList splitArgs(const QString &command, Options options = NoOptions, Errors *errors = nullptr);
// Quotes one argument so that splitArgs() gives it back unchanged; plain words stay as they are.
VSERVICE_EXPORT QString quoteArg(const QString &argument);
// Quotes each argument and joins them with spaces.
VSERVICE_EXPORT QString joinArgs(const QStringList &arguments);
// Replaces a leading "~" (the user's home) or "~user" (that user's home); other paths, and users
// that do not exist, are returned unchanged.
VSERVICE_EXPORT QString tildeExpand(const QString &path);
// The home directory of user, or of the current user when user is empty; empty when unknown.
VSERVICE_EXPORT QString homeDir(const QString &user);
} // namespace VShell

Q_DECLARE_OPERATORS_FOR_FLAGS(VShell::Options)

#endif
