// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Description of one plugin as a JSON object, read from a plugin library, a JSON file or a desktop file.
// Reads untrusted files: sizes are checked before anything is read.
#include "vpluginmetadata.h"
#include "vplugindesktopreader_p.h"

#include "vlogging_p.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QPluginLoader>
#include <QSharedData>
#include <QStandardPaths>

namespace
{
// JSON metadata is a few kilobytes; anything near this is not a metadata file.
constexpr qint64 MaxJsonFileSize = 16 * 1024 * 1024;
} // namespace

// Holds the strings of one VAboutPerson; the reference count inherited from QSharedData allows
// several objects to refer to one instance.
class VAboutPersonPrivate : public QSharedData
{
public:
    QString name;
    QString task;
    QString emailAddress;
    QString webAddress;
};

VAboutPerson::VAboutPerson(const QString &name, const QString &task, const QString &emailAddress, const QString &webAddress)
    : d(new VAboutPersonPrivate)
{
    d->name = name;
    d->task = task;
    d->emailAddress = emailAddress;
    d->webAddress = webAddress;
}

// Defaulted in this file, where VAboutPersonPrivate is a complete type, as copying or destroying a
// smart pointer to it needs the full definition.
VAboutPerson::VAboutPerson(const VAboutPerson &other) = default;
VAboutPerson &VAboutPerson::operator=(const VAboutPerson &other) = default;
VAboutPerson::~VAboutPerson() = default;

// Name and Task follow the current locale, while Email and Website are read as they stand. Missing
// fields become empty strings, so an empty object still gives a person.
VAboutPerson VAboutPerson::fromJSON(const QJsonObject &object)
{
    return VAboutPerson(VPluginMetaData::readTranslatedString(object, QStringLiteral("Name")),
                        VPluginMetaData::readTranslatedString(object, QStringLiteral("Task")),
                        object.value(QLatin1String("Email")).toString(),
                        object.value(QLatin1String("Website")).toString());
}

QString VAboutPerson::name() const
{
    return d->name;
}

QString VAboutPerson::task() const
{
    return d->task;
}

QString VAboutPerson::emailAddress() const
{
    return d->emailAddress;
}

QString VAboutPerson::webAddress() const
{
    return d->webAddress;
}

// The state behind VPluginMetaData: the complete JSON object and the two paths that go with it.
// The getters read their fields from the object at each call, so nothing here has to be kept in
// step with it.
class VPluginMetaDataPrivate : public QSharedData
{
public:
    // The whole top-level object, with the plugin's own fields nested under "VPlugin". isValid()
    // depends on this being non-empty.
    QJsonObject metaData;
    // The library, or the metadata file itself when no library is known; pluginId() falls back to
    // its base name.
    QString fileName;
    // Where the metadata came from. It differs from fileName only when the constructor with two
    // paths was given different ones, as for a desktop file that names a library.
    QString metaDataFileName;
};

// Allocates the private object even for an invalid instance, because the getters use d without
// testing it.
VPluginMetaData::VPluginMetaData()
    : d(new VPluginMetaDataPrivate)
{
}

// Each way to fail logs one warning and returns false; *object is assigned only on success.
static bool readJsonFile(const QString &path, QJsonObject *object)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcServices) << "Cannot read plugin metadata from" << path << ":" << file.errorString();
        return false;
    }
    // A file of exactly 16777216 bytes still passes; one byte more is refused before any content
    // is read.
    if (file.size() > MaxJsonFileSize) {
        qCWarning(lcServices) << "Plugin metadata file" << path << "is too large:" << file.size() << "bytes";
        return false;
    }
    QJsonParseError error;
    // The read has its own bound, so a file that grows after the size check cannot bring in more
    // than the limit.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(MaxJsonFileSize), &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcServices) << "Invalid JSON in plugin metadata file" << path << "at offset" << error.offset << ":"
                              << error.errorString();
        return false;
    }
    // A top-level array is valid JSON too, but it has no keys to look up.
    if (!doc.isObject()) {
        qCWarning(lcServices) << "Plugin metadata file" << path << "does not hold a JSON object";
        return false;
    }
    *object = doc.object();
    return true;
}

