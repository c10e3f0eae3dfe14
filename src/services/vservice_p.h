// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Data of VService: the desktop entry parser and the stored form of a service record.
// Private: not installed, may change without notice.
#ifndef VSERVICE_P_H
#define VSERVICE_P_H

#include "vcadraentry_p.h"
#include "vservice.h"
#include "vserviceaction.h"

#include <QDataStream>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class VDesktopFile;
class VServiceRecordReader;

class VSERVICE_TESTS_EXPORT VServicePrivate : public VCadraEntryPrivate
{
public:
    // A programmatic application (type "Application", preference 10).
    VServicePrivate(const QString &name, const QString &exec, const QString &icon);
    // A record to be parsed from a desktop entry file by init().
    explicit VServicePrivate(const QString &entryPath);
    // Reads the stored record; the stream is positioned just after the record's kind.
    VServicePrivate(QDataStream &in, int offset);
    // A copy of every field, including offset and deleted flag.
    explicit VServicePrivate(const VServicePrivate &other);
    ~VServicePrivate() override;

    static VServicePrivate *get(const VService *service)
    {
        return const_cast<VServicePrivate *>(service->d_func());
    }

    void save(QDataStream &out) override;
    bool isType(VCadraType t) const override;
    VCadraType cadraType() const override;
    bool isValid() const override;
    QVariant property(const QString &name) const override;
    QStringList propertyNames() const override;
    QString name() const override;
    QString storageId() const override;

    // Parses the desktop entry; the entry path must have been set. q is the record being built,
    // needed because its actions refer to a copy of it.
    void init(const VDesktopFile *config, VService *q);
    // Reads the actions named by the "Actions" key; q is the complete record except its actions.
    void parseActions(const VDesktopFile *config, VService *q);
    // The actions for the copy of the record that they refer to: the copy knows the same actions,
    // but they must not refer back to it, or the copy would hold itself and never be freed.
    static QList<VServiceAction> actionsWithoutService(QList<VServiceAction> list);
    // Reads the stored fields after the common ones; on damage the record becomes invalid.
    void load(QDataStream &in);
    // Decodes the fields from the bytes of a record; false when they are damaged or too few.
    bool decode(VServiceRecordReader &reader);

    // The lookup behind VService::property(): fixed names from the fields, other names
    // converted to type (0: the type declared by a service type).
    QVariant property(const QString &name, int type) const;
    // The properties map's value as a string list (the configuration layer's conversion).
    QStringList propertyStringList(const QString &name) const;

    QStringList categories;
    QString menuId;
    QString type;
    QString serviceName;
    QString exec;
    QString icon;
    QString terminalOptions;
    QString workingDirectory;
    QString comment;
    QString library;
    int initialPreference = 1;
    QVector<VService::ServiceTypePreference> serviceTypes;
    QString desktopEntryName;
    int dbusStartupType = VService::StartupNone;
    QMap<QString, QVariant> properties;
    QStringList formFactors;
    QStringList keywords;
    QString genericName;
    QList<VServiceAction> actions;
    bool allowDefault : 1;
    bool terminal : 1;
    bool valid : 1;
};

// The type a service type declares for a property name (0 when none), after making sure the
// database is current. Shared by service and action property lookups.
int vservicePropertyTypeFor(const QString &name);

// The text after the last '/' and before the last '.', as desktop entry names are formed.
QString vserviceBaseName(const QString &path);

// Checked reading of the variant values that service records store. QDataStream would reserve
// whatever element count a damaged file announces; these check every count against the bytes
// left, bound the nesting, accept only value types whose size is bounded, and mark the stream
// corrupt on anything else.
namespace VServiceStream
{
VSERVICE_TESTS_EXPORT bool readVariant(QDataStream &in, QVariant &out);
VSERVICE_TESTS_EXPORT bool readVariantMap(QDataStream &in, QVariantMap &out);
}

#endif
