// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Files a build finds but cannot use, told once per build each, with the path and the reason.
// Private: not installed, may change without notice.
#ifndef VUNUSABLEFILES_P_H
#define VUNUSABLEFILES_P_H

#include "vinputfiles_p.h"

#include <QString>

namespace VUnusableFiles
{
// Starts a new build: every file may be told about again.
void reset();
// Whether an entry found while listing a directory can be read: a directory that cannot be read
// hides its files, which is told once per path and gives false.
bool usable(const VInputFiles::Info &entry);
// Tells about each entry of directory whose name is not valid in the file name encoding (UTF-8):
// Qt's directory listings leave such names out, as no QString can name them.
void checkNames(const QString &directory);
// Tells that the file at path, found, cannot be read: error is the errno of the attempt.
void unreadable(const QString &path, int error);
// Tells, when the file at path exists and cannot be read, why; false then.
bool readable(const QString &path);
} // namespace VUnusableFiles

#endif
