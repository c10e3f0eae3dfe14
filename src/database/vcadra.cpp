// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Per-thread access to the service database: opening, validation, staleness and change notification.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadradevices_p.h"
#include "vcadrafactory.h"
#include "vcadraformat_p.h"
#include "vcadrastream_p.h"
#include "vcadrawatchlock_p.h"
#include "vlogging_p.h"

#include "vconfig_p.h"
#include "vconfiggroup.h"
#include "vdirwatch.h"
#include "vsandbox.h"
#include "vsharedconfig.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QThread>
#include <QThreadStorage>

#include <algorithm>
#include <atomic>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Gives each thread its own access object, whose private part holds the open file, the cached
// header values and the factories. A reader asks for the stream, an entry or a section; that leads
// through checkDatabase() to openDatabase(), which ends in a version check. ensureCacheValid()
// compares the times stored in the header with those on disk and rebuilds when they differ.
// Readers of one object share a single stream, so each must position it before reading. Closing
// the database deletes the factories, the device and the mapping, so pointers to them must not be
// kept across a close or a rebuild.
int vcadra_ms_between_checks = 1500;
bool vservice_require_vded = true;

namespace
{
const char s_builderName[] = "vbuildcadra5";

// The Flatpak check runs on the first open attempt of the process only.
std::atomic<bool> s_firstOpenDone{false};

bool isBuilderProcess()
{
    return QCoreApplication::applicationName() == QLatin1String(s_builderName);
}

// Modification time in ms since the epoch, truncated like QFileInfo does; 0 when missing.
qint64 modificationMs(const QByteArray &path, bool *exists = nullptr, struct stat *out = nullptr)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        if (exists)
            *exists = false;
        // A missing path yields 0, which is not above a stored time, so the caller must use exists
        // to tell "missing" from "unchanged". In that case out is not filled.
        return 0;
    }
    if (exists)
        *exists = true;
    if (out)
        *out = st;
    // Nanoseconds are cut, not rounded: 12 s and 345678901 ns give 12345. Rounding up could make
    // an unchanged file look newer than its stored stamp.
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

QString msToText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODateWithMs);
}

void logFuture(const QString &path, qint64 ms, qint64 now)
{
    if (ms > now)
        qCDebug(lcCadra) << path << "has a modification time in the future" << msToText(ms);
}

// Visits path and (unless recurse is false) every real subdirectory below it; true at the first
// directory newer than stamp.
// Resource trees hold a few dozen directories. The names come from the database file, though,
// so one check visits at most this many: a damaged name such as "/" must not walk the disk.
constexpr int MaxDirectoriesPerCheck = 8192;
// Deeper trees are loops made by bind mounts, not data.
constexpr int MaxDirectoryDepth = 64;

// How often a thread looks whether a watcher has replaced the database, when one runs: a stat()
// at most this often costs nothing next to the queries, and bounds how long an answer can lag
// behind the watcher's new file.
constexpr int WatchedReplacementCheckMs = 20;
// How long a query waits for the database a running watcher is writing before it builds one
// itself: the watcher's first build, or its rebuild of a deleted file, is usually done by then.
constexpr int WatcherWaitMs = 100;
constexpr int WatcherWaitStepMs = 10;

