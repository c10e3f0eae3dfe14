// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The lock a running watcher holds beside the database it keeps current.
#include "vcadrawatchlock_p.h"

#include "vcadradebug_p.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct flock wholeFile(short type)
{
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// The process id a holder wrote into the file; 0 when there is none to read.
qint64 holderOf(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? QByteArray(text, int(n)).trimmed().toLongLong() : 0;
}
} // namespace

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
    const int fd = ::open(QFile::encodeName(fileFor(databasePath)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

bool VCadraWatchLock::acquire(const QString &databasePath, qint64 *holder, QString *error)
{
    release();
    *holder = 0;
    const QString name = fileFor(databasePath);
    const QByteArray path = QFile::encodeName(name);
    // A holder that is leaving removes the file before it lets go of the lock; a lock taken on a
    // file that has meanwhile left its name would guard nothing, so take it on the file that
    // still has the name.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            *error = QStringLiteral("cannot create the lock file %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        struct flock lock = wholeFile(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            const int why = errno;
            if (why == EAGAIN || why == EACCES) {
                *holder = holderOf(fd);
                *error = *holder > 0 ? QStringLiteral("another watcher (process %1) already keeps %2 current").arg(*holder).arg(databasePath)
                                     : QStringLiteral("another watcher already keeps %1 current").arg(databasePath);
            } else {
                *error = QStringLiteral("cannot lock %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(why)));
            }
            ::close(fd);
            return false;
        }
        struct stat opened;
        struct stat named;
        if (::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino) {
            // Only messages read the process id; the lock holds without it.
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size())
                qCDebug(lcCadra) << "Could not note the process id in" << name;
            m_fd = fd;
            m_path = path;
            return true;
        }
        ::close(fd);
    }
    *error = QStringLiteral("cannot lock %1: it keeps being replaced").arg(name);
    return false;
}

void VCadraWatchLock::release()
{
    if (m_fd < 0)
        return;
    // The name goes first, so that no one takes a lock on a file that is about to lose it.
    ::unlink(m_path.constData());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}
