// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The application search index: how text becomes tokens, and the section that finds them.
// Decodes the section written by vbuildsearchindex.cpp.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vsearchindex_p.h"

#include "vcadra.h"
#include "vcadraformat_p.h"
#include "vcadrastream_p.h"
#include "vshell.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace
{
bool isMark(uint codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

void appendToken(const QString &word, std::vector<QByteArray> &out)
{
    QByteArray utf8 = word.toCaseFolded().toUtf8();
    if (utf8.size() > VCadraFormat::SearchMaxTokenBytes) {
        // Cut before a lead byte, so that the token stays valid UTF-8.
        int cut = VCadraFormat::SearchMaxTokenBytes;
        while (cut > 0 && (uchar(utf8.at(cut)) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    if (!utf8.isEmpty())
        out.push_back(utf8);
}

QString baseName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isInterpreter(const QString &name)
{
    static const char *const names[] = {"sh", "bash", "dash", "python", "python3", "perl", "ruby", "pkexec"};
    return std::any_of(std::begin(names), std::end(names), [&name](const char *n) { return name == QLatin1String(n); });
}

// Words of a shell command line that open, join or close commands: the program is a later word.
bool isShellKeyword(const QString &word)
{
    static const char *const words[] = {"if", "then", "else", "elif", "fi", "do", "done", "while", "until", "!", "{", "}"};
    return std::any_of(std::begin(words), std::end(words), [&word](const char *w) { return word == QLatin1String(w); });
}

// A condition the shell tests before it runs the program.
bool isShellTest(const QString &word)
{
    return word == QLatin1String("[") || word == QLatin1String("[[") || word == QLatin1String("test");
}

// "NAME=value": the shell sets a variable, which runs nothing.
bool isAssignment(const QString &word)
{
    const int eq = word.indexOf(QLatin1Char('='));
    if (eq <= 0 || word.at(0).isDigit())
        return false;
    return std::all_of(word.constBegin(), word.constBegin() + eq, [](QChar c) { return c == QLatin1Char('_') || (c.unicode() < 0x80 && c.isLetterOrNumber()); });
}

// The word ends a command of a shell command line, so the next word starts one.
bool endsCommand(const QString &word)
{
    return word.endsWith(QLatin1Char(';')) || word == QLatin1String("&&") || word == QLatin1String("||") || word == QLatin1String("|")
        || word == QLatin1String("&");
}

// Four fields' exact and prefix ranks come first.
constexpr int FirstSubstringRank = 8;

// A shell's "-c" string is a command line of its own; deeper nesting than this is not a launcher's.
constexpr int MaxCommandNesting = 4;

QString programOf(const QString &exec, int depth)
{
    QStringList args = VShell::splitArgs(exec);
    if (args.isEmpty())
        args = exec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int i = 0;
    const int n = args.size();
    // Every word names at most one wrapper, so the words bound the loop.
    while (i < n) {
        const QString name = baseName(args.at(i));
        if (name == QLatin1String("env")) {
            ++i;
            while (i < n && (args.at(i).contains(QLatin1Char('=')) || args.at(i).startsWith(QLatin1Char('-'))))
                ++i;
        } else if (name == QLatin1String("flatpak") && i + 1 < n && args.at(i + 1) == QLatin1String("run")) {
            i += 2;
            for (; i < n && args.at(i).startsWith(QLatin1Char('-')); ++i) {
                if (args.at(i).startsWith(QLatin1String("--command=")))
                    return baseName(args.at(i).mid(10));
            }
        } else if (depth > 0 && (name == QLatin1String("exec") || isShellKeyword(args.at(i)))) {
            // A shell command line that replaces the shell with the program, or a keyword of the
            // shell's own: the program comes after it.
            ++i;
        } else if (depth > 0 && (isShellTest(args.at(i)) || isAssignment(args.at(i)))) {
            // A condition or a variable: the program is in the next command.
            while (i < n && !endsCommand(args.at(i)))
                ++i;
            ++i;
        } else if (isInterpreter(name)) {
            ++i;
            for (; i < n && args.at(i).startsWith(QLatin1Char('-')); ++i) {
                // "-c" runs a command line, "-m" a module: either names the program.
                if (args.at(i) == QLatin1String("-c") && i + 1 < n)
                    return depth < MaxCommandNesting ? programOf(args.at(i + 1), depth + 1) : QString();
                if (args.at(i) == QLatin1String("-m") && i + 1 < n)
                    return args.at(i + 1);
            }
        } else {
            // "program;" ends its command in a shell command line.
            return depth > 0 && name.endsWith(QLatin1Char(';')) ? name.chopped(1) : name;
        }
    }
    return QString();
}
} // namespace

void VSearchText::tokenize(const QString &text, std::vector<QByteArray> &out)
{
    // Most text is ASCII, which decomposes to itself and folds to lower case: split it directly.
    const QChar *chars = text.constData();
    const int length = text.size();
    if (std::all_of(chars, chars + length, [](QChar c) { return c.unicode() < 0x80; })) {
        char word[VCadraFormat::SearchMaxTokenBytes];
        int size = 0;
        for (int i = 0; i <= length; ++i) {
            const char c = i < length ? char(chars[i].unicode()) : ' ';
            const bool lower = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            const bool upper = c >= 'A' && c <= 'Z';
            if (lower || upper) {
                // Longer words are cut, as every stored token is.
                if (size < VCadraFormat::SearchMaxTokenBytes)
                    word[size++] = upper ? char(c - 'A' + 'a') : c;
            } else if (size > 0) {
                out.emplace_back(word, size);
                size = 0;
            }
        }
        return;
    }
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString word;
    const int size = decomposed.size();
    for (int i = 0; i < size;) {
        uint codePoint = decomposed.at(i).unicode();
        int units = 1;
        if (QChar::isHighSurrogate(codePoint) && i + 1 < size && decomposed.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1));
            units = 2;
        }
        // A dropped mark joins the letters around it: "e\u0301cran" is one word.
        if (QChar::isLetterOrNumber(codePoint)) {
            word.append(QStringView(decomposed).mid(i, units));
        } else if (!isMark(codePoint) && !word.isEmpty()) {
            appendToken(word, out);
            word.clear();
        }
        i += units;
    }
    if (!word.isEmpty())
        appendToken(word, out);
}

QString VSearchText::programName(const QString &exec)
{
    return programOf(exec, 0);
}

int VSearchText::matchRank(VApplicationMatch::Field field, VApplicationMatch::Kind kind)
{
    int tier = 0;
    switch (field) {
    case VApplicationMatch::Name:
        tier = 0;
        break;
    case VApplicationMatch::GenericName:
    case VApplicationMatch::Keywords:
    case VApplicationMatch::FullName:
        tier = 1;
        break;
    case VApplicationMatch::Exec:
        tier = 2;
        break;
    case VApplicationMatch::Comment:
        tier = 3;
        break;
    }
    // Exact before prefix within a field; substrings after every field's exact and prefix matches.
    return kind == VApplicationMatch::Substring ? FirstSubstringRank + tier : 2 * tier + int(kind);
}

// ---- Reading ---------------------------------------------------------------------------------

struct VSearchIndexFactory::Token {
    qint32 textPos = 0;
    qint32 textLength = 0;
    qint32 firstPosting = 0;
    qint32 postingCount = 0;
};

struct VSearchIndexFactory::Candidate {
    quint32 application;
    quint8 rank;
    quint8 field;
};

namespace
{
qint32 int32At(const char *bytes)
{
    return qFromBigEndian<qint32>(bytes);
}

// Reads length bytes at an absolute position; false (and the stream marked) when they are not there.
bool readAt(QDataStream &in, qint64 pos, char *bytes, int length)
{
    if (!VCadraStream::seek(in, pos))
        return false;
    if (in.readRawData(bytes, length) != length) {
        VCadraStream::markCorrupt(in);
        return false;
    }
    return true;
}

// Byte order of UTF-8 is code point order, which the builder sorted by.
int compareBytes(const char *a, int aLength, const QByteArray &b)
{
    const int common = qMin(aLength, b.size());
    const int c = std::memcmp(a, b.constData(), size_t(common));
    if (c != 0)
        return c;
    return aLength - b.size();
}

bool startsWith(const char *a, int aLength, const QByteArray &prefix)
{
    return aLength >= prefix.size() && std::memcmp(a, prefix.constData(), size_t(prefix.size())) == 0;
}

int codePoints(const QByteArray &utf8)
{
    return int(std::count_if(utf8.cbegin(), utf8.cend(), [](char c) { return (uchar(c) & 0xC0) != 0x80; }));
}

// A table must lie inside the file with all its records.
bool tableFits(qint32 count, qint32 offset, int recordSize, qint64 fileSize)
{
    return count >= 0 && offset >= 0 && (count == 0 || (offset > 0 && qint64(offset) + qint64(count) * recordSize <= fileSize));
}
} // namespace

VSearchIndexFactory::VSearchIndexFactory(VCadra *db)
    : VCadraFactory(FactorySearchIndex, db)
{
    // In read mode the stream stands just after the three common header fields.
    QDataStream *str = stream();
    if (!str)
        return;
    Table *const tables[] = {&m_applications, &m_tokens, &m_postings, &m_suffixes, &m_text};
    for (Table *table : tables)
        *str >> table->count >> table->offset;
    const qint64 size = str->device()->size();
    const bool ok = str->status() == QDataStream::Ok
        && tableFits(m_applications.count, m_applications.offset, VCadraFormat::SearchApplicationSize, size)
        && quint32(m_applications.count) <= VCadraFormat::SearchMaxApplications
        && tableFits(m_tokens.count, m_tokens.offset, VCadraFormat::SearchTokenSize, size)
        && tableFits(m_postings.count, m_postings.offset, VCadraFormat::SearchPostingSize, size)
        && tableFits(m_suffixes.count, m_suffixes.offset, VCadraFormat::SearchSuffixSize, size)
        && tableFits(m_text.count, m_text.offset, 1, size);
    if (!ok) {
        for (Table *table : tables)
            *table = Table();
        str->resetStatus();
        damaged();
    }
}

VSearchIndexFactory::~VSearchIndexFactory() = default;

VSearchIndexFactory *VSearchIndexFactory::of(VCadra *db)
{
    const QList<VCadraFactory *> *factories = db->factories();
    // Another reader of the same section (a diagnostic one, say) may be registered too.
    for (VCadraFactory *factory : *factories) {
        if (auto *index = dynamic_cast<VSearchIndexFactory *>(factory))
            return index;
    }
    return new VSearchIndexFactory(db);
}

void VSearchIndexFactory::damaged() const
{
    // The damaged index answers nothing from now on.
    if (m_damaged)
        return;
    m_damaged = true;
    reportCorruption(QStringLiteral("damaged application search index"));
}

bool VSearchIndexFactory::readToken(qint32 index, Token &token, char *text) const
{
    QDataStream &in = *stream();
    char record[VCadraFormat::SearchTokenSize];
    if (index < 0 || index >= m_tokens.count
        || !readAt(in, qint64(m_tokens.offset) + qint64(index) * VCadraFormat::SearchTokenSize, record, sizeof record))
        return false;
    token.textPos = int32At(record);
    token.textLength = int32At(record + 4);
    token.firstPosting = int32At(record + 8);
    token.postingCount = int32At(record + 12);
    if (token.textPos < 0 || token.textLength <= 0 || token.textLength > VCadraFormat::SearchMaxTokenBytes
        || qint64(token.textPos) + token.textLength > m_text.count || token.firstPosting < 0 || token.postingCount <= 0
        || qint64(token.firstPosting) + token.postingCount > m_postings.count)
        return false;
    return readAt(in, qint64(m_text.offset) + token.textPos, text, token.textLength);
}

bool VSearchIndexFactory::addPostings(const Token &token, VApplicationMatch::Kind kind, std::vector<Candidate> &found) const
{
    QDataStream &in = *stream();
    // Read in blocks: a posting list may be as long as the application table.
    constexpr int Block = 64;
    char bytes[Block * VCadraFormat::SearchPostingSize];
    for (qint32 done = 0; done < token.postingCount;) {
        const int n = int(qMin<qint32>(Block, token.postingCount - done));
        if (!readAt(in, qint64(m_postings.offset) + qint64(token.firstPosting + done) * VCadraFormat::SearchPostingSize, bytes,
                    n * VCadraFormat::SearchPostingSize))
            return false;
        for (int k = 0; k < n; ++k) {
            const quint32 posting = qFromBigEndian<quint32>(bytes + k * VCadraFormat::SearchPostingSize);
            const quint32 application = posting >> VCadraFormat::SearchFieldBits;
            const quint32 field = posting & ((1u << VCadraFormat::SearchFieldBits) - 1);
            if (application >= quint32(m_applications.count) || field > VApplicationMatch::Comment)
                return false;
            found.push_back({application, quint8(VSearchText::matchRank(VApplicationMatch::Field(field), kind)), quint8(field)});
        }
        done += n;
    }
    return true;
}

bool VSearchIndexFactory::collect(const QByteArray &query, std::vector<Candidate> &found) const
{
    QDataStream &in = *stream();
    Token token;
    char text[VCadraFormat::SearchMaxTokenBytes];
    // The tokens that match, each with how; a token may contain the query more than once.
    std::vector<std::pair<qint32, VApplicationMatch::Kind>> matching;

    // Tokens equal to the query or starting with it sit together from its lower bound on.
    qint32 low = 0;
    qint32 high = m_tokens.count;
    while (low < high) {
        const qint32 mid = low + (high - low) / 2;
        if (!readToken(mid, token, text))
            return false;
        if (compareBytes(text, token.textLength, query) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    for (qint32 i = low; i < m_tokens.count; ++i) {
        if (!readToken(i, token, text))
            return false;
        if (!startsWith(text, token.textLength, query))
            break;
        matching.emplace_back(i, token.textLength == query.size() ? VApplicationMatch::Exact : VApplicationMatch::Prefix);
    }

    if (codePoints(query) >= VCadraFormat::SearchMinSubstringChars) {
        // The inner suffixes that start with the query are the tokens that contain it.
        qint32 tokenIndex = 0;
        const auto suffixAt = [&](qint32 index, const char **suffix, int *length) {
            char record[VCadraFormat::SearchSuffixSize];
            if (!readAt(in, qint64(m_suffixes.offset) + qint64(index) * VCadraFormat::SearchSuffixSize, record, sizeof record))
                return false;
            const quint32 entry = qFromBigEndian<quint32>(record);
            const qint32 start = qint32(entry & 0xFF);
            tokenIndex = qint32(entry >> 8);
            if (!readToken(tokenIndex, token, text) || start <= 0 || start >= token.textLength)
                return false;
            *suffix = text + start;
            *length = token.textLength - start;
            return true;
        };
        const char *suffix = nullptr;
        int length = 0;
        low = 0;
        high = m_suffixes.count;
        while (low < high) {
            const qint32 mid = low + (high - low) / 2;
            if (!suffixAt(mid, &suffix, &length))
                return false;
            if (compareBytes(suffix, length, query) < 0)
                low = mid + 1;
            else
                high = mid;
        }
        for (qint32 i = low; i < m_suffixes.count; ++i) {
            if (!suffixAt(i, &suffix, &length))
                return false;
            if (!startsWith(suffix, length, query))
                break;
            matching.emplace_back(tokenIndex, VApplicationMatch::Substring);
        }
    }

    // Each token once, with its best kind. Distinct tokens own distinct posting lists, so
    // together they hold no more postings than the table: a file that claims more is damaged,
    // and is not read into memory it could never have held.
    std::sort(matching.begin(), matching.end());
    matching.erase(std::unique(matching.begin(), matching.end(),
                               [](const std::pair<qint32, VApplicationMatch::Kind> &a,
                                  const std::pair<qint32, VApplicationMatch::Kind> &b) { return a.first == b.first; }),
                   matching.end());
    qint64 postings = 0;
    for (const auto &match : matching) {
        if (!readToken(match.first, token, text))
            return false;
        postings += token.postingCount;
        if (postings > m_postings.count || !addPostings(token, match.second, found))
            return false;
    }
    return true;
}

std::vector<VSearchIndexFactory::Hit> VSearchIndexFactory::search(const QString &text) const
{
    std::vector<Hit> hits;
    QDataStream *str = stream();
    if (!str || m_damaged || m_tokens.count == 0)
        return hits;
    std::vector<QByteArray> queries;
    VSearchText::tokenize(text, queries);
    if (queries.empty())
        return hits;

    // Per application: the rank of its weakest query token so far, and that token's field.
    std::vector<Candidate> matched;
    std::vector<Candidate> found;
    const auto byApplicationThenRank = [](const Candidate &a, const Candidate &b) {
        return a.application != b.application ? a.application < b.application : a.rank < b.rank;
    };
    for (size_t q = 0; q < queries.size(); ++q) {
        found.clear();
        str->resetStatus();
        if (!collect(queries[q], found)) {
            str->resetStatus();
            damaged();
            return hits;
        }
        // An application's best match for this token comes first.
        std::sort(found.begin(), found.end(), byApplicationThenRank);
        found.erase(std::unique(found.begin(), found.end(),
                                [](const Candidate &a, const Candidate &b) { return a.application == b.application; }),
                    found.end());
        if (q == 0) {
            matched.swap(found);
            continue;
        }
        // Every token must match: keep the applications in both lists, with the weaker match.
        size_t kept = 0;
        auto other = found.cbegin();
        for (const Candidate &candidate : matched) {
            while (other != found.cend() && other->application < candidate.application)
                ++other;
            if (other == found.cend())
                break;
            if (other->application == candidate.application)
                matched[kept++] = other->rank > candidate.rank ? *other : candidate;
        }
        matched.resize(kept);
        if (matched.empty())
            return hits;
    }
    // The application table is in tie order, so its index breaks ties.
    std::sort(matched.begin(), matched.end(), [](const Candidate &a, const Candidate &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.application < b.application;
    });
    hits.reserve(matched.size());
    for (const Candidate &candidate : matched) {
        Hit hit;
        hit.application = candidate.application;
        hit.rank = candidate.rank;
        hit.field = VApplicationMatch::Field(candidate.field);
        hit.kind = candidate.rank >= FirstSubstringRank ? VApplicationMatch::Substring : VApplicationMatch::Kind(candidate.rank % 2);
        hits.push_back(hit);
    }
    str->resetStatus();
    return hits;
}

bool VSearchIndexFactory::application(quint32 index, qint32 *serviceOffset, qint32 *flags) const
{
    QDataStream *str = stream();
    char record[VCadraFormat::SearchApplicationSize];
    if (!str || m_damaged)
        return false;
    if (index >= quint32(m_applications.count)
        || !readAt(*str, qint64(m_applications.offset) + qint64(index) * VCadraFormat::SearchApplicationSize, record,
                   sizeof record)) {
        str->resetStatus();
        damaged();
        return false;
    }
    *serviceOffset = int32At(record);
    *flags = int32At(record + 4);
    return true;
}
