// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Build side of the application search index: tokens of the applications of one build.
// Writes the section that vsearchindex.cpp decodes.
#include "vbuildsearchindex_p.h"

#include "vbuildservicefactory_p.h"
#include "vcadraformat_p.h"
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
    // The texts to index, each with its field.
    std::vector<std::pair<QString, VApplicationMatch::Field>> texts;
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
    // TryExec program is missing never reach the service section.
    std::vector<Indexed> applications;
    const VService::List services = m_services ? m_services->services() : VService::List();
    for (const VService::Ptr &service : services) {
        if (!service->isApplication() || service->offset() <= 0)
            continue;
        const VServicePrivate *record = VServicePrivate::get(service.data());
        if (record->propertyValue(QStringLiteral("NoDisplay")).toBool())
            continue;
        Indexed application;
        application.service = service;
        application.foldedName = service->name().toCaseFolded();
        application.storageId = service->storageId();
        application.flags = hasDisplayFilter(record) ? VCadraFormat::SearchFlagDesktopFilter : 0;
        application.texts = {{service->name(), VApplicationMatch::Name},
                             {service->genericName(), VApplicationMatch::GenericName},
                             {record->propertyValue(QStringLiteral("X-GNOME-FullName")).toString(), VApplicationMatch::FullName},
                             {VSearchText::programName(service->exec()), VApplicationMatch::Exec},
                             {service->comment(), VApplicationMatch::Comment}};
        const QStringList keywords = service->keywords();
        for (const QString &keyword : keywords)
            application.texts.push_back({keyword, VApplicationMatch::Keywords});
        applications.push_back(std::move(application));
    }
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

    // Tokenising is the bulk of the work and touches nothing shared: spread over the cores, each
    // application's tokens land in its own slot, so the result does not depend on the threads.
    std::vector<std::vector<std::pair<QByteArray, quint32>>> tokensOf(applications.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        std::vector<QByteArray> words;
        for (size_t n = next++; n < applications.size(); n = next++) {
            for (const auto &text : applications[n].texts) {
                words.clear();
                VSearchText::tokenize(text.first, words);
                for (QByteArray &word : words)
                    tokensOf[n].emplace_back(std::move(word), quint32(text.second));
            }
        }
    };
    {
        const size_t threads = applications.size() < MinApplicationsPerThread
            ? 0
            : std::min({size_t(qMax(1u, std::thread::hardware_concurrency())), size_t(16),
                            applications.size() / MinApplicationsPerThread}) - 1;
        std::vector<std::thread> helpers;
        for (size_t t = 0; t < threads; ++t)
            helpers.emplace_back(work);
        work();
        for (std::thread &helper : helpers)
            helper.join();
    }

    // Token -> postings in application order; an application's posting keeps its best field,
    // whose number is the lowest.
    QHash<QByteArray, std::vector<quint32>> postings;
    for (quint32 n = 0; n < quint32(applications.size()); ++n) {
        for (const auto &token : tokensOf[n]) {
            std::vector<quint32> &list = postings[token.first];
            const quint32 posting = n << VCadraFormat::SearchFieldBits | token.second;
            if (list.empty() || list.back() >> VCadraFormat::SearchFieldBits != n)
                list.push_back(posting);
            else if ((list.back() & FieldMask) > token.second)
                list.back() = posting;
        }
    }
    tokensOf.clear();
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
