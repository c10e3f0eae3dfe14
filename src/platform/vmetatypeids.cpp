// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Value type ids as the database stores them: Qt 5's numbering, mapped under Qt 6.
#include "vmetatypeids_p.h"

#include <QDataStream>
#include <QMetaType>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)

namespace VMetaTypeIds
{
int toStored(int metaTypeId)
{
    return metaTypeId;
}

int fromStored(int storedId)
{
    return storedId;
}

int storedIdForName(const QByteArray &name)
{
    return int(QVariant::nameToType(name.constData()));
}

QVariant nullValue(int metaTypeId)
{
    return QVariant(QVariant::Type(metaTypeId));
}

bool convert(QVariant &value, int metaTypeId)
{
    return value.convert(metaTypeId);
}

bool loadValue(QDataStream &in, int metaTypeId, QVariant &value)
{
    value = QVariant(QVariant::Type(metaTypeId));
    return QMetaType::load(in, metaTypeId, value.data());
}
} // namespace VMetaTypeIds

#else

#include <cstring>

namespace
{
// Qt 5's numbers where Qt 6 differs. Qt 6 keeps the order of the GUI types, so they map by a
// constant distance (its gap for Qt 5's QMatrix included).
constexpr int Qt5LastCoreType = 55; // QCborMap: later core ids are Qt 6's own (char16_t...)
constexpr int Qt5RegExp = 27;
constexpr int Qt5FirstGuiType = 64;
constexpr int Qt5LastGuiType = 87;
constexpr int Qt5SizePolicy = 121;
constexpr int Qt5User = 1024;
constexpr int GuiTypeDistance = int(QMetaType::FirstGuiType) - Qt5FirstGuiType;

// The types Qt 5 names without its GUI or widget module loaded. Qt 6 only knows them while that
// module is loaded (and warns when asked otherwise), so the names are looked up here first.
struct NamedId
{
    const char *name;
    int id;
};
constexpr NamedId Qt5OnlyNames[] = {
    {"QRegExp", Qt5RegExp},     {"QFont", 64},        {"QPixmap", 65},      {"QBrush", 66},
    {"QColor", 67},             {"QPalette", 68},     {"QIcon", 69},        {"QImage", 70},
    {"QPolygon", 71},           {"QRegion", 72},      {"QBitmap", 73},      {"QCursor", 74},
    {"QKeySequence", 75},       {"QPen", 76},         {"QTextLength", 77},  {"QTextFormat", 78},
    {"QMatrix", 79},            {"QTransform", 80},   {"QMatrix4x4", 81},   {"QVector2D", 82},
    {"QVector3D", 83},          {"QVector4D", 84},    {"QQuaternion", 85},  {"QPolygonF", 86},
    {"QColorSpace", 87},        {"QSizePolicy", Qt5SizePolicy},
};
} // namespace

namespace VMetaTypeIds
{
int toStored(int metaTypeId)
{
    if (metaTypeId >= int(QMetaType::User))
        return Qt5User;
    if (metaTypeId >= int(QMetaType::FirstGuiType) && metaTypeId <= int(QMetaType::LastGuiType))
        return metaTypeId - GuiTypeDistance;
    if (metaTypeId == int(QMetaType::QSizePolicy))
        return Qt5SizePolicy;
    if (metaTypeId < 0 || metaTypeId > Qt5LastCoreType)
        return 0;
    return metaTypeId;
}

int fromStored(int storedId)
{
    if (storedId >= Qt5FirstGuiType && storedId <= Qt5LastGuiType)
        return storedId + GuiTypeDistance;
    if (storedId == Qt5SizePolicy)
        return int(QMetaType::QSizePolicy);
    if (storedId == Qt5User)
        return int(QMetaType::User);
    if (storedId < 0 || storedId > Qt5LastCoreType || storedId == Qt5RegExp)
        return 0;
    return storedId;
}

int storedIdForName(const QByteArray &name)
{
    for (const NamedId &named : Qt5OnlyNames) {
        if (std::strcmp(named.name, name.constData()) == 0)
            return named.id;
    }
    return toStored(QMetaType::fromName(name).id());
}

QVariant nullValue(int metaTypeId)
{
    if (metaTypeId == int(QMetaType::UnknownType) || !QMetaType::isRegistered(metaTypeId))
        return QVariant();
    return QVariant(QMetaType(metaTypeId));
}

bool convert(QVariant &value, int metaTypeId)
{
    if (!QMetaType::isRegistered(metaTypeId))
        return false;
    return value.convert(QMetaType(metaTypeId));
}

bool loadValue(QDataStream &in, int metaTypeId, QVariant &value)
{
    const QMetaType type(metaTypeId);
    value = QVariant(type);
    return type.load(in, value.data());
}
} // namespace VMetaTypeIds

#endif
