// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A message for the user that is translated when it is turned into text.
#ifndef VLOCALIZEDSTRING_H
#define VLOCALIZEDSTRING_H

#include "vservice_export.h"

#include <QChar>
#include <QSharedDataPointer>
#include <QString>

class VLocalizedStringPrivate;

// A source text with its translation domain and the arguments for its %1, %2, ... placeholders.
//
// toString() looks the text up in the Qt message catalogs of the domain: the files
// "<domain>_<language>.qm" in the "locale" subdirectory of each generic data directory
// (XDG_DATA_HOME, then XDG_DATA_DIRS), for the UI languages of the default QLocale in their order,
// each most specific first (de_DE, then de). The first catalog that translates the text wins;
// without one the source text is used. The C locale uses no catalog. Catalogs are loaded once per
// domain, language list and data directory list.
class VSERVICE_EXPORT VLocalizedString
{
public:
    // An empty message.
    VLocalizedString();
    VLocalizedString(const VLocalizedString &other);
    VLocalizedString &operator=(const VLocalizedString &other);
    ~VLocalizedString();

    // The translated text with every placeholder that has an argument filled in, in one pass; %N
    // beyond the arguments given stays as it is. Empty for an empty message.
    QString toString() const;
    // True when there is no source text.
    bool isEmpty() const;
    // The source text as given.
    QByteArray untranslatedText() const;

    // A copy with the next placeholder (%1 first, then %2, ...) filled with argument, padded to
    // fieldWidth (right-aligned when positive, left-aligned when negative) with fillChar.
    VLocalizedString subs(const QString &argument, int fieldWidth = 0, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(const char *argument, int fieldWidth = 0, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(QChar argument, int fieldWidth = 0, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(int argument, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(uint argument, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(long argument, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(ulong argument, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(qlonglong argument, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(qulonglong argument, int fieldWidth = 0, int base = 10, QChar fillChar = QLatin1Char(' ')) const;
    VLocalizedString subs(double argument, int fieldWidth = 0, char format = 'g', int precision = -1,
                          QChar fillChar = QLatin1Char(' ')) const;
    // Fills the next placeholder with the translation of another message.
    VLocalizedString subs(const VLocalizedString &argument, int fieldWidth = 0, QChar fillChar = QLatin1Char(' ')) const;

private:
    friend VSERVICE_EXPORT VLocalizedString vi18nd(const char *domain, const char *text);
    friend VSERVICE_EXPORT VLocalizedString vi18ndc(const char *domain, const char *context, const char *text);
    VLocalizedString(const char *domain, const char *context, const char *text);
    VLocalizedString withArgument(const QString &formatted) const;
    QSharedDataPointer<VLocalizedStringPrivate> d;
};

// The message text (UTF-8) of the translation domain domain.
VSERVICE_EXPORT VLocalizedString vi18nd(const char *domain, const char *text);
// The same, with a context that tells two uses of one source text apart.
VSERVICE_EXPORT VLocalizedString vi18ndc(const char *domain, const char *context, const char *text);

#endif
