// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The exit status of every tool, so that a script can tell "nothing" from "wrong" from "broken".
// The manual pages give the same table.
#ifndef VSERVICE_TOOLS_EXITCODES_H
#define VSERVICE_TOOLS_EXITCODES_H

// Results, or the work done.
constexpr int ExitResults = 0;
// The question is sound, and the answer is nothing.
constexpr int ExitNoResult = 1;
// The question cannot be asked this way: an unknown option, a missing or stray argument.
constexpr int ExitUsage = 2;
// The machine failed: a file cannot be written, the database cannot be built, a launch failed.
constexpr int ExitEnvironment = 3;

#endif
