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
#include "vconfig_p.h"
#include "vctimefactory_p.h"
#include "vdatabasebuffer_p.h"
#include "vfilelock_p.h"
#include "vfoldermenu_p.h"
#include "vinputfiles_p.h"
#include "vinputrecorder_p.h"
#include "vmemfile_p.h"
#include "vmimeassociations_p.h"
#include "vprocessors_p.h"
#include "vsavefile_p.h"
#include "vservice.h"
#include "vunusablefiles_p.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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
            const VInputFiles::Info info(dir);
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
    bd->previousEdited = false;
    bd->previousFile = VBuildCadraPrivate::PreviousFile::Unchecked;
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

    QString path;
    if (!bd->makeCacheDirectory(&path))
        return false;
    // Builders of every process serialise on this lock, held until we return.
    const QString lockPath = path + QLatin1String(".lock");
    VFileLock lock(lockPath);
    bool waited = false;
    if (!bd->lockDatabase(lock, lockPath, &waited))
        return false;
    VBuildInputs::removeLeftTemporaries(path);
    VUnusableFiles::reset();
    // Whoever held the lock, or replaced the database this thread reads since it opened it, has
    // just written one: when that one is current, building again would only repeat it.
    if ((waited || bd->readerFileReplaced(path)) && bd->justWrittenAndCurrent(path)) {
        qCDebug(lcCadra) << "The database was just written and is current";
        return true;
    }

    PreviousDatabase previous;
    VBuildInputs::Kept kept;
    const bool rewrite = bd->takePreviousBuild(path, incremental, &previous, &kept);
    const std::unique_ptr<QSaveFile> file = bd->openDatabase(path);
    if (!file) {
        bd->endBuild();
        return false;
    }

    bd->buildTime = QDateTime::currentMSecsSinceEpoch();
    qCDebug(lcCadra).noquote().nospace() << "Recreating vcadra file (" << path << ", version " << VCadra::version() << ")";

    bool stored = true;
    if (rewrite) {
        stored = bd->writeAgain(*file, path, previous);
    } else if (!bd->buildInto(*file, path, &kept, &stored)) {
        // Menu-test mode: the menu was printed, nothing is written.
        file->cancelWriting();
        std::fflush(stdout);
        bd->endBuild();
        return true;
    }
    if (!stored)
        file->cancelWriting();
    bd->giveToSudoUser(*file, path);
    // An edited database has inputs of its own; one written again as it was keeps the last ones.
    const bool ok = bd->commit(*file, path, kept, rewrite && !bd->previousEdited);
    if (ok && d->strategy == VCadraPrivate::UseSharedMemory)
        VMemFile::fileReplaced(path);
    bd->endBuild();
    return ok;
}

bool VBuildCadraPrivate::makeCacheDirectory(QString *path)
{
    *path = VCadra::absoluteFilePath();
    const QString dir = QFileInfo(*path).absolutePath(); // not a build input: where the database goes
    errno = 0;
    if (!QDir().mkpath(dir)) {
        return fail(QStringLiteral("cannot create the cache directory %1: %2; check that it can be written, or point "
                                   "XDG_CACHE_HOME at a directory that can")
                        .arg(dir, systemError(errno)));
    }
    *path = QFileInfo(*path).absoluteFilePath(); // not a build input: where the database goes
    return true;
}

bool VBuildCadraPrivate::lockDatabase(VFileLock &lock, const QString &lockPath, bool *waited)
{
    // A builder that finds the lock taken sleeps until the holder is done.
    *waited = !lock.tryLock() && lock.errorString().isEmpty();
    if (*waited) {
        qCDebug(lcCadra) << "Waiting for already running" << "vbuildcadra5" << "to finish.";
        lock.lock();
    }
    if (!lock.isLocked())
        return fail(QStringLiteral("cannot create the lock file %1: %2").arg(lockPath, lock.errorString()));
    return true;
}

