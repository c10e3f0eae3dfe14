// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Menu groups: the stored record, directory files, member loading and the arranged entry lists.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vservicegroup.h"
#include "vservicegroup_p.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadrastream_p.h"
#include "vdesktopfile.h"
#include "vinputfiles_p.h"
#include "vlogging_p.h"
#include "vmenulayout_p.h"
#include "vservicefactory.h"
#include "vservicegroupfactory_p.h"

#include <QDir>
#include <QMap>

#include <cerrno>
#include <cstring>
#include <limits>

// Stores menu groups in the database and turns a group's members into the lists a menu shows. A
// group built from a directory file takes its texts and flags from load() and its members from
// addEntry(); save() writes them with the members reduced to paths. The stream constructor reads
// the fields back in the same order and, for a deep group, looks those paths up again. entries()
// filters, sorts and places the members by the layout, and groupEntries() and serviceEntries()
// each pick one kind from its result. A sorted entries() call also changes state: it sets display
// options on the submenus and fills in an empty layout.
VServiceGroupPrivate::VServiceGroupPrivate(const QString &relPath)
    : VCadraEntryPrivate(relPath)
{
}

VServiceGroupPrivate::VServiceGroupPrivate(QDataStream &in, int recordOffset)
    : VCadraEntryPrivate(in, recordOffset)
{
}

bool VServiceGroupPrivate::isType(VCadraType t) const
{
    return t == TypeServiceGroup || VCadraEntryPrivate::isType(t);
}

VCadraType VServiceGroupPrivate::cadraType() const
{
    return TypeServiceGroup;
}

// The name is the path, not the caption, so it does not depend on the directory file.
QString VServiceGroupPrivate::name() const
{
    return path;
}

// The caption a menu gets when its directory file names none: the last element of its path.
static QString captionFromPath(const QString &relPath)
{
    // "Games/Arcade/" loses its final slash and then everything up to the last one left, giving
    // "Arcade". The final slash has to go first, or the text after the last slash would be empty.
    QString caption = relPath;
    if (caption.endsWith(QLatin1Char('/')))
        caption.chop(1);
    const int slash = caption.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        caption = caption.mid(slash + 1);
    return caption;
}

// Every field has a fallback, so a missing or unreadable directory file still yields a usable
// menu: the fields keep their initial values, the caption comes from the path and the icon is
// "folder". The path must be set before this runs, because the caption may be derived from it.
void VServiceGroupPrivate::load(const QString &configFile)
{
    // Kept as it was given, not as the located file, so a relative name stays relative in the
    // record.
    directoryEntryPath = configFile;
    if (!configFile.isEmpty()) {
        // A relative name is looked up among the directory files of the data directories.
        const QString file = QDir::isAbsolutePath(configFile)
            ? configFile
            : VInputFiles::locate(QStandardPaths::GenericDataLocation, QLatin1String("desktop-directories/") + configFile);
        if (!file.isEmpty() && VInputFiles::Info(file).isFile()) {
            const VDesktopFile desktopFile(file);
            const VConfigGroup group = desktopFile.desktopGroup();
            caption = desktopFile.readName();
            icon = desktopFile.readIcon();
            comment = desktopFile.readComment();
            deleted = group.readEntry("Hidden", false);
            noDisplay = desktopFile.noDisplay();
            baseGroupName = group.readEntry("X-VYN-BaseGroup", QString());
            suppressGenericNames = group.readEntry("X-VYN-SuppressGenericNames", QStringList());
        }
    }
    if (caption.isEmpty())
        caption = captionFromPath(path);
    if (icon.isEmpty())
        icon = QStringLiteral("folder");
}

// The base class writes its part first, so the fields below follow it in the record.
void VServiceGroupPrivate::save(QDataStream &out)
{
    VCadraEntryPrivate::save(out);
    QStringList memberPaths;
    for (const VCadraEntry::Ptr &member : qAsConst(members)) {
        // Members are stored by path alone and are looked up again on loading. Anything that is
        // neither a service nor a group, such as a separator, is left out.
        if (member->isType(TypeService) || member->isType(TypeServiceGroup))
            memberPaths.append(member->entryPath());
    }
    // The count is stored, so that readers need not walk the members to know it.
    const qint32 count = childCount();
    // The stream constructor reads these fields in exactly this order and with these widths: flags
    // as qint8, the count as qint32. A field added, moved or resized here needs the same change
    // there, or every later field is read from the wrong bytes.
    out << caption << icon << comment << memberPaths << baseGroupName << count << qint8(noDisplay ? 1 : 0)
        << suppressGenericNames << directoryEntryPath << layoutInfo << qint8(showEmptyMenu ? 1 : 0)
        << qint8(showInlineHeader ? 1 : 0) << qint8(inlineAlias ? 1 : 0) << qint8(allowInline ? 1 : 0);
}

