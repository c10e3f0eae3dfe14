// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Typed reads and writes of one configuration group, and the text forms of stored values.

#include "vconfiggroup.h"
#include "vconfig_p.h"

#include "vlogging_p.h"
#include "vmetatypeids_p.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QTime>
#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <vector>

// Returns the position of this group in data->groups, or -1 without data or when the group is not
// there. The position is cached together with the generation of the data it was taken from, and a
// different generation forces a new lookup by name. So whatever shifts the groups must also change
// data->generation, or a stale index would address another group.
int VConfigGroupPrivate::groupIndex() const
{
    if (!data)
        return -1;
    // A negative index is not accepted from the cache, so a group that was missing at the last
    // lookup is searched for again even if the generation is the same.
    if (index >= 0 && generation == data->generation)
        return index;
    // The const read paths come through here, so the cache has to be refreshed by casting const
    // away; the object's visible state does not change.
    auto *self = const_cast<VConfigGroupPrivate *>(this);
    self->index = data->groupIndex(name);
    self->generation = data->generation;
    return index;
}

// Like groupIndex(), but has the data create the group when the lookup finds nothing. It needs
// non-null data: groupIndex() answers -1 for null data too, and the next step then dereferences
// it.
int VConfigGroupPrivate::ensureGroup()
{
    const int i = groupIndex();
    if (i >= 0)
        return i;
    index = data->ensureGroup(name);
    // Taken after the call above, because creating a group may itself change the generation; a
    // value read earlier could make the fresh index look stale.
    generation = data->generation;
    return index;
}

// VConfigBase is only ever a VConfig in this library.
static VConfig *asConfig(const VConfigBase *master)
{
    // The cast is unchecked, so it relies entirely on the rule above. It also drops const, which
    // lets groups built from a const master use the same private class as the others.
    return const_cast<VConfig *>(static_cast<const VConfig *>(master));
}

// Fills in the parts common to the constructors and resolves nothing: the group's position is
// looked up by groupIndex() on first use, so building a group for a name that does not exist is no
// error. The shared_ptr keeps the data alive for as long as the private object refers to it.
static VConfigGroupPrivate *makePrivate(VConfig *config, const std::shared_ptr<VConfigData> &data, const QString &group)
{
    auto *p = new VConfigGroupPrivate;
    p->config = config;
    p->data = data;
    p->name = group;
    return p;
}

// A null master gives null data, which makes isValid() false instead of crashing in the
// constructor. The argument is evaluated twice, so pass an expression without side effects.
#define VCONFIG_DATA(master) (master ? asConfig(master)->d->data : std::shared_ptr<VConfigData>())

VConfigGroup::VConfigGroup() = default;

VConfigGroup::VConfigGroup(VConfigBase *master, const QString &group)
    : d(makePrivate(asConfig(master), VCONFIG_DATA(master), group))
{
}

VConfigGroup::VConfigGroup(VConfigBase *master, const char *group)
    : d(makePrivate(asConfig(master), VCONFIG_DATA(master), QString::fromUtf8(group)))
{
}

VConfigGroup::VConfigGroup(const VConfigBase *master, const QString &group)
    : d(makePrivate(asConfig(master), VCONFIG_DATA(master), group))
{
}

VConfigGroup::VConfigGroup(const VConfigBase *master, const char *group)
    : d(makePrivate(asConfig(master), VCONFIG_DATA(master), QString::fromUtf8(group)))
{
}

VConfigGroup::VConfigGroup(const VSharedConfig::Ptr &master, const QString &group)
    : d(makePrivate(master.data(), VCONFIG_DATA(master.data()), group))
{
    // Holds a reference to the shared config for as long as this private object lives. The pointer
    // from master.data() stored by makePrivate() would not keep the config alive by itself.
    d->shared = master;
}

VConfigGroup::VConfigGroup(const VSharedConfig::Ptr &master, const char *group)
    : VConfigGroup(master, QString::fromUtf8(group))
{
}

#undef VCONFIG_DATA

// Copying, assignment and destruction are defaulted in this file because they may have to copy or
// delete the VConfigGroupPrivate behind d, which needs the complete type.
VConfigGroup::VConfigGroup(const VConfigGroup &other) = default;
VConfigGroup &VConfigGroup::operator=(const VConfigGroup &other) = default;
VConfigGroup::~VConfigGroup() = default;

// Both parts are tested because a group built from a null master does have a private object, with
// a name but no data. Validity says nothing about whether the group is present; that is what
// exists() answers.
bool VConfigGroup::isValid() const
{
    return d && d->data;
}

QString VConfigGroup::name() const
{
    return d ? d->name : QString();
}

// Having an index is not enough: an element of data->groups can have its present flag unset, and
// such a group is reported as not existing although groupIndex() finds it.
bool VConfigGroup::exists() const
{
    if (!isValid())
        return false;
    const int i = d->groupIndex();
    return i >= 0 && d->data->groups[size_t(i)].present;
}

VConfig *VConfigGroup::config()
{
    return d ? d->config : nullptr;
}

