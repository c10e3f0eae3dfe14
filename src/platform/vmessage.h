// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Messages for the user, shown by the application's handler or written to standard error.
#ifndef VMESSAGE_H
#define VMESSAGE_H

#include "vservice_export.h"

#include <QString>

#include <functional>

namespace VMessage
{
enum MessageType {
    Information = 0,
    Warning,
    Error,
    Sorry,
    Fatal,
};

// Receives every message; an application installs one to show dialogs, a test to record them.
using Handler = std::function<void(MessageType type, const QString &text, const QString &caption)>;

// Passes the message to the installed handler, or writes "<Type>: <caption>: <text>" (without the
// caption part when it is empty) to standard error. Safe to call from any thread.
VSERVICE_EXPORT void message(MessageType type, const QString &text, const QString &caption = QString());
// Installs handler for all threads; an empty handler restores standard error.
VSERVICE_EXPORT void setMessageHandler(const Handler &handler);
} // namespace VMessage

#endif
