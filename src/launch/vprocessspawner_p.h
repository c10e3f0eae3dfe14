// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Starting a program from an argument vector, without a shell, as a process of its own.
// Private: not installed, may change without notice.
#ifndef VPROCESSSPAWNER_P_H
#define VPROCESSSPAWNER_P_H

#include "vservice_export.h"

#include <QString>
#include <QStringList>

struct VSpawnRequest {
    // argv[0] is the program: an absolute path, or a name looked up in the PATH of environment.
    QStringList argv;
    // Empty: the caller's working directory.
    QString workingDirectory;
    // The child's whole environment, as NAME=value.
    QStringList environment;
    // Whether to wait until the program has ended; otherwise it is detached.
    bool wait = false;
};

namespace VProcessSpawner
{
// The absolute path of an executable program: name itself when it holds a '/', otherwise the
// first match in the PATH found in environment (the caller's PATH when there is none); empty
// when there is no executable file of that name.
QString findProgram(const QString &name, const QStringList &environment);

// Starts the program in a session of its own, with only descriptors 0-2 open, every signal
// unblocked and at its default action, and nice value 0 where the system allows it. A detached
// program is not our child, so it never becomes a zombie of ours. Returns its process id, or
// -1 with the reason in *error (a program that cannot be executed is reported here, not after).
// With wait, returns once the program has ended, its exit status in *exitStatus (-1 when killed).
qint64 spawn(const VSpawnRequest &request, QString *error, int *exitStatus = nullptr);
} // namespace VProcessSpawner

#endif
