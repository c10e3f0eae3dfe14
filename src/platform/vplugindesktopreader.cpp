// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Converts a plugin's desktop file into the JSON form of plugin metadata.
#include "vplugindesktopreader_p.h"

#include "vconfig.h"
#include "vconfiggroup.h"
#include "vdesktopfile.h"
#include "vlogging_p.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QStandardPaths>

#include <utility>

namespace
{
// Turns the desktop group of a plugin's desktop file into a JSON object that holds the file's keys
// plus a "VPlugin" object with the plugin's own fields. toJson first builds a table from key to
// type name, from built-in entries and the PropertyDef groups of the service type files. Each
// plain key then goes through typedValue, which uses that table to choose a list, boolean, number
// or text. The plugin fields are copied from these typed results, so the table must be complete
// before the entries are walked.
const QString PropertyDefPrefix = QStringLiteral("PropertyDef::");
const QString StringListType = QStringLiteral("QStringList");

// Keys that hold semicolon lists in the XDG syntax; other list keys are comma lists.
bool isXdgList(const QString &key)
{
    return key == QLatin1String("MimeType") || key == QLatin1String("Categories") || key == QLatin1String("Keywords")
        || key == QLatin1String("OnlyShowIn") || key == QLatin1String("NotShowIn");
}

// The declared type names of a service type's PropertyDef groups.
void readPropertyDefs(const QString &serviceTypeFile, QHash<QString, QString> *types)
{
    QString path = serviceTypeFile;
    // A relative name is looked up below vservicetypes5/ in the generic data directories. When
    // nothing is found there, the name stays relative and the checks below test it against the
    // current directory.
    if (!QFileInfo(path).isAbsolute()) {
        const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QLatin1String("vservicetypes5/") + path);
        if (!found.isEmpty())
            path = found;
    }
    const QFileInfo info(path);
    // An unreadable service type file costs only its declarations: the caller carries on, and keys
    // that are declared nowhere else stay text.
    if (!info.isFile() || !info.isReadable()) {
        qCWarning(lcServices) << "Cannot read the service type file" << serviceTypeFile;
        return;
    }
    const VConfig config(info.absoluteFilePath(), VConfig::SimpleConfig);
    const QStringList groups = config.groupList();
    for (const QString &group : groups) {
        if (!group.startsWith(PropertyDefPrefix))
            continue;
        const QString type = VConfigGroup(&config, group).readEntry("Type", QString());
        // A group "PropertyDef::X-Foo" with Type=int gives the entry "X-Foo" -> "int". Inserting
        // replaces an earlier entry for the same key, while an empty Type leaves that entry alone.
        if (!type.isEmpty())
            types->insert(group.mid(PropertyDefPrefix.size()), type);
    }
}

// Accepts the usual words for true and false, whatever their case and surrounding blanks, so " Yes
// " is true. For other text it returns false and leaves *value untouched.
bool parseBool(const QString &text, bool *value)
{
    const QString lower = text.trimmed().toLower();
    if (lower == QLatin1String("true") || lower == QLatin1String("on") || lower == QLatin1String("yes") || lower == QLatin1String("1")) {
        *value = true;
        return true;
    }
    if (lower == QLatin1String("false") || lower == QLatin1String("off") || lower == QLatin1String("no") || lower == QLatin1String("0")) {
        *value = false;
        return true;
    }
    return false;
}

// The JSON form of one plain key: a list, a boolean or a number when its type says so and the text
// fits, the text otherwise, so that nothing of the file is lost.
QJsonValue typedValue(const VConfigGroup &group, const QString &key, const QString &type)
{
    if (type == StringListType) {
        const QStringList list = isXdgList(key) ? group.readXdgListEntry(key) : group.readEntry(key, QStringList());
        QStringList items;
        // Empty items are dropped, so a list "a,,b" gives two elements and an empty entry gives an
        // empty array.
        for (const QString &item : list) {
            if (!item.isEmpty())
                items.append(item);
        }
        return QJsonArray::fromStringList(items);
    }
    // The untranslated text is needed here because toJson stores each translation under its own
    // bracketed key; a localized value would hide the original.
    const QString text = group.readEntryUntranslated(key);
    if (type == QLatin1String("bool")) {
        bool value = false;
        if (parseBool(text, &value))
            return value;
        // Text that is no boolean word is kept as a string, which later lets toJson tell it from a
        // real flag with isBool().
        return text;
    }
    if (type == QLatin1String("int") || type == QLatin1String("uint") || type == QLatin1String("qlonglong")
        || type == QLatin1String("qulonglong") || type == QLatin1String("double")) {
        bool ok = false;
        // The whole trimmed text must parse: " 42 " becomes the number 42, while "42px" stays
        // text.
        const double number = text.trimmed().toDouble(&ok);
        if (ok)
            return number;
        return text;
    }
    // Reached for keys without a declared type, whose type is an empty string, and for type names
    // not handled above.
    return text;
}

} // namespace

