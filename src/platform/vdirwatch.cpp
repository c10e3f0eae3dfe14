// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Watches files and directories, including files that do not exist yet.
#include "vdirwatch.h"

#include "vinputrecorder_p.h"
#include "vlogging_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSet>
#include <QVector>

#include <memory>

namespace
{
QString normalized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The closest directory above path that exists: watching it tells us when path appears.
QString nearestExistingDir(const QString &path)
{
    QString dir = parentOf(path);
    while (dir != QLatin1String("/") && !QFileInfo(dir).isDir())
        dir = parentOf(dir);
    return dir;
}
} // namespace

class VDirWatchPrivate
{
public:
    struct Entry {
        bool isDir = false;
        // What the path was when last looked at, to tell creation, change and removal apart.
        VPathState state;
    };

    explicit VDirWatchPrivate(VDirWatch *owner)
        : q(owner)
    {
    }

    void add(const QString &path, bool isDir);
    void remove(const QString &path, bool isDir);
    enum SignalKind { Created, Dirty, Deleted };
    struct PendingSignal {
        SignalKind kind;
        QString path;
    };

    void rescan(const QString &changedPath, bool fileEvent);
    void scanOnce(const QString &changedPath, bool fileEvent, QVector<PendingSignal> *pending);
    bool updateWatches();

    // The system watcher, made on the first watch: a program that watches nothing (a query that
    // finds its database) opens no notification descriptor.
    QFileSystemWatcher &systemWatcher();

    VDirWatch *const q;
    std::unique_ptr<QFileSystemWatcher> watcher;
    QHash<QString, Entry> entries;
    // The inode each watched file had when we added it: a file replaced by a rename keeps its
    // path but not its inode, and the system watch stays on the old one unless it is renewed.
    QHash<QString, quint64> watchedInodes;
};

void VDirWatchPrivate::add(const QString &path, bool isDir)
{
    const QString key = normalized(path);
    if (entries.contains(key))
        return;
    Entry entry;
    entry.isDir = isDir;
    entry.state = VPathState::of(key);
    entries.insert(key, entry);
    qCDebug(lcCadra) << "Watching" << key << (entry.state.exists() ? "" : "(does not exist yet)");
    if (updateWatches())
        rescan(QString(), false);
}

void VDirWatchPrivate::remove(const QString &path, bool isDir)
{
    const QString key = normalized(path);
    const auto it = entries.find(key);
    if (it == entries.end() || it->isDir != isDir)
        return;
    entries.erase(it);
    updateWatches();
}

// Installs the system watches the entries need. Returns true when something moved while they were
// being installed (a path appeared, or a file changed before its watch was in place), since no
// event will tell of that: the caller then looks again.
QFileSystemWatcher &VDirWatchPrivate::systemWatcher()
{
    if (!watcher) {
        watcher.reset(new QFileSystemWatcher);
        QObject::connect(watcher.get(), &QFileSystemWatcher::fileChanged, q, [this](const QString &path) { rescan(path, true); });
        QObject::connect(watcher.get(), &QFileSystemWatcher::directoryChanged, q,
                         [this](const QString &path) { rescan(path, false); });
    }
    return *watcher;
}

