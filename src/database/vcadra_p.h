// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// State of one thread's access object: open database, header caches, staleness and watcher.
// Private: not installed, may change without notice.
#ifndef VCADRA_P_H
#define VCADRA_P_H

#include "vcadra.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QDataStream;
class VCadraAbstractDevice;
class VDirWatch;
class VMimeTypeFactory;
class VServiceFactory;
class VServiceGroupFactory;
class VServiceTypeFactory;

// The global header that follows the factory table.
struct VCadraGlobalHeader {
    // The generic data directories of the build, joined with ":".
    QString prefixes;
    // Build time in ms since the epoch; 0 when no header was read.
    qint64 timestamp = 0;
    // The locales the building process read translations for (VCadraPrivate::languageKey()).
    QString language;
    // Change stamp of the "update_vcadra" marker files.
    quint32 updateSignature = 0;
    // Directory -> newest modification time (ms) the database depends on.
    QMap<QString, qint64> dirStamps;
    // Single file -> modification time (ms) the database depends on.
    QMap<QString, qint64> fileStamps;
};

// The questions VCadraFactory asks of a factory through virtual_hook().
enum VCadraFactoryHook {
    // data: bool *, false on the way in. A factory whose records' save() reads nothing but the
    // record itself answers true, and its records are put in bytes on several threads.
    RecordsSaveAlone = 1,
};

class VCadraPrivate
{
public:
    enum Status {
        StatusNotOpen = 0,
        StatusBadVersion = 1,
        StatusOk = 2,
    };
    enum BehaviorIfNotFound {
        NotFoundIgnore = 0,
        NotFoundRebuild = 1,
    };
    enum Strategy {
        UseMmap = 0,
        UseSharedMemory = 1,
        UseFile = 2,
    };

    // Reads the storage strategy from the configuration and creates the file watcher.
    explicit VCadraPrivate(VCadra *qq);
    ~VCadraPrivate();

    static VCadraPrivate *get(VCadra *db) { return db->d.get(); }
    // The language part of a database's identity: the locales its translations were read for.
    static QString languageKey();
    // Whether any thread of this process has reported a damaged database.
    static bool corruptionSeen();
    // The one door for damage found while reading. Resets str (when given), so that later
    // readers of the shared stream do not fail because of it, and reports the database as
    // damaged. The first report of a thread warns, saying what was found, and rebuilds the
    // database; the later ones of that thread are silent, because one damage is usually met
    // by every record read after it.
    static void reportCorruption(QDataStream *str, const QString &what);

    // What the access object asks of the builder: to rebuild when the database is missing,
    // stale or damaged (unless the file, given by device and inode, was replaced meanwhile),
    // whether this thread is building, and the single files the database depends on. The
    // builder registers them when the library loads, so that the call goes up without the
    // database layer depending on the builder.
    struct BuildHooks {
        bool (*rebuildFor)(quint64 device, quint64 inode);
        bool (*isBuildingInThisThread)();
        QStringList (*extraFiles)();
    };
    static void setBuildHooks(const BuildHooks &hooks);

    // True when a database of the right version is open (or could be opened, building one
    // first when asked to and needed).
    bool checkDatabase(BehaviorIfNotFound ifNotFound);
    bool openDatabase();
    void closeDatabase();
    // Reads the global header without moving the stream; an empty header without a database.
    VCadraGlobalHeader readCadraHeader();
    // True when a stored directory or file changed, or the set of association files differs.
    bool needsRebuild();
    // Rebuilds in-process and reopens.
    bool buildCadra();
    // Reads the header of every section the factory table lists, and its main dictionary,
    // reporting the damage found as the factories would when they open (defined with them).
    void checkSections();
    // Checks the sections once per opened file, before the first factory reads them; when the
    // rebuild a report started has replaced the file, opens the new one. False when that fails.
    bool openRepairedIfDamaged();
    // Rebuilds when needsRebuild(); returns whether it did.
    bool checkDirectories();
    void setStrategyFromString(const QString &strategy);
    void addLocalResourceDir(const QString &path);
    // The database path when readable; otherwise empty (and the path is watched for creation).
    QString findDatabase();
    bool checkVersion();
    // The device of the open database, created on first use according to the strategy.
    VCadraAbstractDevice *device();
    // The stream of the current device, or null without a database file.
    QDataStream *stream();
    // True while the file at filePath is still the one that was opened (same time and inode).
    bool isSameFile() const;
    // Whether a watcher keeps this database current, looked up again into watched.
    bool lookForWatcher();
    // True when the name of the open database now belongs to another file, or to none: one stat().
    bool replacedOnDisk() const;
    // With a watcher running and no database yet, waits a little for the one it is writing; true
    // when that could be opened.
    bool waitForWatcher();
    QStringList allResourceDirs() const { return dirStamps.keys(); }
    void slotDatabaseChanged();