const VConfig *VConfigGroup::config() const
{
    return d ? d->config : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Lookup

namespace
{
// A key as bytes without copying when it already is bytes.
struct KeyBytes {
    // A null key is treated as the empty key, since strlen() may not be given null. The bytes are
    // borrowed, so the caller's string must outlive this object; here the objects are temporaries
    // that last for one call.
    explicit KeyBytes(const char *k)
        : data(k ? k : "")
        , len(int(strlen(data)))
    {
    }
    // Here data points into storage, which holds the UTF-8 form. The buffer of a QByteArray is
    // zero-terminated, so data can also be handed on as a C string for log messages.
    explicit KeyBytes(const QString &k)
        : storage(k.toUtf8())
        , data(storage.constData())
        , len(storage.size())
    {
    }
    // Must stay declared before data and len: members are initialised in declaration order, and
    // both constructors compute later members from earlier ones.
    QByteArray storage;
    const char *data;
    int len;
    // Tells whether the key already names a locale. "Name[de]" is raw, while "Name" and "a]" are
    // not. The length test comes first so that an empty key does not read the byte before the
    // buffer.
    bool isRaw() const { return len > 0 && data[len - 1] == ']' && memchr(data, '[', size_t(len)); }
};
}

// The common path of the typed reads. It returns null for an invalid group, a missing group or a
// missing key, and the readers turn that into their default. The result points to an entry held by
// the data, so the readers decode it at once instead of keeping it across a change.
static const VConfigEntry *lookup(const VConfigGroupPrivate *d, const KeyBytes &key, bool localized)
{
    if (!d || !d->data)
        return nullptr;
    const int group = d->groupIndex();
    if (group < 0)
        return nullptr;
    // A key with its own locale suffix is matched literally and the localized argument is ignored:
    // asking for "Name[de]" means that entry, whatever the current language is.
    if (key.isRaw())
        return d->data->findExact(group, key.data, key.len);
    return d->data->find(group, key.data, key.len, localized);
}

// Gives one name per key slot, without locale suffixes and in slot order. The slot's plain index
// is not examined, so a slot without a plain entry is listed here although entryMap() has no
// unsuffixed key for it.
QStringList VConfigGroup::keyList() const
{
    QStringList keys;
    if (!isValid())
        return keys;
    const int group = d->groupIndex();
    if (group < 0)
        return keys;
    const VConfigData &data = *d->data;
    for (const VConfigKeySlot &s : data.groups[size_t(group)].keySlots)
        keys.append(QString::fromUtf8(data.arena.constData() + s.keyPos, s.keyLen));
    return keys;
}

// An unsuffixed key counts as present as soon as it has a slot, which matches what keyList()
// lists. A raw key such as "Name[de]" needs that exact entry instead.
static bool hasKeyImpl(const VConfigGroupPrivate *d, const KeyBytes &key)
{
    if (!d || !d->data)
        return false;
    const int group = d->groupIndex();
    if (group < 0)
        return false;
    if (key.isRaw())
        return d->data->findExact(group, key.data, key.len) != nullptr;
    return d->data->findSlot(d->data->groups[size_t(group)], key.data, key.len) >= 0;
}

bool VConfigGroup::hasKey(const QString &key) const
{
    return hasKeyImpl(d.data(), KeyBytes(key));
}

bool VConfigGroup::hasKey(const char *key) const
{
    return hasKeyImpl(d.data(), KeyBytes(key));
}

// Collects every key with the value a normal read would give, plus each localized entry under its
// suffixed name. With Name=A and Name[de]=B, where the slot's localized index refers to the
// second, the map holds "Name" with B and "Name[de]" with B. The items point into the arena, so
// nothing may grow it while they are in use.
QMap<QString, QString> VConfigGroup::entryMap() const
{
    QMap<QString, QString> map;
    if (!isValid())
        return map;
    const int group = d->groupIndex();
    if (group < 0)
        return map;
    const VConfigData &data = *d->data;
    const VConfigGroupData &g = data.groups[size_t(group)];
    const char *base = data.arena.constData();

    // Building the map in key order lets every insertion go to the end without comparing strings.
    // An item is the text key + "[" + locale + "]" (no brackets without a locale), compared in place.
    struct Item {
        const char *key;
        int keyLen;
        const char *locale;
        int localeLen;
        int entry;
        // Returns byte i of the composed text, or -1 past its end. For the key "Name" and the
        // locale "de", positions 4 to 7 give '[', 'd', 'e' and ']', and position 8 gives -1. As -1
        // is below every byte value, a text sorts before any longer text that starts with it.
        int at(int i) const
        {
            // The uchar cast keeps bytes above 127 positive. As plain char they could be negative,
            // which would collide with the -1 end marker and disagree with the unsigned order of
            // memcmp().
            if (i < keyLen)
                return uchar(key[i]);
            if (localeLen == 0)
                return -1;
            i -= keyLen;
            if (i == 0)
                return '[';
            if (i <= localeLen)
                return uchar(locale[i - 1]);
            return i == localeLen + 1 ? ']' : -1;
        }
        int size() const { return localeLen ? keyLen + localeLen + 2 : keyLen; }
    };
    // Orders two items as if their composed texts had been built. The first part, where both sides
    // are still inside their keys, goes to memcmp(); only the rest is fetched byte by byte. "Name"
    // against "Name[de]" ties over 4 bytes, then compares -1 with '[' and puts "Name" first.
    auto compare = [](const Item &a, const Item &b) {
        const int common = qMin(a.keyLen, b.keyLen);
        const int c = memcmp(a.key, b.key, size_t(common));
        if (c != 0)
            return c;
        const int n = qMax(a.size(), b.size());
        for (int i = common; i < n; ++i) {
            const int x = a.at(i);
            const int y = b.at(i);
            if (x != y)
                return x < y ? -1 : 1;
        }
        return 0;
    };
    std::vector<Item> items;
    items.reserve(g.entries.size());
    for (const VConfigKeySlot &s : g.keySlots) {
        // The item keeps the plain key text but refers to the localized entry when the slot has
        // one, so the unsuffixed key shows the translated value. Slots without a plain entry add
        // nothing here; their localized entries are picked up by the next loop.
        if (s.plain >= 0)
            items.push_back({base + s.keyPos, s.keyLen, nullptr, 0, s.localized >= 0 ? s.localized : s.plain});
    }
    for (int i = 0; i < int(g.entries.size()); ++i) {
        const VConfigEntry &e = g.entries[size_t(i)];
        if (e.localeLen > 0)
            items.push_back({base + e.keyPos, e.keyLen, base + e.localePos, e.localeLen, i});
    }
    // Later entries of the same key win, as they do for reads; a stable sort keeps them last.
    std::stable_sort(items.begin(), items.end(), [&](const Item &a, const Item &b) { return compare(a, b) < 0; });
    QVarLengthArray<char, 128> keyText;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        // Equal keys are neighbours after the sort, so skipping an item whose successor is equal
        // leaves the last one of each run. With Name[de]=x followed later by Name[de]=y, only y is
        // decoded and inserted.
        if (i + 1 < items.size() && compare(items[i + 1], item) == 0)
            continue;
        // The size already includes the two brackets when there is a locale, so the writes below
        // stay inside the buffer. The buffer is reused for each key and needs the heap only for
        // texts longer than 128 bytes.
        keyText.resize(item.size());
        memcpy(keyText.data(), item.key, size_t(item.keyLen));
        if (item.localeLen) {
            keyText[item.keyLen] = '[';
            memcpy(keyText.data() + item.keyLen + 1, item.locale, size_t(item.localeLen));
            keyText[item.keyLen + item.localeLen + 1] = ']';
        }
        // UTF-8 byte order equals QString order for these keys except around surrogates, where the hint
        // is merely wrong and QMap finds the place itself.
        map.insert(map.constEnd(), VConfigText::fromUtf8(keyText.constData(), keyText.size()),
                   data.decodeValue(g.entries[size_t(item.entry)]));
    }
    return map;
}

