// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The module that talks to the session bus for the library: the only code linked with Qt D-Bus.
#include "vbusactivation_p.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <type_traits>

extern "C" Q_DECL_EXPORT void vservice_bus_call_1(const VBusCall *call, VBusAnswer *answer)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        answer->kind = VBusAnswer::NoBus;
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(call->service, call->path, call->interface, call->method);
    message.setArguments(call->arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, call->timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        answer->kind = VBusAnswer::Replied;
        return;
    }
    answer->kind = VBusAnswer::Error;
    answer->errorName = reply.errorName();
    answer->errorMessage = reply.errorMessage();
}

// The loader resolves the entry point by its name into a pointer of this type.
static_assert(std::is_same<decltype(&vservice_bus_call_1), VBusCallFunction>::value, "the entry point's type is the loader's");
