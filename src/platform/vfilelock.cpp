// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// An exclusive lock on a file between processes and threads, held through an open descriptor.
#include "vfilelock_p.h"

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

// Whether the open file fd is the one under path.
bool isNamed(int fd, const QByteArray &path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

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
        struct flock whole = wholeFile(F_WRLCK);
        int rc = ::fcntl(fd, F_OFD_SETLK, &whole);
        if (rc != 0 && (errno == EAGAIN || errno == EACCES)) {
            if (!wait) {
                ::close(fd);
                return false;
            }
            do {
                whole = wholeFile(F_WRLCK);
                rc = ::fcntl(fd, F_OFD_SETLKW, &whole);
            } while (rc != 0 && errno == EINTR);
        }
        if (rc != 0) {
            m_error = reason(errno);
            ::close(fd);
            return false;
        }
        // The holder before us removes the file as it lets go: only the file still under the
        // name is the lock.
        if (isNamed(fd, m_path)) {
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
    // Removed while still held, so that nobody locks it after we let go; but not when the name
    // has meanwhile gone to another file, which is another holder's lock.
    if (isNamed(m_fd, m_path))
        ::unlink(m_path.constData());
    ::close(m_fd);
    m_fd = -1;
}

bool VFileLock::stillNamed() const
{
    return m_fd >= 0 && isNamed(m_fd, m_path);
}

bool VFileLock::writeNote(const QByteArray &text)
{
    return m_fd >= 0 && ::ftruncate(m_fd, 0) == 0 && ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) == text.size();
}

bool VFileLock::isHeld(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock lock = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

QByteArray VFileLock::noteOf(const QString &path)
{
    QFile file(path);
    // A note is a line or two; a large file under the name is not one.
    return file.open(QIODevice::ReadOnly) ? file.read(256) : QByteArray();
}
