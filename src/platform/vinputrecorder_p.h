// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// What a database build read from outside the process, noted while it runs.
// Private: not installed, may change without notice.
#ifndef VINPUTRECORDER_P_H
#define VINPUTRECORDER_P_H

#include "vservice_export.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <utility>
#include <vector>

struct stat;

// What stat() said of a path: enough to notice any change of a file's content (a write moves
// its modification and change times), of a directory's list of names (adding, removing or
// renaming a name moves the directory's times) and of a path coming into or going out of
// existence. A path that does not exist, or cannot be examined, has mode 0.
struct VPathState {
    quint64 device = 0;
    quint64 inode = 0;
    quint32 mode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    static VPathState of(const QString &path);
    static VPathState of(const struct stat &st);
    bool exists() const { return mode != 0; }
    bool operator==(const VPathState &o) const
    {
        return device == o.device && inode == o.inode && mode == o.mode && size == o.size
            && modifiedNs == o.modifiedNs && changedNs == o.changedNs;
    }
    bool operator!=(const VPathState &o) const { return !(*this == o); }
};

// Paths in the local 8-bit encoding, each with its state.
using VPathList = std::vector<std::pair<QByteArray, VPathState>>;

// Records, while it lives, every path that the code it calls (on any thread) opens, lists, stats
// or looks for, each with its state at the first look. One recorder records at a time; another
// made meanwhile records nothing and is never complete. The paths come from VInputFiles
// (vinputfiles_p.h), which notes each one before it looks, so that a change made after the first
// look always shows as a different state later. Without a recorder alive, noting a path costs
// one atomic load.
class VInputRecorder
{
public:
    VInputRecorder();
    ~VInputRecorder();

    // Ends the recording and gives the paths noted; complete() is false when there were too
    // many to keep.
    VPathList stop();
    bool complete() const;

    static bool isRecording();
    // A number that names the recording under way, 0 when none is: what was looked at once
    // during a recording need not be looked at again in it, since the recorder keeps the
    // first state and a later change shows to the next check of the kept inputs.
    static quint64 recording();

private:
    friend class VInputFiles;
    static void observe(const QString &path);
    // For a caller that has just stat()ed the path itself; st is null when that failed.
    static void observe(const QString &path, const struct stat *st);
    // Every place QStandardPaths::locate() and locateAll() look for name, found or not.
    static void observeLocations(QStandardPaths::StandardLocation type, const QString &name);

    Q_DISABLE_COPY(VInputRecorder)
    bool m_recording = false;
    bool m_stopped = false;
    bool m_complete = false;
};

#endif
