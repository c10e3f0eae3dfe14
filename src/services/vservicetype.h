// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A service type: a kind of service and the typed properties its services may carry.
#ifndef VSERVICETYPE_H
#define VSERVICETYPE_H

#include "vcadraentry.h"
#include "vservice_export.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class QDataStream;
class VDesktopFile;
class VServiceTypePrivate;

class VSERVICE_EXPORT VServiceType : public VCadraEntry
{
public:
    typedef QExplicitlySharedDataPointer<VServiceType> Ptr;
    typedef QList<Ptr> List;
    // The value type of a declared property: QVariant::Type with Qt 5, QMetaType::Type with Qt 6,
    // which has no QVariant::Type; the numbers agree for every type a property file can name.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    typedef QVariant::Type PropertyType;
#else
    typedef QMetaType::Type PropertyType;
#endif

    // Parses a service type file; the entry path is the file's name.
    explicit VServiceType(VDesktopFile *config);
    // Reads the stored record at the stream's position; used by the service type factory.
    VServiceType(QDataStream &stream, int offset);
    ~VServiceType() override;

    // The "Comment" value; empty when absent.
    QString comment() const;
    // True when the type names a parent type ("X-VYN-Derived").
    bool isDerived() const;
    // The parent type's name; empty when the type has none.
    QString parentServiceType() const;
    // True when this type is servTypeName or derives from it, directly or through its parents.
    // An unknown parent or a cycle of parents ends the walk with false.
    bool inherits(const QString &servTypeName) const;
    // The parent type from the database, looked up once and remembered; null when there is none.
    Ptr parentType() const;

    // The value type declared for a property; 0 (QVariant::Invalid, QMetaType::UnknownType) when
    // the type declares none.
    PropertyType propertyDef(const QString &propertyName) const;
    // The declared property names, in key order.
    QStringList propertyDefNames() const;
    QMap<QString, PropertyType> propertyDefs() const;

    // Position of the type's first offer record in the offer list; -1 when it has none.
    int serviceOffersOffset() const;
    void setServiceOffersOffset(int offset);

    // The service type of that name from the database; null when there is none.
    static Ptr serviceType(const QString &name);
    // Every service type of the database, in stored order.
    static List allServiceTypes();

private:
    Q_DISABLE_COPY(VServiceType)
    Q_DECLARE_PRIVATE(VServiceType)
    friend class VBuildServiceTypeFactory;
};

#endif
