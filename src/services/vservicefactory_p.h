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
    // The records of the offer run of the type whose entry is at serviceTypeOffset, which starts
    // serviceOffersOffset bytes into the offer list, leaving the stream where it was; none for a
    // negative serviceOffersOffset. With testedServiceOffset, the walk stops at that service's
    // record and *found says whether it met it. False for a damaged run, which is reported.
    bool readOffers(const VServiceFactory *q, int serviceTypeOffset, int serviceOffersOffset, QVector<OfferRecord> *records,
                    int testedServiceOffset = 0, bool *found = nullptr) const;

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
