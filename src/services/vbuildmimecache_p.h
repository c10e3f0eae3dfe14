// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The MIME database's answers a build asks for, read on a helper thread while the build walks its files.
// Private: not installed, may change without notice.
#ifndef VBUILDMIMECACHE_P_H
#define VBUILDMIMECACHE_P_H

#include <QHash>
#include <QList>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <QStringList>

#include <memory>
#include <thread>

// Every lookup in the MIME database takes its lock and searches its tables, and a build asks for
// the same few hundred names many thousand times; its first use also loads the database. Both are
// done once, for every type the database knows, on a thread started with the cache, so that the
// offer collection finds them ready. An alias, or a name the database does not list, is asked
// when it comes, and kept: every answer is the database's own.
class VBuildMimeCache
{
public:
    VBuildMimeCache();
    ~VBuildMimeCache();

    // The type of a name or alias, as QMimeDatabase::mimeTypeForName() gives it.
    const QMimeType &type(const QString &name);
    // The canonical name, empty for a name the database does not know.
    QString canonicalName(const QString &name) { return type(name).name(); }
    // The direct parents of a type, as QMimeType::parentMimeTypes() gives them (for a type the
    // database does not know, application/octet-stream).
    const QStringList &parents(const QMimeType &type);
    // The canonical names of every ancestor of a type, direct or not.
    const QStringList &ancestors(const QMimeType &type);
    // Every type of the database.
    const QList<QMimeType> &allTypes();

    // Starts reading, for the next build on this thread, before it knows whether it will need
    // the answers: a rebuild that finds an association file changed needs them only once it has
    // checked the last database, and would wait for them then. takeAhead() hands that cache over,
    // or a new one when none was started; dropAhead() forgets one no build took.
    static void startAhead();
    static std::unique_ptr<VBuildMimeCache> takeAhead();
    static void dropAhead();

private:
    Q_DISABLE_COPY(VBuildMimeCache)
    void fill();
    void wait();

    QMimeDatabase m_db;
    std::thread m_filling;
    QList<QMimeType> m_all;
    QHash<QString, QMimeType> m_types;
    QHash<QString, QStringList> m_parents;
    QHash<QString, QStringList> m_ancestors;
};

#endif
