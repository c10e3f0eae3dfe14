// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// One application found by a text search, with the field and the kind of match that ranked it.
#include "vapplicationmatch.h"

#include <QSharedData>

// Keeps a search result as shared data: the service, and the field and kind of match that were
// given for it. The values are set once in the constructor and only read afterwards, while two
// static functions turn the enum values into text.
class VApplicationMatchPrivate : public QSharedData
{
public:
    VService::Ptr service;
    VApplicationMatch::Field field = VApplicationMatch::Name;
    VApplicationMatch::Kind kind = VApplicationMatch::Exact;
};

// Allocates data even for an empty match, so the accessors can read through d; service() is then
// null, with Name and Exact as mere placeholders.
VApplicationMatch::VApplicationMatch()
    : d(new VApplicationMatchPrivate)
{
}

VApplicationMatch::VApplicationMatch(const VService::Ptr &service, Field field, Kind kind)
    : d(new VApplicationMatchPrivate)
{
    d->service = service;
    d->field = field;
    d->kind = kind;
}

VApplicationMatch::VApplicationMatch(const VApplicationMatch &other) = default;
VApplicationMatch &VApplicationMatch::operator=(const VApplicationMatch &other) = default;
VApplicationMatch::~VApplicationMatch() = default;

VService::Ptr VApplicationMatch::service() const
{
    return d->service;
}

VApplicationMatch::Field VApplicationMatch::field() const
{
    return d->field;
}

VApplicationMatch::Kind VApplicationMatch::kind() const
{
    return d->kind;
}

QString VApplicationMatch::fieldName(Field field)
{
    // Without a default case, compilers can warn when an enumerator is added but not handled here.
    switch (field) {
    case Name:
        return QStringLiteral("Name");
    case GenericName:
        return QStringLiteral("GenericName");
    case Keywords:
        return QStringLiteral("Keywords");
    case FullName:
        return QStringLiteral("FullName");
    case Exec:
        return QStringLiteral("Exec");
    case Comment:
        return QStringLiteral("Comment");
    }
    // Reached only by a value outside the listed enumerators, which gives a null string.
    return QString();
}

QString VApplicationMatch::kindName(Kind kind)
{
    switch (kind) {
    case Exact:
        return QStringLiteral("exact");
    case Prefix:
        return QStringLiteral("prefix");
    case Substring:
        return QStringLiteral("substring");
    }
    return QString();
}
