// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Test helper: a null QVariant of a given type under Qt 5 and Qt 6 alike.
#ifndef VTESTVARIANT_H
#define VTESTVARIANT_H

#include <QVariant>

// What QVariant(QVariant::Type) made under Qt 5; Qt 6 takes the type as a QMetaType.
inline QVariant nullVariant(int typeId)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    return QVariant(QVariant::Type(typeId));
#else
    return QVariant(QMetaType(typeId));
#endif
}

#endif
