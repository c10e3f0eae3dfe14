// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The text forms of configuration values: escapes, lists, UTF-8 checking and key syntax.
// Reads untrusted bytes: malformed UTF-8 and escapes are replaced, never trusted.
#include "vconfigtext_p.h"

#include <cstring>

namespace VConfigText
{
QByteArray escape(const QString &value, char sep)
{
    return escapeBytes(value.toUtf8(), sep);
}

QByteArray escapeBytes(const QByteArray &utf8, char sep)
{
    QByteArray out;
    out.reserve(utf8.size() + 8);
    const int n = utf8.size();
    for (int i = 0; i < n; ++i) {
        const char c = utf8.at(i);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // Whitespace at either end of a value is trimmed when reading.
            if (i == 0 || i == n - 1)
                out += "\\s";
            else
                out += ' ';
            break;
        default:
            if (sep && c == sep) {
                out += '\\';
                out += c;
            } else {
                out += c;
            }
        }
    }
    return out;
}

static void unescapeInto(QByteArray &out, const char *data, int len, char sep)
{
    out.reserve(len);
    for (int i = 0; i < len; ++i) {
        const char c = data[i];
        if (c != '\\' || i + 1 == len) {
            out += c;
            continue;
        }
        const char next = data[++i];
        switch (next) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            if (sep && next == sep) {
                out += next;
            } else {
                // Unknown escapes stay as written, so text such as "C:\x" survives.
                out += '\\';
                out += next;
            }
        }
    }
}

// The length of the well-formed UTF-8 sequence that starts at s with the non-ASCII byte *s, and
// its code point; 0 when there is none: shortest forms only, no surrogates, nothing past U+10FFFF.
static inline int sequenceAt(const uchar *s, const uchar *end, uint &cp)
{
    const uchar c = *s;
    int need = 0;
    uint min = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        cp = c & 0x1F;
        need = 1;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        cp = c & 0x0F;
        need = 2;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        cp = c & 0x07;
        need = 3;
        min = 0x10000;
    } else {
        return 0;
    }
    if (end - s <= need)
        return 0;
    for (int i = 1; i <= need; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return need + 1;
}

QString fromUtf8(const char *data, int len, bool *invalid)
{
    // Most of a desktop file is translations, so decoding speed matters; QString::fromUtf8 is slow on
    // non-ASCII text. Each byte that does not start a well-formed sequence becomes U+FFFD.
    QString out(len, Qt::Uninitialized);
    ushort *dst = reinterpret_cast<ushort *>(out.data());
    ushort *const begin = dst;
    const auto *s = reinterpret_cast<const uchar *>(data);
    const uchar *const end = s + len;
    while (s < end) {
        if (*s < 0x80) {
            *dst++ = *s++;
            continue;
        }
        uint cp = 0;
        const int length = sequenceAt(s, end, cp);
        if (length == 0) {
            *dst++ = 0xFFFD;
            ++s;
            if (invalid)
                *invalid = true;
            continue;
        }
        s += length;
        if (cp >= 0x10000) {
            *dst++ = ushort(0xD800 + ((cp - 0x10000) >> 10));
            *dst++ = ushort(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            *dst++ = ushort(cp);
        }
    }
    out.truncate(int(dst - begin));
    return out;
}

bool isValidUtf8(const char *data, int len)
{
    // Most of a desktop file is translations, checked here byte by byte but without building the
    // code points: the second byte of a sequence carries every rule that fromUtf8() checks on the
    // code point (shortest forms only, no surrogates, nothing past U+10FFFF), the others are
    // plain continuation bytes.
    const auto *s = reinterpret_cast<const uchar *>(data);
    const uchar *const end = s + len;
    while (s < end) {
        // Runs of ASCII go eight bytes at a time.
        while (end - s >= 8) {
            quint64 word;
            memcpy(&word, s, sizeof word);
            if (word & 0x8080808080808080ULL)
                break;
            s += 8;
        }
        // Then byte by byte up to the next run of ASCII, which text in most scripts has between words.
        while (s < end) {
            const uchar c = *s;
            if (c < 0x80) {
                ++s;
                if (c == ' ')
                    break;
                continue;
            }
            uchar low = 0x80;
            uchar high = 0xBF;
            int need = 0;
            if (c >= 0xC2 && c <= 0xDF) {
                need = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                need = 2;
                if (c == 0xE0)
                    low = 0xA0;
                else if (c == 0xED)
                    high = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                need = 3;
                if (c == 0xF0)
                    low = 0x90;
                else if (c == 0xF4)
                    high = 0x8F;
            } else {
                return false;
            }
            if (end - s <= need || s[1] < low || s[1] > high)
                return false;
            for (int i = 2; i <= need; ++i) {
                if ((s[i] & 0xC0) != 0x80)
                    return false;
            }
            s += need + 1;
        }
    }
    return true;
}

QString unescape(const char *data, int len, char sep, bool *invalid)
{
    if (len <= 0)
        return QString();
    if (!memchr(data, '\\', size_t(len)))
        return fromUtf8(data, len, invalid);
    QByteArray out;
    unescapeInto(out, data, len, sep);
    return fromUtf8(out.constData(), out.size(), invalid);
}

QByteArray unescapeBytes(const char *data, int len, char sep)
{
    if (len <= 0)
        return QByteArray();
    if (!memchr(data, '\\', size_t(len)))
        return QByteArray(data, len);
    QByteArray out;
    unescapeInto(out, data, len, sep);
    return out;
}

QStringList splitList(const QByteArray &raw, char sep)
{
    QStringList result;
    const char *p = raw.constData();
    const int n = raw.size();
    int start = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] == '\\') {
            ++i; // the escaped character is never a separator
        } else if (p[i] == sep) {
            result.append(unescape(p + start, i - start, sep));
            start = i + 1;
        }
    }
    if (sep == ';') {
        // Every element is followed by ';', so text after the last one is an element only when non-empty.
        if (start < n)
            result.append(unescape(p + start, n - start, sep));
    } else {
        if (n == 0)
            return result;
        if (start == 0 && raw == "\\0")
            return QStringList{QString()};
        result.append(unescape(p + start, n - start, sep));
    }
    return result;
}

QByteArray joinList(const QStringList &list, char sep)
{
    if (sep != ';' && list.size() == 1 && list.first().isEmpty())
        return QByteArrayLiteral("\\0");
    QByteArray out;
    for (int i = 0; i < list.size(); ++i) {
        if (sep != ';' && i > 0)
            out += sep;
        out += escape(list.at(i), sep);
        if (sep == ';')
            out += sep;
    }
    return out;
}

bool validKey(const QByteArray &key)
{
    if (key.isEmpty())
        return false;
    const char first = key.at(0);
    const char last = key.at(key.size() - 1);
    if (first == '#' || first == '[' || first == ' ' || first == '\t' || last == ' ' || last == '\t')
        return false;
    for (char c : key) {
        if (c == '=' || c == '\n' || c == '\r' || c == '\0')
            return false;
    }
    if (last == ']') {
        const int open = key.lastIndexOf('[');
        if (open <= 0 || key.indexOf(']') != key.size() - 1)
            return false;
    } else if (key.contains('[') || key.contains(']')) {
        return false;
    }
    return true;
}
} // namespace VConfigText
