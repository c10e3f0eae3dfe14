// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Converts a plugin's desktop file into the JSON form of plugin metadata.
// Reads untrusted files: the size is checked before anything is read.
#include "vplugindesktopreader_p.h"

#include "vcadradebug_p.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QStandardPaths>
#include <QVector>

#include <algorithm>
#include <utility>

namespace
{
// Plugin desktop files are a few kilobytes; the bound keeps a stray huge file from being slurped.
constexpr qint64 MaxDesktopFileSize = 16 * 1024 * 1024;

const QString DesktopGroupName = QStringLiteral("Desktop Entry");
const QString PropertyDefPrefix = QStringLiteral("PropertyDef::");

struct Group {
    QString name;
    QVector<std::pair<QString, QString>> entries; // key (with its [locale]) and raw value, file order
};

// Reads the groups of a desktop file. Lines that are neither comments, group headers nor
// key=value pairs are skipped; the rest of the file is still read.
bool readGroups(const QString &path, QVector<Group> *groups, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    if (file.size() > MaxDesktopFileSize) {
        *reason = QStringLiteral("the file is larger than %1 bytes").arg(MaxDesktopFileSize);
        return false;
    }
    const QString text = QString::fromUtf8(file.read(MaxDesktopFileSize));
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    for (const QStringRef &rawLine : lines) {
        const QStringRef line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                continue; // an unterminated header opens no group
            groups->append(Group{line.mid(1, line.size() - 2).toString(), {}});
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || groups->isEmpty())
            continue;
        const QString key = line.left(equals).trimmed().toString();
        const QString value = line.mid(equals + 1).trimmed().toString();
        auto &entries = groups->last().entries;
        // A repeated key: the later line wins, as readers of desktop files expect.
        auto it = std::find_if(entries.begin(), entries.end(), [&](const std::pair<QString, QString> &e) { return e.first == key; });
        if (it != entries.end())
            it->second = value;
        else
            entries.append({key, value});
    }
    return true;
}

QString unescape(const QString &value)
{
    QString result;
    result.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            result += c;
            continue;
        }
        const QChar e = value.at(++i);
        switch (e.unicode()) {
        case 's':
            result += QLatin1Char(' ');
            break;
        case 'n':
            result += QLatin1Char('\n');
            break;
        case 't':
            result += QLatin1Char('\t');
            break;
        case 'r':
            result += QLatin1Char('\r');
            break;
        case '\\':
            result += QLatin1Char('\\');
            break;
        default:
            result += c;
            result += e;
            break;
        }
    }
    return result;
}

QJsonArray toArray(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// The declared type names of a service type's PropertyDef groups.
void readPropertyDefs(const QString &serviceTypeFile, QHash<QString, QString> *types)
{
    QString path = serviceTypeFile;
    if (!QFileInfo(path).isAbsolute()) {
        const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QLatin1String("vservicetypes5/") + path);
        if (!found.isEmpty())
            path = found;
    }
    QVector<Group> groups;
    QString reason;
    if (!readGroups(path, &groups, &reason)) {
        qCWarning(lcServices) << "Cannot read the service type file" << serviceTypeFile << ":" << reason;
        return;
    }
    for (const Group &group : qAsConst(groups)) {
        if (!group.name.startsWith(PropertyDefPrefix))
            continue;
        for (const auto &entry : group.entries) {
            if (entry.first == QLatin1String("Type"))
                types->insert(group.name.mid(PropertyDefPrefix.size()), entry.second);
        }
    }
}

QJsonValue typedValue(const QString &raw, const QString &type)
{
    if (type == QLatin1String("QStringList"))
        return toArray(VPluginDesktopReader::splitList(raw));
    const QString text = unescape(raw);
    if (type == QLatin1String("bool")) {
        const QString lower = text.toLower();
        if (lower == QLatin1String("true") || lower == QLatin1String("on") || lower == QLatin1String("yes") || lower == QLatin1String("1"))
            return true;
        if (lower == QLatin1String("false") || lower == QLatin1String("off") || lower == QLatin1String("no") || lower == QLatin1String("0"))
            return false;
        return text;
    }
    if (type == QLatin1String("int") || type == QLatin1String("uint") || type == QLatin1String("qlonglong")
        || type == QLatin1String("qulonglong") || type == QLatin1String("double")) {
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok)
            return number;
        return text;
    }
    return text;
}

// Copies key (and its translations "key[xx]") of entries into plugin as pluginKey.
void copyTranslated(const QJsonObject &flat, const QString &key, QJsonObject *plugin, const QString &pluginKey)
{
    const QString prefix = key + QLatin1Char('[');
    for (auto it = flat.constBegin(); it != flat.constEnd(); ++it) {
        if (it.key() == key)
            plugin->insert(pluginKey, it.value());
        else if (it.key().startsWith(prefix) && it.key().endsWith(QLatin1Char(']')))
            plugin->insert(pluginKey + it.key().mid(key.size()), it.value());
    }
}
} // namespace

