// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// What menu processing asks of the build that runs it; the builder implements it.
#ifndef VBUILDCADRAINTERFACE_H
#define VBUILDCADRAINTERFACE_H

#include "vservice_export.h"

#include <QExplicitlySharedDataPointer>
#include <QString>

class VService;

// What menu processing may ask of the builder while it reads application directories.
class VSERVICE_EXPORT VBuildCadraInterface
{
public:
    virtual ~VBuildCadraInterface();
    // The service for a desktop file (an absolute path, or one relative to the current resource
    // directory), also reused from the previous database; null when the file yields none.
    virtual QExplicitlySharedDataPointer<VService> createService(const QString &path) = 0;
};

#endif
