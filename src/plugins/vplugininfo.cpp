// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Plugin information from metadata, desktop files, plugin factory arguments and services.
#include "vplugininfo.h"
#include "vplugininfo_p.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vdesktopfile.h"
#include "vlogging_p.h"
#include "vservicetypefactory.h"
#include "vservicetypetrader.h"
#include "vtraderconstraint_p.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QMimeDatabase>
#include <QStandardPaths>

// Using an invalid object is a programming error: the handle has no data at all.
#define VPLUGININFO_ISVALID_ASSERTION                                                                                                                          \
    do {                                                                                                                                                       \
        if (!d)                                                                                                                                                \
            qFatal("Accessed invalid VPluginInfo object");                                                                                                     \
    } while (false)

// Brings plugin descriptions from several kinds of source into one form, JSON metadata holding a
// "VPlugin" object, and answers questions from it. The constructors that take a source hand what
// they read to convertOldStyleMetaData(), and drop the shared data when the result is not valid,
// which is what isValid() later reports. A hidden desktop file or a deleted service stops before
// that step and stays valid without metadata, so callers that list plugins need isHidden() too.
// The enabled state lives beside the metadata and reaches a configuration group only through
// save() and load().
QStringList VPluginInfoUtils::deserializeList(const QString &data)
{
    // The loop below ends with an unconditional append, so without this check empty input would
    // give a list of one empty item instead of an empty list.
    if (data.isEmpty())
        return QStringList();
    // An empty input already means an empty list, so a list holding one empty string needs this
    // spelling of its own. It must be tested before the loop, which would read the backslash as an
    // escape and give "0".
    if (data == QLatin1String("\\0"))
        return QStringList(QString());
    QStringList value;
    QString item;
    bool escaped = false;
    for (const QChar c : data) {
        // The character after a backslash is taken before any other test, so an escaped separator
        // or backslash is plain text: a\,b;c gives "a,b" and "c". A lone backslash at the very end
        // adds nothing.
        if (escaped) {
            escaped = false;
            item += c;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else if (c == QLatin1Char(',') || c == QLatin1Char(';')) {
            value.append(item);
            item.clear();
        } else {
            item += c;
        }
    }
    // The last item has no separator after it, so it is added here; after a trailing separator
    // this is the empty item.
    value.append(item);
    return value;
}

// Works in three steps: invalid input clears metaData, input that already has a "VPlugin" object
// is taken over unchanged, and anything else gets such an object built from its flat keys. The
// warning is given only in the third case.
void VPluginInfoPrivate::convertOldStyleMetaData(const VPluginMetaData &md, bool warn)
{
    // Metadata that describes nothing stays invalid: converting it would invent a plugin.
    if (!md.isValid()) {
        metaData = VPluginMetaData();
        return;
    }
    QJsonObject raw = md.rawData();
    if (raw.contains(QLatin1String("VPlugin"))) {
        metaData = md;
        return;
    }

    // The prefixed key wins; "ServiceTypes" is read only when the first gives nothing. The
    // constructor from a service relies on this order.
    QStringList serviceTypes = VPluginMetaData::readStringList(raw, QStringLiteral("X-VYN-ServiceTypes"));
    if (serviceTypes.isEmpty())
        serviceTypes = VPluginMetaData::readStringList(raw, QStringLiteral("ServiceTypes"));
    // Name and comment are read through the translating helper, so the new object stores the text
    // chosen at conversion time under the plain keys.
    const QString name = VPluginMetaData::readTranslatedString(raw, QStringLiteral("Name"), QString());
    const QString comment = VPluginMetaData::readTranslatedString(raw, QStringLiteral("Comment"), QString());
    const QStringList formFactors = VPluginMetaData::readStringList(raw, QStringLiteral("FormFactors"));
    const QStringList dependencies = VPluginMetaData::readStringList(raw, QStringLiteral("X-VYN-PluginInfo-Depends"));

    if (warn) {
        qCWarning(lcServices, "Constructing a VPluginInfo object from old style JSON. Please use vcoreaddons_desktop_to_json() for \"%s\" "
                 "instead of vservice_desktop_to_json() in your CMake code.",
                 md.fileName().toLocal8Bit().constData());
    }

    // Assigning an undefined value removes the key, so keys the source lacks stay out.
    QJsonObject plugin;
    plugin[QStringLiteral("Name")] = name;
    plugin[QStringLiteral("Description")] = comment;
    plugin[QStringLiteral("Icon")] = raw.value(QLatin1String("Icon"));
    QJsonObject author;
    author[QStringLiteral("Name")] = raw.value(QLatin1String("X-VYN-PluginInfo-Author"));
    author[QStringLiteral("Email")] = raw.value(QLatin1String("X-VYN-PluginInfo-Email"));
    plugin[QStringLiteral("Authors")] = author;
    plugin[QStringLiteral("Category")] = raw.value(QLatin1String("X-VYN-PluginInfo-Category"));
    // Flat metadata may hold this as a JSON bool or as text. Text counts as true only when it
    // equals "true" in any letter case; "1", "yes" or a missing key gives false, so the key is
    // always written.
    const QJsonValue enabledByDefault = raw.value(QLatin1String("X-VYN-PluginInfo-EnabledByDefault"));
    if (enabledByDefault.isBool())
        plugin[QStringLiteral("EnabledByDefault")] = enabledByDefault;
    else
        plugin[QStringLiteral("EnabledByDefault")] = enabledByDefault.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    plugin[QStringLiteral("License")] = raw.value(QLatin1String("X-VYN-PluginInfo-License"));
    plugin[QStringLiteral("Id")] = raw.value(QLatin1String("X-VYN-PluginInfo-Name"));
    plugin[QStringLiteral("Version")] = raw.value(QLatin1String("X-VYN-PluginInfo-Version"));
    plugin[QStringLiteral("Website")] = raw.value(QLatin1String("X-VYN-PluginInfo-Website"));
    plugin[QStringLiteral("FormFactors")] = QJsonArray::fromStringList(formFactors);
    plugin[QStringLiteral("ServiceTypes")] = QJsonArray::fromStringList(serviceTypes);
    plugin[QStringLiteral("Dependencies")] = QJsonArray::fromStringList(dependencies);
    // A string is split as a stored list, so "text/plain;text/html" becomes an array of two, and
    // an empty string becomes null. Other values are copied as they are, which lets the array
    // built by the constructor from a service through, and a missing key stays missing.
    const QJsonValue mimeTypes = raw.value(QLatin1String("MimeType"));
    if (mimeTypes.isString()) {
        const QStringList list = VPluginInfoUtils::deserializeList(mimeTypes.toString());
        plugin[QStringLiteral("MimeTypes")] = list.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QJsonArray::fromStringList(list));
    } else {
        plugin[QStringLiteral("MimeTypes")] = mimeTypes;
    }

    // The object is added next to the flat keys rather than replacing them, so property() and
    // properties() still find the old keys at the top level.
    raw[QStringLiteral("VPlugin")] = plugin;
    metaData = VPluginMetaData(raw, md.fileName(), md.metaDataFileName());
}

