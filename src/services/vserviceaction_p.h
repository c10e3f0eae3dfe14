// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Shared data of VServiceAction.
// Private: not installed, may change without notice.
#ifndef VSERVICEACTION_P_H
#define VSERVICEACTION_P_H

#include "vservice.h"

#include <QSharedData>
#include <QString>
#include <QVariant>

class VServiceActionPrivate : public QSharedData
{
public:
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
    bool noDisplay = false;
    VService::Ptr service;
};

#endif
