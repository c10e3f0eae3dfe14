// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// One additional action of a desktop entry, or a separator between actions; an implicitly shared value.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vserviceaction.h"

#include "vcadrastream_p.h"
#include "vconfiggroup.h"
#include "vmetatypeids_p.h"
#include "vservice_p.h"
#include "vserviceaction_p.h"

#include <QDataStream>
#include <QIODevice>

// Keeps the fields of one desktop entry action in a shared private object and moves them through a
// data stream. Copies share that object until a setter or operator>> reaches it through the
// non-const pointer, which detaches first, so a change to one copy leaves the others as they were.
// The two stream operators must keep the same field order, in which the service has no place.
// property() looks only in the data variant, so the name or icon held in a field is not found
// there unless the map holds it too.
VServiceAction::VServiceAction()
    : d(new VServiceActionPrivate)
{
}

VServiceAction::VServiceAction(const QString &name, const QString &text, const QString &icon, const QString &exec,
                               bool noDisplay)
    : d(new VServiceActionPrivate(name, text, icon, exec, noDisplay, VService::Ptr()))
{
}

VServiceAction::VServiceAction(const QString &name, const QString &text, const QString &icon, const QString &exec,
                               bool noDisplay, const VService::Ptr &service)
    : d(new VServiceActionPrivate(name, text, icon, exec, noDisplay, service))
{
}

VServiceAction::VServiceAction(const VServiceAction &other) = default;
VServiceAction &VServiceAction::operator=(const VServiceAction &other) = default;
VServiceAction::~VServiceAction() = default;

void VServiceAction::setData(const QVariant &userData)
{
    d->data = userData;
    d->storedData.clear();
}

QVariant VServiceAction::data() const
{
    return d->dataValue();
}

QVariant VServiceActionPrivate::dataValue() const
{
    if (storedData.isEmpty())
        return data;
    // The bytes were written by setStoredData() in this process: they always read back.
    VCadraSpanReader reader(storedData.constData(), storedData.size());
    QVariant value;
    reader.variant(value);
    return value;
}

void VServiceActionPrivate::setStoredData(const QVariantMap &map)
{
    data.clear();
    storedData.clear();
    {
        QDataStream out(&storedData, QIODevice::WriteOnly);
        out.setVersion(VCadraFormat::StreamVersion);
        VCadraStream::writeVariant(out, map);
    }
    // Kept until the build ends: without the room the writing grew into.
    storedData.squeeze();
}

QString VServiceAction::name() const
{
    return d->name;
}

QString VServiceAction::text() const
{
    return d->text;
}

QString VServiceAction::icon() const
{
    return d->icon;
}

QString VServiceAction::exec() const
{
    return d->exec;
}

bool VServiceAction::noDisplay() const
{
    return d->noDisplay;
}

bool VServiceAction::isSeparator() const
{
    return d->name == QLatin1String("_SEPARATOR_");
}

VService::Ptr VServiceAction::service() const
{
    return d->service;
}

void VServiceAction::setService(const VService::Ptr &service)
{
    d->service = service;
}

QVariant VServiceAction::property(const QString &name, QMetaType::Type type) const
{
    int wanted = type;
    if (wanted == QMetaType::UnknownType) {
        wanted = vservicePropertyTypeFor(name);
        if (wanted == QMetaType::UnknownType)
            return QVariant();
    }
    const QVariantMap map = d->dataValue().toMap();
    const auto it = map.constFind(name);
    if (it == map.constEnd() || !it->isValid())
        return QVariant();
    if (wanted == QMetaType::QString)
        return *it;
    // Asked for the type the value already has (a list read back as a list): converting it
    // through its string form would lose everything but a single element.
    if (it->userType() == wanted)
        return *it;
    return VConfigGroup::convertToQVariant(name.toUtf8().constData(), it->toString().toUtf8(),
                                           VMetaTypeIds::nullValue(wanted));
}

QDataStream &operator<<(QDataStream &stream, const VServiceAction &action)
{
    const VServiceActionPrivate *d = action.d.constData();
    stream << d->name << d->text << d->icon << d->exec;
    // The stored form is the database's: another stream's version or byte order writes it anew.
    if (!d->storedData.isEmpty() && stream.version() == VCadraFormat::StreamVersion
        && stream.byteOrder() == QDataStream::BigEndian)
        stream.writeRawData(d->storedData.constData(), d->storedData.size());
    else
        VCadraStream::writeVariant(stream, d->dataValue());
    stream << d->noDisplay;
    return stream;
}

bool VServiceActionPrivate::read(VCadraSpanReader &reader, VServiceActionPrivate &out)
{
    QString name;
    QString text;
    QString icon;
    QString exec;
    QVariant data;
    qint8 hidden = 0;
    if (!reader.string(name) || !reader.string(text) || !reader.string(icon) || !reader.string(exec)
        || !reader.variant(data) || !reader.i8(hidden))
        return false;
    out.name = name;
    out.text = text;
    out.icon = icon;
    out.exec = exec;
    out.data = data;
    out.storedData.clear();
    out.noDisplay = hidden != 0;
    return true;
}

bool VServiceActionPrivate::skip(VCadraSpanReader &reader)
{
    return reader.skipString() && reader.skipString() && reader.skipString() && reader.skipString()
        && reader.skipVariant() && reader.skipBytes(1);
}

QDataStream &operator>>(QDataStream &stream, VServiceAction &action)
{
    VServiceAction read;
    VServiceActionPrivate &d = *read.d;
    if (VCadraStream::decode(stream, [&d](VCadraSpanReader &r) { return VServiceActionPrivate::read(r, d); })) {
        d.service = action.d->service;
        action = read;
    }
    return stream;
}
