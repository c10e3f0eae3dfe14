// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Build side of the application search index: tokens of the applications of one build.
// Writes the section that vsearchindex.cpp decodes.
#include "vbuildsearchindex_p.h"

#include "vbuildservicefactory_p.h"
#include "vcadraformat_p.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
struct Indexed {
    VService::Ptr service;
    QString foldedName;
    QString storageId;
    qint32 flags = 0;
};

// Whether the entry is shown on some desktops or platforms only; the query decides for its own.
bool hasDisplayFilter(const VService::Ptr &service)
{
    for (const char *key : {"OnlyShowIn", "NotShowIn", "X-VYN-OnlyShowOnQtPlatforms", "X-VYN-NotShowOnQtPlatforms"}) {
        if (service->property(QLatin1String(key), QMetaType::QString).isValid())
            return true;
    }
    return false;
}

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
        if (!service->isApplication() || service->offset() <= 0
            || service->property(QStringLiteral("NoDisplay"), QMetaType::Bool).toBool())
            continue;
        applications.push_back({service, service->name().toCaseFolded(), service->storageId(),
                                hasDisplayFilter(service) ? VCadraFormat::SearchFlagDesktopFilter : 0});
    }
    // The table's order breaks ties between equal matches: the database is built per language,
    // so the name's order is the one of its locale; the storage id makes it total.
    std::sort(applications.begin(), applications.end(), [](const Indexed &a, const Indexed &b) {
        const int byName = QString::localeAwareCompare(a.foldedName, b.foldedName);
        if (byName != 0)
            return byName < 0;
        const int byPlainName = QString::compare(a.foldedName, b.foldedName);
        return byPlainName != 0 ? byPlainName < 0 : a.storageId < b.storageId;
    });
    if (applications.size() > VCadraFormat::SearchMaxApplications)
        applications.resize(VCadraFormat::SearchMaxApplications);

    // Token -> postings in application order; an application's posting keeps its best field,
    // whose number is the lowest.
    QHash<QByteArray, std::vector<quint32>> postings;
    std::vector<QByteArray> words;
    for (quint32 n = 0; n < quint32(applications.size()); ++n) {
        const VService::Ptr &service = applications[n].service;
        const auto add = [&](const QString &text, VApplicationMatch::Field field) {
            words.clear();
            VSearchText::tokenize(text, words);
            for (const QByteArray &word : words) {
                std::vector<quint32> &list = postings[word];
                const quint32 posting = n << VCadraFormat::SearchFieldBits | quint32(field);
                if (list.empty() || list.back() >> VCadraFormat::SearchFieldBits != n)
                    list.push_back(posting);
                else if ((list.back() & FieldMask) > quint32(field))
                    list.back() = posting;
            }
        };
        add(service->name(), VApplicationMatch::Name);
        add(service->genericName(), VApplicationMatch::GenericName);
        const QStringList keywords = service->keywords();
        for (const QString &keyword : keywords)
            add(keyword, VApplicationMatch::Keywords);
        add(service->property(QStringLiteral("X-GNOME-FullName"), QMetaType::QString).toString(), VApplicationMatch::FullName);
        add(VSearchText::programName(service->exec()), VApplicationMatch::Exec);
        add(service->comment(), VApplicationMatch::Comment);
    }
    // UTF-8 in byte order is code point order, which queries search by.
    std::vector<QByteArray> tokens;
    tokens.reserve(size_t(postings.size()));
    for (auto it = postings.cbegin(); it != postings.cend(); ++it)
        tokens.push_back(it.key());
    std::sort(tokens.begin(), tokens.end());

    m_applications = {qint32(applications.size()), qint32(device->pos())};
    for (const Indexed &application : applications)
        str << qint32(application.service->offset()) << application.flags;

    m_tokens = {qint32(tokens.size()), qint32(device->pos())};
    qint32 textPos = 0;
    qint32 firstPosting = 0;
    for (const QByteArray &token : tokens) {
        const qint32 count = qint32(postings.value(token).size());
        str << textPos << qint32(token.size()) << firstPosting << count;
        textPos += token.size();
        firstPosting += count;
    }

    m_postings = {firstPosting, qint32(device->pos())};
    for (const QByteArray &token : tokens) {
        for (const quint32 posting : postings.value(token))
            str << posting;
    }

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
    std::sort(suffixes.begin(), suffixes.end(), [&tokens](quint32 a, quint32 b) {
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
    m_suffixes = {qint32(suffixes.size()), qint32(device->pos())};
    for (const quint32 suffix : suffixes)
        str << suffix;

    m_text = {textPos, qint32(device->pos())};
    for (const QByteArray &token : tokens)
        str.writeRawData(token.constData(), token.size());

    const qint64 end = device->pos();
    saveHeader(str);
    device->seek(end);
}
