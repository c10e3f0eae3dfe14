// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Data of a service type record, its stored form and the checked reading of property maps.
// Private: not installed, may change without notice.
#ifndef VSERVICETYPE_P_H
#define VSERVICETYPE_P_H

#include "vcadraentry_p.h"
#include "vservicetype.h"

#include <QMap>
#include <QString>
#include <QVariant>

class VDesktopFile;

class VServiceTypePrivate : public VCadraEntryPrivate
{
public:
    explicit VServiceTypePrivate(const QString &entryPath);
    // Reads untrusted bytes: a damaged record leaves the stream's status not Ok and the name empty.
    VServiceTypePrivate(QDataStream &in, int entryOffset);
    ~VServiceTypePrivate() override;

    // Fills the fields from the desktop group and the Property:: / PropertyDef:: groups.
    void init(VDesktopFile *config);

    void save(QDataStream &out) override;
    bool isType(VCadraType t) const override;
    VCadraType cadraType() const override;
    bool isValid() const override;
    QVariant property(const QString &propertyName) const override;
    QStringList propertyNames() const override;
    QString name() const override;
    QString storageId() const override;
    virtual QString comment() const;
    virtual int serviceOffersOffset() const;

    QString parentServiceType() const;

    // Filled on the first parentType() call; mutable because that call is a const lookup.
    mutable VServiceType::Ptr parentType;
    QString typeName;
    QString typeComment;
    int offersOffset = -1;
    // Declared property name -> value type id, numbered as the file stores it (see vmetatypeids_p.h).
    QMap<QString, int> propertyDefs;
    QMap<QString, QVariant> properties;
    bool derived : 1;
    mutable bool parentTypeLoaded : 1;
};

namespace VPropertyStream
{
// Reads a map of property names to stored type ids (quint32) without trusting its count; on
// failure the stream is marked corrupt and false is returned.
bool readTypeMap(QDataStream &in, QMap<QString, int> &map);
} // namespace VPropertyStream

#endif
