// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Build side of the application search index: tokens of the applications of one build.
// Writes the section that vsearchindex.cpp decodes.
#include "vbuildsearchindex_p.h"

#include "vbuildservicefactory_p.h"
#include "vcadraformat_p.h"
#include "vprocessors_p.h"
#include "vservice_p.h"

#include <QDataStream>
#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <iterator>
#include <map>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
struct Indexed {
    VService::Ptr service;
    QString foldedName;
    QString storageId;
    qint32 flags = 0;
    // The tokens of its texts, each with its field.
    std::vector<std::pair<QByteArray, quint32>> tokens;
};

// Whether the entry is shown on some desktops or platforms only; the query decides for its own.
bool hasDisplayFilter(const VServicePrivate *record)
{
    for (const char *key : {"OnlyShowIn", "NotShowIn", "X-VYN-OnlyShowOnQtPlatforms", "X-VYN-NotShowOnQtPlatforms"}) {
        if (record->propertyValue(QLatin1String(key)).isValid())
            return true;
    }
    return false;
}

// Fewer applications than this a thread are tokenised faster than a thread starts.
constexpr size_t MinApplicationsPerThread = 500;

constexpr quint32 FieldMask = (1u << VCadraFormat::SearchFieldBits) - 1;
// A suffix entry keeps its token's index above the 8 bits of the byte offset.
constexpr qint64 MaxSuffixTokens = 0xFFFFFF;

int codePointsFrom(const QByteArray &utf8, int start)
{
    return int(std::count_if(utf8.cbegin() + start, utf8.cend(), [](char c) { return (uchar(c) & 0xC0) != 0x80; }));
}

// What the index takes from a service; false for one it does not list: not an application, or
// shown in no menu.
bool readApplication(const VService::Ptr &service, Indexed &application, std::vector<QByteArray> &words)
{
    if (!service->isApplication())
        return false;
    const VServicePrivate *record = VServicePrivate::get(service.data());
    if (record->propertyValue(QStringLiteral("NoDisplay")).toBool())
        return false;
    application.service = service;
    const QString name = service->name();
    application.foldedName = name.toCaseFolded();
    application.storageId = service->storageId();
    application.flags = hasDisplayFilter(record) ? VCadraFormat::SearchFlagDesktopFilter : 0;
    const auto index = [&](const QString &text, VApplicationMatch::Field field) {
        words.clear();
        VSearchText::tokenize(text, words);
        for (QByteArray &word : words)
            application.tokens.emplace_back(std::move(word), quint32(field));
    };
    index(name, VApplicationMatch::Name);
    index(service->genericName(), VApplicationMatch::GenericName);
    index(record->propertyValue(QStringLiteral("X-GNOME-FullName")).toString(), VApplicationMatch::FullName);
    index(VSearchText::programName(service->exec()), VApplicationMatch::Exec);
    index(service->comment(), VApplicationMatch::Comment);
    const QStringList keywords = service->keywords();
    for (const QString &keyword : keywords)
        index(keyword, VApplicationMatch::Keywords);
    return true;
}

// The order of the application table: by name in the locale's order (sortKey is the name's key),
// then by the plain name, then by storage id, which makes it total.
bool applicationBefore(const QCollatorSortKey &keyA, const Indexed &a, const QCollatorSortKey &keyB, const Indexed &b)
{
    const int byName = keyA.compare(keyB);
    if (byName != 0)
        return byName < 0;
    const int byPlainName = QString::compare(a.foldedName, b.foldedName);
    return byPlainName != 0 ? byPlainName < 0 : a.storageId < b.storageId;
}

// Every inner start of token t from which a substring query still fits, as suffix entries; a
// query that matches at the token's start is a prefix match, found in the token table.
void addSuffixes(const QByteArray &token, quint32 t, std::vector<quint32> &suffixes)
{
    for (int start = 1; start < token.size(); ++start) {
        if ((uchar(token.at(start)) & 0xC0) == 0x80)
            continue;
        if (codePointsFrom(token, start) < VCadraFormat::SearchMinSubstringChars)
            break;
        suffixes.push_back(t << 8 | quint32(start));
    }
}

// The first eight bytes of a suffix as one number, which settles most comparisons without
// reaching the tokens.
quint64 suffixPrefix(const std::vector<QByteArray> &tokens, quint32 suffix)
{
    const QByteArray &token = tokens[suffix >> 8];
    const int start = int(suffix & 0xFF);
    quint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key = key << 8 | (start + i < token.size() ? uchar(token.at(start + i)) : 0);
    return key;
}