QStringList VPluginDesktopReader::splitList(const QString &value)
{
    QStringList result;
    QString item;
    bool escaped = false;
    for (const QChar c : value) {
        if (escaped) {
            switch (c.unicode()) {
            case 's':
                item += QLatin1Char(' ');
                break;
            case 'n':
                item += QLatin1Char('\n');
                break;
            case 't':
                item += QLatin1Char('\t');
                break;
            case 'r':
                item += QLatin1Char('\r');
                break;
            default:
                item += c; // "\;", "\," and "\\" stand for the character itself
                break;
            }
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else if (c == QLatin1Char(',') || c == QLatin1Char(';')) {
            if (!item.isEmpty())
                result.append(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.isEmpty())
        result.append(item);
    return result;
}

bool VPluginDesktopReader::toJson(const QString &file, const QStringList &serviceTypeFiles, QJsonObject *object, QString *library)
{
    QVector<Group> groups;
    QString reason;
    if (!readGroups(file, &groups, &reason)) {
        qCWarning(lcServices) << "Cannot read the plugin desktop file" << file << ":" << reason;
        return false;
    }
    const auto desktop = std::find_if(groups.cbegin(), groups.cend(), [](const Group &g) { return g.name == DesktopGroupName; });
    if (desktop == groups.cend()) {
        qCWarning(lcServices) << "The plugin desktop file" << file << "has no" << DesktopGroupName << "group";
        return false;
    }

    // Keys that plugin desktop files always write as lists, whatever their service types say.
    QHash<QString, QString> types{
        {QStringLiteral("ServiceTypes"), QStringLiteral("QStringList")},
        {QStringLiteral("X-VYN-ServiceTypes"), QStringLiteral("QStringList")},
        {QStringLiteral("MimeType"), QStringLiteral("QStringList")},
        {QStringLiteral("X-VYN-PluginInfo-Depends"), QStringLiteral("QStringList")},
        {QStringLiteral("X-VYN-FormFactors"), QStringLiteral("QStringList")},
        {QStringLiteral("FormFactors"), QStringLiteral("QStringList")},
        {QStringLiteral("X-VYN-PluginInfo-EnabledByDefault"), QStringLiteral("bool")},
    };
    for (const QString &serviceTypeFile : serviceTypeFiles)
        readPropertyDefs(serviceTypeFile, &types);

    QJsonObject flat;
    for (const auto &entry : desktop->entries) {
        const int bracket = entry.first.indexOf(QLatin1Char('['));
        const QString baseKey = bracket > 0 ? entry.first.left(bracket) : entry.first;
        flat.insert(entry.first, typedValue(entry.second, types.value(baseKey)));
    }

    QJsonObject plugin;
    copyTranslated(flat, QStringLiteral("Name"), &plugin, QStringLiteral("Name"));
    copyTranslated(flat, QStringLiteral("Comment"), &plugin, QStringLiteral("Description"));
    const std::pair<const char *, const char *> plainKeys[] = {
        {"Icon", "Icon"},
        {"X-VYN-PluginInfo-Category", "Category"},
        {"X-VYN-PluginInfo-License", "License"},
        {"X-VYN-PluginInfo-Name", "Id"},
        {"X-VYN-PluginInfo-Version", "Version"},
        {"X-VYN-PluginInfo-Website", "Website"},
    };
    for (const auto &keys : plainKeys) {
        const QJsonValue value = flat.value(QLatin1String(keys.first));
        if (!value.isUndefined())
            plugin.insert(QLatin1String(keys.second), value);
    }
    const QJsonValue enabled = flat.value(QLatin1String("X-VYN-PluginInfo-EnabledByDefault"));
    plugin.insert(QLatin1String("EnabledByDefault"), enabled.isBool() ? enabled.toBool() : false);

    QJsonObject author;
    copyTranslated(flat, QStringLiteral("X-VYN-PluginInfo-Author"), &author, QStringLiteral("Name"));
    const QJsonValue email = flat.value(QLatin1String("X-VYN-PluginInfo-Email"));
    if (!email.isUndefined())
        author.insert(QLatin1String("Email"), email);
    plugin.insert(QLatin1String("Authors"), author.isEmpty() ? QJsonArray() : QJsonArray{author});

    auto listOf = [&](const char *key) {
        const QJsonValue value = flat.value(QLatin1String(key));
        return value.isArray() ? value.toArray() : QJsonArray();
    };
    QJsonArray serviceTypes = listOf("X-VYN-ServiceTypes");
    if (serviceTypes.isEmpty())
        serviceTypes = listOf("ServiceTypes");
    QJsonArray formFactors = listOf("X-VYN-FormFactors");
    if (formFactors.isEmpty())
        formFactors = listOf("FormFactors");
    plugin.insert(QLatin1String("ServiceTypes"), serviceTypes);
    plugin.insert(QLatin1String("FormFactors"), formFactors);
    plugin.insert(QLatin1String("Dependencies"), listOf("X-VYN-PluginInfo-Depends"));
    const QJsonArray mimeTypes = listOf("MimeType");
    if (!mimeTypes.isEmpty())
        plugin.insert(QLatin1String("MimeTypes"), mimeTypes);

    flat.insert(QLatin1String("VPlugin"), plugin);
    *object = flat;
    *library = flat.value(QLatin1String("X-VYN-Library")).toString();
    return true;
}
