// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes a new service database from the files on disk, reusing what an earlier build parsed.
#include "vbuildcadra.h"
#include "vbuildcadra_p.h"

#include "vbuildinputs_p.h"
#include "vbuildmimetypefactory_p.h"
#include "vbuildsearchindex_p.h"
#include "vbuildservicefactory_p.h"
#include "vbuildservicegroupfactory_p.h"
#include "vbuildservicetypefactory_p.h"
#include "vcadra_p.h"
#include "vlogging_p.h"
#include "vcadradict.h"
#include "vcadraformat_p.h"
#include "vcadrafactory.h"
#include "vcadrastream_p.h"
#include "vconfig_p.h"
#include "vctimefactory_p.h"
#include "vfilelock_p.h"
#include "vfoldermenu_p.h"
#include "vinputrecorder_p.h"
#include "vmemfile_p.h"
#include "vmimeassociations_p.h"
#include "vmimetypefactory.h"
#include "vprocessors_p.h"
#include "vsavefile_p.h"
#include "vservice.h"
#include "vservice_p.h"
#include "vservicefactory.h"
#include "vservicegroup.h"
#include "vservicegroupfactory_p.h"
#include "vservicetypefactory.h"
#include "vunusablefiles_p.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <thread>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
QString systemError(int error)
{
    return error != 0 ? QString::fromLocal8Bit(strerror(error)) : QStringLiteral("unknown error");
}

// Why a write failed: Qt says "Unknown error" for a write the disk cut short, which the system's
// error (taken right after it) explains.
QString writeError(const QFileDevice &file, int error)
{
    return error != 0 ? systemError(error) : file.errorString();
}
// Non-empty only while recreate() checks and loads the previous database.
QByteArray s_cadraPath;

QList<VBuildCadraPrivate::Section> &extraSections()
{
    static QList<VBuildCadraPrivate::Section> sections;
    return sections;
}

qint64 s_maxDatabaseSize = VCadraFormat::MaxFileSize;
bool s_writeSearchIndex = true;

// Builds running on this thread (a build may be started while another one loads its
// previous database).
thread_local int s_buildDepth = 0;
struct BuildScope {
    BuildScope() { ++s_buildDepth; }
    ~BuildScope() { --s_buildDepth; }
    Q_DISABLE_COPY(BuildScope)
};

qint64 mtimeMs(const QFileInfo &info)
{
    // A missing directory counts as never modified, so that its creation is a change.
    if (!info.exists())
        return 0;
    return info.lastModified().toMSecsSinceEpoch();
}

// The newest modification time of dir and, unless it is an application or service type
// directory (whose subdirectories the staleness check does not visit either), its subtree.
qint64 directoryStamp(const QString &dir)
{
    VInputRecorder::observe(dir);
    const QFileInfo info(dir);
    qint64 stamp = mtimeMs(info);
    if (!info.isDir() || dir.contains(QLatin1String("/applications")) || dir.contains(QLatin1String("/vservicetypes5")))
        return stamp;
    QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo sub = it.fileInfo();
        VInputRecorder::observe(sub.filePath());
        if (sub.isBundle())
            continue;
        stamp = qMax(stamp, mtimeMs(sub));
    }
    return stamp;
}

// Whether the program a TryExec names can still be found; uninstalling a program leaves its
// desktop file untouched, so a reused entry must be checked again.
bool tryExecStillFound(const VCadraEntry::Ptr &entry)
{
    // A service keeps the key as a plain string; asking for it typed avoids a lookup in the
    // property type table, which would go through the database being replaced.
    const QString key = QStringLiteral("TryExec");
    // The same check as a freshly parsed file gets.
    return tryExecFound((entry->isType(TypeService)
                             ? static_cast<const VService *>(entry.data())->property(key, QMetaType::QString)
                             : entry->property(key))
                            .toString()
                            .trimmed());
}

// A thread is worth starting for this many resource files to stamp.
constexpr size_t StampsPerThread = 64;

// Writes length bytes to device in pieces the size of what a reader's page fault maps. The page
// cache keeps a file in the folios its writes made, and a reader that touches one byte of a
// folio maps all of it: one write of the whole database would charge every process that looks
// up a single entry a megabyte or two of resident memory per place it reads.
constexpr qint64 WriteChunkSize = 64 * 1024;
bool writeInChunks(QIODevice *device, const char *data, qint64 length)
{
    for (qint64 done = 0; done < length; done += WriteChunkSize) {
        const qint64 part = qMin(WriteChunkSize, length - done);
        if (device->write(data + done, part) != part)
            return false;
    }
    return true;
}

