// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The file system as a database build sees it: each question answered and recorded at once.
#include "vinputfiles_p.h"

#include "vinputrecorder_p.h"

#include <QDateTime>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

// Answers a build's questions about the file system and passes each path to VInputRecorder along
// the way. Recording comes before the look in nearly all methods, so a change in between differs
// from the recorded state instead of slipping past it. Where a stat() has to be made here anyway,
// its result is handed to the recorder along with the path. Listings record their directory up
// front and add single entries as the caller steps through them.
const QString &VInputFiles::observed(const QString &path)
{
    VInputRecorder::observe(path);
    return path;
}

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

// The directory passes through observed() inside the initialiser because the iterator may already
// read it while being constructed.
VInputFiles::Listing::Listing(const QString &directory, QDir::Filters filters, Depth depth)
    : m_it(observed(directory), filters, depth == Walk ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags)
    , m_walk(depth == Walk)
{
}

bool VInputFiles::Listing::next()
{
    if (!m_it.hasNext())
        return false;
    m_it.next();
    // Overwrites the one stored entry, so a reference obtained from entry() shows the new entry
    // after each call.
    m_entry.m_info = m_it.fileInfo();
    // Whether an entry is a link comes with the listing; where it leads may take a stat(),
    // whose answer the entry keeps for the caller.
    if (VInputRecorder::isRecording()
        && ((m_walk && m_entry.m_info.isDir()) || (m_entry.m_info.isSymLink() && !m_entry.m_info.exists())))
        VInputRecorder::observe(m_entry.m_info.filePath());
    return true;
}

VInputFiles::Entries::Entries(const QByteArray &directory)
    : m_directory(directory)
{
    VInputRecorder::observe(QFile::decodeName(directory));
    // A failed opendir() leaves a null stream: next() then returns false at once, as for a
    // directory with nothing left to list.
    m_stream = ::opendir(directory.constData());
}

VInputFiles::Entries::~Entries()
{
    if (m_stream)
        ::closedir(m_stream);
}

bool VInputFiles::Entries::next(Entry *entry)
{
    const struct dirent *found = m_stream ? ::readdir(m_stream) : nullptr;
    if (!found)
        return false;
    // The name points into readdir()'s own buffer, valid only until the next call or the
    // destructor; path is a copy and may be kept.
    entry->name = found->d_name;
    entry->path = m_directory + '/' + found->d_name;
    entry->isDir = found->d_type == DT_DIR;
    entry->isFile = found->d_type == DT_REG;
    struct stat st;
    bool link = found->d_type == DT_LNK;
    // Some file systems don't report a type; lstat() supplies it without following a link, so
    // links still reach the branch below.
    if (found->d_type == DT_UNKNOWN && ::lstat(entry->path.constData(), &st) == 0) {
        link = S_ISLNK(st.st_mode);
        entry->isDir = S_ISDIR(st.st_mode);
        entry->isFile = S_ISREG(st.st_mode);
    }
    // Only isFile is settled from the target. A link to a directory keeps isDir false, so a caller
    // descending on isDir cannot loop through links.
    if (link) {
        const bool reached = ::stat(entry->path.constData(), &st) == 0;
        entry->isFile = reached && S_ISREG(st.st_mode);
        if (!reached && VInputRecorder::isRecording())
            VInputRecorder::observe(QFile::decodeName(entry->path), nullptr);
    }
    return true;
}

// An empty path is never passed to stat(): it counts as not found, yet is still recorded. The
// encoded name goes to native on failure too.
bool VInputFiles::fileStatus(const QString &path, struct stat *st, QByteArray *native)
{
    QByteArray name = QFile::encodeName(path);
    const bool found = !name.isEmpty() && ::stat(name.constData(), st) == 0;
    VInputRecorder::observe(path, found ? st : nullptr);
    if (native)
        *native = std::move(name);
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
        // entryList() returns bare names: "/a" and "x" must give "/a/x", while "/" already ends in
        // a slash and gives "/x".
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
    // The caller owns the returned descriptor and has to close it.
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