// Leaves d null, which is the invalid state. The copy operations and the destructor are also
// defined in this file, because the header only forward-declares VPluginInfoPrivate and the shared
// pointer needs the full type to release it.
VPluginInfo::VPluginInfo() = default;

VPluginInfo::VPluginInfo(const VPluginMetaData &md)
    : d(new VPluginInfoPrivate)
{
    d->convertOldStyleMetaData(md, true);
    // Dropping the data here is what makes isValid() false; keeping it would give an object that
    // looks valid but describes nothing.
    if (!d->metaData.isValid())
        d.reset();
}

// Reads the desktop group first, for the hidden flag, and only then loads the metadata. Failures
// are logged with the file name and leave the object invalid.
VPluginInfo::VPluginInfo(const QString &filename)
    : d(new VPluginInfoPrivate)
{
    const VDesktopFile file(filename);
    if (!file.hasGroup("Desktop Entry")) {
        qCWarning(lcServices) << filename << "has no desktop group, cannot construct a VPluginInfo object from it.";
        d.reset();
        return;
    }
    const VConfigGroup group = file.desktopGroup();
    d->hidden = group.readEntry("Hidden", false);
    // Returns with d kept, so the object is valid, reports isHidden() and has default metadata.
    // The file's remaining keys are not read.
    if (d->hidden)
        return;

    // Only the ".desktop" suffix selects the desktop file reader; any other name goes to the
    // general VPluginMetaData constructor.
    if (filename.endsWith(QLatin1String(".desktop")))
        d->convertOldStyleMetaData(VPluginMetaData::fromDesktopFile(filename), true);
    else
        d->convertOldStyleMetaData(VPluginMetaData(filename), true);
    if (!d->metaData.isValid()) {
        qCWarning(lcServices) << "Failed to read metadata from .desktop file" << filename;
        d.reset();
    }
}

