// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Desktop entry files: the "Desktop Entry" group, its standard keys and the "Desktop Action" groups.
#ifndef VDESKTOPFILE_H
#define VDESKTOPFILE_H

#include "vconfig.h"
#include "vconfiggroup.h"
#include "vservice_export.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>

/**
 * A desktop entry file, read alone (no cascading, no global settings). Localised keys (Name, Comment,
 * GenericName) follow the configuration's locale. Changes are written back to fileName() by sync() and
 * when the object is destroyed.
 */
class VSERVICE_EXPORT VDesktopFile : public VConfig
{
public:
    /**
     * The file at that path (a relative path is taken from the current directory); locationType() is
     * QStandardPaths::ApplicationsLocation.
     */
    explicit VDesktopFile(const QString &fileName);
    /**
     * The most important existing file of that relative path in the location (QStandardPaths::locate());
     * when there is none, the path in the location's writable directory, where a write creates it.
     */
    VDesktopFile(QStandardPaths::StandardLocation location, const QString &relativePath);
    ~VDesktopFile() override;

    /** Whether the name ends with ".desktop". */
    static bool isDesktopFile(const QString &path);
    /**
     * The writable counterpart of a path: a file below one of the system data or configuration directories
     * maps to the same relative path below the user's writable directory of that kind; a path already
     * below a writable directory is itself; a relative path is taken relative to the writable generic data
     * directory; any other absolute path gives the writable generic data directory followed by its file name.
     */
    static QString locateLocal(const QString &path);

    /** The "Desktop Entry" group. */
    VConfigGroup desktopGroup() const;

    /** The localised "Name"; empty when absent. */
    QString readName() const;
    /** "Type"; empty when absent. */
    QString readType() const;
    /** "Icon"; empty when absent. */
    QString readIcon() const;
    /** The localised "Comment"; empty when absent. */
    QString readComment() const;
    /** The localised "GenericName"; empty when absent. */
    QString readGenericName() const;
    /** "Path" read as a path entry; empty when absent. */
    QString readPath() const;
    /** "URL" read as a path entry; empty when absent. */
    QString readUrl() const;
    /** Whether "Type" is "Application". */
    bool hasApplicationType() const;
    /** Whether "Type" is "Link". */
    bool hasLinkType() const;

    /**
     * False only when "TryExec" names a program that is neither an executable absolute path nor an
     * executable found in PATH; true without the key.
     */
    bool tryExec() const;
    /**
     * Whether the entry is hidden from menus: "NoDisplay" is true, or "OnlyShowIn" is given and names none of
     * the current desktops, or "NotShowIn" names one of them. The current desktops are the ':'-separated
     * names of XDG_CURRENT_DESKTOP, "VYN" when it is unset or empty.
     */
    bool noDisplay() const;

    /** The "Actions" list (semicolon-separated); empty when absent. */
    QStringList readActions() const;
    /** Whether the group "Desktop Action <name>" exists. */
    bool hasActionGroup(const QString &name) const;
    /** The group "Desktop Action <name>" (it need not exist). */
    VConfigGroup actionGroup(const QString &name);
    const VConfigGroup actionGroup(const QString &name) const;

    /**
     * A new desktop file object for path holding every group and key of this one; the copy is written when
     * that object is synced or destroyed. The caller owns it.
     */
    VDesktopFile *copyTo(const QString &path) const;

private:
    VDesktopFile(const QString &path, QStandardPaths::StandardLocation location, bool);
};

#endif
