// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// One group of a configuration: typed reads and writes of its keys.
#ifndef VCONFIGGROUP_H
#define VCONFIGGROUP_H

#include "vconfig.h"
#include "vservice_export.h"
#include "vsharedconfig.h"

#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QLatin1String>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class VConfigGroupPrivate;

/**
 * A group of a configuration, by name. A group object is a light handle: copies refer to the same group,
 * and it keeps the configuration's contents alive, so it may outlive the VConfig it came from (changes
 * made after that are lost unless another handle syncs them). A default-constructed group is invalid.
 *
 * Reads are localised for the configuration's locale in the desktop entry order: key[lang_COUNTRY@MODIFIER],
 * key[lang_COUNTRY], key[lang@MODIFIER], key[lang], then the plain key. A missing key gives the default.
 *
 * List forms: readEntry/writeEntry with QStringList use commas ("a,b\,c" is "a" and "b,c"; a single empty
 * element is stored as "\0"); readXdgListEntry/writeXdgListEntry use semicolons with "\;" as escape and a
 * ';' after every element ("a;b;").
 *
 * Keys that the file format cannot hold (empty, containing '=', a line break or a NUL, starting with '#',
 * '[' or whitespace, ending with whitespace, or with unbalanced brackets) and group names with a line break
 * are refused with a warning, so that no value can inject lines into the file.
 */
class VSERVICE_EXPORT VConfigGroup
{
public:
    using WriteConfigFlags = VConfigBase::WriteConfigFlags;

    VConfigGroup();
    VConfigGroup(VConfigBase *master, const QString &group);
    VConfigGroup(VConfigBase *master, const char *group);
    VConfigGroup(const VConfigBase *master, const QString &group);
    VConfigGroup(const VConfigBase *master, const char *group);
    VConfigGroup(const VSharedConfig::Ptr &master, const QString &group);
    VConfigGroup(const VSharedConfig::Ptr &master, const char *group);
    VConfigGroup(const VConfigGroup &other);
    VConfigGroup &operator=(const VConfigGroup &other);
    ~VConfigGroup();

    /** False for a default-constructed group or one without a configuration. */
    bool isValid() const;
    /** The group's name; empty for an invalid group. */
    QString name() const;
    /** Whether the group is present in the configuration (a header or at least one key). */
    bool exists() const;
    /** The configuration the group belongs to, while that object lives; null for an invalid group. */
    VConfig *config();
    const VConfig *config() const;

    /** The plain keys of the group (localised forms not listed separately), in file order. */
    QStringList keyList() const;
    /** Whether the key (or a localised form of it) is present. */
    bool hasKey(const QString &key) const;
    bool hasKey(const char *key) const;
    /** Every key with its value, localised keys "key[lang]" included; plain keys hold their localised value. */
    QMap<QString, QString> entryMap() const;

    QString readEntry(const QString &key, const QString &aDefault) const;
    QString readEntry(const char *key, const QString &aDefault) const;
    QString readEntry(const QString &key, QLatin1String aDefault) const;
    QString readEntry(const char *key, QLatin1String aDefault) const;
    QString readEntry(const QString &key, const char *aDefault = nullptr) const;
    QString readEntry(const char *key, const char *aDefault = nullptr) const;
    /** A comma-separated list. */
    QStringList readEntry(const QString &key, const QStringList &aDefault) const;
    QStringList readEntry(const char *key, const QStringList &aDefault) const;
    /** true/on/yes/1 and false/off/no/0 in any case; other text gives the default. */
    bool readEntry(const QString &key, bool aDefault) const;
    bool readEntry(const char *key, bool aDefault) const;
    /** A decimal number; other text gives the default. */
    int readEntry(const QString &key, int aDefault) const;
    int readEntry(const char *key, int aDefault) const;
    uint readEntry(const QString &key, uint aDefault) const;
    uint readEntry(const char *key, uint aDefault) const;
    qlonglong readEntry(const QString &key, qlonglong aDefault) const;
    qlonglong readEntry(const char *key, qlonglong aDefault) const;
    qulonglong readEntry(const QString &key, qulonglong aDefault) const;
    qulonglong readEntry(const char *key, qulonglong aDefault) const;
    double readEntry(const QString &key, double aDefault) const;
    double readEntry(const char *key, double aDefault) const;
    /** The unescaped value as UTF-8. */
    QByteArray readEntry(const QString &key, const QByteArray &aDefault) const;
    QByteArray readEntry(const char *key, const QByteArray &aDefault) const;
    /** The value converted to the default's type (convertToQVariant()). */
    QVariant readEntry(const QString &key, const QVariant &aDefault) const;
    QVariant readEntry(const char *key, const QVariant &aDefault) const;
    /** Any other type that QVariant can convert from the stored text. */
    template<typename T>
    T readEntry(const QString &key, const T &aDefault) const
    {
        return qvariant_cast<T>(readEntry(key, QVariant::fromValue(aDefault)));
    }
    template<typename T>
    T readEntry(const char *key, const T &aDefault) const
    {
        return qvariant_cast<T>(readEntry(key, QVariant::fromValue(aDefault)));
    }

