// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Turns the XDG menu files into a tree of menus holding the applications they place.
// Private: not installed, may change without notice.
#ifndef VFOLDERMENU_P_H
#define VFOLDERMENU_P_H

#include "vservice.h"
#include "vservice_export.h"

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class VBuildCadraInterface;
class VCadraFactory;
class VFolderMenuPrivate;

// Applications read from AppDir and LegacyDir directories, by menu id and by category.
class ApplicationPool
{
public:
    ApplicationPool();

    QHash<QString, VService::Ptr> byId;
    // Rebuilt from byId between the resolution passes.
    QHash<QString, QList<VService::Ptr>> byCategory;
};

// One menu of the resolved tree. Owns its sub-menus.
class MenuNode
{
public:
    MenuNode();
    ~MenuNode();
    MenuNode(const MenuNode &) = delete;
    MenuNode &operator=(const MenuNode &) = delete;

    // The first sub-menu with that name, or null.
    MenuNode *childNamed(const QString &childName) const;

    QString name;
    // The ".directory" file describing the menu; may be empty.
    QString directoryPath;
    QList<MenuNode *> childMenus;
    // Menu id to service.
    QHash<QString, VService::Ptr> applications;
    // Menu id to service; kept so that merged menus honour each other's exclusions.
    QHash<QString, VService::Ptr> excludedApplications;
    QDomElement defaultLayoutElement;
    QDomElement layoutElement;
    bool deleted = false;
    // ":S", ":M", ":F", ":A", "/" + sub-menu, ":O" + options, or a menu id.
    QStringList layoutInfo;
    // The pool opened for this menu's directories; owned by the VFolderMenu.
    ApplicationPool *pool = nullptr;
};

// The menu file being read: its directory below a configuration "menus/" directory, and its path.
class MenuFileContext
{
public:
    // Ends in '/' or is empty.
    QString baseDir;
    // Empty when the file was not found.
    QString path;
};

class VFolderMenu : public QObject
{
    Q_OBJECT
public:
    // serviceFactory receives every application read (may be null); buildInterface creates the
    // services from desktop files. Neither is owned.
    VFolderMenu(VCadraFactory *serviceFactory, VBuildCadraInterface *buildInterface);
    ~VFolderMenu() override;

    // Prints on standard output how the applications with that menu id move between menus;
    // an empty id switches tracing off.
    void setTrackedMenuId(const QString &menuId);
    // Whether the tracked menu id was among the applications of any step of the last build.
    bool trackedMenuIdSeen() const;

    // Reads and resolves the menu file fileName (normally "applications.menu"). Never null: the
    // tree belongs to this object and lives until the next call or the object's destruction.
    MenuNode *buildMenuTree(const QString &fileName);
    // buildMenuTree() in two steps: reading the menu file and every file it merges, which asks
    // nothing of the applications and may run on another thread, then resolving it.
    void loadMenuFile(const QString &fileName);
    MenuNode *resolveMenuTree();

    // The directories read while building, sorted, without duplicates or directories below others.
    QStringList menuDirectories();

private:
    std::unique_ptr<VFolderMenuPrivate> const d;
};

#endif
