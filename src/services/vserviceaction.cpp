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
}

QVariant VServiceAction::data() const
{
    return d->data;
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
    const QVariantMap map = d->data.toMap();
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
    VCadraStream::writeVariant(stream, d->data);
    stream << d->noDisplay;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, VServiceAction &action)
{
    QString name;
    QString text;
    QString icon;
    QString exec;
    QVariant data;
    bool noDisplay = false;
    if (!VCadraStream::readString(stream, name) || !VCadraStream::readString(stream, text)
        || !VCadraStream::readString(stream, icon) || !VCadraStream::readString(stream, exec)
        || !VServiceStream::readVariant(stream, data))
        return stream;
    stream >> noDisplay;
    if (stream.status() != QDataStream::Ok)
        return stream;
    VServiceActionPrivate *d = action.d.data();
    d->name = name;
    d->text = text;
    d->icon = icon;
    d->exec = exec;
    d->data = data;
    d->noDisplay = noDisplay;
    return stream;
}
