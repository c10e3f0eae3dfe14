// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A build that edits the few bytes of the previous database a change moved, when the change
// reaches nothing else.
// Private: not installed, may change without notice.
#ifndef VBUILDEDIT_P_H
#define VBUILDEDIT_P_H

#include "vbuildinputs_p.h"

#include <QByteArray>
#include <QString>

#include <vector>

class PreviousDatabase;

// Most changes a rebuild meets leave every record and offer as it was: a package installed
// again, a file touched, a comment edited. A full build of such a change writes the previous
// database again with only the changed files' stamps moved; finding that out takes reading the
// changed files, not building all the others.
namespace VBuildEdit
{
// database: what the previous build wrote, whose checksum the caller has checked; changed:
// the paths that build read whose state has changed since; kept: what that build kept of its
// inputs. When every change is an application file that still gives the record it gave then,
// or an association file that still gives the offers it gave, database becomes what a full
// build would write now (but for the build time), kept's paths get the states the changed files
// were read in, and true is returned. Otherwise nothing changes, and why says which change
// reaches further. An association file that gives other associations sets *offersChanged
// instead, when nothing else changed but stamps: the caller computes the offers again.
bool apply(PreviousDatabase &database, const std::vector<QByteArray> &changed, VBuildInputs::Kept &kept, QString *why,
           bool *offersChanged);
// Puts states read again into the kept paths: in place of the old state of a path, after the
// others for a path the last build did not read.
void takeStates(VPathList &paths, const VPathList &reread);
// The positions of the service section's offer list in the database, and its length with its
// terminator; false when the section is damaged.
bool offerListOf(const QByteArray &database, qint64 *at, qint64 *length);
}

#endif
