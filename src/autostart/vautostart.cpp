// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Autostart entries, edited copy-on-write in the user's configuration directory.

#include "vautostart.h"

#include "vconfig.h"
#include "vconfiggroup.h"
#include "vdesktopfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

// Opens one desktop entry for reading and switches to the user's copy at the first real edit. The
// constructor picks the file, and the getters read from its desktop group. Setters share one
// order: compare with the stored value, return if equal, call copyIfNeeded(), then write through a
// newly fetched group. autostarts() combines the hidden flag, the environment lists and the
// optional checks into one answer, while the static functions need no open entry.
static QString relativeEntry(const QString &name)
{
    return QStringLiteral("autostart/") + name;
}

class VAutostartPrivate
{
public:
    QString name;
    std::unique_ptr<VDesktopFile> file;
    // True once file stands for the user's own entry, or when there was nothing to copy. It is
    // never reset, so the copy step runs at most once per object.
    bool copyDone = false;

    // Fetched anew on each call because copyIfNeeded() may replace file; a group taken before that
    // belongs to the old file, and a write through it would miss the user's copy.
    VConfigGroup group() const { return file->desktopGroup(); }
    void copyIfNeeded();
    void setEnvironments(const char *key, const QStringList &environments);
};

void VAutostartPrivate::copyIfNeeded()
{
    if (copyDone)
        return;
    const QString local =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + relativeEntry(name);
    // Whatever file is open, edits must land in the user's copy: a system file (also one opened by its
    // absolute path) is copied first, and an existing user copy is edited instead of the other file.
    if (file->fileName() != local) {
        if (!QFile::exists(local))
            delete file->copyTo(local); // written to disk here
        file.reset(new VDesktopFile(QStandardPaths::GenericConfigLocation, relativeEntry(name)));
    }
    // Also set when the open file already was the user's copy, so later edits skip the path
    // comparison.
    copyDone = true;
}

void VAutostartPrivate::setEnvironments(const char *key, const QStringList &environments)
{
    // Compared in the list form the key is stored in, so that setting the list in effect copies nothing.
    if (group().readXdgListEntry(key) == environments)
        return;
    copyIfNeeded();
    group().writeXdgListEntry(key, environments);
}

VAutostart::VAutostart(const QString &entryName, QObject *parent)
    : QObject(parent)
    , d(new VAutostartPrivate)
{
    QString path;
    if (QDir::isAbsolutePath(entryName)) {
        // The bare file name decides where the user's copy goes: "/etc/xdg/autostart/foo.desktop"
        // has its last slash at index 18, so the name is "foo.desktop". No suffix is added in this
        // branch.
        d->name = entryName.mid(entryName.lastIndexOf(QLatin1Char('/')) + 1);
        path = entryName;
    } else {
        d->name = entryName.isEmpty() ? QCoreApplication::applicationName() : entryName;
        if (!d->name.endsWith(QLatin1String(".desktop")))
            d->name += QLatin1String(".desktop");
        path = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, relativeEntry(d->name));
    }
    // Empty only when a relative name was found in no configuration directory; an absolute path
    // takes this branch even if no such file exists.
    if (!path.isEmpty()) {
        d->file.reset(new VDesktopFile(path));
    } else {
        d->file.reset(new VDesktopFile(QStandardPaths::GenericConfigLocation, relativeEntry(d->name)));
        // There is no source file to copy from, so copyIfNeeded() must not attempt it.
        d->copyDone = true;
    }
}

// Defaulted here, where VAutostartPrivate is a complete type; the unique_ptr could not delete it
// from the header.
VAutostart::~VAutostart() = default;

bool VAutostart::autostarts(const QString &environment, Conditions check) const
{
    const VConfigGroup g = d->group();
    // Needed because a missing entry has no Hidden key either and would otherwise pass as enabled.
    if (!g.exists())
        return false;
    if (g.readEntry("Hidden", false))
        return false;
    if (!environment.isEmpty() && !checkAllowedEnvironment(environment))
        return false;
    if ((check & CommandCheck) && !d->file->tryExec())
        return false;
    if ((check & ConditionCheck) && !checkStartCondition())
        return false;
    return true;
}

void VAutostart::setAutostarts(bool autostart)
{
    // The negation binds before the comparison. With Hidden absent the left side is true, so
    // setAutostarts(true) returns here and setAutostarts(false) goes on to write Hidden=true.
    if (!d->group().readEntry("Hidden", false) == autostart)
        return;
    d->copyIfNeeded();
    d->group().writeEntry("Hidden", !autostart);
}

bool VAutostart::checkAllowedEnvironment(const QString &environment) const
{
    // A non-empty OnlyShowIn settles the answer alone: if both lists name the environment, the
    // result is true and NotShowIn is not read.
    const QStringList allowed = allowedEnvironments();
    if (!allowed.isEmpty())
        return allowed.contains(environment);
    const QStringList excluded = excludedEnvironments();
    if (!excluded.isEmpty())
        return !excluded.contains(environment);
    return true;
}

bool VAutostart::checkStartCondition() const
{
    return isStartConditionMet(d->group().readEntry("X-VYN-autostart-condition", QString()));
}

