// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Finds Qt plugins in plugin directories by reading their metadata, without loading them.
#include "vpluginloader.h"

#include "vlogging_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QSet>

namespace
{
QStringList searchDirectories(const QString &directory)
{
    if (QDir::isAbsolutePath(directory))
        return {QDir::cleanPath(directory)};
    QStringList dirs;
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    for (const QString &base : libraryPaths) {
        const QString dir = QDir::cleanPath(base + QLatin1Char('/') + directory);
        if (!dirs.contains(dir))
            dirs.append(dir);
    }
    return dirs;
}

// Calls visit for the metadata of each plugin, first plugin path first, each id once.
template<typename Visit>
void forEachPlugin(const QString &directory, Visit visit)
{
    QSet<QString> seenIds;
    const QStringList dirs = searchDirectories(directory);
    for (const QString &dir : dirs) {
        // Name order keeps the result the same from run to run, whatever the file system's order.
        const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
        qCDebug(lcServices) << "Looking for plugins in" << dir << ":" << files.size() << "files";
        for (const QFileInfo &info : files) {
            const QString path = info.absoluteFilePath();
            if (!QLibrary::isLibrary(path))
                continue;
            const VPluginMetaData metaData(path);
            if (!metaData.isValid())
                continue;
            const QString id = metaData.pluginId();
            // An earlier plugin path overrides later ones, so the first plugin of an id shadows the rest.
            if (seenIds.contains(id)) {
                qCDebug(lcServices) << "Skipping" << path << ": a plugin with the id" << id << "was found first";
                continue;
            }
            seenIds.insert(id);
            visit(metaData);
        }
    }
}
} // namespace

QVector<VPluginMetaData> VPluginLoader::findPlugins(const QString &directory, const MetaDataFilter &filter)
{
    QVector<VPluginMetaData> result;
    forEachPlugin(directory, [&](const VPluginMetaData &metaData) {
        if (!filter || filter(metaData))
            result.append(metaData);
    });
    return result;
}

QVector<VPluginMetaData> VPluginLoader::findPluginsById(const QString &directory, const QString &pluginId)
{
    return findPlugins(directory, [&pluginId](const VPluginMetaData &metaData) { return metaData.pluginId() == pluginId; });
}
