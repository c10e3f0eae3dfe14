// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Plugin queries over the plugin loader and the constraint language.
#include "vplugintrader.h"

#include "vpluginloader.h"
#include "vtraderconstraint_p.h"
#include "vtraderparse_p.h"

#include <QJsonObject>

// Finds plugins through the plugin loader and filters them in two stages. The service type is
// tested on the raw metadata while the loader searches; the matches are then wrapped as
// VPluginInfo objects and the constraint is applied to that list.
VPluginTrader *VPluginTrader::self()
{
    static VPluginTrader trader;
    return &trader;
}

VPluginTrader::VPluginTrader() = default;
VPluginTrader::~VPluginTrader() = default;

// A match in any one of three places is enough: the declared types, then two top-level keys. An
// absent key converts to an empty list.
static bool implementsServiceType(const VPluginMetaData &md, const QString &serviceType)
{
    const QStringList declared = md.serviceTypes();
    if (!declared.isEmpty() && declared.contains(serviceType))
        return true;
    // Old-style metadata names its types at the top level.
    const QJsonObject raw = md.rawData();
    const QStringList flat = raw.value(QLatin1String("X-VYN-ServiceTypes")).toVariant().toStringList();
    if (!flat.isEmpty() && flat.contains(serviceType))
        return true;
    return raw.value(QLatin1String("ServiceTypes")).toVariant().toStringList().contains(serviceType);
}

QList<VPluginInfo> VPluginTrader::query(const QString &subDirectory, const QString &serviceType, const QString &constraint)
{
    VPluginLoader::MetaDataFilter filter;
    // Runs before fromMetaData() converts flat metadata, which is why the test must understand
    // flat keys itself.
    if (!serviceType.isEmpty())
        filter = [serviceType](const VPluginMetaData &md) { return implementsServiceType(md, serviceType); };
    QList<VPluginInfo> list = VPluginInfo::fromMetaData(VPluginLoader::findPlugins(subDirectory, filter));
    applyConstraints(list, constraint);
    return list;
}

void VPluginTrader::applyConstraints(QList<VPluginInfo> &lst, const QString &constraint)
{
    if (lst.isEmpty() || constraint.isEmpty())
        return;
    const VTraderParse::ParseTreeBase::Ptr tree = VTraderParse::parseConstraint(constraint);
    // A constraint that cannot be parsed matches nothing, whereas an empty one keeps everything.
    if (!tree) {
        lst.clear();
        return;
    }
    VTraderParse::applyConstraintTree(lst, tree);
}
