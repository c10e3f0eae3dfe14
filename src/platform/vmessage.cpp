// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Messages for the user, shown by the application's handler or written to standard error.
#include "vmessage.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace
{
QMutex s_mutex;
VMessage::Handler &installedHandler()
{
    static VMessage::Handler handler;
    return handler;
}

const char *typeName(VMessage::MessageType type)
{
    switch (type) {
    case VMessage::Information:
        return "Information";
    case VMessage::Warning:
        return "Warning";
    case VMessage::Error:
        return "Error";
    case VMessage::Sorry:
        return "Sorry";
    case VMessage::Fatal:
        return "Fatal";
    }
    return "Message";
}
} // namespace

void VMessage::message(MessageType type, const QString &text, const QString &caption)
{
    Handler handler;
    {
        QMutexLocker locker(&s_mutex);
        handler = installedHandler();
    }
    // Called outside the lock, so that a handler may itself send or install messages.
    if (handler) {
        handler(type, text, caption);
        return;
    }
    QString line = QString::fromLatin1(typeName(type)) + QLatin1String(": ");
    if (!caption.isEmpty())
        line += caption + QLatin1String(": ");
    line += text + QLatin1Char('\n');
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void VMessage::setMessageHandler(const Handler &handler)
{
    QMutexLocker locker(&s_mutex);
    installedHandler() = handler;
}
