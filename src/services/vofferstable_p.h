// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The offers collected per service type and MIME type while a database is built.
// Private: not installed, may change without notice.
#ifndef VOFFERSTABLE_P_H
#define VOFFERSTABLE_P_H

#include "vservice.h"
#include "vserviceoffer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Offers of every type name, in the order they were added, with the services that an
// association file removed for the type.
class OfferTable
{
public:
    struct TypeOffers {
        // In the order they were added.
        QList<VServiceOffer> offers;
        // The services that have an offer in offers, with the position of that offer.
        QHash<VService::Ptr, int> offeredServices;
        // Services removed for this type; they are not inherited into it either.
        QSet<VService::Ptr> removedServices;
    };
    typedef QHash<QString, TypeOffers> Table;

    // Adds the offer, or, when the service is already offered for the type, raises the
    // preference of its offers to the higher of the two.
    void addOffer(const QString &typeName, const VServiceOffer &offer);
    // Drops every offer of a service with the same storage id and remembers the service as removed.
    void removeOffer(const QString &typeName, const VService::Ptr &service);
    // True when removeOffer() removed the service for the type.
    bool isRemoved(const QString &typeName, const VService::Ptr &service) const;
    // The offers of the type in the order they were added; empty when it has none.
    QList<VServiceOffer> offersOf(const QString &typeName) const;

    // The whole table, in no particular order.
    const Table &table() const;
    // Every type name of the table in ascending order, which both passes that write offer lists
    // follow: hash order would differ from one process to the next.
    QStringList typeNames() const;

private:
    Table m_table;
};

#endif
