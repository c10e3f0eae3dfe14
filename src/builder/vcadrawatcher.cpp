// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Keeps the database of this environment current by watching what its last build read.
#include "vcadrawatcher_p.h"

#include "vbuildcadra.h"
#include "vbuildinputs_p.h"
#include "vcadra.h"
#include "vcadrawatchlock_p.h"
#include "vlogging_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// One change (an editor saving, a file copied in) comes as a few events within a millisecond or
// two; a build starts once nothing more has come for QuickSettleMs. Events that go on for longer
// than BurstMs, or that come soon after a build, are a package manager writing its files one
// after the other (package after package), with short pauses between them: then a build waits
// until nothing has changed for SettleMs, which keeps a burst to one build and still starts
// within a quarter of a second of the last change.
constexpr int QuickSettleMs = 50;
constexpr qint64 BurstMs = 20;
constexpr qint64 RecentBuildMs = 1000;
constexpr int SettleMs = 200;
// A tree that never stops changing must still reach the database now and then.
constexpr qint64 MaxDelayMs = 2000;
// Without a watch on every directory (the system's limit on watches, or a directory that may not
// be read), the paths are compared this often instead.
constexpr int PollMs = 2000;

// Files change content and times; directories change their list of names, or go away.
constexpr uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// Events after which the directories to watch may be others.
constexpr uint32_t StructureEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

QByteArray parentOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

bool isDirectory(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Kernel files describe the running system, not the inputs of a build.
bool isKernelPath(const QByteArray &path)
{
    return path.startsWith("/proc/") || path.startsWith("/sys/") || path.startsWith("/dev/");
}

// Builds run in a process of their own: whatever a build allocates goes back to the system when
// it ends, so the watcher stays small between builds, and a build that crashes leaves a watcher
// that tries again. The builder is in a process group of its own, so that a signal meant for the
// watcher (^C in its terminal) does not stop it halfway; the watcher lets it finish.
class BuilderProcess : public QProcess
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
#else
    // Qt 6 replaced the virtual function by a function object.
public:
    BuilderProcess()
    {
        setChildProcessModifier([] { ::setpgid(0, 0); });
    }
#endif
};

// Identity of the database as written; its change time moves when it is linked under its plain
// name, which is no change of the database.
bool sameDatabase(const VPathState &a, const VPathState &b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs;
}
} // namespace

class VCadraWatcherPrivate
{
public:
    // What matters in one watched directory: any name when the build listed it, otherwise the
    // names of the paths below it that the build read or looked for.
    struct Interest {
        QByteArray path;
        bool listed = false;
        QSet<QByteArray> names;
    };

    explicit VCadraWatcherPrivate(VCadraWatcher *qq)
        : q(qq)
    {
        settle.setSingleShot(true);
        settle.setTimerType(Qt::PreciseTimer);
        QObject::connect(&settle, &QTimer::timeout, q, [this] { refresh(); });
        poll.setInterval(PollMs);
        QObject::connect(&poll, &QTimer::timeout, q, [this] {
            if (!whyBuild().isEmpty())
                schedule(QString());
        });
        builder.setProcessChannelMode(QProcess::ForwardedChannels);
        builder.setInputChannelMode(QProcess::ForwardedInputChannel);
        QObject::connect(&builder, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), q,
                         [this](int code, QProcess::ExitStatus status) { buildEnded(status == QProcess::NormalExit && code == 0); });
        QObject::connect(&builder, &QProcess::errorOccurred, q, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                buildEnded(false);
        });
    }

    void stop();
    void readEvents();
    // Notes a relevant change (a path, or empty for one found by comparing) and (re)starts the
    // settle time.
    void schedule(const QString &event);
    // After the settle time: builds when something the last build read has changed.
    void refresh();
    // Why the database must be built again; empty when it is what a build would write now.
    QString whyBuild();
    void startBuild(const QString &why);
    void buildEnded(bool ok);
    void installWatches();
    // Takes the lock again when its file was removed (with the cache directory, say), so that
    // readers still find it; false when another watcher has taken it meanwhile.
    bool keepLock();
    // What a build that could not note its paths depends on at least.
    static VPathList fallbackPaths();

    VCadraWatcher *const q;
    QString databasePath;
    QByteArray databaseDir;
    QByteArray databaseName;
    QByteArray lockName;
    // The database as this watcher last wrote or checked it.
    VPathState database;
    VCadraWatchLock lock;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer settle;
    QTimer poll;
    // Since the first change that no build has taken up yet.
    QElapsedTimer burst;
    QString firstEvent;
    int events = 0;
    // The watches may have to follow the tree to other directories.
    bool rewatch = false;
    bool warnedUnwatched = false;
    // The last build failed: it is tried again every PollMs, not at every event.
    bool failed = false;
    BuilderProcess builder;
    QElapsedTimer took;
    // Since the last build ended.
    QElapsedTimer lastBuild;
    // Something changed while a build ran; its end looks again.
    bool pending = false;
    bool stopping = false;
    VPathList paths;
    QHash<int, Interest> watches;
    int builds = 0;
};

