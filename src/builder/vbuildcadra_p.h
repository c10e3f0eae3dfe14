// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// State of one database build: stamps, previous entries and the factories being filled.
// Private: not installed, may change without notice.
#ifndef VBUILDCADRA_P_H
#define VBUILDCADRA_P_H

#include "vbuildcadra.h"
#include "vbuildinputs_p.h"
#include "vcadraentry.h"
#include "vctimetable_p.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class MenuNode;
class PreviousDatabase;
class QSaveFile;
class VBuildServiceFactory;
class VBuildSearchIndexFactory;
class VBuildServiceGroupFactory;
class VCadraFactory;
class VCadraPrivate;
class VCTimeFactory;
class VFileLock;
class VFolderMenu;

class VBuildCadraPrivate
{
public:
    typedef QHash<QString, VCadraEntry::Ptr> EntryHash;

    // A section the build writes besides the built-in ones. create() makes the build-side factory
    // on the builder (it registers itself there); previousEntries() lists, from a reading access
    // object, the entries an incremental build may take over.
    struct Section {
        std::function<VCadraFactory *(VCadra *builder)> create;
        std::function<VCadraEntry::List(VCadra *reader)> previousEntries;
    };
    // Adds a section after the built-in ones, for every later build in this process. Lets the
    // tests drive the build walk with a factory of their own.
    static void addSection(const Section &section);
    static void clearSections();

    // Builds whose output would reach this size fail; offsets in the file are signed 32-bit.
    // Lowered by tests to exercise the failure without writing gigabytes.
    static void setMaxDatabaseSize(qint64 bytes);
    static qint64 maxDatabaseSize();
    // Later builds of this process leave the search index out (searches then find nothing); lets
    // a benchmark measure what the index adds to a build.
    static void setWriteSearchIndex(bool write);

    // The records of a reading factory, bounded by what the file can hold rather than by the cap
    // that guards queries; empty (with a warning) for a damaged section.
    static VCadraEntry::List previousEntriesOf(VCadraFactory *factory);

    explicit VBuildCadraPrivate(VBuildCadra *qq);
    ~VBuildCadraPrivate();

    // The steps of VBuildCadra::recreate(). The database's absolute path, once its directory exists.
    bool makeCacheDirectory(QString *path);
    // Takes the lock builders of every process serialise on; *waited when another one held it.
    bool lockDatabase(VFileLock &lock, const QString &lockPath, bool *waited);
    // Whether the previous database can be written again as it is (then previous and kept hold it
    // and its inputs); otherwise, for an incremental build, loads what of it the build may reuse.
    bool takePreviousBuild(const QString &path, bool incremental, PreviousDatabase *previous, VBuildInputs::Kept *kept);
    // The new database file, or null after fail().
    std::unique_ptr<QSaveFile> openDatabase(const QString &path);
    // Writes the previous database again with this build's time.
    bool writeAgain(QSaveFile &file, const QString &path, PreviousDatabase &previous);
    // Builds the database into file, noting what the build read in kept; *stored is whether it was
    // written whole. False in menu-test mode, where the menu is printed and nothing is written.
    bool buildInto(QSaveFile &file, const QString &path, VBuildInputs::Kept *kept, bool *stored);
    // The database of "sudo vbuildcadra5" goes to the user who ran it.
    void giveToSudoUser(QSaveFile &file, const QString &path);
    // Puts the new database in place of the old one, with its inputs beside it.
    bool commit(QSaveFile &file, const QString &path, VBuildInputs::Kept &kept, bool again);
    void linkPlainName(const QString &path);
    // Lets go of the previous database's entries and of the menu.
    void endBuild();

