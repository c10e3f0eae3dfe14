// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The inputs of a built database, kept beside it so that the next build can tell whether any
// of them has changed.
// Private: not installed, may change without notice.
#ifndef VBUILDINPUTS_P_H
#define VBUILDINPUTS_P_H

#include "vinputrecorder_p.h"
#include "vprocessors_p.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

// A database is a function of the files its build read, of the names in the directories it
// listed, of the paths it looked for and did not find, and of the environment it ran in. When
// all of these are as they were, building again would give the same database, and the previous
// one can be written again instead.
//
// The file beside the database, "<database>.inputs", in stream order (big-endian):
// magic, format, the environment, the database's device, inode, size, modification time and
// checksum as they were after it was written, the number of paths, then per path its local
// 8-bit name and its state, the number of digests, then per digest the local 8-bit name of its
// file and its value, and last a checksum of all that. It is read as untrusted bytes: counts
// are checked first.
class VBuildInputs
{
public:
    using PathList = VPathList;

    // What the previous build kept: its paths, and the file as it was read, which a build that
    // writes the same database again keeps once more with only the database's identity changed.
    // Some files change far more often than what the build takes from them (an association file
    // gets a comment, a default for a type that no service handles): for those the build keeps a
    // digest of what it took, by name, which tells a later build whether a change reaches more
    // than the file's stamp.
    using DigestList = std::vector<std::pair<QByteArray, quint64>>;

    struct Kept {
        PathList paths;
        DigestList digests;
        quint64 checksum = 0;
        QByteArray file;
        int identityAt = 0;
    };

    static QString fileFor(const QString &databasePath);

    // Everything besides files that a build's result depends on: the environment variables
    // the build reads, the standard locations, the locale and the identity it checks access
    // rights with.
    static QByteArray environment();

    // Notes the files of this library, of Qt Core and of the running program with the recorder:
    // a new version of any of them may build a different database from the same files.
    static void observeCode();

    // A sum of the 8-byte words of a database, each mixed with its position, so that a part can
    // be summed on its own (from is its offset in the file, a multiple of 8 but for the last
    // part) and a few bytes can be taken out again.
    static quint64 checksum(const char *data, qint64 size, qint64 from = 0);
    // sum without the length bytes at offset at, as if they were zero; data is the whole file.
    static quint64 withoutBytes(quint64 sum, const char *data, qint64 size, qint64 at, int length);

    // Replaces the file beside the database; false when it cannot be written. It is not synced:
    // after a crash a damaged or older file only costs a full build.
    static bool save(const QString &databasePath, quint64 databaseChecksum, const PathList &paths,
                     const DigestList &digests = DigestList());
    static bool saveAgain(const QString &databasePath, Kept &kept);
    // Removes the temporary files that builders killed while saving left beside the database.
    // Only for the holder of the build lock: no other builder of this database is writing one.
    static void removeLeftTemporaries(const QString &databasePath);

    // The previous build's inputs, when they are readable, the database beside them is still
    // the one that build wrote, and the environment is the same. Otherwise false and why.
    static bool load(const QString &databasePath, Kept *kept, QString *why);

    // The first recorded path whose state is not what the build saw, or an empty name.
    static QByteArray firstChange(const PathList &paths);
    // Every recorded path whose state is not what the build saw, in recorded order.
    static std::vector<QByteArray> changes(const PathList &paths);

    // Splits [0, count) into at most MaxParts parts of at least minimum items each and calls
    // work(part, begin, end) for every part: the first on the calling thread, each other one on a
    // thread of its own. Returns the number of parts.
    static constexpr size_t MaxParts = 8;
    template<typename Work>
    static size_t inParts(size_t count, size_t minimum, Work work)
    {
        const size_t parts = std::max<size_t>(1, std::min<size_t>({count / std::max<size_t>(minimum, 1),
                                                                     size_t(vusableProcessors()), MaxParts}));
        const size_t step = (count + parts - 1) / parts;
        if (parts == 1) {
            work(size_t(0), size_t(0), count);
            return 1;
        }
        std::vector<std::thread> threads;
        for (size_t p = 1; p < parts; ++p)
            threads.emplace_back([&work, p, step, count] { work(p, p * step, std::min(count, (p + 1) * step)); });
        work(size_t(0), size_t(0), std::min(count, step));
        for (std::thread &t : threads)
            t.join();
        return parts;
    }
};

#endif
