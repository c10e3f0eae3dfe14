// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Converts a plugin's desktop file into the JSON form of plugin metadata.
// Private: not installed, may change without notice.
#ifndef VPLUGINDESKTOPREADER_P_H
#define VPLUGINDESKTOPREADER_P_H

#include "vservice_export.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace VPluginDesktopReader
{
// Reads the "Desktop Entry" group of file into *object: every key at the top level (lists, booleans
// and numbers typed by the built-in list keys and by the PropertyDef groups of serviceTypeFiles;
// MimeType, Categories and Keywords are semicolon lists, other lists comma lists),
// and the plugin's own fields in a "VPlugin" object. *library is the X-VYN-Library value. False,
// with one warning, when the file cannot be read or has no desktop group.
bool toJson(const QString &file, const QStringList &serviceTypeFiles, QJsonObject *object, QString *library);
} // namespace VPluginDesktopReader

#endif
