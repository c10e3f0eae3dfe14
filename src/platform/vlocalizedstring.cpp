// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A message for the user that is translated when it is turned into text.
#include "vlocalizedstring.h"

#include "vlogging_p.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QSharedData>
#include <QStandardPaths>
#include <QStringList>
#include <QTranslator>

#include <memory>
#include <vector>

// Keeps a message as its source text and already formatted arguments, and translates it in
// toString(), so the default locale of that moment counts. The subs() overloads format one value
// and lead to withArgument(), which appends it to a copy; copies share this data until one is
// changed. toString() gets the domain's catalogs from a process-wide cache guarded by a mutex,
// takes the first non-empty translation or else the source text, and fills the placeholders last.
// The order of the subs() calls decides which placeholder a value fills.
class VLocalizedStringPrivate : public QSharedData
{
public:
    QByteArray domain;
    QByteArray context;
    QByteArray text;
    // Entry 0 fills %1, entry 1 fills %2 and so on.
    QStringList arguments;
};

namespace
{
using CatalogList = std::vector<std::unique_ptr<QTranslator>>;

// Catalogs by domain, language and data directories: loaded once, kept for the process.
struct CatalogCache {
    QMutex mutex;
    // A list is not changed after it is put in here, so callers walk it without the mutex.
    QHash<QString, std::shared_ptr<CatalogList>> catalogs;
};
Q_GLOBAL_STATIC(CatalogCache, s_catalogs)

// The catalog languages for locale, most wanted first: "de_DE" before "de" for each UI language.
QStringList catalogLanguages(const QLocale &locale)
{
    QStringList result;
    const QStringList uiLanguages = locale.uiLanguages();
    for (QString language : uiLanguages) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        while (!language.isEmpty() && language != QLatin1String("C")) {
            // A language reached twice keeps its first, more wanted place: with "de_DE" and "de"
            // both listed, "de" is already there from shortening "de_DE".
            if (!result.contains(language))
                result.append(language);
            const int cut = language.lastIndexOf(QLatin1Char('_'));
            if (cut <= 0)
                break;
            // Drops the last part and tries again: "de_Latn_DE", then "de_Latn", then "de".
            language.truncate(cut);
        }
    }
    return result;
}

std::shared_ptr<CatalogList> catalogsFor(const QByteArray &domain)
{
    const QLocale locale;
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // The languages and directories are part of the key, so a changed default locale or data path
    // gets its own list instead of the one loaded before.
    const QString key = QString::fromUtf8(domain) + QLatin1Char('\n') + locale.uiLanguages().join(QLatin1Char(','))
        + QLatin1Char('\n') + dirs.join(QLatin1Char(':'));
    CatalogCache *cache = s_catalogs();
    if (!cache)
        return nullptr; // the process is exiting
    // Held while the files are loaded too, so two threads asking for the same key do not both load
    // them.
    QMutexLocker locker(&cache->mutex);
    auto it = cache->catalogs.constFind(key);
    if (it != cache->catalogs.constEnd())
        return it.value();
    auto list = std::make_shared<CatalogList>();
    const QString name = QString::fromUtf8(domain);
    // The exact files are looked for here: QTranslator's own search would also take a catalog named
    // after the domain alone, which then "translates" even the C locale.
    for (const QString &language : catalogLanguages(locale)) {
        // Languages are the outer loop: "de_DE" in the last directory still comes before "de" in
        // the first.
        for (const QString &dir : dirs) {
            const QString path = dir + QLatin1String("/locale/") + name + QLatin1Char('_') + language + QLatin1String(".qm");
            if (!QFileInfo(path).isFile())
                continue;
            auto translator = std::make_unique<QTranslator>();
            // When load() cannot use the exact file it tries shortened names, so filePath() must
            // confirm that this very file was taken.
            if (translator->load(path) && translator->filePath() == path)
                list->push_back(std::move(translator));
            else
                qCWarning(lcServices) << "Cannot read the message catalog" << path;
        }
    }
    // An empty list is kept as well, so a domain without catalogs is searched for once per key.
    cache->catalogs.insert(key, list);
    return list;
}

// Fills %1 ... %99 in one pass, so that an argument holding "%2" is not filled again.
QString fillPlaceholders(const QString &text, const QStringList &arguments)
{
    if (arguments.isEmpty())
        return text;
    QString result;
    result.reserve(text.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // A "%" at the end or before anything but a digit is ordinary text.
        if (c != QLatin1Char('%') || i + 1 >= n || !text.at(i + 1).isDigit()) {
            result += c;
            continue;
        }
        int number = text.at(i + 1).digitValue();
        int length = 1;
        // Two digits are read as one number: with three arguments "%12" means 12, not %1 followed
        // by "2", and so stays as it is.
        if (i + 2 < n && text.at(i + 2).isDigit()) {
            number = number * 10 + text.at(i + 2).digitValue();
            length = 2;
        }
        if (number >= 1 && number <= arguments.size()) {
            result += arguments.at(number - 1);
            // Skips the digits; the loop's own step passes the "%".
            i += length;
        } else {
            // Only the "%" is copied here; the digits follow as plain characters in the next
            // rounds, so "%0" comes out unchanged.
            result += c;
        }
    }
    return result;
}
} // namespace

