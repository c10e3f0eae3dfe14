// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// An exclusive lock on a file between processes and threads, held through an open descriptor.
#include "vfilelock_p.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
QString reason(int error)
{
    // A directory (or anything else that is not a plain file) under the name never goes away.
    if (error == EISDIR || error == ELOOP)
        return QStringLiteral("it is not a file");
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

VFileLock::VFileLock(const QString &path)
    : m_path(QFile::encodeName(path))
{
}

VFileLock::~VFileLock()
{
    unlock();
}

bool VFileLock::lock()
{
    return take(true);
}

bool VFileLock::tryLock()
{
    return take(false);
}

bool VFileLock::take(bool wait)
{
    if (m_fd >= 0)
        return true;
    m_error.clear();
    while (true) {
        const int fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_error = reason(errno);
            return false;
        }
        int rc = ::flock(fd, LOCK_EX | LOCK_NB);
        if (rc != 0 && errno == EWOULDBLOCK) {
            if (!wait) {
                ::close(fd);
                return false;
            }
            do
                rc = ::flock(fd, LOCK_EX);
            while (rc != 0 && errno == EINTR);
        }
        if (rc != 0) {
            m_error = reason(errno);
            ::close(fd);
            return false;
        }
        // The holder before us removes the file as it lets go: only the file still under the
        // name is the lock.
        struct stat locked;
        struct stat named;
        if (::fstat(fd, &locked) == 0 && ::stat(m_path.constData(), &named) == 0 && locked.st_dev == named.st_dev
            && locked.st_ino == named.st_ino) {
            m_fd = fd;
            return true;
        }
        ::close(fd);
    }
}

void VFileLock::unlock()
{
    if (m_fd < 0)
        return;
    // Removed while still held, so that nobody locks it after we let go.
    ::unlink(m_path.constData());
    ::close(m_fd);
    m_fd = -1;
}
