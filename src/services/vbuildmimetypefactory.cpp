// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Build side of the MIME type section: entries from the MIME database directories and scheme handlers.

#include "vbuildmimetypefactory_p.h"

#include <QDataStream>
#include <QIODevice>
#include <QStringList>

#include <algorithm>

VBuildMimeTypeFactory::VBuildMimeTypeFactory(VCadra *db)
    : VMimeTypeFactory(db)
    , m_mimeCache(VBuildMimeCache::takeAhead())
{
    m_resourceList.append(VCadraResourceSpec("xdgdata-mime", QStringLiteral("mime"), QStringLiteral("*.xml")));
}

VBuildMimeTypeFactory::~VBuildMimeTypeFactory() = default;

VMimeTypeFactory::MimeTypeEntry *VBuildMimeTypeFactory::createEntry(const QString &file) const
{
    // A MIME type lives in its media type's directory: text/plain.xml.
    const int slash = file.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return nullptr;
    // The package sources of the MIME database describe many types at once; they are not types.
    if (QStringView(file).left(slash) == QLatin1String("packages"))
        return nullptr;
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return nullptr;
    return new MimeTypeEntry(file, file.left(dot));
}

VMimeTypeFactory::MimeTypeEntry *VBuildMimeTypeFactory::createEntry(int offset) const
{
    Q_UNUSED(offset);
    return nullptr;
}

void VBuildMimeTypeFactory::addEntry(const VCadraEntry::Ptr &newEntry)
{
    // An entry reused from the previous database still carries that database's position, which
    // would outlive the offers it pointed to.
    if (newEntry && newEntry->isType(TypeMimeTypeEntry))
        static_cast<MimeTypeEntry *>(newEntry.data())->setServiceOffersOffset(-1);
    VCadraFactory::addEntry(newEntry);
}

VCadraEntry::List VBuildMimeTypeFactory::allEntries() const
{
    // In name order, as they are saved: the walks over all MIME types must not follow hash order.
    VCadraEntry::List list;
    const QHash<QString, VCadraEntry::Ptr> *table = entryDict();
    if (!table)
        return list;
    QStringList names = table->keys();
    std::sort(names.begin(), names.end());
    list.reserve(names.size());
    for (const QString &name : qAsConst(names))
        list.append(table->value(name));
    return list;
}

void VBuildMimeTypeFactory::save(QDataStream &str)
{
    VCadraFactory::save(str);
    str << qint32(0);
    QIODevice *dev = str.device();
    const qint64 endOfData = dev->pos();
    saveHeader(str);
    dev->seek(endOfData);
}

VMimeTypeFactory::MimeTypeEntry::Ptr VBuildMimeTypeFactory::schemeHandlerEntry(const QString &handler)
{
    const QHash<QString, VCadraEntry::Ptr> *table = entryDict();
    MimeTypeEntry::Ptr entry;
    if (table) {
        const VCadraEntry::Ptr existing = table->value(handler);
        if (existing && existing->isType(TypeMimeTypeEntry))
            entry = MimeTypeEntry::Ptr(static_cast<MimeTypeEntry *>(existing.data()));
    }
    if (!entry)
        entry = MimeTypeEntry::Ptr(new MimeTypeEntry(handler, handler));
    addEntry(VCadraEntry::Ptr(entry.data()));
    return entry;
}
