// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// What a start operation would have handed to a process launcher, made observable.
// Private: not installed, may change without notice.
#ifndef VTOOLINVOCATION_P_H
#define VTOOLINVOCATION_P_H

#include "vtoolinvocation.h"

#include <functional>

// One request to start something: the operation, the program or service, its arguments (or
// URLs), and the working directory and environment of a terminal start.
struct VLaunchRequest {
    QByteArray function;
    QString program;
    QStringList arguments;
    QString workdir;
    QStringList envs;
};

class VToolInvocationPrivate
{
public:
    using LaunchObserver = std::function<void(const VLaunchRequest &)>;
    // Receives every request that reaches a start operation on the main thread; an empty
    // observer switches it off. Requests are also traced on the "vf.service.services" category.
    static void setLaunchObserver(const LaunchObserver &observer);
    static void report(const VLaunchRequest &request);
};

#endif