// A cheaper entryMap() for callers that need only unsuffixed keys: localized entries are neither
// sorted nor decoded under their own names. In the fallback below the full map is returned, so the
// result can contain suffixed keys as well.
QMap<QString, QString> VConfigGroupPrivate::plainEntryMap(const VConfigGroup &group)
{
    QMap<QString, QString> map;
    const VConfigGroupPrivate *d = group.d.data();
    if (!d || !d->data)
        return map;
    const int index = d->groupIndex();
    if (index < 0)
        return map;
    const VConfigData &data = *d->data;
    const VConfigGroupData &g = data.groups[size_t(index)];
    const char *base = data.arena.constData();
    // entryMap() decodes the localized values too and would report a broken one, while the short
    // path would pass over it. So until an encoding warning has been recorded, the localized
    // values are checked first, and a broken one sends the call through entryMap().
    if (!data.warnedEncoding) {
        for (const VConfigEntry &e : g.entries) {
            if (e.localeLen > 0 && !VConfigText::isValidUtf8(base + e.valuePos, e.valueLen))
                return group.entryMap();
        }
    }
    // In the order entryMap() inserts them, so that keys which decode alike replace each other
    // the same way and the first broken value warns first.
    std::vector<const VConfigKeySlot *> plainSlots;
    plainSlots.reserve(g.keySlots.size());
    for (const VConfigKeySlot &s : g.keySlots) {
        if (s.plain >= 0)
            plainSlots.push_back(&s);
    }
    // Bytewise order with the shorter key first on a tie, as entryMap() gives for unsuffixed keys:
    // "Key" comes before "KeyTwo". It also makes the constEnd() hint below fit.
    std::sort(plainSlots.begin(), plainSlots.end(), [base](const VConfigKeySlot *a, const VConfigKeySlot *b) {
        const int c = memcmp(base + a->keyPos, base + b->keyPos, size_t(qMin(a->keyLen, b->keyLen)));
        return c != 0 ? c < 0 : a->keyLen < b->keyLen;
    });
    for (const VConfigKeySlot *s : plainSlots) {
        map.insert(map.constEnd(), VConfigText::fromUtf8(base + s->keyPos, s->keyLen),
                   data.decodeValue(g.entries[size_t(s->localized >= 0 ? s->localized : s->plain)]));
    }
    return map;
}

// ---------------------------------------------------------------------------------------------------
// Text conversions

static bool parseBool(const QByteArray &text, bool *ok)
{
    // Surrounding blanks and letter case are ignored, so " Yes " is true. Any other text,
    // including an empty one or "2", clears ok, and both callers then use their default rather
    // than false.
    const QByteArray t = text.trimmed().toLower();
    *ok = true;
    if (t == "true" || t == "on" || t == "yes" || t == "1")
        return true;
    if (t == "false" || t == "off" || t == "no" || t == "0")
        return false;
    *ok = false;
    return false;
}

