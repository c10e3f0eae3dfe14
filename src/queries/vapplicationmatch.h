// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// One application found by a text search, with the field and the kind of match that ranked it.
#ifndef VAPPLICATIONMATCH_H
#define VAPPLICATIONMATCH_H

#include "vservice.h"
#include "vservice_export.h"

#include <QList>
#include <QSharedDataPointer>
#include <QString>

class VApplicationMatchPrivate;

class VSERVICE_EXPORT VApplicationMatch
{
public:
    typedef QList<VApplicationMatch> List;

    // The fields a search looks at, in the order they rank; GenericName, Keywords and FullName
    // (X-GNOME-FullName) rank alike.
    enum Field {
        Name = 0,
        GenericName = 1,
        Keywords = 2,
        FullName = 3,
        Exec = 4,
        Comment = 5,
    };
    // How a query token met a token of the field: equal to it, as its start, or inside it.
    enum Kind {
        Exact = 0,
        Prefix = 1,
        Substring = 2,
    };

    // No service, field Name, kind Exact.
    VApplicationMatch();
    VApplicationMatch(const VService::Ptr &service, Field field, Kind kind);
    VApplicationMatch(const VApplicationMatch &other);
    VApplicationMatch &operator=(const VApplicationMatch &other);
    ~VApplicationMatch();

    // The application found; null for a default-constructed match.
    VService::Ptr service() const;
    // Where the query's weakest token matched: this decided the application's place.
    Field field() const;
    Kind kind() const;

    // "Name", "GenericName", "Keywords", "FullName", "Exec" or "Comment".
    static QString fieldName(Field field);
    // "exact", "prefix" or "substring".
    static QString kindName(Kind kind);

private:
    QSharedDataPointer<VApplicationMatchPrivate> d;
};

#endif
