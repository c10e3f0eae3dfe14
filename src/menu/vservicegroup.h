// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// One menu of the application menu, as stored in the database, and the separator entry.
#ifndef VSERVICEGROUP_H
#define VSERVICEGROUP_H

#include "vcadraentry.h"
#include "vservice.h"
#include "vservice_export.h"

#include <QStringList>

class QDataStream;
class VServiceGroupPrivate;

// A menu: caption, icon, comment, layout settings and an ordered list of members (services
// and sub-menus). The path of a sub-menu is its menu path relative to the root, ending in '/'
// ("Games/Arcade/"); the root is "/". Groups whose path starts with "#parent#" hold the
// services that name another application as their parent.
class VSERVICE_EXPORT VServiceGroup : public VCadraEntry
{
public:
    typedef QExplicitlySharedDataPointer<VServiceGroup> Ptr;
    typedef QExplicitlySharedDataPointer<VCadraEntry> SPtr;
    typedef QList<SPtr> List;

    // What the entry lists contain and in which order.
    enum EntriesOption {
        NoOptions = 0x0,
        Sorted = 0x1,
        HideNoDisplay = 0x2,
        WithSeparators = 0x4,
        ByGenericName = 0x8,
    };
    Q_DECLARE_FLAGS(EntriesOptions, EntriesOption)

    // A group with path name and default settings.
    explicit VServiceGroup(const QString &name);
    // A group with path relPath, read from the directory file configFile (relPath + ".directory"
    // when configFile is empty). A missing file gives the defaults.
    VServiceGroup(const QString &configFile, const QString &relPath);
    // Reads the stored record; with deep, the members are loaded from the database too.
    VServiceGroup(QDataStream &stream, int offset, bool deep);
    ~VServiceGroup() override;

    // The menu path: "/" for the root, else ending in '/'.
    QString relPath() const;
    QString caption() const;
    QString icon() const;
    QString comment() const;
    // Visible services below this group, counted through sub-groups.
    int childCount() const;
    // True when the directory file hides the menu or the caption starts with '.'.
    bool noDisplay() const;

    // Layout options, handed to the code that renders the menu.
    bool showEmptyMenu() const;
    void setShowEmptyMenu(bool show);
    bool showInlineHeader() const;
    void setShowInlineHeader(bool show);
    bool inlineAlias() const;
    void setInlineAlias(bool alias);
    bool allowInline() const;
    void setAllowInline(bool allow);
    // The inline limit; 4 by default.
    int inlineValue() const;
    void setInlineValue(int value);

    // Generic names the renderer should not show for the services of this menu.
    QStringList suppressGenericNames() const;
    // The layout list: ":M", ":F", ":A", ":S", ":O..." options, "/name" sub-menus and menu ids.
    QStringList layoutInfo() const;
    void setLayoutInfo(const QStringList &layout);
    // The name under which the group is found by VServiceGroupFactory::findGroupByBaseName.
    QString baseGroupName() const;
    // The directory file the group was read from; empty when it had none.
    QString directoryEntryPath() const;

    // The members, arranged by the layout list when sorted; separators only when allowed.
    List entries(bool sorted, bool excludeNoDisplay, bool allowSeparators, bool sortByGenericName = false);
    // Sorted or stored order, without separators.
    List entries(bool sorted, bool excludeNoDisplay);
    // Hidden entries left out.
    List entries(bool sorted = false);
    // The sub-menus of the arranged list, with placeholders (isSeparator()) for separators.
    QList<Ptr> groupEntries(EntriesOptions options = HideNoDisplay);
    // The services of the arranged list, with placeholders for separators after the first service.
    VService::List serviceEntries(EntriesOptions options = HideNoDisplay);

    // Appends a member (the builder fills groups this way).
    void addEntry(const VCadraEntry::Ptr &entry);

    // The root menu "/"; null when the database has no menu.
    static Ptr root();
    // The menu with that path (the root for an empty path); null when there is none.
    static Ptr group(const QString &relPath);
    // The group of services whose parent application is parent; null when there is none.
    static Ptr childGroup(const QString &parent);

protected:
    // Separator placeholder: an entry without data.
    VServiceGroup();

private:
    Q_DECLARE_PRIVATE(VServiceGroup)
    friend class VServiceGroupFactory;
    friend class VBuildServiceGroupFactory;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VServiceGroup::EntriesOptions)

// The entry that stands for a separator line in an arranged member list; never stored.
class VSERVICE_EXPORT VServiceSeparator : public VCadraEntry
{
public:
    typedef QExplicitlySharedDataPointer<VServiceSeparator> Ptr;
    VServiceSeparator();
    ~VServiceSeparator() override;
};

#endif
