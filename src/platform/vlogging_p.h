// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's logging categories, shared by every subsystem from the platform layer up.
// Private: not installed, may change without notice.
#ifndef VLOGGING_P_H
#define VLOGGING_P_H

#include "vservice_export.h"

#include <QLoggingCategory>

// Records, queries and plugin information.
const QLoggingCategory &lcServices();
// Database, builder and menu.
const QLoggingCategory &lcCadra();
// Why a build wrote the previous database again, or why it could not.
const QLoggingCategory &lcCadraInputs();

#endif
