// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The state of one application launch.
// Private: not installed, may change without notice.
#ifndef VAPPLICATIONLAUNCHER_P_H
#define VAPPLICATIONLAUNCHER_P_H

#include "vapplicationlauncher.h"

class VApplicationLauncherPrivate
{
public:
    // The outcome of asking the session bus to activate the application.
    enum class BusResult {
        Activated,
        NotActivatable, // no bus, no such name, or the bus cannot start it: Exec is tried
        Failed, // the application answered with an error
    };

    bool fail(const QString &reason);
    QString entryName() const;
    // The Exec value of the action, or of the application.
    QString execValue() const;
    // Whether the action asked for, if any, exists.
    bool hasAction() const;
    bool isDBusActivatable() const;
    BusResult activateOverBus(QString *reason);
    // The programs' environment: ours with the extra variables, and the startup tokens when
    // withTokens (otherwise without the variables that would carry them).
    QStringList environment(bool withTokens) const;

    VService::Ptr service;
    QString requestedEntry; // the name given when no service was found for it
    QString lookupError; // why it was not found
    QString action;
    QList<QUrl> urls;
    QString workingDirectory;
    QStringList extraEnvironment;
    QByteArray activationToken;
    QByteArray startupId;

    QList<qint64> pids;
    QString busName;
    QString error;
};

#endif
