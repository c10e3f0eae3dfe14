// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Data of a stored menu group and of the separator entry.
// Private: not installed, may change without notice.
#ifndef VSERVICEGROUP_P_H
#define VSERVICEGROUP_P_H

#include "vcadraentry_p.h"
#include "vservicegroup.h"

class VServiceGroupPrivate : public VCadraEntryPrivate
{
public:
    explicit VServiceGroupPrivate(const QString &relPath);
    VServiceGroupPrivate(QDataStream &in, int recordOffset);

    void save(QDataStream &out) override;
    bool isType(VCadraType t) const override;
    VCadraType cadraType() const override;
    QString name() const override;

    // Reads the directory file: caption, icon, comment, hidden state and the two extra keys.
    void load(const QString &configFile);
    // Fills members from the stored paths (groups shallow, services by their desktop path).
    void loadMembers(const QStringList &memberPaths);
    int childCount() const;
    // Arranges the members by the layout list; sort, hide, separators and key choice as given.
    VServiceGroup::List entries(bool sort, bool excludeNoDisplay, bool allowSeparators,
                                bool sortByGenericName);

    bool noDisplay = false;
    bool showEmptyMenu = false;
    bool showInlineHeader = false;
    bool inlineAlias = false;
    bool allowInline = false;
    int inlineValue = 4;
    QStringList suppressGenericNames;
    QString directoryEntryPath;
    QStringList layoutInfo;
    QString caption;
    QString icon;
    QString comment;
    VServiceGroup::List members;
    bool deep = false;
    QString baseGroupName;
    mutable int cachedChildCount = -1;
};

class VServiceSeparatorPrivate : public VCadraEntryPrivate
{
public:
    VServiceSeparatorPrivate();
    bool isType(VCadraType t) const override;
    VCadraType cadraType() const override;
    QString name() const override;
};

#endif
