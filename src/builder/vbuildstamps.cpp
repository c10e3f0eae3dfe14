// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Stamps of the files and directories a build reads, by which the next build knows what changed.
#include "vbuildcadra_p.h"

#include "vbuildinputs_p.h"
#include "vcadrafactory.h"
#include "vctimefactory_p.h"
#include "vinputfiles_p.h"
#include "vlogging_p.h"
#include "vunusablefiles_p.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// A thread is worth starting for this many resource files to stamp.
constexpr size_t StampsPerThread = 64;

// The first use of a zero modification time fixes "now" for the rest of the process.
qint64 zeroTimeReplacement()
{
    static const qint64 now = QDateTime::currentDateTimeUtc().toSecsSinceEpoch();
    return now;
}

// The modification time in seconds, as QFileInfo::lastModified() gives it; false for what is not a
// readable regular file.
bool fileSeconds(const QString &path, qint64 *seconds)
{
    if (path.startsWith(QLatin1Char(':'))) {
        // Embedded resources are known to Qt alone.
        const VInputFiles::Info info(path);
        if (!info.isReadable() || !info.isFile())
            return false;
        *seconds = info.modifiedMs() / 1000;
        return true;
    }
    // Every desktop file of a build is stamped: one stat() answers what a file information
    // object would take several calls for, and it skips their trip through the local time zone.
    QByteArray native;
    struct stat st;
    if (!VInputFiles::fileStatus(path, &st, &native) || !S_ISREG(st.st_mode) || ::access(native.constData(), R_OK) != 0)
        return false;
    // Qt keeps milliseconds and truncates them towards zero.
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + qint64(st.st_mtim.tv_nsec) / 1000000;
    *seconds = ms / 1000;
    return true;
}

void addFileStamp(const QString &path, quint32 &sum)
{
    qint64 seconds = 0;
    if (!fileSeconds(path, &seconds))
        return;
    if (seconds == 0)
        seconds = zeroTimeReplacement();
    sum += quint32(quint64(seconds) & 0xFFFFFFFFu);
}
} // namespace

namespace
{
// Lists dir and its subdirectories straight from readdir(3), as a walk that does not enter links
// to directories: onDirectory(path) for each subdirectory before its entries are listed,
// onOther(entry) for every entry that is neither a directory nor a link to one ("." and ".."
// aside). One directory is open at a time, however deep the tree.
template<typename OnDirectory, typename OnOther>
void walkTree(const QByteArray &dir, OnDirectory onDirectory, OnOther onOther)
{
    std::vector<QByteArray> pending{dir};
    while (!pending.empty()) {
        const QByteArray next = std::move(pending.back());
        pending.pop_back();
        std::vector<QByteArray> below;
        {
            VInputFiles::Entries entries(next);
            VInputFiles::Entries::Entry entry;
            while (entries.next(&entry)) {
                if (entry.isDir) {
                    if (std::strcmp(entry.name, ".") != 0 && std::strcmp(entry.name, "..") != 0)
                        below.push_back(entry.path);
                } else {
                    onOther(entry);
                }
            }
        }
        for (const QByteArray &sub : below)
            onDirectory(sub);
        // Depth first, in listing order, as a directory iterator goes.
        pending.insert(pending.end(), std::make_move_iterator(below.rbegin()), std::make_move_iterator(below.rend()));
    }
}
} // namespace

qint64 VBuildCadraPrivate::directoryStamp(const QString &dir)
{
    const VInputFiles::Info info(dir);
    // A missing directory counts as never modified, so that its creation is a change.
    qint64 stamp = info.modifiedMs();
    if (!info.isDir() || dir.contains(QLatin1String("/applications")) || dir.contains(QLatin1String("/vservicetypes5")))
        return stamp;
    // Every subdirectory, hidden ones too, but no link to one.
    walkTree(
        QFile::encodeName(dir),
        [&stamp](const QByteArray &sub) { stamp = qMax(stamp, VInputFiles::Info(QFile::decodeName(sub)).modifiedMs()); },
        [](const VInputFiles::Entries::Entry &) {});
    return stamp;
}

