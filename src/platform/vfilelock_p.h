// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// An exclusive lock on a file between processes and threads, held through an open descriptor.
// Private: not installed, may change without notice.
#ifndef VFILELOCK_P_H
#define VFILELOCK_P_H

#include <QByteArray>
#include <QString>

// The kernel gives the lock up when its holder ends, however it ends, so a lock is never left
// behind; and a waiter sleeps in the kernel until the lock is free, instead of polling. It is an
// open file description lock: every object opens the file itself, so two objects exclude each
// other even within one thread, and whether the lock is held can be asked without taking it.
// The holder removes the file when it lets go; a waiter that then finds the file it locked
// gone, or replaced, locks the one now under that name instead.
class VFileLock
{
public:
    explicit VFileLock(const QString &path);
    // Unlocks.
    ~VFileLock();

    // Takes the lock, creating the file, and waits for its holder if there is one. False when
    // the file cannot be made or locked, with the reason in errorString().
    bool lock();
    // Like lock() without waiting: false with an empty errorString() when the lock is held.
    bool tryLock();
    // Removes the file and lets go.
    void unlock();
    bool isLocked() const { return m_fd >= 0; }
    // True while the locked file is still the one under the path: someone may have removed it
    // (with the whole directory, say), and then the lock guards nothing.
    bool stillNamed() const;
    // Replaces the locked file's contents with text (such as the holder's process id), for those
    // who find the lock held; false when that fails or the lock is not held.
    bool writeNote(const QByteArray &text);

    // True when anyone holds the lock on path: the file is opened and asked, nothing is taken and
    // nothing is created.
    static bool isHeld(const QString &path);
    // What the holder of path wrote with writeNote(); empty when there is nothing to read.
    static QByteArray noteOf(const QString &path);
    // Why the last lock() or tryLock() failed, for a message.
    QString errorString() const { return m_error; }

private:
    bool take(bool wait);

    Q_DISABLE_COPY(VFileLock)
    QByteArray m_path;
    QString m_error;
    int m_fd = -1;
};

#endif