// One stamp serves the whole subtree, so a single newer directory at any level is enough. The
// budget is passed by reference and shared by the whole walk; once it is negative, false means
// "not fully checked" rather than "unchanged", and the caller has to look at it.
bool directoryChanged(const QString &path, const QByteArray &native, qint64 stamp, qint64 now, bool recurse, int depth, int &budget)
{
    // With a budget of 8192 the 8192nd visit brings it to 0 and still runs; the next one makes it
    // -1 and stops.
    if (--budget < 0)
        return false;
    struct stat st;
    bool exists = false;
    const qint64 ms = modificationMs(native, &exists, &st);
    if (ms > stamp) {
        logFuture(path, ms, now);
        qCDebug(lcCadra) << "dir timestamp changed:" << path << msToText(ms) << ">" << msToText(stamp);
        return true;
    }
    // The test of exists also guards the link count below, because st is not filled for a missing
    // path. A directory at depth 65 still has its own time compared, but its children are not
    // listed.
    if (!recurse || depth > MaxDirectoryDepth || !exists)
        return false;
    // Where directories count their subdirectories in their link count, 2 means there are none,
    // and the listing, which costs most for the large MIME directories, can be skipped.
    if (st.st_nlink == 2)
        return false;
    DIR *dir = ::opendir(native.constData());
    // A directory that cannot be listed counts as unchanged below this point; its own time was
    // already compared.
    if (!dir)
        return false;
    bool changed = false;
    while (struct dirent *ent = ::readdir(dir)) {
        const char *name = ent->d_name;
        // Following "." or ".." would revisit this directory or climb out of the tree. Other names
        // that begin with a dot are visited.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const QByteArray child = native + '/' + name;
        bool isDir = ent->d_type == DT_DIR;
        // Some file systems do not report the entry type. lstat() does not follow links, so a
        // symbolic link to a directory is skipped here just as it is when the type is reported as
        // a link.
        if (ent->d_type == DT_UNKNOWN) {
            struct stat childStat;
            isDir = ::lstat(child.constData(), &childStat) == 0 && S_ISDIR(childStat.st_mode);
        }
        if (!isDir)
            continue;
        if (directoryChanged(QFile::decodeName(child), child, stamp, now, true, depth + 1, budget)) {
            changed = true;
            break;
        }
        // Leaves the loop rather than the function, so that the directory handle is still closed.
        if (budget < 0)
            break;
    }
    ::closedir(dir);
    return changed;
}
} // namespace

// The calls into the platform layer and the builder, kept in one place.
namespace
{
QString configuredStrategy();
VDirWatch *createWatcher();
void watchFile(VDirWatch *watcher, const QString &path);
void hookUpWatcher(VDirWatch *watcher, VCadraPrivate *d);
void deleteWatcher(VDirWatch *watcher);
bool runningInFlatpak();
// Registered by the builder before any access object exists (the library's load).
VCadraPrivate::BuildHooks s_buildHooks = {nullptr, nullptr, nullptr};
bool runIncrementalBuild(const VCadraPrivate *reader);
bool buildingInThisThread();
QStringList currentExtraFiles();
} // namespace

// QThreadStorage deletes a thread's object when that thread ends. Each thread sees just its own
// slot, so creating the object needs no lock.
class VCadraSingleton
{
public:
    QThreadStorage<VCadra *> perThread;

    VCadra *self()
    {
        if (!perThread.hasLocalData())
            perThread.setLocalData(new VCadra);
        return perThread.localData();
    }
};
Q_GLOBAL_STATIC(VCadraSingleton, s_cadras)

// ---- VCadraPrivate -------------------------------------------------------------------------

VCadraPrivate::VCadraPrivate(VCadra *qq)
    : q(qq)
{
    watcher = createWatcher();
    setStrategyFromString(configuredStrategy());
}

VCadraPrivate::~VCadraPrivate()
{
    closeDatabase();
    deleteWatcher(watcher);
}

// An empty or unknown text leaves the strategy as it was, which is UseMmap for a new object.
void VCadraPrivate::setStrategyFromString(const QString &text)
{
    if (text == QLatin1String("mmap"))
        strategy = UseMmap;
    else if (text == QLatin1String("file"))
        strategy = UseFile;
    else if (text == QLatin1String("sharedmem"))
        strategy = UseSharedMemory;
    else if (!text.isEmpty())
        qCWarning(lcCadra) << "Unknown cadra strategy:" << text;
}

void VCadraPrivate::addLocalResourceDir(const QString &path)
{
    // The build time serves as the stamp, so the directory counts as changed once it is modified
    // after the build. The header must have been read before, because readCadraHeader() clears
    // dirStamps and would drop the entry.
    dirStamps.insert(path, headerTime);
}

// An existing file is watched just when somebody listens for changes, while a missing one is
// watched in either case. connectNotify() adds the watch later if the first listener arrives after
// the file was found.
QString VCadraPrivate::findDatabase()
{
    const QString path = VCadra::absoluteFilePath();
    const QFileInfo info(path);
    if (info.isFile() && info.isReadable()) {
        if (hasListeners && watcher)
            watchFile(watcher, path);
        return path;
    }
    // Watched even though it is missing, so that its creation is noticed.
    if (watcher)
        watchFile(watcher, path);
    return QString();
}

