// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Shared data of VServiceAction.
// Private: not installed, may change without notice.
#ifndef VSERVICEACTION_P_H
#define VSERVICEACTION_P_H

#include "vcadraformat_p.h"
#include "vservice.h"

#include <QSharedData>
#include <QString>
#include <QVariant>

class VCadraSpanReader;

class VServiceActionPrivate : public QSharedData
{
public:
    // The stored form, as operator<< writes it: name, text, icon, exec, data and the hidden flag.
    // Four string counts, the smallest value and the flag.
    static constexpr qint64 MinStoredSize = 4 * VCadraFormat::CountFieldSize + VCadraFormat::MinValueSize + 1;
    // Reads one stored action into out, which only changes when the whole action was read; the
    // service is not part of the stored form.
    static bool read(VCadraSpanReader &reader, VServiceActionPrivate &out);
    // The twin of read(): the same checks and bytes, nothing built.
    static bool skip(VCadraSpanReader &reader);

    VServiceActionPrivate() = default;
    VServiceActionPrivate(const QString &actionName, const QString &actionText, const QString &actionIcon,
                          const QString &actionExec, bool hidden, const VService::Ptr &owner)
        : name(actionName)
        , text(actionText)
        , icon(actionIcon)
        , exec(actionExec)
        , noDisplay(hidden)
        , service(owner)
    {
    }

    QString name;
    QString text;
    QString icon;
    QString exec;
    QVariant data;
    // The data in its stored form, in place of data when an action is parsed: a build holds
    // every parsed entry until its database is written, and the other keys of an action group
    // (every locale's text) as a map are thousands of small strings. Empty when data holds it.
    QByteArray storedData;
    bool noDisplay = false;
    VService::Ptr service;

    // The data, from whichever of the two forms holds it.
    QVariant dataValue() const;
    // Puts a map of an action group's other keys in its stored form.
    void setStoredData(const QVariantMap &map);
};

#endif