VLocalizedString::VLocalizedString()
    : d(new VLocalizedStringPrivate)
{
}

VLocalizedString::VLocalizedString(const char *domain, const char *context, const char *text)
    : d(new VLocalizedStringPrivate)
{
    // The byte arrays copy the characters, so the caller's strings need not outlive the message.
    d->domain = domain;
    d->context = context;
    d->text = text;
}

// Defaulted here and not in the header, because the shared pointer needs the complete private
// class to copy or delete it.
VLocalizedString::VLocalizedString(const VLocalizedString &other) = default;
VLocalizedString &VLocalizedString::operator=(const VLocalizedString &other) = default;
VLocalizedString::~VLocalizedString() = default;

QString VLocalizedString::toString() const
{
    if (d->text.isEmpty())
        return QString();
    QString translated;
    if (!d->domain.isEmpty()) {
        // Null while the process exits; the source text is then used.
        if (const auto catalogs = catalogsFor(d->domain)) {
            for (const auto &catalog : *catalogs) {
                translated = catalog->translate(d->context.constData(), d->text.constData());
                // An empty result means this catalog has no translation, so the next, less wanted
                // one is asked.
                if (!translated.isEmpty())
                    break;
            }
        }
    }
    if (translated.isEmpty())
        translated = QString::fromUtf8(d->text);
    // Filled after translating, so a translation may put %2 before %1.
    return fillPlaceholders(translated, d->arguments);
}

bool VLocalizedString::isEmpty() const
{
    return d->text.isEmpty();
}

QByteArray VLocalizedString::untranslatedText() const
{
    return d->text;
}

VLocalizedString VLocalizedString::withArgument(const QString &formatted) const
{
    VLocalizedString copy(*this);
    // Writing through d detaches the copy's data first, which leaves this message unchanged.
    copy.d->arguments.append(formatted);
    return copy;
}

VLocalizedString VLocalizedString::subs(const QString &argument, int fieldWidth, QChar fillChar) const
{
    // QString::arg() does the padding on a lone "%1": "ab" with width 5 becomes three fill
    // characters and "ab".
    return withArgument(QStringLiteral("%1").arg(argument, fieldWidth, fillChar));
}

VLocalizedString VLocalizedString::subs(const char *argument, int fieldWidth, QChar fillChar) const
{
    return subs(QString::fromUtf8(argument), fieldWidth, fillChar);
}

VLocalizedString VLocalizedString::subs(QChar argument, int fieldWidth, QChar fillChar) const
{
    return subs(QString(argument), fieldWidth, fillChar);
}

VLocalizedString VLocalizedString::subs(int argument, int fieldWidth, int base, QChar fillChar) const
{
    // The number is turned into text now: 255 in base 16 is kept as "ff", and 7 with width 3 and
    // fill "0" as "007".
    return withArgument(QStringLiteral("%1").arg(argument, fieldWidth, base, fillChar));
}

VLocalizedString VLocalizedString::subs(uint argument, int fieldWidth, int base, QChar fillChar) const
{
    return withArgument(QStringLiteral("%1").arg(argument, fieldWidth, base, fillChar));
}

VLocalizedString VLocalizedString::subs(long argument, int fieldWidth, int base, QChar fillChar) const
{
    return withArgument(QStringLiteral("%1").arg(argument, fieldWidth, base, fillChar));
}

VLocalizedString VLocalizedString::subs(ulong argument, int fieldWidth, int base, QChar fillChar) const
{
    return withArgument(QStringLiteral("%1").arg(argument, fieldWidth, base, fillChar));
}

VLocalizedString VLocalizedString::subs(qlonglong argument, int fieldWidth, int base, QChar fillChar) const
{
    return withArgument(QStringLiteral("%1").arg(argument, fieldWidth, base, fillChar));
}

VLocalizedString VLocalizedString::subs(qulonglong argument, int fieldWidth, int base, QChar fillChar) const
{
    return withArgument(QStringLiteral("%1").arg(argument, fieldWidth, base, fillChar));
}

VLocalizedString VLocalizedString::subs(double argument, int fieldWidth, char format, int precision, QChar fillChar) const
{
    // A plain "%1" formats without the locale: 3.14159 with format 'f' and precision 2 gives
    // "3.14", with a point in every language.
    return withArgument(QStringLiteral("%1").arg(argument, fieldWidth, format, precision, fillChar));
}

VLocalizedString VLocalizedString::subs(const VLocalizedString &argument, int fieldWidth, QChar fillChar) const
{
    // The inner message is translated at this call, so a later change of locale affects the outer
    // text but not this argument.
    return subs(argument.toString(), fieldWidth, fillChar);
}

VLocalizedString vi18nd(const char *domain, const char *text)
{
    return VLocalizedString(domain, "", text);
}

VLocalizedString vi18ndc(const char *domain, const char *context, const char *text)
{
    return VLocalizedString(domain, context, text);
}
