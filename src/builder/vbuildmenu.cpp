// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Turns the resolved application menu into the service groups of the database.
#include "vbuildcadra_p.h"

#include "vbuildservicegroupfactory_p.h"
#include "vctimefactory_p.h"
#include "vfoldermenu_p.h"
#include "vinputfiles_p.h"
#include "vservice.h"
#include "vservicegroup.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

void VBuildCadraPrivate::buildMenu()
{
    currentResource = ApplicationsResource;
    currentSubdir = QLatin1String(ApplicationsSubdir);
    reusable = reusableServices;
    prefetchApplications();

    if (menuLoaded) {
        replayMessages(menuMessages);
        menuMessages.clear();
    } else {
        menu.reset(new VFolderMenu(serviceFactory, q));
        if (!trackedMenuId.isEmpty())
            menu->setTrackedMenuId(trackedMenuId);
        menu->loadMenuFile(QLatin1String(MenuFile));
    }
    const MenuNode *root = menu->resolveMenuTree();
    trackedMenuIdSeen = menu->trackedMenuIdSeen();

    VServiceGroup::Ptr rootGroup = groupFactory->addGroup(QStringLiteral("/"), root->directoryPath, VServiceGroup::Ptr(), false);
    if (rootGroup)
        rootGroup->setLayoutInfo(root->layoutInfo);
    walkMenu(QString(), QString(), root);
    prefetched.clear();

    // A change below a directory the menu read must make the database stale as well.
    const QStringList menuDirs = menu->menuDirectories();
    for (QString dir : menuDirs) {
        if (dir.endsWith(QLatin1Char('/')))
            dir.chop(1);
        if (!resourceDirStamps.contains(dir))
            resourceDirStamps.insert(dir, directoryStamp(dir));
    }
}

void VBuildCadraPrivate::walkMenu(const QString &caption, const QString &name, const MenuNode *node)
{
    VCTimeTable *table = stampFactory->table();
    for (const MenuNode *child : node->childMenus) {
        const QString subName = name + child->name + QLatin1Char('/');
        const QString directoryFile = child->directoryPath.isEmpty() ? subName + QLatin1String(".directory") : child->directoryPath;
        quint32 stamp = table->stamp(directoryFile, currentResource);
        if (stamp == 0)
            stamp = VBuildCadra::calcResourceHash(currentSubdir, directoryFile);

        // The previous stamp stays in the previous table: directory files are listed as
        // "still in time dict" whether they were reused or not.
        VServiceGroup::Ptr reuse;
        if (oldStamps && stamp != 0 && stamp == oldStamps->stamp(directoryFile, currentResource)) {
            const VCadraEntry::Ptr candidate = reusableGroups.value(subName);
            if (candidate && candidate->isType(TypeServiceGroup)) {
                VServiceGroup::Ptr group(static_cast<VServiceGroup *>(candidate.data()));
                if (group->directoryEntryPath() == directoryFile)
                    reuse = group;
            }
        }
        if (stamp != 0)
            table->add(directoryFile, currentResource, stamp);

        const VServiceGroup::Ptr group = groupFactory->addGroup(subName, child->directoryPath, reuse, child->deleted);
        if (!group)
            continue;
        group->setLayoutInfo(child->layoutInfo);
        if (!(menuTestMode && group->noDisplay()))
            walkMenu(caption + group->caption() + QLatin1Char('/'), subName, child);
    }

    const QString here = caption.isEmpty() ? QStringLiteral("/") : caption;
    const QString path = name.isEmpty() ? QStringLiteral("/") : name;
    // In menu id order: the members are stored in the order they are added.
    QStringList menuIds = node->applications.keys();
    std::sort(menuIds.begin(), menuIds.end());
    for (const QString &menuId : qAsConst(menuIds)) {
        const VService::Ptr service = node->applications.value(menuId);
        if (!service)
            continue;
        if (!menuTestMode) {
            groupFactory->addServiceToGroup(path, VCadraEntry::Ptr(service.data()));
        } else if (!node->deleted && !service->noDisplay()) {
            // Applications found by menu processing carry absolute paths, which locate() would
            // not find below the application directories: such a path is its own location.
            const QString entryPath = service->entryPath();
            const QString file = QDir::isAbsolutePath(entryPath)
                ? entryPath
                : VInputFiles::locate(QStandardPaths::ApplicationsLocation, entryPath);
            std::printf("%s\t%s\t%s\n", here.toLocal8Bit().constData(), service->menuId().toLocal8Bit().constData(),
                        file.toLocal8Bit().constData());
        }
    }
}