// Counts the visible applications in this menu and below it; a submenu adds its own count but is
// not an entry itself. Two visible services, one hidden service and a submenu that counts 3 give
// 5.
int VServiceGroupPrivate::childCount() const
{
    // -1 means not counted yet. A group read from a record already has its stored count, which is
    // how a shallow group can answer although it holds no members.
    if (cachedChildCount != -1)
        return cachedChildCount;
    int count = 0;
    for (const VCadraEntry::Ptr &member : members) {
        if (member->isType(TypeService)) {
            if (!static_cast<const VService *>(member.data())->noDisplay())
                ++count;
        } else if (member->isType(TypeServiceGroup)) {
            count += static_cast<const VServiceGroup *>(member.data())->childCount();
        }
    }
    cachedChildCount = count;
    return count;
}

// Turns stored paths back into entries, keeping their order. A path that is not found, or whose
// factory is absent, is skipped, so there can be fewer members than paths.
void VServiceGroupPrivate::loadMembers(const QStringList &memberPaths)
{
    VCadraPrivate *db = VCadraPrivate::get(VCadra::self());
    VServiceGroupFactory *groupFactory = db->serviceGroupFactory();
    VServiceFactory *serviceFactory = db->serviceFactory();
    for (const QString &memberPath : memberPaths) {
        VCadraEntry::Ptr entry;
        // The final slash tells a group path from a service path, so group paths have to keep it.
        if (memberPath.endsWith(QLatin1Char('/'))) {
            // Submenus are loaded shallow, which stops one lookup from pulling in the whole tree
            // below. Their own members are fetched when entries() is called on them.
            if (groupFactory)
                entry = groupFactory->findGroupByPath(memberPath, false);
        } else if (serviceFactory) {
            entry = serviceFactory->findServiceByDesktopPath(memberPath);
        }
        if (entry)
            members.append(entry);
    }
}

// A sort key that orders like the user's locale: the collation transform of the 8-bit text.
static QByteArray sortKey(const QString &text)
{
    const QByteArray local = text.toLocal8Bit();
    // The size is a first guess: 10 bytes of text get a 41-byte buffer. If the key needs 60 bytes,
    // strxfrm() returns 60, the buffer grows to 61 to hold the terminating null, and the loop
    // tries again.
    QByteArray key(4 * local.size() + 1, Qt::Uninitialized);
    for (;;) {
        // strxfrm() has no return value reserved for errors, so errno is cleared before the call
        // and tested after it. On an error the untransformed text serves as the key.
        errno = 0;
        const size_t needed = std::strxfrm(key.data(), local.constData(), size_t(key.size()));
        if (errno != 0)
            return local;
        // The returned length leaves out the terminating null, so only a strictly smaller value
        // means the whole key fitted. An equal value means it was cut off.
        if (needed < size_t(key.size())) {
            key.truncate(int(needed));
            return key;
        }
        // Keeps the conversion to int and the added 1 below from overflowing.
        if (needed >= size_t(std::numeric_limits<int>::max()))
            return local;
        key.resize(int(needed) + 1);
    }
}