void VCadraWatcherPrivate::stop()
{
    stopping = true;
    settle.stop();
    poll.stop();
    // A build that has begun is let finish: cut short, it would leave its temporary file.
    if (builder.state() != QProcess::NotRunning)
        builder.waitForFinished(-1);
    notifier.reset();
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    watches.clear();
    lock.release();
}

VPathList VCadraWatcherPrivate::fallbackPaths()
{
    VPathList list;
    QStringList all = VBuildCadra::factoryResourceDirs() + VBuildCadra::factoryExtraFiles();
    all.removeDuplicates();
    for (const QString &path : qAsConst(all))
        list.emplace_back(QFile::encodeName(path), VPathState::of(path));
    return list;
}

QString VCadraWatcherPrivate::whyBuild()
{
    const VPathState now = VPathState::of(databasePath);
    if (!now.exists())
        return QStringLiteral("the database is missing");
    if (!sameDatabase(now, database)) {
        // Written by another builder (or never seen): the inputs kept beside it describe it.
        VBuildInputs::Kept kept;
        QString why;
        if (!VBuildInputs::load(databasePath, &kept, &why))
            return why;
        paths = std::move(kept.paths);
        database = now;
    }
    const QByteArray changed = VBuildInputs::firstChange(paths);
    if (!changed.isEmpty())
        return QLatin1Char('"') + QFile::decodeName(changed) + QLatin1String("\" changed since the last build");
    return QString();
}

void VCadraWatcherPrivate::startBuild(const QString &why)
{
    if (events > 0)
        qCInfo(lcCadraInputs).noquote().nospace() << "Rebuilding the database after " << events << " file events (the first in "
                                                  << firstEvent << "): " << why;
    else
        qCInfo(lcCadraInputs).noquote() << "Rebuilding the database:" << why;
    events = 0;
    firstEvent.clear();
    pending = false;
    ++builds;
    took.start();
    // The program that runs the watcher builds, incrementally, in this environment.
    builder.start(QCoreApplication::applicationFilePath(), QStringList());
}

void VCadraWatcherPrivate::buildEnded(bool ok)
{
    lastBuild.start();
    rewatch = true;
    failed = !ok;
    if (ok) {
        // What the build read is kept beside the database it wrote.
        database = VPathState::of(databasePath);
        VBuildInputs::Kept kept;
        QString why;
        if (VBuildInputs::load(databasePath, &kept, &why)) {
            paths = std::move(kept.paths);
        } else {
            qCWarning(lcCadraInputs).noquote() << QStringLiteral("The build kept no inputs (%1); watching the resource directories only").arg(why);
            paths = fallbackPaths();
        }
        qCInfo(lcCadraInputs) << "Rebuilt the database in" << took.elapsed() << "ms";
    } else {
        qCWarning(lcCadraInputs) << "Rebuilding the database failed; trying again in" << PollMs << "ms or at the next change";
    }
    // A build that ends while the watcher stops (or is destroyed) is not reported.
    if (stopping)
        return;
    Q_EMIT q->built(ok);
    if (!keepLock())
        return;
    installWatches();
    // Changes made during the build, and between its look at a path and the watch on it.
    const bool again = pending || (ok && !whyBuild().isEmpty());
    pending = false;
    if (again)
        schedule(QString());
}

