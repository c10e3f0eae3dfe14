// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// What a database build read from outside the process, noted while it runs.
#include "vinputrecorder_p.h"

#include "vprocessors_p.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <sys/stat.h>

namespace
{
// A build of 50,000 desktop files notes about 200,000 paths; far beyond that something
// walks a tree it should not, and the notes are given up rather than grown without bound.
constexpr int MaxRecordedPaths = 4 * 1024 * 1024;
// The parsing threads of a build observe their files at the same time; each path belongs to
// one of these shards, so that they seldom wait for each other.
constexpr int ShardCount = 64;

// Paths inside the library's embedded resources change only with the library, whose own file
// the builder watches.
bool isEmbedded(const QString &path)
{
    return path.isEmpty() || path.startsWith(QLatin1Char(':'));
}
} // namespace

// The notes of the one recorder alive. Builds hold the database lock while they record, so
// there is never a second one to serve; one that comes anyway records nothing and says so.
struct VInputRecorders {
    // A state, and when it was taken: stat() had returned by the tick "after". A path found to
    // have no entry at all after the tick "before" has that tick; every other note has 0.
    struct Note {
        VPathState state;
        quint64 before = 0;
        quint64 after = 0;
    };
    struct Shard {
        std::mutex mutex;
        QHash<QString, Note> paths;
    };
    Shard shards[ShardCount];
    std::atomic<quint64> clock{1};
    // The recorder alive, and whether it still takes notes.
    std::atomic<VInputRecorder *> active{nullptr};
    std::atomic<bool> accepting{false};
    std::atomic<int> size{0};
    std::atomic<bool> complete{true};
    std::atomic<quint64> recordings{0};

    Shard &shardOf(const QString &path) { return shards[qHash(path) % ShardCount]; }

    bool known(const QString &path)
    {
        Shard &shard = shardOf(path);
        const std::lock_guard<std::mutex> locker(shard.mutex);
        return shard.paths.contains(path);
    }
    // The first state noted for a path is kept: it was taken before anything read the path.
    void note(VInputRecorder *recorder, const QString &path, const Note &note)
    {
        // What a relative path names depends on the current directory, which the next build
        // may not share.
        if (QDir::isRelativePath(path)) {
            complete = false;
            return;
        }
        Shard &shard = shardOf(path);
        const std::lock_guard<std::mutex> locker(shard.mutex);
        // The recorder may have stopped since the caller looked.
        if (!accepting.load() || active.load() != recorder || shard.paths.contains(path))
            return;
        if (size.fetch_add(1) >= MaxRecordedPaths) {
            complete = false;
            return;
        }
        shard.paths.insert(path, note);
    }
};
Q_GLOBAL_STATIC(VInputRecorders, s_recorders)

VPathState VPathState::of(const struct stat &st)
{
    VPathState s;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.mode = quint32(st.st_mode);
    s.size = qint64(st.st_size);
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

VPathState VPathState::of(const QString &path)
{
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0)
        return VPathState();
    return of(st);
}

VInputRecorder::VInputRecorder()
{
    VInputRecorders *all = s_recorders();
    VInputRecorder *none = nullptr;
    m_recording = all && all->active.compare_exchange_strong(none, this);
    m_complete = m_recording;
    if (m_recording) {
        all->recordings.fetch_add(1);
        all->accepting.store(true);
    }
}

VInputRecorder::~VInputRecorder()
{
    stop();
    VInputRecorders *all = s_recorders();
    if (!m_recording || !all)
        return;
    for (VInputRecorders::Shard &shard : all->shards)
        shard.paths.clear();
    all->size.store(0);
    all->complete.store(true);
    // Only now may another recorder start.
    all->active.store(nullptr);
}

bool VInputRecorder::complete() const
{
    return m_complete && s_recorders.exists() && s_recorders()->complete.load();
}

