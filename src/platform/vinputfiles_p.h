// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The file system as a database build sees it: each question answered and recorded at once.
// Private: not installed, may change without notice.
#ifndef VINPUTFILES_P_H
#define VINPUTFILES_P_H

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <dirent.h>

class QFile;
struct stat;

// The only way build code asks the file system anything: every answer is noted with the input
// recorder before it is given (see vinputrecorder_p.h), so that the next build finds a change
// to anything this one depended on. Code that reads without asking here would let an
// incremental build write a stale database; tests/platform/check-input-files.sh fails the
// suite when build code calls the file system itself. Outside a build each question costs
// what the plain call costs, and one atomic load.
class VInputFiles
{
public:
    class Listing;
    // What QFileInfo tells of one path: made from a path, it records the path first; an entry of
    // a Listing is recorded as the listing says.
    class Info
    {
    public:
        explicit Info(const QString &path);
        bool exists() const { return m_info.exists(); }
        bool isFile() const { return m_info.isFile(); }
        bool isDir() const { return m_info.isDir(); }
        bool isSymLink() const { return m_info.isSymLink(); }
        bool isReadable() const { return m_info.isReadable(); }
        bool isExecutable() const { return m_info.isExecutable(); }
        // Milliseconds since the epoch, truncated; 0 for a path that does not exist, so that
        // creating it is a change.
        qint64 modifiedMs() const;
        QString filePath() const { return m_info.filePath(); }
        QString fileName() const { return m_info.fileName(); }
        QString absoluteFilePath() const { return m_info.absoluteFilePath(); }
        // Empty when the path does not exist.
        QString canonicalFilePath() const { return m_info.canonicalFilePath(); }

    private:
        friend class Listing;
        Info() = default;
        QFileInfo m_info;
    };

    // The entries of a directory, as QDirIterator lists them. The directory is recorded first,
    // then every link to nothing among its entries (the file it waits for may come without the
    // directory changing) and, in a walk of the subdirectories, every directory it lists. Files
    // are recorded when they are read or stamped.
    class Listing
    {
    public:
        // A walk lists the subdirectories too, below their parent's entries (links to
        // directories are listed, not entered).
        enum Depth { OneDirectory, Walk };
        Listing(const QString &directory, QDir::Filters filters, Depth depth = OneDirectory);
        // Moves to the next entry; false after the last.
        bool next();
        const Info &entry() const { return m_entry; }

    private:
        Q_DISABLE_COPY(Listing)
        QDirIterator m_it;
        Info m_entry;
        bool m_walk;
    };

    // The entries of one directory straight from readdir(3), for the walks of large trees:
    // only links and entries of unknown kind cost a stat(). The directory is recorded when
    // opened, and every link to nothing among its entries.
    class Entries
    {
    public:
        struct Entry {
            const char *name = nullptr;
            QByteArray path;
            // A link to a directory is neither; a link to a regular file is a file.
            bool isDir = false;
            bool isFile = false;
        };
        explicit Entries(const QByteArray &directory);
        ~Entries();
        // Fills entry with the next one, "." and ".." included; false after the last.
        bool next(Entry *entry);

    private:
        Q_DISABLE_COPY(Entries)
        QByteArray m_directory;
        DIR *m_stream;
    };

    // stat(2) of path, following links; false when it failed (*st is then undefined). native,
    // when given, receives the name the call used, for another call on the same file.
    static bool fileStatus(const QString &path, struct stat *st, QByteArray *native = nullptr);
    // Whether path exists, through a link.
    static bool exists(const QString &path);
    // The canonical path, or an empty string when path does not exist.
    static QString canonicalPath(const QString &path);
    // QStandardPaths::locate() and locateAll(), with every place looked in recorded, found or not.
    static QString locate(QStandardPaths::StandardLocation type, const QString &name,
                          QStandardPaths::LocateOptions options = QStandardPaths::LocateFile);
    static QStringList locateAll(QStandardPaths::StandardLocation type, const QString &name,
                                 QStandardPaths::LocateOptions options = QStandardPaths::LocateFile);
    // QDir::entryList(), with the directory recorded, and every entry of the names that is
    // neither file nor directory (a link to nothing, which filters leave out until the file it
    // names appears, without the directory changing).
    static QStringList entryList(const QString &directory, const QStringList &nameFilters, QDir::Filters filters,
                                 QDir::SortFlags sort);
    // Opens file for reading.
    static bool open(QFile &file);
    // open(2) of path for reading, with flags added to O_RDONLY | O_CLOEXEC; -1 on failure, with
    // errno set.
    static int openForReading(const QString &path, int flags);

    // For inputs that no question here covers: the code the build runs (mapped by the loader),
    // the MIME database (read by Qt), and places where a file created later would be read.
    static void depend(const QString &path);
    static void dependOnLocations(QStandardPaths::StandardLocation type, const QString &name);

private:
    // The path, once it is recorded: the recorder takes its state before anything looks at it.
    static const QString &observed(const QString &path);
};

#endif
