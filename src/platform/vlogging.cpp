// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's logging categories; info and above are on, debug only when enabled.
#include "vlogging_p.h"

Q_LOGGING_CATEGORY(lcServices, "vf.service.services", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCadra, "vf.service.cadra", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCadraInputs, "vf.service.cadra.inputs", QtInfoMsg)