bool VBuildCadraPrivate::takePreviousBuild(const QString &path, bool incremental, PreviousDatabase *previous,
                                           VBuildInputs::Kept *kept)
{
    s_cadraPath = QFile::encodeName(path);
    oldEntries.reset();
    oldStamps.reset();
    // When nothing the previous build read has changed, building again would give its database.
    const bool rewrite = incremental && previousDatabaseCurrent(path, previous, kept);
    // Nothing is taken from a database that is not what the last build wrote.
    if (!rewrite && incremental && previousFile != PreviousFile::Damaged && VBuildCadra::checkGlobalHeader()) {
        qCDebug(lcCadra) << "Reusing existing vcadra";
        loadPreviousState(VCadra::self());
    }
    s_cadraPath.clear();
    return rewrite;
}

std::unique_ptr<QSaveFile> VBuildCadraPrivate::openDatabase(const QString &path)
{
    // Unbuffered, so that each piece of writeInChunks() reaches the file as one write.
    std::unique_ptr<QSaveFile> file(new QSaveFile(path));
    if (file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file;
    // An existing database we may not write (left by another user) can still be replaced.
    if (file->error() == QFileDevice::WriteError && QFile::exists(path)) { // not a build input: the output
        QFile::remove(path);
        file.reset(new QSaveFile(path));
        file->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    if (!file->isOpen()) {
        fail(QStringLiteral("cannot create the database %1: %2").arg(path, file->errorString()));
        file.reset();
    }
    return file;
}

bool VBuildCadraPrivate::writeAgain(QSaveFile &file, const QString &path, PreviousDatabase &previous)
{
    setBuildTime(previous, buildTime);
    errno = 0;
    bool stored = true;
    if (!previous.writeTo(&file))
        stored = fail(QStringLiteral("cannot write the database %1: %2").arg(path, writeError(file, errno)));
    previous.clear();
    return stored;
}

bool VBuildCadraPrivate::buildInto(QSaveFile &file, const QString &path, VBuildInputs::Kept *kept, bool *stored)
{
    // Everything read from here to the written database is noted, for the next build to check.
    std::unique_ptr<VInputRecorder> recorder(new VInputRecorder);
    VBuildInputs::observeCode();
    createFactories();
    if (!build())
        return false;
    // The database goes to its file through blocks in memory, where its many small writes and
    // the seeks back to the headers cost little, and which reach the file in few large writes.
    std::unique_ptr<DatabaseBuffer> buffer(new DatabaseBuffer(VCadraFormat::MaxFileSize, &file));
    {
        QDataStream out(buffer.get());
        out.setVersion(VCadraFormat::StreamVersion);
        *stored = writeDatabase(out);
    }
    // The rest of the file first, so that the system stores it while the inputs are put together:
    // the commit then waits only for what is left of that.
    errno = 0;
    if (*stored && !buffer->finish())
        *stored = fail(QStringLiteral("cannot write the database %1: %2").arg(path, writeError(file, errno)));
#ifdef SYNC_FILE_RANGE_WRITE
    if (*stored && file.handle() >= 0)
        ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    kept->paths = recorder->stop();
    kept->digests.clear();
    if (services) {
        for (const auto &digest : services->associationDigests())
            kept->digests.emplace_back(QFile::encodeName(digest.first), digest.second);
    }
    if (!recorder->complete()) {
        kept->paths.clear();
        qCDebug(lcCadraInputs) << "This build read too many paths to keep them";
    }
    recorder.reset();
    kept->checksum = databaseChecksum(buffer->checksum(), buffer->head(), buffer->size());
    return true;
}

void VBuildCadraPrivate::giveToSudoUser(QSaveFile &file, const QString &path)
{
    if (!qEnvironmentVariableIsSet("SUDO_UID"))
        return;
    // The database of "sudo vbuildcadra5" must stay usable by the user who ran it. Only plain
    // positive ids are honoured: anything else leaves the file to us.
    bool uidOk = false;
    bool gidOk = false;
    const int uid = QString::fromLocal8Bit(qgetenv("SUDO_UID")).toInt(&uidOk);
    const int gid = QString::fromLocal8Bit(qgetenv("SUDO_GID")).toInt(&gidOk);
    if (uidOk && gidOk && uid > 0 && gid > 0 && file.handle() >= 0) {
        if (::fchown(file.handle(), uid_t(uid), gid_t(gid)) != 0)
            qCWarning(lcCadra) << "Couldn't give" << path << "to user" << uid << "group" << gid << ":" << strerror(errno);
    }
}

bool VBuildCadraPrivate::commit(QSaveFile &file, const QString &path, VBuildInputs::Kept &kept, bool again)
{
    QString reason;
    if (!VSaveFile::commit(file, &reason)) {
        if (errorString.isEmpty()) {
            qCWarning(lcCadra).noquote() << reason;
            errorString = reason;
        }
        return false;
    }
    linkPlainName(path);
    keepInputs(path, kept, again);
    return true;
}

void VBuildCadraPrivate::linkPlainName(const QString &path)
{
    // Old tools look for the database under its plain name; keep that name pointing at the new
    // file when it exists (and is not the database itself).
    const QString plain = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1String("/vcadra5");
    // not a build input: an output, pointed at the database.
    if (QFileInfo(plain).absoluteFilePath() != path && QFileInfo::exists(plain)) {
        QFile::remove(plain);
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(plain).constData()) != 0)
            QFile::copy(path, plain);
    }
}