// The file name alone selects the format: names ending in ".json" are parsed as JSON, others go to
// QPluginLoader. When reading fails, the early returns leave the metadata empty, so callers must
// test isValid().
VPluginMetaData::VPluginMetaData(const QString &file)
    : d(new VPluginMetaDataPrivate)
{
    // Only regular files: reading a FIFO or a device named like a plugin would block or never end.
    const QFileInfo info(file);
    // A path that does not exist passes this check on purpose: QPluginLoader can complete a name
    // given without its suffix, and readJsonFile reports a missing file itself.
    if (info.exists() && !info.isFile()) {
        qCWarning(lcServices) << "Cannot read plugin metadata from" << file << ": not a regular file";
        return;
    }
    if (file.endsWith(QLatin1String(".json"))) {
        QJsonObject object;
        if (!readJsonFile(file, &object))
            return;
        // An empty object is only warned about. The paths are still set, but isValid() is false,
        // as for a failed read.
        if (object.isEmpty())
            qCWarning(lcServices) << "Plugin metadata file" << file << "holds an empty object";
        d->metaData = object;
        d->fileName = QFileInfo(file).absoluteFilePath();
        d->metaDataFileName = d->fileName;
        return;
    }

    // Reads the section that Q_PLUGIN_METADATA put into the library; the library is not loaded.
    QPluginLoader loader(file);
    const QJsonObject embedded = loader.metaData();
    if (embedded.isEmpty()) {
        qCWarning(lcServices) << "Cannot read plugin metadata from" << file << ": not a Qt plugin";
        return;
    }
    // Qt wraps the plugin author's JSON in an outer object with entries such as the interface id,
    // so only the "MetaData" member is kept.
    const QJsonValue value = embedded.value(QLatin1String("MetaData"));
    if (!value.isObject() || value.toObject().isEmpty()) {
        qCWarning(lcServices) << "The plugin" << file << "carries no metadata";
        return;
    }
    d->metaData = value.toObject();
    // The loader's name is preferred because it is the resolved path; the caller's name is used
    // only when the loader has none.
    d->fileName = loader.fileName().isEmpty() ? file : loader.fileName();
    d->metaDataFileName = d->fileName;
}

VPluginMetaData::VPluginMetaData(const QJsonObject &metaData, const QString &fileName)
    : VPluginMetaData(metaData, fileName, fileName)
{
}

// Takes the values as they are, without touching the disk or checking the paths. An empty metaData
// gives an invalid object.
VPluginMetaData::VPluginMetaData(const QJsonObject &metaData, const QString &fileName, const QString &metaDataFile)
    : d(new VPluginMetaDataPrivate)
{
    d->metaData = metaData;
    d->fileName = fileName;
    d->metaDataFileName = metaDataFile;
}

VPluginMetaData::VPluginMetaData(const VPluginMetaData &other) = default;
VPluginMetaData &VPluginMetaData::operator=(const VPluginMetaData &other) = default;
VPluginMetaData::~VPluginMetaData() = default;

// Lets metadata write a single item as a plain string. A missing or null value is an empty list
// without a warning, since list fields are optional.
QStringList VPluginMetaData::readStringList(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return QStringList();
    if (value.isString()) {
        const QString text = value.toString();
        // The string is not split: "a,b" is one item. An empty string gives an empty list, not a
        // list with one empty item.
        return text.isEmpty() ? QStringList() : QStringList{text};
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        QStringList result;
        result.reserve(array.size());
        // Other elements are converted, so the number 5 becomes "5". No element is dropped, and
        // the result is as long as the array.
        for (const QJsonValue &element : array)
            result.append(element.isString() ? element.toString() : element.toVariant().toString());
        return result;
    }
    // Only booleans, numbers and objects get this far.
    qCWarning(lcServices) << "Expected a string or an array of strings for" << key << "but found" << value;
    return QStringList();
}

