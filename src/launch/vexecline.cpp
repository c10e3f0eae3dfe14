// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Splits a desktop entry's command line with the quoting rules of desktop entries (not those of
// a shell) and expands its field codes.
#include "vexecline_p.h"

#include "vlocalizedstring.h"

#include <cstring>

namespace
{
// Parsing runs once, in the constructor, in two passes: the first cuts the string into words
// without their quotes and remembers where the quotes stood, the second checks the unquoted
// percent signs and settles m_takes. expand() changes nothing, so one parsed line can serve
// several processes; it relies on the parser's checks and does not repeat them. An error empties
// m_words and sets m_error, so isValid() has to be asked first: expand() on an invalid line gives
// a vector without the program.
const char *const domain = "vservice5";

// Characters that must stand inside double quotes; space and tab separate words and '"' opens
// a quote, so they are handled before this test.
bool isReserved(QChar c)
{
    switch (c.unicode()) {
    case '\'':
    case '\\':
    case '>':
    case '<':
    case '~':
    case '|':
    case '&':
    case ';':
    case '$':
    case '*':
    case '?':
    case '#':
    case '(':
    case ')':
    case '`':
    case '\n':
        return true;
    default:
        return false;
    }
}

// The characters a backslash escapes inside double quotes; before any other it is itself.
bool isEscapable(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\');
}

bool isFieldCode(QChar c)
{
    // strchr() also finds the terminating zero, so a null character is excluded first. The limit
    // of 128 keeps the cast from folding other characters onto a code: U+0146 would become 'F'.
    return c.unicode() != 0 && c.unicode() < 128 && std::strchr("fFuUickdDnNvm%", char(c.unicode()));
}

QString quotedCharacter(QChar c)
{
    return c == QLatin1Char('\n') ? QStringLiteral("a newline") : QLatin1Char('\'') + QString(c) + QLatin1Char('\'');
}
} // namespace

bool VExecWord::isQuotedAt(int pos) const
{
    // The ranges ascend, so one that begins after pos ends the search. For --name="a b" the text
    // is --name=a b with the range [7, 10): position 6 is unquoted, 7 to 9 are quoted.
    for (const QPair<int, int> &range : quoted) {
        if (pos < range.first)
            return false;
        if (pos < range.second)
            return true;
    }
    return false;
}

VExecLine::VExecLine(const QString &exec)
{
    parse(exec);
}

void VExecLine::parse(const QString &exec)
{
    const auto fail = [this](const QString &reason) {
        m_words.clear();
        m_error = reason;
    };

    VExecWord word;
    // Kept apart from word.text because "" is a word too: it has no text but still becomes an
    // empty argument.
    bool inWord = false;
    const int n = exec.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = exec.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                m_words.append(std::move(word));
            word = VExecWord();
            inWord = false;
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            const int begin = int(word.text.size());
            for (++i;; ++i) {
                if (i == n)
                    return fail(vi18nd(domain, "a double quote is not closed").toString());
                const QChar q = exec.at(i);
                if (q == QLatin1Char('"'))
                    break;
                // The backslash is dropped and the character after it is added without the
                // closing-quote test: "a\"b" gives a"b, while "a\b" keeps its backslash.
                if (q == QLatin1Char('\\') && i + 1 < n && isEscapable(exec.at(i + 1)))
                    ++i;
                word.text += exec.at(i);
            }
            // Offsets count in the text without quotes, not in exec. The word goes on after the
            // closing quote, so a"b c"d is one word.
            word.quoted.append({begin, int(word.text.size())});
        } else if (isReserved(c)) {
            return fail(vi18nd(domain, "the reserved character %1 stands outside double quotes")
                            .subs(quotedCharacter(c))
                            .toString());
        } else {
            inWord = true;
            word.text += c;
        }
    }
    if (inWord)
        m_words.append(std::move(word));

    int fileCodes = 0;
    for (VExecWord &w : m_words) {
        const QString &text = w.text;
        for (int i = 0; i < text.size(); ++i) {
            if (text.at(i) != QLatin1Char('%'))
                continue;
            const bool hasNext = i + 1 < text.size();
            // A quoted percent sign is plain text, as in "100% sure", but a whole code inside
            // quotes is refused, "%%" included.
            if (w.isQuotedAt(i)) {
                if (hasNext && w.isQuotedAt(i + 1) && isFieldCode(text.at(i + 1)))
                    return fail(vi18nd(domain, "the field code %1 stands inside double quotes")
                                    .subs(text.mid(i, 2))
                                    .toString());
                continue;
            }
            w.hasFieldCodes = true;
            // The percent sign and its letter must both be unquoted: %"f" is refused, and so is a
            // percent sign that ends the word.
            if (!hasNext || w.isQuotedAt(i + 1) || !isFieldCode(text.at(i + 1)))
                return fail(vi18nd(domain, "%1 is not a field code").subs(text.mid(i, 2)).toString());
            // Stepping over the letter makes %%f a literal percent sign followed by f, not a file
            // code.
            const QChar code = text.at(++i);
            const bool alone = text.size() == 2;
            if ((code == QLatin1Char('F') || code == QLatin1Char('U') || code == QLatin1Char('i')) && !alone)
                return fail(vi18nd(domain, "the field code %1 must stand alone as an argument")
                                .subs(QLatin1Char('%') + code)
                                .toString());
            const Takes takes = code == QLatin1Char('f') ? TakesOneFile
                : code == QLatin1Char('F')               ? TakesFiles
                : code == QLatin1Char('u')               ? TakesOneUrl
                : code == QLatin1Char('U')               ? TakesUrls
                                                         : TakesNothing;
            if (takes == TakesNothing)
                continue;
            if (++fileCodes > 1)
                return fail(vi18nd(domain, "more than one of the field codes %f, %F, %u and %U").toString());
            m_takes = takes;
        }
    }
}

QStringList VExecLine::expand(const QStringList &items, const Context &context) const
{
    QStringList argv;
    argv.reserve(m_words.size() + items.size() + 1);
    for (const VExecWord &w : m_words) {
        if (!w.hasFieldCodes) {
            argv.append(w.text);
            continue;
        }
        const QString &text = w.text;
        // The parser accepts an unquoted percent sign only with a code after it, so a
        // two-character word with field codes is exactly one code.
        if (text.size() == 2) { // codes that must stand alone, and the common word of one code
            switch (text.at(1).unicode()) {
            case 'F':
            case 'U':
                argv += items;
                continue;
            case 'i':
                if (!context.icon.isEmpty())
                    argv << QStringLiteral("--icon") << context.icon;
                continue;
            default:
                break;
            }
        }
        QString result;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c != QLatin1Char('%') || w.isQuotedAt(i)) {
                result += c;
                continue;
            }
            switch (text.at(++i).unicode()) {
            case 'f':
            case 'u':
                // The item stays within one argument even when it holds spaces, because the words
                // were split before. Without items, --file=%f becomes --file=.
                if (!items.isEmpty())
                    result += items.first();
                break;
            case 'c':
                result += context.name;
                break;
            case 'k':
                result += context.location;
                break;
            case '%':
                result += QLatin1Char('%');
                break;
            default: // the deprecated codes expand to nothing
                break;
            }
        }
        // A word made only of codes that expand to nothing leaves no empty argument behind.
        if (!result.isEmpty())
            argv.append(result);
    }
    // Without a file code the item goes last: viewer with /tmp/a becomes viewer /tmp/a.
    if (m_takes == TakesNothing)
        argv += items;
    return argv;
}
