// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Splitting and quoting command lines with the rules of a POSIX shell, without running one.
#include "vshell.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace
{
// Turns a command line into arguments and arguments back into a command line in plain string code,
// with no shell started. splitArgs() makes one pass, gathering the current word and closing it at
// whitespace; an unquoted leading tilde then goes through homeDir(), which tildeExpand() also uses
// for bare paths. quoteArg() and joinArgs() go the other way and write only forms that splitArgs()
// reads back as the same text. Nothing is kept between calls.
bool isWhitespace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// Characters that make a shell do something other than pass the text on.
bool isMeta(QChar c)
{
    switch (c.unicode()) {
    case '|':
    case '&':
    case ';':
    case '<':
    case '>':
    case '(':
    case ')':
    case '$':
    case '`':
    case '*':
    case '?':
    case '[':
    case ']':
    case '{':
    case '}':
    case '\n':
        return true;
    default:
        return false;
    }
}

// Within ASCII only the listed characters may stay bare; beyond it letters and digits pass, while
// other characters, such as a no-break space, cause quoting.
bool isSafeUnquoted(QChar c)
{
    if (c.unicode() < 128)
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QByteArrayLiteral("_-.,/:=@%+^").contains(char(c.unicode()));
    return c.isLetterOrNumber();
}

// Expands "~" or "~user" at the front of word when that part was not quoted.
void expandTilde(QString &word, int firstQuotedPos)
{
    int end = word.indexOf(QLatin1Char('/'));
    if (end < 0)
        end = word.size();
    // Both values are offsets into word. For ~"bob"/x the quote is noted at 1 and end is 4, so
    // nothing expands; for ~/"a b" it is noted at 2 and end is 1, so the tilde still expands.
    if (firstQuotedPos >= 0 && firstQuotedPos < end)
        return;
    const QString home = VShell::homeDir(word.mid(1, end - 1));
    if (!home.isEmpty())
        word = home + word.mid(end);
}
} // namespace

QStringList VShell::splitArgs(const QString &command, Options options, Errors *errors)
{
    const bool abortOnMeta = options & AbortOnMeta;
    QStringList args;
    QString word;
    bool inWord = false;
    bool tildeCandidate = false;
    int firstQuotedPos = -1;
    Errors error = NoError;

    auto markQuoted = [&] {
        if (firstQuotedPos < 0)
            firstQuotedPos = word.size();
    };
    auto endWord = [&] {
        if (!inWord)
            return;
        if (tildeCandidate)
            expandTilde(word, firstQuotedPos);
        args.append(word);
        word.clear();
        inWord = false;
        tildeCandidate = false;
        firstQuotedPos = -1;
    };

    const int n = command.size();
    int i = 0;
    while (i < n && error == NoError) {
        const QChar c = command.at(i);
        if (c == QLatin1Char('\n') && abortOnMeta) {
            error = FoundMeta;
        } else if (isWhitespace(c)) {
            endWord();
            ++i;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 >= n) {
                error = BadQuoting;
            } else if (command.at(i + 1) == QLatin1Char('\n')) {
                i += 2; // a line continuation joins the two lines
            } else {
                inWord = true;
                markQuoted();
                word += command.at(i + 1);
                i += 2;
            }
        } else if (c == QLatin1Char('\'')) {
            const int close = command.indexOf(QLatin1Char('\''), i + 1);
            if (close < 0) {
                error = BadQuoting;
            } else {
                inWord = true;
                markQuoted();
                word += QStringView(command).mid(i + 1, close - i - 1);
                i = close + 1;
            }
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            markQuoted();
            bool closed = false;
            ++i;
            while (i < n && error == NoError) {
                const QChar q = command.at(i);
                if (q == QLatin1Char('"')) {
                    closed = true;
                    ++i;
                    break;
                }
                if (q == QLatin1Char('\\') && i + 1 < n) {
                    const QChar e = command.at(i + 1);
                    if (e == QLatin1Char('\n')) {
                        i += 2;
                        continue;
                    }
                    if (e == QLatin1Char('$') || e == QLatin1Char('`') || e == QLatin1Char('"') || e == QLatin1Char('\\')) {
                        word += e;
                        i += 2;
                        continue;
                    }
                } else if (abortOnMeta && (q == QLatin1Char('$') || q == QLatin1Char('`'))) {
                    error = FoundMeta;
                    break;
                }
                word += q;
                ++i;
            }
            if (!closed && error == NoError)
                error = BadQuoting;
        } else if (abortOnMeta && (isMeta(c) || (c == QLatin1Char('#') && !inWord))) {
            error = FoundMeta;
        } else {
            if (!inWord) {
                inWord = true;
                tildeCandidate = (options & TildeExpand) && c == QLatin1Char('~');
            }
            word += c;
            ++i;
        }
    }
    if (error == NoError)
        endWord();
    else
        args.clear();
    if (errors)
        *errors = error;
    return args;
}

QString VShell::quoteArg(const QString &argument)
{
    if (argument.isEmpty())
        return QStringLiteral("''");
    // A leading tilde is quoted so that splitArgs() with TildeExpand does not expand it.
    bool plain = argument.at(0) != QLatin1Char('~');
    for (int i = 0; plain && i < argument.size(); ++i)
        plain = isSafeUnquoted(argument.at(i));
    if (plain)
        return argument;
    // For example, it's becomes 'it'\''s'.
    QString quoted = argument;
    // Inside single quotes nothing is special, so a quote is closed, escaped and reopened.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString VShell::joinArgs(const QStringList &arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString &argument : arguments)
        quoted.append(quoteArg(argument));
    return quoted.join(QLatin1Char(' '));
}

QString VShell::homeDir(const QString &user)
{
    if (user.isEmpty())
        return QDir::homePath();
    const QByteArray name = user.toLocal8Bit();
    // sysconf() gives -1 when there is no fixed limit, hence the fallback size.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    // The buffer grows on ERANGE, up to a bound, so that an odd entry cannot make us loop.
    while (size <= 1024 * 1024) {
        std::vector<char> buffer(static_cast<size_t>(size));
        struct passwd pw;
        struct passwd *result = nullptr;
        const int rc = getpwnam_r(name.constData(), &pw, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE) {
            size *= 2;
            continue;
        }
        // An unknown user is no failure for getpwnam_r(): it returns 0 and leaves result null.
        if (rc != 0 || !result || !result->pw_dir)
            return QString();
        // pw_dir points into buffer, so it must be converted before buffer goes out of scope.
        return QFile::decodeName(result->pw_dir);
    }
    return QString();
}

QString VShell::tildeExpand(const QString &path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    int end = path.indexOf(QLatin1Char('/'));
    if (end < 0)
        end = path.size();
    QString home = homeDir(path.mid(1, end - 1));
    if (home.isEmpty())
        return path;
    // A home of /home/a/ with ~/x gives /home/a/x; a lone ~ keeps the trailing slash.
    if (home.size() > 1 && home.endsWith(QLatin1Char('/')) && end < path.size())
        home.chop(1);
    // With the root as home, ~/x gives /x and not //x.
    if (home == QLatin1String("/") && end < path.size())
        return path.mid(end);
    return home + path.mid(end);
}