namespace
{
// The shards are hash tables, whose order changes from process to process; sorted, two builds
// of the same tree keep the same inputs file. Parts are sorted on threads and then merged.
void sortByPath(VPathList &paths)
{
    const auto byPath = [](const VPathList::value_type &a, const VPathList::value_type &b) { return a.first < b.first; };
    const size_t parts = size_t(vworkerThreads(paths.size(), 8192, 8));
    std::vector<VPathList::iterator> bounds;
    for (size_t p = 0; p <= parts; ++p)
        bounds.push_back(paths.begin() + std::ptrdiff_t(paths.size() * p / parts));
    std::vector<std::thread> threads;
    for (size_t p = 1; p < parts; ++p)
        threads.emplace_back([&, p] { std::sort(bounds[p], bounds[p + 1], byPath); });
    std::sort(bounds[0], bounds[1], byPath);
    for (std::thread &thread : threads)
        thread.join();
    for (size_t width = 1; width < parts; width *= 2) {
        for (size_t p = 0; p + width < parts; p += 2 * width)
            std::inplace_merge(bounds[p], bounds[p + width], bounds[std::min(p + 2 * width, parts)], byPath);
    }
}
}

VPathList VInputRecorder::stop()
{
    VPathList paths;
    VInputRecorders *all = s_recorders();
    if (!m_recording || !all || m_stopped)
        return paths;
    m_stopped = true;
    // No note is taken once the recorder has stopped; taking each lock once waits for the
    // observers that saw it still taking notes. The shards are then read without their locks.
    all->accepting.store(false);
    for (VInputRecorders::Shard &shard : all->shards) {
        const std::lock_guard<std::mutex> wait(shard.mutex);
    }
    const auto noteOf = [all](const QString &path) -> const VInputRecorders::Note * {
        const QHash<QString, VInputRecorders::Note> &notes = all->shardOf(path).paths;
        const auto it = notes.constFind(path);
        return it == notes.cend() ? nullptr : &it.value();
    };
    paths.reserve(size_t(all->size.load()));
    for (VInputRecorders::Shard &shard : all->shards) {
        for (auto it = shard.paths.cbegin(); it != shard.paths.cend(); ++it) {
            const VInputRecorders::Note &note = it.value();
            // Most paths looked for are found nowhere. One that had no entry in a directory whose
            // state was taken before it was looked for stays missing while that directory's
            // state stays the same, since a new name changes the directory: checking the
            // directory is enough.
            if (!note.state.exists() && note.before != 0) {
                QString parent = it.key();
                while (parent.size() > 1 && parent.endsWith(QLatin1Char('/')))
                    parent.chop(1);
                parent.truncate(qMax(parent.lastIndexOf(QLatin1Char('/')), 1));
                const VInputRecorders::Note *directory = noteOf(parent);
                if (directory && directory->after < note.before)
                    continue;
            }
            paths.emplace_back(QFile::encodeName(it.key()), note.state);
        }
    }
    sortByPath(paths);
    return paths;
}

bool VInputRecorder::isRecording()
{
    return s_recorders.exists() && s_recorders()->accepting.load(std::memory_order_relaxed);
}

quint64 VInputRecorder::recording()
{
    return isRecording() ? s_recorders()->recordings.load() : 0;
}

void VInputRecorder::observe(const QString &path)
{
    if (!isRecording() || isEmbedded(path))
        return;
    VInputRecorders *all = s_recorders();
    VInputRecorder *recorder = all->active.load();
    if (!recorder || all->known(path))
        return;
    // stat() outside the lock, which other threads may want meanwhile. A link to nothing is as
    // missing as no entry at all, but its directory does not change when the file it names
    // appears: lstat() tells them apart.
    VInputRecorders::Note note;
    const quint64 before = all->clock.fetch_add(1);
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        note.before = before;
    } else if (!S_ISLNK(st.st_mode)) {
        note.state = VPathState::of(st);
    } else if (::stat(native.constData(), &st) == 0) {
        note.state = VPathState::of(st);
    }
    note.after = all->clock.fetch_add(1);
    all->note(recorder, path, note);
}

void VInputRecorder::observe(const QString &path, const struct stat *st)
{
    if (!isRecording() || isEmbedded(path))
        return;
    VInputRecorders *all = s_recorders();
    if (VInputRecorder *recorder = all->active.load()) {
        VInputRecorders::Note note;
        note.state = st ? VPathState::of(*st) : VPathState();
        note.after = all->clock.fetch_add(1);
        all->note(recorder, path, note);
    }
}

void VInputRecorder::observeLocations(QStandardPaths::StandardLocation type, const QString &name)
{
    if (!isRecording())
        return;
    const QStringList dirs = QStandardPaths::standardLocations(type);
    for (const QString &dir : dirs)
        observe(dir + QLatin1Char('/') + name);
}
