// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Replaces escape-character macros such as %u in a text.
#ifndef VMACROEXPANDER_H
#define VMACROEXPANDER_H

#include "vservice_export.h"

#include <QChar>
#include <QHash>
#include <QMap>
#include <QString>

namespace VMacroExpander
{
// Replaces each escape character followed by a key of map with the mapped text, in one pass (a
// replacement is never expanded again). A doubled escape character gives one; an escape
// character followed by anything else, or at the end, stays as it is.
VSERVICE_EXPORT QString expandMacros(const QString &text, const QHash<QChar, QString> &map, QChar escape = QLatin1Char('%'));
// The same with a QMap.
VSERVICE_EXPORT QString expandMacros(const QString &text, const QMap<QChar, QString> &map, QChar escape = QLatin1Char('%'));
// The same with a Latin-1 escape character such as '%', for code built without ASCII casts.
inline QString expandMacros(const QString &text, const QHash<QChar, QString> &map, char escape)
{
    return expandMacros(text, map, QChar(QLatin1Char(escape)));
}
inline QString expandMacros(const QString &text, const QMap<QChar, QString> &map, char escape)
{
    return expandMacros(text, map, QChar(QLatin1Char(escape)));
}
} // namespace VMacroExpander

#endif