// A seekable device in memory that the database is written to before it goes to its file.
// It grows by blocks that are never moved, so that growing copies nothing. Beyond the limit it
// stores nothing more but still counts, so that a build that outgrows what the format can
// address can say how large the database would have been.
class DatabaseBuffer : public QIODevice
{
public:
    explicit DatabaseBuffer(qint64 limit)
        : m_limit(limit)
    {
        open(QIODevice::WriteOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    // Writes the bytes to device; false when it takes fewer, or when the limit was passed.
    bool writeTo(QIODevice *device) const
    {
        if (m_overflowed)
            return false;
        for (size_t n = 0; n < m_blocks.size(); ++n) {
            const qint64 length = blockLength(n);
            if (!writeInChunks(device, m_blocks[n].get(), length))
                return false;
        }
        return true;
    }
    quint64 checksum() const
    {
        quint64 sums[VBuildInputs::MaxParts] = {};
        const size_t parts = VBuildInputs::inParts(m_blocks.size(), 2, [this, &sums](size_t part, size_t begin, size_t end) {
            for (size_t n = begin; n < end; ++n)
                sums[part] += VBuildInputs::checksum(m_blocks[n].get(), blockLength(n), qint64(n) * BlockSize);
        });
        quint64 sum = 0;
        for (size_t p = 0; p < parts; ++p)
            sum += sums[p];
        return sum;
    }
    // The first block, which holds the header; not a copy.
    QByteArray head() const
    {
        return m_blocks.empty() ? QByteArray() : QByteArray::fromRawData(m_blocks[0].get(), int(blockLength(0)));
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        qint64 at = pos();
        const qint64 end = at + length;
        if (end > m_limit && !m_overflowed) {
            m_overflowed = true;
            m_blocks.clear();
        }
        m_size = qMax(m_size, end);
        if (m_overflowed)
            return length;
        while (at < end) {
            const size_t n = size_t(at / BlockSize);
            // Zeroed, so that a gap left by a seek past the end reads as zeros, as in a file.
            while (m_blocks.size() <= n) {
                m_blocks.emplace_back(static_cast<char *>(std::calloc(BlockSize, 1)));
                if (!m_blocks.back()) {
                    m_blocks.pop_back();
                    setErrorString(QStringLiteral("out of memory"));
                    return -1;
                }
            }
            const qint64 offset = at % BlockSize;
            const qint64 part = qMin(end - at, BlockSize - offset);
            std::memcpy(m_blocks[n].get() + offset, data, size_t(part));
            data += part;
            at += part;
        }
        return length;
    }

private:
    // A multiple of 8, so that the blocks sum to the checksum of the whole file.
    static constexpr qint64 BlockSize = 1 << 20;
    qint64 blockLength(size_t n) const { return qMin<qint64>(BlockSize, m_size - qint64(n) * BlockSize); }
    struct Free {
        void operator()(char *p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<char, Free>> m_blocks;
    qint64 m_size = 0;
    const qint64 m_limit;
    bool m_overflowed = false;
};

// Where the build time sits in a database's header: after the version, the factory table up to
// its terminating 0 and the prefixes string. -1 when the bytes do not hold a header.
qint64 buildTimeOffset(const QByteArray &database)
{
    const auto word = [&database](qint64 at) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(database.constData() + at));
    };
    const qint64 size = database.size();
    qint64 at = 4;
    while (at + 4 <= size && word(at) != 0)
        at += 8;
    at += 4;
    if (at + 4 > size)
        return -1;
    const quint32 length = word(at);
    at += 4;
    if (length != 0xFFFFFFFFu)
        at += length;
    return at + 8 <= size ? at : -1;
}

// The checksum the inputs keep for a database: without its build time, which the next build
// changes when it writes the same database again. head is the start of the file, holding the
// header, or all of it.
quint64 databaseChecksum(quint64 sum, const QByteArray &head, qint64 fileSize)
{
    const qint64 at = buildTimeOffset(head);
    return at < 0 ? sum : VBuildInputs::withoutBytes(sum, head.constData(), qMin<qint64>(head.size(), fileSize), at, 8);
}

} // namespace

// Like allEntries(), but a damaged section is not reported as corruption: its files are
// parsed again, and the build goes on to replace the damaged database.
VCadraEntry::List VBuildCadraPrivate::previousEntriesOf(VCadraFactory *factory)
{
    VCadraEntry::List list;
    QDataStream *str = factory ? factory->stream() : nullptr;
    if (!str || factory->offset() <= 0)
        return list;
    str->resetStatus();
    qint32 dictOffset = 0;
    qint32 entriesStart = 0;
    qint32 entriesEnd = 0;
    quint32 count = 0;
    bool ok = VCadraStream::seek(*str, factory->offset());
    if (ok) {
        *str >> dictOffset >> entriesStart >> entriesEnd;
        ok = str->status() == QDataStream::Ok && VCadraStream::seek(*str, entriesEnd)
            && VCadraStream::readCount(*str, count, 4);
    }
    QVector<qint32> offsets;
    if (ok) {
        offsets.resize(int(count));
        for (quint32 i = 0; i < count; ++i)
            *str >> offsets[int(i)];
        ok = str->status() == QDataStream::Ok;
    }
    if (!ok) {
        qCWarning(lcCadra) << "Damaged section" << factory->sectionId() << "in the previous database; its entries are parsed again";
        str->resetStatus();
        return list;
    }
    list.reserve(offsets.size());
    // Previous groups come without their members: a build that reuses a group fills it again,
    // and looking the members up would read every service they list.
    const auto *groups = dynamic_cast<const VServiceGroupFactory *>(factory);
    for (qint32 offset : qAsConst(offsets)) {
        if (VCadraEntry *entry = groups ? groups->createGroup(offset, false) : factory->createEntry(offset))
            list.append(VCadraEntry::Ptr(entry));
    }
    return list;
}

namespace
{
// The first use of a zero modification time fixes "now" for the rest of the process.
qint64 zeroTimeReplacement()
{
    static const qint64 now = QDateTime::currentDateTimeUtc().toSecsSinceEpoch();
    return now;
}

// The modification time in seconds, as QFileInfo::lastModified() gives it; false for what is not a
// readable regular file.
bool fileSeconds(const QString &path, qint64 *seconds)
{
    if (path.startsWith(QLatin1Char(':'))) {
        // Embedded resources are known to Qt alone.
        const QFileInfo info(path);
        if (!info.isReadable() || !info.isFile())
            return false;
        *seconds = info.lastModified().toSecsSinceEpoch();
        return true;
    }
    // Every desktop file of a build is stamped: one stat() answers what QFileInfo would take
    // several calls for, and it skips QFileInfo's trip through the local time zone.
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    const bool found = !native.isEmpty() && ::stat(native.constData(), &st) == 0;
    VInputRecorder::observe(path, found ? &st : nullptr);
    if (!found || !S_ISREG(st.st_mode) || ::access(native.constData(), R_OK) != 0)
        return false;
    // QFileInfo keeps milliseconds and truncates them towards zero.
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + qint64(st.st_mtim.tv_nsec) / 1000000;
    *seconds = ms / 1000;
    return true;
}

void addFileStamp(const QString &path, quint32 &sum)
{
    qint64 seconds = 0;
    if (!fileSeconds(path, &seconds))
        return;
    if (seconds == 0)
        seconds = zeroTimeReplacement();
    sum += quint32(quint64(seconds) & 0xFFFFFFFFu);
}
} // namespace

// ---------------------------------------------------------------------------------------------

// The access object rebuilds through these (the database layer does not include the builder).
static void registerBuildHooks()
{
    VCadraPrivate::setBuildHooks({&VBuildCadraPrivate::rebuildFor, &VBuildCadra::isBuildingInThisThread,
                                  &VBuildCadra::factoryExtraFiles});
}
Q_CONSTRUCTOR_FUNCTION(registerBuildHooks)

void VBuildCadraPrivate::addSection(const Section &section)
{
    extraSections().append(section);
}

void VBuildCadraPrivate::clearSections()
{
    extraSections().clear();
}

void VBuildCadraPrivate::setMaxDatabaseSize(qint64 bytes)
{
    s_maxDatabaseSize = qBound(qint64(0), bytes, VCadraFormat::MaxFileSize);
}

qint64 VBuildCadraPrivate::maxDatabaseSize()
{
    return s_maxDatabaseSize;
}

void VBuildCadraPrivate::setWriteSearchIndex(bool write)
{
    s_writeSearchIndex = write;
}

VBuildCadraPrivate::VBuildCadraPrivate(VBuildCadra *qq)
    : q(qq)
{
}

VBuildCadraPrivate::~VBuildCadraPrivate() = default;

bool VBuildCadraPrivate::fail(const QString &reason)
{
    qCWarning(lcCadra).noquote() << reason;
    errorString = reason;
    return false;
}

// ---------------------------------------------------------------------------------------------

VBuildCadra::VBuildCadra()
    : VCadra(false)
    , bd(new VBuildCadraPrivate(this))
{
}

VBuildCadra::~VBuildCadra()
{
    // The menu refers to the factories, which VCadra's destructor deletes when it closes the
    // database; the services created for it go first.
    bd->menu.reset();
    bd->createdServices.clear();
}

bool VBuildCadra::isBuilding() const
{
    return true;
}

void VBuildCadra::setMenuTestMode(bool on)
{
    bd->menuTestMode = on;
}

void VBuildCadra::setParallelParsing(bool on)
{
    bd->parallelParsing = on;
}

void VBuildCadra::setTrackedMenuId(const QString &menuId)
{
    bd->trackedMenuId = menuId;
}

bool VBuildCadra::trackedMenuIdSeen() const
{
    return bd->trackedMenuIdSeen;
}

QString VBuildCadra::errorString() const
{
    return bd->errorString;
}

const char *VBuildCadra::cadraPath()
{
    return s_cadraPath.isEmpty() ? nullptr : s_cadraPath.constData();
}

bool VBuildCadra::isBuildingInThisThread()
{
    return s_buildDepth > 0;
}

bool VBuildCadra::needsRebuild()
{
    return d->needsRebuild();
}

// Both lists are computed once per process: the data directories do not change while it runs.
// (A function-local static is also safe when two threads ask first at the same time.)
QStringList VBuildCadra::factoryResourceDirs()
{
    static const QStringList dirs = [] {
        QStringList list;
        for (const char *subdir : {"vservicetypes5", "mime", "vservices5", "applications"})
            list += VCadraFactory::allDirectories(QLatin1String(subdir));
        return list;
    }();
    return dirs;
}

QStringList VBuildCadra::existingResourceDirs()
{
    static const QStringList dirs = [] {
        QStringList list;
        const QStringList all = factoryResourceDirs();
        for (const QString &dir : all) {
            const QFileInfo info(dir);
            if (info.isDir() && info.isReadable())
                list.append(dir);
        }
        return list;
    }();
    return dirs;
}

QStringList VBuildCadra::factoryExtraFiles()
{
    return MimeAssociationsReader::associationFiles();
}

quint32 VBuildCadra::calcResourceHash(const QString &subdir, const QString &file)
{
    quint32 sum = 0;
    if (QDir::isAbsolutePath(file)) {
        addFileStamp(file, sum);
        return sum;
    }
    const QString filePath = subdir + QLatin1Char('/') + file;
    const QString resource = QLatin1String(":/") + filePath;
    const bool embedded = QFileInfo::exists(resource);
    if (!embedded)
        VInputRecorder::observeLocations(QStandardPaths::GenericDataLocation, filePath);
    const QStringList candidates =
        embedded ? QStringList{resource} : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, filePath);
    for (const QString &candidate : candidates)
        addFileStamp(candidate, sum);
    if (sum == 0 && !file.endsWith(QLatin1String("update_vcadra")) && !file.endsWith(QLatin1String(".directory"))) {
        if (candidates.isEmpty())
            qCDebug(lcCadra) << "File not found anymore:" << file << " -- probably deleted meanwhile";
        else
            qCDebug(lcCadra) << "File(s) found but not readable (or disappeared meanwhile)" << candidates;
    }
    return sum;
}

