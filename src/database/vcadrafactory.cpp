// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Base of every database section: header, entry records, offset list and main dictionary.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vcadrafactory.h"
#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadradict.h"
#include "vcadraentry_p.h"
#include "vcadraformat_p.h"
#include "vcadrastream_p.h"
#include "vprocessors_p.h"

#include <QDataStream>
#include <QIODevice>
#include <QStandardPaths>
#include <QVector>

#include <algorithm>
#include <thread>
#include <vector>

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
    VCadraFactoryId id = VCadraFactoryId(0);
    std::unique_ptr<QHash<QString, VCadraEntry::Ptr>> entryDict;
    std::unique_ptr<VCadraDict> dict;
    int headerOffset = 0;
    int dictOffset = 0;
    int entriesStart = 0;
    int entriesEnd = 0;

    // Reads the common section header the stream stands on and the main dictionary, reporting
    // what does not fit; the stream is left after the header, where the section's own fields follow.
    void readHeader(QDataStream *str);
    // The cheap consistency checks of the section header just read: what fails, or null.
    const char *layoutFault(QDataStream *str) const;
    void reportCorruption(const QString &what) const;
};

// A thread is worth starting for this many records to put in bytes.
static constexpr int RecordsPerThread = 64;

VCadraFactory::VCadraFactory(VCadraFactoryId factoryId, VCadra *db)
    : d(new VCadraFactoryPrivate)
{
    d->db = db;
    d->id = factoryId;
    QDataStream *str = nullptr;
    if (db && !db->isBuilding())
        str = db->findFactory(factoryId);
    if (str) {
        d->readHeader(str);
    } else {
        d->entryDict.reset(new QHash<QString, VCadraEntry::Ptr>);
        d->dict.reset(new VCadraDict);
    }
    // Read mode has a stream, build mode an entry table; never both.
    Q_ASSERT(!d->stream != !d->entryDict);
    if (db)
        db->addFactory(this);
}

void VCadraFactoryPrivate::readHeader(QDataStream *str)
{
    stream = str;
    headerOffset = int(str->device()->pos());
    qint32 dictAt = 0;
    qint32 start = 0;
    qint32 end = 0;
    *str >> dictAt >> start >> end;
    if (str->status() != QDataStream::Ok) {
        dictAt = start = end = 0;
        reportCorruption(QStringLiteral("unreadable section header"));
    }
    dictOffset = dictAt;
    entriesStart = start;
    entriesEnd = end;
    const qint64 resume = str->device()->pos();
    dict.reset(new VCadraDict(str, dictOffset));
    if (const char *fault = layoutFault(str))
        reportCorruption(QString::fromLatin1(fault));
    str->device()->seek(resume);
    str->resetStatus();
}

const char *VCadraFactoryPrivate::layoutFault(QDataStream *str) const
{
    // A build writes the header, the records, their count and offsets, then the dictionary,
    // each right after the other: so the fields fix one another, and a damaged one shows.
    const qint64 start = entriesStart;
    const qint64 end = entriesEnd;
    qint32 count = -1;
    if (VCadraStream::seek(*str, end))
        *str >> count;
    str->resetStatus();
    if (start < qint64(headerOffset) + VCadraFormat::SectionHeaderSize || end < start)
        return "records placed outside the section";
    if (count < 0 || qint64(dictOffset) != end + VCadraFormat::CountFieldSize + qint64(count) * 4)
        return "record count and dictionary position disagree";
    if ((count == 0) != (start == end) || (end - start) < qint64(count) * VCadraFormat::MinEntryRecordSize)
        return "record count and record area disagree";
    if (count > 0 && dict->tableSize() == 0)
        return "empty dictionary for its records";
    return nullptr;
}

void VCadraFactoryPrivate::reportCorruption(const QString &what) const
{
    VCadraPrivate::reportCorruption(stream, QStringLiteral("in section %1: %2").arg(int(id)).arg(what));
}

void VCadraFactory::reportCorruption(const QString &what) const
{
    d->reportCorruption(what);
}

