// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Control module locks read from the system-wide global settings.

#include "vauthorized.h"
#include "vconfig.h"
#include "vconfiggroup.h"
#include "vinputfiles_p.h"
#include "vinputrecorder_p.h"

#include <QHash>
#include <QMutex>
#include <QStandardPaths>

#include <sys/stat.h>
#include <vector>

namespace
{
// Size and modification time of one system settings file, all -1 when it is missing.
struct FileStamp {
    qint64 size = -1;
    qint64 seconds = -1;
    qint64 nanoseconds = -1;
    bool operator==(const FileStamp &o) const
    {
        return size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds;
    }
};

struct Restrictions {
    QMutex mutex;
    // The settings files and their stamps when last read, to notice changes.
    QStringList files;
    std::vector<FileStamp> stamps;
    bool loaded = false;
    // The recording during which the stamps were last checked.
    quint64 checkedIn = 0;
    QHash<QString, bool> allowed;
};
Q_GLOBAL_STATIC(Restrictions, restrictions)

QStringList systemGlobalsFiles()
{
    const QString writable = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStringList files;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        if (dir != writable)
            files.append(dir + QStringLiteral("/vdeglobals"));
    }
    return files;
}
}

bool VAuthorized::authorizeControlModule(const QString &menuId)
{
    if (menuId.isEmpty())
        return true;
    Restrictions *r = restrictions();
    if (!r)
        return true;
    // Every service's visibility asks this, so the files are only looked at, not read, until
    // one of them changes; during a build, whose inputs are recorded, only once.
    const quint64 recording = VInputRecorder::recording();
    if (recording != 0) {
        QMutexLocker lock(&r->mutex);
        if (r->loaded && r->checkedIn == recording)
            return r->allowed.value(menuId, true);
    }
    const QStringList files = systemGlobalsFiles();
    std::vector<FileStamp> stamps(size_t(files.size()));
    for (int i = 0; i < files.size(); ++i) {
        struct stat st;
        if (VInputFiles::fileStatus(files.at(i), &st))
            stamps[size_t(i)] = FileStamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)};
    }
    QMutexLocker lock(&r->mutex);
    if (!r->loaded || files != r->files || stamps != r->stamps) {
        r->allowed.clear();
        // Less important directories first, so that a more important one overrides them.
        for (auto it = files.crbegin(); it != files.crend(); ++it) {
            if (!VInputFiles::exists(*it))
                continue;
            VConfig config(*it, VConfig::SimpleConfig);
            const VConfigGroup group = config.group("VYN Control Module Restrictions");
            const QStringList keys = group.keyList();
            for (const QString &key : keys)
                r->allowed.insert(key, group.readEntry(key, true));
        }
        r->files = files;
        r->stamps = stamps;
        r->loaded = true;
    }
    r->checkedIn = recording;
    return r->allowed.value(menuId, true);
}

QStringList VAuthorized::authorizeControlModules(const QStringList &menuIds)
{
    QStringList result;
    for (const QString &id : menuIds) {
        if (authorizeControlModule(id))
            result.append(id);
    }
    return result;
}
