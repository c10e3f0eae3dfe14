// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The parsed contents of a configuration: groups and entries pointing into one byte arena.
// Private: not installed, may change without notice.
#ifndef VCONFIG_P_H
#define VCONFIG_P_H

#include "vconfig.h"
#include "vconfiggroup.h"
#include "vconfigtext_p.h"

#include <QByteArray>
#include <QHash>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

// Files above this size are cut (with a warning): configuration and desktop files are a few kilobytes,
// and the whole file is held in memory.
constexpr qint64 MaxConfigFileSize = 64 * 1024 * 1024;
// Malformed lines are reported up to this many times per file, so that a garbage file cannot flood the log.
constexpr int MaxWarningsPerFile = 5;
// Up to four forms of each wanted language: enough for a LANGUAGE list of several languages.
constexpr int MaxLocaleCandidates = 32;

// One key=value line. Positions are offsets into VConfigData::arena, so parsing copies nothing;
// a write appends the new bytes to the arena and moves the offsets.
struct VConfigEntry {
    int keyPos = 0;
    int keyLen = 0; // the key without its locale
    int localePos = 0;
    int localeLen = 0; // 0: a plain key
    int valuePos = 0;
    int valueLen = 0; // the value as stored, escapes included
};

// A plain key with the entries that answer reads of it: the plain entry and the best localised
// entry for the configuration's locale.
struct VConfigKeySlot {
    int keyPos = 0;
    int keyLen = 0;
    int plain = -1; // index into entries
    int localized = -1; // index into entries
    int rank = 0; // of the localised entry, 1 is best
};

// Groups with more keys than this get hash indexes, so that a huge group cannot make parsing quadratic.
constexpr int IndexThreshold = 32;

struct VConfigGroupData {
    QString name;
    std::vector<VConfigEntry> entries; // file order
    std::vector<VConfigKeySlot> keySlots; // order of first appearance
    bool present = false;
    std::unique_ptr<QHash<QByteArray, int>> slotIndex; // plain key -> keySlots index, for big groups
    mutable std::unique_ptr<QHash<QByteArray, int>> exactIndex; // key[locale] -> entries index, built on demand

    void clear()
    {
        entries.clear();
        keySlots.clear();
        slotIndex.reset();
        exactIndex.reset();
    }
};

// A change that sync() applies to the user's file as read from disk at that moment.
struct VConfigChange {
    enum Kind { Set, DeleteKey, DeleteGroup, AddGroup };
    Kind kind = Set;
    bool persistent = true;
    QString group;
    QByteArray key; // with its locale, as written in the file
    QByteArray value; // escaped
};

// The locales this process reads translations for, most wanted first and ':'-separated ("de",
// "sr_RS@latin", "pt_BR:pt"), "C" for none: the application's default locale when it chose one
// (QLocale::setDefault()), else the messages locale of the environment.
QString processLocale();

class VConfigData
{
public:
    VConfigData(const QString &name, VConfig::OpenFlags flags, QStandardPaths::StandardLocation location);
    // Finds the user's and the system files for name, flags and location.
    void resolvePaths();
    ~VConfigData();

    // Sets the candidate locales in matching order and re-reads everything.
    void setLocale(const QString &locale);
    void load();
    bool sync();

    int groupIndex(const QString &name) const;
    int ensureGroup(const QString &name);
    const VConfigEntry *find(int group, const char *key, int keyLen, bool localized) const;
    const VConfigEntry *findExact(int group, const char *rawKey, int rawLen) const;
    QString decodeValue(const VConfigEntry &e) const;
    QByteArray unescapedValue(const VConfigEntry &e) const;
    QByteArray rawValue(const VConfigEntry &e) const
    {
        return QByteArray(arena.constData() + e.valuePos, e.valueLen);
    }
    QByteArray rawKey(const VConfigEntry &e) const;
    int findSlot(const VConfigGroupData &g, const char *key, int keyLen) const;

    // Applies a change to the contents in memory and records it for sync().
    void change(const VConfigChange &c);

    QString name;
    QString userFile;
    QStringList systemFiles; // least important first
    VConfig::OpenFlags flags;
    QStandardPaths::StandardLocation location;
    QString localeName;
    // The locales of localised keys that match, most wanted first.
    QVector<QByteArray> candidates;

    QByteArray arena;
    std::vector<VConfigGroupData> groups;
    QHash<QString, int> groupIndexes;
    std::vector<VConfigChange> changes;
    bool dirty = false;
    mutable bool warnedEncoding = false;
    int generation = 0;
    bool truncated = false; // the user's file was cut at MaxConfigFileSize: never write it back
    QString syncError; // why the last sync() wrote nothing, naming the file and the system's error

    // Warns with reason, keeps it in syncError, and returns false.
    bool syncFailed(const QString &reason);

private:
    void apply(const VConfigChange &c);
    bool readFile(const QString &path, bool exact);
    void parse(int begin, int end, const QString &path, bool exact);
    void addEntry(VConfigGroupData &g, const VConfigEntry &e, QHash<QByteArray, int> *exact);
    void rebuildSlots(VConfigGroupData &g);
    int warningsLeft = 0;
    bool warn(const QString &path, int line, const char *what);
    int localeRank(const char *loc, int len) const;
};

// The configuration object's link to its contents, which groups share.
class VConfigPrivate
{
public:
    std::shared_ptr<VConfigData> data;
};

class VConfigGroupPrivate : public QSharedData
{
public:
    std::shared_ptr<VConfigData> data;
    VConfig *config = nullptr;
    VSharedConfig::Ptr shared; // keeps a shared configuration alive as long as the group
    QString name;
    int index = -1;
    int generation = -1;

    int groupIndex() const;
    int ensureGroup();

    // entryMap() without the localised keys: each plain key with the value a read of it gives.
    // Desktop files are mostly translations, and a record keeps none of them; leaving them out
    // saves decoding them. A file that would warn about broken UTF-8 in a translation gets the
    // whole map, so that the warning is the one entryMap() gives.
    static QMap<QString, QString> plainEntryMap(const VConfigGroup &group);
};

// Whether the program a TryExec key names can be run: an executable file at an absolute path, or
// a name found on PATH. An empty name counts as found.
bool tryExecFound(const QString &program);

#endif