void VCadraPrivate::checkSections()
{
    QDataStream *str = stream();
    if (!str)
        return;
    QDataStream &in = *str;
    const qint64 resume = in.device()->pos();
    in.resetStatus();
    in.device()->seek(VCadraFormat::VersionSize);
    QVector<std::pair<qint32, qint32>> table;
    for (int i = 0; i <= VCadraFormat::MaxFactories; ++i) {
        qint32 id = 0;
        qint32 offset = 0;
        in >> id;
        if (id == VCadraFormat::Terminator || in.status() != QDataStream::Ok)
            break;
        in >> offset;
        table.append({id, offset});
    }
    // Files written by hand for a test hold only some sections, so a missing one is left to
    // the lookup that asks for it; every section listed must be in place.
    const auto &built = VCadraFormat::BuiltSections;
    for (const auto &entry : qAsConst(table)) {
        VCadraFactoryPrivate section;
        section.db = q;
        section.id = VCadraFactoryId(entry.first);
        section.stream = str;
        in.resetStatus();
        if (!VCadraStream::seek(in, entry.second) || VCadraStream::bytesLeft(in) < VCadraFormat::SectionHeaderSize)
            section.reportCorruption(QStringLiteral("placed outside the file"));
        // A newer version's section may be laid out otherwise.
        else if (std::find(std::begin(built), std::end(built), section.id) != std::end(built))
            section.readHeader(str);
    }
    in.resetStatus();
    in.device()->seek(resume);
}

VCadraEntry *VCadraFactory::readEntry(int offset, VCadraType type, const std::function<VCadraEntry *(QDataStream &)> &construct) const
{
    if (!d->stream)
        return nullptr;
    // Every offset the section hands out (its offset list, its dictionaries, offer lists)
    // points at one of its own records.
    if (offset < d->entriesStart || offset >= d->entriesEnd) {
        reportCorruption(QStringLiteral("record offset %1 outside the section").arg(offset));
        return nullptr;
    }
    VCadraType found = TypeEntry;
    QDataStream *str = d->db->findEntry(offset, found);
    if (!str)
        return nullptr;
    if (found != type) {
        reportCorruption(QStringLiteral("record of kind %1 at offset %2 where kind %3 belongs").arg(int(found)).arg(offset).arg(int(type)));
        return nullptr;
    }
    VCadraEntry *entry = construct(*str);
    if (entry->isValid() && str->status() == QDataStream::Ok)
        return entry;
    delete entry;
    reportCorruption(QStringLiteral("unreadable record at offset %1").arg(offset));
    return nullptr;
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
        reportCorruption(QStringLiteral("unreadable record list"));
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
    bool alone = false;
    virtual_hook(RecordsSaveAlone, &alone);
    const int threads = alone ? vworkerThreads(size_t(ids.size()), RecordsPerThread) : 1;
    if (threads == 1) {
        for (const QString &id : qAsConst(ids)) {
            const VCadraEntry::Ptr entry = d->entryDict->value(id);
            entry->d_ptr->save(str);
            offsets.append(qint32(entry->offset()));
        }
    } else {
        // The records are put in bytes a batch at a time, each on one of the threads, and
        // written in order: the bytes of a record do not depend on where it goes, only its
        // offset does. While the helpers put one batch in bytes, this thread writes the one
        // before, then takes its share of the new one. The batches bound the bytes held besides
        // the database.
        struct Batch {
            std::vector<VCadraEntryPrivate *> records;
            std::vector<QByteArray> bytes;
        };
        const int batch = threads * RecordsPerThread * 2;
        Batch batches[2];
        const auto take = [&](Batch &b, int first) {
            const int count = qMin(batch, ids.size() - first);
            b.records.resize(size_t(count));
            b.bytes.resize(size_t(count));
            for (int i = 0; i < count; ++i)
                b.records[size_t(i)] = d->entryDict->value(ids.at(first + i))->d_ptr.get();
        };
        const auto work = [&](Batch *b, int part) {
            for (size_t i = size_t(part); i < b->records.size(); i += size_t(threads)) {
                QDataStream out(&b->bytes[i], QIODevice::WriteOnly);
                out.setVersion(str.version());
                out.setByteOrder(str.byteOrder());
                out.setFloatingPointPrecision(str.floatingPointPrecision());
                b->records[i]->save(out);
            }
        };
        // A record's bytes go as soon as they are written, so that while the helpers fill the
        // next batch, little more than one batch is held.
        const auto write = [&](Batch &b) {
            for (size_t i = 0; i < b.records.size(); ++i) {
                b.records[i]->offset = int(str.device()->pos());
                str.writeRawData(b.bytes[i].constData(), b.bytes[i].size());
                b.bytes[i] = QByteArray();
                offsets.append(qint32(b.records[i]->offset));
            }
        };
        Batch *written = nullptr;
        for (int first = 0, n = 0; first < ids.size(); first += batch, ++n) {
            Batch &next = batches[n % 2];
            take(next, first);
            std::vector<std::thread> helpers;
            for (int part = 1; part < threads; ++part)
                helpers.emplace_back(work, &next, part);
            if (written)
                write(*written);
            work(&next, 0);
            for (std::thread &helper : helpers)
                helper.join();
            written = &next;
        }
        if (written)
            write(*written);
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
