// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The lock a running watcher holds beside the database it keeps current.
// Private: not installed, may change without notice.
#ifndef VCADRAWATCHLOCK_P_H
#define VCADRAWATCHLOCK_P_H

#include <QString>

#include <memory>

class VFileLock;

// "<database>.watcher", locked by the one process that watches the database's inputs and
// rebuilds it when they change. The kernel drops the lock with the process, however it ends, so
// a lock can never outlive its watcher; the file itself only carries the holder's process id for
// messages. Readers ask whether it is held without taking it, so that a starting watcher never
// finds it held by a reader that only looked.
class VCadraWatchLock
{
public:
    VCadraWatchLock();
    // Releases the lock, if held, and removes the file.
    ~VCadraWatchLock();

    static QString fileFor(const QString &databasePath);
    // True when a watcher holds the lock of the database at databasePath: three system calls,
    // and no file is created.
    static bool isHeld(const QString &databasePath);

    // Takes the lock for databasePath without waiting. False when another process holds it (then
    // *holder is its process id, or 0 when unknown) or when the file cannot be made or locked
    // (*holder is -1), with a reason a person can act on in *error.
    bool acquire(const QString &databasePath, qint64 *holder, QString *error);
    void release();
    // True while the lock is held on the file that has the name (which may have been removed).
    bool stillHeld() const;

private:
    Q_DISABLE_COPY(VCadraWatchLock)
    std::unique_ptr<VFileLock> m_lock;
};

#endif
