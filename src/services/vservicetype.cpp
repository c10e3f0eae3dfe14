// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Service type records: parsing service type files, the stored form, inheritance and lookups.
// Reads untrusted bytes: counts and offsets are checked first.

#include "vservicetype.h"
#include "vservicetype_p.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadraformat_p.h"
#include "vcadrastream_p.h"
#include "vconfiggroup.h"
#include "vdesktopfile.h"
#include "vlogging_p.h"
#include "vmetatypeids_p.h"
#include "vservicetypefactory.h"

#include <QDataStream>
#include <QSet>

namespace
{
// Key in properties that carries the parent type's name. The stored record has no separate field
// for the parent, so init(), the reading constructor and parentServiceType() must all use this one
// key.
const QString derivedKey()
{
    return QStringLiteral("X-VYN-Derived");
}

// A QString key plus a quint32 type.
constexpr qint64 MinTypePairBytes = VCadraFormat::CountFieldSize + 4;
} // namespace

// Decodes a count followed by pairs of key and type id. A failure part way leaves the pairs read
// so far in map, so callers must check the result before using it.
bool VPropertyStream::readTypeMap(QDataStream &in, QMap<QString, int> &map)
{
    map.clear();
    return VCadraStream::decode(in, [&map](VCadraSpanReader &r) {
        quint32 count = 0;
        // The count is checked against the smallest size a pair can take, an empty key plus 4
        // bytes of type, before the loop relies on it.
        if (!r.count(count, MinTypePairBytes))
            return false;
        map.clear();
        for (quint32 i = 0; i < count; ++i) {
            QString key;
            quint32 type = 0;
            if (!r.string(key) || !r.u32(type))
                return false;
            // A key that occurs twice keeps its last type.
            map.insert(key, int(type));
        }
        return true;
    });
}

VServiceTypePrivate::VServiceTypePrivate(const QString &entryPath)
    : VCadraEntryPrivate(entryPath)
    , derived(false)
    , parentTypeLoaded(false)
{
}

// Reads the fields in exactly the order save() writes them, after the base class has read its own
// part. The two must change together.
VServiceTypePrivate::VServiceTypePrivate(QDataStream &in, int entryOffset)
    : VCadraEntryPrivate(in, entryOffset)
    , derived(false)
    , parentTypeLoaded(false)
{
    // If the base part failed, the name stays empty and offersOffset stays -1.
    if (in.status() != QDataStream::Ok)
        return;
    // Stand for the empty string and the flag that save() writes. Their values are ignored, but
    // they must be read to keep the later fields aligned.
    QString reservedString;
    qint8 reservedFlag = 0;
    qint32 offers = -1;
    // The chain stops at the first failed read, so nothing is decoded from a misplaced position.
    bool ok = VCadraStream::readString(in, typeName) && VCadraStream::readString(in, reservedString)
        && VCadraStream::readString(in, typeComment) && VCadraStream::readVariantMap(in, properties)
        && VPropertyStream::readTypeMap(in, propertyDefs);
    if (ok) {
        in >> reservedFlag >> offers;
        ok = in.status() == QDataStream::Ok;
    }
    if (!ok) {
        // An empty name makes the record invalid, which the factory reports as corrupt.
        typeName.clear();
        return;
    }
    offersOffset = offers;
    // The flag is not stored. It follows from the key, which init() inserts only for a non-empty
    // parent name.
    derived = properties.contains(derivedKey());
}

VServiceTypePrivate::~VServiceTypePrivate() = default;

