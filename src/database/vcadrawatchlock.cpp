// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The lock a running watcher holds beside the database it keeps current.
#include "vcadrawatchlock_p.h"

#include "vfilelock_p.h"
#include "vlogging_p.h"

#include <QCoreApplication>

// Keeps a lock file beside a database so that one process at a time can claim to watch it.
// acquire() locks the file, notes the process id in it and stores the lock in m_lock; release()
// and the destructor drop it; isHeld() asks by path, without an object.
VCadraWatchLock::VCadraWatchLock() = default;

VCadraWatchLock::~VCadraWatchLock()
{
    release();
}

QString VCadraWatchLock::fileFor(const QString &databasePath)
{
    return databasePath + QLatin1String(".watcher");
}

bool VCadraWatchLock::isHeld(const QString &databasePath)
{
    return VFileLock::isHeld(fileFor(databasePath));
}

bool VCadraWatchLock::acquire(const QString &databasePath, qint64 *holder, QString *error)
{
    // A lock from an earlier call goes first, so a failed call leaves this object holding none.
    release();
    *holder = 0;
    const QString name = fileFor(databasePath);
    std::unique_ptr<VFileLock> lock(new VFileLock(name));
    if (!lock->tryLock()) {
        // No error text means another process has the lock: its note is read for the id, and text
        // that is no number gives 0.
        if (!lock->errorString().isEmpty()) {
            *holder = -1;
            *error = QStringLiteral("cannot lock %1: %2").arg(name, lock->errorString());
            return false;
        }
        *holder = VFileLock::noteOf(name).trimmed().toLongLong();
        *error = *holder > 0 ? QStringLiteral("another watcher (process %1) already keeps %2 current").arg(*holder).arg(databasePath)
                             : QStringLiteral("another watcher already keeps %1 current").arg(databasePath);
        return false;
    }
    // Only messages read the process id; the lock holds without it.
    if (!lock->writeNote(QByteArray::number(QCoreApplication::applicationPid()) + '\n'))
        qCDebug(lcCadra) << "Could not note the process id in" << name;
    m_lock = std::move(lock);
    return true;
}

void VCadraWatchLock::release()
{
    m_lock.reset();
}

bool VCadraWatchLock::stillHeld() const
{
    return m_lock && m_lock->stillNamed();
}
