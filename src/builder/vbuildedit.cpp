// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Turns the previous database into what a full build writes after changes that leave every
// record as it was. Decodes the sections written by vcadrafactory.cpp and vctimefactory.cpp.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vbuildedit_p.h"

#include "vbuildcadra.h"
#include "vbuildsearchindex_p.h"
#include "vcadraformat_p.h"
#include "vcadrastream_p.h"
#include "vctimetable_p.h"
#include "vdatabasebuffer_p.h"
#include "vinputfiles_p.h"
#include "vmimeassociations_p.h"
#include "vservice.h"
#include "vservice_p.h"

#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <iterator>

namespace
{
// A reader of the bytes from offset on; an empty one, not valid, for an offset outside them.
struct ReaderAt {
    ReaderAt(const QByteArray &bytes, qint64 offset)
        : reader(bytes.constData() + (inside(bytes, offset) ? offset : 0), inside(bytes, offset) ? bytes.size() - offset : 0)
        , valid(inside(bytes, offset))
    {
    }
    static bool inside(const QByteArray &bytes, qint64 offset) { return offset > 0 && offset < bytes.size(); }
    VCadraSpanReader reader;
    const bool valid;
};

// Where the service and stamp sections start, and the position of the header's list of extra
// files (after the factory table, the prefixes, the build time, the language, the update
// signature and the directories with their stamps); false when the table lacks a section.
bool layoutOf(const QByteArray &database, qint64 *services, qint64 *stamps, qint64 *extraFiles)
{
    VCadraSpanReader in(database.constData(), database.size());
    qint32 version = 0;
    if (!in.i32(version))
        return false;
    for (int n = 0;; ++n) {
        qint32 id = 0;
        qint32 offset = 0;
        if (n == VCadraFormat::MaxFactories || !in.i32(id))
            return false;
        if (id == VCadraFormat::Terminator)
            break;
        if (!in.i32(offset))
            return false;
        if (id == FactoryService)
            *services = offset;
        else if (id == FactoryCTime)
            *stamps = offset;
    }
    quint32 directories = 0;
    if (!in.skipString() || !in.skipBytes(8) || !in.skipString() || !in.skipBytes(4) || !in.count(directories, 4 + 8))
        return false;
    for (quint32 i = 0; i < directories; ++i) {
        if (!in.skipString())
            return false;
    }
    if (!in.skipBytes(qint64(directories) * 8))
        return false;
    *extraFiles = in.consumed();
    return *services > 0 && *stamps > 0;
}

// Where the header keeps the stamp of an extra file; 0 when it lists no such file.
qint64 extraFileStampPosition(const QByteArray &database, qint64 extraFiles, const QString &file)
{
    ReaderAt names(database, extraFiles);
    quint32 count = 0;
    if (!names.valid || !names.reader.count(count, 4 + 8))
        return 0;
    quint32 found = count;
    for (quint32 i = 0; i < count; ++i) {
        bool same = false;
        if (!names.reader.stringEquals(file, same))
            return 0;
        if (same && found == count)
            found = i;
    }
    const qint64 at = extraFiles + names.reader.consumed() + qint64(found) * 8;
    return found < count && at + 8 <= database.size() ? at : 0;
}

// The bytes [begin, end) of the service record stored for an entry path; begin stays 0 when the
// section holds none. False when the section is damaged.
bool findRecord(const QByteArray &database, qint64 section, const QString &entryPath, qint64 *begin, qint64 *end)
{
    ReaderAt header(database, section);
    qint32 dictOffset = 0;
    qint32 entriesStart = 0;
    qint32 entriesEnd = 0;
    if (!header.valid || !header.reader.i32(dictOffset) || !header.reader.i32(entriesStart) || !header.reader.i32(entriesEnd))
        return false;
    ReaderAt list(database, entriesEnd);
    quint32 count = 0;
    if (!list.valid || entriesStart <= 0 || entriesStart > entriesEnd || !list.reader.count(count, 4))
        return false;
    // The records lie one after the other in the order of the list, so each ends where the
    // next begins; the order is checked rather than trusted.
    std::vector<qint32> offsets(count);
    for (qint32 &offset : offsets) {
        if (!list.reader.i32(offset))
            return false;
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
        const qint64 next = i + 1 < offsets.size() ? offsets[i + 1] : entriesEnd;
        if (offsets[i] < entriesStart || next <= offsets[i])
            return false;
        ReaderAt record(database, offsets[i]);
        qint32 type = 0;
        bool same = false;
        if (!record.valid || !record.reader.i32(type) || !record.reader.stringEquals(entryPath, same))
            return false;
        if (same && type == TypeService) {
            *begin = offsets[i];
            *end = next;
            return true;
        }
    }
    return true;
}

// Where the stamp of key lies in the stamp table; 0 when the table holds none, or is damaged.
qint64 stampPosition(const QByteArray &database, qint64 section, const QString &key)
{
    ReaderAt header(database, section);
    qint32 tableOffset = 0;
    if (!header.valid || !header.reader.skipBytes(VCadraFormat::SectionHeaderSize) || !header.reader.i32(tableOffset))
        return 0;
    ReaderAt table(database, tableOffset);
    if (!table.valid)
        return 0;
    // Every pair takes eight bytes at least, which bounds the walk whatever the bytes say. The
    // table ends with an empty key and a 0, and no stored stamp is 0.
    const qint64 maxPairs = table.reader.left() / 8;
    for (qint64 n = 0; n < maxPairs; ++n) {
        bool same = false;
        quint32 stamp = 0;
        if (!table.reader.stringEquals(key, same))
            return 0;
        const qint64 at = tableOffset + table.reader.consumed();
        if (!table.reader.u32(stamp) || stamp == 0)
            return 0;
        if (same)
            return at;
    }
    return 0;
}

// Whether file lies below one of the application directories.
bool isApplicationFile(const QString &file)
{
    if (!file.endsWith(QLatin1String(".desktop")))
        return false;
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    return std::any_of(dirs.cbegin(), dirs.cend(), [&file](const QString &dir) {
        return file.size() > dir.size() + 1 && file.startsWith(dir) && file.at(dir.size()) == QLatin1Char('/');
    });
}

// The fields of a service that decide its keys, its offers, its place in the menu and among
// the services, and whether the search index lists it: two records that differ in nothing else
// differ in their own bytes and in the texts the index takes from them.
QByteArray structureOf(const VService &service)
{
    const VServicePrivate *d = VServicePrivate::get(&service);
    d->ensureDecoded();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(VCadraFormat::StreamVersion);
    out << d->path << d->type << d->menuId << d->desktopEntryName << d->categories << qint8(d->allowDefault ? 1 : 0)
        << qint32(d->initialPreference) << d->library << qint8(d->dbusStartupType) << d->formFactors;
    VCadraStream::writeVariantMap(out, d->properties);
    out << quint32(d->serviceTypes.size());
    for (const VService::ServiceTypePreference &st : d->serviceTypes)
        out << qint32(st.preference) << st.serviceType;
    return bytes;
}

// The record a full build would store for the service parsed from file now, which had the
// menu id of the record stored before: the id comes from where the menu found the file. Empty
// when the stored record cannot be read; *sameStructure tells whether the two differ in their
// texts only.
QByteArray recordNow(const VService::Ptr &service, const QByteArray &database, qint64 previousBegin, bool *sameStructure,
                     VService::Ptr *stored)
{
    QDataStream in(database);
    in.setVersion(VCadraFormat::StreamVersion);
    qint32 type = 0;
    if (!in.device()->seek(previousBegin))
        return QByteArray();
    in >> type;
    const VService::Ptr previous(new VService(in, int(previousBegin)));
    if (in.status() != QDataStream::Ok || !previous->isValid())
        return QByteArray();
    service->setMenuId(previous->menuId());
    *sameStructure = structureOf(*previous) == structureOf(*service);
    *stored = previous;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(VCadraFormat::StreamVersion);
    VServicePrivate::get(service.data())->save(out);
    return bytes;
}

qint32 wordAt(const QByteArray &bytes, qint64 at)
{
    return qFromBigEndian<qint32>(reinterpret_cast<const uchar *>(bytes.constData() + at));
}

void putWord(QByteArray &bytes, qint64 at, qint32 value)
{
    qToBigEndian<qint32>(value, reinterpret_cast<uchar *>(bytes.data() + at));
}

// The order of the sections a build writes, which the relocation below knows the insides of.
constexpr VCadraFactoryId SectionOrder[] = {FactoryServiceType, FactoryMimeType, FactoryServiceGroup, FactoryService,
                                            FactorySearchIndex, FactoryCTime};
constexpr int SectionCount = int(sizeof(SectionOrder) / sizeof(SectionOrder[0]));

// Gives one service record new bytes of another length. Every stored position past the record
// moves with it: the service section's header, record list, dictionaries and offers, and the
// sections after it. The search index takes the record's new words and place in the order of
// names. Before the service section nothing refers to a service by position (the
// menu groups name their members by path, the types hold offer positions relative to the offer
// list, whose layout stays). False when the database is not laid out as this expects.
class Relocation
{
public:
    Relocation(const QByteArray &database, qint64 begin, qint64 end, const QByteArray &record, const VService::Ptr &stored)
        : m_old(database)
        , m_stored(stored)
        , m_begin(begin)
        , m_end(end)
        , m_record(record)
        , m_shift(record.size() - (end - begin))
    {
    }