VPluginInfo::VPluginInfo(const QVariantList &args, const QString &libraryPath)
    : d(new VPluginInfoPrivate)
{
    const QString metaDataKey = QStringLiteral("MetaData");
    // Elements that are not maps, or whose "MetaData" is absent or not a map, are skipped. The
    // first match ends the search even when its metadata turns out to be invalid, so later
    // elements are not tried.
    for (const QVariant &v : args) {
        if (!v.canConvert<QVariantMap>())
            continue;
        const QVariant metaData = v.toMap().value(metaDataKey);
        if (!metaData.canConvert<QVariantMap>())
            continue;
        const QVariantMap map = metaData.toMap();
        if (map.value(QStringLiteral("Hidden")).toBool())
            d->hidden = true;
        else
            d->convertOldStyleMetaData(VPluginMetaData(QJsonObject::fromVariantMap(map), libraryPath), true);
        break;
    }
    // A hidden plugin has no metadata either, so it gives an invalid object here.
    if (!d->metaData.isValid())
        d.reset();
}

// Rebuilds flat metadata from the service's properties and then converts it like any other source.
// The service itself is kept as well, and property() asks it first.
VPluginInfo::VPluginInfo(const VService::Ptr service)
    : d(new VPluginInfoPrivate)
{
    if (!service) {
        d.reset();
        return;
    }
    d->service = service;
    // A deleted service keeps the service pointer and the hidden flag but gets no metadata, so the
    // object stays valid.
    if (service->isDeleted()) {
        d->hidden = true;
        return;
    }

    VCadra::self()->ensureCacheValid();
    const VServiceTypeFactory *types = VCadraPrivate::get(VCadra::self())->serviceTypeFactory();
    QJsonObject json;
    const QStringList names = service->propertyNames();
    for (const QString &name : names) {
        // The declared type makes the service return a value of the right kind, such as a list
        // instead of its raw text. Without a factory, or when the type is 0, the property is read
        // as a string.
        const int declared = types ? types->propertyTypeFor(name) : 0;
        const QVariant v = service->property(name, QMetaType::Type(declared ? declared : int(QMetaType::QString)));
        // Invalid values are left out, so that the conversion sees the key as missing.
        if (v.isValid())
            json[name] = QJsonValue::fromVariant(v);
    }

    const QStringList serviceTypes = service->serviceTypes();
    if (!serviceTypes.isEmpty()) {
        QStringList mimeTypes;
        QStringList otherTypes;
        const QMimeDatabase mimeDb;
        for (const QString &type : serviceTypes) {
            if (mimeDb.mimeTypeForName(type).isValid() || type.contains(QLatin1Char('*')))
                mimeTypes.append(type);
            else
                otherTypes.append(type);
        }
        json[QStringLiteral("MimeType")] = QJsonArray::fromStringList(mimeTypes);
        json[QStringLiteral("X-VYN-ServiceTypes")] = QJsonArray::fromStringList(otherTypes);
        // The conversion falls back to "ServiceTypes" when the prefixed list is empty, as it is
        // for a service that has MIME types only. Clearing the key keeps the mixed list from
        // coming back as service types.
        json[QStringLiteral("ServiceTypes")] = QJsonValue(QJsonValue::Null);
    }
    // No warning is wanted here, since the flat form was built just above and not read from an old
    // file. The library becomes libraryPath() and the entry path becomes entryPath().
    d->convertOldStyleMetaData(VPluginMetaData(json, service->library(), service->entryPath()), false);
    if (!d->metaData.isValid())
        d.reset();
}

VPluginInfo::VPluginInfo(const VPluginInfo &rhs) = default;
VPluginInfo &VPluginInfo::operator=(const VPluginInfo &rhs) = default;
VPluginInfo::~VPluginInfo() = default;

// Compares pointers, not contents: two objects made separately from the same file differ, while
// any two invalid objects are equal.
bool VPluginInfo::operator==(const VPluginInfo &rhs) const
{
    return d == rhs.d;
}