// Applies the options of a ":O" layout entry to the given groups.
static void applyOptions(const QString &entry, const QList<VServiceGroup *> &groups)
{
    // ":OIH IL[4]" becomes "IH IL[4]" and then the words "IH" and "IL[4]". A bare ":O" leaves an
    // empty word, which matches no option and is logged, and the defaults below are applied.
    QString rest = entry;
    rest.remove(VMenuLayout::Options);
    QStringList parts = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        parts.append(rest);
    // Each entry starts from these defaults and sets all five values, so an option it does not
    // mention is reset rather than kept from an earlier entry. Where words contradict each other
    // the later one wins: "I NI" ends with inlining off.
    bool showEmptyMenu = false;
    bool allowInline = false;
    bool showInlineHeader = false;
    bool inlineAlias = false;
    int inlineValue = -1;
    for (const QString &part : qAsConst(parts)) {
        if (part == VMenuLayout::ShowEmpty) {
            showEmptyMenu = true;
        } else if (part == VMenuLayout::HideEmpty) {
            showEmptyMenu = false;
        } else if (part == VMenuLayout::Inline) {
            allowInline = true;
        } else if (part == VMenuLayout::NoInline) {
            allowInline = false;
        } else if (part == VMenuLayout::InlineHeader) {
            showInlineHeader = true;
        } else if (part == VMenuLayout::NoInlineHeader) {
            showInlineHeader = false;
        } else if (part == VMenuLayout::InlineAlias) {
            inlineAlias = true;
        } else if (part == VMenuLayout::NoInlineAlias) {
            inlineAlias = false;
        } else if (part.contains(VMenuLayout::InlineLimit)) {
            // Stripping "IL[" and "]" from "IL[4]" leaves "4". If what is left is not a number,
            // the limit becomes -1, the same as when no limit is given.
            QString number = part;
            number.remove(VMenuLayout::InlineLimitOpen);
            number.remove(VMenuLayout::InlineLimitClose);
            bool ok = false;
            const int value = number.toInt(&ok);
            inlineValue = ok ? value : -1;
        } else {
            qCDebug(lcServices) << "This attribute is not supported:" << part;
        }
    }
    for (VServiceGroup *group : groups) {
        group->setShowEmptyMenu(showEmptyMenu);
        group->setAllowInline(allowInline);
        group->setShowInlineHeader(showInlineHeader);
        group->setInlineAlias(inlineAlias);
        group->setInlineValue(inlineValue);
    }
}

// Groups are asked through the public noDisplay(), which also hides captions that start with a
// dot. Entries of other types count as visible.
static bool isHidden(const VCadraEntry::Ptr &entry)
{
    if (entry->isType(TypeServiceGroup))
        return static_cast<const VServiceGroup *>(entry.data())->noDisplay();
    if (entry->isType(TypeService))
        return static_cast<const VService *>(entry.data())->noDisplay();
    return false;
}