// Splits "1,2,3" into numbers; false unless there are exactly count of them, all valid.
static bool parseInts(const QByteArray &text, int count, int *out)
{
    // Splitting keeps empty parts, so "1,2," has three parts and fails on the last one, while "1,
    // 2,3" passes because each part is trimmed. On failure out may already be partly filled, so
    // callers read it only after a true result.
    const QList<QByteArray> parts = text.split(',');
    if (parts.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

static bool parseDoubles(const QByteArray &text, int count, double *out)
{
    const QList<QByteArray> parts = text.split(',');
    if (parts.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = parts.at(i).trimmed().toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// The type of aDefault selects how the text is read, and text that does not fit gives aDefault
// back. For the two list types value must still be in its stored, escaped form, because
// splitList() has to tell separators from escaped commas; for other types it must be unescaped
// already. The key serves only the debug message.
QVariant VConfigGroup::convertToQVariant(const char *key, const QByteArray &value, const QVariant &aDefault)
{
    const QByteArray t = value.trimmed();
    bool ok = false;
    switch (aDefault.userType()) {
    // Without a type there is nothing to convert to, so the invalid default is returned even
    // though a value is stored.
    case QMetaType::UnknownType:
        return aDefault;
    // Strings and byte arrays use value rather than the trimmed t, because blanks at the ends
    // belong to the content there.
    case QMetaType::QString:
        return QVariant(QString::fromUtf8(value));
    case QMetaType::QStringList:
        return QVariant(VConfigText::splitList(value, ','));
    case QMetaType::QVariantList: {
        QVariantList list;
        const QStringList strings = VConfigText::splitList(value, ',');
        for (const QString &s : strings)
            list.append(QVariant(s));
        return QVariant(list);
    }
    case QMetaType::QByteArray:
        return QVariant(value);
    case QMetaType::Bool: {
        const bool b = parseBool(value, &ok);
        return ok ? QVariant(b) : aDefault;
    }
    case QMetaType::Int: {
        const int v = t.toInt(&ok);
        return ok ? QVariant(v) : aDefault;
    }
    case QMetaType::UInt: {
        const uint v = t.toUInt(&ok);
        return ok ? QVariant(v) : aDefault;
    }
    case QMetaType::LongLong: {
        const qlonglong v = t.toLongLong(&ok);
        return ok ? QVariant(v) : aDefault;
    }
    case QMetaType::ULongLong: {
        const qulonglong v = t.toULongLong(&ok);
        return ok ? QVariant(v) : aDefault;
    }
    case QMetaType::Double: {
        const double v = t.toDouble(&ok);
        return ok ? QVariant(v) : aDefault;
    }
    case QMetaType::Float: {
        const float v = t.toFloat(&ok);
        return ok ? QVariant(v) : aDefault;
    }
    case QMetaType::QUrl: {
        const QUrl url(QString::fromUtf8(t));
        return !t.isEmpty() && url.isValid() ? QVariant(url) : aDefault;
    }
    case QMetaType::QDate: {
        int v[3];
        // Having three numbers settles the format: 30 February parses as numbers, is no valid date
        // and gives the default without trying the ISO form. A text with dashes is a single part,
        // so parseInts() rejects it and it reaches fromString().
        if (parseInts(t, 3, v)) {
            const QDate date(v[0], v[1], v[2]);
            return date.isValid() ? QVariant(date) : aDefault;
        }
        const QDate date = QDate::fromString(QString::fromUtf8(t), Qt::ISODate);
        return date.isValid() ? QVariant(date) : aDefault;
    }
    case QMetaType::QTime: {
        int v[4];
        QTime time;
        // Three numbers are hours, minutes and seconds, and a fourth is milliseconds:
        // "12,30,0,250" is 12:30:00.250. variantToText() leaves the fourth out when it is zero, so
        // both lengths must be accepted.
        if (parseInts(t, 3, v))
            time = QTime(v[0], v[1], v[2]);
        else if (parseInts(t, 4, v))
            time = QTime(v[0], v[1], v[2], v[3]);
        else
            time = QTime::fromString(QString::fromUtf8(t), Qt::ISODateWithMs);
        return time.isValid() ? QVariant(time) : aDefault;
    }
    case QMetaType::QDateTime: {
        int v[7];
        QDateTime dt;
        // Six numbers run from year to second and a seventh adds milliseconds, in the order
        // variantToText() writes them. Other texts are tried as ISO.
        if (parseInts(t, 6, v))
            dt = QDateTime(QDate(v[0], v[1], v[2]), QTime(v[3], v[4], v[5]));
        else if (parseInts(t, 7, v))
            dt = QDateTime(QDate(v[0], v[1], v[2]), QTime(v[3], v[4], v[5], v[6]));
        else
            dt = QDateTime::fromString(QString::fromUtf8(t), Qt::ISODateWithMs);
        return dt.isValid() ? QVariant(dt) : aDefault;
    }
    case QMetaType::QPoint: {
        int v[2];
        return parseInts(t, 2, v) ? QVariant(QPoint(v[0], v[1])) : aDefault;
    }
    case QMetaType::QSize: {
        int v[2];
        return parseInts(t, 2, v) ? QVariant(QSize(v[0], v[1])) : aDefault;
    }
    case QMetaType::QRect: {
        int v[4];
        // The last two numbers are width and height, not the bottom right corner; variantToText()
        // writes the same order.
        return parseInts(t, 4, v) ? QVariant(QRect(v[0], v[1], v[2], v[3])) : aDefault;
    }
    case QMetaType::QPointF: {
        double v[2];
        return parseDoubles(t, 2, v) ? QVariant(QPointF(v[0], v[1])) : aDefault;
    }
    case QMetaType::QSizeF: {
        double v[2];
        return parseDoubles(t, 2, v) ? QVariant(QSizeF(v[0], v[1])) : aDefault;
    }
    case QMetaType::QRectF: {
        double v[4];
        return parseDoubles(t, 4, v) ? QVariant(QRectF(v[0], v[1], v[2], v[3])) : aDefault;
    }
    default:
        break;
    }
    // Types without a case above are converted from the text in place. On success the variant
    // already has the wanted type; on failure it is dropped and the default is returned, with only
    // a debug message.
    QVariant text(QString::fromUtf8(value));
    if (VMetaTypeIds::convert(text, aDefault.userType()))
        return text;
    qCDebug(lcServices) << "Cannot convert the value of" << key << "to" << aDefault.typeName();
    return aDefault;
}

// The stored text of a value; lists are escaped here, everything else by the caller.
static QByteArray variantToText(const QVariant &value, bool *isList)
{
    *isList = false;
    // The cases mirror those in convertToQVariant(), so a new text form has to be added to both
    // functions or the value will not read back. isList tells writeVariant() that the text must
    // not be escaped again.
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QByteArray();
    case QMetaType::QString:
        return value.toString().toUtf8();
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        *isList = true;
        return VConfigText::joinList(value.toStringList(), ',');
    case QMetaType::Bool:
        return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits are enough to get the same double back when the text is parsed.
        // The price is a longer text: 0.1 is written as 0.10000000000000001.
        return QByteArray::number(value.toDouble(), 'g', 17);
    case QMetaType::QUrl:
        return value.toUrl().toString().toUtf8();
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return QByteArray::number(d.year()) + ',' + QByteArray::number(d.month()) + ',' + QByteArray::number(d.day());
    }
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        QByteArray out = QByteArray::number(t.hour()) + ',' + QByteArray::number(t.minute()) + ','
            + QByteArray::number(t.second());
        // Zero milliseconds are left out, so the text has three or four numbers: 12:30:00 becomes
        // "12,30,0".
        if (t.msec())
            out += ',' + QByteArray::number(t.msec());
        return out;
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        const QDate d = dt.date();
        const QTime t = dt.time();
        QByteArray out = QByteArray::number(d.year()) + ',' + QByteArray::number(d.month()) + ','
            + QByteArray::number(d.day()) + ',' + QByteArray::number(t.hour()) + ',' + QByteArray::number(t.minute())
            + ',' + QByteArray::number(t.second());
        if (t.msec())
            out += ',' + QByteArray::number(t.msec());
        return out;
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QByteArray::number(p.x()) + ',' + QByteArray::number(p.y());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QByteArray::number(s.width()) + ',' + QByteArray::number(s.height());
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QByteArray::number(r.x()) + ',' + QByteArray::number(r.y()) + ',' + QByteArray::number(r.width()) + ','
            + QByteArray::number(r.height());
    }
    case QMetaType::QPointF: {
        const QPointF p = value.toPointF();
        return QByteArray::number(p.x(), 'g', 17) + ',' + QByteArray::number(p.y(), 'g', 17);
    }
    case QMetaType::QSizeF: {
        const QSizeF s = value.toSizeF();
        return QByteArray::number(s.width(), 'g', 17) + ',' + QByteArray::number(s.height(), 'g', 17);
    }
    case QMetaType::QRectF: {
        const QRectF r = value.toRectF();
        return QByteArray::number(r.x(), 'g', 17) + ',' + QByteArray::number(r.y(), 'g', 17) + ','
            + QByteArray::number(r.width(), 'g', 17) + ',' + QByteArray::number(r.height(), 'g', 17);
    }
    default:
        break;
    }
    // Integers arrive here as well, since they have no case of their own: 42 becomes "42". A type
    // with no conversion to QString ends up as an empty text, which the caller then writes like
    // any other value.
    if (value.canConvert<QString>())
        return value.toString().toUtf8();
    return QByteArray();
}

// ---------------------------------------------------------------------------------------------------
// Reads

static QString readString(const VConfigGroupPrivate *d, const KeyBytes &key, const QString &aDefault)
{
    const VConfigEntry *e = lookup(d, key, true);
    // The default stands in only for a missing entry. An entry that is present with an empty value
    // gives an empty string.
    return e ? d->data->decodeValue(*e) : aDefault;
}

QString VConfigGroup::readEntry(const QString &key, const QString &aDefault) const
{
    return readString(d.data(), KeyBytes(key), aDefault);
}

QString VConfigGroup::readEntry(const char *key, const QString &aDefault) const
{
    return readString(d.data(), KeyBytes(key), aDefault);
}

// Does not go through readString(), so that the default is turned into a QString only when the
// entry is missing. The other overloads with Latin-1 or char defaults do the same.
QString VConfigGroup::readEntry(const QString &key, QLatin1String aDefault) const
{
    const VConfigEntry *e = lookup(d.data(), KeyBytes(key), true);
    return e ? d->data->decodeValue(*e) : QString(aDefault);
}

QString VConfigGroup::readEntry(const char *key, QLatin1String aDefault) const
{
    const VConfigEntry *e = lookup(d.data(), KeyBytes(key), true);
    return e ? d->data->decodeValue(*e) : QString(aDefault);
}

QString VConfigGroup::readEntry(const QString &key, const char *aDefault) const
{
    const VConfigEntry *e = lookup(d.data(), KeyBytes(key), true);
    // A null aDefault is allowed: fromUtf8() makes a null QString of it.
    return e ? d->data->decodeValue(*e) : QString::fromUtf8(aDefault);
}

QString VConfigGroup::readEntry(const char *key, const char *aDefault) const
{
    const VConfigEntry *e = lookup(d.data(), KeyBytes(key), true);
    return e ? d->data->decodeValue(*e) : QString::fromUtf8(aDefault);
}

// Splits the raw stored text, because after unescaping an escaped separator would look like a real
// one. With ',' as separator, "a\,b,c" gives the two elements "a,b" and "c".
static QStringList readList(const VConfigGroupPrivate *d, const KeyBytes &key, const QStringList &aDefault, char sep)
{
    const VConfigEntry *e = lookup(d, key, true);
    return e ? VConfigText::splitList(d->data->rawValue(*e), sep) : aDefault;
}

QStringList VConfigGroup::readEntry(const QString &key, const QStringList &aDefault) const
{
    return readList(d.data(), KeyBytes(key), aDefault, ',');
}

QStringList VConfigGroup::readEntry(const char *key, const QStringList &aDefault) const
{
    return readList(d.data(), KeyBytes(key), aDefault, ',');
}

static bool readBool(const VConfigGroupPrivate *d, const KeyBytes &key, bool aDefault)
{
    const VConfigEntry *e = lookup(d, key, true);
    if (!e)
        return aDefault;
    bool ok = false;
    // Works on the unescaped bytes, which is enough for the few ASCII words parseBool() knows. A
    // value it does not know gives aDefault, just like a missing entry.
    const bool b = parseBool(d->data->unescapedValue(*e), &ok);
    return ok ? b : aDefault;
}

bool VConfigGroup::readEntry(const QString &key, bool aDefault) const
{
    return readBool(d.data(), KeyBytes(key), aDefault);
}

bool VConfigGroup::readEntry(const char *key, bool aDefault) const
{
    return readBool(d.data(), KeyBytes(key), aDefault);
}

// T is taken from the type of aDefault, and parse is the matching QByteArray conversion. A value
// that is malformed or out of range for the type counts as unusable: "1.5" or "3000000000" read as
// int gives aDefault, not a rounded or cut number.
template<typename T, typename Parse>
static T readNumber(const VConfigGroupPrivate *d, const KeyBytes &key, T aDefault, Parse parse)
{
    const VConfigEntry *e = lookup(d, key, true);
    if (!e)
        return aDefault;
    bool ok = false;
    const T v = parse(d->data->unescapedValue(*e).trimmed(), &ok);
    return ok ? v : aDefault;
}

int VConfigGroup::readEntry(const QString &key, int aDefault) const
{
    return readNumber(d.data(), KeyBytes(key), aDefault, [](const QByteArray &t, bool *ok) { return t.toInt(ok); });
}

int VConfigGroup::readEntry(const char *key, int aDefault) const
{
    return readNumber(d.data(), KeyBytes(key), aDefault, [](const QByteArray &t, bool *ok) { return t.toInt(ok); });
}

uint VConfigGroup::readEntry(const QString &key, uint aDefault) const
{
    return readNumber(d.data(), KeyBytes(key), aDefault, [](const QByteArray &t, bool *ok) { return t.toUInt(ok); });
}

uint VConfigGroup::readEntry(const char *key, uint aDefault) const
{
    return readNumber(d.data(), KeyBytes(key), aDefault, [](const QByteArray &t, bool *ok) { return t.toUInt(ok); });
}

qlonglong VConfigGroup::readEntry(const QString &key, qlonglong aDefault) const
{
    return readNumber(d.data(), KeyBytes(key), aDefault,
                      [](const QByteArray &t, bool *ok) { return t.toLongLong(ok); });
}

qlonglong VConfigGroup::readEntry(const char *key, qlonglong aDefault) const
{
    return readNumber(d.data(), KeyBytes(key), aDefault,
                      [](const QByteArray &t, bool *ok) { return t.toLongLong(ok); });
}

qulonglong VConfigGroup::readEntry(const QString &key, qulonglong aDefault) const
{
    return readNumber(d.data(), KeyBytes(key), aDefault,
                      [](const QByteArray &t, bool *ok) { return t.toULongLong(ok); });
}

qulonglong VConfigGroup::readEntry(const char *key, qulonglong aDefault) const
{
    return readNumber(d.data(), KeyBytes(key), aDefault,
                      [](const QByteArray &t, bool *ok) { return t.toULongLong(ok); });
}

double VConfigGroup::readEntry(const QString &key, double aDefault) const
{
    return readNumber(d.data(), KeyBytes(key), aDefault, [](const QByteArray &t, bool *ok) { return t.toDouble(ok); });
}

double VConfigGroup::readEntry(const char *key, double aDefault) const
{
    return readNumber(d.data(), KeyBytes(key), aDefault, [](const QByteArray &t, bool *ok) { return t.toDouble(ok); });
}

QByteArray VConfigGroup::readEntry(const QString &key, const QByteArray &aDefault) const
{
    const VConfigEntry *e = lookup(d.data(), KeyBytes(key), true);
    // Returns the unescaped bytes without a detour through QString, so data that is not valid
    // UTF-8 is not altered by decoding.
    return e ? d->data->unescapedValue(*e) : aDefault;
}

QByteArray VConfigGroup::readEntry(const char *key, const QByteArray &aDefault) const
{
    const VConfigEntry *e = lookup(d.data(), KeyBytes(key), true);
    return e ? d->data->unescapedValue(*e) : aDefault;
}

static QVariant readVariant(const VConfigGroupPrivate *d, const KeyBytes &key, const QVariant &aDefault)
{
    const VConfigEntry *e = lookup(d, key, true);
    if (!e)
        return aDefault;
    // Lists are split on the stored text, where "\," still marks a comma inside an element.
    const int type = aDefault.userType();
    if (type == QMetaType::QStringList || type == QMetaType::QVariantList)
        return VConfigGroup::convertToQVariant(key.data, d->data->rawValue(*e), aDefault);
    // The other types get the decoded text as UTF-8. That includes a QByteArray default, whose
    // value passes through QString here, unlike in the readEntry() overloads for QByteArray.
    return VConfigGroup::convertToQVariant(key.data, d->data->decodeValue(*e).toUtf8(), aDefault);
}

QVariant VConfigGroup::readEntry(const QString &key, const QVariant &aDefault) const
{
    return readVariant(d.data(), KeyBytes(key), aDefault);
}

QVariant VConfigGroup::readEntry(const char *key, const QVariant &aDefault) const
{
    return readVariant(d.data(), KeyBytes(key), aDefault);
}

QString VConfigGroup::readEntryUntranslated(const QString &key, const QString &aDefault) const
{
    // With false, find() is not asked for the localized value. A key that carries a locale suffix
    // itself is still matched exactly, because lookup() checks for that first.
    const VConfigEntry *e = lookup(d.data(), KeyBytes(key), false);
    return e ? d->data->decodeValue(*e) : aDefault;
}

QString VConfigGroup::readEntryUntranslated(const char *key, const QString &aDefault) const
{
    const VConfigEntry *e = lookup(d.data(), KeyBytes(key), false);
    return e ? d->data->decodeValue(*e) : aDefault;
}

// Replaces a leading "~" and the forms "$HOME" and "${HOME}" by the home directory and turns "$$"
// into a single '$'. It is one pass from left to right, and inserted text is not scanned again, so
// a '$' inside the home path stays as it is.
static QString expandPath(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QString home = QDir::homePath();
    QString out;
    out.reserve(text.size() + home.size());
    int i = 0;
    // The tilde counts only at the start and only alone or before a slash: "~/docs" is expanded,
    // while "~name/docs" and "a~" are kept.
    if (text.at(0) == QLatin1Char('~') && (text.size() == 1 || text.at(1) == QLatin1Char('/'))) {
        out += home;
        i = 1;
    }
    const int n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('$')) {
            out += c;
            ++i;
            continue;
        }
        const QStringView rest = QStringView(text).mid(i);
        // Has to be tested before the HOME forms: "$$HOME/x" must give the literal "$HOME/x".
        // Skipping both characters at once keeps the second '$' from starting a variable.
        if (rest.startsWith(QLatin1String("$$"))) {
            out += QLatin1Char('$');
            i += 2;
        } else if (rest.startsWith(QLatin1String("${HOME}"))) {
            out += home;
            i += 7;
        } else if (rest.startsWith(QLatin1String("$HOME"))
                   && (rest.size() == 5 || !(rest.at(5).isLetterOrNumber() || rest.at(5) == QLatin1Char('_')))) {
            out += home;
            i += 5;
        } else {
            // A '$' that starts none of the known forms is copied literally; no other variables
            // are looked up.
            out += c;
            ++i;
        }
    }
    return out;
}