bool VCadraPrivate::openDatabase()
{
    delete dev;
    dev = nullptr;
    unmap();
    if (filePath.isEmpty()) {
        filePath = findDatabase();
        if (filePath.isEmpty())
            return false;
    }
    if (!s_firstOpenDone.exchange(true) && runningInFlatpak()) {
        // The host's database may describe programs the sandbox cannot run.
        qCDebug(lcCadra) << "flatpak detected, ignoring" << filePath;
        return false;
    }
    qCDebug(lcCadra) << "Opening vcadra from" << filePath;
    fileModified = QFileInfo(filePath).lastModified();
    // Zeroed, although only read when it was filled, because GCC's -O3 cannot tell.
    struct stat st = {};
    bool exists = false;
    modificationMs(QFile::encodeName(filePath), &exists, &st);
    fileDevice = exists ? quint64(st.st_dev) : 0;
    fileInode = exists ? quint64(st.st_ino) : 0;
    // Damage in another file than the one reported is new damage: reported, and repaired, again.
    if (fileDevice != reportedDevice || fileInode != reportedInode)
        corruptionReported = false;
    return checkVersion();
}

bool VCadraPrivate::isSameFile() const
{
    struct stat st;
    bool exists = false;
    modificationMs(QFile::encodeName(filePath), &exists, &st);
    if (!exists)
        return false;
    // The device number is compared too, because inode numbers are unique only within one file
    // system.
    return QFileInfo(filePath).lastModified() == fileModified && quint64(st.st_dev) == fileDevice && quint64(st.st_ino) == fileInode;
}

bool VCadraPrivate::lookForWatcher()
{
    const bool was = watched;
    watched = VCadraWatchLock::isHeld(filePath.isEmpty() ? VCadra::absoluteFilePath() : filePath);
    if (watched && !was)
        replacedTimer.start();
    return watched;
}

bool VCadraPrivate::replacedOnDisk() const
{
    struct stat st;
    return ::stat(QFile::encodeName(filePath).constData(), &st) != 0 || quint64(st.st_dev) != fileDevice
        || quint64(st.st_ino) != fileInode;
}

bool VCadraPrivate::waitForWatcher()
{
    if (!lookForWatcher())
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < WatcherWaitMs) {
        QThread::msleep(WatcherWaitStepMs);
        if (openDatabase())
            return true;
    }
    qCDebug(lcCadra) << "The watcher has not written a database in" << WatcherWaitMs << "ms; building one here";
    return false;
}

bool VCadraPrivate::checkVersion()
{
    QDataStream *str = stream();
    if (!str) {
        status = StatusBadVersion;
        return false;
    }
    str->resetStatus();
    str->device()->seek(0);
    qint32 aVersion = 0;
    *str >> aVersion;
    if (str->status() == QDataStream::Ok && aVersion >= VCadraFormat::MinimumVersion) {
        status = StatusOk;
        fileVersion = aVersion;
        return true;
    }
    qCDebug(lcCadra) << "Found version" << aVersion << ", expecting version" << VCadraFormat::Version << "or higher.";
    str->resetStatus();
    status = StatusBadVersion;
    return false;
}

// On success the file object stays open beside the mapping until unmap() releases both; on failure
// neither is left behind and device() falls back to plain file access. An empty file is refused
// because a mapping cannot have length 0.
bool VCadraPrivate::tryMmap()
{
    mappedFile = new QFile(filePath);
    if (!mappedFile->open(QIODevice::ReadOnly)) {
        delete mappedFile;
        mappedFile = nullptr;
        return false;
    }
    ::fcntl(mappedFile->handle(), F_SETFD, FD_CLOEXEC);
    const qint64 size = mappedFile->size();
    void *address = MAP_FAILED;
    // Offsets are 32-bit, and the buffer over the mapping takes an int length.
    if (size > 0 && size <= VCadraFormat::MaxFileSize)
        address = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, mappedFile->handle(), 0);
    if (address == MAP_FAILED) {
        qCDebug(lcCadra).nospace() << "mmap failed. (length = " << size << ")";
        delete mappedFile;
        mappedFile = nullptr;
        return false;
    }
    mapping = static_cast<const uchar *>(address);
    mappingSize = size;
    return true;
}

// Callers delete dev first. Calling this with nothing mapped does nothing, so it can be repeated.
void VCadraPrivate::unmap()
{
    if (mapping) {
        ::munmap(const_cast<uchar *>(mapping), size_t(mappingSize));
        mapping = nullptr;
        mappingSize = 0;
    }
    delete mappedFile;
    mappedFile = nullptr;
}

void VCadraPrivate::releaseMappedPages()
{
    if (mapping)
        ::madvise(const_cast<uchar *>(mapping), size_t(mappingSize), MADV_DONTNEED);
}

