// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Test hook for the sandbox detection.
// Private: not installed, may change without notice.
#ifndef VSANDBOX_P_H
#define VSANDBOX_P_H

#include "vservice_export.h"

#include <QString>

namespace VSandboxPrivate
{
// Makes isFlatpak() look for path instead of "/.flatpak-info"; an empty path restores it. Lets
// tests of the sandbox behaviour run outside a sandbox.
void setFlatpakInfoPath(const QString &path);
} // namespace VSandboxPrivate

#endif