QString VConfigGroup::readPathEntry(const QString &key, const QString &aDefault) const
{
    const VConfigEntry *e = lookup(d.data(), KeyBytes(key), true);
    // Expansion comes after decoding, since it works on the real characters. The default is
    // returned as given, so a "~" or "$HOME" in it is not expanded.
    return e ? expandPath(d->data->decodeValue(*e)) : aDefault;
}

QString VConfigGroup::readPathEntry(const char *key, const QString &aDefault) const
{
    const VConfigEntry *e = lookup(d.data(), KeyBytes(key), true);
    return e ? expandPath(d->data->decodeValue(*e)) : aDefault;
}

// Differs from the ordinary list read only in its separator: elements are divided by ';', so a
// comma is plain content here. Such a value must also be written with writeXdgListEntry().
QStringList VConfigGroup::readXdgListEntry(const QString &key, const QStringList &aDefault) const
{
    return readList(d.data(), KeyBytes(key), aDefault, ';');
}

QStringList VConfigGroup::readXdgListEntry(const char *key, const QStringList &aDefault) const
{
    return readList(d.data(), KeyBytes(key), aDefault, ';');
}

// ---------------------------------------------------------------------------------------------------
// Writes

static void writeRaw(VConfigGroupPrivate *d, const KeyBytes &key, const QByteArray &escaped, VConfigBase::WriteConfigFlags flags)
{
    // All entry writes end here, with a value that is already escaped; this function does not
    // inspect or escape it. Writing into an invalid group is logged and otherwise has no effect.
    if (!d || !d->data) {
        qCWarning(lcServices) << "Writing" << key.data << "into an invalid configuration group";
        return;
    }
    QByteArray k(key.data, key.len);
    // A localized write goes to the first candidate locale: with "de" in front, "Name" becomes
    // "Name[de]". A key that already has a suffix keeps it, and without candidates the plain key
    // is written.
    if (flags & VConfigBase::Localized) {
        const VConfigData &data = *d->data;
        if (!data.candidates.isEmpty() && !key.isRaw())
            k += '[' + data.candidates.first() + ']';
    }
    // Checked after the suffix is added, so that the complete key is judged, locale included.
    if (!VConfigText::validKey(k)) {
        qCWarning(lcServices) << "Refusing to write the key" << k << "into" << d->data->userFile
                              << ": the file format cannot hold it";
        return;
    }
    // The name is tested here and not in the constructors, so a group with such a name can be
    // built and read from, but not written to. Both refusals happen before a change is made, so
    // the data in memory stays untouched too.
    if (d->name.contains(QLatin1Char('\n')) || d->name.contains(QLatin1Char('\r')) || d->name.contains(QChar(0))) {
        qCWarning(lcServices) << "Refusing to write into the group" << d->name << "of" << d->data->userFile
                              << ": the file format cannot hold its name";
        return;
    }
    // The change names its group instead of carrying an index, so it can also describe a write
    // into a group that groupIndex() does not find.
    VConfigChange c;
    c.kind = VConfigChange::Set;
    c.persistent = flags & VConfigBase::Persistent;
    c.group = d->name;
    c.key = k;
    c.value = escaped;
    d->data->change(c);
}