// Tries the configured strategy first and falls back to a plain file. The result is null just when
// there is no path: a plain device is returned even if opening it failed, and the version check
// then has to reject it.
VCadraAbstractDevice *VCadraPrivate::device()
{
    if (dev)
        return dev;
    if (filePath.isEmpty())
        return nullptr;
    if (strategy == UseMmap && tryMmap()) {
        auto *mmapDevice = new VCadraMmapDevice(reinterpret_cast<const char *>(mapping), mappingSize);
        if (mmapDevice->device()->open(QIODevice::ReadOnly))
            dev = mmapDevice;
        else
            delete mmapDevice;
    }
    if (!dev && strategy == UseSharedMemory) {
        auto *memDevice = new VCadraMemFileDevice(filePath);
        if (memDevice->device()->open(QIODevice::ReadOnly))
            dev = memDevice;
        else
            delete memDevice;
    }
    if (!dev) {
        auto *plainDevice = new VCadraFileDevice(filePath);
        if (!plainDevice->device()->open(QIODevice::ReadOnly))
            qCWarning(lcCadra) << "Couldn't open" << filePath << "even though it is readable? Impossible.";
        dev = plainDevice;
    }
    return dev;
}

QDataStream *VCadraPrivate::stream()
{
    VCadraAbstractDevice *device = this->device();
    return device ? device->stream() : nullptr;
}

bool VCadraPrivate::checkDatabase(BehaviorIfNotFound ifNotFound)
{
    if (status == StatusOk && checkVersion())
        return ifNotFound == NotFoundIgnore || openRepairedIfDamaged();
    closeDatabase();
    if (openDatabase()) {
        if (!isBuilderProcess() && ifNotFound != NotFoundIgnore) {
            // A watcher rebuilds as soon as the files change; a build here would only make the
            // caller wait for what the watcher is doing anyway.
            if (!lookForWatcher() && needsRebuild())
                buildCadra();
            checkTimer.start();
        }
        return status == StatusOk && (ifNotFound == NotFoundIgnore || openRepairedIfDamaged());
    }
    if (ifNotFound & NotFoundRebuild) {
        // Without any database there is nothing to answer from, so the wait for the watcher's
        // file is short, and the query builds one itself after it.
        if (!isBuilderProcess() && waitForWatcher())
            return status == StatusOk;
        return buildCadra();
    }
    return false;
}

bool VCadraPrivate::openRepairedIfDamaged()
{
    // Damage in the factory table or a section header would otherwise be found by the first
    // factory that reads it, in the middle of a query that then holds the damaged factories and
    // answers nothing. A build reads the previous file its own way, and a file kept damaged on
    // purpose is reported where it is read.
    const bool check = !sectionsChecked && rebuildOnCorruption && !isBuilderProcess() && !buildingInThisThread();
    sectionsChecked = true;
    if (!check)
        return true;
    checkSections();
    if (!replacedOnDisk())
        return true;
    // No factory exists yet: they are made through findFactory(), which runs this first.
    closeDatabase();
    const bool opened = openDatabase();
    // Damage in the new file is found where it is read, not by another rebuild here.
    sectionsChecked = true;
    return opened;
}

void VCadraPrivate::closeDatabase()
{
    delete dev;
    dev = nullptr;
    // Factories delete their dictionaries, which do not touch the stream on destruction.
    const QList<VCadraFactory *> owned = factories;
    factories.clear();
    qDeleteAll(owned);
    mimeTypeFactoryPtr = nullptr;
    serviceTypeFactoryPtr = nullptr;
    serviceFactoryPtr = nullptr;
    serviceGroupFactoryPtr = nullptr;
    unmap();
    status = StatusNotOpen;
    sectionsChecked = false;
    filePath.clear();
    fileDevice = 0;
    fileInode = 0;
    headerTime = 0;
    // The next database opened may be another language's.
    headerLanguage.clear();
}

