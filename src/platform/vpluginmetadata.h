// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Description of one plugin as a JSON object, read from a plugin library, a JSON file or a desktop file.
#ifndef VPLUGINMETADATA_H
#define VPLUGINMETADATA_H

#include "vservice_export.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class VAboutPersonPrivate;
class VPluginMetaDataPrivate;

// One author or contributor of a plugin: the entries of its "Authors" list.
class VSERVICE_EXPORT VAboutPerson
{
public:
    explicit VAboutPerson(const QString &name = QString(), const QString &task = QString(),
                          const QString &emailAddress = QString(), const QString &webAddress = QString());
    VAboutPerson(const VAboutPerson &other);
    VAboutPerson &operator=(const VAboutPerson &other);
    ~VAboutPerson();

    // Reads the keys "Name", "Task", "Email" and "Website" (the name may be translated, as "Name[de]").
    static VAboutPerson fromJSON(const QJsonObject &object);

    // The person's name; empty when unknown.
    QString name() const;
    // What the person did; empty when unknown.
    QString task() const;
    // The e-mail address; empty when unknown.
    QString emailAddress() const;
    // The home page; empty when unknown.
    QString webAddress() const;

private:
    QSharedDataPointer<VAboutPersonPrivate> d;
};

// Implicitly shared description of a plugin. The plugin's own fields live in the "VPlugin" object
// of the JSON data; other top-level keys are the plugin's custom properties.
class VSERVICE_EXPORT VPluginMetaData
{
public:
    // An invalid object.
    VPluginMetaData();
    // Reads the metadata of a file: a ".json" file is parsed as JSON, anything else is taken as a Qt
    // plugin library whose embedded "MetaData" object is read without loading the library. Invalid
    // (with a warning) when the file cannot be read or holds no metadata.
    explicit VPluginMetaData(const QString &file);
    // Wraps a JSON object describing the plugin library fileName; the metadata file name is fileName.
    VPluginMetaData(const QJsonObject &metaData, const QString &fileName);
    // Wraps a JSON object describing the plugin library fileName, read from metaDataFile.
    VPluginMetaData(const QJsonObject &metaData, const QString &fileName, const QString &metaDataFile);
    VPluginMetaData(const VPluginMetaData &other);
    VPluginMetaData &operator=(const VPluginMetaData &other);
    ~VPluginMetaData();

    // Converts the "Desktop Entry" group of a plugin's desktop file into metadata: the plugin fields
    // (Name, Comment as Description, Icon, X-VYN-PluginInfo-* as Id, Category, License, Version,
    // Website, EnabledByDefault, Authors and Dependencies, X-VYN-ServiceTypes or ServiceTypes,
    // X-VYN-FormFactors or FormFactors, MimeType as MimeTypes) go into a "VPlugin" object, and every
    // key also stays at the top level. The PropertyDef groups of serviceTypeFiles (absolute paths,
    // or names below "vservicetypes5" in the data directories) declare which further keys are lists,
    // booleans or numbers. fileName() is X-VYN-Library, or the desktop file when there is none.
    // Invalid (with a warning) when the file cannot be read or has no desktop group.
    static VPluginMetaData fromDesktopFile(const QString &file, const QStringList &serviceTypeFiles = QStringList());

    // A string value as a one-element list, an array as its strings; empty when the key is missing.
    static QStringList readStringList(const QJsonObject &object, const QString &key);
    // The value of key for the current QLocale ("Name[de_DE]", then "Name[de]"), else of key itself,
    // else defaultValue.
    static QString readTranslatedString(const QJsonObject &object, const QString &key,
                                        const QString &defaultValue = QString());
    // Like readTranslatedString, for any JSON value; undefined when neither key is present.
    static QJsonValue readTranslatedValue(const QJsonObject &object, const QString &key,
                                          const QJsonValue &defaultValue = QJsonValue());

    // True when the object holds metadata (a non-empty JSON object).
    bool isValid() const;
    // The whole JSON object.
    QJsonObject rawData() const;
    // The plugin library, or for metadata without a library the file it was read from.
    QString fileName() const;
    // The file the metadata was read from (the JSON or desktop file, or the library itself).
    QString metaDataFileName() const;

    // "Id" of the "VPlugin" object, else the base name of fileName() without its suffix.
    QString pluginId() const;
    // The translated "Name"; empty when missing.
    QString name() const;
    // The translated "Description"; empty when missing.
    QString description() const;
    // "Icon"; empty when missing.
    QString iconName() const;
    // "Authors": an array of objects, or a single object.
    QList<VAboutPerson> authors() const;
    // "Translators", in the same form as authors().
    QList<VAboutPerson> translators() const;
    // "OtherContributors", in the same form as authors().
    QList<VAboutPerson> otherContributors() const;
    // "Category"; empty when missing.
    QString category() const;
    // "Copyright" (translated); empty when missing.
    QString copyrightText() const;
    // "Dependencies"; empty when missing.
    QStringList dependencies() const;
    // "FormFactors"; empty when missing.
    QStringList formFactors() const;
    // "EnabledByDefault" as a bool or as the text "true" in any case; false when missing.
    bool isEnabledByDefault() const;
    // "License"; empty when missing.
    QString license() const;
    // "Version"; empty when missing.
    QString version() const;
    // "Website"; empty when missing.
    QString website() const;
    // "MimeTypes"; empty when missing.
    QStringList mimeTypes() const;
    // "ServiceTypes"; empty when missing.
    QStringList serviceTypes() const;
    // True when mimeTypes() lists mimeType exactly.
    bool supportsMimeType(const QString &mimeType) const;

    // A top-level string value (or an array of strings joined by ','); defaultValue when missing.
    QString value(const QString &key, const QString &defaultValue = QString()) const;

    // Equal when the JSON data and both file names are equal.
    bool operator==(const VPluginMetaData &other) const;
    bool operator!=(const VPluginMetaData &other) const { return !(*this == other); }

private:
    QJsonObject pluginObject() const;
    QSharedDataPointer<VPluginMetaDataPrivate> d;
};

Q_DECLARE_METATYPE(VPluginMetaData)

#endif
