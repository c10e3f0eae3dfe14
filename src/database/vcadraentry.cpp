// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Base of every stored record: common fields, framing and the default answers.
#include "vcadraentry.h"
#include "vcadraentry_p.h"
#include "vcadrastream_p.h"

#include <QIODevice>

// Gives stored records their common fields and default answers, and a public wrapper that forwards
// to them. Calls on VCadraEntry go through d_ptr to virtual functions that a concrete record can
// override, or yield a neutral value when d_ptr is null. save() writes kind, then path; the
// reading constructor takes only the path, so the kind must be consumed first.
VCadraEntryPrivate::VCadraEntryPrivate(const QString &entryPath)
    : path(entryPath)
{
}

VCadraEntryPrivate::VCadraEntryPrivate(QDataStream &in, int entryOffset)
    : offset(entryOffset)
{
    VCadraStream::readString(in, path);
}

VCadraEntryPrivate::~VCadraEntryPrivate() = default;

void VCadraEntryPrivate::save(QDataStream &out)
{
    // When VCadraFactory::save() uses several threads, out is a buffer for one record, so this
    // gives 0 until the factory stores the final position.
    offset = int(out.device()->pos());
    out << qint32(cadraType()) << path;
}

bool VCadraEntryPrivate::isType(VCadraType t) const
{
    return t == TypeEntry;
}

VCadraType VCadraEntryPrivate::cadraType() const
{
    return TypeEntry;
}

bool VCadraEntryPrivate::isValid() const
{
    // VCadraFactory::readEntry() deletes a record that fails this test and reports corruption.
    return !name().isEmpty();
}

QVariant VCadraEntryPrivate::property(const QString &) const
{
    return QVariant();
}

QStringList VCadraEntryPrivate::propertyNames() const
{
    return QStringList();
}

QString VCadraEntryPrivate::storageId() const
{
    // VCadraFactory::addEntry() uses this as its key, so without an override a later record of the
    // same name replaces the earlier one.
    return name();
}

VCadraEntry::VCadraEntry() = default;

// dd must come from new, because the unique_ptr deletes it.
VCadraEntry::VCadraEntry(VCadraEntryPrivate &dd)
    : d_ptr(&dd)
{
}

// Defined here because deleting d_ptr needs the complete VCadraEntryPrivate, which the public
// header only declares.
VCadraEntry::~VCadraEntry() = default;

bool VCadraEntry::isType(VCadraType t) const
{
    return d_ptr && d_ptr->isType(t);
}

VCadraType VCadraEntry::cadraType() const
{
    return d_ptr ? d_ptr->cadraType() : TypeEntry;
}

QString VCadraEntry::entryPath() const
{
    return d_ptr ? d_ptr->path : QString();
}

QString VCadraEntry::storageId() const
{
    return d_ptr ? d_ptr->storageId() : QString();
}

QString VCadraEntry::name() const
{
    return d_ptr ? d_ptr->name() : QString();
}

int VCadraEntry::offset() const
{
    return d_ptr ? d_ptr->offset : 0;
}

bool VCadraEntry::isDeleted() const
{
    return d_ptr && d_ptr->deleted;
}

void VCadraEntry::setDeleted(bool deleted)
{
    if (d_ptr)
        d_ptr->deleted = deleted;
}

bool VCadraEntry::isValid() const
{
    return d_ptr && d_ptr->isValid();
}

bool VCadraEntry::isSeparator() const
{
    return !d_ptr || d_ptr->isType(TypeServiceSeparator);
}

QVariant VCadraEntry::property(const QString &name) const
{
    return d_ptr ? d_ptr->property(name) : QVariant();
}

QStringList VCadraEntry::propertyNames() const
{
    return d_ptr ? d_ptr->propertyNames() : QStringList();
}