VCadraGlobalHeader VCadraPrivate::readCadraHeader()
{
    VCadraGlobalHeader header;
    if (!checkDatabase(NotFoundIgnore))
        return header;
    QDataStream *str = stream();
    if (!str)
        return header;
    QDataStream &in = *str;
    const qint64 oldPos = in.device()->pos();
    in.resetStatus();

    bool ok = true;
    for (int i = 0;; ++i) {
        qint32 id = 0;
        in >> id;
        if (id == 0 || in.status() != QDataStream::Ok)
            break;
        qint32 ignored = 0;
        in >> ignored;
        if (i >= VCadraFormat::MaxFactories) {
            ok = false;
            break;
        }
    }
    ok = ok && in.status() == QDataStream::Ok;
    ok = ok && VCadraStream::readString(in, header.prefixes);
    if (ok)
        in >> header.timestamp;
    ok = ok && VCadraStream::readString(in, header.language);
    if (ok)
        in >> header.updateSignature;
    QStringList names;
    ok = ok && in.status() == QDataStream::Ok && VCadraStream::readStringList(in, names);
    dirStamps.clear();
    for (int i = 0; ok && i < names.size(); ++i) {
        qint64 stamp = 0;
        in >> stamp;
        ok = in.status() == QDataStream::Ok;
        if (ok)
            dirStamps.insert(names.at(i), stamp);
    }
    ok = ok && VCadraStream::readStringList(in, names);
    fileStamps.clear();
    for (int i = 0; ok && i < names.size(); ++i) {
        qint64 stamp = 0;
        in >> stamp;
        ok = in.status() == QDataStream::Ok;
        if (ok)
            fileStamps.insert(names.at(i), stamp);
    }
    in.resetStatus();
    in.device()->seek(oldPos);
    if (!ok) {
        dirStamps.clear();
        fileStamps.clear();
        reportCorruption(str, QStringLiteral("in the global header"));
        return VCadraGlobalHeader();
    }
    header.dirStamps = dirStamps;
    header.fileStamps = fileStamps;
    headerTime = header.timestamp;
    headerLanguage = header.language;
    headerSignature = header.updateSignature;
    return header;
}

bool VCadraPrivate::needsRebuild()
{
    if (headerTime == 0 && status == StatusOk)
        readCadraHeader();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (headerTime != 0) {
        // One budget covers all stored directories together, not each of them.
        int budget = MaxDirectoriesPerCheck;
        for (auto it = dirStamps.cbegin(); it != dirStamps.cend(); ++it) {
            const QString &path = it.key();
            // For these two kinds of directory just the top level is compared:
            // "/usr/share/applications" is not descended into, "/usr/share/mime" is.
            const bool recurse = !path.contains(QLatin1String("/applications")) && !path.contains(QLatin1String("/vservicetypes5"));
            if (directoryChanged(path, QFile::encodeName(path), it.value(), now, recurse, 0, budget))
                return true;
            // Running out of budget does not force a rebuild; the remaining directories are passed
            // over and the single files below are still compared.
            if (budget < 0) {
                qCWarning(lcCadra) << "Stopped checking the resource directories after" << MaxDirectoriesPerCheck << "directories, below" << path;
                break;
            }
        }
        for (auto it = fileStamps.cbegin(); it != fileStamps.cend(); ++it) {
            bool exists = false;
            const qint64 ms = modificationMs(QFile::encodeName(it.key()), &exists);
            // A single file that has vanished forces a rebuild, unlike a stored directory that is
            // missing.
            if (!exists)
                return true;
            if (ms > it.value()) {
                logFuture(it.key(), ms, now);
                qCDebug(lcCadra) << "file timestamp changed:" << it.key() << msToText(ms) << ">" << msToText(it.value());
                return true;
            }
        }
    }
    QStringList current = currentExtraFiles();
    // QMap returns its keys sorted, so the fresh list needs the same order before comparing: "b,
    // a" becomes "a, b" and matches. An added or removed file makes the lists differ, even when no
    // stored time changed.
    current.sort(Qt::CaseSensitive);
    return current != fileStamps.keys();
}

bool VCadraPrivate::checkDirectories()
{
    if (needsRebuild())
        return buildCadra();
    return false;
}

bool VCadraPrivate::buildCadra()
{
    if (!runIncrementalBuild(this))
        return false;
    closeDatabase();
    if (!openDatabase()) {
        qCDebug(lcCadra) << "Still no database...";
        return false;
    }
    return true;
}

void VCadraPrivate::slotDatabaseChanged()
{
    // The list is fixed, so after any notification isChanged() is true for these four names,
    // whatever really changed.
    lastChanges = QStringList{QStringLiteral("services"), QStringLiteral("servicetypes"), QStringLiteral("xdgdata-mime"), QStringLiteral("apps")};
    qCDebug(lcCadra) << QThread::currentThread() << "got a notifyDatabaseChanged signal";
    // Closing comes before the signals, so that a slot that reads at once gets the new file.
    // Looking up the path again also renews the watch.
    closeDatabase();
    filePath = findDatabase();
    Q_EMIT q->databaseChanged();
    Q_EMIT q->databaseChanged(lastChanges);
}

