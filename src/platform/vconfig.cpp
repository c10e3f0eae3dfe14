// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Parsing, cascading and atomic writing of configuration files.
// Reads untrusted bytes: sizes are checked first and every malformed line is skipped with a warning.

#include "vconfig.h"
#include "vconfig_p.h"
#include "vconfiggroup.h"

#include "vinputfiles_p.h"
#include "vlogging_p.h"
#include "vsavefile_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The arena holds offsets as int; refuse to grow it past this so that offset arithmetic cannot overflow.
constexpr int MaxArenaSize = INT_MAX / 2;

// The string lives in a function-local static, so it is built on the first call and does not
// depend on the order in which static objects of different source files are set up.
static const QString &globalsName()
{
    static const QString name = QStringLiteral("vdeglobals");
    return name;
}

// ---------------------------------------------------------------------------------------------------
// VConfigData

VConfigData::VConfigData(const QString &fileName, VConfig::OpenFlags openFlags, QStandardPaths::StandardLocation type)
    : name(fileName)
    , flags(openFlags)
    , location(type)
{
}

// VConfig holds this object through a shared pointer, so the last holder to let go triggers the
// write of changes that are still pending.
VConfigData::~VConfigData()
{
    if (dirty)
        sync();
}

// Works out which files take part, without opening them. An absolute name means exactly that file,
// even with CascadeConfig. For a relative name the system files are listed from the least to the
// most important, because load() reads them in this order and later values win.
void VConfigData::resolvePaths()
{
    systemFiles.clear();
    if (QDir::isAbsolutePath(name)) {
        userFile = name;
        return;
    }
    const QString writable = QStandardPaths::writableLocation(location);
    userFile = writable + QLatin1Char('/') + name;
    if (flags & VConfig::CascadeConfig) {
        const QStringList dirs = QStandardPaths::standardLocations(location);
        for (auto it = dirs.crbegin(); it != dirs.crend(); ++it) {
            if (*it != writable)
                systemFiles.append(*it + QLatin1Char('/') + name);
        }
    }
}

static void normalizeLocale(const QByteArray &locale, QByteArray *lang, QByteArray *country, QByteArray *modifier)
{
    QByteArray text = locale;
    const int at = text.indexOf('@');
    if (at >= 0) {
        *modifier = text.mid(at + 1);
        text.truncate(at);
    }
    const int dot = text.indexOf('.');
    if (dot >= 0)
        text.truncate(dot);
    const int us = text.indexOf('_');
    if (us >= 0) {
        *country = text.mid(us + 1);
        text.truncate(us);
    }
    *lang = text;
}

void VConfigData::setLocale(const QString &locale)
{
    localeName = locale;
    candidates.clear();
    // Each locale of the list gives lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER and lang,
    // those it has; an earlier locale's are wanted more.
    const auto add = [this](const QByteArray &candidate) {
        if (!candidates.contains(candidate) && candidates.size() < MaxLocaleCandidates)
            candidates.append(candidate);
    };
    const QList<QByteArray> locales = locale.toLatin1().split(':');
    for (const QByteArray &one : locales) {
        QByteArray lang, country, modifier;
        normalizeLocale(one, &lang, &country, &modifier);
        if (lang.isEmpty() || lang == "C" || lang == "POSIX")
            continue;
        if (!country.isEmpty() && !modifier.isEmpty())
            add(lang + '_' + country + '@' + modifier);
        if (!country.isEmpty())
            add(lang + '_' + country);
        if (!modifier.isEmpty())
            add(lang + '@' + modifier);
        add(lang);
    }
    load();
}

QString processLocale()
{
    // An application that chose a language of its own (QLocale::setDefault()) gets it. Qt keeps
    // the system locale it found at start, so only a default of another name tells.
    const QString chosen = QLocale().name();
    if (chosen != QLocale::system().name())
        return chosen;
    // The environment as the desktop entry texts read it: the messages category, whose
    // LANGUAGE list takes precedence unless the locale is plain C. A locale without a territory
    // keeps none: "de" must not prefer Name[de_DE] to Name[de].
    QByteArray value;
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = qgetenv(var);
        if (!value.isEmpty())
            break;
    }
    if (value.isEmpty() || value == "C" || value == "POSIX")
        return QStringLiteral("C");
    const QByteArray languages = qgetenv("LANGUAGE");
    const QByteArray wanted = languages.isEmpty() ? value : languages;
    QList<QByteArray> locales;
    for (const QByteArray &one : wanted.split(':')) {
        QByteArray lang, country, modifier;
        normalizeLocale(one, &lang, &country, &modifier);
        if (lang.isEmpty())
            continue;
        // The encoding says nothing about the language.
        QByteArray name = lang;
        if (!country.isEmpty())
            name += '_' + country;
        if (!modifier.isEmpty())
            name += '@' + modifier;
        if (!locales.contains(name))
            locales.append(name);
    }
    return locales.isEmpty() ? QStringLiteral("C") : QString::fromLatin1(locales.join(':'));
}

int VConfigData::localeRank(const char *loc, int len) const
{
    for (int i = 0; i < candidates.size(); ++i) {
        const QByteArray &c = candidates.at(i);
        if (c.size() == len && memcmp(c.constData(), loc, size_t(len)) == 0)
            return i + 1;
    }
    return 0;
}

