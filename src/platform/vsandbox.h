// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Detects whether the process runs inside an application sandbox.
#ifndef VSANDBOX_H
#define VSANDBOX_H

#include "vservice_export.h"

namespace VSandbox
{
// True inside a Flatpak sandbox, which places the file "/.flatpak-info" at the root of every
// sandboxed process's file system.
VSERVICE_EXPORT bool isFlatpak();
// True inside a Snap confinement (the variable SNAP is set).
VSERVICE_EXPORT bool isSnap();
// True inside either sandbox.
VSERVICE_EXPORT bool isInside();
} // namespace VSandbox

#endif