bool VBuildCadra::checkGlobalHeader()
{
    // The header as this thread's access object reads it from the existing database, without
    // building one when there is none.
    const VCadraGlobalHeader header = VCadraPrivate::get(VCadra::self())->readCadraHeader();
    const QString prefixes = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).join(QLatin1Char(':'));
    return header.timestamp != 0 //
        && header.updateSignature == calcResourceHash(QStringLiteral("vservices5"), QStringLiteral("update_vcadra"))
        && header.language == VCadraPrivate::languageKey() //
        && header.prefixes == prefixes;
}

bool VBuildCadra::recreate(bool incremental)
{
    bd->errorString.clear();
    bd->changedInputs.clear();
    if (isBuildingInThisThread()) {
        // Something read during this thread's build asked for another one; it would wait for
        // the lock this thread holds.
        qCDebug(lcCadra) << "Not starting a second database build on the same thread";
        bd->errorString = QStringLiteral("a database build is already running on this thread");
        return false;
    }
    // A corruption report from anything this thread reads during the build must not start a
    // second build, which would wait for the lock this thread holds.
    const BuildScope building;

    QString path = VCadra::absoluteFilePath();
    const QString dir = QFileInfo(path).absolutePath();
    errno = 0;
    if (!QDir().mkpath(dir)) {
        return bd->fail(QStringLiteral("cannot create the cache directory %1: %2; check that it can be written, or point "
                                       "XDG_CACHE_HOME at a directory that can")
                            .arg(dir, systemError(errno)));
    }
    path = QFileInfo(path).absoluteFilePath();

    // Builders of every process serialise on this lock, held until we return. A builder that
    // finds it taken sleeps until the holder is done.
    const QString lockPath = path + QLatin1String(".lock");
    VFileLock lock(lockPath);
    const bool waited = !lock.tryLock() && lock.errorString().isEmpty();
    if (waited) {
        qCDebug(lcCadra) << "Waiting for already running" << "vbuildcadra5" << "to finish.";
        lock.lock();
    }
    if (!lock.isLocked())
        return bd->fail(QStringLiteral("cannot create the lock file %1: %2").arg(lockPath, lock.errorString()));
    VBuildInputs::removeLeftTemporaries(path);
    VUnusableFiles::reset();
    // Whoever held the lock, or replaced the database this thread reads since it opened it, has
    // just written one: when that one is current, building again would only repeat it.
    if ((waited || bd->readerFileReplaced(path)) && bd->justWrittenAndCurrent(path)) {
        qCDebug(lcCadra) << "The database was just written and is current";
        return true;
    }

    s_cadraPath = QFile::encodeName(path);
    bd->oldEntries.reset();
    bd->oldStamps.reset();
    // When nothing the previous build read has changed, building again would give its database.
    QByteArray previous;
    VBuildInputs::Kept kept;
    const bool rewrite = incremental && bd->previousDatabaseCurrent(path, &previous, &kept);
    if (!rewrite && incremental && checkGlobalHeader()) {
        qCDebug(lcCadra) << "Reusing existing vcadra";
        bd->loadPreviousState(VCadra::self());
    }
    s_cadraPath.clear();

    // Unbuffered, so that each piece of writeInChunks() reaches the file as one write.
    std::unique_ptr<QSaveFile> file(new QSaveFile(path));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // An existing database we may not write (left by another user) can still be replaced.
        if (file->error() == QFileDevice::WriteError && QFile::exists(path)) {
            QFile::remove(path);
            file.reset(new QSaveFile(path));
            file->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        }
        if (!file->isOpen()) {
            bd->fail(QStringLiteral("cannot create the database %1: %2").arg(path, file->errorString()));
            bd->oldEntries.reset();
            bd->oldStamps.reset();
            return false;
        }
    }

    bd->buildTime = QDateTime::currentMSecsSinceEpoch();
    qCDebug(lcCadra).noquote().nospace() << "Recreating vcadra file (" << path << ", version " << VCadra::version() << ")";

    bool stored = true;
    if (rewrite) {
        qToBigEndian<qint64>(bd->buildTime, reinterpret_cast<uchar *>(previous.data() + buildTimeOffset(previous)));
        errno = 0;
        if (!writeInChunks(file.get(), previous.constData(), previous.size()))
            stored = bd->fail(QStringLiteral("cannot write the database %1: %2").arg(path, writeError(*file, errno)));
        previous.clear();
    } else {
        // Everything read from here to the written database is noted, for the next build to check.
        std::unique_ptr<VInputRecorder> recorder(new VInputRecorder);
        VBuildInputs::observeCode();
        bd->createFactories();
        if (!bd->build()) {
            // Menu-test mode: the menu was printed, nothing is written.
            file->cancelWriting();
            file.reset();
            std::fflush(stdout);
            bd->oldStamps.reset();
            bd->oldEntries.reset();
            bd->menu.reset();
            return true;
        }
        // The database is put together in memory, where its many small writes and the seeks back
        // to the headers cost little, and reaches the file in one write.
        std::unique_ptr<DatabaseBuffer> buffer(new DatabaseBuffer(VCadraFormat::MaxFileSize));
        {
            QDataStream out(buffer.get());
            out.setVersion(VCadraFormat::StreamVersion);
            stored = bd->writeDatabase(out);
        }
        kept.paths = recorder->stop();
        if (!recorder->complete()) {
            kept.paths.clear();
            qCDebug(lcCadraInputs) << "This build read too many paths to keep them";
        }
        recorder.reset();
        errno = 0;
        if (stored && !buffer->writeTo(file.get()))
            stored = bd->fail(QStringLiteral("cannot write the database %1: %2").arg(path, writeError(*file, errno)));
        kept.checksum = databaseChecksum(buffer->checksum(), buffer->head(), buffer->size());
    }
    if (!stored)
        file->cancelWriting();

    if (qEnvironmentVariableIsSet("SUDO_UID")) {
        // The database of "sudo vbuildcadra5" must stay usable by the user who ran it. Only
        // plain positive ids are honoured: anything else leaves the file to us.
        bool uidOk = false;
        bool gidOk = false;
        const int uid = QString::fromLocal8Bit(qgetenv("SUDO_UID")).toInt(&uidOk);
        const int gid = QString::fromLocal8Bit(qgetenv("SUDO_GID")).toInt(&gidOk);
        if (uidOk && gidOk && uid > 0 && gid > 0 && file->handle() >= 0) {
            if (::fchown(file->handle(), uid_t(uid), gid_t(gid)) != 0)
                qCWarning(lcCadra) << "Couldn't give" << path << "to user" << uid << "group" << gid << ":"
                                   << strerror(errno);
        }
    }

    bool ok = true;
    QString reason;
    if (!VSaveFile::commit(*file, &reason)) {
        if (bd->errorString.isEmpty()) {
            qCWarning(lcCadra).noquote() << reason;
            bd->errorString = reason;
        }
        ok = false;
    } else {
        // Old tools look for the database under its plain name; keep that name pointing at
        // the new file when it exists (and is not the database itself).
        const QString plain = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/vcadra5");
        if (QFileInfo(plain).absoluteFilePath() != path && QFileInfo::exists(plain)) {
            QFile::remove(plain);
            if (::link(QFile::encodeName(path).constData(), QFile::encodeName(plain).constData()) != 0)
                QFile::copy(path, plain);
        }
        bd->keepInputs(path, kept, rewrite);
    }

    if (ok && d->strategy == VCadraPrivate::UseSharedMemory)
        VMemFile::fileReplaced(path);

    bd->oldStamps.reset();
    bd->oldEntries.reset();
    bd->menu.reset();
    return ok;
}

