// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Shared data of VPluginInfo and the conversion of flat plugin metadata.
// Private: not installed, may change without notice.
#ifndef VPLUGININFO_P_H
#define VPLUGININFO_P_H

#include "vplugininfo.h"

#include <QSharedData>

class VPluginInfoPrivate : public QSharedData
{
public:
    // Sets metaData from md, converting flat desktop-entry style metadata into the form with a
    // "VPlugin" object (with a warning naming the file when warn is set).
    void convertOldStyleMetaData(const VPluginMetaData &md, bool warn);

    bool hidden = false;
    bool pluginEnabled = false;
    bool vcmServicesCached = false;
    VPluginMetaData metaData;
    VConfigGroup config;
    VService::Ptr service;
    QList<VService::Ptr> vcmServices;
};

namespace VPluginInfoUtils
{
// Splits a stored list at unescaped ',' and ';' ("a;b;" gives a, b and an empty item); a backslash
// takes the next character literally, and "\0" alone is the list of one empty string.
QStringList deserializeList(const QString &data);
} // namespace VPluginInfoUtils

#endif