bool VCadraPrivate::saveCadra(QDataStream &out, const QList<VCadraFactory *> &factoryList, const VCadraGlobalHeader &header,
                              const std::function<void()> &beforeSections)
{
    QIODevice *device = out.device();
    device->seek(0);
    out << qint32(VCadraFormat::Version);
    // The offsets are not final yet; this pass reserves the space. Entries have a fixed width, so
    // with four factories the version, table and terminator take 4 + 4 * 8 + 4 = 40 bytes in both
    // passes and the header after them is not overwritten.
    for (VCadraFactory *factory : factoryList)
        out << qint32(factory->sectionId()) << qint32(factory->offset());
    out << qint32(VCadraFormat::Terminator);

    // The casts fix the width on disk, which readCadraHeader() depends on.
    out << header.prefixes << qint64(header.timestamp) << header.language << quint32(header.updateSignature);
    // keys() and the iteration below both run in ascending key order, which pairs the nth stamp
    // with the nth name.
    out << header.dirStamps.keys();
    for (auto it = header.dirStamps.cbegin(); it != header.dirStamps.cend(); ++it)
        out << qint64(it.value());
    out << header.fileStamps.keys();
    for (auto it = header.fileStamps.cbegin(); it != header.fileStamps.cend(); ++it)
        out << qint64(it.value());

    if (beforeSections)
        beforeSections();

    qCDebug(lcCadra) << "Saving";
    for (VCadraFactory *factory : factoryList) {
        factory->save(out);
        if (out.status() != QDataStream::Ok)
            return false;
        // 32-bit offsets cannot address the rest; the file would be unreadable.
        if (device->pos() > VCadraFormat::MaxFileSize) {
            qCWarning(lcCadra) << "The database would exceed 2 GiB; not written";
            return false;
        }
    }

    const qint64 endOfData = device->pos();
    // Each factory now knows where its section begins, so the table is written again over the
    // first one.
    device->seek(0);
    out << qint32(VCadraFormat::Version);
    for (VCadraFactory *factory : factoryList)
        out << qint32(factory->sectionId()) << qint32(factory->offset());
    out << qint32(VCadraFormat::Terminator);
    // Returns to the end, so that anything written next does not land on the header.
    device->seek(endOfData);
    return out.status() == QDataStream::Ok;
}

// ---- VCadra --------------------------------------------------------------------------------

VCadra::VCadra()
    : VCadra(true)
{
}

// Without the connection the watcher still exists, but its events do not reach
// slotDatabaseChanged().
VCadra::VCadra(bool connectWatcher)
    : d(new VCadraPrivate(this))
{
    if (connectWatcher && d->watcher)
        hookUpWatcher(d->watcher, d.get());
}

VCadra::~VCadra()
{
    // Deletes the factories while this object and d are still complete. The second close, in the
    // destructor of d, finds nothing left to release.
    d->closeDatabase();
}

VCadra *VCadra::self()
{
    return s_cadras()->self();
}

int VCadra::version()
{
    return VCadraFormat::Version;
}

QString VCadraPrivate::languageKey()
{
    return processLocale();
}

QString VCadra::absoluteFilePath(DatabaseType)
{
    const QByteArray env = qgetenv("VYNCADRA");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // The session decides which applications its desktop shows, and so the MIME offers, and the
    // menu prefix picks the menu: two sessions on one home each keep a database of their own.
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    const QByteArray identity = dirs.join(QLatin1Char(':')).toUtf8() + '\n' + qgetenv("XDG_CURRENT_DESKTOP") + '\n'
        + qgetenv("XDG_MENU_PREFIX");
    const QByteArray digest = QCryptographicHash::hash(identity, QCryptographicHash::Sha1);
    QString suffix = QLatin1Char('_') + VCadraPrivate::languageKey() + QLatin1Char('_') + QString::fromLatin1(digest.toBase64());
    suffix.replace(QLatin1Char('/'), QLatin1Char('_'));
    suffix.replace(QLatin1Char(':'), QLatin1Char('+'));
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/vcadra5") + suffix;
}

bool VCadra::isAvailable()
{
    // A database that can be opened stays open afterwards.
    return self()->d->checkDatabase(VCadraPrivate::NotFoundIgnore);
}

