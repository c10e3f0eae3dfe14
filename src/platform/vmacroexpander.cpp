// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Replaces escape-character macros such as %u in a text.
#include "vmacroexpander.h"

namespace
{
template<typename Map>
QString expand(const QString &text, const Map &map, QChar escape)
{
    QString result;
    result.reserve(text.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != escape || i + 1 >= n) {
            result += c;
            continue;
        }
        const QChar key = text.at(i + 1);
        if (key == escape) {
            result += escape;
            ++i;
            continue;
        }
        const auto it = map.constFind(key);
        if (it == map.constEnd()) {
            // Not one of ours: keep both characters so that the text survives unchanged.
            result += c;
            continue;
        }
        result += it.value();
        ++i;
    }
    return result;
}
} // namespace

QString VMacroExpander::expandMacros(const QString &text, const QHash<QChar, QString> &map, QChar escape)
{
    return expand(text, map, escape);
}

QString VMacroExpander::expandMacros(const QString &text, const QMap<QChar, QString> &map, QChar escape)
{
    return expand(text, map, escape);
}