void VCadraWatcherPrivate::installWatches()
{
    rewatch = false;
    QHash<QByteArray, Interest> wanted;
    QHash<QByteArray, bool> isDir;
    const auto existingDir = [&isDir](const QByteArray &dir) {
        auto it = isDir.find(dir);
        if (it == isDir.end())
            it = isDir.insert(dir, isDirectory(dir));
        return it.value();
    };
    const auto want = [&wanted](const QByteArray &dir, const QByteArray &name) {
        Interest &interest = wanted[dir];
        if (!name.isEmpty())
            interest.names.insert(name);
    };
    for (const auto &entry : paths) {
        QByteArray path = entry.first;
        while (path.size() > 1 && path.endsWith('/'))
            path.chop(1);
        if (path.isEmpty() || path.at(0) != '/' || isKernelPath(path))
            continue;
        const QByteArray parent = parentOf(path);
        if (entry.second.exists() && S_ISDIR(entry.second.mode)) {
            wanted[path].listed = true;
            // Its parent shows it being replaced, or renamed away.
            want(parent, nameOf(path));
            continue;
        }
        // A missing path appears first as a name in its nearest existing ancestor; once that name
        // is there, the watches move down a level.
        QByteArray dir = parent;
        QByteArray name = nameOf(path);
        while (dir.size() > 1 && !existingDir(dir)) {
            name = nameOf(dir);
            dir = parentOf(dir);
        }
        want(dir, name);
        // A file reached through a link changes where the link points.
        struct stat st;
        if (entry.second.exists() && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            if (::realpath(path.constData(), target))
                want(parentOf(QByteArray(target)), nameOf(QByteArray(target)));
        }
    }
    want(databaseDir, databaseName);
    want(databaseDir, lockName);

    QHash<int, Interest> installed;
    bool unwatched = false;
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        const int wd = ::inotify_add_watch(fd, it.key().constData(), WatchMask);
        if (wd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                // Gone since we looked: the next round looks again.
                rewatch = true;
            } else {
                unwatched = true;
                if (!warnedUnwatched)
                    qCWarning(lcCadraInputs).noquote().nospace()
                        << "Cannot watch " << QFile::decodeName(it.key()) << ": " << QString::fromLocal8Bit(std::strerror(errno))
                        << (errno == ENOSPC ? QStringLiteral(" (raise fs.inotify.max_user_watches)") : QString())
                        << "; comparing the paths every " << PollMs << " ms instead";
                warnedUnwatched = true;
            }
            continue;
        }
        // Two names for one directory share a watch; their interests add up.
        Interest &interest = installed[wd];
        if (interest.path.isEmpty())
            interest.path = it.key();
        interest.listed = interest.listed || it->listed;
        interest.names.unite(it->names);
    }
    for (auto it = watches.cbegin(); it != watches.cend(); ++it) {
        if (!installed.contains(it.key()))
            ::inotify_rm_watch(fd, it.key());
    }
    watches = std::move(installed);
    if (!unwatched && !failed)
        poll.stop();
    else if (!poll.isActive())
        poll.start();
    qCDebug(lcCadraInputs) << "Watching" << paths.size() << "paths through" << watches.size() << "directories";
}

bool VCadraWatcherPrivate::keepLock()
{
    if (lock.stillHeld())
        return true;
    qint64 holder = 0;
    QString error;
    if (lock.acquire(databasePath, &holder, &error)) {
        qCInfo(lcCadraInputs) << "The watcher's lock file was removed; locked it again";
        return true;
    }
    if (holder < 0) {
        // Its directory has gone too: the next build makes it again, and its end tries again.
        qCDebug(lcCadraInputs).noquote() << "Cannot lock again for now:" << error;
        return true;
    }
    qCWarning(lcCadraInputs).noquote() << error << "since this watcher's lock file was removed; this one stops";
    stop();
    Q_EMIT q->lockLost();
    return false;
}

void VCadraWatcherPrivate::schedule(const QString &event)
{
    if (!burst.isValid())
        burst.start();
    if (!event.isEmpty() && events++ == 0)
        firstEvent = event;
    const qint64 since = burst.elapsed();
    const bool sustained = since >= BurstMs || (lastBuild.isValid() && lastBuild.elapsed() < RecentBuildMs);
    settle.start(int(qBound(qint64(0), MaxDelayMs - since, qint64(sustained ? SettleMs : QuickSettleMs))));
}

