// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Starting an application as its desktop entry describes, with files or URLs to open.
#ifndef VAPPLICATIONLAUNCHER_H
#define VAPPLICATIONLAUNCHER_H

#include "vservice.h"
#include "vservice_export.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>

class VApplicationLauncherPrivate;

// Starts one application, or one of its actions, for a list of files or URLs.
//
// The command line is expanded from the entry's Exec key: quoting and reserved characters as
// desktop entries define them, field codes %f %F %u %U %i %c %k and %%, one process per file or
// URL for %f and %u. Local files are given as paths, to %u and %U too; a URL that is not a local
// file is refused by %f and %F. Terminal=true runs the command in the user's terminal; Path= is the working
// directory. An entry with DBusActivatable=true is activated over the session bus when its name
// can be activated there, otherwise started from Exec.
//
// Programs are never run through a shell; they start detached, in a session of their own, with
// only the standard descriptors inherited. Every failure is logged on "vf.service.services".
class VSERVICE_EXPORT VApplicationLauncher
{
public:
    explicit VApplicationLauncher(const VService::Ptr &service);
    // The entry given by a desktop file path, a storage id or a desktop entry name; an entry
    // that cannot be found makes every start fail with a reason that names it.
    explicit VApplicationLauncher(const QString &entry);
    ~VApplicationLauncher();
    VApplicationLauncher(const VApplicationLauncher &) = delete;
    VApplicationLauncher &operator=(const VApplicationLauncher &) = delete;

    // Null when the entry given by name was not found.
    VService::Ptr service() const;

    // The action (a "Desktop Action" group) to start instead of the application itself.
    void setAction(const QString &actionName);
    // The files (as file: URLs) and URLs to open.
    void setUrls(const QList<QUrl> &urls);
    // Overrides the entry's Path=.
    void setWorkingDirectory(const QString &directory);
    // NAME=value pairs added to the environment the programs inherit from this process.
    void setEnvironment(const QStringList &variables);
    // Handed to the (first) program as XDG_ACTIVATION_TOKEN, and over the bus as "activation-token".
    void setActivationToken(const QByteArray &token);
    // Handed to the (first) program as DESKTOP_STARTUP_ID, and over the bus as "desktop-startup-id".
    // A token stands for one window, so the further processes of a %f or %u start run without both.
    void setStartupId(const QByteArray &startupId);

    // The argument vectors that start() runs when it uses Exec, one per process, the terminal
    // included; empty, with errorText(), when the entry cannot be started that way.
    QList<QStringList> commandLines();
    // Starts the application: over the session bus when it is D-Bus activatable and the bus can
    // activate its name, else every process of commandLines(). False, with errorText(), when
    // any of them could not be started; processes already started keep running.
    bool start();

    // The process ids of the programs start() started, in order.
    QList<qint64> processIds() const;
    // The bus name start() activated; empty when it started processes.
    QString activatedBusName() const;
    // Why the last commandLines() or start() failed, or why the entry given by name was not
    // found: names the entry and the reason.
    QString errorText() const;

    // The bus name and object path of an application over the session bus, derived from its
    // desktop file id ("org.example.App.desktop"); empty when the id is no valid bus name.
    static QString busName(const QString &desktopFileId);
    static QString objectPath(const QString &busName);

    // Starts one program (looked up in PATH when it holds no '/') with its arguments, exactly as
    // given. Returns its process id, or -1 with the reason in *error. With wait, returns after the
    // program has ended.
    static qint64 startProgram(const QString &program, const QStringList &arguments, QString *error = nullptr,
                               const QString &workingDirectory = QString(), const QStringList &environment = QStringList(),
                               const QByteArray &startupId = QByteArray(), bool wait = false);

private:
    std::unique_ptr<VApplicationLauncherPrivate> const d;
};

#endif
