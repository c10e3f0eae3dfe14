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
} // namespace

VBuildSearchIndexFactory::VBuildSearchIndexFactory(VCadra *db, VBuildServiceFactory *services)
    : VSearchIndexFactory(db)
    , m_services(services)
{
}

VBuildSearchIndexFactory::VBuildSearchIndexFactory(VCadra *db, const VService::List &services)
    : VSearchIndexFactory(db)
    , m_services(nullptr)
    , m_serviceList(services)
{
}

VBuildSearchIndexFactory::~VBuildSearchIndexFactory() = default;

void VBuildSearchIndexFactory::saveHeader(QDataStream &str)
{
    VCadraFactory::saveHeader(str);
    for (const Table *table : {&m_applications, &m_tokens, &m_postings, &m_suffixes, &m_text})
        str << table->count << table->offset;
}

void VBuildSearchIndexFactory::save(QDataStream &str)
{
    // The base writes the header with provisional table positions, no records and an empty
    // dictionary; the tables follow, then the header is written again with their positions.
    VCadraFactory::save(str);
    QIODevice *device = str.device();

    // Applications a person can launch from a menu or a launcher. Hidden entries and those whose
    // TryExec program is missing never reach the service section. Reading a record's texts and
    // tokenising them are the bulk of the work and touch nothing shared (a stored record decodes
    // each part once, whichever thread asks): spread over the cores, each service's result lands
    // in its own slot, so what follows does not depend on the threads.
    const VService::List services = m_services ? m_services->services() : m_serviceList;
    std::vector<Indexed> candidates(size_t(services.size()));
    std::atomic<size_t> next{0};
    const auto work = [&] {
        std::vector<QByteArray> words;
        for (size_t n = next++; n < candidates.size(); n = next++) {
            const VService::Ptr &service = services.at(int(n));
            if (!service->isApplication() || service->offset() <= 0)
                continue;
            const VServicePrivate *record = VServicePrivate::get(service.data());
            if (record->propertyValue(QStringLiteral("NoDisplay")).toBool())
                continue;
            Indexed &application = candidates[n];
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
        }
    };
    {
        const size_t threads = size_t(vworkerThreads(candidates.size(), MinApplicationsPerThread)) - 1;
        std::vector<std::thread> helpers;
        for (size_t t = 0; t < threads; ++t)
            helpers.emplace_back(work);
        work();
        for (std::thread &helper : helpers)
            helper.join();
    }
    std::vector<Indexed> applications;
    applications.reserve(candidates.size());
    for (Indexed &candidate : candidates) {
        if (candidate.service)
            applications.push_back(std::move(candidate));
    }
    candidates = std::vector<Indexed>();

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
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const int byName = sortKeys[x].compare(sortKeys[y]);
        if (byName != 0)
            return byName < 0;
        const Indexed &a = applications[x];
        const Indexed &b = applications[y];
        const int byPlainName = QString::compare(a.foldedName, b.foldedName);
        return byPlainName != 0 ? byPlainName < 0 : a.storageId < b.storageId;
    });
    {
        std::vector<Indexed> sorted;
        sorted.reserve(applications.size());
        for (const size_t i : order)
            sorted.push_back(std::move(applications[i]));
        applications.swap(sorted);
    }
    if (applications.size() > VCadraFormat::SearchMaxApplications)
        applications.resize(VCadraFormat::SearchMaxApplications);

    // Token -> postings in application order; an application's posting keeps its best field,
    // whose number is the lowest.
    QHash<QByteArray, std::vector<quint32>> postings;
    for (quint32 n = 0; n < quint32(applications.size()); ++n) {
        for (const auto &token : applications[n].tokens) {
            std::vector<quint32> &list = postings[token.first];
            const quint32 posting = n << VCadraFormat::SearchFieldBits | token.second;
            if (list.empty() || list.back() >> VCadraFormat::SearchFieldBits != n)
                list.push_back(posting);
            else if ((list.back() & FieldMask) > token.second)
                list.back() = posting;
        }
    }
    for (Indexed &application : applications)
        application.tokens = std::vector<std::pair<QByteArray, quint32>>();
    // UTF-8 in byte order is code point order, which queries search by.
    std::vector<QByteArray> tokens;
    tokens.reserve(size_t(postings.size()));
    for (auto it = postings.cbegin(); it != postings.cend(); ++it)
        tokens.push_back(it.key());
    std::sort(tokens.begin(), tokens.end());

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

    m_applications = {qint32(applications.size()), qint32(device->pos())};
    table.reserve(int(applications.size()) * VCadraFormat::SearchApplicationSize);
    for (const Indexed &application : applications) {
        put(quint32(application.service->offset()));
        put(quint32(application.flags));
    }
    flush();

    m_tokens = {qint32(tokens.size()), qint32(device->pos())};
    table.reserve(int(tokens.size()) * VCadraFormat::SearchTokenSize);
    qint32 textPos = 0;
    qint32 firstPosting = 0;
    for (const QByteArray &token : tokens) {
        const qint32 count = qint32(postings.value(token).size());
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
    for (const QByteArray &token : tokens) {
        for (const quint32 posting : postings.value(token))
            put(posting);
    }
    flush();

    // Every inner start of a token from which a substring query still fits; a query that
    // matches at the token's start is a prefix match, found in the token table.
    std::vector<quint32> suffixes;
    for (qint64 t = 0; t < qint64(tokens.size()) && t < MaxSuffixTokens; ++t) {
        const QByteArray &token = tokens[size_t(t)];
        for (int start = 1; start < token.size(); ++start) {
            if ((uchar(token.at(start)) & 0xC0) == 0x80)
                continue;
            if (codePointsFrom(token, start) < VCadraFormat::SearchMinSubstringChars)
                break;
            suffixes.push_back(quint32(t) << 8 | quint32(start));
        }
    }
    // Sorted by their first eight bytes as one number, which settles most comparisons without
    // reaching the tokens; ties compare the rest.
    const auto prefixOf = [&tokens](quint32 suffix) {
        const QByteArray &token = tokens[suffix >> 8];
        const int start = int(suffix & 0xFF);
        quint64 key = 0;
        for (int i = 0; i < 8; ++i)
            key = key << 8 | (start + i < token.size() ? uchar(token.at(start + i)) : 0);
        return key;
    };
    std::vector<std::pair<quint64, quint32>> keyed;
    keyed.reserve(suffixes.size());
    for (const quint32 suffix : suffixes)
        keyed.emplace_back(prefixOf(suffix), suffix);
    std::sort(keyed.begin(), keyed.end(), [&tokens](const std::pair<quint64, quint32> &x, const std::pair<quint64, quint32> &y) {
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
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        suffixes[i] = keyed[i].second;
    m_suffixes = {qint32(suffixes.size()), qint32(device->pos())};
    table.reserve(int(suffixes.size()) * VCadraFormat::SearchSuffixSize);
    for (const quint32 suffix : suffixes)
        put(suffix);
    flush();

    m_text = {textPos, qint32(device->pos())};
    table.reserve(textPos);
    for (const QByteArray &token : tokens)
        table.append(token);
    flush();

    const qint64 end = device->pos();
    saveHeader(str);
    device->seek(end);
}