void VConfigGroup::writeEntry(const QString &key, const QString &value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), VConfigText::escape(value), flags);
}

void VConfigGroup::writeEntry(const char *key, const QString &value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), VConfigText::escape(value), flags);
}

void VConfigGroup::writeEntry(const QString &key, QLatin1String value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), VConfigText::escape(QString(value)), flags);
}

void VConfigGroup::writeEntry(const char *key, QLatin1String value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), VConfigText::escape(QString(value)), flags);
}

// The bytes are escaped as they are, without decoding them first. A null value becomes an empty
// QByteArray, so an empty value is written.
void VConfigGroup::writeEntry(const QString &key, const char *value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), VConfigText::escapeBytes(QByteArray(value)), flags);
}

void VConfigGroup::writeEntry(const char *key, const char *value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), VConfigText::escapeBytes(QByteArray(value)), flags);
}

// joinList() escapes the elements itself. Running escape() over its result would escape those
// backslashes a second time, and the list would not split back into the same elements.
void VConfigGroup::writeEntry(const QString &key, const QStringList &value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), VConfigText::joinList(value, ','), flags);
}

void VConfigGroup::writeEntry(const char *key, const QStringList &value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), VConfigText::joinList(value, ','), flags);
}

// The two words are among those parseBool() accepts. Like the numbers written below, they contain
// nothing that needs escaping and go to writeRaw() directly.
void VConfigGroup::writeEntry(const QString &key, bool value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"), flags);
}

