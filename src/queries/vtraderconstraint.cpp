// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Services and plugins as candidates of constraint evaluation.
#include "vtraderconstraint_p.h"

#include <algorithm>
#include <limits>

namespace VTraderParse
{
namespace
{
// Turns a service or a plugin into the named property values that a constraint tree reads, and
// filters lists by the resulting verdicts. Each matchesConstraint overload wraps its candidate and
// the offers in an adapter and passes it to the tree evaluation, which asks for the candidate's
// own property or, for "max" and "min", for the values of the offers. The adapters hold
// references, not copies, so they may be used only while the arguments of the call that builds
// them are alive. The list filters keep a candidate on verdict 1 and drop it on 0 and on -1 alike.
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
        // A null offer adds an invalid value, which the computation of the extrema skips.
        for (const VService::Ptr &s : m_offers)
            values.append(s ? s->property(name) : QVariant());
        return values;
    }

private:
    const VService::Ptr &m_service;
    const VService::List &m_offers;
};

// Plugin metadata is JSON, which has one kind of number: its integral numbers read back as 64-bit
// integers, for which the constraint language has no values. Those that fit are integers, the
// others doubles, as the JSON text meant them; in lists too.
QVariant jsonNumbersAsConstraintValues(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::LongLong: {
        const qlonglong n = v.toLongLong();
        // 42 becomes the integer 42; 3000000000 is above 2147483647 and becomes the double
        // 3000000000.0. Left as a 64-bit integer, either would fail the evaluation in ParseTreeID.
        return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? QVariant(int(n)) : QVariant(double(n));
    }
    case QMetaType::ULongLong: {
        const qulonglong n = v.toULongLong();
        // An unsigned value needs no lower bound; the cast keeps the comparison unsigned.
        return n <= qulonglong(std::numeric_limits<int>::max()) ? QVariant(int(n)) : QVariant(double(n));
    }
    case QMetaType::QVariantList: {
        QVariantList list = v.toList();
        for (QVariant &element : list)
            element = jsonNumbersAsConstraintValues(element);
        return list;
    }
    default:
        return v;
    }
}

class PluginCandidates : public CandidateProperties
{
public:
    PluginCandidates(const VPluginInfo &plugin, const QList<VPluginInfo> &offers)
        : m_plugin(plugin)
        , m_offers(offers)
    {
    }
    QVariant property(const QString &name) const override
    {
        return m_plugin.isValid() ? jsonNumbersAsConstraintValues(m_plugin.property(name)) : QVariant();
    }
    QVariantList allValues(const QString &name) const override
    {
        QVariantList values;
        if (!m_plugin.isValid())
            return values;
        for (const VPluginInfo &p : m_offers) {
            if (p.isValid())
                values.append(jsonNumbersAsConstraintValues(p.property(name)));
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
    return matchesConstraint(tree.data(), ServiceCandidates(service, offers));
}

int matchesConstraint(const ParseTreeBase::Ptr &tree, const VPluginInfo &plugin, const QList<VPluginInfo> &offers)
{
    return matchesConstraint(tree.data(), PluginCandidates(plugin, offers));
}

void applyConstraintTree(VService::List &list, const ParseTreeBase::Ptr &tree)
{
    const VService::List offers = list;
    VService::List kept;
    kept.reserve(offers.size());
    for (const VService::Ptr &s : offers) {
        // A failed evaluation gives -1, which a plain truth test would accept, hence the
        // comparison with 1.
        if (matchesConstraint(tree, s, offers) == 1)
            kept.append(s);
    }
    list = kept;
}

void applyConstraintTree(QList<VPluginInfo> &list, const ParseTreeBase::Ptr &tree)
{
    for (auto it = list.begin(); it != list.end();) {
        // The plugin being judged is still in the list. With values 1, 2 and 4, erasing 1 narrows
        // the range to 2..4, so "max" of 2 becomes -1 instead of about -0.33.
        if (matchesConstraint(tree, *it, list) == 1)
            ++it;
        else
            it = list.erase(it);
    }
}
} // namespace VTraderParse