bool VAutostart::isStartConditionMet(const QString &condition)
{
    if (condition.isEmpty())
        return true;
    const QStringList parts = condition.split(QLatin1Char(':'));
    // Parts after the fourth are ignored, and an empty group name is let through.
    if (parts.size() < 4)
        return true;
    if (parts.at(0).isEmpty() || parts.at(2).isEmpty())
        return true;
    const VConfig config(parts.at(0), VConfig::NoGlobals, QStandardPaths::GenericConfigLocation);
    const VConfigGroup group(&config, parts.at(1));
    // "TRUE" gives true, while "1" or "yes" gives false.
    const bool fallback = parts.at(3).toLower() == QLatin1String("true");
    // The temporary from toUtf8() lives until the end of this statement, which keeps the key
    // pointer valid during the call; storing only the pointer beforehand would leave it dangling.
    return group.readEntry(parts.at(2).toUtf8().constData(), fallback);
}

bool VAutostart::isServiceRegistered(const QString &entryName)
{
    // The suffix is always appended, unlike in the constructor: "foo.desktop" would look for
    // "foo.desktop.desktop".
    return QFile::exists(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         + QStringLiteral("/autostart/") + entryName + QStringLiteral(".desktop"));
}

QString VAutostart::command() const
{
    return d->group().readEntry("Exec", QString());
}

void VAutostart::setCommand(const QString &command)
{
    if (d->group().readEntry("Exec", QString()) == command)
        return;
    d->copyIfNeeded();
    d->group().writeEntry("Exec", command);
}

QString VAutostart::visibleName() const
{
    return d->file->readName();
}

void VAutostart::setVisibleName(const QString &name)
{
    if (d->group().readEntry("Name", QString()) == name)
        return;
    d->copyIfNeeded();
    d->group().writeEntry("Name", name);
}

QString VAutostart::commandToCheck() const
{
    return d->group().readPathEntry("TryExec", QString());
}

void VAutostart::setCommandToCheck(const QString &exec)
{
    if (d->group().readEntry("TryExec", QString()) == exec)
        return;
    d->copyIfNeeded();
    d->group().writePathEntry("TryExec", exec);
}

VAutostart::StartPhase VAutostart::startPhase() const
{
    const VConfigGroup g = d->group();
    if (!g.hasKey("X-VYN-autostart-phase"))
        return Applications;
    const QByteArray phase = g.readEntry("X-VYN-autostart-phase", QByteArray());
    if (phase == "0" || phase == "BaseDesktop")
        return BaseDesktop;
    if (phase == "1" || phase == "DesktopServices")
        return DesktopServices;
    // Unknown values, "2" included, end up here.
    return Applications;
}

void VAutostart::setStartPhase(StartPhase phase)
{
    // The phase is stored by name, not by number; startPhase() accepts both forms.
    QString text;
    switch (phase) {
    case BaseDesktop:
        text = QStringLiteral("BaseDesktop");
        break;
    case DesktopServices:
        text = QStringLiteral("DesktopServices");
        break;
    case Applications:
        text = QStringLiteral("Applications");
        break;
    }
    if (d->group().readEntry("X-VYN-autostart-phase", QString()) == text)
        return;
    d->copyIfNeeded();
    d->group().writeEntry("X-VYN-autostart-phase", text);
}

QStringList VAutostart::allowedEnvironments() const
{
    return d->group().readXdgListEntry("OnlyShowIn");
}

void VAutostart::setAllowedEnvironments(const QStringList &environments)
{
    d->setEnvironments("OnlyShowIn", environments);
}

void VAutostart::addToAllowedEnvironments(const QString &environment)
{
    QStringList list = allowedEnvironments();
    if (list.contains(environment))
        return;
    list.append(environment);
    setAllowedEnvironments(list);
}

void VAutostart::removeFromAllowedEnvironments(const QString &environment)
{
    QStringList list = allowedEnvironments();
    // Removing the last name leaves an empty list, which checkAllowedEnvironment() treats as no
    // restriction: the entry then starts wherever NotShowIn permits, not nowhere.
    if (!list.removeOne(environment))
        return;
    setAllowedEnvironments(list);
}

QStringList VAutostart::excludedEnvironments() const
{
    return d->group().readXdgListEntry("NotShowIn");
}

void VAutostart::setExcludedEnvironments(const QStringList &environments)
{
    d->setEnvironments("NotShowIn", environments);
}

void VAutostart::addToExcludedEnvironments(const QString &environment)
{
    // Additions here have no effect on checkAllowedEnvironment() while OnlyShowIn is non-empty.
    QStringList list = excludedEnvironments();
    if (list.contains(environment))
        return;
    list.append(environment);
    setExcludedEnvironments(list);
}

void VAutostart::removeFromExcludedEnvironments(const QString &environment)
{
    QStringList list = excludedEnvironments();
    if (!list.removeOne(environment))
        return;
    setExcludedEnvironments(list);
}

QString VAutostart::startAfter() const
{
    return d->group().readEntry("X-VYN-autostart-after", QString());
}