    // The new database as pieces: runs of the old one and bytes made here; words lists what
    // changes in the runs, by new position.
    bool run(std::vector<QByteArray> *pieces, std::vector<std::pair<qint64, qint32>> *words);
    // Where a byte of the old database after the record lies in the new one.
    qint64 moved(qint64 at) const { return at < m_end ? at : at >= m_stamps ? at + m_shift + m_indexShift : at + m_shift; }

private:
    // A stored position: what lies up to the record's start stays where it was.
    qint32 position(qint32 at) const { return at > m_begin ? qint32(moved(at)) : at; }
    bool readWord(qint64 at, qint32 *value) const
    {
        if (at < 0 || at + 4 > m_old.size())
            return false;
        *value = wordAt(m_old, at);
        return true;
    }
    // Sets the word at a new position: in the copy of the tables after the records, or, in a run
    // of the old bytes, as a word to replace.
    void put(qint64 at, qint32 value)
    {
        if (at >= m_tablesAt && at + 4 <= m_tablesAt + m_tables.size())
            putWord(m_tables, at - m_tablesAt, value);
        else
            m_words.emplace_back(at, value);
    }
    // Moves the word at the old position at, a stored position.
    bool moveWord(qint64 at)
    {
        qint32 value = 0;
        if (!readWord(at, &value))
            return false;
        put(moved(at), position(value));
        return true;
    }
    // The service stored at a new offset.
    VService::Ptr serviceAt(qint32 offset) const;
    bool moveDictionary(qint64 at, qint64 limit);
    bool moveOffers(qint64 at, qint64 limit);

