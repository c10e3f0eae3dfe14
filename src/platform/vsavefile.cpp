// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The last step of replacing a file through QSaveFile, done so that any failure keeps the old file.
#include "vsavefile_p.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{
bool discard(QSaveFile &file, const QString &why, QString *reason)
{
    if (reason)
        *reason = QStringLiteral("cannot write %1: %2").arg(file.fileName(), why);
    file.cancelWriting();
    file.commit(); // after cancelWriting() this removes the temporary file
    return false;
}
} // namespace

bool VSaveFile::commit(QSaveFile &file, QString *reason)
{
    if (file.error() != QFileDevice::NoError)
        return discard(file, file.errorString(), reason);
    // Qt reports a write cut short by the disk as "Unknown error"; the system's error tells why.
    errno = 0;
    if (!file.flush()) {
        const int error = errno;
        return discard(file, error != 0 ? QString::fromLocal8Bit(strerror(error)) : file.errorString(), reason);
    }
    // Some file systems report a lack of space only when the data is stored. A system that cannot
    // store a file of this kind on request says so with EINVAL, which is no failure of the write.
    if (file.handle() >= 0 && ::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS) {
        const int error = errno;
        return discard(file, QString::fromLocal8Bit(strerror(error)), reason);
    }
    if (!file.commit()) {
        if (reason)
            *reason = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}
