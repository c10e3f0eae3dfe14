// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The text forms of configuration values, shared by the parser, the writer and the groups.
// Private: not installed, may change without notice.
#ifndef VCONFIGTEXT_P_H
#define VCONFIGTEXT_P_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace VConfigText
{
// Escapes a value for the file; sep (',' or ';') is escaped too when non-zero.
QByteArray escape(const QString &value, char sep = 0);
QByteArray escapeBytes(const QByteArray &utf8, char sep = 0);
// Undoes escape(); "\<sep>" gives sep when sep is non-zero.
QString unescape(const char *data, int len, char sep = 0, bool *invalid = nullptr);
// Decodes UTF-8, replacing each byte that starts no well-formed sequence by U+FFFD and setting *invalid.
QString fromUtf8(const char *data, int len, bool *invalid = nullptr);
// Whether fromUtf8() would decode the bytes without replacing any.
bool isValidUtf8(const char *data, int len);
QByteArray unescapeBytes(const char *data, int len, char sep = 0);
QStringList splitList(const QByteArray &raw, char sep);
QByteArray joinList(const QStringList &list, char sep);
bool validKey(const QByteArray &key);
} // namespace VConfigText

#endif
