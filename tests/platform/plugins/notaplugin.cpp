// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A shared library that is no Qt plugin, to sit among the plugins of the loader tests.
extern "C" __attribute__((visibility("default"))) int vservice_test_not_a_plugin()
{
    return 42;
}
