// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The database section that keeps the change stamps of the files a build read.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vctimefactory_p.h"

#include "vcadra.h"
#include "vcadraformat_p.h"
#include "vcadrastream_p.h"
#include "vprocessors_p.h"

#include <QDataStream>
#include <QIODevice>
#include <QStringList>

#include <algorithm>

VCTimeFactory::VCTimeFactory(VCadra *db)
    : VCadraFactory(FactoryCTime, db)
{
    // In read mode the stream stands just after the three common header fields.
    QDataStream *str = stream();
    if (!str)
        return;
    qint32 offset = 0;
    *str >> offset;
    if (str->status() != QDataStream::Ok || offset < 0) {
        reportCorruption(QStringLiteral("damaged header of the file stamp table"));
        return;
    }
    m_tableOffset = offset;
}

VCTimeFactory::~VCTimeFactory()
{
    if (m_sorting.joinable())
        m_sorting.join();
}

void VCTimeFactory::sortKeysAhead()
{
    if (m_sorting.joinable() || vusableProcessors() < 2)
        return;
    m_sortedKeys = m_table.keys();
    m_sorting = std::thread([this] { std::sort(m_sortedKeys.begin(), m_sortedKeys.end()); });
}

QStringList VCTimeFactory::sortedKeys()
{
    if (m_sorting.joinable())
        m_sorting.join();
    // The keys sorted ahead are those of the table as it stands, unless it changed since.
    if (m_sortedKeys.size() == m_table.count()
        && std::all_of(m_sortedKeys.cbegin(), m_sortedKeys.cend(), [this](const QString &key) { return m_table.hash().contains(key); }))
        return m_sortedKeys;
    QStringList keys = m_table.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

void VCTimeFactory::saveHeader(QDataStream &str)
{
    VCadraFactory::saveHeader(str);
    str << m_tableOffset;
}

void VCTimeFactory::save(QDataStream &str)
{
    // The base writes the header with a provisional table offset, no records and an empty
    // dictionary; the table follows, then the header is rewritten with its real position.
    VCadraFactory::save(str);
    m_tableOffset = qint32(str.device()->pos());
    // In key order: the hash's order differs between processes, the file must not.
    const QHash<QString, quint32> &stamps = m_table.hash();
    const QStringList keys = sortedKeys();
    for (const QString &key : keys)
        str << key << stamps.value(key);
    str << QString() << quint32(0);
    const qint64 end = str.device()->pos();
    saveHeader(str);
    str.device()->seek(end);
}

VCTimeTable VCTimeFactory::loadTable() const
{
    VCTimeTable result;
    QDataStream *str = stream();
    if (!str || m_tableOffset == VCadraFormat::NoOffset)
        return result;
    if (!VCadraStream::seek(*str, m_tableOffset)) {
        reportCorruption(QStringLiteral("file stamp table outside the file"));
        return result;
    }
    // Every pair takes at least eight bytes, so the bytes left bound the loop whatever the
    // file says; a missing terminator shows up as a read past the end.
    const qint64 maxPairs = VCadraStream::bytesLeft(*str) / 8 + 1;
    for (qint64 i = 0; i < maxPairs; ++i) {
        QString key;
        quint32 stamp = 0;
        if (!VCadraStream::readString(*str, key))
            break;
        *str >> stamp;
        if (str->status() != QDataStream::Ok)
            break;
        if (key.isEmpty())
            return result;
        result.insertKey(key, stamp);
    }
    reportCorruption(QStringLiteral("damaged file stamp table"));
    return VCTimeTable();
}
