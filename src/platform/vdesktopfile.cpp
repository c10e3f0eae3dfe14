// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Desktop entry files: standard keys, visibility in the current desktop, actions and copies.

#include "vdesktopfile.h"
#include "vconfig_p.h"
#include "vinputfiles_p.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

static QString resolveRelative(QStandardPaths::StandardLocation location, const QString &relativePath)
{
    if (QDir::isAbsolutePath(relativePath))
        return relativePath;
    const QString found = VInputFiles::locate(location, relativePath);
    if (!found.isEmpty())
        return found;
    return QStandardPaths::writableLocation(location) + QLatin1Char('/') + relativePath;
}

// Both public constructors end here with their path already resolved. The bool is never read; it
// only sets this overload apart.
VDesktopFile::VDesktopFile(const QString &path, QStandardPaths::StandardLocation location, bool)
    : VConfig(path, SimpleConfig, location)
{
}

// A path given alone is a file path: a relative one is taken from the current directory.
static QString absolute(const QString &path)
{
    // not a build input: QFileInfo only makes the name absolute here.
    return path.isEmpty() || QDir::isAbsolutePath(path) ? path : QFileInfo(path).absoluteFilePath();
}

// The location is only handed to the base class here; unlike the other public constructor, this
// one does not search it.
VDesktopFile::VDesktopFile(const QString &fileName)
    : VDesktopFile(absolute(fileName), QStandardPaths::ApplicationsLocation, true)
{
}

// resolveRelative() runs before the base class is constructed, which works because it is a free
// function that needs nothing from the object.
VDesktopFile::VDesktopFile(QStandardPaths::StandardLocation location, const QString &relativePath)
    : VDesktopFile(resolveRelative(location, relativePath), location, true)
{
}

VDesktopFile::~VDesktopFile() = default;

bool VDesktopFile::isDesktopFile(const QString &path)
{
    return path.endsWith(QLatin1String(".desktop"));
}

QString VDesktopFile::locateLocal(const QString &path)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!QDir::isAbsolutePath(path))
        return dataHome + QLatin1Char('/') + path;
    const QStandardPaths::StandardLocation kinds[] = {QStandardPaths::GenericDataLocation,
                                                      QStandardPaths::GenericConfigLocation};
    // Both writable directories are tested before any system directory, so a path that is already
    // the user's own is never remapped, even if a system directory happens to contain it. The
    // added '/' keeps "/usr/share" from matching "/usr/share-old/x".
    for (QStandardPaths::StandardLocation kind : kinds) {
        const QString writable = QStandardPaths::writableLocation(kind);
        if (path.startsWith(writable + QLatin1Char('/')))
            return path;
    }
    for (QStandardPaths::StandardLocation kind : kinds) {
        const QString writable = QStandardPaths::writableLocation(kind);
        const QStringList dirs = QStandardPaths::standardLocations(kind);
        for (const QString &dir : dirs) {
            // mid() keeps the slash after the directory: with "/usr/share" in the list,
            // "/usr/share/applications/a.desktop" becomes the writable data directory plus
            // "/applications/a.desktop".
            if (dir != writable && path.startsWith(dir + QLatin1Char('/')))
                return writable + path.mid(dir.size());
        }
    }
    // Only the file name survives here, so "/opt/x/a.desktop" and "/opt/y/a.desktop" give the same
    // local path.
    return dataHome + QLatin1Char('/') + path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

VConfigGroup VDesktopFile::desktopGroup() const
{
    // Every standard read goes through here; a shared name saves decoding it each time.
    static const QString name = QStringLiteral("Desktop Entry");
    return VConfigGroup(this, name);
}

QString VDesktopFile::readName() const
{
    return desktopGroup().readEntry("Name", QString());
}

QString VDesktopFile::readType() const
{
    return desktopGroup().readEntry("Type", QString());
}

QString VDesktopFile::readIcon() const
{
    return desktopGroup().readEntry("Icon", QString());
}

QString VDesktopFile::readComment() const
{
    return desktopGroup().readEntry("Comment", QString());
}

QString VDesktopFile::readGenericName() const
{
    return desktopGroup().readEntry("GenericName", QString());
}

QString VDesktopFile::readPath() const
{
    // Read as a path entry so that "$HOME" or a leading "~" is expanded; a plain readEntry() would
    // not do that.
    return desktopGroup().readPathEntry("Path", QString());
}

QString VDesktopFile::readUrl() const
{
    return desktopGroup().readPathEntry("URL", QString());
}

bool VDesktopFile::hasApplicationType() const
{
    return readType() == QLatin1String("Application");
}

bool VDesktopFile::hasLinkType() const
{
    return readType() == QLatin1String("Link");
}