// Works in two passes over the layout: the first removes explicitly placed entries from the sorted
// tables, the second builds the result, with the merge tokens emitting what the tables still hold.
VServiceGroup::List VServiceGroupPrivate::entries(bool sort, bool excludeNoDisplay,
                                                  bool allowSeparators, bool sortByGenericName)
{
    VCadra::self()->ensureCacheValid();

    // A shallow group has no members of its own: they come from the stored deep copy, while the
    // layout and the path stay this object's.
    VServiceGroup::Ptr deepGroup;
    // The deep copy is held in deepGroup until the function returns, because groupMembers below
    // refers to the list inside it. If no deep copy is found, the result is an empty list.
    if (!deep) {
        VServiceGroupFactory *factory = VCadraPrivate::get(VCadra::self())->serviceGroupFactory();
        if (factory)
            deepGroup = factory->findGroupByPath(path, true);
        if (!deepGroup)
            return VServiceGroup::List();
    }
    const VServiceGroup::List &groupMembers = deepGroup ? deepGroup->d_func()->members : members;

    // Unsorted callers get the members in stored order: the layout, separators and the filter for
    // hidden entries apply to sorted lists alone.
    if (!sort)
        return groupMembers;

    // Byte-wise ordered tables; an entry with the same key as an earlier one replaces it.
    typedef QMap<QByteArray, VServiceGroup::SPtr> SortedTable;
    SortedTable groupTable;
    SortedTable serviceTable;
    for (const VServiceGroup::SPtr &member : groupMembers) {
        if (excludeNoDisplay && isHidden(member))
            continue;
        if (member->isType(TypeServiceGroup)) {
            groupTable.insert(sortKey(static_cast<const VServiceGroup *>(member.data())->caption()), member);
        } else if (member->isType(TypeService)) {
            const VService *service = static_cast<const VService *>(member.data());
            // Joining both names keeps applications that share one of them apart and orders them
            // by the other. "Paint" with generic name "Image Editor" sorts as "Paint Image
            // Editor", or as "Image Editor Paint" when sorting by generic name.
            const QString text = sortByGenericName ? service->genericName() + QLatin1Char(' ') + service->name()
                                                   : service->name() + QLatin1Char(' ') + service->genericName();
            serviceTable.insert(sortKey(text), member);
        }
    }

    // The default puts submenus before applications. It is written into the group itself, so
    // layoutInfo() returns it after this call.
    if (layoutInfo.isEmpty())
        layoutInfo << VMenuLayout::MergeMenus << VMenuLayout::MergeFiles << VMenuLayout::DefaultOptions;

    // Builds full group paths from layout items. In "Games/" the item "/Arcade" becomes
    // "Games/Arcade/"; in the root, whose path is "/", the prefix is empty and "/Games" becomes
    // "Games/".
    const QString prefix = path == QLatin1String("/") ? QString() : path;

    auto serviceMenuId = [](const VServiceGroup::SPtr &entry) {
        return static_cast<const VService *>(entry.data())->menuId();
    };

    // Entries the layout places explicitly are taken out of the sorted tables first.
    for (const QString &item : qAsConst(layoutInfo)) {
        if (item.isEmpty() || item.startsWith(VMenuLayout::TokenMark))
            continue;
        if (item.startsWith(VMenuLayout::SubmenuMark)) {
            const QString groupPath = prefix + item.mid(1) + QLatin1Char('/');
            for (auto it = groupTable.begin(); it != groupTable.end(); ++it) {
                if (it.value()->entryPath() == groupPath) {
                    groupTable.erase(it);
                    break;
                }
            }
        } else {
            for (auto it = serviceTable.begin(); it != serviceTable.end(); ++it) {
                if (serviceMenuId(it.value()) == item) {
                    serviceTable.erase(it);
                    break;
                }
            }
        }
    }

    // Reads the table when called, after the first pass, so it yields the visible submenus that
    // the layout does not place by name.
    auto tableGroups = [&groupTable]() {
        QList<VServiceGroup *> groups;
        for (const VServiceGroup::SPtr &entry : qAsConst(groupTable))
            groups.append(static_cast<VServiceGroup *>(entry.data()));
        return groups;
    };

    VServiceGroup::List result;
    // A separator is held back until another entry follows it, so a list does not start or end
    // with one and repeated ":S" items give a single separator. ":S", ":M", ":S", ":S", ":F" gives
    // the menus, one separator and the applications, or no separator at all if there are no menus.
    bool separatorPending = false;
    auto add = [&result, &separatorPending](const VServiceGroup::SPtr &entry) {
        if (separatorPending && !result.isEmpty())
            result.append(VServiceGroup::SPtr(new VServiceSeparator));
        result.append(entry);
        separatorPending = false;
    };

    for (int i = 0; i < layoutInfo.count(); ++i) {
        const QString &item = layoutInfo.at(i);
        if (item.isEmpty())
            continue;
        if (item == VMenuLayout::Separator) {
            if (allowSeparators)
                separatorPending = true;
        } else if (item.startsWith(VMenuLayout::TokenMark) && item.contains(VMenuLayout::Options)) {
            // Options change the group objects that the result points to, so an option entry after
            // ":M", as in the default layout, still reaches the menus already added.
            applyOptions(item, tableGroups());
        } else if (item == VMenuLayout::MergeMenus) {
            for (const VServiceGroup::SPtr &entry : qAsConst(groupTable))
                add(entry);
        } else if (item == VMenuLayout::MergeFiles) {
            for (const VServiceGroup::SPtr &entry : qAsConst(serviceTable))
                add(entry);
        } else if (item == VMenuLayout::MergeAll) {
            // On equal keys the service comes first.
            auto g = groupTable.constBegin();
            auto s = serviceTable.constBegin();
            // Merges two tables that are already in key order by taking the smaller front entry
            // each time; the loops after it add what is left of the longer run.
            while (g != groupTable.constEnd() && s != serviceTable.constEnd()) {
                if (g.key() < s.key())
                    add(*g++);
                else
                    add(*s++);
            }
            for (; g != groupTable.constEnd(); ++g)
                add(*g);
            for (; s != serviceTable.constEnd(); ++s)
                add(*s);
        } else if (item.startsWith(VMenuLayout::TokenMark)) {
            // Tokens not recognised above are skipped, so they are not taken for menu ids.
            continue;
        } else if (item.startsWith(VMenuLayout::SubmenuMark)) {
            const QString groupPath = prefix + item.mid(1) + QLatin1Char('/');
            VServiceGroup::SPtr found;
            // Searches the full member list, because the first pass has taken this menu out of
            // groupTable.
            for (const VServiceGroup::SPtr &member : groupMembers) {
                if (member->isType(TypeServiceGroup) && member->entryPath() == groupPath) {
                    found = member;
                    break;
                }
            }
            // A missing or hidden menu leaves a following option entry to all remaining menus.
            if (!found || (excludeNoDisplay && isHidden(found)))
                continue;
            // An option entry directly after a placed submenu belongs to that submenu. Advancing i
            // consumes it, so the loop does not apply it again to all the remaining menus.
            if (i + 1 < layoutInfo.count() && layoutInfo.at(i + 1).startsWith(VMenuLayout::Options)) {
                ++i;
                applyOptions(layoutInfo.at(i), {static_cast<VServiceGroup *>(found.data())});
            }
            add(found);
        } else {
            // The first service with this menu id decides: if it is hidden nothing is added, and
            // the search stops either way. An id that matches no member adds nothing.
            for (const VServiceGroup::SPtr &member : groupMembers) {
                if (member->isType(TypeService) && serviceMenuId(member) == item) {
                    if (!(excludeNoDisplay && isHidden(member)))
                        add(member);
                    break;
                }
            }
        }
    }
    return result;
}

