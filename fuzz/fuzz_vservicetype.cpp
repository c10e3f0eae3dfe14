// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzzes the stored forms of service types and MIME type entries: damaged bytes never crash or over-allocate.
#include "vcadrastream_p.h"
#include "vmimetypefactory.h"
#include "vservicetype.h"
#include "vservicetype_p.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>

#include <cstddef>
#include <memory>
#include <cstdint>
#include <cstdlib>

namespace
{
// The input is a record as it sits in the database, just after its kind field.
QDataStream *openStream(QBuffer &buffer)
{
    buffer.open(QIODevice::ReadOnly);
    QDataStream *in = new QDataStream(&buffer);
    in->setVersion(QDataStream::Qt_5_2);
    return in;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    {
        QBuffer buffer;
        buffer.setData(bytes);
        std::unique_ptr<QDataStream> in(openStream(buffer));
        const VServiceType type(*in, 4);
        if (type.isValid() && type.name().isEmpty())
            std::abort();
        // A readable record answers every question without touching the database.
        type.propertyNames();
        type.propertyDefNames();
        type.isDerived();
        type.parentServiceType();
    }
    {
        // A rebuild writes the types it takes over from the previous database as they were read,
        // so what reads back valid must also write, and read back valid again.
        QBuffer buffer;
        buffer.setData(bytes);
        std::unique_ptr<QDataStream> in(openStream(buffer));
        VServiceTypePrivate type(*in, 4);
        if (in->status() == QDataStream::Ok && type.isValid()) {
            QByteArray saved;
            {
                QBuffer out(&saved);
                out.open(QIODevice::WriteOnly);
                QDataStream str(&out);
                str.setVersion(QDataStream::Qt_5_2);
                type.save(str);
            }
            QBuffer again;
            again.setData(saved.mid(4)); // without the kind, as the reader expects it
            std::unique_ptr<QDataStream> in2(openStream(again));
            const VServiceType copy(*in2, 4);
            if (!copy.isValid() || copy.name() != type.name())
                std::abort();
        }
    }
    {
        QBuffer buffer;
        buffer.setData(bytes);
        std::unique_ptr<QDataStream> in(openStream(buffer));
        const VMimeTypeFactory::MimeTypeEntry entry(*in, 4);
        if (entry.isValid() && entry.name().isEmpty())
            std::abort();
    }
    {
        QBuffer buffer;
        buffer.setData(bytes);
        std::unique_ptr<QDataStream> in(openStream(buffer));
        QMap<QString, QVariant> map;
        if (!VCadraStream::readVariantMap(*in, map) && in->status() == QDataStream::Ok)
            std::abort(); // a failure always leaves the stream marked
    }
    return 0;
}