    bool build();
    // Whether the database at path is what building again would give, because nothing its build
    // read has changed, or because what changed leaves every record as it was (then
    // previousEdited is set, and the bytes hold the new stamps); if so, its bytes and the inputs.
    bool previousDatabaseCurrent(const QString &path, PreviousDatabase *database, VBuildInputs::Kept *kept);
    bool previousEdited = false;
    // Whether the database at path is what the last build wrote and nothing that build read
    // has changed; why not in *why. database and kept receive what was read.
    bool keptInputsCurrent(const QString &path, PreviousDatabase *database, VBuildInputs::Kept *kept, QString *why);
    // Maps the database at path into *database; false unless it is the one whose checksum the
    // last build kept. A file that is not is reported, once a build, and nothing is taken from it.
    bool readWrittenDatabase(const QString &path, quint64 checksum, PreviousDatabase *database);
    // What readWrittenDatabase() found in this build. Damage with the file's size and time kept
    // passes every check of its structure; a rebuild that reused its entries would carry it on.
    enum class PreviousFile { Unchecked, Written, Damaged };
    PreviousFile previousFile = PreviousFile::Unchecked;
    // Checks the database at path against its kept inputs, for a build that takes no shortcut.
    void checkPreviousFile(const QString &path);
    // Makes the last build's database and its kept inputs into what building the changed inputs
    // would give, when the changes reach nothing but stamps; false and why otherwise.
    bool editPreviousDatabase(const QString &path, PreviousDatabase *database, VBuildInputs::Kept *kept, QString *why);
    // Puts into the edited database the offers the association files give now, when they offer
    // the same services for every type as before, only ranked otherwise; false and why otherwise.
    bool editOffers(PreviousDatabase *database, VBuildInputs::Kept *kept, QString *why);
    // Whether the database another builder has just written at path needs no new build.
    bool justWrittenAndCurrent(const QString &path);
    // An incremental build for a reader that found the database file it has open (device,
    // inode) stale or damaged. When another builder has since replaced that file with a current
    // one, nothing is built: a herd of readers meeting one stale database gives one build.
    static bool rebuildFor(quint64 device, quint64 inode);
    // Whether the file at path is no longer the one the reader had open.
    bool readerFileReplaced(const QString &path) const;
    quint64 readerDevice = 0;
    quint64 readerInode = 0;
    // Keeps the inputs of the database just written beside it (again: the previous build's,
    // for the same database written again), or removes what an earlier build kept when they
    // cannot be trusted.
    void keepInputs(const QString &path, VBuildInputs::Kept &kept, bool again);
    // The entry for one resource file: reused from the previous database when its stamp did not
    // change, parsed otherwise; null when the file is gone or yields nothing usable.
    VCadraEntry::Ptr createEntry(VCadraFactory *factory, const QString &file);
    // What VBuildCadra::calcResourceHash() answers for a file the build found below the resource
    // directories, without searching every data directory for it: only those that have the
    // resource directory can hold the file. 0 when that answer needs the full search (an embedded
    // copy, or no file).
    quint32 resourceStamp(const QString &file) const;
    // Fills resourceStamps for the names of currentSubdir that the factories take.
    void stampResources(const QList<VCadraFactory *> &factories, const QStringList &names);
    // The newest modification time of dir and, unless it is an application or service type
    // directory (whose subdirectories the staleness check does not visit either), its subtree.
    static qint64 directoryStamp(const QString &dir);
    // Adds the files below dir, a resource directory on disk, to names, by their path below it;
    // every subdirectory is checked for names the build cannot use.
    static void listResourceFiles(const QString &dir, QSet<QString> &names);
    // Whether the program a TryExec names can still be found; uninstalling a program leaves its
    // desktop file untouched, so a reused entry must be checked again.
    static bool tryExecStillFound(const VCadraEntry::Ptr &entry);
    void createFactories();
    void loadPreviousState(VCadra *reader);
    // Drops the previous stamps of the files in changedInputs, so that they are parsed again.
    void forgetChangedStamps();
    void buildMenu();
    // Adds the groups of node's sub-menus and the node's applications, top-down.
    void walkMenu(const QString &caption, const QString &name, const MenuNode *node);
    bool writeDatabase(QDataStream &out);
    // Starts stamping, on all cores, the application files the menu is going to ask for, and
    // parsing those that have no previous entry of the same stamp, while build() walks the other
    // resource directories; prefetchApplications() takes the results, which createEntry() then
    // hands out in the menu's own order.
    void startPrefetch();
    void prefetchApplications();