VService::Ptr VBuildCadra::createService(const QString &path)
{
    if (!bd->serviceFactory)
        return VService::Ptr();
    const VCadraEntry::Ptr entry = bd->createEntry(bd->serviceFactory, path);
    if (!entry || !entry->isType(TypeService))
        return VService::Ptr();
    // Kept alive here until the builder goes: menu processing holds the services by pointer.
    bd->createdServices.append(entry);
    return VService::Ptr(static_cast<VService *>(entry.data()));
}

// ---------------------------------------------------------------------------------------------

void VBuildCadraPrivate::createFactories()
{
    // The sections in the order they are created, which is the order of the factory table and
    // of the previous entries in loadPreviousState(). The access object's cached factories are
    // the build-side ones, so lookups during the build see what has been collected.
    VCadraPrivate *dd = VCadraPrivate::get(q);
    VBuildServiceTypeFactory *serviceTypes = new VBuildServiceTypeFactory(q);
    VBuildMimeTypeFactory *mimeTypes = new VBuildMimeTypeFactory(q);
    groupFactory = new VBuildServiceGroupFactory(q);
    dd->serviceTypeFactoryPtr = serviceTypes;
    dd->mimeTypeFactoryPtr = mimeTypes;
    dd->serviceGroupFactoryPtr = groupFactory;
    services = new VBuildServiceFactory(q, serviceTypes, mimeTypes, groupFactory);
    dd->serviceFactoryPtr = services;
    serviceFactory = services;

    const QList<Section> sections = extraSections();
    for (const Section &section : sections) {
        if (section.create)
            section.create(q);
    }
    // After every section with entries of its own, so that the previous entries of a rebuild
    // stay paired with their factories; saved after the services its postings point at.
    if (s_writeSearchIndex)
        new VBuildSearchIndexFactory(q, services);
}