// Looks for the most specific translation first, then the plain key, then gives defaultValue. The
// locale is read at each call, so a change of the default locale takes effect on the next lookup.
QJsonValue VPluginMetaData::readTranslatedValue(const QJsonObject &object, const QString &key, const QJsonValue &defaultValue)
{
    const QString locale = QLocale().name();
    // "de_DE" first, then its language "de"; the C locale has no translations.
    if (locale != QLatin1String("C")) {
        QStringList candidates{locale};
        // For "de_DE" the underscore is at index 2, so the candidates are "de_DE" and "de", tried
        // as "Name[de_DE]" and "Name[de]". A locale name without an underscore has just one
        // candidate.
        const int underscore = locale.indexOf(QLatin1Char('_'));
        if (underscore > 0)
            candidates.append(locale.left(underscore));
        for (const QString &language : qAsConst(candidates)) {
            // Searching with constFind tells a present key from a missing one, so even an empty
            // translation is returned and ends the search.
            const auto it = object.constFind(key + QLatin1Char('[') + language + QLatin1Char(']'));
            if (it != object.constEnd())
                return it.value();
        }
    }
    const auto it = object.constFind(key);
    if (it != object.constEnd())
        return it.value();
    return defaultValue;
}

QString VPluginMetaData::readTranslatedString(const QJsonObject &object, const QString &key, const QString &defaultValue)
{
    const QJsonValue value = readTranslatedValue(object, key);
    // The type is checked after the lookup, so a value found that is not a string gives
    // defaultValue.
    return value.isString() ? value.toString() : defaultValue;
}

// Tests only that some metadata was read. An object without a "VPlugin" member is valid too, with
// empty plugin fields.
bool VPluginMetaData::isValid() const
{
    return !d->metaData.isEmpty();
}

QJsonObject VPluginMetaData::rawData() const
{
    return d->metaData;
}

QString VPluginMetaData::fileName() const
{
    return d->fileName;
}

QString VPluginMetaData::metaDataFileName() const
{
    return d->metaDataFileName;
}

// toObject() turns a missing or wrongly typed "VPlugin" into an empty object, which is why the
// getters below need no check of their own.
QJsonObject VPluginMetaData::pluginObject() const
{
    return d->metaData.value(QLatin1String("VPlugin")).toObject();
}

QString VPluginMetaData::pluginId() const
{
    const QString id = pluginObject().value(QLatin1String("Id")).toString();
    if (!id.isEmpty())
        return id;
    // Without a textual Id the file name identifies the plugin, less its last suffix:
    // "/plugins/foo.bar.so" gives "foo.bar". VPluginLoader treats plugins with equal ids as the
    // same one, so this fallback also decides what gets hidden.
    return QFileInfo(d->fileName).completeBaseName();
}

QString VPluginMetaData::name() const
{
    return readTranslatedString(pluginObject(), QStringLiteral("Name"));
}

QString VPluginMetaData::description() const
{
    return readTranslatedString(pluginObject(), QStringLiteral("Description"));
}

QString VPluginMetaData::iconName() const
{
    return pluginObject().value(QLatin1String("Icon")).toString();
}

// Accepts one person as an object or several as an array, kept in order. Array elements that are
// not objects are skipped without a warning.
static QList<VAboutPerson> readPersons(const QJsonObject &plugin, const QString &key)
{
    QList<VAboutPerson> result;
    const QJsonValue value = plugin.value(key);
    if (value.isObject()) {
        result.append(VAboutPerson::fromJSON(value.toObject()));
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array) {
            if (element.isObject())
                result.append(VAboutPerson::fromJSON(element.toObject()));
        }
    }
    return result;
}

QList<VAboutPerson> VPluginMetaData::authors() const
{
    return readPersons(pluginObject(), QStringLiteral("Authors"));
}

