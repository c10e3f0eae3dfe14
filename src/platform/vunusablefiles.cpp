// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Files a build finds but cannot use, told once per build each, with the path and the reason.
#include "vunusablefiles_p.h"

#include "vinputfiles_p.h"
#include "vlogging_p.h"

#include <QFile>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Builds parse on several threads, and a file may be met by more than one listing of a build.
QMutex s_mutex;
QSet<QString> s_told;

bool firstTime(const QString &path)
{
    const QMutexLocker locker(&s_mutex);
    if (s_told.contains(path))
        return false;
    s_told.insert(path);
    return true;
}
} // namespace

void VUnusableFiles::reset()
{
    const QMutexLocker locker(&s_mutex);
    s_told.clear();
}

void VUnusableFiles::unreadable(const QString &path, int error)
{
    if (firstTime(path))
        qCWarning(lcCadra).noquote() << QStringLiteral("Cannot read %1: %2; ignoring it").arg(path, QString::fromLocal8Bit(strerror(error)));
}

bool VUnusableFiles::readable(const QString &path)
{
    struct stat st;
    if (path.startsWith(QLatin1Char(':')) || !VInputFiles::fileStatus(path, &st))
        return true; // nothing there: nothing to tell
    if (::access(QFile::encodeName(path).constData(), S_ISDIR(st.st_mode) ? R_OK | X_OK : R_OK) == 0)
        return true;
    unreadable(path, errno);
    return false;
}

bool VUnusableFiles::usable(const VInputFiles::Info &entry)
{
    const QString name = entry.fileName();
    if (entry.isDir() && !entry.isSymLink() && name != QLatin1String(".") && name != QLatin1String(".."))
        return readable(entry.filePath());
    return true;
}

void VUnusableFiles::checkNames(const QString &directory)
{
    if (directory.startsWith(QLatin1Char(':')))
        return;
    const QByteArray native = QFile::encodeName(directory);
    // not a build input: the names read here are only told about, never used.
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return;
    while (const struct dirent *entry = ::readdir(dir)) {
        // Nearly every name is plain ASCII, which every file name encoding keeps as it is.
        const char *at = entry->d_name;
        while (*at != 0 && uchar(*at) < 0x80)
            ++at;
        if (*at == 0)
            continue;
        const QByteArray name(entry->d_name);
        if (QFile::encodeName(QFile::decodeName(name)) == name)
            continue;
        // Shown as C would write it, so that the bytes can be found again.
        QString shown;
        for (const char c : name)
            shown += uchar(c) < 0x80 ? QString(QLatin1Char(c)) : QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
        const QString path = (directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/')) + shown;
        if (firstTime(path))
            qCWarning(lcCadra).noquote() << QStringLiteral("Ignoring %1: its name is not valid UTF-8").arg(path);
    }
    ::closedir(dir);
}