    // A message a parse logged on a helper thread, given to the handler when its result is taken,
    // so that the log reads as if every file had been parsed in the menu's order.
    struct LoggedMessage {
        QtMsgType type;
        const char *category;
        const char *file;
        int line;
        const char *function;
        QString text;
    };
    // Gives messages to the message handler in force.
    static void replayMessages(const std::vector<LoggedMessage> &messages);
    struct Prefetched {
        quint32 stamp = 0;      // 0: not a readable file
        bool parsed = false;    // false: left to createEntry(), which may reuse the previous entry
        VCadraEntry::Ptr entry; // null: the file yields no service
        std::vector<LoggedMessage> messages;
        // An unparsed file's previous entry under the same stamp, with its fields decoded
        // (the menu pass reads them), and whether its TryExec program is still found.
        VCadraEntry::Ptr previous;
        bool previousFound = false;
    };
    struct PrefetchCrew {
        ~PrefetchCrew();
        QStringList paths;
        // The previous build's stamp of each path that has a previous entry, 0 for the others:
        // taken before the crew starts, since the build drops stamps from the table as it goes.
        std::vector<quint32> previousStamps;
        std::vector<Prefetched> results;
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        // Reads the menu file meanwhile, and keeps what it logged for when it would have been read.
        std::thread menuLoader;
        std::vector<LoggedMessage> menuMessages;
    };
    // Parses the crew's files until none is left; on the crew's threads and, once it has walked
    // the other resources, on the build's.
    void prefetchWork(PrefetchCrew &crew) const;
    // The resource of the application files, and their directory below the data directories.
    static constexpr const char *ApplicationsResource = "apps";
    static constexpr const char *ApplicationsSubdir = "applications";
    // The menu file the build resolves.
    static constexpr const char *MenuFile = "applications.menu";
    // Fails the build with a warning and a reason for errorString().
    bool fail(const QString &reason);

    QMap<QString, qint64> resourceDirStamps;
    QMap<QString, qint64> extraFileStamps;
    QString trackedMenuId;
    bool trackedMenuIdSeen = false;
    QByteArray currentResource;
    QString currentSubdir;
    // While build() walks a resource: the data directories' copies of currentSubdir, and whether
    // it is embedded too.
    QStringList resourceSubdirs;
    bool embeddedSubdir = false;
    // resourceStamp() of the files of currentSubdir that the factories take, found beforehand.
    QHash<QString, quint32> resourceStamps;
    VCadraEntry::List createdServices;
    std::unique_ptr<QList<VCadraEntry::List>> oldEntries;
    VCTimeFactory *stampFactory = nullptr;
    std::unique_ptr<VCTimeTable> oldStamps;
    // Previous entries of the factory being filled, by entry path; not owned.
    EntryHash *reusable = nullptr;
    EntryHash *reusableServices = nullptr;
    EntryHash reusableGroups;
    // One hash per registered factory, filled for one build() run.
    QList<EntryHash> reusableByFactory;
    // The build-side service factory (both views of it); applications for the menu go into it.
    VCadraFactory *serviceFactory = nullptr;
    VBuildServiceFactory *services = nullptr;
    VBuildServiceGroupFactory *groupFactory = nullptr;
    VBuildSearchIndexFactory *searchIndex = nullptr;
    std::unique_ptr<VFolderMenu> menu;
    // The threads startPrefetch() started, until prefetchApplications() joins them.
    std::unique_ptr<PrefetchCrew> prefetchCrew;
    // Parsed application files by absolute path, each taken once.
    QHash<QString, Prefetched> prefetched;
    // Whether the menu was read ahead, and what reading it logged.
    bool menuLoaded = false;
    std::vector<LoggedMessage> menuMessages;
    qint64 buildTime = 0;
    bool menuTestMode = false;
    bool parallelParsing = false;
    QString errorString;
    // The paths the previous build read that have changed since, when its inputs were kept.
    std::vector<QByteArray> changedInputs;
    VBuildCadra *const q;
};

#endif