bool VPluginInfo::operator!=(const VPluginInfo &rhs) const
{
    return d != rhs.d;
}

// Reads category() and name(), so both sides must be valid or the process ends. Objects with the
// same category and name are neither less nor greater than each other, yet operator== may still
// tell them apart.
bool VPluginInfo::operator<(const VPluginInfo &rhs) const
{
    if (category() < rhs.category())
        return true;
    if (category() == rhs.category())
        return name() < rhs.name();
    return false;
}

bool VPluginInfo::operator>(const VPluginInfo &rhs) const
{
    if (category() > rhs.category())
        return true;
    if (category() == rhs.category())
        return name() > rhs.name();
    return false;
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
uint qHash(const VPluginInfo &p)
{
    return qHash(reinterpret_cast<quintptr>(p.d.data()));
}
#else
// Must use the same pointer as operator==, so that equal objects hash alike. It does not look into
// the data, so invalid objects can be hashed too.
size_t qHash(const VPluginInfo &p, size_t seed) noexcept
{
    return qHash(reinterpret_cast<quintptr>(p.d.data()), seed);
}
#endif

VPluginInfo::List VPluginInfo::fromServices(const VService::List &services, const VConfigGroup &config)
{
    List infos;
    for (const VService::Ptr &service : services) {
        VPluginInfo info(service);
        // The check must come before setConfig(), which ends the process on an invalid object. A
        // deleted service passes it and is listed as a hidden entry.
        if (info.isValid()) {
            info.setConfig(config);
            infos.append(info);
        }
    }
    return infos;
}

VPluginInfo::List VPluginInfo::fromFiles(const QStringList &files, const VConfigGroup &config)
{
    List infos;
    for (const QString &file : files) {
        VPluginInfo info(file);
        // Files that cannot be used are skipped after the constructor has logged them; hidden
        // files pass the check and stay in the list.
        if (info.isValid()) {
            info.setConfig(config);
            infos.append(info);
        }
    }
    return infos;
}

// Collects the files directory by directory, in the order locateAll() gives, and leaves the rest
// to fromFiles(). Subdirectories are not searched, and a file name present in two directories
// gives two entries.
VPluginInfo::List VPluginInfo::fromVPartsInstanceName(const QString &name, const VConfigGroup &config)
{
    QStringList files;
    const QStringList dirs = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, name + QLatin1String("/vpartplugins"),
                                                       QStandardPaths::LocateDirectory);
    for (const QString &dir : dirs) {
        QDirIterator it(dir, QStringList{QStringLiteral("*.desktop")});
        while (it.hasNext())
            files.append(it.next());
    }
    return fromFiles(files, config);
}

VPluginInfo VPluginInfo::fromMetaData(const VPluginMetaData &md)
{
    return VPluginInfo(md);
}

// Keeps one result per input at the same index, so callers can match the two lists; they must test
// each element with isValid() before using it.
VPluginInfo::List VPluginInfo::fromMetaData(const QVector<VPluginMetaData> &mds)
{
    List infos;
    infos.reserve(mds.size());
    for (const VPluginMetaData &md : mds)
        infos.append(VPluginInfo(md));
    return infos;
}

VPluginMetaData VPluginInfo::toMetaData(const VPluginInfo &info)
{
    return info.toMetaData();
}

// Every element must be valid, as the member toMetaData() ends the process otherwise.
QVector<VPluginMetaData> VPluginInfo::toMetaData(const List &list)
{
    QVector<VPluginMetaData> mds;
    mds.reserve(list.size());
    for (const VPluginInfo &info : list)
        mds.append(info.toMetaData());
    return mds;
}

VPluginMetaData VPluginInfo::toMetaData() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData;
}

bool VPluginInfo::isHidden() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->hidden;
}

// Changes the shared data in place, as QExplicitlySharedDataPointer does not detach on writing.
// Nothing reaches the configuration until save() is called.
void VPluginInfo::setPluginEnabled(bool enabled)
{
    VPLUGININFO_ISVALID_ASSERTION;
    d->pluginEnabled = enabled;
}

bool VPluginInfo::isPluginEnabled() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->pluginEnabled;
}

bool VPluginInfo::isPluginEnabledByDefault() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.isEnabledByDefault();
}

QString VPluginInfo::name() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.name();
}