void VBuildCadraPrivate::listResourceFiles(const QString &dir, QSet<QString> &names)
{
    const int cut = dir.length() + 1;
    walkTree(
        QFile::encodeName(dir),
        [](const QByteArray &sub) {
            const QString path = QFile::decodeName(sub);
            if (VUnusableFiles::usable(VInputFiles::Info(path)))
                VUnusableFiles::checkNames(path);
        },
        [&names, cut](const VInputFiles::Entries::Entry &entry) {
            if (entry.isFile) {
                names.insert(QFile::decodeName(entry.path).mid(cut));
                return;
            }
            // A link to a directory is listed, not entered; a link to nothing, or anything that
            // is neither file nor directory, is only noted.
            const VInputFiles::Info info(QFile::decodeName(entry.path));
            if (info.isDir() && VUnusableFiles::usable(info))
                VUnusableFiles::checkNames(info.filePath());
        });
}

quint32 VBuildCadra::calcResourceHash(const QString &subdir, const QString &file)
{
    quint32 sum = 0;
    if (QDir::isAbsolutePath(file)) {
        addFileStamp(file, sum);
        return sum;
    }
    const QString filePath = subdir + QLatin1Char('/') + file;
    const QString resource = QLatin1String(":/") + filePath;
    const bool embedded = VInputFiles::exists(resource);
    const QStringList candidates =
        embedded ? QStringList{resource} : VInputFiles::locateAll(QStandardPaths::GenericDataLocation, filePath);
    for (const QString &candidate : candidates)
        addFileStamp(candidate, sum);
    if (sum == 0 && !file.endsWith(QLatin1String("update_vcadra")) && !file.endsWith(QLatin1String(".directory"))) {
        if (candidates.isEmpty())
            qCDebug(lcCadra) << "File not found anymore:" << file << " -- probably deleted meanwhile";
        else
            qCDebug(lcCadra) << "File(s) found but not readable (or disappeared meanwhile)" << candidates;
    }
    return sum;
}

void VBuildCadraPrivate::stampResources(const QList<VCadraFactory *> &factories, const QStringList &names)
{
    // A stamp is a stat() of each copy of a file, and a desktop has many of them (866 MIME type
    // files): they are taken on several threads first. Only the files createEntry() will stamp
    // are, so that the paths the build looks at stay the same.
    QStringList wanted;
    VCTimeTable *table = stampFactory->table();
    for (const QString &name : names) {
        const bool taken = std::any_of(factories.cbegin(), factories.cend(), [&](const VCadraFactory *factory) {
            const VCadraResourceList specs = factory->resourceList();
            return std::any_of(specs.cbegin(), specs.cend(), [&](const VCadraResourceSpec &spec) {
                return spec.resourceName == currentResource && name.endsWith(spec.suffix);
            });
        });
        if (taken && table->stampOfKey(VCTimeTable::key(name, currentResource)) == 0)
            wanted.append(name);
    }
    std::vector<quint32> stamps(size_t(wanted.size()));
    VBuildInputs::inParts(stamps.size(), StampsPerThread, [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            stamps[i] = resourceStamp(wanted.at(int(i)));
    });
    resourceStamps.reserve(wanted.size());
    for (int i = 0; i < wanted.size(); ++i)
        resourceStamps.insert(wanted.at(i), stamps[size_t(i)]);
}

quint32 VBuildCadraPrivate::resourceStamp(const QString &file) const
{
    if (resourceSubdirs.isEmpty() || QDir::isAbsolutePath(file))
        return 0;
    // An embedded copy is stamped alone.
    if (embeddedSubdir && VInputFiles::exists(QLatin1String(":/") + currentSubdir + QLatin1Char('/') + file))
        return 0;
    quint32 sum = 0;
    for (const QString &dir : resourceSubdirs)
        addFileStamp(dir + QLatin1Char('/') + file, sum);
    return sum;
}
