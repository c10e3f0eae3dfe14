// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzzes the stored form of a service record and of an action: damaged bytes never crash or over-allocate.
#include "vservice.h"
#include "vservice_p.h"
#include "vserviceaction.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
// The input is a record as it sits in the database, just after its kind field; the record's
// offset is 4, as if a zero word stood before it.
VService::Ptr readRecord(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_2);
    const VService::Ptr service(new VService(in, 4));
    // A record that reads back valid used only bytes it was given.
    if (service->isValid() && buffer.pos() > bytes.size())
        std::abort();
    return service;
}

QByteArray saveRecord(const VService &service)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    out.setVersion(QDataStream::Qt_5_2);
    VServicePrivate::get(&service)->save(out);
    return bytes.mid(4); // without the kind, as the reader expects it
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const VService::Ptr service = readRecord(bytes);
    if (service->isValid()) {
        // A readable record answers what it can from its own fields without the database.
        service->serviceTypes();
        service->propertyNames();
        service->allowMultipleFiles();
        service->supportedProtocols();
        service->docPath();
        service->showInCurrentDesktop();
        for (const char *name : {"Type", "Name", "Exec", "ServiceTypes", "Keywords", "X-Any"})
            service->property(QLatin1String(name), QMetaType::QString);
        const QList<VServiceAction> actions = service->actions();
        for (const VServiceAction &action : actions) {
            if (!action.service())
                std::abort(); // every stored action belongs to the record's copy
            action.property(QStringLiteral("X-Any"), QMetaType::QString);
        }
        // What we write ourselves must read back.
        if (!readRecord(saveRecord(*service))->isValid())
            std::abort();
    }
    {
        QByteArray copy = bytes;
        QDataStream in(&copy, QIODevice::ReadOnly);
        in.setVersion(QDataStream::Qt_5_2);
        VServiceAction action;
        in >> action;
        if (in.status() != QDataStream::Ok && !action.name().isNull())
            std::abort(); // a damaged action leaves the target unchanged
    }
    return 0;
}
