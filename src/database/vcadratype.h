// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The kinds of records and the section ids stored in the service database.
#ifndef VCADRATYPE_H
#define VCADRATYPE_H

// The kind of a stored record; written as the first field of every record. The underlying type is
// fixed, so a kind read from a damaged file is a value like any other.
enum VCadraType : int {
    TypeEntry = 0, // every record is at least a plain entry
    TypeService = 1,
    TypeServiceType = 2,
    TypeMimeTypeEntry = 6,
    TypeServiceGroup = 7,
    TypeServiceSeparator = 10,
};

// The id of a database section, as listed in the file's factory table.
enum VCadraFactoryId : int {
    FactoryService = 1,
    FactoryServiceType = 2,
    FactoryServiceGroup = 3,
    FactoryMimeType = 6,
    // The application search index; readers that do not know it never look it up.
    FactorySearchIndex = 8,
    FactoryCTime = 100,
};

#endif