// All separators share one fixed path, so they are recognised by type and not by path.
VServiceSeparatorPrivate::VServiceSeparatorPrivate()
    : VCadraEntryPrivate(QStringLiteral("separator"))
{
}

bool VServiceSeparatorPrivate::isType(VCadraType t) const
{
    return t == TypeServiceSeparator || VCadraEntryPrivate::isType(t);
}

VCadraType VServiceSeparatorPrivate::cadraType() const
{
    return TypeServiceSeparator;
}

QString VServiceSeparatorPrivate::name() const
{
    return QStringLiteral("separator");
}

VServiceSeparator::VServiceSeparator()
    : VCadraEntry(*new VServiceSeparatorPrivate)
{
}

VServiceSeparator::~VServiceSeparator() = default;

VServiceGroup::VServiceGroup(const QString &name)
    : VCadraEntry(*new VServiceGroupPrivate(name))
{
}

// Without a directory file the name is made from the path: "Games/" gives "Games/.directory",
// which load() then looks up like any other relative name.
VServiceGroup::VServiceGroup(const QString &configFile, const QString &relPath)
    : VCadraEntry(*new VServiceGroupPrivate(relPath))
{
    Q_D(VServiceGroup);
    d->load(configFile.isEmpty() ? relPath + QLatin1String(".directory") : configFile);
}

// Rebuilds a group from its record, starting where the base class stopped reading. A shallow group
// still has to read the member paths to reach the fields behind them, but then drops them.
VServiceGroup::VServiceGroup(QDataStream &str, int offset, bool deep)
    : VCadraEntry(*new VServiceGroupPrivate(str, offset))
{
    Q_D(VServiceGroup);
    d->deep = deep;
    QStringList memberPaths;
    qint32 count = -1;
    // Flags are read into qint8 locals to match what save() writes, and are copied to the group
    // after the stream status has been checked.
    qint8 noDisplay = 0;
    qint8 showEmptyMenu = 0;
    qint8 showInlineHeader = 0;
    qint8 inlineAlias = 0;
    qint8 allowInline = 0;
    if (str.status() == QDataStream::Ok && VCadraStream::readString(str, d->caption)
        && VCadraStream::readString(str, d->icon) && VCadraStream::readString(str, d->comment)
        && VCadraStream::readStringList(str, memberPaths) && VCadraStream::readString(str, d->baseGroupName)) {
        str >> count >> noDisplay;
        if (VCadraStream::readStringList(str, d->suppressGenericNames)
            && VCadraStream::readString(str, d->directoryEntryPath) && VCadraStream::readStringList(str, d->layoutInfo))
            str >> showEmptyMenu >> showInlineHeader >> inlineAlias >> allowInline;
    }
    if (str.status() != QDataStream::Ok) {
        // An empty path makes the record invalid, which the factory reports as corruption.
        d->path.clear();
        return;
    }
    d->cachedChildCount = count;
    d->noDisplay = noDisplay != 0;
    d->showEmptyMenu = showEmptyMenu != 0;
    d->showInlineHeader = showInlineHeader != 0;
    d->inlineAlias = inlineAlias != 0;
    d->allowInline = allowInline != 0;
    // Runs last, so no member is looked up for a record that failed to read.
    if (deep)
        d->loadMembers(memberPaths);
}

