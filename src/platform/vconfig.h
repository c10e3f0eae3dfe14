// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Configuration files in the desktop entry syntax: groups of key=value lines, cascading over the XDG directories.
#ifndef VCONFIG_H
#define VCONFIG_H

#include "vservice_export.h"

#include <QFlags>
#include <QMap>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <memory>

class VConfigGroup;
class VConfigPrivate;

/**
 * The part of a configuration that holds groups: reaching, listing and deleting them.
 *
 * File syntax (the desktop entry format): "[Group]" headers, "key=value" and "key[locale]=value" lines,
 * lines starting with '#' as comments, blank lines ignored, whitespace around the '=' dropped, and the
 * escapes \s \n \t \r \\ in values. Keys that appear before the first header belong to the group with
 * the empty name.
 */
class VSERVICE_EXPORT VConfigBase
{
public:
    /** How a write is stored. */
    enum WriteConfigFlag {
        Persistent = 0x01, ///< written to disk by the next sync(); without it the change lives in memory only
        Localized = 0x04, ///< written as key[locale] for the configuration's locale
        Normal = Persistent, ///< the usual write
    };
    Q_DECLARE_FLAGS(WriteConfigFlags, WriteConfigFlag)

    virtual ~VConfigBase();

    /** Names of the groups that exist, in the order they first appear in the files. */
    virtual QStringList groupList() const = 0;
    /** Whether a group of that name exists (has a header or at least one key). */
    bool hasGroup(const QString &group) const;
    bool hasGroup(const char *group) const;

    /** The group of that name; it need not exist yet (writing to it creates it). */
    VConfigGroup group(const QString &group);
    VConfigGroup group(const char *group);
    const VConfigGroup group(const QString &group) const;
    const VConfigGroup group(const char *group) const;

    /**
     * Removes the group with all its keys; with Persistent, the next sync() removes it from the user's file.
     * System files are never changed, so in a cascading configuration their keys of that group are seen
     * again when the files are next read.
     */
    void deleteGroup(const QString &group, WriteConfigFlags flags = Normal);
    void deleteGroup(const char *group, WriteConfigFlags flags = Normal);

protected:
    VConfigBase();
    virtual bool hasGroupImpl(const QString &group) const = 0;
    virtual VConfigGroup groupImpl(const QString &group) = 0;
    virtual const VConfigGroup groupImpl(const QString &group) const = 0;
    virtual void deleteGroupImpl(const QString &group, WriteConfigFlags flags) = 0;

private:
    Q_DISABLE_COPY(VConfigBase)
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VConfigBase::WriteConfigFlags)

/**
 * One configuration: the user's writable file, optionally over the system files of the same name and over
 * the global settings file "vdeglobals".
 *
 * A relative file name is looked up in the given QStandardPaths location: the user's file is the one in
 * QStandardPaths::writableLocation(), the system files are the same name in the other standardLocations().
 * In a cascading configuration every key takes its value from the most local file that has it. An absolute
 * file name (also a ":/" resource path) is that file alone. An empty file name is the application's own
 * configuration, "<application name>rc" ("vdeglobals" when the application has no name).
 *
 * Writes change the object at once and reach the user's file with sync(), which the destructor also runs.
 * Values read back exactly as written (escapes, lists, localised keys, empty values). The object is not
 * thread-safe; VSharedConfig gives each thread its own.
 */
class VSERVICE_EXPORT VConfig : public VConfigBase
{
public:
    /** Which files a configuration reads. */
    enum OpenFlag {
        IncludeGlobals = 0x01, ///< also read the global settings file "vdeglobals" (least important)
        CascadeConfig = 0x02, ///< also read the system files of the location under the user's file
        SimpleConfig = 0x00, ///< only the user's file
        NoCascade = IncludeGlobals, ///< the user's file and the global settings
        NoGlobals = CascadeConfig, ///< the user's file over the system files, without the global settings
        FullConfig = IncludeGlobals | CascadeConfig, ///< everything
    };
    Q_DECLARE_FLAGS(OpenFlags, OpenFlag)

    explicit VConfig(const QString &file = QString(), OpenFlags mode = FullConfig,
                     QStandardPaths::StandardLocation type = QStandardPaths::GenericConfigLocation);
    /** Writes pending persistent changes (sync()). */
    ~VConfig() override;

    /** The file name as given (or "<application name>rc" for an empty one). */
    QString name() const;
    /** The full path of the user's file: the one that is written. */
    QString fileName() const;
    OpenFlags openFlags() const;
    /** The QStandardPaths location that relative file names are resolved in. */
    QStandardPaths::StandardLocation locationType() const;

    /** Writes pending persistent changes to the user's file atomically; false when that failed. */
    bool sync();
    /** Why the last sync() failed, naming the file and the system's error; empty when it wrote. */
    QString syncErrorString() const;
    /** Whether there are persistent changes that sync() has not written yet. */
    bool isDirty() const;
    /** Forgets the pending changes without writing them (the values stay in memory). */
    void markAsClean();
    /** Reads the files again; pending changes are applied over the fresh contents. */
    void reparseConfiguration();

    /** The locale that localised reads use, such as "de_DE" or "sr_RS@latin"; "C" reads only plain keys. */
    QString locale() const;
    /** Sets the locale for localised reads (the files are read again); the default is the messages locale of the environment
     *  (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), or the application's QLocale::setDefault() when it chose another; a
     *  ":"-separated list is read in order. */
    void setLocale(const QString &locale);

    QStringList groupList() const override;
    /** Every key of a group with its value, localised keys "key[lang]" included; empty for a missing group. */
    QMap<QString, QString> entryMap(const QString &group = QString()) const;

protected:
    bool hasGroupImpl(const QString &group) const override;
    VConfigGroup groupImpl(const QString &group) override;
    const VConfigGroup groupImpl(const QString &group) const override;
    void deleteGroupImpl(const QString &group, WriteConfigFlags flags) override;

private:
    friend class VConfigGroup;
    friend class VDesktopFile;
    std::unique_ptr<VConfigPrivate> const d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VConfig::OpenFlags)

#endif
