// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes a new service database from the files on disk, reusing what an earlier build parsed.
#ifndef VBUILDCADRA_H
#define VBUILDCADRA_H

#include "vbuildcadrainterface.h"
#include "vcadra.h"
#include "vservice_export.h"

#include <QExplicitlySharedDataPointer>
#include <QString>
#include <QStringList>

#include <memory>

class VService;
class VBuildCadraPrivate;

// One object serves one recreate() call. Every factory created for it is in build mode.
class VSERVICE_EXPORT VBuildCadra : public VCadra, public VBuildCadraInterface
{
    Q_OBJECT
public:
    VBuildCadra();
    ~VBuildCadra() override;

    // Builds and atomically replaces the database; false (old database kept) on failure.
    // An incremental build takes over the entries of unchanged files from the previous database.
    bool recreate(bool incremental = true);
    QExplicitlySharedDataPointer<VService> createService(const QString &path) override;
    bool isBuilding() const override;

    // Print the menu (caption, menu id, file) on standard output instead of writing a database.
    void setMenuTestMode(bool on);
    // Trace what menu processing does with this menu id on standard output; empty: no tracing.
    void setTrackedMenuId(const QString &menuId);
    // Whether the last build's menu processing met the tracked menu id at all; false tells that
    // no menu file's rules reach an application of that id.
    bool trackedMenuIdSeen() const;
    // Parse the application files on all cores ahead of the menu walk. Off by default: a build
    // started in an application's process runs on the caller's thread alone and leaves the
    // process's message handler alone; a builder program of its own may turn it on.
    void setParallelParsing(bool on);
    // Why the last recreate() failed, for a person to act on; empty after success.
    QString errorString() const;

    // Every resource directory the database depends on, existing or not (computed once).
    static QStringList factoryResourceDirs();
    // The single files the database depends on: the MIME association files.
    static QStringList factoryExtraFiles();
    // factoryResourceDirs() without the directories that do not exist or cannot be read.
    static QStringList existingResourceDirs();
    // The change stamp of every copy of file below subdir in the data directories (or of the
    // absolute file itself); 0 when there is none that can be read.
    static quint32 calcResourceHash(const QString &subdir, const QString &file);
    // True when the existing database was built for this environment and may be reused from.
    static bool checkGlobalHeader();
    // The database path (local 8-bit) while a build checks and loads the previous database;
    // null otherwise.
    static const char *cadraPath();
    // True while a build runs on the calling thread; a corruption report must not start another.
    static bool isBuildingInThisThread();

    // The builder's own staleness check: without a header read, only the extra files decide.
    bool needsRebuild();

private:
    Q_DISABLE_COPY(VBuildCadra)
    std::unique_ptr<VBuildCadraPrivate> const bd;
    friend class VBuildCadraPrivate;
    friend class VOfferExplanation;
};

#endif
