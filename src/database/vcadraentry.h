// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Base of every record stored in the service database: offset, source path, deleted flag.
#ifndef VCADRAENTRY_H
#define VCADRAENTRY_H

#include "vcadratype.h"
#include "vservice_export.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class VCadraEntryPrivate;

// A record of the database. Entries are reference counted and handed around as Ptr; they
// keep no reference to the stream they were read from, so they outlive their factory.
class VSERVICE_EXPORT VCadraEntry : public QSharedData
{
public:
    typedef QExplicitlySharedDataPointer<VCadraEntry> Ptr;
    typedef QList<Ptr> List;

    // An entry without data: not valid, and a separator.
    VCadraEntry();
    virtual ~VCadraEntry();

    // True for the entry's own kind and for TypeEntry.
    bool isType(VCadraType t) const;
    // The entry's own kind; TypeEntry without data.
    VCadraType cadraType() const;
    // The source file, relative to its resource directory; empty without data.
    QString entryPath() const;
    // The key the entry is stored under; empty without data.
    QString storageId() const;
    // The entry's name; empty without data.
    QString name() const;
    // Position of the record in the database, 0 while it has none.
    int offset() const;
    bool isDeleted() const;
    void setDeleted(bool deleted);
    // False without data, and when the data has no name.
    bool isValid() const;
    // True without data, or for a separator record.
    bool isSeparator() const;
    // An invalid QVariant when the entry has no such property.
    QVariant property(const QString &name) const;
    // The names property() answers for; empty by default.
    QStringList propertyNames() const;

protected:
    // Takes ownership of dd.
    explicit VCadraEntry(VCadraEntryPrivate &dd);

    std::unique_ptr<VCadraEntryPrivate> const d_ptr;

private:
    Q_DISABLE_COPY(VCadraEntry)
    Q_DECLARE_PRIVATE(VCadraEntry)
    friend class VCadraFactory;
    friend class VCadraDict;
};

#endif