    // The read-side factories, created on first call and registered in factories. Each is
    // defined next to its factory class (services/, menu/), so that this layer does not depend
    // on them; a builder stores its build-side factories in the pointers below instead.
    VMimeTypeFactory *mimeTypeFactory();
    VServiceTypeFactory *serviceTypeFactory();
    VServiceFactory *serviceFactory();
    VServiceGroupFactory *serviceGroupFactory();

    // Writes a whole database: version, factory table, header, every section, then the table
    // again with the final offsets. beforeSections runs after the header and before the first
    // section (the service factory completes its data there). False on a stream error, in which
    // case the file must be discarded.
    static bool saveCadra(QDataStream &out, const QList<VCadraFactory *> &factories, const VCadraGlobalHeader &header,
                          const std::function<void()> &beforeSections = std::function<void()>());

    Status status = StatusNotOpen;
    // This thread has reported the damaged database file (device, inode) and started its
    // rebuild; reopening that file does not report it again, opening another one does.
    bool corruptionReported = false;
    quint64 reportedDevice = 0;
    quint64 reportedInode = 0;
    // Whether the first report rebuilds; tests that read hand-made files keep them.
    bool rebuildOnCorruption = true;
    // The sections of the open file were checked (or need not be, in a build).
    bool sectionsChecked = false;
    // The format version of the open file.
    qint32 fileVersion = 0;
    qint64 headerTime = 0;
    QString filePath;
    QStringList lastChanges;
    QString headerLanguage;
    quint32 headerSignature = 0;
    QMap<QString, qint64> dirStamps;
    QMap<QString, qint64> fileStamps;
    QElapsedTimer checkTimer;
    QDateTime fileModified;
    // Identity of the opened file: a replacement within the same millisecond still differs.
    quint64 fileDevice = 0;
    quint64 fileInode = 0;
    VDirWatch *watcher = nullptr;
    bool hasListeners = false;
    // A watcher keeps the database current, as found at the last open or staleness check. While
    // one does, this object never builds: it reads what it has and takes up the watcher's new
    // file as soon as it notices it.
    bool watched = false;
    // Since the last look at whether a watched database was replaced.
    QElapsedTimer replacedTimer;
    Strategy strategy = UseMmap;
    const uchar *mapping = nullptr;
    qint64 mappingSize = 0;
    QFile *mappedFile = nullptr;
    VCadraAbstractDevice *dev = nullptr;
    QList<VCadraFactory *> factories;
    VMimeTypeFactory *mimeTypeFactoryPtr = nullptr;
    VServiceTypeFactory *serviceTypeFactoryPtr = nullptr;
    VServiceFactory *serviceFactoryPtr = nullptr;
    VServiceGroupFactory *serviceGroupFactoryPtr = nullptr;
    VCadra *const q;

    // Lets the pages of the mapping read so far leave the process's resident set; they stay in
    // the page cache and come back on the next access. A reading of many scattered records
    // would otherwise keep most of the file resident, since the kernel maps the pages around
    // each one it faults in as well.
    void releaseMappedPages();

private:
    bool tryMmap();
    void unmap();
    Q_DISABLE_COPY(VCadraPrivate)
};

#endif