void VBuildCadraPrivate::loadPreviousState(VCadra *reader)
{
    oldEntries.reset(new QList<VCadraEntry::List>);
    VCadraPrivate *rd = VCadraPrivate::get(reader);
    oldEntries->append(previousEntriesOf(rd->serviceTypeFactory()));
    oldEntries->append(previousEntriesOf(rd->mimeTypeFactory()));
    oldEntries->append(previousEntriesOf(rd->serviceGroupFactory()));
    oldEntries->append(previousEntriesOf(rd->serviceFactory()));
    const QList<Section> sections = extraSections();
    for (const Section &section : sections)
        oldEntries->append(section.previousEntries ? section.previousEntries(reader) : VCadraEntry::List());
    // The reading factory stays registered with the reader until it closes its database.
    VCTimeFactory *previous = new VCTimeFactory(reader);
    oldStamps.reset(new VCTimeTable(previous->loadTable()));
    forgetChangedStamps();
}

void VBuildCadraPrivate::forgetChangedStamps()
{
    // A stamp counts whole seconds, so a file written again within the second it was last built
    // keeps its stamp; the previous build's inputs tell it apart. The stamp table keys files by
    // their path below the resource directory (or by their absolute path), so the candidates are
    // found by name first.
    QHash<QByteArray, QVector<QString>> byName;
    for (const QByteArray &changed : changedInputs)
        byName[changed.mid(changed.lastIndexOf('/') + 1)].append(QFile::decodeName(changed));
    changedInputs.clear();
    if (byName.isEmpty())
        return;
    const QStringList keys = oldStamps->keys();
    for (const QString &key : keys) {
        const QString file = key.mid(key.indexOf(QLatin1Char('|')) + 1);
        const auto it = byName.constFind(QFile::encodeName(file.mid(file.lastIndexOf(QLatin1Char('/')) + 1)));
        if (it == byName.cend())
            continue;
        for (const QString &changed : it.value()) {
            if (changed == file || (QDir::isRelativePath(file) && changed.endsWith(QLatin1Char('/') + file))) {
                qCDebug(lcCadra) << "changed within the second of its stamp:" << file;
                oldStamps->removeKey(key);
                break;
            }
        }
    }
}

bool VBuildCadraPrivate::previousDatabaseCurrent(const QString &path, QByteArray *database, VBuildInputs::Kept *kept)
{
    // Someone reading the trace of a build wants to see the whole of it.
    if (menuTestMode || !trackedMenuId.isEmpty() || lcCadra().isDebugEnabled())
        return false;
    if (VCadraPrivate::corruptionSeen()) {
        qCDebug(lcCadraInputs) << "Building again: this process has seen a damaged database";
        return false;
    }
    QString why;
    if (!keptInputsCurrent(path, database, kept, &why)) {
        qCDebug(lcCadraInputs).noquote() << "Building again:" << why;
        database->clear();
        *kept = VBuildInputs::Kept();
        return false;
    }
    qCDebug(lcCadraInputs) << "Nothing the last build read has changed: writing its database again";
    return true;
}

bool VBuildCadraPrivate::keptInputsCurrent(const QString &path, QByteArray *database, VBuildInputs::Kept *kept, QString *why)
{
    if (!VBuildInputs::load(path, kept, why))
        return false;
    const QByteArray changed = VBuildInputs::firstChange(kept->paths);
    if (!changed.isEmpty()) {
        changedInputs = VBuildInputs::changes(kept->paths);
        *why = QLatin1Char('"') + QFile::decodeName(changed) + QLatin1String("\" changed since the last build");
        return false;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() <= maxDatabaseSize())
        *database = file.readAll();
    if (database->isEmpty() || buildTimeOffset(*database) < 0
        || databaseChecksum(VBuildInputs::checksum(database->constData(), database->size()), *database, database->size())
            != kept->checksum) {
        *why = QStringLiteral("the database is not what the last build wrote");
        return false;
    }
    return true;
}

bool VBuildCadraPrivate::rebuildFor(quint64 device, quint64 inode)
{
    VBuildCadra builder;
    builder.bd->readerDevice = device;
    builder.bd->readerInode = inode;
    return builder.recreate(true);
}

bool VBuildCadraPrivate::readerFileReplaced(const QString &path) const
{
    struct stat st;
    return readerInode != 0 && ::stat(QFile::encodeName(path).constData(), &st) == 0
        && (quint64(st.st_ino) != readerInode || quint64(st.st_dev) != readerDevice);
}

bool VBuildCadraPrivate::justWrittenAndCurrent(const QString &path)
{
    QByteArray database;
    VBuildInputs::Kept kept;
    QString why;
    const bool current = keptInputsCurrent(path, &database, &kept, &why);
    changedInputs.clear();
    return current;
}

void VBuildCadraPrivate::keepInputs(const QString &path, VBuildInputs::Kept &kept, bool again)
{
    // A file modified at the epoch has a new stamp in every process, so every build must read it
    // again; and the inputs of a database given to another user are not that user's.
    bool keep = !kept.paths.empty() && !qEnvironmentVariableIsSet("SUDO_UID");
    for (auto it = kept.paths.cbegin(); keep && it != kept.paths.cend(); ++it) {
        if (it->second.exists() && it->second.modifiedNs >= 0 && it->second.modifiedNs < 1000000000)
            keep = false;
    }
    if (keep)
        keep = again ? VBuildInputs::saveAgain(path, kept) : VBuildInputs::save(path, kept.checksum, kept.paths);
    if (!keep)
        QFile::remove(VBuildInputs::fileFor(path));
}