void VBuildCadraPrivate::endBuild()
{
    VBuildMimeCache::dropAhead();
    oldStamps.reset();
    oldEntries.reset();
    menu.reset();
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
        searchIndex = new VBuildSearchIndexFactory(q, services);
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
    startPrefetch();

    const QStringList dirs = VBuildCadra::factoryResourceDirs();
    for (const QString &dir : dirs)
        resourceDirStamps.insert(dir, directoryStamp(dir));
    const QStringList extraFiles = VBuildCadra::factoryExtraFiles();
    for (const QString &file : extraFiles)
        extraFileStamps.insert(file, VInputFiles::Info(file).modifiedMs());
    // The system's MIME database, read through Qt: its cache and list of types, or its package
    // files without a cache.
    for (const char *file : {"mime/mime.cache", "mime/types", "mime/packages"})
        VInputFiles::dependOnLocations(QStandardPaths::GenericDataLocation, QLatin1String(file));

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
        QStringList subdirs =
            VInputFiles::locateAll(QStandardPaths::GenericDataLocation, currentSubdir, QStandardPaths::LocateDirectory);
        resourceSubdirs = subdirs;
        const QString embedded = QLatin1String(":/") + currentSubdir;
        embeddedSubdir = VInputFiles::Info(embedded).isDir();
        if (embeddedSubdir)
            subdirs.append(embedded);
        qCDebug(lcCadra) << "Looking for subdir" << currentSubdir << "=>" << subdirs;

        // A name found in several directories is one file: the factory finds its most local copy.
        QSet<QString> found;
        for (const QString &subdir : qAsConst(subdirs)) {
            if (VUnusableFiles::readable(subdir))
                VUnusableFiles::checkNames(subdir);
            if (!subdir.startsWith(QLatin1Char(':'))) {
                listResourceFiles(subdir, found);
                continue;
            }
            // Embedded files, which only Qt lists.
            const int cut = subdir.length() + 1;
            VInputFiles::Listing dirIt(subdir, QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden,
                                       VInputFiles::Listing::Walk);
            while (dirIt.next()) {
                const VInputFiles::Info &info = dirIt.entry();
                if (info.isDir()) {
                    if (VUnusableFiles::usable(info))
                        VUnusableFiles::checkNames(info.filePath());
                } else if (info.isFile()) {
                    found.insert(info.filePath().mid(cut));
                }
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
    // Every stamp is in: the stamp section's order can be worked out while the others are written.
    stampFactory->sortKeysAhead();

    if (oldStamps && !oldStamps->isEmpty())
        qCDebug(lcCadra) << "Still in time dict:" << *oldStamps;

    reusableByFactory.clear();
    reusableGroups.clear();
    reusable = nullptr;
    reusableServices = nullptr;
    return !menuTestMode;
}

bool VBuildCadraPrivate::tryExecStillFound(const VCadraEntry::Ptr &entry)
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
                : VInputFiles::locateAll(QStandardPaths::GenericDataLocation, currentSubdir + QLatin1Char('/') + file);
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
    VBuildSearchIndexFactory *const index = parallelParsing ? searchIndex : nullptr;
    const bool saved = VCadraPrivate::saveCadra(out, *q->factories(), header, [finishing, index] {
        if (finishing)
            finishing->finishServices();
        // The search index reads the finished services while the sections before it are written.
        if (index)
            index->prepareAhead();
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