    /** The plain key's value, ignoring translations; the default when it is absent. */
    QString readEntryUntranslated(const QString &key, const QString &aDefault = QString()) const;
    QString readEntryUntranslated(const char *key, const QString &aDefault = QString()) const;
    /** A path: "$HOME" and "${HOME}" become the home directory, as does a leading "~"; "$$" is one '$'. */
    QString readPathEntry(const QString &key, const QString &aDefault) const;
    QString readPathEntry(const char *key, const QString &aDefault) const;
    /** A semicolon-separated list; the default when the key is absent. */
    QStringList readXdgListEntry(const QString &key, const QStringList &aDefault = QStringList()) const;
    QStringList readXdgListEntry(const char *key, const QStringList &aDefault = QStringList()) const;

    void writeEntry(const QString &key, const QString &value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const char *key, const QString &value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const QString &key, QLatin1String value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const char *key, QLatin1String value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const QString &key, const char *value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const char *key, const char *value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const QString &key, const QStringList &value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const char *key, const QStringList &value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const QString &key, bool value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const char *key, bool value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const QString &key, int value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const char *key, int value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const QString &key, uint value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const char *key, uint value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const QString &key, qlonglong value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const char *key, qlonglong value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const QString &key, qulonglong value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const char *key, qulonglong value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const QString &key, double value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const char *key, double value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const QString &key, const QByteArray &value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const char *key, const QByteArray &value, WriteConfigFlags flags = VConfigBase::Normal);
    /** Stored in the text form that convertToQVariant() reads back into the same type. */
    void writeEntry(const QString &key, const QVariant &value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeEntry(const char *key, const QVariant &value, WriteConfigFlags flags = VConfigBase::Normal);
    template<typename T>
    void writeEntry(const QString &key, const T &value, WriteConfigFlags flags = VConfigBase::Normal)
    {
        writeEntry(key, QVariant::fromValue(value), flags);
    }
    template<typename T>
    void writeEntry(const char *key, const T &value, WriteConfigFlags flags = VConfigBase::Normal)
    {
        writeEntry(key, QVariant::fromValue(value), flags);
    }

    /** Stores a path so that readPathEntry() gives it back: the home directory becomes "$HOME". */
    void writePathEntry(const QString &key, const QString &path, WriteConfigFlags flags = VConfigBase::Normal);
    void writePathEntry(const char *key, const QString &path, WriteConfigFlags flags = VConfigBase::Normal);
    /** Stores a semicolon-separated list with a ';' after every element. */
    void writeXdgListEntry(const QString &key, const QStringList &value, WriteConfigFlags flags = VConfigBase::Normal);
    void writeXdgListEntry(const char *key, const QStringList &value, WriteConfigFlags flags = VConfigBase::Normal);

    /** Removes the key (exactly as named: "Name" or "Name[de]"). */
    void deleteEntry(const QString &key, WriteConfigFlags flags = VConfigBase::Normal);
    void deleteEntry(const char *key, WriteConfigFlags flags = VConfigBase::Normal);
    /** Removes the whole group. */
    void deleteGroup(WriteConfigFlags flags = VConfigBase::Normal);

    /**
     * Converts stored text to the type of aDefault: QString, QStringList and QVariantList (comma lists),
     * bool, int, uint, qlonglong, qulonglong, double, float, QByteArray, QUrl, QDate ("y,m,d" or ISO),
     * QTime ("h,m,s" or ISO), QDateTime ("y,m,d,h,m,s" or ISO), QPoint ("x,y"), QSize ("w,h"), QRect
     * ("x,y,w,h"), QPointF, QSizeF, QRectF, and any other type QVariant converts from a string. Text that
     * does not parse as that type gives aDefault; an invalid aDefault (unknown type) gives an invalid result.
     * The key only names the value in warnings.
     */
    static QVariant convertToQVariant(const char *key, const QByteArray &value, const QVariant &aDefault);

private:
    friend class VConfig;
    friend class VConfigGroupPrivate;
    friend class VDesktopFile;
    QExplicitlySharedDataPointer<VConfigGroupPrivate> d;
};

#endif