bool VDirWatchPrivate::updateWatches()
{
    QSet<QString> wantedFiles;
    QSet<QString> wantedDirs;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QString &path = it.key();
        if (!it->state.exists()) {
            wantedDirs.insert(nearestExistingDir(path));
            continue;
        }
        if (it->isDir) {
            wantedDirs.insert(path);
        } else {
            wantedFiles.insert(path);
            // The parent shows a replacement or removal even when the old inode stays open elsewhere.
            wantedDirs.insert(parentOf(path));
        }
    }

    QFileSystemWatcher &system = systemWatcher();
    const QStringList currentFiles = system.files();
    const QStringList currentDirs = system.directories();
    QStringList toRemove;
    for (const QString &file : currentFiles) {
        const VPathState now = VPathState::of(file);
        if (!wantedFiles.contains(file) || !now.exists() || watchedInodes.value(file) != now.inode)
            toRemove.append(file);
    }
    for (const QString &dir : currentDirs) {
        if (!wantedDirs.contains(dir))
            toRemove.append(dir);
    }
    if (!toRemove.isEmpty())
        system.removePaths(toRemove);
    for (const QString &file : qAsConst(toRemove))
        watchedInodes.remove(file);

    const QStringList stillFiles = system.files();
    const QStringList stillDirs = system.directories();
    for (const QString &file : qAsConst(wantedFiles)) {
        if (stillFiles.contains(file))
            continue;
        const VPathState now = VPathState::of(file);
        if (now.exists() && system.addPath(file))
            watchedInodes.insert(file, now.inode);
    }
    for (const QString &dir : qAsConst(wantedDirs)) {
        if (!stillDirs.contains(dir) && !system.addPath(dir))
            qCDebug(lcCadra) << "Cannot watch the directory" << dir;
    }

    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const VPathState now = VPathState::of(it.key());
        if (now != it->state)
            return true;
        if (!now.exists() && !wantedDirs.contains(nearestExistingDir(it.key())))
            return true; // a directory on the way appeared after we chose where to watch
    }
    return false;
}

void VDirWatchPrivate::scanOnce(const QString &changedPath, bool fileEvent, QVector<PendingSignal> *pending)
{
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const VPathState now = VPathState::of(it.key());
        const VPathState before = it->state;
        it->state = now;
        if (!before.exists() && now.exists()) {
            pending->append({Created, it.key()});
        } else if (before.exists() && !now.exists()) {
            pending->append({Deleted, it.key()});
        } else if (now.exists()) {
            // A change event on the path itself counts even when the timestamps did not move,
            // since file systems keep them in coarse steps.
            const bool touched = it.key() == changedPath && (fileEvent || it->isDir);
            if (touched || before != now)
                pending->append({Dirty, it.key()});
        }
    }
}

void VDirWatchPrivate::rescan(const QString &changedPath, bool fileEvent)
{
    // Signals go out after the bookkeeping, so a receiver may add or remove paths safely.
    QVector<PendingSignal> pending;
    // Paths can keep moving while the watches are renewed; a few rounds settle any real sequence,
    // and the bound keeps a file rewritten without pause from holding us here.
    QString path = changedPath;
    for (int round = 0; round < 4; ++round) {
        scanOnce(path, fileEvent, &pending);
        path.clear();
        if (!updateWatches())
            break;
    }
    for (const PendingSignal &signal : qAsConst(pending)) {
        if (!entries.contains(signal.path))
            continue; // removed by a receiver of an earlier signal
        switch (signal.kind) {
        case Created:
            qCDebug(lcCadra) << "Created:" << signal.path;
            Q_EMIT q->created(signal.path);
            break;
        case Dirty:
            qCDebug(lcCadra) << "Changed:" << signal.path;
            Q_EMIT q->dirty(signal.path);
            break;
        case Deleted:
            qCDebug(lcCadra) << "Deleted:" << signal.path;
            Q_EMIT q->deleted(signal.path);
            break;
        }
    }
}

VDirWatch::VDirWatch(QObject *parent)
    : QObject(parent)
    , d(new VDirWatchPrivate(this))
{
}

VDirWatch::~VDirWatch() = default;

void VDirWatch::addFile(const QString &path)
{
    if (!path.isEmpty())
        d->add(path, false);
}

void VDirWatch::addDir(const QString &path)
{
    if (!path.isEmpty())
        d->add(path, true);
}

void VDirWatch::removeFile(const QString &path)
{
    if (!path.isEmpty())
        d->remove(path, false);
}

void VDirWatch::removeDir(const QString &path)
{
    if (!path.isEmpty())
        d->remove(path, true);
}

bool VDirWatch::contains(const QString &path) const
{
    return !path.isEmpty() && d->entries.contains(normalized(path));
}
