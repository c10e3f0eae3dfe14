// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// State of VServiceFactory beyond its base section: the three extra dictionaries and the offer list.
// Private: not installed, may change without notice.
#ifndef VSERVICEFACTORY_P_H
#define VSERVICEFACTORY_P_H

#include "vcadradict.h"

#include <QVector>

#include <memory>

class VServiceFactory;

class VServiceFactoryPrivate
{
public:
    struct OfferRecord;
    // Hands the records of the offer run of the type whose entry is at serviceTypeOffset, which
    // starts serviceOffersOffset bytes into the offer list, to visit(record) until it returns
    // false, leaving the stream where it was; none for a negative serviceOffersOffset. False
    // for a damaged run, which is reported.
    template<typename Visit>
    bool walkOffers(const VServiceFactory *q, int serviceTypeOffset, int serviceOffersOffset, Visit visit) const;
    // Every record of the run, in stored order; none for a damaged run.
    bool readOffers(const VServiceFactory *q, int serviceTypeOffset, int serviceOffersOffset, QVector<OfferRecord> *records) const;

    // Absolute stream positions, as stored in the section header; 0 while none is known.
    int offerListOffset = 0;
    int nameDictOffset = 0;
    int relNameDictOffset = 0;
    int menuIdDictOffset = 0;
    // Keyed by desktop entry name, by entry path and by menu id; null until read or created.
    std::unique_ptr<VCadraDict> nameDict;
    std::unique_ptr<VCadraDict> relNameDict;
    std::unique_ptr<VCadraDict> menuIdDict;
};

#endif