    const QByteArray &m_old;
    const VService::Ptr m_stored;
    const qint64 m_begin;
    const qint64 m_end;
    const QByteArray &m_record;
    const qint64 m_shift;
    qint64 m_stamps = 0;
    qint64 m_indexShift = 0;
    // The tables after the records (record list, dictionaries, offers), copied to be changed,
    // and their new position.
    QByteArray m_tables;
    qint64 m_tablesAt = 0;
    std::vector<std::pair<qint64, qint32>> m_words;
};

VService::Ptr Relocation::serviceAt(qint32 offset) const
{
    // Before the record, the old bytes hold it at the same offset; after it, shifted.
    const bool edited = offset == m_begin;
    QDataStream in(edited ? m_record : m_old);
    in.setVersion(VCadraFormat::StreamVersion);
    const qint64 at = edited ? 0 : offset < m_begin ? offset : offset - m_shift;
    qint32 type = 0;
    if (offset <= 0 || (offset > m_begin && at < m_end) || !in.device()->seek(at))
        return VService::Ptr();
    in >> type;
    const VService::Ptr service(new VService(in, offset));
    return in.status() == QDataStream::Ok && type == TypeService && service->isValid() ? service : VService::Ptr();
}

bool Relocation::moveDictionary(qint64 at, qint64 limit)
{
    // Table size, hash positions, slots, then the duplicate lists of the shared slots.
    qint32 size = 0;
    qint32 positions = 0;
    if (!readWord(at, &size) || !readWord(at + 4, &positions) || size < 0 || quint32(size) > VCadraFormat::MaxDictTableSize
        || positions < 0 || quint32(positions) > VCadraFormat::MaxHashPositions)
        return false;
    const qint64 firstSlot = at + 8 + qint64(positions) * 4;
    if (firstSlot + qint64(size) * 4 > limit)
        return false;
    for (qint64 slot = firstSlot; slot < firstSlot + qint64(size) * 4; slot += 4) {
        const qint32 value = wordAt(m_old, slot);
        if (value >= 0) {
            put(moved(slot), position(value));
            continue;
        }
        // A shared slot holds minus the position of its list, which lies past the record too.
        const qint64 list = -qint64(value);
        if (list <= m_end || list >= limit)
            return false;
        put(moved(slot), qint32(-(list + m_shift)));
        VCadraSpanReader pairs(m_old.constData() + list, limit - list);
        for (qint64 n = 0;; ++n) {
            const qint64 entryAt = list + pairs.consumed();
            qint32 entry = 0;
            if (n > (limit - list) / 8 || !pairs.i32(entry))
                return false;
            if (entry == VCadraFormat::Terminator)
                break;
            put(moved(entryAt), position(entry));
            if (!pairs.skipString())
                return false;
        }
    }
    return true;
}

bool Relocation::moveOffers(qint64 at, qint64 limit)
{
    // Records of type, service, preference and level, up to a type of 0.
    for (qint64 record = at; record + 4 <= limit; record += 16) {
        const qint32 type = wordAt(m_old, record);
        if (type == VCadraFormat::Terminator)
            return true;
        if (!moveWord(record + 4))
            return false;
    }
    return false;
}

bool Relocation::run(std::vector<QByteArray> *pieces, std::vector<std::pair<qint64, qint32>> *words)
{
    // The factory table, in the order every build writes it.
    qint64 sections[SectionCount] = {};
    for (int n = 0; n < SectionCount; ++n) {
        qint32 id = 0;
        qint32 offset = 0;
        if (!readWord(4 + 8 * n, &id) || !readWord(8 + 8 * n, &offset) || id != SectionOrder[n] || offset <= 0
            || offset >= m_old.size() || (n > 0 && offset <= sections[n - 1]))
            return false;
        sections[n] = offset;
    }
    qint32 terminator = 1;
    if (!readWord(4 + 8 * SectionCount, &terminator) || terminator != VCadraFormat::Terminator)
        return false;
    const qint64 services = sections[3];
    const qint64 index = sections[4];
    m_stamps = sections[5];
    qint32 header[7] = {};
    for (int i = 0; i < 7; ++i) {
        if (!readWord(services + 4 * i, &header[i]))
            return false;
    }
    const qint32 entriesStart = header[1];
    const qint32 entriesEnd = header[2];
    if (!(services < entriesStart && entriesStart <= m_begin && m_end <= entriesEnd && entriesEnd < index))
        return false;

    // The records after the one edited stay as they are; the tables after them are copied.
    m_tables = QByteArray(m_old.constData() + entriesEnd, int(index - entriesEnd));
    m_tablesAt = entriesEnd + m_shift;
    for (int i = 0; i < 7; ++i) {
        if (i != 1)
            put(services + 4 * i, position(header[i]));
    }
    qint32 count = 0;
    if (!readWord(entriesEnd, &count) || count < 0 || entriesEnd + 4 + qint64(count) * 4 > index)
        return false;
    for (qint32 i = 0; i < count; ++i)
        moveWord(entriesEnd + 4 + qint64(i) * 4);
    for (const int dictionary : {0, 3, 4, 6}) {
        if (header[dictionary] <= m_end || !moveDictionary(header[dictionary], index))
            return false;
    }
    if (header[5] <= m_end || !moveOffers(header[5], index))
        return false;

    QByteArray searchIndex;
    if (!VBuildSearchIndexFactory::edit(
            m_old, index, m_stamps, index + m_shift, m_stored, [this](qint32 at) { return position(at); },
            [this](qint32 offset) { return serviceAt(offset); }, &searchIndex))
        return false;
    m_indexShift = searchIndex.size() - (m_stamps - index);
    // The stamp table: its header and table positions move, its contents stay.
    for (int i = 0; i < 4; ++i) {
        if (!moveWord(m_stamps + 4 * i))
            return false;
    }
    put(8 + 8 * 4, qint32(index + m_shift));
    put(8 + 8 * 5, qint32(m_stamps + m_shift + m_indexShift));
    *pieces = {QByteArray::fromRawData(m_old.constData(), int(m_begin)), m_record,
               QByteArray::fromRawData(m_old.constData() + m_end, int(entriesEnd - m_end)), m_tables, searchIndex,
               QByteArray::fromRawData(m_old.constData() + m_stamps, int(m_old.size() - m_stamps))};
    *words = m_words;
    return true;
}
} // namespace

