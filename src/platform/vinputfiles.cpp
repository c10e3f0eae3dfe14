// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The file system as a database build sees it: each question answered and recorded at once.
#include "vinputfiles_p.h"

#include "vinputrecorder_p.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
// The path, once it is recorded: the recorder takes its state before anything looks at it.
const QString &observed(const QString &path)
{
    VInputRecorder::observe(path);
    return path;
}
} // namespace

VInputFiles::Info::Info(const QString &path)
    : m_info(observed(path))
{
}

qint64 VInputFiles::Info::modifiedMs() const
{
    if (!m_info.exists())
        return 0;
    return m_info.lastModified().toMSecsSinceEpoch();
}

VInputFiles::Listing::Listing(const QString &directory, QDir::Filters filters, QDirIterator::IteratorFlags flags)
    : m_it(observed(directory), filters, flags)
    , m_walk(flags & QDirIterator::Subdirectories)
{
}

bool VInputFiles::Listing::next()
{
    if (!m_it.hasNext())
        return false;
    m_it.next();
    m_entry.m_info = m_it.fileInfo();
    // The kind of a link is known from the listing alone (no stat): asking it costs nothing
    // when nothing records.
    if (VInputRecorder::isRecording() && (m_entry.m_info.isSymLink() || (m_walk && m_entry.m_info.isDir())))
        VInputRecorder::observe(m_entry.m_info.filePath());
    return true;
}

bool VInputFiles::fileStatus(const QString &path, struct stat *st)
{
    const QByteArray native = QFile::encodeName(path);
    const bool found = !native.isEmpty() && ::stat(native.constData(), st) == 0;
    VInputRecorder::observe(path, found ? st : nullptr);
    return found;
}

bool VInputFiles::exists(const QString &path)
{
    VInputRecorder::observe(path);
    return QFileInfo::exists(path);
}

QString VInputFiles::canonicalPath(const QString &path)
{
    VInputRecorder::observe(path);
    return QFileInfo(path).canonicalFilePath();
}

QString VInputFiles::locate(QStandardPaths::StandardLocation type, const QString &name, QStandardPaths::LocateOptions options)
{
    VInputRecorder::observeLocations(type, name);
    return QStandardPaths::locate(type, name, options);
}

QStringList VInputFiles::locateAll(QStandardPaths::StandardLocation type, const QString &name,
                                   QStandardPaths::LocateOptions options)
{
    VInputRecorder::observeLocations(type, name);
    return QStandardPaths::locateAll(type, name, options);
}

QStringList VInputFiles::entryList(const QString &directory, const QStringList &nameFilters, QDir::Filters filters,
                                   QDir::SortFlags sort)
{
    VInputRecorder::observe(directory);
    const QDir dir(directory);
    if (VInputRecorder::isRecording()) {
        // Links to nothing, which the listing below may leave out until the file they name
        // appears; that does not change the directory.
        const QString prefix = directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/');
        const QStringList others = dir.entryList(nameFilters, QDir::System);
        for (const QString &entry : others)
            VInputRecorder::observe(prefix + entry);
    }
    return dir.entryList(nameFilters, filters, sort);
}

bool VInputFiles::open(QFile &file)
{
    VInputRecorder::observe(file.fileName());
    return file.open(QIODevice::ReadOnly);
}

int VInputFiles::openForReading(const QString &path, int flags)
{
    VInputRecorder::observe(path);
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
}

void VInputFiles::depend(const QString &path)
{
    VInputRecorder::observe(path);
}

void VInputFiles::dependOnLocations(QStandardPaths::StandardLocation type, const QString &name)
{
    VInputRecorder::observeLocations(type, name);
}
