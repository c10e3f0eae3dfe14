// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Value type ids as the database stores them, whichever Qt the library is built with.
// Private: not installed, may change without notice.
#ifndef VMETATYPEIDS_P_H
#define VMETATYPEIDS_P_H

#include <QByteArray>
#include <QVariant>

class QDataStream;

// The file stores declared property types as Qt 5 numbers them (the numbering of stream version
// 15), so that the Qt 5 and the Qt 6 library write the same bytes and read each other's files.
// The two agree on every core type; Qt 6 moved the GUI types, the widget type and the first user
// type, and dropped QRegExp. Under Qt 5 every conversion here is the identity.
namespace VMetaTypeIds
{
// The stored id of one of the running Qt's type ids; 0 for a type Qt 5 does not have.
int toStored(int metaTypeId);
// The running Qt's id for a stored one; 0 when the running Qt has no such type.
int fromStored(int storedId);
// The stored id for a type name ("QStringList", "bool"), 0 when it names no type. Names that
// Qt 5 knows without its GUI module loaded (QColor...) get their Qt 5 id under Qt 6 as well.
int storedIdForName(const QByteArray &name);
// A null value of one of the running Qt's type ids; invalid for a type this process cannot make.
QVariant nullValue(int metaTypeId);
// Converts value in place to one of the running Qt's type ids; false when it cannot be converted.
bool convert(QVariant &value, int metaTypeId);
// Reads a value of a core type id (the same under both numberings) with Qt's own operator.
bool loadValue(QDataStream &in, int metaTypeId, QVariant &value);
} // namespace VMetaTypeIds

#endif