// Makes the placeholder that groupEntries() returns where a separator stands.
VServiceGroup::VServiceGroup() = default;

VServiceGroup::~VServiceGroup() = default;

// Accessors answer defaults on a separator placeholder, which has no data.
#define GROUP_FIELD(field, fallback)                                                                                   \
    const VServiceGroupPrivate *d = static_cast<const VServiceGroupPrivate *>(d_ptr.get());                         \
    return d ? d->field : fallback

QString VServiceGroup::relPath() const
{
    return entryPath();
}

QString VServiceGroup::caption() const
{
    GROUP_FIELD(caption, QString());
}

QString VServiceGroup::icon() const
{
    GROUP_FIELD(icon, QString());
}

QString VServiceGroup::comment() const
{
    GROUP_FIELD(comment, QString());
}

// Goes through the private method rather than the cached field, because the count may not have
// been worked out yet.
int VServiceGroup::childCount() const
{
    const VServiceGroupPrivate *d = static_cast<const VServiceGroupPrivate *>(d_ptr.get());
    return d ? d->childCount() : 0;
}

// A caption that starts with a dot hides the menu as the flag does. The rule is applied on each
// call and is not part of the stored flag, so ".Tools" is hidden even where the record says 0.
bool VServiceGroup::noDisplay() const
{
    const VServiceGroupPrivate *d = static_cast<const VServiceGroupPrivate *>(d_ptr.get());
    return d && (d->noDisplay || d->caption.startsWith(QLatin1Char('.')));
}

bool VServiceGroup::showEmptyMenu() const
{
    GROUP_FIELD(showEmptyMenu, false);
}

bool VServiceGroup::showInlineHeader() const
{
    GROUP_FIELD(showInlineHeader, false);
}

bool VServiceGroup::inlineAlias() const
{
    GROUP_FIELD(inlineAlias, false);
}

bool VServiceGroup::allowInline() const
{
    GROUP_FIELD(allowInline, false);
}

// 4 is the answer for a placeholder; a real group returns its own value, which is -1 after an
// option entry without a valid limit.
int VServiceGroup::inlineValue() const
{
    GROUP_FIELD(inlineValue, 4);
}

QStringList VServiceGroup::suppressGenericNames() const
{
    GROUP_FIELD(suppressGenericNames, QStringList());
}

QStringList VServiceGroup::layoutInfo() const
{
    GROUP_FIELD(layoutInfo, QStringList());
}

QString VServiceGroup::baseGroupName() const
{
    GROUP_FIELD(baseGroupName, QString());
}

QString VServiceGroup::directoryEntryPath() const
{
    GROUP_FIELD(directoryEntryPath, QString());
}

#undef GROUP_FIELD

// Setters change nothing on a separator placeholder.
#define SET_GROUP_FIELD(field, value)                                                                                  \
    if (VServiceGroupPrivate *d = static_cast<VServiceGroupPrivate *>(d_ptr.get()))                                  \
    d->field = value

void VServiceGroup::setShowEmptyMenu(bool show)
{
    SET_GROUP_FIELD(showEmptyMenu, show);
}

void VServiceGroup::setShowInlineHeader(bool show)
{
    SET_GROUP_FIELD(showInlineHeader, show);
}

void VServiceGroup::setInlineAlias(bool alias)
{
    SET_GROUP_FIELD(inlineAlias, alias);
}

void VServiceGroup::setAllowInline(bool allow)
{
    SET_GROUP_FIELD(allowInline, allow);
}