// parse() refills the budget at its start, so the limit holds for each file separately. The
// warning that uses up the budget says that further ones are left out, and the calls after it
// return false without logging.
bool VConfigData::warn(const QString &path, int line, const char *what)
{
    if (warningsLeft <= 0)
        return false;
    if (--warningsLeft == 0) {
        qCWarning(lcServices) << "Invalid configuration file" << path << "line" << line << ":" << what
                              << "(further problems in this file are not reported)";
    } else {
        qCWarning(lcServices) << "Invalid configuration file" << path << "line" << line << ":" << what;
    }
    return true;
}

void VConfigData::load()
{
    arena.clear();
    groups.clear();
    groupIndexes.clear();
    truncated = false;
    ++generation;

    QStringList files;
    if (flags & VConfig::IncludeGlobals) {
        if (flags & VConfig::CascadeConfig) {
            const QString writable = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
            const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
            for (auto it = dirs.crbegin(); it != dirs.crend(); ++it) {
                if (*it != writable)
                    files.append(*it + QLatin1Char('/') + globalsName());
            }
        }
        const QString userGlobals =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + globalsName();
        if (userGlobals != userFile)
            files.append(userGlobals);
    }
    files += systemFiles;

    // A single file needs no merging, which keeps the common desktop file read cheap.
    QStringList existing;
    for (const QString &f : qAsConst(files)) {
        if (VInputFiles::exists(f))
            existing.append(f);
    }
    const bool exact = !existing.isEmpty();
    for (const QString &f : qAsConst(existing))
        readFile(f, true);
    const bool userRead = readFile(userFile, exact);
    // Only the user's own file is ever written back; a cut one would lose its tail.
    if (!userRead)
        truncated = false;

    for (const VConfigChange &c : changes)
        apply(c);
}

