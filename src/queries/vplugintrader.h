// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Which plugins of a plugin directory implement a service type and satisfy a constraint.
#ifndef VPLUGINTRADER_H
#define VPLUGINTRADER_H

#include "vplugininfo.h"
#include "vservice_export.h"

#include <QString>

/**
 * Finds plugins without the database, through the plugin loader, and filters them with a
 * constraint of the query language. May be called from any thread.
 */
class VSERVICE_EXPORT VPluginTrader
{
public:
    // The process-wide trader.
    static VPluginTrader *self();

    // The plugins in subDirectory of the plugin paths that implement serviceType (any plugin
    // when it is empty) and satisfy constraint, in the loader's order.
    QList<VPluginInfo> query(const QString &subDirectory, const QString &serviceType = QString(),
                             const QString &constraint = QString());

    // Keeps, in order, the plugins of lst that satisfy constraint. "max" and "min" compare a
    // plugin with those still in the list.
    static void applyConstraints(QList<VPluginInfo> &lst, const QString &constraint);

    ~VPluginTrader();

private:
    VPluginTrader();
    Q_DISABLE_COPY(VPluginTrader)
};

#endif