bool VBuildEdit::apply(PreviousDatabase &previous, const std::vector<QByteArray> &changed, VBuildInputs::Kept &kept,
                       QString *why, bool *offersChanged)
{
    *offersChanged = false;
    const QByteArray &database = previous.bytes();
    qint64 services = 0;
    qint64 stamps = 0;
    qint64 extraFiles = 0;
    if (!layoutOf(database, &services, &stamps, &extraFiles)) {
        *why = QStringLiteral("the database lacks the service or the stamp section");
        return false;
    }
    // A file stamp of the stamp table (quint32), or an extra file's modification time in the
    // header (qint64).
    struct Edit {
        qint64 at;
        bool inHeader;
        qint64 value;
    };
    std::vector<Edit> edits;
    // The one record that changed, when its texts alone did.
    QByteArray movedRecord;
    VService::Ptr movedStored;
    qint64 movedBegin = 0;
    qint64 movedEnd = 0;
    // What is read here is what a full build would read of these files; their new states are
    // kept for the next build in place of the old ones.
    VInputRecorder recorder;
    for (const QByteArray &native : changed) {
        const QString file = QFile::decodeName(native);
        const auto reaches = [&](const char *what) {
            *why = QLatin1Char('"') + file + QLatin1String("\" ") + QLatin1String(what);
            return false;
        };
        const auto digest = std::find_if(kept.digests.cbegin(), kept.digests.cend(),
                                         [&native](const std::pair<QByteArray, quint64> &d) { return d.first == native; });
        if (digest != kept.digests.cend()) {
            // The header lists the association files there are.
            const VInputFiles::Info info(file);
            if (!info.isFile())
                return reaches("is gone");
            const qint64 at = extraFileStampPosition(database, extraFiles, file);
            if (at == 0)
                return reaches("is not in the header of the database");
            *offersChanged = *offersChanged || MimeAssociationsReader::digestOf(file) != digest->second;
            edits.push_back({at, true, info.modifiedMs()});
            continue;
        }
        if (!isApplicationFile(file))
            return reaches("is no application file");
        const qint64 stampAt = stampPosition(database, stamps, VCTimeTable::key(file, "apps"));
        if (stampAt == 0)
            return reaches("has no stamp in the database");
        const quint32 stamp = VBuildCadra::calcResourceHash(QStringLiteral("applications"), file);
        if (stamp == 0)
            return reaches("cannot be read");
        qint64 begin = 0;
        qint64 end = 0;
        if (!findRecord(database, services, file, &begin, &end))
            return reaches("has a damaged section around its record");
        // A file that gives no service (hidden, of another type, its program not installed)
        // may give none again; one that gives a service must give the very record stored.
        const VService::Ptr service(new VService(file));
        const bool usable = service->isValid() && !service->isDeleted();
        if (usable && begin == 0)
            return reaches("gives a service now");
        if (!usable && begin != 0)
            return reaches("gives no service any more");
        if (usable) {
            bool sameStructure = false;
            VService::Ptr stored;
            const QByteArray record = recordNow(service, database, begin, &sameStructure, &stored);
            if (record != QByteArray::fromRawData(database.constData() + begin, int(end - begin))) {
                if (!sameStructure)
                    return reaches("gives a record that reaches further than its own texts");
                if (!movedRecord.isEmpty())
                    return reaches("gives another record, as another file does");
                movedRecord = record;
                movedStored = stored;
                movedBegin = begin;
                movedEnd = end;
            }
        }
        edits.push_back({stampAt, false, stamp});
    }
    const VPathList reread = recorder.stop();
    if (!recorder.complete()) {
        *why = QStringLiteral("reading the changed files again was not recorded");
        return false;
    }

    if (!movedRecord.isEmpty() && *offersChanged) {
        *why = QStringLiteral("a record and the associations changed at once");
        return false;
    }
    if (!movedRecord.isEmpty()) {
        Relocation relocation(database, movedBegin, movedEnd, movedRecord, movedStored);
        std::vector<QByteArray> pieces;
        std::vector<std::pair<qint64, qint32>> words;
        if (!relocation.run(&pieces, &words)) {
            *why = QStringLiteral("the database is not laid out as the records can be moved in");
            return false;
        }
        previous.assemble(pieces);
        for (const auto &word : words) {
            QByteArray bytes(4, '\0');
            qToBigEndian<qint32>(word.second, reinterpret_cast<uchar *>(bytes.data()));
            previous.replace(word.first, bytes);
        }
        for (Edit &edit : edits)
            edit.at = relocation.moved(edit.at);
    }
    for (const Edit &edit : edits) {
        QByteArray bytes(edit.inHeader ? 8 : 4, '\0');
        if (edit.inHeader)
            qToBigEndian<qint64>(edit.value, reinterpret_cast<uchar *>(bytes.data()));
        else
            qToBigEndian<quint32>(quint32(edit.value), reinterpret_cast<uchar *>(bytes.data()));
        previous.replace(edit.at, bytes);
    }
    takeStates(kept.paths, reread);
    return true;
}