// *object and *library are written only at the end, so after a false return they still hold what
// the caller put there.
bool VPluginDesktopReader::toJson(const QString &file, const QStringList &serviceTypeFiles, QJsonObject *object, QString *library)
{
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable()) {
        qCWarning(lcServices) << "Cannot read the plugin desktop file" << file;
        return false;
    }
    const VDesktopFile desktopFile(info.absoluteFilePath());
    const VConfigGroup group = desktopFile.desktopGroup();
    if (!group.exists()) {
        qCWarning(lcServices) << "The plugin desktop file" << file << "has no" << group.name() << "group";
        return false;
    }

    // Keys that plugin desktop files always write as lists or flags, whatever their service types say.
    QHash<QString, QString> types{
        {QStringLiteral("ServiceTypes"), StringListType},
        {QStringLiteral("X-VYN-ServiceTypes"), StringListType},
        {QStringLiteral("MimeType"), StringListType},
        {QStringLiteral("X-VYN-PluginInfo-Depends"), StringListType},
        {QStringLiteral("X-VYN-FormFactors"), StringListType},
        {QStringLiteral("FormFactors"), StringListType},
        {QStringLiteral("X-VYN-PluginInfo-EnabledByDefault"), QStringLiteral("bool")},
    };
    // Runs after the built-in entries are in place, so a PropertyDef may replace one of them, and
    // a later service type file overrides an earlier one.
    for (const QString &serviceTypeFile : serviceTypeFiles)
        readPropertyDefs(serviceTypeFile, &types);

    QJsonObject flat;
    QJsonObject plugin;
    QJsonObject author;
    const QMap<QString, QString> entries = group.entryMap();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QString &key = it.key();
        // A bracket marks a translation: "Comment[de]" splits at index 7 into the base "Comment"
        // and the locale "[de]". The locale keeps its brackets, so the field becomes
        // "Description[de]", the form that VPluginMetaData::readTranslatedValue looks up.
        const int bracket = key.indexOf(QLatin1Char('['));
        if (bracket < 0) {
            // Plain keys are read untranslated and typed.
            flat.insert(key, typedValue(group, key, types.value(key)));
            continue;
        }
        // Translations stay text under their own key, and those of the plugin's fields follow them.
        flat.insert(key, it.value());
        const QStringView base = QStringView(key).left(bracket);
        const QStringView locale = QStringView(key).mid(bracket);
        if (base == QLatin1String("Name"))
            plugin.insert(QLatin1String("Name") + locale, it.value());
        else if (base == QLatin1String("Comment"))
            plugin.insert(QLatin1String("Description") + locale, it.value());
        else if (base == QLatin1String("X-VYN-PluginInfo-Author"))
            author.insert(QLatin1String("Name") + locale, it.value());
    }

    const std::pair<const char *, const char *> plainKeys[] = {
        {"Name", "Name"},
        {"Comment", "Description"},
        {"Icon", "Icon"},
        {"X-VYN-PluginInfo-Category", "Category"},
        {"X-VYN-PluginInfo-License", "License"},
        {"X-VYN-PluginInfo-Name", "Id"},
        {"X-VYN-PluginInfo-Version", "Version"},
        {"X-VYN-PluginInfo-Website", "Website"},
    };
    for (const auto &keys : plainKeys) {
        const QJsonValue value = flat.value(QLatin1String(keys.first));
        // A missing key leaves its field out instead of storing a null, so readers can fall back
        // to their defaults.
        if (!value.isUndefined())
            plugin.insert(QLatin1String(keys.second), value);
    }
    const QJsonValue enabled = flat.value(QLatin1String("X-VYN-PluginInfo-EnabledByDefault"));
    // This field is written even when the key is missing; a value that did not parse as a boolean
    // counts as false.
    plugin.insert(QLatin1String("EnabledByDefault"), enabled.isBool() ? enabled.toBool() : false);

    const QJsonValue authorName = flat.value(QLatin1String("X-VYN-PluginInfo-Author"));
    if (!authorName.isUndefined())
        author.insert(QLatin1String("Name"), authorName);
    const QJsonValue email = flat.value(QLatin1String("X-VYN-PluginInfo-Email"));
    if (!email.isUndefined())
        author.insert(QLatin1String("Email"), email);
    // The desktop form describes at most one author, built from name, translated names and email.
    // Any one of these is enough to create the entry.
    plugin.insert(QLatin1String("Authors"), author.isEmpty() ? QJsonArray() : QJsonArray{author});

    // Gives an empty array when the key is missing or when a service type declared it as something
    // other than a list.
    auto listOf = [&](const char *key) {
        const QJsonValue value = flat.value(QLatin1String(key));
        return value.isArray() ? value.toArray() : QJsonArray();
    };
    QJsonArray serviceTypes = listOf("X-VYN-ServiceTypes");
    // The unprefixed key is only a fallback: the two lists are not merged, and a non-empty
    // X-VYN-ServiceTypes wins. The form factors follow the same rule.
    if (serviceTypes.isEmpty())
        serviceTypes = listOf("ServiceTypes");
    QJsonArray formFactors = listOf("X-VYN-FormFactors");
    if (formFactors.isEmpty())
        formFactors = listOf("FormFactors");
    plugin.insert(QLatin1String("ServiceTypes"), serviceTypes);
    plugin.insert(QLatin1String("FormFactors"), formFactors);
    plugin.insert(QLatin1String("Dependencies"), listOf("X-VYN-PluginInfo-Depends"));
    const QJsonArray mimeTypes = listOf("MimeType");
    // Unlike the lists above, MimeTypes is left out when empty.
    if (!mimeTypes.isEmpty())
        plugin.insert(QLatin1String("MimeTypes"), mimeTypes);

    // Inserted last, so that a key named "VPlugin" in the desktop file cannot displace the object
    // built here.
    flat.insert(QLatin1String("VPlugin"), plugin);
    *object = flat;
    *library = flat.value(QLatin1String("X-VYN-Library")).toString();
    return true;
}