bool VCadra::isChanged(const char *resource)
{
    return self()->d->lastChanges.contains(QString::fromLatin1(resource));
}

namespace
{
std::atomic<bool> s_corruptionSeen{false};
}

bool VCadraPrivate::corruptionSeen()
{
    return s_corruptionSeen.load();
}

void VCadra::flagError()
{
    VCadraPrivate::reportCorruption(nullptr, QString());
}

void VCadraPrivate::reportCorruption(QDataStream *str, const QString &what)
{
    if (str)
        str->resetStatus();
    s_corruptionSeen.store(true);
    VCadraPrivate *d = VCadra::self()->d.get();
    if (d->corruptionReported)
        return;
    d->corruptionReported = true;
    d->reportedDevice = d->fileDevice;
    d->reportedInode = d->fileInode;
    if (what.isEmpty())
        qCWarning(lcCadra) << "ERROR: VCadra database corruption!";
    else
        qCWarning(lcCadra).noquote() << "ERROR: VCadra database corruption!" << what;
    // A nested build would wait for the lock its own thread holds.
    if (!d->rebuildOnCorruption || isBuilderProcess() || buildingInThisThread())
        return;
    // The damaged database stays in use until it is closed; the new one is picked up then.
    runIncrementalBuild(d);
}

void VCadraPrivate::setBuildHooks(const BuildHooks &hooks)
{
    s_buildHooks = hooks;
}

void VCadra::clearCaches()
{
    // Both tests avoid creating the singleton or an access object merely to close it.
    if (s_cadras.exists() && s_cadras()->perThread.hasLocalData())
        s_cadras()->perThread.localData()->d->closeDatabase();
}

void VCadra::disableAutoRebuild()
{
    VCadraPrivate *d = self()->d.get();
    deleteWatcher(d->watcher);
    // The other functions accept a null watcher. Since watchers are connected just on
    // construction, notifications do not come back for this thread.
    d->watcher = nullptr;
}

// One access object per thread: its mapping, stream and factories are its thread's alone, and
// an entry built through it is never read through another thread's stream.
static inline void assertOwnThread(const QObject *accessObject)
{
    Q_ASSERT_X(accessObject->thread() == QThread::currentThread(), "VCadra", "access object used by another thread");
    Q_UNUSED(accessObject);
}

void VCadra::ensureCacheValid()
{
    assertOwnThread(this);
    if (isBuilderProcess())
        return;
    if (d->status != VCadraPrivate::StatusOk && !d->checkDatabase(VCadraPrivate::NotFoundRebuild))
        return;
    if (d->watched && d->replacedTimer.elapsed() >= WatchedReplacementCheckMs) {
        d->replacedTimer.start();
        if (d->replacedOnDisk()) {
            // The watcher's new file: the next access opens it.
            d->closeDatabase();
            return;
        }
    }
    if (d->checkTimer.isValid() && d->checkTimer.elapsed() < vcadra_ms_between_checks)
        return;
    d->checkTimer.start();
    if (d->isSameFile()) {
        if (!d->lookForWatcher() && d->needsRebuild())
            d->buildCadra();
    } else {
        // Another process replaced the file: the next access opens the new one.
        d->closeDatabase();
    }
}

QDataStream *VCadra::stream()
{
    assertOwnThread(this);
    if (!d->dev && d->status == VCadraPrivate::StatusNotOpen)
        d->checkDatabase(VCadraPrivate::NotFoundRebuild);
    return d->stream();
}

QDataStream *VCadra::findEntry(int offset, VCadraType &type)
{
    type = TypeEntry;
    QDataStream *str = stream();
    if (!str)
        return nullptr;
    str->resetStatus();
    qint32 aType = 0;
    if (VCadraStream::seek(*str, offset))
        *str >> aType;
    if (str->status() != QDataStream::Ok) {
        VCadraPrivate::reportCorruption(str, QStringLiteral("no record at offset %1").arg(offset));
        return str;
    }
    type = VCadraType(aType);
    return str;
}