// Whether QStandardPaths::findExecutable() would find the relative program name: the first
// directory of PATH holding a regular file of that name that we may execute. Most names are
// found nowhere, so every directory is asked; one stat() and one access() per directory cost
// a fraction of what building a QFileInfo and cleaning the path for each does.
static bool findInPath(const QString &program)
{
    if (program.contains(QChar(0)))
        return !QStandardPaths::findExecutable(program).isEmpty();
    QByteArray pathVar = qgetenv("PATH");
    if (pathVar.isNull()) {
        // As the C library does when PATH is unset.
        const size_t n = confstr(_CS_PATH, nullptr, 0);
        if (n > 0) {
            pathVar.resize(int(n));
            confstr(_CS_PATH, pathVar.data(), size_t(pathVar.size()) + 1);
        }
    }
    const QStringList dirs = QString::fromLocal8Bit(pathVar.constData()).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : dirs) {
        // A relative entry is looked up from the current directory, and recorded as it is:
        // what it names depends on that directory.
        const QString candidate = QDir::cleanPath(dir) + QLatin1Char('/') + program;
        struct stat st;
        if (VInputFiles::fileStatus(candidate, &st) && S_ISREG(st.st_mode)
            && ::access(QFile::encodeName(candidate).constData(), X_OK) == 0)
            return true;
    }
    return false;
}

bool VDesktopFile::tryExec() const
{
    return tryExecFound(desktopGroup().readPathEntry("TryExec", QString()).trimmed());
}

bool tryExecFound(const QString &program)
{
    if (program.isEmpty())
        return true;
    if (QDir::isAbsolutePath(program)) {
        const VInputFiles::Info info(program);
        return info.isFile() && info.isExecutable();
    }
    return findInPath(program);
}

static QStringList currentDesktops()
{
    const QString env = QString::fromLatin1(qgetenv("XDG_CURRENT_DESKTOP"));
    QStringList desktops = env.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Tested after the split, so a value made only of colons also falls back to the default name.
    if (desktops.isEmpty())
        desktops.append(QStringLiteral("VYN"));
    return desktops;
}

// The checks run in order and the first reason to hide wins. With XDG_CURRENT_DESKTOP "GNOME:VYN",
// "OnlyShowIn=VYN;" lets the entry through, yet "NotShowIn=GNOME;" still hides it. Names are
// compared case-sensitively.
bool VDesktopFile::noDisplay() const
{
    const VConfigGroup group = desktopGroup();
    if (group.readEntry("NoDisplay", false))
        return true;
    const QStringList desktops = currentDesktops();
    // Presence is tested apart from the content: an "OnlyShowIn" that is present but empty matches
    // no desktop and hides the entry, while a missing one restricts nothing.
    if (group.hasKey("OnlyShowIn")) {
        const QStringList only = group.readXdgListEntry("OnlyShowIn");
        bool shown = false;
        for (const QString &desktop : desktops)
            shown = shown || only.contains(desktop);
        if (!shown)
            return true;
    }
    if (group.hasKey("NotShowIn")) {
        const QStringList hidden = group.readXdgListEntry("NotShowIn");
        for (const QString &desktop : desktops) {
            if (hidden.contains(desktop))
                return true;
        }
    }
    return false;
}

QStringList VDesktopFile::readActions() const
{
    return desktopGroup().readXdgListEntry("Actions");
}

static QString actionGroupName(const QString &name)
{
    return QLatin1String("Desktop Action ") + name;
}

bool VDesktopFile::hasActionGroup(const QString &name) const
{
    return hasGroup(actionGroupName(name));
}

VConfigGroup VDesktopFile::actionGroup(const QString &name)
{
    return VConfigGroup(this, actionGroupName(name));
}

// The const result keeps callers from calling the write methods on it directly.
const VConfigGroup VDesktopFile::actionGroup(const QString &name) const
{
    return VConfigGroup(this, actionGroupName(name));
}

VDesktopFile *VDesktopFile::copyTo(const QString &path) const
{
    auto *copy = new VDesktopFile(path);
    VConfigData &target = *copy->d->data;
    // The copy replaces whatever the target held.
    const QStringList old = copy->groupList();
    for (const QString &g : old)
        copy->deleteGroup(g, Persistent);
    // The group with the empty name is checked separately, so that its keys do not survive in the
    // target whether or not groupList() reports it.
    if (copy->hasGroup(QString()))
        copy->deleteGroup(QString(), Persistent);
    const VConfigData &source = *d->data;
    for (const VConfigGroupData &g : source.groups) {
        if (!g.present)
            continue;
        // A group without keys is copied too: its header may matter to whoever reads the file.
        VConfigChange header;
        header.kind = VConfigChange::AddGroup;
        header.group = g.name;
        target.change(header);
        for (const VConfigEntry &e : g.entries) {
            VConfigChange c;
            c.kind = VConfigChange::Set;
            c.group = g.name;
            // Key and value are taken raw from the source entry. Going through readEntry() would
            // pick a single translation for the current locale, and the copy has to keep them all.
            c.key = source.rawKey(e);
            c.value = source.rawValue(e);
            target.change(c);
        }
    }
    return copy;
}