void VServiceGroup::setInlineValue(int value)
{
    SET_GROUP_FIELD(inlineValue, value);
}

// An empty list brings back the default layout at the next sorted entries() call.
void VServiceGroup::setLayoutInfo(const QStringList &layout)
{
    SET_GROUP_FIELD(layoutInfo, layout);
}

// Appends without looking for duplicates. The order of calls is the order that save() stores and
// that unsorted lists show.
void VServiceGroup::addEntry(const VCadraEntry::Ptr &entry)
{
    if (VServiceGroupPrivate *d = static_cast<VServiceGroupPrivate *>(d_ptr.get()))
        d->members.append(entry);
}

#undef SET_GROUP_FIELD

VServiceGroup::List VServiceGroup::entries(bool sorted, bool excludeNoDisplay, bool allowSeparators,
                                           bool sortByGenericName)
{
    VServiceGroupPrivate *d = static_cast<VServiceGroupPrivate *>(d_ptr.get());
    return d ? d->entries(sorted, excludeNoDisplay, allowSeparators, sortByGenericName) : List();
}

VServiceGroup::List VServiceGroup::entries(bool sorted, bool excludeNoDisplay)
{
    return entries(sorted, excludeNoDisplay, false, false);
}

// The short form leaves hidden entries out of a sorted list and asks for no separators.
VServiceGroup::List VServiceGroup::entries(bool sorted)
{
    return entries(sorted, true, false, false);
}

QList<VServiceGroup::Ptr> VServiceGroup::groupEntries(EntriesOptions options)
{
    // Separators come from the layout, which is followed in sorted lists alone, so asking for
    // separators implies sorting.
    const bool sort = options & (Sorted | WithSeparators);
    const List list = entries(sort, options & HideNoDisplay, options & WithSeparators, options & ByGenericName);
    QList<Ptr> groups;
    for (const SPtr &entry : list) {
        // In a sorted list the walk ends at the first application; with the default layout all
        // submenus come before it. An unsorted list may mix both kinds, so it is read to the end.
        if (entry->isType(TypeServiceGroup))
            groups.append(Ptr(static_cast<VServiceGroup *>(entry.data())));
        else if (entry->isType(TypeServiceSeparator))
            groups.append(Ptr(new VServiceGroup()));
        else if (sort && entry->isType(TypeService))
            break;
    }
    return groups;
}

VService::List VServiceGroup::serviceEntries(EntriesOptions options)
{
    const bool sort = options & (Sorted | WithSeparators);
    const List list = entries(sort, options & HideNoDisplay, options & WithSeparators, options & ByGenericName);
    VService::List services;
    // Separators ahead of the first application are dropped, since they divide it from menus that
    // are not returned. A menu, a separator, A, a separator and B become A, a placeholder and B.
    bool seenService = false;
    for (const SPtr &entry : list) {
        if (entry->isType(TypeService)) {
            services.append(VService::Ptr(static_cast<VService *>(entry.data())));
            seenService = true;
        } else if (seenService && entry->isType(TypeServiceSeparator)) {
            // A service built without arguments stands for the separator, so callers have to
            // expect such placeholders between real applications.
            services.append(VService::Ptr(new VService()));
        }
    }
    return services;
}

// Asks for the deep form, so the group comes with its members loaded. The result is null when
// there is no group factory.
static VServiceGroup::Ptr findGroup(const QString &path)
{
    VCadra::self()->ensureCacheValid();
    VServiceGroupFactory *factory = VCadraPrivate::get(VCadra::self())->serviceGroupFactory();
    return factory ? factory->findGroupByPath(path, true) : VServiceGroup::Ptr();
}

VServiceGroup::Ptr VServiceGroup::root()
{
    return findGroup(QStringLiteral("/"));
}

// An empty path stands for the root menu, whose stored path is "/".
VServiceGroup::Ptr VServiceGroup::group(const QString &relPath)
{
    return relPath.isEmpty() ? root() : findGroup(relPath);
}

// Uses the same lookup with a marked key: "Games/" is searched as "#parent#Games/", which keeps it
// apart from the group stored under the plain path.
VServiceGroup::Ptr VServiceGroup::childGroup(const QString &parent)
{
    return findGroup(QLatin1String("#parent#") + parent);
}