// The order of the suffix table: by the suffixes' bytes, a shorter one first, then by entry.
bool suffixBefore(const std::vector<QByteArray> &tokens, const std::pair<quint64, quint32> &x, const std::pair<quint64, quint32> &y)
{
    if (x.first != y.first)
        return x.first < y.first;
    const quint32 a = x.second;
    const quint32 b = y.second;
    const QByteArray &ta = tokens[a >> 8];
    const QByteArray &tb = tokens[b >> 8];
    const int sa = int(a & 0xFF);
    const int sb = int(b & 0xFF);
    const int la = ta.size() - sa;
    const int lb = tb.size() - sb;
    const int c = std::memcmp(ta.constData() + sa, tb.constData() + sb, size_t(qMin(la, lb)));
    if (c != 0)
        return c < 0;
    return la != lb ? la < lb : a < b;
}
} // namespace

VBuildSearchIndexFactory::VBuildSearchIndexFactory(VCadra *db, VBuildServiceFactory *services)
    : VSearchIndexFactory(db)
    , m_services(services)
{
}

void VBuildSearchIndexFactory::saveHeader(QDataStream &str)
{
    VCadraFactory::saveHeader(str);
    for (const Table *table : {&m_applications, &m_tokens, &m_postings, &m_suffixes, &m_text})
        str << table->count << table->offset;
}

// Everything the section holds but the positions: the applications in table order, the tokens
// in byte order with their postings, and the suffix table.
struct VBuildSearchIndexFactory::Tables {
    // The services they were made from, in the order services() gave them.
    VService::List services;
    std::vector<Indexed> applications;
    std::vector<QByteArray> tokens;
    QHash<QByteArray, std::vector<quint32>> postings;
    std::vector<quint32> suffixes;
};

// Made ahead on a thread of its own, see prepareAhead().
struct VBuildSearchIndexFactory::Ahead {
    Tables tables;
    std::thread thread;
};

VBuildSearchIndexFactory::~VBuildSearchIndexFactory()
{
    if (m_ahead)
        m_ahead->thread.join();
}

namespace
{
// Applications a person can launch from a menu or a launcher. Hidden entries and those whose
// TryExec program is missing never reach the service section. Reading a record's texts and
// tokenising them are the bulk of the work and touch nothing shared (a stored record decodes
// each part once, whichever thread asks): spread over the cores, each service's result lands
// in its own slot, so what follows does not depend on the threads. Reads services only, so it
// may run while their records are written.
std::vector<Indexed> readApplications(const VService::List &services)
{
    std::vector<Indexed> candidates(size_t(services.size()));
    std::atomic<size_t> next{0};
    const auto work = [&] {
        std::vector<QByteArray> words;
        for (size_t n = next++; n < candidates.size(); n = next++) {
            if (!readApplication(services.at(int(n)), candidates[n], words))
                candidates[n] = Indexed();
        }
    };
    const size_t threads = size_t(vworkerThreads(candidates.size(), MinApplicationsPerThread)) - 1;
    std::vector<std::thread> helpers;
    for (size_t t = 0; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();
    std::vector<Indexed> applications;
    applications.reserve(candidates.size());
    for (Indexed &candidate : candidates) {
        if (candidate.service)
            applications.push_back(std::move(candidate));
    }
    return applications;
}
} // namespace

VBuildSearchIndexFactory::Tables VBuildSearchIndexFactory::tablesOf(const VService::List &services)
{
    Tables t;
    t.services = services;
    std::vector<Indexed> applications = readApplications(services);

    // The table's order breaks ties between equal matches: the database is built per language,
    // so the name's order is the one of its locale (a sort key each, as comparing names in the
    // locale costs more than everything else here); the storage id makes it total. The records
    // are sorted through their positions, which are cheaper to move.
    const QCollator collator{QLocale()};
    std::vector<QCollatorSortKey> sortKeys;
    sortKeys.reserve(applications.size());
    for (const Indexed &application : applications)
        sortKeys.push_back(collator.sortKey(application.foldedName));
    std::vector<size_t> order(applications.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t x, size_t y) { return applicationBefore(sortKeys[x], applications[x], sortKeys[y], applications[y]); });
    t.applications.reserve(applications.size());
    for (const size_t i : order)
        t.applications.push_back(std::move(applications[i]));
    if (t.applications.size() > VCadraFormat::SearchMaxApplications)
        t.applications.resize(VCadraFormat::SearchMaxApplications);

