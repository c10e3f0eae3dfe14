// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// One autostart entry: whether, when and under which condition a program starts with the session.
#ifndef VAUTOSTART_H
#define VAUTOSTART_H

#include "vservice_export.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class VAutostartPrivate;

/**
 * Reads and edits an autostart entry: a desktop entry file in an "autostart/" directory of the
 * configuration locations (the user's own first, then the system's).
 *
 * System-wide files are never written: the first real change copies the entry into the user's writable
 * "autostart/" directory and edits the copy. Setting a value that is already in effect changes nothing
 * and copies nothing. Pending changes are written when the object is destroyed.
 */
class VSERVICE_EXPORT VAutostart : public QObject
{
    Q_OBJECT

public:
    /** When in the session start the program runs ("X-VYN-autostart-phase"). */
    enum StartPhase {
        BaseDesktop = 0, ///< with the basic desktop
        DesktopServices = 1, ///< with the desktop's services
        Applications = 2, ///< with the applications; the default
    };
    Q_ENUM(StartPhase)

    /** Checks that autostarts() makes besides "Hidden" and the environment. */
    enum Condition {
        NoCheck = 0,
        CommandCheck = 0x1, ///< the TryExec program must be found
        ConditionCheck = 0x2, ///< the start condition must hold
    };
    Q_DECLARE_FLAGS(Conditions, Condition)

    /**
     * The entry named entryName (".desktop" is appended when missing); with an empty name the
     * application's own entry, QCoreApplication::applicationName() + ".desktop"; with an absolute path
     * that file. An entry that exists nowhere is created in the user's directory on the first change.
     */
    explicit VAutostart(const QString &entryName = QString(), QObject *parent = nullptr);
    /** Writes pending changes. */
    ~VAutostart() override;

    /**
     * Whether the entry starts: it has a "Desktop Entry" group, is not Hidden, is allowed in environment
     * (when that is non-empty), and passes the checks asked for, tested in this order.
     */
    bool autostarts(const QString &environment = QString(), Conditions check = NoCheck) const;
    /** Sets "Hidden" to the opposite of autostart, unless that is already so. */
    void setAutostarts(bool autostart);

    /**
     * With "OnlyShowIn" given, whether it names environment; otherwise, with "NotShowIn" given, whether
     * it does not; otherwise true. Names compare exactly.
     */
    bool checkAllowedEnvironment(const QString &environment) const;
    /** Whether the entry's "X-VYN-autostart-condition" holds (isStartConditionMet()). */
    bool checkStartCondition() const;
    /**
     * Whether a condition "file:group:key:default" holds: the boolean key of that group in the named
     * configuration file (cascading over the configuration directories, without the global settings),
     * or the default (true exactly when it reads "true" in any case) when the key is absent. An empty or
     * malformed condition (fewer than four parts, an empty file or key) holds.
     */
    static bool isStartConditionMet(const QString &condition);
    /**
     * Whether the user has an entry of that name (without ".desktop") in the writable "autostart/"
     * directory. This looks at the file only: no message bus or running service is consulted.
     */
    static bool isServiceRegistered(const QString &entryName);

    /** "Exec"; empty when absent. */
    QString command() const;
    void setCommand(const QString &command);
    /** The localised "Name"; empty when absent. */
    QString visibleName() const;
    void setVisibleName(const QString &name);
    /** "TryExec" as a path; empty when absent. */
    QString commandToCheck() const;
    void setCommandToCheck(const QString &exec);
    /** "X-VYN-autostart-phase": "0" or "BaseDesktop", "1" or "DesktopServices"; anything else Applications. */
    StartPhase startPhase() const;
    void setStartPhase(StartPhase phase);

    /** "OnlyShowIn"; empty when absent. */
    QStringList allowedEnvironments() const;
    void setAllowedEnvironments(const QStringList &environments);
    /** Appends environment unless it is listed already. */
    void addToAllowedEnvironments(const QString &environment);
    /** Removes the first occurrence of environment. */
    void removeFromAllowedEnvironments(const QString &environment);
    /** "NotShowIn"; empty when absent. */
    QStringList excludedEnvironments() const;
    void setExcludedEnvironments(const QStringList &environments);
    void addToExcludedEnvironments(const QString &environment);
    void removeFromExcludedEnvironments(const QString &environment);

    /** "X-VYN-autostart-after": the entry this one starts after; empty when absent. */
    QString startAfter() const;

private:
    std::unique_ptr<VAutostartPrivate> const d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VAutostart::Conditions)

#endif