bool VBuildCadraPrivate::build()
{
    const QList<VCadraFactory *> factories = *q->factories();

    // Entries of the previous database by entry path, one hash per factory in creation order.
    reusableByFactory.clear();
    for (int n = 0; n < factories.size(); ++n) {
        EntryHash hash;
        if (oldEntries && n < oldEntries->size()) {
            const VCadraEntry::List &list = oldEntries->at(n);
            for (const VCadraEntry::Ptr &entry : list)
                hash.insert(entry->entryPath(), entry);
        }
        reusableByFactory.append(hash);
    }
    reusableServices = nullptr;
    for (int n = 0; n < factories.size(); ++n) {
        if (factories.at(n) == serviceFactory)
            reusableServices = &reusableByFactory[n];
        else if (factories.at(n)->sectionId() == FactoryServiceGroup)
            reusableGroups = reusableByFactory.at(n);
    }

    const QStringList dirs = VBuildCadra::factoryResourceDirs();
    for (const QString &dir : dirs)
        resourceDirStamps.insert(dir, directoryStamp(dir));
    const QStringList extraFiles = VBuildCadra::factoryExtraFiles();
    for (const QString &file : extraFiles) {
        VInputRecorder::observe(file);
        extraFileStamps.insert(file, mtimeMs(QFileInfo(file)));
    }
    // The system's MIME database, read through Qt: its cache and list of types, or its package
    // files without a cache.
    for (const char *file : {"mime/mime.cache", "mime/types", "mime/packages"})
        VInputRecorder::observeLocations(QStandardPaths::GenericDataLocation, QLatin1String(file));

    // Subdirectory -> resource name; a later factory's spec replaces an earlier one.
    QMap<QString, QByteArray> resources;
    for (VCadraFactory *factory : factories) {
        const VCadraResourceList specs = factory->resourceList();
        for (const VCadraResourceSpec &spec : specs)
            resources.insert(spec.subdirectory, spec.resourceName);
    }

    stampFactory = new VCTimeFactory(q);

    for (auto it = resources.cbegin(); it != resources.cend(); ++it) {
        currentSubdir = it.key();
        currentResource = it.value();
        VInputRecorder::observeLocations(QStandardPaths::GenericDataLocation, currentSubdir);
        QStringList subdirs = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, currentSubdir,
                                                        QStandardPaths::LocateDirectory);
        resourceSubdirs = subdirs;
        const QString embedded = QLatin1String(":/") + currentSubdir;
        embeddedSubdir = QFileInfo(embedded).isDir();
        if (embeddedSubdir)
            subdirs.append(embedded);
        qCDebug(lcCadra) << "Looking for subdir" << currentSubdir << "=>" << subdirs;

        // A name found in several directories is one file: the factory finds its most local copy.
        QSet<QString> found;
        for (const QString &subdir : qAsConst(subdirs)) {
            const int cut = subdir.length() + 1;
            // Directories and links to nothing are listed too, only to note them: a file added to
            // a directory, or the file a link waits for, is a change.
            QDirIterator dirIt(subdir, QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden,
                               QDirIterator::Subdirectories);
            if (VUnusableFiles::readable(subdir))
                VUnusableFiles::checkNames(subdir);
            while (dirIt.hasNext()) {
                const QString path = dirIt.next();
                const QFileInfo info = dirIt.fileInfo();
                if (info.isDir() && VUnusableFiles::usable(info))
                    VUnusableFiles::checkNames(path);
                if (info.isDir() || (info.isSymLink() && !info.exists()))
                    VInputRecorder::observe(path);
                else if (info.isFile())
                    found.insert(path.mid(cut));
            }
        }
        // Sorted, so that the same files give the same entry order in every build.
        QStringList names(found.cbegin(), found.cend());
        names.sort();
        stampResources(factories, names);

        for (int n = 0; n < factories.size(); ++n) {
            VCadraFactory *factory = factories.at(n);
            reusable = &reusableByFactory[n];
            const VCadraResourceList specs = factory->resourceList();
            for (const VCadraResourceSpec &spec : specs) {
                if (spec.resourceName != currentResource)
                    continue;
                for (const QString &name : qAsConst(names)) {
                    if (!name.endsWith(spec.suffix))
                        continue;
                    const VCadraEntry::Ptr entry = createEntry(factory, name);
                    if (entry)
                        factory->addEntry(entry);
                }
            }
        }
        reusable = nullptr;
        resourceStamps.clear();
    }
    resourceSubdirs.clear();
    embeddedSubdir = false;

    buildMenu();

    if (oldStamps && !oldStamps->isEmpty())
        qCDebug(lcCadra) << "Still in time dict:" << *oldStamps;

    reusableByFactory.clear();
    reusableGroups.clear();
    reusable = nullptr;
    reusableServices = nullptr;
    return !menuTestMode;
}

namespace
{
// Where a helper thread's messages go while it parses; null on every other thread.
thread_local std::vector<VBuildCadraPrivate::LoggedMessage> *t_messages = nullptr;
QtMessageHandler s_forwardTo = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (t_messages && type != QtFatalMsg) {
        t_messages->push_back({type, context.category, context.file, context.line, context.function, text});
        return;
    }
    s_forwardTo(type, context, text);
}

void replayMessages(const std::vector<VBuildCadraPrivate::LoggedMessage> &messages)
{
    if (messages.empty())
        return;
    // The handler in force now, which is the one the messages were kept from.
    const QtMessageHandler handler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(handler);
    for (const VBuildCadraPrivate::LoggedMessage &m : messages) {
        const QMessageLogContext context(m.file, m.line, m.function, m.category);
        handler(m.type, context, m.text);
    }
}
} // namespace

// The *.desktop files below dir that are files or links to files, as a directory iterator over
// its subdirectories finds them: hidden names and links to directories are left out. A plain
// walk of the directory entries, which stats only links and entries of unknown kind.
static void listDesktopFiles(const QByteArray &dir, QStringList &paths)
{
    VInputRecorder::observe(QFile::decodeName(dir));
    DIR *stream = ::opendir(dir.constData());
    if (!stream)
        return;
    const QLatin1String suffix(".desktop");
    while (const struct dirent *entry = ::readdir(stream)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray path = dir + '/' + entry->d_name;
        bool isDir = entry->d_type == DT_DIR;
        bool isFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (entry->d_type == DT_UNKNOWN && ::lstat(path.constData(), &st) == 0)
                isDir = S_ISDIR(st.st_mode);
            if (!isDir && ::stat(path.constData(), &st) == 0)
                isFile = S_ISREG(st.st_mode);
        }
        if (isDir) {
            listDesktopFiles(path, paths);
        } else if (isFile) {
            const QString name = QFile::decodeName(entry->d_name);
            if (name.endsWith(suffix, Qt::CaseInsensitive))
                paths.append(QFile::decodeName(path));
        }
    }
    ::closedir(stream);
}

