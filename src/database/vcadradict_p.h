// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Tuning a dictionary's hash before it is saved.
// Private: not installed, may change without notice.
#ifndef VCADRADICT_P_H
#define VCADRADICT_P_H

class VCadraDict;

// Chooses the dictionary's hash on a thread of its own while the caller goes on: the hash
// depends on the keys alone, so it need not wait for the entries to have their offsets. The
// thread examines positions on the calling thread's tuning threads (VCadraDict::setTuningThreads())
// divided by sharedBy, the dictionaries tuned at once. Does nothing when the calling thread
// tunes on one thread only, where save() tunes as before. The dictionary waits for the thread
// before anything changes or reads it, and the hash chosen is the same either way.
void vtuneDictAhead(VCadraDict *dict, int sharedBy);

#endif
