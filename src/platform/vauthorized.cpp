// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Control module locks read from the system-wide global settings.

#include "vauthorized.h"
#include "vconfig.h"
#include "vconfiggroup.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

namespace
{
struct Restrictions {
    QMutex mutex;
    QStringList stamp; // path and modification time of every system settings file, to notice changes
    bool loaded = false;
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
    const QStringList files = systemGlobalsFiles();
    QStringList stamp;
    for (const QString &f : files) {
        const QFileInfo info(f);
        if (info.exists())
            stamp << f << QString::number(info.lastModified().toMSecsSinceEpoch()) << QString::number(info.size());
    }
    QMutexLocker lock(&r->mutex);
    if (!r->loaded || stamp != r->stamp) {
        r->allowed.clear();
        // Less important directories first, so that a more important one overrides them.
        for (auto it = files.crbegin(); it != files.crend(); ++it) {
            if (!QFileInfo::exists(*it))
                continue;
            VConfig config(*it, VConfig::SimpleConfig);
            const VConfigGroup group = config.group("VYN Control Module Restrictions");
            const QStringList keys = group.keyList();
            for (const QString &key : keys)
                r->allowed.insert(key, group.readEntry(key, true));
        }
        r->stamp = stamp;
        r->loaded = true;
    }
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
