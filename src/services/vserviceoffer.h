// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// One service offered for a service type or MIME type, with the numbers that rank it.
#ifndef VSERVICEOFFER_H
#define VSERVICEOFFER_H

#include "vservice.h"
#include "vservice_export.h"

#include <QList>

#include <memory>

class QDebug;
class VServiceOfferPrivate;

class VSERVICE_EXPORT VServiceOffer
{
public:
    typedef QList<VServiceOffer> List;

    // An invalid offer: preference -1, level 0, not allowed as default, no service.
    VServiceOffer();
    VServiceOffer(const VServiceOffer &other);
    VServiceOffer(const VService::Ptr &service, int pref, int mimeTypeInheritanceLevel, bool allowAsDefault);
    // The same with allowAsDefault true.
    VServiceOffer(const VService::Ptr &service, int pref, int mimeTypeInheritanceLevel);
    ~VServiceOffer();

    VServiceOffer &operator=(const VServiceOffer &other);

    // True when this offer ranks before other: lower inheritance level first, then offers
    // allowed as default, then higher preference. Use it with a stable sort.
    bool operator<(const VServiceOffer &other) const;

    bool allowAsDefault() const;
    int preference() const;
    void setPreference(int pref);
    int mimeTypeInheritanceLevel() const;
    void setMimeTypeInheritanceLevel(int level);
    // The service offered; null for a default-constructed offer.
    VService::Ptr service() const;
    // True when the preference is 0 or more.
    bool isValid() const;

private:
    std::unique_ptr<VServiceOfferPrivate> const d;
};

// Writes the service's storage id, the preference and, above level 0, the inheritance level.
VSERVICE_EXPORT QDebug operator<<(QDebug dbg, const VServiceOffer &offer);

#endif
