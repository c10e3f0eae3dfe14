// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The last step of replacing a file through QSaveFile, done so that any failure keeps the old file.
// Private: not installed, may change without notice.
#ifndef VSAVEFILE_P_H
#define VSAVEFILE_P_H

#include <QString>

class QSaveFile;

namespace VSaveFile
{
// Writes out what the file still buffers, asks the system to store it and replaces the old file.
// A full disk often shows only here: a small file sits in the buffer until the flush, and commit()
// alone would rename a file missing its bytes. On any failure, an earlier write's included, the
// temporary file is discarded, the old file stays, and *reason names the file and the system's error.
bool commit(QSaveFile &file, QString *reason);
} // namespace VSaveFile

#endif
