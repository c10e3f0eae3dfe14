// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Why a type's applications rank as they do: the offers of one type, worked out again with the
// builder's own code and the notes it takes of every source.
#ifndef VOFFEREXPLANATION_H
#define VOFFEREXPLANATION_H

#include "vservice_export.h"

#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

class VOfferExplanationPrivate;

class VSERVICE_EXPORT VOfferExplanation
{
public:
    typedef QList<VOfferExplanation> List;

    VOfferExplanation();
    VOfferExplanation(const VOfferExplanation &other);
    VOfferExplanation &operator=(const VOfferExplanation &other);
    ~VOfferExplanation();

    // Every application considered for the MIME type or service type: the offers best first,
    // as a build stores them, then the applications dropped. Computed by building a database in
    // a temporary directory; empty when the type is unknown, nothing is considered for it, or the
    // build fails.
    static List explain(const QString &typeName);

    QString storageId() const;
    // False for an application dropped from the type.
    bool isOffered() const;
    // The offer's numbers; -1, 0 and false for a dropped application.
    int preference() const;
    int inheritanceLevel() const;
    bool allowAsDefault() const;
    // What set its place, in the order the build met it: each source that offered, raised,
    // inherited or removed it, and for a dropped one, why.
    QStringList reasons() const;

private:
    QSharedDataPointer<VOfferExplanationPrivate> d;
};

#endif
