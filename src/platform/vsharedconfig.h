// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Reference-counted configurations, one object per thread for each file, mode and location.
#ifndef VSHAREDCONFIG_H
#define VSHAREDCONFIG_H

#include "vconfig.h"
#include "vservice_export.h"

#include <QExplicitlySharedDataPointer>
#include <QSharedData>

/**
 * A VConfig shared by reference count. openConfig() hands every caller on one thread the same object for
 * the same file, open flags and location while any reference to it lives, so changes made through one
 * reference are seen through all the others.
 */
class VSERVICE_EXPORT VSharedConfig : public VConfig, public QSharedData
{
public:
    using Ptr = QExplicitlySharedDataPointer<VSharedConfig>;

    /**
     * The shared configuration for these arguments on the calling thread. An empty file name is the
     * application's own configuration "<application name>rc", which with the default flags includes the
     * global settings file "vdeglobals". Never null.
     */
    static Ptr openConfig(const QString &fileName = QString(), OpenFlags mode = FullConfig,
                          QStandardPaths::StandardLocation type = QStandardPaths::GenericConfigLocation);

    ~VSharedConfig() override;

private:
    VSharedConfig(const QString &fileName, OpenFlags mode, QStandardPaths::StandardLocation type);
};

#endif
