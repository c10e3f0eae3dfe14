// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// One additional action of a desktop entry, or a separator between actions; an implicitly shared value.
#ifndef VSERVICEACTION_H
#define VSERVICEACTION_H

#include "vservice_export.h"

#include <QExplicitlySharedDataPointer>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVariant>

class QDataStream;
class VService;
class VServiceActionPrivate;

class VSERVICE_EXPORT VServiceAction
{
public:
    // Every field empty, no service.
    VServiceAction();
    VServiceAction(const QString &name, const QString &text, const QString &icon, const QString &exec,
                   bool noDisplay = false);
    VServiceAction(const QString &name, const QString &text, const QString &icon, const QString &exec, bool noDisplay,
                   const QExplicitlySharedDataPointer<VService> &service);
    VServiceAction(const VServiceAction &other);
    VServiceAction &operator=(const VServiceAction &other);
    ~VServiceAction();

    // Free-form data; for a parsed action a QVariantMap of the action group's other keys.
    void setData(const QVariant &userData);
    QVariant data() const;

    // The identifier from the "Actions" list.
    QString name() const;
    // The text to show.
    QString text() const;
    QString icon() const;
    QString exec() const;
    bool noDisplay() const;
    // True for the "_SEPARATOR_" action.
    bool isSeparator() const;
    // The service this action belongs to; null for an action made without one.
    QExplicitlySharedDataPointer<VService> service() const;

    // The key of the action group converted to type (0: the type a service type declares for it);
    // invalid when the key is absent or no type is known.
    QVariant property(const QString &name, QMetaType::Type type) const;

private:
    void setService(const QExplicitlySharedDataPointer<VService> &service);

    QSharedDataPointer<VServiceActionPrivate> d;
    friend class VService;
    friend class VServicePrivate;
    friend VSERVICE_EXPORT QDataStream &operator>>(QDataStream &stream, VServiceAction &action);
    friend VSERVICE_EXPORT QDataStream &operator<<(QDataStream &stream, const VServiceAction &action);
};

// Name, text, icon, exec, data and noDisplay; the service is not written.
VSERVICE_EXPORT QDataStream &operator<<(QDataStream &stream, const VServiceAction &action);
// Reads what operator<< wrote and leaves the service unchanged; a damaged record sets the stream's status.
VSERVICE_EXPORT QDataStream &operator>>(QDataStream &stream, VServiceAction &action);

#endif