void VServiceTypePrivate::init(VDesktopFile *config)
{
    const VConfigGroup desktopGroup = config->desktopGroup();
    typeName = desktopGroup.readEntry("X-VYN-ServiceType", QString());
    typeComment = desktopGroup.readEntry("Comment", QString());
    deleted = desktopGroup.readEntry("Hidden", false);

    const QString parent = desktopGroup.readEntry("X-VYN-Derived", QString());
    derived = !parent.isEmpty();
    if (derived)
        properties.insert(derivedKey(), QVariant(parent));

    // The prefixes can't be confused: the ninth character is ':' in one and 'D' in the other.
    // "Property::Foo" sets the property "Foo", since mid(10) drops the prefix.
    const QString propertyPrefix = QStringLiteral("Property::");
    const QString definitionPrefix = QStringLiteral("PropertyDef::");
    const QStringList groups = config->groupList();
    for (const QString &groupName : groups) {
        if (groupName.startsWith(propertyPrefix)) {
            const VConfigGroup group = config->group(groupName);
            const int type = VMetaTypeIds::storedIdForName(group.readEntry("Type", QString()).toLatin1());
            // Ids are kept in stored numbering, while QVariant needs the running Qt's numbering,
            // hence fromStored() for the default value.
            const QVariant value = group.readEntry("Value", VMetaTypeIds::nullValue(VMetaTypeIds::fromStored(type)));
            // A QVariant can be null and still valid, so only a value without any type is left
            // out.
            if (value.isValid())
                properties.insert(groupName.mid(propertyPrefix.size()), value);
        } else if (groupName.startsWith(definitionPrefix)) {
            const VConfigGroup group = config->group(groupName);
            const int type = VMetaTypeIds::storedIdForName(group.readEntry("Type", QString()).toLatin1());
            propertyDefs.insert(groupName.mid(definitionPrefix.size()), type);
        }
    }
}

// offersOffset must be final before this runs, because it is written as part of the record.
void VServiceTypePrivate::save(QDataStream &out)
{
    VCadraEntryPrivate::save(out);
    out << typeName << QString() << typeComment;
    VCadraStream::writeVariantMap(out, properties);
    VCadraStream::writeTypeMap(out, propertyDefs);
    out << qint8(1) << qint32(offersOffset);
}

// The factory casts entries to VServiceType on the strength of this answer.
bool VServiceTypePrivate::isType(VCadraType t) const
{
    return t == TypeServiceType || VCadraEntryPrivate::isType(t);
}

VCadraType VServiceTypePrivate::cadraType() const
{
    return TypeServiceType;
}

bool VServiceTypePrivate::isValid() const
{
    return VCadraEntryPrivate::isValid();
}

// "Name" and "Comment" are answered from their own fields first, so an entry of the same name in
// properties is not consulted. An unknown name gives an invalid QVariant.
QVariant VServiceTypePrivate::property(const QString &propertyName) const
{
    if (propertyName == QLatin1String("Name"))
        return QVariant(typeName);
    if (propertyName == QLatin1String("Comment"))
        return QVariant(typeComment);
    return properties.value(propertyName);
}

QStringList VServiceTypePrivate::propertyNames() const
{
    QStringList names = properties.keys();
    names.append(QStringLiteral("Name"));
    names.append(QStringLiteral("Comment"));
    return names;
}

QString VServiceTypePrivate::name() const
{
    return typeName;
}

QString VServiceTypePrivate::storageId() const
{
    return VCadraEntryPrivate::storageId();
}

QString VServiceTypePrivate::comment() const
{
    return typeComment;
}

int VServiceTypePrivate::serviceOffersOffset() const
{
    return offersOffset;
}

QString VServiceTypePrivate::parentServiceType() const
{
    return properties.value(derivedKey()).toString();
}

// config must not be null. init() runs in the body because Q_D needs the base class to hold the
// private object already.
VServiceType::VServiceType(VDesktopFile *config)
    : VCadraEntry(*new VServiceTypePrivate(config->fileName()))
{
    Q_D(VServiceType);
    d->init(config);
}

VServiceType::VServiceType(QDataStream &stream, int offset)
    : VCadraEntry(*new VServiceTypePrivate(stream, offset))
{
}

VServiceType::~VServiceType() = default;

QString VServiceType::comment() const
{
    Q_D(const VServiceType);
    return d->comment();
}

