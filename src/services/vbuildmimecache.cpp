// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The MIME database's answers a build asks for, read on a helper thread while the build walks its files.
#include "vbuildmimecache_p.h"

#include "vprocessors_p.h"

VBuildMimeCache::VBuildMimeCache()
{
    // On a single processor the thread would only take turns with the build: the answers are
    // then read when first asked for.
    if (vusableProcessors() > 1)
        m_filling = std::thread([this] { fill(); });
    else
        fill();
}

VBuildMimeCache::~VBuildMimeCache()
{
    wait();
}

namespace
{
thread_local std::unique_ptr<VBuildMimeCache> t_ahead;
} // namespace

void VBuildMimeCache::startAhead()
{
    if (!t_ahead)
        t_ahead.reset(new VBuildMimeCache);
}

std::unique_ptr<VBuildMimeCache> VBuildMimeCache::takeAhead()
{
    if (t_ahead)
        return std::move(t_ahead);
    return std::unique_ptr<VBuildMimeCache>(new VBuildMimeCache);
}

void VBuildMimeCache::dropAhead()
{
    t_ahead.reset();
}

void VBuildMimeCache::fill()
{
    // Only this thread touches the tables until wait() has joined it.
    m_all = m_db.allMimeTypes();
    m_types.reserve(m_all.size() * 2);
    for (const QMimeType &type : qAsConst(m_all)) {
        // Asked by name like any other lookup: a name that is also another type's alias gives
        // what the database gives for it. Aliases are asked when they come: listing a type's
        // aliases searches the database's whole alias table, which for every type would cost
        // more than all the rest of this, while the files of a build name only a few aliases.
        m_types.insert(type.name(), m_db.mimeTypeForName(type.name()));
        m_parents.insert(type.name(), type.parentMimeTypes());
        m_ancestors.insert(type.name(), type.allAncestors());
    }
}

void VBuildMimeCache::wait()
{
    if (m_filling.joinable())
        m_filling.join();
}

namespace
{
// The answer kept for key, asked of the database the first time.
template<typename Value, typename Ask>
const Value &kept(QHash<QString, Value> &answers, const QString &key, Ask ask)
{
    auto it = answers.find(key);
    if (it == answers.end())
        it = answers.insert(key, ask());
    return *it;
}
} // namespace

const QMimeType &VBuildMimeCache::type(const QString &name)
{
    wait();
    return kept(m_types, name, [&] { return m_db.mimeTypeForName(name); });
}

const QStringList &VBuildMimeCache::parents(const QMimeType &type)
{
    wait();
    return kept(m_parents, type.name(), [&] { return type.parentMimeTypes(); });
}

const QStringList &VBuildMimeCache::ancestors(const QMimeType &type)
{
    wait();
    return kept(m_ancestors, type.name(), [&] { return type.allAncestors(); });
}

const QList<QMimeType> &VBuildMimeCache::allTypes()
{
    wait();
    return m_all;
}