    // Token -> postings in application order; an application's posting keeps its best field,
    // whose number is the lowest.
    for (quint32 n = 0; n < quint32(t.applications.size()); ++n) {
        for (const auto &token : t.applications[n].tokens) {
            std::vector<quint32> &list = t.postings[token.first];
            const quint32 posting = n << VCadraFormat::SearchFieldBits | token.second;
            if (list.empty() || list.back() >> VCadraFormat::SearchFieldBits != n)
                list.push_back(posting);
            else if ((list.back() & FieldMask) > token.second)
                list.back() = posting;
        }
    }
    for (Indexed &application : t.applications)
        application.tokens = std::vector<std::pair<QByteArray, quint32>>();
    // UTF-8 in byte order is code point order, which queries search by.
    t.tokens.reserve(size_t(t.postings.size()));
    for (auto it = t.postings.cbegin(); it != t.postings.cend(); ++it)
        t.tokens.push_back(it.key());
    std::sort(t.tokens.begin(), t.tokens.end());

    const std::vector<QByteArray> &tokens = t.tokens;
    for (qint64 n = 0; n < qint64(tokens.size()) && n < MaxSuffixTokens; ++n)
        addSuffixes(tokens[size_t(n)], quint32(n), t.suffixes);
    std::vector<std::pair<quint64, quint32>> keyed;
    keyed.reserve(t.suffixes.size());
    for (const quint32 suffix : t.suffixes)
        keyed.emplace_back(suffixPrefix(tokens, suffix), suffix);
    std::sort(keyed.begin(), keyed.end(), [&tokens](const std::pair<quint64, quint32> &x, const std::pair<quint64, quint32> &y) {
        return suffixBefore(tokens, x, y);
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        t.suffixes[i] = keyed[i].second;
    return t;
}

void VBuildSearchIndexFactory::prepareAhead()
{
    if (m_ahead || !m_services || vusableProcessors() < 2)
        return;
    m_ahead.reset(new Ahead);
    m_ahead->thread = std::thread([ahead = m_ahead.get(), services = m_services->services()] { ahead->tables = tablesOf(services); });
}

void VBuildSearchIndexFactory::save(QDataStream &str)
{
    // The base writes the header with provisional table positions, no records and an empty
    // dictionary; the tables follow, then the header is written again with their positions.
    VCadraFactory::save(str);
    QIODevice *device = str.device();

    // Only services whose records were written are listed. The tables made ahead serve when
    // they were made from the same services and every application they list has its record.
    const VService::List services = m_services ? m_services->services() : VService::List();
    Tables t;
    if (m_ahead) {
        m_ahead->thread.join();
        t = std::move(m_ahead->tables);
        m_ahead.reset();
    }
    const bool current = t.services == services
        && std::all_of(t.applications.cbegin(), t.applications.cend(), [](const Indexed &a) { return a.service->offset() > 0; });
    if (!current) {
        VService::List written;
        for (const VService::Ptr &service : services) {
            if (service->offset() > 0)
                written.append(service);
        }
        t = tablesOf(written);
    }

    // The tables are put together in memory and written in one piece each: a stream write
    // per number would cost more than building them.
    QByteArray table;
    const auto put = [&table](quint32 value) {
        const int at = table.size();
        table.resize(at + 4);
        qToBigEndian(value, table.data() + at);
    };
    const auto flush = [&str, &table] {
        str.writeRawData(table.constData(), table.size());
        table.clear();
    };

    m_applications = {qint32(t.applications.size()), qint32(device->pos())};
    table.reserve(int(t.applications.size()) * VCadraFormat::SearchApplicationSize);
    for (const Indexed &application : t.applications) {
        put(quint32(application.service->offset()));
        put(quint32(application.flags));
    }
    flush();

    m_tokens = {qint32(t.tokens.size()), qint32(device->pos())};
    table.reserve(int(t.tokens.size()) * VCadraFormat::SearchTokenSize);
    qint32 textPos = 0;
    qint32 firstPosting = 0;
    // Every token has its list; looked up in place, as value() would copy each list.
    for (const QByteArray &token : t.tokens) {
        const qint32 count = qint32(t.postings.constFind(token)->size());
        put(quint32(textPos));
        put(quint32(token.size()));
        put(quint32(firstPosting));
        put(quint32(count));
        textPos += token.size();
        firstPosting += count;
    }
    flush();

    m_postings = {firstPosting, qint32(device->pos())};
    table.reserve(firstPosting * VCadraFormat::SearchPostingSize);
    for (const QByteArray &token : t.tokens) {
        for (const quint32 posting : *t.postings.constFind(token))
            put(posting);
    }
    flush();

    m_suffixes = {qint32(t.suffixes.size()), qint32(device->pos())};
    table.reserve(int(t.suffixes.size()) * VCadraFormat::SearchSuffixSize);
    for (const quint32 suffix : t.suffixes)
        put(suffix);
    flush();

    m_text = {textPos, qint32(device->pos())};
    table.reserve(textPos);
    for (const QByteArray &token : t.tokens)
        table.append(token);
    flush();

    const qint64 end = device->pos();
    saveHeader(str);
    device->seek(end);
}

namespace
{
qint32 wordIn(const QByteArray &bytes, qint64 at)
{
    return qFromBigEndian<qint32>(reinterpret_cast<const uchar *>(bytes.constData() + at));
}

void appendWord(QByteArray &bytes, quint32 value)
{
    const int at = bytes.size();
    bytes.resize(at + 4);
    qToBigEndian(value, bytes.data() + at);
}
} // namespace

bool VBuildSearchIndexFactory::edit(const QByteArray &database, qint64 oldStart, qint64 oldEnd, qint64 newStart,
                                    const VService::Ptr &before, const std::function<qint32(qint32)> &positionOf,
                                    const std::function<VService::Ptr(qint32)> &serviceAt, QByteArray *section)
{
    // The layout save() gives the section: the common header and the five (count, offset)
    // pairs, no records, a count of 0 and an empty dictionary, then the tables one after the
    // other. Anything else is left to a build.
    constexpr qint64 TablesAt = VCadraFormat::SectionHeaderSize + VCadraFormat::SearchHeaderSize + 4 + 8;
    if (oldStart <= 0 || oldStart + TablesAt > oldEnd || oldEnd > database.size())
        return false;
    const qint64 headerEnd = oldStart + VCadraFormat::SectionHeaderSize + VCadraFormat::SearchHeaderSize;
    if (wordIn(database, oldStart) != headerEnd + 4 || wordIn(database, oldStart + 4) != headerEnd
        || wordIn(database, oldStart + 8) != headerEnd)
        return false;
    const int sizes[] = {VCadraFormat::SearchApplicationSize, VCadraFormat::SearchTokenSize, VCadraFormat::SearchPostingSize,
                         VCadraFormat::SearchSuffixSize, 1};
    qint32 counts[5] = {};
    qint64 at = oldStart + TablesAt;
    for (int n = 0; n < 5; ++n) {
        counts[n] = wordIn(database, oldStart + VCadraFormat::SectionHeaderSize + 8 * n);
        if (counts[n] < 0 || wordIn(database, oldStart + VCadraFormat::SectionHeaderSize + 8 * n + 4) != at
            || at + qint64(counts[n]) * sizes[n] > oldEnd)
            return false;
        at += qint64(counts[n]) * sizes[n];
    }
    if (at != oldEnd)
        return false;
    const qint64 applicationsAt = oldStart + TablesAt;
    const qint64 tokensAt = applicationsAt + qint64(counts[0]) * sizes[0];
    const qint64 postingsAt = tokensAt + qint64(counts[1]) * sizes[1];
    const qint64 suffixesAt = postingsAt + qint64(counts[2]) * sizes[2];
    const qint64 textAt = suffixesAt + qint64(counts[3]) * sizes[3];

    // The old tables.
    const quint32 applicationCount = quint32(counts[0]);
    std::vector<qint32> offsets(applicationCount);
    std::vector<qint32> flags(applicationCount);
    qint64 edited = -1;
    for (quint32 n = 0; n < applicationCount; ++n) {
        offsets[n] = wordIn(database, applicationsAt + 8 * qint64(n));
        flags[n] = wordIn(database, applicationsAt + 8 * qint64(n) + 4);
        if (offsets[n] == before->offset())
            edited = n;
    }
    // The tokens as views of the stored text, and where their postings lie.
    std::vector<QByteArray> tokens(static_cast<size_t>(counts[1]));
    std::vector<std::pair<qint32, qint32>> runs(tokens.size());
    for (size_t t = 0; t < tokens.size(); ++t) {
        const qint64 entry = tokensAt + 16 * qint64(t);
        const qint32 textPos = wordIn(database, entry);
        const qint32 length = wordIn(database, entry + 4);
        const qint32 first = wordIn(database, entry + 8);
        const qint32 count = wordIn(database, entry + 12);
        if (textPos < 0 || length <= 0 || textPos + qint64(length) > counts[4] || first < 0 || count <= 0
            || first + qint64(count) > counts[2])
            return false;
        tokens[t] = QByteArray::fromRawData(database.constData() + textAt + textPos, length);
        runs[t] = {first, count};
    }

    // The service as stored now, and where it goes in the order of names.
    std::vector<QByteArray> words;
    Indexed was;
    Indexed now;
    const VService::Ptr after = serviceAt(positionOf(before->offset()));
    const bool listed = readApplication(before, was, words);
    if (!after || listed != readApplication(after, now, words) || listed != (edited >= 0))
        return false;
    quint32 place = 0;
    if (listed) {
        const QCollator collator{QLocale()};
        const QCollatorSortKey key = collator.sortKey(now.foldedName);
        // The others keep their order: a binary search among them, the edited one left out.
        quint32 low = 0;
        quint32 high = applicationCount - 1;
        while (low < high) {
            const quint32 middle = low + (high - low) / 2;
            const quint32 n = middle < quint32(edited) ? middle : middle + 1;
            const VService::Ptr other = serviceAt(positionOf(offsets[n]));
            Indexed stored;
            if (!other || !readApplication(other, stored, words))
                return false;
            if (applicationBefore(collator.sortKey(stored.foldedName), stored, key, now))
                low = middle + 1;
            else
                high = middle;
        }
        place = low;
    }
    // Old application index to new.
    const auto moved = [&](quint32 n) -> quint32 {
        if (qint64(n) == edited)
            return place;
        const quint32 without = qint64(n) < edited || edited < 0 ? n : n - 1;
        return listed && without >= place ? without + 1 : without;
    };

    // The edited service's postings: its best field for each of its tokens.
    std::map<QByteArray, quint32> ownTokens;
    for (const auto &token : now.tokens) {
        const auto it = ownTokens.find(token.first);
        if (it == ownTokens.end())
            ownTokens.emplace(token.first, token.second);
        else
            it->second = qMin(it->second, token.second);
    }
    // The new tokens with the number of their postings, which follow one another in newPostings.
    std::vector<QByteArray> newTokens;
    std::vector<qint32> newCounts;
    std::vector<quint32> newPostings;
    std::vector<qint64> tokenMoves(tokens.size(), -1);
    std::vector<bool> comesNew;
    newTokens.reserve(tokens.size() + ownTokens.size());
    newCounts.reserve(tokens.size() + ownTokens.size());
    newPostings.reserve(size_t(counts[2]) + ownTokens.size());
    auto own = ownTokens.cbegin();
    const auto addOwn = [&](const QByteArray &token, quint32 field) {
        newTokens.push_back(token);
        newCounts.push_back(1);
        newPostings.push_back(place << VCadraFormat::SearchFieldBits | field);
        comesNew.push_back(true);
    };
    for (size_t t = 0; t < tokens.size(); ++t) {
        for (; own != ownTokens.cend() && own->first < tokens[t]; ++own)
            addOwn(own->first, own->second);
        const size_t listStart = newPostings.size();
        bool placed = !(own != ownTokens.cend() && own->first == tokens[t]);
        for (qint32 p = 0; p < runs[t].second; ++p) {
            const quint32 posting = quint32(wordIn(database, postingsAt + 4 * (qint64(runs[t].first) + p)));
            const quint32 n = posting >> VCadraFormat::SearchFieldBits;
            if (qint64(n) == edited)
                continue;
            const quint32 to = moved(n);
            if (!placed && place < to) {
                newPostings.push_back(place << VCadraFormat::SearchFieldBits | own->second);
                placed = true;
            }
            newPostings.push_back(to << VCadraFormat::SearchFieldBits | (posting & FieldMask));
        }
        if (!placed)
            newPostings.push_back(place << VCadraFormat::SearchFieldBits | own->second);
        if (own != ownTokens.cend() && own->first == tokens[t])
            ++own;
        if (newPostings.size() == listStart)
            continue;
        tokenMoves[t] = qint64(newTokens.size());
        newTokens.push_back(tokens[t]);
        newCounts.push_back(qint32(newPostings.size() - listStart));
        comesNew.push_back(false);
    }
    for (; own != ownTokens.cend(); ++own)
        addOwn(own->first, own->second);
    if (qint64(newTokens.size()) >= MaxSuffixTokens)
        return false;

    // The suffixes of tokens that stay keep their order, as the tokens keep theirs; those of new
    // tokens are merged in.
    std::vector<std::pair<quint64, quint32>> kept;
    kept.reserve(size_t(counts[3]));
    for (qint32 n = 0; n < counts[3]; ++n) {
        const quint32 suffix = quint32(wordIn(database, suffixesAt + 4 * qint64(n)));
        const quint32 t = suffix >> 8;
        if (t >= tokens.size() || int(suffix & 0xFF) >= tokens[t].size())
            return false;
        if (tokenMoves[t] < 0)
            continue;
        const quint32 entry = quint32(tokenMoves[t]) << 8 | (suffix & 0xFF);
        kept.emplace_back(suffixPrefix(newTokens, entry), entry);
    }
    std::vector<quint32> added;
    for (size_t t = 0; t < newTokens.size(); ++t) {
        if (comesNew[t])
            addSuffixes(newTokens[t], quint32(t), added);
    }
    std::vector<std::pair<quint64, quint32>> keyedAdded;
    for (const quint32 suffix : added)
        keyedAdded.emplace_back(suffixPrefix(newTokens, suffix), suffix);
    const auto before8 = [&newTokens](const std::pair<quint64, quint32> &x, const std::pair<quint64, quint32> &y) {
        return suffixBefore(newTokens, x, y);
    };
    std::sort(keyedAdded.begin(), keyedAdded.end(), before8);
    std::vector<std::pair<quint64, quint32>> suffixes;
    suffixes.reserve(kept.size() + keyedAdded.size());
    std::merge(kept.cbegin(), kept.cend(), keyedAdded.cbegin(), keyedAdded.cend(), std::back_inserter(suffixes), before8);

    // The new section, laid out as save() lays it out.
    QByteArray out;
    const quint32 newApplications = applicationCount;
    const qint32 postingCount = qint32(newPostings.size());
    qint32 textLength = 0;
    for (const QByteArray &token : newTokens)
        textLength += token.size();
    const qint64 newApplicationsAt = newStart + TablesAt;
    const qint64 newTokensAt = newApplicationsAt + qint64(newApplications) * sizes[0];
    const qint64 newPostingsAt = newTokensAt + qint64(newTokens.size()) * sizes[1];
    const qint64 newSuffixesAt = newPostingsAt + qint64(postingCount) * sizes[2];
    const qint64 newTextAt = newSuffixesAt + qint64(suffixes.size()) * sizes[3];
    const qint64 newHeaderEnd = newStart + VCadraFormat::SectionHeaderSize + VCadraFormat::SearchHeaderSize;
    out.reserve(int(newTextAt + textLength - newStart));
    for (const qint64 value : {newHeaderEnd + 4, newHeaderEnd, newHeaderEnd})
        appendWord(out, quint32(value));
    const qint64 tables[5][2] = {{qint64(newApplications), newApplicationsAt},
                                 {qint64(newTokens.size()), newTokensAt},
                                 {postingCount, newPostingsAt},
                                 {qint64(suffixes.size()), newSuffixesAt},
                                 {textLength, newTextAt}};
    for (const auto &table : tables) {
        appendWord(out, quint32(table[0]));
        appendWord(out, quint32(table[1]));
    }
    out.append(database.constData() + headerEnd, 12); // the count of no records, the empty dictionary
    std::vector<quint32> order(newApplications);
    for (quint32 n = 0; n < applicationCount; ++n) {
        const quint32 to = moved(n);
        if (to >= newApplications)
            return false;
        appendWord(out, quint32(positionOf(offsets[n])));
        appendWord(out, quint32(qint64(n) == edited ? now.flags : flags[n]));
        order[to] = n;
    }
    // The rows were put in old order; put them in the new one.
    {
        QByteArray rows(out.mid(int(TablesAt), int(newApplications) * 8));
        for (quint32 to = 0; to < newApplications; ++to)
            std::memcpy(out.data() + TablesAt + 8 * qint64(to), rows.constData() + 8 * qint64(order[to]), 8);
    }
    qint32 textPos = 0;
    qint32 firstPosting = 0;
    for (size_t t = 0; t < newTokens.size(); ++t) {
        for (const qint32 value : {textPos, qint32(newTokens[t].size()), firstPosting, newCounts[t]})
            appendWord(out, quint32(value));
        textPos += newTokens[t].size();
        firstPosting += newCounts[t];
    }
    for (const quint32 posting : newPostings)
        appendWord(out, posting);
    for (const auto &suffix : suffixes)
        appendWord(out, suffix.second);
    for (const QByteArray &token : newTokens)
        out.append(token);
    *section = out;
    return true;
}
