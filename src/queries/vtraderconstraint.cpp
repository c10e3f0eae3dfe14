// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Services and plugins as candidates of constraint evaluation.
#include "vtraderconstraint_p.h"

#include <algorithm>

namespace VTraderParse
{
namespace
{
// Borrows the service and the list by reference, so it must not outlive them; matchesConstraint
// builds it as a temporary for one evaluation.
class ServiceCandidates : public CandidateProperties
{
public:
    ServiceCandidates(const VService::Ptr &service, const VService::List &offers)
        : m_service(service)
        , m_offers(offers)
    {
    }
    QVariant property(const QString &name) const override { return m_service ? m_service->property(name) : QVariant(); }
    QVariantList allValues(const QString &name) const override
    {
        QVariantList values;
        if (!m_service)
            return values;
        values.reserve(m_offers.size());
        // A null element still adds an invalid QVariant, giving one value per offer;
        // PluginCandidates skips invalid elements instead.
        for (const VService::Ptr &s : m_offers)
            values.append(s ? s->property(name) : QVariant());
        return values;
    }

private:
    const VService::Ptr &m_service;
    const VService::List &m_offers;
};

class PluginCandidates : public CandidateProperties
{
public:
    PluginCandidates(const VPluginInfo &plugin, const QList<VPluginInfo> &offers)
        : m_plugin(plugin)
        , m_offers(offers)
    {
    }
    QVariant property(const QString &name) const override { return m_plugin.isValid() ? m_plugin.property(name) : QVariant(); }
    QVariantList allValues(const QString &name) const override
    {
        QVariantList values;
        if (!m_plugin.isValid())
            return values;
        for (const VPluginInfo &p : m_offers) {
            if (p.isValid())
                values.append(p.property(name));
        }
        return values;
    }

private:
    const VPluginInfo &m_plugin;
    const QList<VPluginInfo> &m_offers;
};
} // namespace

int matchesConstraint(const ParseTreeBase::Ptr &tree, const VService::Ptr &service, const VService::List &offers)
{
    // The raw pointer selects the overload that takes CandidateProperties, which both public
    // variants share.
    return matchesConstraint(tree.data(), ServiceCandidates(service, offers));
}

int matchesConstraint(const ParseTreeBase::Ptr &tree, const VPluginInfo &plugin, const QList<VPluginInfo> &offers)
{
    return matchesConstraint(tree.data(), PluginCandidates(plugin, offers));
}

void applyConstraintTree(VService::List &list, const ParseTreeBase::Ptr &tree)
{
    // This copy stays unchanged while kept grows, so a verdict does not depend on which services
    // were rejected earlier.
    const VService::List offers = list;
    VService::List kept;
    kept.reserve(offers.size());
    for (const VService::Ptr &s : offers) {
        // Compared with 1 because a failed evaluation gives -1, which a plain truth test would
        // keep.
        if (matchesConstraint(tree, s, offers) == 1)
            kept.append(s);
    }
    list = kept;
}

void applyConstraintTree(QList<VPluginInfo> &list, const ParseTreeBase::Ptr &tree)
{
    // Filters in place and passes the shrinking list as the offers, so order matters: if the first
    // of three plugins is erased, the second is judged among two. The iterator returned by erase
    // already points at the next plugin, hence no increment there.
    for (auto it = list.begin(); it != list.end();) {
        if (matchesConstraint(tree, *it, list) == 1)
            ++it;
        else
            it = list.erase(it);
    }
}
} // namespace VTraderParse