QString VPluginInfo::comment() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.description();
}

QString VPluginInfo::icon() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.iconName();
}

QString VPluginInfo::entryPath() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.metaDataFileName();
}

QString VPluginInfo::author() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    const QList<VAboutPerson> authors = d->metaData.authors();
    return authors.isEmpty() ? QString() : authors.constFirst().name();
}

QString VPluginInfo::email() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    const QList<VAboutPerson> authors = d->metaData.authors();
    return authors.isEmpty() ? QString() : authors.constFirst().emailAddress();
}

QString VPluginInfo::category() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.category();
}

QStringList VPluginInfo::formFactors() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.formFactors();
}

QString VPluginInfo::pluginName() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.pluginId();
}

QString VPluginInfo::libraryPath() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.fileName();
}

QString VPluginInfo::version() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.version();
}

QString VPluginInfo::website() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.website();
}

QString VPluginInfo::license() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.license();
}

QStringList VPluginInfo::dependencies() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.dependencies();
}

// Joins again the two lists that metadata keeps apart, so a service with the types "image/png" and
// "Foo" reports "Foo" first and "image/png" second.
QStringList VPluginInfo::serviceTypes() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.serviceTypes() + d->metaData.mimeTypes();
}

VService::Ptr VPluginInfo::service() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->service;
}

QList<VService::Ptr> VPluginInfo::vcmServices() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    // A separate flag is needed because an empty list is a valid result and must not cause a new
    // query each time. Once set, the list is kept for the life of the shared data, for all copies,
    // even if the database changes later.
    if (!d->vcmServicesCached) {
        // The plugin id is matched as a value rather than pasted into constraint text: the
        // language cannot escape a quote, so an id holding one would change the query.
        d->vcmServices = VServiceTypeTrader::self()->query(QStringLiteral("VCModule"));
        VTraderParse::ParseTreeBase::Ptr memberOfPlugin(
            new VTraderParse::ParseTreeIN(VTraderParse::ParseTreeBase::Ptr(new VTraderParse::ParseTreeSTRING(pluginName())),
                                          VTraderParse::ParseTreeBase::Ptr(new VTraderParse::ParseTreeID(QStringLiteral("X-VYN-ParentComponents"))),
                                          true));
        // Narrows the queried list in place to the services whose property contains the plugin id;
        // the flag is set only after that, so it stands for the filtered list.
        VTraderParse::applyConstraintTree(d->vcmServices, memberOfPlugin);
        d->vcmServicesCached = true;
    }
    return d->vcmServices;
}

void VPluginInfo::setConfig(const VConfigGroup &config)
{
    VPLUGININFO_ISVALID_ASSERTION;
    d->config = config;
}

VConfigGroup VPluginInfo::config() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->config;
}