// Metadata made by VPluginDesktopReader has no "Translators" field, so this list is empty for
// desktop files.
QList<VAboutPerson> VPluginMetaData::translators() const
{
    return readPersons(pluginObject(), QStringLiteral("Translators"));
}

QList<VAboutPerson> VPluginMetaData::otherContributors() const
{
    return readPersons(pluginObject(), QStringLiteral("OtherContributors"));
}

QString VPluginMetaData::category() const
{
    return pluginObject().value(QLatin1String("Category")).toString();
}

QString VPluginMetaData::copyrightText() const
{
    return readTranslatedString(pluginObject(), QStringLiteral("Copyright"));
}

QStringList VPluginMetaData::dependencies() const
{
    return readStringList(pluginObject(), QStringLiteral("Dependencies"));
}

QStringList VPluginMetaData::formFactors() const
{
    return readStringList(pluginObject(), QStringLiteral("FormFactors"));
}

// Accepts a JSON boolean or the text "true" in any case. Strings such as "1" or "yes" count as
// false here; the desktop reader has already turned those into booleans.
bool VPluginMetaData::isEnabledByDefault() const
{
    const QJsonValue value = pluginObject().value(QLatin1String("EnabledByDefault"));
    if (value.isBool())
        return value.toBool();
    if (value.isString())
        return value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return false;
}

QString VPluginMetaData::license() const
{
    return pluginObject().value(QLatin1String("License")).toString();
}

// The version has to be a JSON string: a number such as 1.2 gives an empty result.
QString VPluginMetaData::version() const
{
    return pluginObject().value(QLatin1String("Version")).toString();
}

QString VPluginMetaData::website() const
{
    return pluginObject().value(QLatin1String("Website")).toString();
}

QStringList VPluginMetaData::mimeTypes() const
{
    return readStringList(pluginObject(), QStringLiteral("MimeTypes"));
}

QStringList VPluginMetaData::serviceTypes() const
{
    return readStringList(pluginObject(), QStringLiteral("ServiceTypes"));
}

// Compares whole names, case included; neither wildcards nor parent types are considered, so a
// plugin listing "text/plain" does not match a subtype of it.
bool VPluginMetaData::supportsMimeType(const QString &mimeType) const
{
    return mimeTypes().contains(mimeType);
}

// Looks at the top level, not inside "VPlugin", and gives the value as text: ["a","b"] becomes
// "a,b" and the number 5 becomes "5". An empty array gives an empty string, while a missing key, a
// null or an object gives defaultValue.
QString VPluginMetaData::value(const QString &key, const QString &defaultValue) const
{
    const QJsonValue value = d->metaData.value(key);
    if (value.isString())
        return value.toString();
    if (value.isArray())
        return readStringList(d->metaData, key).join(QLatin1Char(','));
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble())
        return value.toVariant().toString();
    return defaultValue;
}

// The paths count as well as the content, so the same metadata read from two places is not equal.
// The short strings are compared before the JSON.
bool VPluginMetaData::operator==(const VPluginMetaData &other) const
{
    return d->fileName == other.d->fileName && d->metaDataFileName == other.d->metaDataFileName
        && d->metaData == other.d->metaData;
}

VPluginMetaData VPluginMetaData::fromDesktopFile(const QString &file, const QStringList &serviceTypeFiles)
{
    QJsonObject object;
    QString library;
    // toJson has already logged the reason, so no second warning is given here.
    if (!VPluginDesktopReader::toJson(file, serviceTypeFiles, &object, &library))
        return VPluginMetaData();
    // Made absolute so that the stored path still holds after a change of the working directory.
    // The library name, in contrast, is passed on as the desktop file writes it.
    const QString path = QFileInfo(file).absoluteFilePath();
    // A desktop file without a library still describes the plugin; it then stands for itself.
    return VPluginMetaData(object, library.isEmpty() ? path : library, path);
}