void VCadraWatcherPrivate::readEvents()
{
    // Large enough for many events per read; every event is aligned to hold the struct.
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event)) + ssize_t(event->len);
            const bool structural = event->mask & StructureEvents;
            if (event->mask & IN_Q_OVERFLOW) {
                rewatch = true;
                schedule(QStringLiteral("(the kernel dropped events)"));
                continue;
            }
            const auto it = watches.find(event->wd);
            if (it == watches.end())
                continue;
            const QByteArray dir = it->path;
            if (event->mask & IN_IGNORED) {
                // The directory went away, or its file system did.
                watches.erase(it);
                rewatch = true;
                schedule(QFile::decodeName(dir));
                continue;
            }
            const QByteArray name = event->len ? QByteArray(event->name) : QByteArray();
            if (name.isEmpty()) {
                if (it->listed || structural) {
                    rewatch = rewatch || structural;
                    schedule(QFile::decodeName(dir));
                }
                continue;
            }
            const QByteArray path = (dir == "/" ? dir : dir + '/') + name;
            if (dir == databaseDir && name == lockName) {
                if (structural)
                    keepLock();
                continue;
            }
            if (dir == databaseDir && name == databaseName) {
                // Our own new database shows up here as well; only another writer's counts.
                if (!sameDatabase(VPathState::of(databasePath), database))
                    schedule(QFile::decodeName(path));
                continue;
            }
            if (it->listed || it->names.contains(name)) {
                rewatch = rewatch || structural;
                schedule(QFile::decodeName(path));
            }
        }
    }
}

void VCadraWatcherPrivate::refresh()
{
    if (fd < 0)
        return;
    settle.stop();
    // Events that came since are part of this round.
    readEvents();
    settle.stop();
    if (builder.state() != QProcess::NotRunning) {
        pending = true;
        return;
    }
    burst.invalidate();
    const QString why = whyBuild();
    if (!why.isEmpty()) {
        startBuild(why);
        return;
    }
    if (events > 0)
        qCDebug(lcCadraInputs) << events << "file events changed nothing the last build read";
    events = 0;
    firstEvent.clear();
    if (!rewatch)
        return;
    installWatches();
    // What changed between the last look at a path and its watch being in place sent no event
    // that we could have seen.
    if (!whyBuild().isEmpty())
        schedule(QString());
}

// ---------------------------------------------------------------------------------------------

VCadraWatcher::VCadraWatcher(QObject *parent)
    : QObject(parent)
    , d(new VCadraWatcherPrivate(this))
{
}

VCadraWatcher::~VCadraWatcher()
{
    d->stop();
}

bool VCadraWatcher::start(QString *error)
{
    d->stop();
    d->databasePath = QFileInfo(VCadra::absoluteFilePath()).absoluteFilePath();
    const QString dir = QFileInfo(d->databasePath).absolutePath();
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create the cache directory %1; check that it can be written, or point "
                                "XDG_CACHE_HOME at a directory that can")
                     .arg(dir);
        return false;
    }
    d->databaseDir = QFile::encodeName(dir);
    d->databaseName = QFile::encodeName(QFileInfo(d->databasePath).fileName());
    d->lockName = QFile::encodeName(QFileInfo(VCadraWatchLock::fileFor(d->databasePath)).fileName());
    qint64 holder = 0;
    if (!d->lock.acquire(d->databasePath, &holder, error))
        return false;
    d->stopping = false;
    d->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d->fd < 0) {
        *error = QStringLiteral("cannot watch files: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        d->stop();
        return false;
    }
    d->notifier.reset(new QSocketNotifier(d->fd, QSocketNotifier::Read));
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, this, [this] { d->readEvents(); });

    d->builds = 0;
    d->database = VPathState();
    d->paths.clear();
    const QString why = d->whyBuild();
    if (why.isEmpty()) {
        d->installWatches();
    } else {
        // The first build ends before the watcher reports for work; its end installs the watches.
        d->startBuild(why);
        d->builder.waitForFinished(-1);
        if (d->failed) {
            *error = QStringLiteral("cannot build the database %1").arg(d->databasePath);
            d->stop();
            return false;
        }
    }
    qCInfo(lcCadraInputs).noquote() << "Watching" << d->paths.size() << "paths through" << d->watches.size()
                                    << "directories for" << d->databasePath;
    if (why.isEmpty() && !d->whyBuild().isEmpty())
        d->schedule(QString());
    return true;
}

void VCadraWatcher::stop()
{
    d->stop();
}

int VCadraWatcher::buildCount() const
{
    return d->builds;
}
