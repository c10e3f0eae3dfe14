// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// State of the service type section: the table of declared property types.
// Private: not installed, may change without notice.
#ifndef VSERVICETYPEFACTORY_P_H
#define VSERVICETYPEFACTORY_P_H

#include "vservicetypefactory.h"

#include <QMap>
#include <QString>

class VServiceTypeFactoryPrivate
{
public:
    // Property name -> value type id as the file stores it (vmetatypeids_p.h), the union of every
    // service type's definitions.
    QMap<QString, int> propertyTypes;
    // Whether the access object was building when the factory was made; asked once, because the
    // access object may already be half destroyed when its factories are deleted.
    bool building = false;
};

namespace VServiceTypeFormat
{
// The property type table is kept in the section header; no real installation declares
// anywhere near this many properties, so a larger count is damage.
constexpr int MaxPropertyTypes = 1024;
// One table pair: a QString (at least its count) and a qint32 type.
constexpr int MinPropertyTypeBytes = 4 + 4;
} // namespace VServiceTypeFormat

#endif