void VConfigGroup::writeEntry(const char *key, bool value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"), flags);
}

void VConfigGroup::writeEntry(const QString &key, int value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), QByteArray::number(value), flags);
}

void VConfigGroup::writeEntry(const char *key, int value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), QByteArray::number(value), flags);
}

void VConfigGroup::writeEntry(const QString &key, uint value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), QByteArray::number(value), flags);
}

void VConfigGroup::writeEntry(const char *key, uint value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), QByteArray::number(value), flags);
}

void VConfigGroup::writeEntry(const QString &key, qlonglong value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), QByteArray::number(value), flags);
}

void VConfigGroup::writeEntry(const char *key, qlonglong value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), QByteArray::number(value), flags);
}

void VConfigGroup::writeEntry(const QString &key, qulonglong value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), QByteArray::number(value), flags);
}

void VConfigGroup::writeEntry(const char *key, qulonglong value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), QByteArray::number(value), flags);
}

// Uses 17 significant digits so that reading the text back yields exactly the same double.
void VConfigGroup::writeEntry(const QString &key, double value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), QByteArray::number(value, 'g', 17), flags);
}

void VConfigGroup::writeEntry(const char *key, double value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), QByteArray::number(value, 'g', 17), flags);
}

void VConfigGroup::writeEntry(const QString &key, const QByteArray &value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), VConfigText::escapeBytes(value), flags);
}