void VBuildCadraPrivate::prefetchApplications()
{
    prefetched.clear();
    if (!parallelParsing || vusableProcessors() < 2 || !serviceFactory)
        return;
    // The files processAppDir() finds below the application directories, with the paths it
    // asks for. A file it never asks for costs only the work; one it asks for under another
    // path is parsed then.
    // Every file is stamped here as well, one stat() and access() each, and a file is parsed
    // unless it has a previous entry under the stamp it had then.
    QStringList paths;
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QSet<QString> seen;
    for (const QString &dir : dirs) {
        QStringList found;
        listDesktopFiles(QFile::encodeName(QFileInfo(dir).absoluteFilePath()), found);
        for (const QString &path : qAsConst(found)) {
            if (seen.contains(path))
                continue;
            seen.insert(path);
            paths.append(path);
        }
    }
    // A thread parses some 50 files in the time it takes to start one.
    const int threadCount = vworkerThreads(size_t(paths.size()), 48);
    if (threadCount < 2)
        return;
    std::vector<Prefetched> results(size_t(paths.size()));
    std::atomic<int> next{0};
    VCadraFactory *const factory = serviceFactory;
    // Only read on the helper threads: nothing changes them until the threads are joined.
    const EntryHash *const previous = reusable;
    const VCTimeTable *const previousStamps = oldStamps.get();
    const QString subdir = currentSubdir;
    const QByteArray resource = currentResource;
    const auto work = [&] {
        for (int i = next++; i < paths.size(); i = next++) {
            Prefetched &result = results[size_t(i)];
            const QString &path = paths.at(i);
            t_messages = &result.messages;
            result.stamp = VBuildCadra::calcResourceHash(subdir, path);
            if (result.stamp == 0) {
                // createEntry() looks again, and says why there is nothing.
                result.messages.clear();
            } else if (!previous || !previousStamps || !previous->contains(path)
                       || previousStamps->stamp(path, resource) != result.stamp) {
                result.entry = VCadraEntry::Ptr(factory->createEntry(path));
                result.parsed = true;
            } else {
                // createEntry() reuses the previous entry while its program is installed: that
                // is checked here, and the fields are decoded, rather than one entry after
                // another on the main thread.
                const VCadraEntry::Ptr candidate = previous->value(path);
                if (candidate && candidate->entryPath() == path) {
                    result.previousFound = tryExecStillFound(candidate);
                    result.previous = candidate;
                    if (candidate->isType(TypeService))
                        VServicePrivate::get(static_cast<const VService *>(candidate.data()))->ensureFields();
                }
            }
            t_messages = nullptr;
        }
    };
    s_forwardTo = qInstallMessageHandler(keepMessage);
    {
        std::vector<std::thread> threads;
        for (int n = 1; n < threadCount; ++n)
            threads.emplace_back(work);
        work();
        for (std::thread &t : threads)
            t.join();
    }
    qInstallMessageHandler(s_forwardTo);
    prefetched.reserve(paths.size());
    for (int i = 0; i < paths.size(); ++i)
        prefetched.insert(paths.at(i), std::move(results[size_t(i)]));
}

void VBuildCadraPrivate::buildMenu()
{
    currentResource = "apps";
    currentSubdir = QStringLiteral("applications");
    reusable = reusableServices;
    prefetchApplications();

    menu.reset(new VFolderMenu(serviceFactory, q));
    if (!trackedMenuId.isEmpty())
        menu->setTrackedMenuId(trackedMenuId);
    const MenuNode *root = menu->buildMenuTree(QStringLiteral("applications.menu"));
    trackedMenuIdSeen = menu->trackedMenuIdSeen();

    VServiceGroup::Ptr rootGroup = groupFactory->addGroup(QStringLiteral("/"), root->directoryPath, VServiceGroup::Ptr(), false);
    if (rootGroup)
        rootGroup->setLayoutInfo(root->layoutInfo);
    walkMenu(QString(), QString(), root);
    prefetched.clear();

    // A change below a directory the menu read must make the database stale as well.
    const QStringList menuDirs = menu->menuDirectories();
    for (QString dir : menuDirs) {
        if (dir.endsWith(QLatin1Char('/')))
            dir.chop(1);
        if (!resourceDirStamps.contains(dir))
            resourceDirStamps.insert(dir, directoryStamp(dir));
    }
}

void VBuildCadraPrivate::walkMenu(const QString &caption, const QString &name, const MenuNode *node)
{
    VCTimeTable *table = stampFactory->table();
    for (const MenuNode *child : node->childMenus) {
        const QString subName = name + child->name + QLatin1Char('/');
        const QString directoryFile = child->directoryPath.isEmpty() ? subName + QLatin1String(".directory") : child->directoryPath;
        quint32 stamp = table->stamp(directoryFile, currentResource);
        if (stamp == 0)
            stamp = VBuildCadra::calcResourceHash(currentSubdir, directoryFile);

        // The previous stamp stays in the previous table: directory files are listed as
        // "still in time dict" whether they were reused or not.
        VServiceGroup::Ptr reuse;
        if (oldStamps && stamp != 0 && stamp == oldStamps->stamp(directoryFile, currentResource)) {
            const VCadraEntry::Ptr candidate = reusableGroups.value(subName);
            if (candidate && candidate->isType(TypeServiceGroup)) {
                VServiceGroup::Ptr group(static_cast<VServiceGroup *>(candidate.data()));
                if (group->directoryEntryPath() == directoryFile)
                    reuse = group;
            }
        }
        if (stamp != 0)
            table->add(directoryFile, currentResource, stamp);

        const VServiceGroup::Ptr group = groupFactory->addGroup(subName, child->directoryPath, reuse, child->deleted);
        if (!group)
            continue;
        group->setLayoutInfo(child->layoutInfo);
        if (!(menuTestMode && group->noDisplay()))
            walkMenu(caption + group->caption() + QLatin1Char('/'), subName, child);
    }

    const QString here = caption.isEmpty() ? QStringLiteral("/") : caption;
    const QString path = name.isEmpty() ? QStringLiteral("/") : name;
    // In menu id order: the members are stored in the order they are added.
    QStringList menuIds = node->applications.keys();
    std::sort(menuIds.begin(), menuIds.end());
    for (const QString &menuId : qAsConst(menuIds)) {
        const VService::Ptr service = node->applications.value(menuId);
        if (!service)
            continue;
        if (!menuTestMode) {
            groupFactory->addServiceToGroup(path, VCadraEntry::Ptr(service.data()));
        } else if (!node->deleted && !service->noDisplay()) {
            // Applications found by menu processing carry absolute paths, which locate() would
            // not find below the application directories: such a path is its own location.
            const QString entryPath = service->entryPath();
            const QString file = QDir::isAbsolutePath(entryPath)
                ? entryPath
                : QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entryPath);
            std::printf("%s\t%s\t%s\n", here.toLocal8Bit().constData(), service->menuId().toLocal8Bit().constData(),
                        file.toLocal8Bit().constData());
        }
    }
}