// Looks in three places in order: the service, the top level of the metadata, then the accessors
// for old keys. Values found in the metadata are finally turned into string lists where the
// database declares that type.
QVariant VPluginInfo::property(const QString &key) const
{
    VPLUGININFO_ISVALID_ASSERTION;
    // The service's answer is final, even when it is invalid; the metadata and the deprecated keys
    // are not consulted for such objects.
    if (d->service)
        return d->service->property(key);

    QVariant result = d->metaData.rawData().value(key).toVariant();
    // Metadata converted from the flat form still has its old keys at the top level and is
    // answered above without a warning. The table is reached only when the key is absent there.
    if (!result.isValid()) {
        // Keys of the old flat form that the "VPlugin" object now holds under other names.
        struct Deprecated {
            const char *key;
            const char *accessor;
        };
        // The position of an entry selects its case in the switch below, so the order of the two
        // must match. An entry added in the middle shifts the later ones, and one added at the end
        // falls into the default case.
        static const Deprecated deprecated[] = {
            {"X-VYN-PluginInfo-Author", "author()"},
            {"X-VYN-PluginInfo-Category", "category()"},
            {"Comment", "comment()"},
            {"X-VYN-PluginInfo-Depends", "dependencies()"},
            {"X-VYN-PluginInfo-Email", "email()"},
            {"X-VYN-PluginInfo-EnabledByDefault", "isPluginEnabledByDefault()"},
            {"X-VYN-Library", "libraryPath()"},
            {"X-VYN-PluginInfo-License", "license()"},
            {"Name", "name()"},
            {"X-VYN-PluginInfo-Name", "pluginName()"},
            {"ServiceTypes", "serviceTypes()"},
            {"X-VYN-PluginInfo-Version", "version()"},
            {"X-VYN-PluginInfo-Website", "website()"},
            {"X-VYN-ServiceTypes", "serviceTypes()"},
            {"X-VYN-FormFactors", "formFactors()"},
        };
        for (const Deprecated &entry : deprecated) {
            if (key != QLatin1String(entry.key))
                continue;
            qCWarning(lcServices, "Calling VPluginInfo::property(\"%s\") is deprecated, use VPluginInfo::%s in \"%s\" instead.", key.toLocal8Bit().constData(),
                     entry.accessor, d->metaData.fileName().toLocal8Bit().constData());
            // The pointer difference is the entry's index: "Comment" is the third entry and gives
            // 2, which calls comment(). Cases 10 and 13 are two spellings of the same list.
            switch (&entry - deprecated) {
            case 0:
                return author();
            case 1:
                return category();
            case 2:
                return comment();
            case 3:
                return dependencies();
            case 4:
                return email();
            case 5:
                return isPluginEnabledByDefault();
            case 6:
                return libraryPath();
            case 7:
                return license();
            case 8:
                return name();
            case 9:
                return pluginName();
            case 10:
            case 13:
                return serviceTypes();
            case 11:
                return version();
            case 12:
                return website();
            default:
                return formFactors();
            }
        }
        return result;
    }

    VCadra::self()->ensureCacheValid();
    const VServiceTypeFactory *types = VCadraPrivate::get(VCadra::self())->serviceTypeFactory();
    // JSON does not show whether text is meant as a list, so the declared type decides. For a key
    // declared as a string list, "a,b" becomes "a" and "b", and an array has each element turned
    // into a string.
    if (types && types->propertyTypeFor(key) == QMetaType::QStringList) {
        if (result.canConvert<QString>()) {
            result = VPluginInfoUtils::deserializeList(result.toString());
        } else if (result.canConvert<QVariantList>()) {
            QStringList strings;
            const QVariantList list = result.toList();
            for (const QVariant &v : list)
                strings.append(v.toString());
            result = strings;
        } else {
            // A value of another shape, such as a JSON object, is logged and then returned
            // unchanged, so callers may get something other than a string list.
            qCWarning(lcServices) << "Cannot interpret" << result << "into a string list";
        }
    }
    return result;
}

// Reads the metadata only, even for an object made from a service, so a value here can differ from
// what property() returns.
QVariantMap VPluginInfo::properties() const
{
    VPLUGININFO_ISVALID_ASSERTION;
    return d->metaData.rawData().toVariantMap();
}

void VPluginInfo::save(VConfigGroup config)
{
    VPLUGININFO_ISVALID_ASSERTION;
    // The id is part of the key, so plugins can share one group: the id "foo" is stored as
    // "fooEnabled". load() must build the same key.
    const QString key = pluginName() + QLatin1String("Enabled");
    // A valid argument wins over the group from setConfig(); with neither, nothing is written and
    // only a warning is logged.
    if (config.isValid())
        config.writeEntry(key, d->pluginEnabled);
    else if (d->config.isValid())
        d->config.writeEntry(key, d->pluginEnabled);
    else
        qCWarning(lcServices) << "no VConfigGroup, cannot save";
}

void VPluginInfo::load(const VConfigGroup &config)
{
    VPLUGININFO_ISVALID_ASSERTION;
    const QString key = pluginName() + QLatin1String("Enabled");
    if (config.isValid())
        d->pluginEnabled = config.readEntry(key, isPluginEnabledByDefault());
    else if (d->config.isValid())
        d->pluginEnabled = d->config.readEntry(key, isPluginEnabledByDefault());
    else
        qCWarning(lcServices) << "no VConfigGroup, cannot load";
}

// Resets the state in memory only; a stored choice remains until save() writes over it.
void VPluginInfo::defaults()
{
    VPLUGININFO_ISVALID_ASSERTION;
    d->pluginEnabled = isPluginEnabledByDefault();
}

// Tests only that shared data exists, so it can be called on any object, and it is true for hidden
// ones that have no metadata.
bool VPluginInfo::isValid() const
{
    return d.data() != nullptr;
}
