// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Common fields and the serialisation contract shared by every stored record.
// Private: not installed, may change without notice.
#ifndef VCADRAENTRY_P_H
#define VCADRAENTRY_P_H

#include "vcadraentry.h"

#include <QDataStream>

// Data of a record. Each concrete record derives from this and overrides the operations below;
// the declaration order of the virtual functions is fixed.
class VCadraEntryPrivate
{
public:
    // A new record for the build, not yet stored anywhere.
    explicit VCadraEntryPrivate(const QString &path);
    // Reads the common fields of the record at offset; the stream is positioned just after the
    // kind field. A damaged path leaves the stream's status not Ok: derived readers check it.
    VCadraEntryPrivate(QDataStream &in, int offset);
    virtual ~VCadraEntryPrivate();

    // Records the stream position as the entry's offset, then writes kind and path. Derived
    // classes call this first, so every record starts with the same two fields.
    virtual void save(QDataStream &out);
    virtual bool isType(VCadraType t) const;
    virtual VCadraType cadraType() const;
    virtual bool isValid() const;
    virtual QVariant property(const QString &name) const;
    virtual QStringList propertyNames() const;
    virtual QString name() const = 0;
    virtual QString storageId() const;

    int offset = 0;
    bool deleted = false;
    QString path;

private:
    Q_DISABLE_COPY(VCadraEntryPrivate)
};

#endif
