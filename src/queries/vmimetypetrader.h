// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Which services handle a MIME type, in the order the database ranks them.
#ifndef VMIMETYPETRADER_H
#define VMIMETYPETRADER_H

#include "vservice.h"
#include "vservice_export.h"
#include "vserviceoffer.h"

#include <QString>

/**
 * Answers from the offers the database stores for a MIME type, narrowed to the services that also
 * implement a generic service type (normally "Application") and are shown in the current desktop.
 * Aliases reach their canonical type; "x-scheme-handler/" names are accepted as they are. May be
 * called from any thread.
 */
class VSERVICE_EXPORT VMimeTypeTrader
{
public:
    // The process-wide trader.
    static VMimeTypeTrader *self();

    // The services for mimeType that implement genericServiceType and satisfy constraint, best
    // first; empty (with a warning) for an unknown MIME type.
    VService::List query(const QString &mimeType, const QString &genericServiceType = QStringLiteral("Application"),
                         const QString &constraint = QString()) const;
    // The best service for mimeType when it may be used as default; null otherwise.
    VService::Ptr preferredService(const QString &mimeType, const QString &genericServiceType = QStringLiteral("Application"));

    // Keeps, in order, the offers whose service implements genericServiceType and is shown in the
    // current desktop; leaves the list alone (with a warning) when that type is unknown.
    static void filterMimeTypeOffers(VServiceOffer::List &list, const QString &genericServiceType);
    static void filterMimeTypeOffers(VService::List &list, const QString &genericServiceType);

    // Whether the queries take mimeType: a type the MIME database knows (by its name or an alias)
    // or a URL scheme handler ("x-scheme-handler/..."). Answered from the service database where
    // it can be.
    static bool isKnownMimeType(const QString &mimeType);

    ~VMimeTypeTrader();

private:
    VMimeTypeTrader();
    Q_DISABLE_COPY(VMimeTypeTrader)
};

#endif