bool VServiceType::isDerived() const
{
    Q_D(const VServiceType);
    return d->derived;
}

QString VServiceType::parentServiceType() const
{
    Q_D(const VServiceType);
    return d->parentServiceType();
}

// Follows parent names through the database, one lookup per step. If A derives from B and B from
// C, A.inherits("C") loads B, then C, and returns true. If B derived from A instead, the walk
// would meet A in seen and return false.
bool VServiceType::inherits(const QString &servTypeName) const
{
    if (name() == servTypeName)
        return true;
    // Parents are named by files anyone can write: a chain that comes back to a type already
    // seen would otherwise never end.
    QSet<QString> seen{name()};
    QString parent = parentServiceType();
    while (!parent.isEmpty()) {
        if (seen.contains(parent))
            return false;
        seen.insert(parent);
        const Ptr parentPtr = serviceType(parent);
        // The parent must exist, even when its name equals servTypeName: naming a missing type
        // does not count as inheriting it.
        if (!parentPtr)
            return false;
        if (parentPtr->name() == servTypeName)
            return true;
        parent = parentPtr->parentServiceType();
    }
    return false;
}

VServiceType::Ptr VServiceType::parentType() const
{
    Q_D(const VServiceType);
    if (d->parentTypeLoaded)
        return d->parentType;
    // Set before the lookup so that a missing parent is remembered too. The warning below then
    // appears at most once per object, and later calls return null without searching again.
    d->parentTypeLoaded = true;
    const QString parent = parentServiceType();
    if (parent.isEmpty())
        return Ptr();
    VCadra *db = VCadra::self();
    db->ensureCacheValid();
    VServiceTypeFactory *factory = VCadraPrivate::get(db)->serviceTypeFactory();
    d->parentType = factory ? factory->serviceTypeByName(parent) : Ptr();
    if (!d->parentType)
        qCWarning(lcServices) << entryPath() << "specifies undefined MIME type/servicetype" << parent;
    return d->parentType;
}

VServiceType::PropertyType VServiceType::propertyDef(const QString &propertyName) const
{
    Q_D(const VServiceType);
    // An undeclared property falls back to stored id 0.
    return PropertyType(VMetaTypeIds::fromStored(d->propertyDefs.value(propertyName, 0)));
}

QStringList VServiceType::propertyDefNames() const
{
    Q_D(const VServiceType);
    return d->propertyDefs.keys();
}

QMap<QString, VServiceType::PropertyType> VServiceType::propertyDefs() const
{
    Q_D(const VServiceType);
    QMap<QString, PropertyType> defs;
    for (auto it = d->propertyDefs.constBegin(); it != d->propertyDefs.constEnd(); ++it)
        defs.insert(defs.constEnd(), it.key(), PropertyType(VMetaTypeIds::fromStored(it.value())));
    return defs;
}

int VServiceType::serviceOffersOffset() const
{
    Q_D(const VServiceType);
    return d->serviceOffersOffset();
}

// Changes only this object. The value reaches the database when save() writes the record.
void VServiceType::setServiceOffersOffset(int offset)
{
    Q_D(VServiceType);
    d->offersOffset = offset;
}

// The database is brought up to date before its factory is asked for. Without a factory the result
// is null, the same as for an unknown name.
VServiceType::Ptr VServiceType::serviceType(const QString &name)
{
    VCadra *db = VCadra::self();
    db->ensureCacheValid();
    VServiceTypeFactory *factory = VCadraPrivate::get(db)->serviceTypeFactory();
    return factory ? factory->serviceTypeByName(name) : Ptr();
}

VServiceType::List VServiceType::allServiceTypes()
{
    VCadra *db = VCadra::self();
    db->ensureCacheValid();
    VServiceTypeFactory *factory = VCadraPrivate::get(db)->serviceTypeFactory();
    return factory ? factory->allServiceTypes() : List();
}
