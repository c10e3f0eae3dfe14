// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Watches files and directories, including files that do not exist yet.
#ifndef VDIRWATCH_H
#define VDIRWATCH_H

#include "vservice_export.h"

#include <QObject>
#include <QString>

#include <memory>

class VDirWatchPrivate;

// A watcher on top of QFileSystemWatcher. A path that does not exist yet is watched through its
// nearest existing parent directory, so its appearance is noticed; a file replaced by a rename is
// followed to its new inode. Signals are delivered through the event loop of the object's thread.
class VSERVICE_EXPORT VDirWatch : public QObject
{
    Q_OBJECT
public:
    explicit VDirWatch(QObject *parent = nullptr);
    ~VDirWatch() override;

    // Watches one file, which need not exist. Adding a path twice watches it once.
    void addFile(const QString &path);
    // Watches a directory (which need not exist): dirty() when its entries change.
    void addDir(const QString &path);
    // Stops watching a file added with addFile(); nothing happens for an unknown path.
    void removeFile(const QString &path);
    // Stops watching a directory added with addDir(); nothing happens for an unknown path.
    void removeDir(const QString &path);
    // True when path was added (as a file or a directory) and not removed.
    bool contains(const QString &path) const;

Q_SIGNALS:
    // A watched path came into existence.
    void created(const QString &path);
    // A watched file's contents or a watched directory's entries changed.
    void dirty(const QString &path);
    // A watched path was removed.
    void deleted(const QString &path);

private:
    friend class VDirWatchPrivate;
    std::unique_ptr<VDirWatchPrivate> const d;
};

#endif
