// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Administrator restrictions on control modules.
#ifndef VAUTHORIZED_H
#define VAUTHORIZED_H

#include "vservice_export.h"

#include <QString>
#include <QStringList>

/**
 * Restrictions an administrator sets in the system configuration.
 *
 * A control module is locked by an entry in the group "VYN Control Module Restrictions" of the system-wide
 * global settings file "vdeglobals" in any directory of XDG_CONFIG_DIRS (for example /etc/xdg/vdeglobals):
 * the key is the module's menu id (its desktop file name, such as "org.vyn.printers.desktop") and the value
 * false locks it:
 *
 *     [VYN Control Module Restrictions]
 *     org.vyn.printers.desktop=false
 *
 * The user's own configuration is not consulted, so a user cannot lift a lock. A more important system
 * directory wins over a less important one. Everything is unlocked by default. The files are read again
 * when one of them changes.
 */
namespace VAuthorized
{
/** False when the administrator has locked the control module with that menu id; true otherwise. */
VSERVICE_EXPORT bool authorizeControlModule(const QString &menuId);
/** The menu ids of the list that are not locked, in list order. */
VSERVICE_EXPORT QStringList authorizeControlModules(const QStringList &menuIds);
}

#endif
