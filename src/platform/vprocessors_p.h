// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// How many threads a build may put on a piece of work.
// Private: not installed, may change without notice.
#ifndef VPROCESSORS_P_H
#define VPROCESSORS_P_H

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <thread>

// The processors this process may run on: its affinity mask, as taskset or a container's cpuset
// sets it, rather than every processor of the machine. At least 1.
inline int vusableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// Threads, the caller's included, for items pieces of work of which each thread should get at
// least perThread: starting a thread costs more than a few small pieces, so a small input stays
// on the caller's thread. At most the usable processors and at most cap.
inline int vworkerThreads(size_t items, size_t perThread, int cap = 16)
{
    const size_t byWork = items / std::max<size_t>(perThread, 1);
    return int(std::max<size_t>(1, std::min<size_t>({byWork, size_t(vusableProcessors()), size_t(std::max(cap, 1))})));
}

#endif
