// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Description of one plugin for applications that list, enable and disable plugins.
#ifndef VPLUGININFO_H
#define VPLUGININFO_H

#include "vconfiggroup.h"
#include "vpluginmetadata.h"
#include "vservice.h"
#include "vservice_export.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class VPluginInfoPrivate;

/**
 * A shared handle to the description of one plugin: its metadata (always in the form with a
 * "VPlugin" object; older flat metadata is converted), the user's enabled state and the service
 * it was made from. Copies share the data, so a change of the enabled state or of the
 * configuration group is seen through every copy.
 *
 * A default-constructed object, or one made from a source that describes no plugin, is invalid.
 * Apart from isValid(), comparison and hashing, using an invalid object is a programming error
 * that ends the process with "Accessed invalid VPluginInfo object".
 */
class VSERVICE_EXPORT VPluginInfo
{
public:
    typedef QList<VPluginInfo> List;

    // An invalid object.
    VPluginInfo();
    // From metadata; flat metadata is converted with a warning.
    VPluginInfo(const VPluginMetaData &md);
    // From a plugin's desktop file (or a metadata file of the plugin loader's formats).
    explicit VPluginInfo(const QString &filename);
    // From the argument list of a plugin factory: the first element holding a "MetaData" map.
    VPluginInfo(const QVariantList &args, const QString &libraryPath = QString());
    // From a service of the database; a deleted service gives a hidden object.
    explicit VPluginInfo(const VService::Ptr service);
    VPluginInfo(const VPluginInfo &rhs);
    VPluginInfo &operator=(const VPluginInfo &rhs);
    ~VPluginInfo();

    // True when both handles share the same data.
    bool operator==(const VPluginInfo &rhs) const;
    bool operator!=(const VPluginInfo &rhs) const;
    // By category, then by name.
    bool operator<(const VPluginInfo &rhs) const;
    bool operator>(const VPluginInfo &rhs) const;

    // One object per valid service, each set to use config; null services and services without
    // metadata are left out.
    static List fromServices(const VService::List &services, const VConfigGroup &config = VConfigGroup());
    // One object per file that describes a plugin, each set to use config.
    static List fromFiles(const QStringList &files, const VConfigGroup &config = VConfigGroup());
    // The plugins of the desktop files in every "<name>/vpartplugins" data directory.
    static List fromVPartsInstanceName(const QString &name, const VConfigGroup &config = VConfigGroup());
    // Same as the constructor from metadata.
    static VPluginInfo fromMetaData(const VPluginMetaData &md);
    // One object per element, invalid ones included.
    static List fromMetaData(const QVector<VPluginMetaData> &mds);
    static VPluginMetaData toMetaData(const VPluginInfo &info);
    static QVector<VPluginMetaData> toMetaData(const List &list);

    // The plugin's metadata, in the form with a "VPlugin" object.
    VPluginMetaData toMetaData() const;

    // Whether the source marked the plugin hidden or deleted; such an object has no metadata.
    bool isHidden() const;
    void setPluginEnabled(bool enabled);
    // The user's choice; false until load(), defaults() or setPluginEnabled() sets it.
    bool isPluginEnabled() const;
    bool isPluginEnabledByDefault() const;

    // A property of the service this object was made from, else a top-level key of the metadata;
    // invalid when there is none. Old keys that now have accessors are answered by them, with a
    // deprecation warning.
    QVariant property(const QString &key) const;
    // Every top-level key of the metadata.
    QVariantMap properties() const;

    QString name() const;
    QString comment() const;
    QString icon() const;
    // The file the metadata was read from.
    QString entryPath() const;
    // The first author's name; empty when there is none.
    QString author() const;
    // The first author's e-mail address; empty when there is none.
    QString email() const;
    QString category() const;
    // The plugin id.
    QString pluginName() const;
    // The plugin library.
    QString libraryPath() const;
    QString version() const;
    QString website() const;
    QString license() const;
    QStringList dependencies() const;
    // The service types followed by the MIME types.
    QStringList serviceTypes() const;
    QStringList formFactors() const;

    // The service this object was made from; null when it came from elsewhere.
    VService::Ptr service() const;
    // The control modules (services of type "VCModule") that name this plugin among their
    // "X-VYN-ParentComponents"; computed on first use.
    QList<VService::Ptr> vcmServices() const;

    // The group that save() and load() use when they are given none.
    void setConfig(const VConfigGroup &config);
    VConfigGroup config() const;

    // Stores the enabled state as "<pluginName>Enabled" in config, else in config().
    void save(VConfigGroup config = VConfigGroup());
    // Reads the enabled state from config, else from config(); the default applies when the key is absent.
    void load(const VConfigGroup &config = VConfigGroup());
    // Sets the enabled state to isPluginEnabledByDefault().
    void defaults();

    bool isValid() const;

private:
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    friend VSERVICE_EXPORT uint qHash(const VPluginInfo &);
#else
    friend VSERVICE_EXPORT size_t qHash(const VPluginInfo &, size_t seed) noexcept;
#endif
    QExplicitlySharedDataPointer<VPluginInfoPrivate> d;
};

// From the identity of the shared data, like operator==. Qt 6 hashes take a seed and give a size_t.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
VSERVICE_EXPORT uint qHash(const VPluginInfo &);
#else
VSERVICE_EXPORT size_t qHash(const VPluginInfo &, size_t seed = 0) noexcept;
#endif

#endif
