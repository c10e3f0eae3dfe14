// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Data of a MIME type entry record.
// Private: not installed, may change without notice.
#ifndef VMIMETYPEFACTORY_P_H
#define VMIMETYPEFACTORY_P_H

#include "vcadraentry_p.h"
#include "vmimetypefactory.h"

class VMimeTypeFactory::MimeTypeEntryPrivate : public VCadraEntryPrivate
{
public:
    MimeTypeEntryPrivate(const QString &file, const QString &name);
    // Reads untrusted bytes: a damaged record leaves the stream's status not Ok and the name empty.
    MimeTypeEntryPrivate(QDataStream &in, int entryOffset);

    void save(QDataStream &out) override;
    bool isType(VCadraType t) const override;
    VCadraType cadraType() const override;
    QString name() const override;

    // Always lower case.
    QString mimeTypeName;
    int offersOffset = -1;
};

// Where the stored offers of a MIME type are, for the queries that read them.
struct VMimeOffersLocation {
    bool known = false; // the MIME database knows the name (aliases resolved), or it is a scheme handler
    int offset = 0;     // the type's entry; 0 when the database has none
    int listOffset = -1; // the start of its offer run; -1 when it has none
};
// Resolves mimeType and finds its entry in the current database. Reports nothing: each query
// words its own warning.
VMimeOffersLocation vlocateMimeOffers(const QString &mimeType);

#endif
