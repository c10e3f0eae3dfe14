// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Base of every database section: header, entry records, offset list and main dictionary.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vcadrafactory.h"
#include "vcadra.h"
#include "vcadradebug_p.h"
#include "vcadradict.h"
#include "vcadraentry_p.h"
#include "vcadraformat_p.h"
#include "vcadrastream_p.h"

#include <QDataStream>
#include <QIODevice>
#include <QStandardPaths>
#include <QThread>
#include <QVector>

#include <algorithm>

VCadraResourceSpec::VCadraResourceSpec(const QByteArray &resource, const QString &subdir, const QString &filter)
    : resourceName(resource)
    , subdirectory(subdir)
    , suffix(filter.mid(1))
{
}

class VCadraFactoryPrivate
{
public:
    VCadra *db = nullptr;
    QDataStream *stream = nullptr;
    std::unique_ptr<QHash<QString, VCadraEntry::Ptr>> entryDict;
    std::unique_ptr<VCadraDict> dict;
    int headerOffset = 0;
    int dictOffset = 0;
    int entriesStart = 0;
    int entriesEnd = 0;
};

VCadraFactory::VCadraFactory(VCadraFactoryId factoryId, VCadra *db)
    : d(new VCadraFactoryPrivate)
{
    d->db = db;
    QDataStream *str = nullptr;
    if (db && !db->isBuilding())
        str = db->findFactory(factoryId);
    if (str) {
        d->stream = str;
        d->headerOffset = int(str->device()->pos());
        qint32 dictOffset = 0;
        qint32 start = 0;
        qint32 end = 0;
        *str >> dictOffset >> start >> end;
        if (str->status() != QDataStream::Ok) {
            dictOffset = start = end = 0;
            str->resetStatus();
            VCadra::flagError();
        }
        d->dictOffset = dictOffset;
        d->entriesStart = start;
        d->entriesEnd = end;
        const qint64 resume = str->device()->pos();
        d->dict.reset(new VCadraDict(str, dictOffset));
        str->device()->seek(resume);
        str->resetStatus();
    } else {
        d->entryDict.reset(new QHash<QString, VCadraEntry::Ptr>);
        d->dict.reset(new VCadraDict);
    }
    if (db)
        db->addFactory(this);
}

VCadraFactory::~VCadraFactory() = default;

void VCadraFactory::addEntry(const VCadraEntry::Ptr &newEntry)
{
    if (!d->entryDict || !newEntry)
        return;
    const QString name = newEntry->storageId();
    // The entry added last wins: a more local file replaces a more global one.
    if (d->entryDict->contains(name))
        removeEntry(name);
    d->entryDict->insert(name, newEntry);
    d->dict->add(name, newEntry);
}

void VCadraFactory::removeEntry(const QString &storageId)
{
    if (!d->entryDict)
        return;
    d->entryDict->remove(storageId);
    d->dict->remove(storageId);
}

VCadraEntry::List VCadraFactory::allEntries() const
{
    VCadraEntry::List list;
    QDataStream *str = d->stream;
    if (!str)
        return list;
    str->resetStatus();
    // An empty section keeps its count at the very end of a (damaged) file only if the file is
    // cut; a count that cannot be read is damage like any other.
    quint32 count = 0;
    bool ok = VCadraStream::seek(*str, d->entriesEnd);
    if (ok) {
        qint32 announced = 0;
        *str >> announced;
        // The count is bounded by the bytes after it, which must hold one offset per entry:
        // that bounds the allocation below, and a catalogue of any size the builder writes
        // stays readable.
        ok = str->status() == QDataStream::Ok && announced >= 0
            && qint64(announced) * 4 <= VCadraStream::bytesLeft(*str);
        count = ok ? quint32(announced) : 0;
    }
    if (!ok) {
        qCWarning(lcCadra) << QThread::currentThread() << "error detected in factory" << static_cast<const void *>(this) << sectionId();
        str->resetStatus();
        VCadra::flagError();
        return list;
    }
    // Constructing entries moves the stream, so all offsets are read first.
    QVector<qint32> offsets;
    offsets.resize(int(count));
    for (quint32 i = 0; i < count; ++i)
        *str >> offsets[int(i)];
    list.reserve(int(count));
    for (qint32 offset : qAsConst(offsets)) {
        if (VCadraEntry *entry = createEntry(offset))
            list.append(VCadraEntry::Ptr(entry));
    }
    return list;
}

void VCadraFactory::saveHeader(QDataStream &str)
{
    str.device()->seek(d->headerOffset);
    str << qint32(d->dictOffset) << qint32(d->entriesStart) << qint32(d->entriesEnd);
}

void VCadraFactory::save(QDataStream &str)
{
    if (!d->entryDict)
        return;
    d->headerOffset = int(str.device()->pos());
    d->dictOffset = 0;
    // Reserves the header with provisional values; the final ones are written at the end.
    saveHeader(str);

    // In storage id order, not the table's: its hash order changes from one process to the next,
    // and the same inputs must give the same bytes.
    QStringList ids = d->entryDict->keys();
    std::sort(ids.begin(), ids.end());
    d->entriesStart = int(str.device()->pos());
    QVector<qint32> offsets;
    offsets.reserve(ids.size());
    for (const QString &id : qAsConst(ids)) {
        const VCadraEntry::Ptr entry = d->entryDict->value(id);
        entry->d_ptr->save(str);
        offsets.append(qint32(entry->offset()));
    }

    d->entriesEnd = int(str.device()->pos());
    str << qint32(offsets.size());
    for (qint32 offset : qAsConst(offsets))
        str << offset;

    d->dictOffset = int(str.device()->pos());
    d->dict->save(str);

    const qint64 endOfFactoryData = str.device()->pos();
    saveHeader(str);
    str.device()->seek(endOfFactoryData);
}

int VCadraFactory::offset() const
{
    return d->headerOffset;
}

VCadraResourceList VCadraFactory::resourceList() const
{
    return m_resourceList;
}

VCadraDict *VCadraFactory::cadraDict() const
{
    return d->dict.get();
}

bool VCadraFactory::isEmpty() const
{
    return d->entriesStart == d->entriesEnd;
}

QDataStream *VCadraFactory::stream() const
{
    return d->stream;
}

QStringList VCadraFactory::allDirectories(const QString &subdir)
{
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (QString &dir : dirs)
        dir += QLatin1Char('/') + subdir;
    return dirs;
}

int VCadraFactory::dictOffset() const
{
    return d->dictOffset;
}

int VCadraFactory::entriesStart() const
{
    return d->entriesStart;
}

int VCadraFactory::entriesEnd() const
{
    return d->entriesEnd;
}

QHash<QString, VCadraEntry::Ptr> *VCadraFactory::entryDict() const
{
    return d->entryDict.get();
}

VCadra *VCadraFactory::cadra() const
{
    return d->db;
}

void VCadraFactory::virtual_hook(int, void *)
{
}