// What calcResourceHash() answers for a file the build found below the resource directories,
// without searching every data directory for it: only those that have the resource directory
// can hold the file. 0 when that answer needs the full search (an embedded copy, or no file).
void VBuildCadraPrivate::stampResources(const QList<VCadraFactory *> &factories, const QStringList &names)
{
    // A stamp is a stat() of each copy of a file, and a desktop has many of them (866 MIME type
    // files): they are taken on several threads first. Only the files createEntry() will stamp
    // are, so that the paths the build looks at stay the same.
    QStringList wanted;
    VCTimeTable *table = stampFactory->table();
    for (const QString &name : names) {
        const bool taken = std::any_of(factories.cbegin(), factories.cend(), [&](const VCadraFactory *factory) {
            const VCadraResourceList specs = factory->resourceList();
            return std::any_of(specs.cbegin(), specs.cend(), [&](const VCadraResourceSpec &spec) {
                return spec.resourceName == currentResource && name.endsWith(spec.suffix);
            });
        });
        if (taken && table->stampOfKey(VCTimeTable::key(name, currentResource)) == 0)
            wanted.append(name);
    }
    std::vector<quint32> stamps(size_t(wanted.size()));
    VBuildInputs::inParts(stamps.size(), StampsPerThread, [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            stamps[i] = resourceStamp(wanted.at(int(i)));
    });
    resourceStamps.reserve(wanted.size());
    for (int i = 0; i < wanted.size(); ++i)
        resourceStamps.insert(wanted.at(i), stamps[size_t(i)]);
}

quint32 VBuildCadraPrivate::resourceStamp(const QString &file) const
{
    if (resourceSubdirs.isEmpty() || QDir::isAbsolutePath(file))
        return 0;
    // An embedded copy is stamped alone.
    if (embeddedSubdir && QFileInfo::exists(QLatin1String(":/") + currentSubdir + QLatin1Char('/') + file))
        return 0;
    quint32 sum = 0;
    for (const QString &dir : resourceSubdirs)
        addFileStamp(dir + QLatin1Char('/') + file, sum);
    return sum;
}

VCadraEntry::Ptr VBuildCadraPrivate::createEntry(VCadraFactory *factory, const QString &file)
{
    VCTimeTable *table = stampFactory->table();
    const QString stampKey = VCTimeTable::key(file, currentResource);
    quint32 stamp = table->stampOfKey(stampKey);
    // What prefetchApplications() found for this file, taken once.
    Prefetched ready;
    bool isReady = false;
    if (factory == serviceFactory) {
        const auto it = prefetched.find(file);
        if (it != prefetched.end()) {
            ready = std::move(*it);
            prefetched.erase(it);
            isReady = true;
            if (stamp == 0)
                stamp = ready.stamp;
        }
    }
    if (stamp == 0) {
        const auto known = resourceStamps.constFind(file);
        stamp = known != resourceStamps.cend() ? *known : resourceStamp(file);
    }
    if (stamp == 0) {
        stamp = VBuildCadra::calcResourceHash(currentSubdir, file);
        if (stamp == 0) {
            // Found but unreadable: say so, once per build.
            const QStringList candidates = QDir::isAbsolutePath(file)
                ? QStringList{file}
                : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, currentSubdir + QLatin1Char('/') + file);
            for (const QString &candidate : candidates)
                VUnusableFiles::readable(candidate);
            return VCadraEntry::Ptr();
        }
    }

    VCadraEntry::Ptr entry;
    if (oldStamps) {
        const quint32 previous = oldStamps->stampOfKey(stampKey);
        const bool traced = file.contains(QLatin1String("fake"));
        if (traced)
            qCDebug(lcCadra) << "m_ctimeDict->ctime(" << file << ") = " << previous << "compared with" << stamp;
        if (stamp == previous) {
            if (reusable) {
                // Only hand out what was read from this very file, and only while its program
                // is still installed.
                const VCadraEntry::Ptr candidate = reusable->value(file);
                if (candidate && candidate->entryPath() == file) {
                    bool found = false;
                    if (isReady && ready.previous == candidate) {
                        replayMessages(ready.messages);
                        found = ready.previousFound;
                    } else {
                        found = tryExecStillFound(candidate);
                    }
                    if (found)
                        entry = candidate;
                }
            }
            oldStamps->removeKey(stampKey);
            if (traced)
                qCDebug(lcCadra) << "reusing (and removing) old entry for:" << file << "entry=" << (entry ? "true" : "false");
        } else if (previous != 0) {
            oldStamps->removeKey(stampKey);
            qCDebug(lcCadra) << "modified:" << file;
        } else {
            qCDebug(lcCadra) << "new:" << file;
        }
    }

    table->insertKey(stampKey, stamp); // never 0 here

    if (!entry) {
        if (isReady && ready.parsed) {
            replayMessages(ready.messages);
            entry = ready.entry;
        } else {
            entry = VCadraEntry::Ptr(factory->createEntry(file));
        }
        if (!entry)
            return VCadraEntry::Ptr();
    }
    return entry->isValid() ? entry : VCadraEntry::Ptr();
}

bool VBuildCadraPrivate::writeDatabase(QDataStream &out)
{
    VCadraGlobalHeader header;
    header.prefixes = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).join(QLatin1Char(':'));
    header.timestamp = buildTime;
    header.language = VCadraPrivate::languageKey();
    header.updateSignature = VBuildCadra::calcResourceHash(QStringLiteral("vservices5"), QStringLiteral("update_vcadra"));
    header.dirStamps = resourceDirStamps;
    header.fileStamps = extraFileStamps;

    VBuildServiceFactory *const finishing = services;
    // Large dictionaries tune on all cores too, with the same result.
    if (parallelParsing)
        VCadraDict::setTuningThreads(vusableProcessors());
    const bool saved = VCadraPrivate::saveCadra(out, *q->factories(), header, [finishing] {
        if (finishing)
            finishing->finishServices();
    });
    VCadraDict::setTuningThreads(1);
    // Every offset in the file is a signed 32-bit number: a larger file cannot be read back.
    const qint64 size = out.device()->size();
    if (!saved && size <= VCadraFormat::MaxFileSize)
        return fail(QStringLiteral("writing the database failed: %1").arg(out.device()->errorString()));
    if (!saved || size > maxDatabaseSize())
        return fail(QStringLiteral("the database would be %1 bytes, more than the format can address (%2 bytes); "
                                   "the previous database is kept")
                        .arg(size)
                        .arg(maxDatabaseSize()));
    return true;
}