QDataStream *VCadra::findFactory(VCadraFactoryId id)
{
    assertOwnThread(this);
    if (!d->checkDatabase(VCadraPrivate::NotFoundRebuild))
        return nullptr;
    QDataStream *str = d->stream();
    if (!str)
        return nullptr;
    QDataStream &in = *str;
    in.resetStatus();
    for (int i = 0; i <= VCadraFormat::MaxFactories; ++i) {
        qint32 aId = 0;
        qint32 aOffset = 0;
        in >> aId;
        if (aId == 0 || in.status() != QDataStream::Ok)
            break;
        in >> aOffset;
        if (aId == id) {
            // The section header must lie inside the file.
            if (in.status() == QDataStream::Ok && VCadraStream::seek(in, aOffset)
                && VCadraStream::bytesLeft(in) >= VCadraFormat::SectionHeaderSize)
                return str;
            VCadraPrivate::reportCorruption(str, QStringLiteral("section %1 placed outside the file").arg(int(id)));
            return nullptr;
        }
    }
    in.resetStatus();
    // Whatever this version builds is always written, so its absence is damage.
    const auto &built = VCadraFormat::BuiltSections;
    if (d->fileVersion == VCadraFormat::Version && std::find(std::begin(built), std::end(built), id) != std::end(built))
        VCadraPrivate::reportCorruption(str, QStringLiteral("section %1 missing").arg(int(id)));
    else
        qCWarning(lcCadra) << "Error, VCadraFactory (id =" << int(id) << ") not found!";
    return nullptr;
}

QList<VCadraFactory *> *VCadra::factories()
{
    return &d->factories;
}

void VCadra::addFactory(VCadraFactory *factory)
{
    // closeDatabase() deletes each entry of this list, so a factory must be added once and not
    // deleted elsewhere.
    d->factories.append(factory);
}

QString VCadra::language()
{
    if (d->headerLanguage.isEmpty())
        d->readCadraHeader();
    return d->headerLanguage;
}

quint32 VCadra::timeStamp()
{
    if (!d->headerTime)
        d->readCadraHeader();
    // Milliseconds become whole seconds: 1700000000123 gives 1700000000.
    return quint32(d->headerTime / 1000);
}

quint32 VCadra::updateSignature()
{
    if (!d->headerTime)
        d->readCadraHeader();
    return d->headerSignature;
}

QStringList VCadra::allResourceDirs()
{
    if (!d->headerTime)
        d->readCadraHeader();
    return d->allResourceDirs();
}

bool VCadra::isBuilding() const
{
    return false;
}

void VCadra::connectNotify(const QMetaMethod &signal)
{
    // name() leaves out the parameters, so a connection to either overload of the signal counts.
    if (!d->hasListeners && signal.name() == "databaseChanged") {
        // Set before findDatabase(), which watches an existing file just when this flag is true.
        d->hasListeners = true;
        if (d->filePath.isEmpty())
            d->filePath = d->findDatabase();
        else if (d->watcher)
            watchFile(d->watcher, d->filePath);
    }
    QObject::connectNotify(signal);
}

// ---- Seams ---------------------------------------------------------------------------------

namespace
{
QString configuredStrategy()
{
    return VSharedConfig::openConfig()->group("VCadra").readEntry("strategy", QString());
}

VDirWatch *createWatcher()
{
    return new VDirWatch;
}

void watchFile(VDirWatch *watcher, const QString &path)
{
    watcher->addFile(path);
}

void hookUpWatcher(VDirWatch *watcher, VCadraPrivate *d)
{
    // Using d->q as context ties the connection to the access object and runs the slot in its
    // thread. Creation and modification are handled alike.
    QObject::connect(watcher, &VDirWatch::created, d->q, [d]() { d->slotDatabaseChanged(); });
    QObject::connect(watcher, &VDirWatch::dirty, d->q, [d]() { d->slotDatabaseChanged(); });
}

void deleteWatcher(VDirWatch *watcher)
{
    delete watcher;
}

bool runningInFlatpak()
{
    return VSandbox::isFlatpak();
}

bool runIncrementalBuild(const VCadraPrivate *reader)
{
    Q_ASSERT(s_buildHooks.rebuildFor);
    return s_buildHooks.rebuildFor && s_buildHooks.rebuildFor(reader->fileDevice, reader->fileInode);
}

bool buildingInThisThread()
{
    Q_ASSERT(s_buildHooks.isBuildingInThisThread);
    return s_buildHooks.isBuildingInThisThread && s_buildHooks.isBuildingInThisThread();
}

QStringList currentExtraFiles()
{
    Q_ASSERT(s_buildHooks.extraFiles);
    return s_buildHooks.extraFiles ? s_buildHooks.extraFiles() : QStringList();
}
} // namespace
