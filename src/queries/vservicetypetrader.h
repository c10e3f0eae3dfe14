// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Which services implement a service type, best first, filtered by a constraint.
#ifndef VSERVICETYPETRADER_H
#define VSERVICETYPETRADER_H

#include "vservice.h"
#include "vservice_export.h"
#include "vserviceoffer.h"

#include <QString>

/**
 * Answers from the offers the database stores for a service type, reordered by the user's
 * profile for that type (VServiceTypeProfile) and filtered by a constraint of the query language.
 * An empty constraint filters nothing; a constraint that does not parse empties the result.
 * May be called from any thread.
 */
class VSERVICE_EXPORT VServiceTypeTrader
{
public:
    // The process-wide trader.
    static VServiceTypeTrader *self();

    // The services of serviceType that satisfy constraint, best first; empty when the type is unknown.
    VService::List query(const QString &serviceType, const QString &constraint = QString()) const;
    // The offers of serviceType weighted by the user's profile and sorted; empty when the type is unknown.
    static VServiceOffer::List weightedOffers(const QString &serviceType);
    // The stored offers of serviceType, ignoring any profile, that satisfy constraint.
    VService::List defaultOffers(const QString &serviceType, const QString &constraint = QString()) const;
    // The best offer of serviceType when it may be used as default; null otherwise.
    VService::Ptr preferredService(const QString &serviceType) const;

    // Keeps, in order, the services of lst that satisfy constraint.
    static void applyConstraints(VService::List &lst, const QString &constraint);
    // Whether constraint parses whole (an empty one does); otherwise the parser's message, such
    // as "syntax error", is put in *errorString.
    static bool isValidConstraint(const QString &constraint, QString *errorString = nullptr);

    ~VServiceTypeTrader();

private:
    VServiceTypeTrader();
    Q_DISABLE_COPY(VServiceTypeTrader)
    friend class VServiceTypeTraderSingleton;
};

#endif
