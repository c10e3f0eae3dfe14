// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// One shared configuration object per thread for each file, mode and location.

#include "vsharedconfig.h"

#include <QMutex>
#include <QThread>

#include <vector>

namespace
{
struct CacheEntry {
    VSharedConfig *config;
    QThread *thread;
    QString name;
    VConfig::OpenFlags mode;
    QStandardPaths::StandardLocation type;
};

// Objects register here while they live; the list itself holds no reference, so a configuration goes
// away with its last user. A process-wide list (rather than a thread-local one) lets an object be
// released on any thread.
struct Cache {
    QMutex mutex;
    std::vector<CacheEntry> entries;
};
Q_GLOBAL_STATIC(Cache, sharedConfigCache)
}

VSharedConfig::VSharedConfig(const QString &fileName, OpenFlags mode, QStandardPaths::StandardLocation type)
    : VConfig(fileName, mode, type)
{
}

VSharedConfig::~VSharedConfig()
{
    Cache *cache = sharedConfigCache();
    if (!cache)
        return;
    QMutexLocker lock(&cache->mutex);
    for (auto it = cache->entries.begin(); it != cache->entries.end(); ++it) {
        if (it->config == this) {
            cache->entries.erase(it);
            break;
        }
    }
}

VSharedConfig::Ptr VSharedConfig::openConfig(const QString &fileName, OpenFlags mode, QStandardPaths::StandardLocation type)
{
    Cache *cache = sharedConfigCache();
    QThread *thread = QThread::currentThread();
    if (cache) {
        QMutexLocker lock(&cache->mutex);
        for (const CacheEntry &e : cache->entries) {
            if (e.thread != thread || e.name != fileName || e.mode != mode || e.type != type)
                continue;
            // The last reference may be going away on another thread right now; only take a live object.
            int count = e.config->ref.loadAcquire();
            while (count > 0) {
                if (e.config->ref.testAndSetOrdered(count, count + 1)) {
                    Ptr ptr(e.config);
                    e.config->ref.deref();
                    return ptr;
                }
                count = e.config->ref.loadAcquire();
            }
        }
    }
    Ptr ptr(new VSharedConfig(fileName, mode, type));
    if (cache) {
        QMutexLocker lock(&cache->mutex);
        cache->entries.push_back(CacheEntry{ptr.data(), thread, fileName, mode, type});
    }
    return ptr;
}