void VConfigGroup::writeEntry(const char *key, const QByteArray &value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), VConfigText::escapeBytes(value), flags);
}

static void writeVariant(VConfigGroupPrivate *d, const KeyBytes &key, const QVariant &value,
                         VConfigBase::WriteConfigFlags flags)
{
    bool isList = false;
    const QByteArray text = variantToText(value, &isList);
    // The text of a list was escaped while joining; other texts are still plain and are escaped
    // once here.
    writeRaw(d, key, isList ? text : VConfigText::escapeBytes(text), flags);
}

void VConfigGroup::writeEntry(const QString &key, const QVariant &value, WriteConfigFlags flags)
{
    writeVariant(d.data(), KeyBytes(key), value, flags);
}

void VConfigGroup::writeEntry(const char *key, const QVariant &value, WriteConfigFlags flags)
{
    writeVariant(d.data(), KeyBytes(key), value, flags);
}

// Stores a path relative to "$HOME" where possible, so it still fits if the home directory moves.
// With the home /home/u, "/home/u/a$b" becomes "$HOME/a$$b", which expandPath() turns back into
// the original.
static QByteArray pathText(const QString &path)
{
    QString text = path;
    // Must come before "$HOME" is put in, or its '$' would be doubled too and be read back as a
    // literal. A home path that itself contains '$' no longer matches after this, and the path is
    // then stored in full.
    text.replace(QLatin1Char('$'), QLatin1String("$$"));
    const QString home = QDir::homePath();
    // The size test leaves out an empty home and "/", which would match far too much or nothing
    // useful. The added slash keeps "/home/user2" from being taken for a path inside "/home/user".
    if (home.size() > 1 && (text == home || text.startsWith(home + QLatin1Char('/')))) {
        // "$HOME" must not run into a following letter; the home is followed by '/' or the end here.
        text = QLatin1String("$HOME") + text.mid(home.size());
    }
    return VConfigText::escape(text);
}

void VConfigGroup::writePathEntry(const QString &key, const QString &path, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), pathText(path), flags);
}

void VConfigGroup::writePathEntry(const char *key, const QString &path, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), pathText(path), flags);
}

// Joined with ';', the separator readXdgListEntry() splits on; writeEntry() for lists uses ',' and
// the two forms are not interchangeable.
void VConfigGroup::writeXdgListEntry(const QString &key, const QStringList &value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), VConfigText::joinList(value, ';'), flags);
}

void VConfigGroup::writeXdgListEntry(const char *key, const QStringList &value, WriteConfigFlags flags)
{
    writeRaw(d.data(), KeyBytes(key), VConfigText::joinList(value, ';'), flags);
}

static void deleteKey(VConfigGroupPrivate *d, const KeyBytes &key, VConfigBase::WriteConfigFlags flags)
{
    // Unlike writeRaw(), deleting from an invalid group is silent, as there is nothing to remove.
    if (!d || !d->data)
        return;
    VConfigChange c;
    c.kind = VConfigChange::DeleteKey;
    c.persistent = flags & VConfigBase::Persistent;
    c.group = d->name;
    // The key is passed on exactly as given. No locale suffix is added to it, unlike in
    // writeRaw().
    c.key = QByteArray(key.data, key.len);
    d->data->change(c);
}

void VConfigGroup::deleteEntry(const QString &key, WriteConfigFlags flags)
{
    deleteKey(d.data(), KeyBytes(key), flags);
}

void VConfigGroup::deleteEntry(const char *key, WriteConfigFlags flags)
{
    deleteKey(d.data(), KeyBytes(key), flags);
}

// Sends a change without a key, so it concerns the group as a whole. The cached index is not reset
// here; groupIndex() relies on the generation of the data to notice that positions have shifted.
// The object keeps its name and data and can be written to again afterwards.
void VConfigGroup::deleteGroup(WriteConfigFlags flags)
{
    if (!isValid())
        return;
    VConfigChange c;
    c.kind = VConfigChange::DeleteGroup;
    c.persistent = flags & VConfigBase::Persistent;
    c.group = d->name;
    d->data->change(c);
}
