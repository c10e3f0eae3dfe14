// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Turns the previous database into what a full build writes after changes that leave every
// record as it was. Decodes the sections written by vcadrafactory.cpp and vctimefactory.cpp.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vbuildedit_p.h"

#include "vbuildcadra.h"
#include "vcadraformat_p.h"
#include "vcadrastream_p.h"
#include "vctimetable_p.h"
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

// The record a full build would store for the service parsed from file now, which had the
// menu id of the record stored before: the id comes from where the menu found the file.
QByteArray recordNow(const VService::Ptr &service, const QByteArray &database, qint64 previousBegin)
{
    QDataStream in(database);
    in.setVersion(VCadraFormat::StreamVersion);
    qint32 type = 0;
    if (!in.device()->seek(previousBegin))
        return QByteArray();
    in >> type;
    const VService previous(in, int(previousBegin));
    if (in.status() != QDataStream::Ok || !previous.isValid())
        return QByteArray();
    service->setMenuId(previous.menuId());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(VCadraFormat::StreamVersion);
    VServicePrivate::get(service.data())->save(out);
    return bytes;
}
} // namespace

bool VBuildEdit::apply(QByteArray &database, const std::vector<QByteArray> &changed, VBuildInputs::Kept &kept, QString *why)
{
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
            if (MimeAssociationsReader::digestOf(file) != digest->second)
                return reaches("gives other associations");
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
        if (usable && recordNow(service, database, begin) != QByteArray::fromRawData(database.constData() + begin, int(end - begin)))
            return reaches("gives another record");
        edits.push_back({stampAt, false, stamp});
    }
    const VPathList reread = recorder.stop();
    if (!recorder.complete()) {
        *why = QStringLiteral("reading the changed files again was not recorded");
        return false;
    }

    for (const Edit &edit : edits) {
        uchar *at = reinterpret_cast<uchar *>(database.data() + edit.at);
        if (edit.inHeader)
            qToBigEndian<qint64>(edit.value, at);
        else
            qToBigEndian<quint32>(quint32(edit.value), at);
    }
    VPathList &paths = kept.paths;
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
    // Paths the files lead to that the previous build did not read, such as a TryExec program.
    for (const auto &path : reread) {
        if (newStates.contains(path.first))
            paths.push_back(path);
    }
    return true;
}
