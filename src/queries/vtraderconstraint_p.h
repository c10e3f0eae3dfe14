// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Verdicts of constraint trees on services and plugins, and the list filters built on them.
// Private: not installed, may change without notice.
#ifndef VTRADERCONSTRAINT_P_H
#define VTRADERCONSTRAINT_P_H

#include "vplugininfo.h"
#include "vservice.h"
#include "vtraderparsetree_p.h"

namespace VTraderParse
{
// 1 when service satisfies tree, 0 when not, -1 when evaluation fails; "max" and "min" range
// over offers. A null tree is satisfied.
int matchesConstraint(const ParseTreeBase::Ptr &tree, const VService::Ptr &service, const VService::List &offers);
// The same for a plugin among plugins; an invalid plugin has no properties.
int matchesConstraint(const ParseTreeBase::Ptr &tree, const VPluginInfo &plugin, const QList<VPluginInfo> &offers);

// Keeps, in order, the services whose verdict is 1; "max" and "min" see the list as it was.
void applyConstraintTree(VService::List &list, const ParseTreeBase::Ptr &tree);
// Keeps, in order, the plugins whose verdict is 1; "max" and "min" see the list as it shrinks.
void applyConstraintTree(QList<VPluginInfo> &list, const ParseTreeBase::Ptr &tree);
} // namespace VTraderParse

#endif