void VBuildEdit::takeStates(VPathList &paths, const VPathList &reread)
{
    QHash<QByteArray, const VPathState *> newStates;
    newStates.reserve(int(reread.size()));
    for (const auto &path : reread)
        newStates.insert(path.first, &path.second);
    for (auto &path : paths) {
        const auto it = newStates.find(path.first);
        if (it != newStates.end()) {
            path.second = **it;
            newStates.erase(it);
        }
    }
    // Paths the files lead to that the previous build did not read, such as a TryExec program,
    // go where they belong in the order of the paths.
    VPathList added;
    for (const auto &path : reread) {
        if (newStates.contains(path.first))
            added.push_back(path);
    }
    if (added.empty())
        return;
    const auto byPath = [](const VPathList::value_type &a, const VPathList::value_type &b) { return a.first < b.first; };
    std::sort(added.begin(), added.end(), byPath);
    VPathList merged;
    merged.reserve(paths.size() + added.size());
    std::merge(paths.begin(), paths.end(), added.begin(), added.end(), std::back_inserter(merged), byPath);
    paths.swap(merged);
}

bool VBuildEdit::offerListOf(const QByteArray &database, qint64 *at, qint64 *length)
{
    qint64 services = 0;
    qint64 stamps = 0;
    qint64 extraFiles = 0;
    if (!layoutOf(database, &services, &stamps, &extraFiles))
        return false;
    // The service section's header: the three common fields, then the name and path
    // dictionaries, the offer list and the menu id dictionary.
    ReaderAt header(database, services + 5 * 4);
    qint32 offers = 0;
    if (!header.valid || !header.reader.i32(offers) || !ReaderAt::inside(database, offers))
        return false;
    for (qint64 record = offers; record + 4 <= database.size(); record += 16) {
        if (wordAt(database, record) == VCadraFormat::Terminator) {
            *at = offers;
            *length = record + 4 - offers;
            return true;
        }
    }
    return false;
}
