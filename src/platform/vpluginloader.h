// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Finds Qt plugins in plugin directories by reading their metadata, without loading them.
#ifndef VPLUGINLOADER_H
#define VPLUGINLOADER_H

#include "vpluginmetadata.h"
#include "vservice_export.h"

#include <QString>
#include <QVector>

#include <functional>

namespace VPluginLoader
{
// A test on a candidate's metadata; an empty function accepts every plugin.
using MetaDataFilter = std::function<bool(const VPluginMetaData &)>;

// The metadata of the plugins in directory that filter accepts. A relative directory is looked up
// below each of QCoreApplication::libraryPaths() in order, an absolute one is read as it is. Files
// are visited in name order; a plugin id seen once hides every later plugin with the same id, so
// the first plugin path wins. Empty when nothing is found.
VSERVICE_EXPORT QVector<VPluginMetaData> findPlugins(const QString &directory, const MetaDataFilter &filter = MetaDataFilter());

// The metadata of the plugins in directory whose pluginId() is pluginId; empty when there is none.
VSERVICE_EXPORT QVector<VPluginMetaData> findPluginsById(const QString &directory, const QString &pluginId);
} // namespace VPluginLoader

#endif