bool VConfigData::readFile(const QString &path, bool exact)
{
    if (path.isEmpty())
        return false;
    const int begin = arena.size();
    bool cut = false;
    if (path.startsWith(QLatin1Char(':'))) {
        // Qt resources cannot be read with POSIX calls.
        QFile file(path);
        if (!VInputFiles::open(file))
            return false;
        const qint64 size = file.size();
        const qint64 toRead = qMin(size, MaxConfigFileSize);
        if (size > MaxConfigFileSize || begin + toRead > MaxArenaSize)
            cut = true;
        if (begin + toRead > MaxArenaSize)
            return false;
        arena.append(file.read(toRead));
    } else {
        const int fd = VInputFiles::openForReading(path, O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                qCWarning(lcServices) << "Cannot read configuration file" << path << ":" << strerror(errno);
            return false;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // A FIFO or device could block or never end.
            qCWarning(lcServices) << "Not a regular file, ignored:" << path;
            ::close(fd);
            return false;
        }
        qint64 size = st.st_size;
        if (size > MaxConfigFileSize) {
            qCWarning(lcServices) << "Configuration file" << path << "is larger than" << MaxConfigFileSize
                                  << "bytes; only its beginning is read";
            size = MaxConfigFileSize;
            cut = true;
        }
        if (begin + size > MaxArenaSize) {
            qCWarning(lcServices) << "Too much configuration data, ignored:" << path;
            ::close(fd);
            return false;
        }
        arena.resize(begin + int(size));
        qint64 got = 0;
        while (got < size) {
            const ssize_t r = ::read(fd, arena.data() + begin + got, size_t(size - got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += r;
        }
        ::close(fd);
        arena.resize(begin + int(got));
    }
    int end = arena.size();
    if (cut) {
        // Never parse half a line.
        while (end > begin && arena.at(end - 1) != '\n')
            --end;
        arena.resize(end);
        if (path == userFile)
            truncated = true;
    }
    parse(begin, end, path, exact);
    return true;
}

// Finds the slot of a key without its locale suffix, or -1. Small groups are searched linearly by
// comparing bytes in the arena. Larger ones use the hash, where fromRawData avoids a copy; that is
// fine because the temporary key is not kept.
int VConfigData::findSlot(const VConfigGroupData &g, const char *key, int keyLen) const
{
    if (g.slotIndex)
        return g.slotIndex->value(QByteArray::fromRawData(key, keyLen), -1);
    const char *base = arena.constData();
    const int n = int(g.keySlots.size());
    for (int i = 0; i < n; ++i) {
        const VConfigKeySlot &s = g.keySlots[size_t(i)];
        if (s.keyLen == keyLen && memcmp(base + s.keyPos, key, size_t(keyLen)) == 0)
            return i;
    }
    return -1;
}

// Stores an entry and keeps the slot of its key up to date. A slot names the index of the plain
// entry and of the best translation for the current locale, so find() does not have to compare
// locales. The arena is not changed here, which keeps base valid throughout.
void VConfigData::addEntry(VConfigGroupData &g, const VConfigEntry &e, QHash<QByteArray, int> *exact)
{
    const char *base = arena.constData();
    // In merging mode the full name, locale included, is looked up first. A known name only gets
    // its value position replaced, so the entry keeps its place and the slots pointing to it stay
    // right.
    if (exact) {
        const QByteArray raw = rawKey(e);
        const auto it = exact->constFind(raw);
        if (it != exact->constEnd()) {
            // A later line (or a more local file) wins.
            VConfigEntry &old = g.entries[size_t(it.value())];
            old.valuePos = e.valuePos;
            old.valueLen = e.valueLen;
            return;
        }
        exact->insert(raw, int(g.entries.size()));
    }

    // Lines of one key come together in most files (Name, then all its translations), so the last
    // slot used is the likely one.
    int slot = -1;
    if (!g.keySlots.empty()) {
        const VConfigKeySlot &last = g.keySlots.back();
        if (last.keyLen == e.keyLen && memcmp(base + last.keyPos, base + e.keyPos, size_t(e.keyLen)) == 0)
            slot = int(g.keySlots.size()) - 1;
    }
    if (slot < 0)
        slot = findSlot(g, base + e.keyPos, e.keyLen);
    if (slot < 0) {
        VConfigKeySlot s;
        s.keyPos = e.keyPos;
        s.keyLen = e.keyLen;
        g.keySlots.push_back(s);
        slot = int(g.keySlots.size()) - 1;
        // The hash is created once the number of slots exceeds IndexThreshold, and is extended
        // from then on. Its keys are real copies: apply() appends to the arena, which can move it,
        // and keys that merely pointed into it would dangle.
        if (g.slotIndex) {
            g.slotIndex->insert(QByteArray(base + e.keyPos, e.keyLen), slot);
        } else if (slot >= IndexThreshold) {
            g.slotIndex.reset(new QHash<QByteArray, int>);
            g.slotIndex->reserve(slot * 2);
            for (int i = 0; i <= slot; ++i) {
                const VConfigKeySlot &k = g.keySlots[size_t(i)];
                g.slotIndex->insert(QByteArray(base + k.keyPos, k.keyLen), i);
            }
        }
    }
    VConfigKeySlot &s = g.keySlots[size_t(slot)];
    const int index = int(g.entries.size());
    // Outside merging mode a repeated plain key overwrites the value of the first one, so a group
    // holds one plain entry per name and the later line wins.
    if (e.localeLen == 0) {
        if (s.plain >= 0 && !exact) {
            VConfigEntry &old = g.entries[size_t(s.plain)];
            old.valuePos = e.valuePos;
            old.valueLen = e.valueLen;
            return;
        }
        s.plain = index;
    } else {
        const int rank = localeRank(base + e.localePos, e.localeLen);
        if (rank > 0) {
            if (s.localized >= 0 && s.rank == rank && !exact) {
                VConfigEntry &old = g.entries[size_t(s.localized)];
                old.valuePos = e.valuePos;
                old.valueLen = e.valueLen;
                return;
            }
            // A better translation takes over the slot, and a worse one is merely stored. With
            // de_AT as rank 1 and de as rank 2, Name[de] followed by Name[de_AT] ends with de_AT,
            // and so does the opposite order.
            if (s.localized < 0 || rank < s.rank) {
                s.localized = index;
                s.rank = rank;
            }
        }
    }
    g.entries.push_back(e);
    // An index that already exists has to learn about the new entry, or findExact() would miss it.
    // In merging mode the name was inserted above.
    if (g.exactIndex && g.exactIndex.get() != exact)
        g.exactIndex->insert(rawKey(e), index);
}

// Needed after an entry is erased, because the entries behind it move down by one and the indexes
// kept in slots and hashes no longer fit. Adding the entries again in their old order restores the
// slots.
void VConfigData::rebuildSlots(VConfigGroupData &g)
{
    std::vector<VConfigEntry> entries;
    entries.swap(g.entries);
    g.clear();
    // The entries hold no two plain keys of one name already, so no duplicate check is needed.
    for (const VConfigEntry &e : entries)
        addEntry(g, e, nullptr);
}

// The carriage return counts as blank, so the line ends of CRLF files are trimmed like trailing
// spaces.
static inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Reads one file's lines in the range from begin to end. Text is not copied: an entry records
// where its key, locale and value lie, and escapes stay in place until the value is asked for. The
// group and the skipping state start afresh for each file, so a file cannot add keys to the last
// group of the one before.
void VConfigData::parse(int begin, int end, const QString &path, bool exact)
{
    const char *p = arena.constData();
    warningsLeft = MaxWarningsPerFile;
    // One cheap scan tells whether lines need checking for NUL bytes at all.
    const bool hasNul = end > begin && memchr(p + begin, 0, size_t(end - begin)) != nullptr;
    int pos = begin;
    if (end - pos >= 3 && memcmp(p + pos, "\xEF\xBB\xBF", 3) == 0)
        pos += 3;
    int lineNo = 0;
    int group = -1;
    bool skipping = false;
    // Lines of desktop files average about 45 bytes; reserving once saves the vector's regrowth.
    const size_t expectedEntries = size_t(end - begin) / 40 + 4;

    while (pos < end) {
        ++lineNo;
        const char *nl = static_cast<const char *>(memchr(p + pos, '\n', size_t(end - pos)));
        const int lineEnd = nl ? int(nl - p) : end;
        int s = pos;
        int e = lineEnd;
        pos = lineEnd + 1;
        while (s < e && isBlank(p[s]))
            ++s;
        while (e > s && isBlank(p[e - 1]))
            --e;
        if (s == e || p[s] == '#')
            continue;
        if (hasNul && memchr(p + s, 0, size_t(e - s))) {
            warn(path, lineNo, "line contains a NUL byte");
            continue;
        }
        if (p[s] == '[') {
            if (p[e - 1] != ']' || e - s < 2) {
                // Keys up to the next valid header would land in the wrong group, so they are skipped too.
                warn(path, lineNo, "unterminated group header; its keys are ignored");
                skipping = true;
                continue;
            }
            // The name is everything between the outer brackets, without trimming. A header that
            // occurs again returns to the existing group, so split groups are joined, and a header
            // without any keys still makes the group present.
            const QString groupName = QString::fromUtf8(p + s + 1, e - s - 2);
            group = ensureGroup(groupName);
            p = arena.constData();
            groups[size_t(group)].present = true;
            if (groups[size_t(group)].entries.empty())
                groups[size_t(group)].entries.reserve(expectedEntries);
            skipping = false;
            continue;
        }
        if (skipping)
            continue;
        const char *eq = static_cast<const char *>(memchr(p + s, '=', size_t(e - s)));
        if (!eq) {
            warn(path, lineNo, "line without '='");
            continue;
        }
        // The first '=' separates key and value, so later ones belong to the value. Blanks around
        // the separator are trimmed: "Name = a=b" has the key "Name" and the value "a=b".
        int keyEnd = int(eq - p);
        int valueStart = keyEnd + 1;
        while (keyEnd > s && isBlank(p[keyEnd - 1]))
            --keyEnd;
        while (valueStart < e && isBlank(p[valueStart]))
            ++valueStart;
        if (keyEnd == s) {
            warn(path, lineNo, "empty key");
            continue;
        }
        // A byte-order mark belongs only before the first line; a key starting with one would be
        // written at the start of a copy, where it is read as the file's mark and the key is lost.
        if (keyEnd - s >= 3 && memcmp(p + s, "\xEF\xBB\xBF", 3) == 0) {
            warn(path, lineNo, "key starts with a byte-order mark");
            continue;
        }
        VConfigEntry entry;
        entry.keyPos = s;
        entry.keyLen = keyEnd - s;
        entry.valuePos = valueStart;
        entry.valueLen = e - valueStart;
        // For "Name[de]=Haus" starting at 0, keyEnd is 8 and the bracket opens at 4. This gives
        // keyLen 4, localePos 5 and localeLen 2, so the locale is "de" without its brackets.
        if (p[keyEnd - 1] == ']') {
            const char *open = static_cast<const char *>(memchr(p + s, '[', size_t(keyEnd - s)));
            if (!open || open == p + s) {
                warn(path, lineNo, "malformed localised key");
                continue;
            }
            const int openPos = int(open - p);
            entry.keyLen = openPos - s;
            entry.localePos = openPos + 1;
            entry.localeLen = keyEnd - 1 - entry.localePos;
            if (entry.localeLen > 0 && p[entry.localePos] == '$') {
                // "[$e]"-style markers are options, not locales; they carry no meaning here. The key
                // is then what a line without the marker names, since that is how it is written
                // back: "k [$e]" is "k", and "k][$e]" (written "k]=") cannot be read.
                entry.localeLen = 0;
                while (entry.keyLen > 0 && isBlank(p[s + entry.keyLen - 1]))
                    --entry.keyLen;
                if (entry.keyLen == 0 || p[s + entry.keyLen - 1] == ']') {
                    warn(path, lineNo, "malformed localised key");
                    continue;
                }
            } else if (entry.localeLen <= 0 || memchr(p + entry.localePos, '[', size_t(entry.localeLen))) {
                warn(path, lineNo, "malformed localised key");
                continue;
            }
        } else if (memchr(p + s, '[', size_t(keyEnd - s))) {
            warn(path, lineNo, "malformed localised key");
            continue;
        }
        // Keys before the first header belong to a group with an empty name, which is created when
        // the first such key appears.
        if (group < 0) {
            group = ensureGroup(QString());
            p = arena.constData();
        }
        // Take this reference after ensureGroup(), since adding a group can move the whole vector.
        VConfigGroupData &g = groups[size_t(group)];
        g.present = true;
        // Most lines of a desktop file are translations of the key just before them into locales other
        // than ours: they only need storing.
        if (!exact && entry.localeLen > 0 && !g.keySlots.empty()) {
            const VConfigKeySlot &last = g.keySlots.back();
            if (last.keyLen == entry.keyLen && memcmp(p + last.keyPos, p + entry.keyPos, size_t(entry.keyLen)) == 0
                && localeRank(p + entry.localePos, entry.localeLen) == 0) {
                g.entries.push_back(entry);
                if (g.exactIndex)
                    g.exactIndex->insert(rawKey(entry), int(g.entries.size()) - 1);
                continue;
            }
        }
        // Merging needs every key of the group by name; the index lives with the group, so that a file
        // switching between groups again and again does not rebuild it each time.
        if (exact && !g.exactIndex) {
            g.exactIndex.reset(new QHash<QByteArray, int>);
            g.exactIndex->reserve(int(g.entries.size() + expectedEntries));
            for (int i = 0; i < int(g.entries.size()); ++i)
                g.exactIndex->insert(rawKey(g.entries[size_t(i)]), i);
        }
        // Passing the index selects merging mode. Without it, repeated translations into locales
        // that match no candidate are all kept, in file order.
        addEntry(g, entry, exact ? g.exactIndex.get() : nullptr);
    }
}

int VConfigData::groupIndex(const QString &groupName) const
{
    return groupIndexes.value(groupName, -1);
}

// Returns the index of the group and creates it when missing, but leaves it to the caller to mark
// it as present. The index survives a deletion, because apply() clears the group in place instead
// of removing it from the vector.
int VConfigData::ensureGroup(const QString &groupName)
{
    const auto it = groupIndexes.constFind(groupName);
    if (it != groupIndexes.constEnd())
        return it.value();
    VConfigGroupData g;
    g.name = groupName;
    groups.push_back(std::move(g));
    const int index = int(groups.size()) - 1;
    groupIndexes.insert(groupName, index);
    return index;
}

// Looks a key up by its bare name. With localized set, the best translation wins and the plain
// value is the fallback; a key that has nothing but translations into other locales gives null.
// The pointer leads into the group's vector, so adding or removing entries can invalidate it.
const VConfigEntry *VConfigData::find(int group, const char *key, int keyLen, bool localized) const
{
    if (group < 0 || group >= int(groups.size()))
        return nullptr;
    const VConfigGroupData &g = groups[size_t(group)];
    const int slot = findSlot(g, key, keyLen);
    if (slot < 0)
        return nullptr;
    const VConfigKeySlot &s = g.keySlots[size_t(slot)];
    if (localized && s.localized >= 0)
        return &g.entries[size_t(s.localized)];
    if (s.plain >= 0)
        return &g.entries[size_t(s.plain)];
    return nullptr;
}

// Looks up one entry by its full name, such as "Name[de]", without any fallback to another locale.
// A name without a suffix goes through the slots. A negative group index gives null, so the result
// of groupIndex() can be passed on unchecked.
const VConfigEntry *VConfigData::findExact(int group, const char *raw, int rawLen) const
{
    if (group < 0 || group >= int(groups.size()))
        return nullptr;
    const VConfigGroupData &g = groups[size_t(group)];
    const char *open = rawLen > 0 && raw[rawLen - 1] == ']' ? static_cast<const char *>(memchr(raw, '[', size_t(rawLen))) : nullptr;
    if (!open)
        return find(group, raw, rawLen, false);
    const int keyLen = int(open - raw);
    const char *loc = open + 1;
    // The two brackets are subtracted: for "Name[de]" that is 8 - 4 - 2 = 2.
    const int locLen = rawLen - keyLen - 2;
    if (int(g.entries.size()) > IndexThreshold) {
        if (!g.exactIndex) {
            g.exactIndex.reset(new QHash<QByteArray, int>);
            g.exactIndex->reserve(int(g.entries.size()) * 2);
            for (int i = 0; i < int(g.entries.size()); ++i)
                g.exactIndex->insert(rawKey(g.entries[size_t(i)]), i); // a later duplicate wins, as in entryMap()
        }
        const int i = g.exactIndex->value(QByteArray::fromRawData(raw, rawLen), -1);
        return i >= 0 ? &g.entries[size_t(i)] : nullptr;
    }
    const char *base = arena.constData();
    const VConfigEntry *found = nullptr;
    // The scan goes on after a match, so the last of several repeated entries is returned, which
    // agrees with the index used for larger groups.
    for (const VConfigEntry &e : g.entries) {
        if (e.keyLen == keyLen && e.localeLen == locLen && memcmp(base + e.keyPos, raw, size_t(keyLen)) == 0
            && memcmp(base + e.localePos, loc, size_t(locLen)) == 0)
            found = &e;
    }
    return found;
}

// Puts the full name together again, as it is used for keys of exactIndex. The bytes are copied,
// so the result stays valid when the arena moves.
QByteArray VConfigData::rawKey(const VConfigEntry &e) const
{
    if (e.localeLen == 0)
        return QByteArray(arena.constData() + e.keyPos, e.keyLen);
    QByteArray raw;
    raw.reserve(e.keyLen + e.localeLen + 2);
    raw.append(arena.constData() + e.keyPos, e.keyLen);
    raw.append('[');
    raw.append(arena.constData() + e.localePos, e.localeLen);
    raw.append(']');
    return raw;
}

// Decodes a value on demand. Broken UTF-8 is reported once for this object, however many values
// are affected. The separator is 0, so a "\;" inside a value is left for list splitting to
// interpret.
QString VConfigData::decodeValue(const VConfigEntry &e) const
{
    bool invalid = false;
    const QString value = VConfigText::unescape(arena.constData() + e.valuePos, e.valueLen, 0, &invalid);
    if (invalid && !warnedEncoding) {
        warnedEncoding = true;
        qCWarning(lcServices) << "Invalid UTF-8 in configuration file" << userFile << "for the key"
                              << QString::fromUtf8(rawKey(e)) << "; broken bytes are replaced";
    }
    return value;
}

QByteArray VConfigData::unescapedValue(const VConfigEntry &e) const
{
    return VConfigText::unescapeBytes(arena.constData() + e.valuePos, e.valueLen, 0);
}

// Carries out one change in memory and neither records it nor sets dirty. That lets load() replay
// recorded changes, and lets sync() use it on a second object, without recording them twice.
void VConfigData::apply(const VConfigChange &c)
{
    if (c.kind == VConfigChange::AddGroup) {
        groups[size_t(ensureGroup(c.group))].present = true;
        return;
    }
    if (c.kind == VConfigChange::DeleteGroup) {
        const int index = groupIndex(c.group);
        if (index >= 0) {
            VConfigGroupData &g = groups[size_t(index)];
            g.clear();
            g.present = false;
        }
        return;
    }
    if (c.kind == VConfigChange::DeleteKey) {
        const int index = groupIndex(c.group);
        const VConfigEntry *e = findExact(index, c.key.constData(), c.key.size());
        if (!e)
            return;
        VConfigGroupData &g = groups[size_t(index)];
        g.entries.erase(g.entries.begin() + (e - g.entries.data()));
        rebuildSlots(g);
        return;
    }
    if (qint64(arena.size()) + c.key.size() + c.value.size() > MaxArenaSize) {
        qCWarning(lcServices) << "Too much configuration data; the change of" << c.key << "is dropped";
        return;
    }
    const int index = ensureGroup(c.group);
    VConfigGroupData &g = groups[size_t(index)];
    g.present = true;
    const VConfigEntry *existing = findExact(index, c.key.constData(), c.key.size());
    // New bytes go to the end of the arena and the entry is pointed at them. The replaced value
    // stays in the arena, unused, until the next load().
    const int valuePos = arena.size();
    arena.append(c.value);
    if (existing) {
        // The entry is reached through its index because the lookup returned a const pointer. That
        // pointer still holds here: only the arena has grown since, not the vector of entries.
        VConfigEntry &e = g.entries[size_t(existing - g.entries.data())];
        e.valuePos = valuePos;
        e.valueLen = c.value.size();
        return;
    }
    VConfigEntry e;
    e.keyPos = arena.size();
    arena.append(c.key);
    e.keyLen = c.key.size();
    // The new key is split the way parse() does it: "Name[de]" gives a name of 4 bytes and a
    // locale of 2. A key ending in ']' must contain a '[', which is one of the things validKey()
    // checks.
    if (c.key.endsWith(']')) {
        const int open = c.key.indexOf('[');
        e.keyLen = open;
        e.localePos = e.keyPos + open + 1;
        e.localeLen = c.key.size() - open - 2;
    }
    e.valuePos = valuePos;
    e.valueLen = c.value.size();
    addEntry(g, e, nullptr);
}

// The entry point for modifications: it drops those without effect, applies the rest and records
// them for load() and sync(). The comparison is made on the stored, still escaped bytes, so the
// value of a Set must be in its written form.
void VConfigData::change(const VConfigChange &c)
{
    if (c.kind == VConfigChange::Set) {
        const int index = groupIndex(c.group);
        const VConfigEntry *e = findExact(index, c.key.constData(), c.key.size());
        // Writing what is already there changes nothing, so it must not rewrite the file either.
        if (e && e->valueLen == c.value.size()
            && memcmp(arena.constData() + e->valuePos, c.value.constData(), size_t(c.value.size())) == 0)
            return;
    } else if (c.kind == VConfigChange::DeleteKey) {
        if (!findExact(groupIndex(c.group), c.key.constData(), c.key.size()))
            return;
    } else if (c.kind == VConfigChange::DeleteGroup) {
        const int index = groupIndex(c.group);
        if (index < 0 || !groups[size_t(index)].present)
            return;
    } else {
        const int index = groupIndex(c.group);
        if (index >= 0 && groups[size_t(index)].present)
            return;
    }
    apply(c);
    changes.push_back(c);
    // A change that is not persistent stays in the list for later reparses, but does not by itself
    // cause a write.
    if (c.persistent)
        dirty = true;
}

// The file's own bytes again, with the changes made where they belong: the groups nobody changed
// keep every byte, and a changed group keeps its comments, its blank lines, the lines this parser
// skips and its unchanged entries as the user or another program wrote them. A changed entry is
// written anew in its line, a deleted one loses its line, and new entries follow the last entry of
// the group's first section; a deleted group loses its sections and new groups come at the end.
// fileEnd is where the file's bytes end in the arena; fileEntries holds the start of every line
// that was read as an entry, so that a line whose entry is gone can be told from a comment.
static QByteArray serialize(const VConfigData &data, int fileEnd, const QSet<int> &fileEntries, const QSet<QString> &changed)
{
    QByteArray out;
    const char *base = data.arena.constData();
    auto writeEntry = [&](const VConfigEntry &e) {
        out.append(base + e.keyPos, e.keyLen);
        if (e.localeLen > 0) {
            out += '[';
            out.append(base + e.localePos, e.localeLen);
            out += ']';
        }
        out += '=';
        out.append(base + e.valuePos, e.valueLen);
        out += '\n';
    };
    auto endLine = [&]() {
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += '\n';
    };
    // Entries read from the file are found by the start of their line; the others are new.
    auto newEntries = [&](const VConfigGroupData &g) {
        std::vector<const VConfigEntry *> added;
        for (const VConfigEntry &e : g.entries) {
            if (e.keyPos >= fileEnd)
                added.push_back(&e);
        }
        return added;
    };
    QSet<QString> written;
    // A changed group's section, line by line; the new entries go into its first section.
    auto writeSection = [&](const QString &name, int begin, int end) {
        const int index = data.groupIndex(name);
        if (index < 0 || !data.groups[size_t(index)].present)
            return;
        const VConfigGroupData &g = data.groups[size_t(index)];
        QHash<int, const VConfigEntry *> byLine;
        for (const VConfigEntry &e : g.entries) {
            if (e.keyPos < fileEnd)
                byLine.insert(e.keyPos, &e);
        }
        const bool first = !written.contains(name);
        written.insert(name);
        int insertAt = -1;
        int pos = begin;
        bool header = !name.isEmpty() || begin > 0;
        while (pos < end) {
            const char *nl = static_cast<const char *>(memchr(base + pos, '\n', size_t(end - pos)));
            const int lineEnd = nl ? int(nl - base) : end;
            int s = pos;
            if (s == 0 && lineEnd >= 3 && memcmp(base, "\xEF\xBB\xBF", 3) == 0)
                s += 3;
            while (s < lineEnd && isBlank(base[s]))
                ++s;
            const auto entry = byLine.constFind(s);
            if (header) {
                header = false;
                out.append(base + pos, lineEnd - pos);
                endLine();
                insertAt = out.size();
            } else if (entry != byLine.constEnd()) {
                const VConfigEntry &e = *entry.value();
                if (e.valuePos < fileEnd) {
                    out.append(base + pos, lineEnd - pos);
                    endLine();
                } else {
                    writeEntry(e);
                }
                insertAt = out.size();
            } else if (!fileEntries.contains(s)) {
                out.append(base + pos, lineEnd - pos);
                if (nl)
                    out += '\n';
            }
            pos = lineEnd + 1;
        }
        if (!first)
            return;
        QByteArray tail;
        if (insertAt >= 0) {
            tail = out.mid(insertAt);
            out.truncate(insertAt);
        }
        for (const VConfigEntry *e : newEntries(g))
            writeEntry(*e);
        out += tail;
    };

    // The file in sections: the lines before the first group header, then each header with the
    // lines after it. A header is what the parser takes for one.
    struct Section {
        QString name;
        int begin;
        int end;
    };
    std::vector<Section> sections{{QString(), 0, fileEnd}};
    int pos = 0;
    while (pos < fileEnd) {
        const char *nl = static_cast<const char *>(memchr(base + pos, '\n', size_t(fileEnd - pos)));
        const int lineEnd = nl ? int(nl - base) : fileEnd;
        int s = pos;
        int e = lineEnd;
        if (s == 0 && e >= 3 && memcmp(base, "\xEF\xBB\xBF", 3) == 0)
            s += 3;
        while (s < e && isBlank(base[s]))
            ++s;
        while (e > s && isBlank(base[e - 1]))
            --e;
        if (e - s >= 2 && base[s] == '[' && base[e - 1] == ']' && !memchr(base + s, 0, size_t(e - s))) {
            sections.back().end = pos;
            sections.push_back({QString::fromUtf8(base + s + 1, e - s - 2), pos, fileEnd});
        }
        pos = lineEnd + 1;
    }

    for (size_t i = 0; i < sections.size(); ++i) {
        const Section &section = sections[i];
        if (!changed.contains(section.name))
            out.append(base + section.begin, section.end - section.begin);
        else if (section.begin < section.end || i > 0)
            writeSection(section.name, section.begin, section.end);
        else if (data.groupIndex(section.name) >= 0) {
            // Keys before any group in a file that had none there: a blank line keeps them apart
            // from the first header.
            writeSection(section.name, section.begin, section.end);
            if (!out.isEmpty() && sections.size() > 1)
                out += '\n';
        }
    }
    for (const VConfigGroupData &g : data.groups) {
        if (!g.present || !changed.contains(g.name) || written.contains(g.name))
            continue;
        endLine();
        if (!out.isEmpty() && !out.endsWith("\n\n"))
            out += '\n';
        if (!g.name.isEmpty()) {
            out += '[';
            out += g.name.toUtf8();
            out += "]\n";
        }
        for (const VConfigEntry &e : g.entries)
            writeEntry(e);
        written.insert(g.name);
    }
    return out;
}

bool VConfigData::syncFailed(const QString &reason)
{
    syncError = reason;
    qCWarning(lcServices).noquote() << reason;
    return false;
}

bool VConfigData::sync()
{
    if (!dirty) {
        syncError.clear();
        return true;
    }
    if (truncated)
        return syncFailed(QStringLiteral("not writing %1: it was too large to be read completely").arg(userFile));
    // Apply the changes to the file as it is now, so that what other programs wrote meanwhile survives.
    VConfigData fresh(name, VConfig::SimpleConfig, location);
    fresh.userFile = userFile;
    // One file needs no merging; a repeated translation stays repeated, and the later one keeps winning.
    fresh.readFile(userFile, false);
    if (fresh.truncated)
        return syncFailed(QStringLiteral("not writing %1: it is too large to be read completely").arg(userFile));
    const int fileEnd = fresh.arena.size();
    QSet<int> fileEntries;
    for (const VConfigGroupData &g : fresh.groups) {
        for (const VConfigEntry &e : g.entries)
            fileEntries.insert(e.keyPos);
    }
    QSet<QString> changed;
    for (const VConfigChange &c : changes) {
        if (c.persistent) {
            fresh.apply(c);
            changed.insert(c.group);
        }
    }
    const QByteArray bytes = serialize(fresh, fileEnd, fileEntries, changed);

    const QString dir = QFileInfo(userFile).absolutePath(); // not a build input: where the file is written
    if (!QDir().mkpath(dir)) {
        const int error = errno;
        return syncFailed(QStringLiteral("cannot create the directory %1 for %2: %3")
                              .arg(dir, userFile, QString::fromLocal8Bit(strerror(error))));
    }
    QSaveFile file(userFile);
    if (!file.open(QIODevice::WriteOnly))
        return syncFailed(QStringLiteral("cannot write %1: %2").arg(userFile, file.errorString()));
    file.write(bytes);
    QString reason;
    if (!VSaveFile::commit(file, &reason))
        return syncFailed(reason);
    syncError.clear();
    // Changes that were not to be stored stay in memory, also across a reparse.
    std::vector<VConfigChange> kept;
    for (VConfigChange &c : changes) {
        if (!c.persistent)
            kept.push_back(std::move(c));
    }
    changes.swap(kept);
    dirty = false;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// VConfigBase

VConfigBase::VConfigBase() = default;
VConfigBase::~VConfigBase() = default;

// The public overloads only bring the group name into one form, reading char strings as UTF-8, and
// pass it to the matching Impl method. VConfig supplies those, so behaviour is changed there and
// not in each overload.
bool VConfigBase::hasGroup(const QString &group) const
{
    return hasGroupImpl(group);
}

bool VConfigBase::hasGroup(const char *group) const
{
    return hasGroupImpl(QString::fromUtf8(group));
}

VConfigGroup VConfigBase::group(const QString &group)
{
    return groupImpl(group);
}

VConfigGroup VConfigBase::group(const char *group)
{
    return groupImpl(QString::fromUtf8(group));
}

const VConfigGroup VConfigBase::group(const QString &group) const
{
    return groupImpl(group);
}

const VConfigGroup VConfigBase::group(const char *group) const
{
    return groupImpl(QString::fromUtf8(group));
}

void VConfigBase::deleteGroup(const QString &group, WriteConfigFlags flags)
{
    deleteGroupImpl(group, flags);
}

void VConfigBase::deleteGroup(const char *group, WriteConfigFlags flags)
{
    deleteGroupImpl(QString::fromUtf8(group), flags);
}

// ---------------------------------------------------------------------------------------------------
// VConfig

static QString defaultLocaleName()
{
    // Every desktop file asks; the answer only changes with the environment or the application's
    // default locale.
    thread_local QByteArray cachedKey;
    thread_local QString cachedName;
    QByteArray key = QLocale().name().toLatin1();
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        key += '\0' + qgetenv(var);
    if (cachedName.isEmpty() || key != cachedKey) {
        cachedKey = key;
        cachedName = processLocale();
    }
    return cachedName;
}

// Without a file name the application's own one is used: an application called "editor" gets
// "editorrc", and one without a name gets the globals file.
static QString configName(const QString &file)
{
    if (!file.isEmpty())
        return file;
    const QString app = QCoreApplication::applicationName();
    return app.isEmpty() ? globalsName() : app + QStringLiteral("rc");
}

VConfig::VConfig(const QString &file, OpenFlags mode, QStandardPaths::StandardLocation type)
    : d(new VConfigPrivate)
{
    // The order matters: setLocale() performs the first load and needs the paths that
    // resolvePaths() has worked out.
    d->data = std::make_shared<VConfigData>(configName(file), mode, type);
    d->data->resolvePaths();
    d->data->setLocale(defaultLocaleName());
}

VConfig::~VConfig()
{
    sync();
}

QString VConfig::name() const
{
    return d->data->name;
}

QString VConfig::fileName() const
{
    return d->data->userFile;
}

VConfig::OpenFlags VConfig::openFlags() const
{
    return d->data->flags;
}

QStandardPaths::StandardLocation VConfig::locationType() const
{
    return d->data->location;
}

bool VConfig::sync()
{
    return d->data->sync();
}

QString VConfig::syncErrorString() const
{
    return d->data->syncError;
}

bool VConfig::isDirty() const
{
    return d->data->dirty;
}

// Forgets the persistent changes so that they will not be written. Their values stay visible in
// memory until the configuration is loaded again; temporary changes are kept and survive that.
void VConfig::markAsClean()
{
    VConfigData &data = *d->data;
    std::vector<VConfigChange> kept;
    for (VConfigChange &c : data.changes) {
        if (!c.persistent)
            kept.push_back(std::move(c));
    }
    data.changes.swap(kept);
    data.dirty = false;
}

void VConfig::reparseConfiguration()
{
    d->data->load();
}

QString VConfig::locale() const
{
    return d->data->localeName;
}

void VConfig::setLocale(const QString &locale)
{
    d->data->setLocale(locale);
}

// Deleted groups keep their place in the vector with present unset, so they have to be filtered
// out. The unnamed group is not listed either.
QStringList VConfig::groupList() const
{
    QStringList list;
    for (const VConfigGroupData &g : d->data->groups) {
        if (g.present && !g.name.isEmpty())
            list.append(g.name);
    }
    return list;
}

QMap<QString, QString> VConfig::entryMap(const QString &group) const
{
    return groupImpl(group).entryMap();
}

bool VConfig::hasGroupImpl(const QString &group) const
{
    // Having an index is not enough, because a deleted group keeps its own.
    const int index = d->data->groupIndex(group);
    return index >= 0 && d->data->groups[size_t(index)].present;
}

// Only creates a handle for the name; a group that does not exist is not added to the data by
// this.
VConfigGroup VConfig::groupImpl(const QString &group)
{
    return VConfigGroup(this, group);
}

const VConfigGroup VConfig::groupImpl(const QString &group) const
{
    return VConfigGroup(this, group);
}

// Without the Persistent flag the group disappears in memory, also after a reparse, but sync()
// leaves it in the file. Deleting a group that is not present is ignored by change().
void VConfig::deleteGroupImpl(const QString &group, WriteConfigFlags flags)
{
    VConfigChange c;
    c.kind = VConfigChange::DeleteGroup;
    c.persistent = flags & Persistent;
    c.group = group;
    d->data->change(c);
}
