// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Parses the application files the menu is going to ask for on all cores, ahead of the menu walk.
#include "vbuildcadra_p.h"

#include "vcadrafactory.h"
#include "vinputfiles_p.h"
#include "vprocessors_p.h"
#include "vservice.h"
#include "vservice_p.h"

#include <QFile>
#include <QSet>
#include <QStandardPaths>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Where a helper thread's messages go while it parses; null on every other thread.
thread_local std::vector<VBuildCadraPrivate::LoggedMessage> *t_messages = nullptr;
QtMessageHandler s_forwardTo = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (t_messages && type != QtFatalMsg) {
        t_messages->push_back({type, context.category, context.file, context.line, context.function, text});
        return;
    }
    s_forwardTo(type, context, text);
}

// The *.desktop files below dir that are files or links to files, as a directory iterator over
// its subdirectories finds them: hidden names and links to directories are left out. A plain
// walk of the directory entries.
void listDesktopFiles(const QByteArray &dir, QStringList &paths)
{
    VInputFiles::Entries entries(dir);
    VInputFiles::Entries::Entry entry;
    const QLatin1String suffix(".desktop");
    while (entries.next(&entry)) {
        if (entry.name[0] == '.')
            continue;
        if (entry.isDir) {
            listDesktopFiles(entry.path, paths);
        } else if (entry.isFile) {
            const QString name = QFile::decodeName(entry.name);
            if (name.endsWith(suffix, Qt::CaseInsensitive))
                paths.append(QFile::decodeName(entry.path));
        }
    }
}
} // namespace

void VBuildCadraPrivate::replayMessages(const std::vector<LoggedMessage> &messages)
{
    if (messages.empty())
        return;
    // The handler in force now, which is the one the messages were kept from.
    const QtMessageHandler handler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(handler);
    for (const LoggedMessage &m : messages) {
        const QMessageLogContext context(m.file, m.line, m.function, m.category);
        handler(m.type, context, m.text);
    }
}

void VBuildCadraPrivate::prefetchApplications()
{
    prefetched.clear();
    if (!parallelParsing || vusableProcessors() < 2 || !serviceFactory)
        return;
    // The files processAppDir() finds below the application directories, with the paths it
    // asks for. A file it never asks for costs only the work; one it asks for under another
    // path is parsed then.
    // Every file is stamped here as well, one stat() and access() each, and a file is parsed
    // unless it has a previous entry under the stamp it had then.
    QStringList paths;
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QSet<QString> seen;
    for (const QString &dir : dirs) {
        QStringList found;
        // not a build input: QFileInfo only makes the name absolute here.
        listDesktopFiles(QFile::encodeName(QFileInfo(dir).absoluteFilePath()), found);
        for (const QString &path : qAsConst(found)) {
            if (seen.contains(path))
                continue;
            seen.insert(path);
            paths.append(path);
        }
    }
    // A thread parses some 50 files in the time it takes to start one.
    const int threadCount = vworkerThreads(size_t(paths.size()), 48);
    if (threadCount < 2)
        return;
    std::vector<Prefetched> results(size_t(paths.size()));
    std::atomic<int> next{0};
    VCadraFactory *const factory = serviceFactory;
    // Only read on the helper threads: nothing changes them until the threads are joined.
    const EntryHash *const previous = reusable;
    const VCTimeTable *const previousStamps = oldStamps.get();
    const QString subdir = currentSubdir;
    const QByteArray resource = currentResource;
    const auto work = [&] {
        for (int i = next++; i < paths.size(); i = next++) {
            Prefetched &result = results[size_t(i)];
            const QString &path = paths.at(i);
            t_messages = &result.messages;
            result.stamp = VBuildCadra::calcResourceHash(subdir, path);
            if (result.stamp == 0) {
                // createEntry() looks again, and says why there is nothing.
                result.messages.clear();
            } else if (!previous || !previousStamps || !previous->contains(path)
                       || previousStamps->stamp(path, resource) != result.stamp) {
                result.entry = VCadraEntry::Ptr(factory->createEntry(path));
                result.parsed = true;
            } else {
                // createEntry() reuses the previous entry while its program is installed: that
                // is checked here, and the fields are decoded, rather than one entry after
                // another on the main thread.
                const VCadraEntry::Ptr candidate = previous->value(path);
                if (candidate && candidate->entryPath() == path) {
                    result.previousFound = tryExecStillFound(candidate);
                    result.previous = candidate;
                    if (candidate->isType(TypeService))
                        VServicePrivate::get(static_cast<const VService *>(candidate.data()))->ensureFields();
                }
            }
            t_messages = nullptr;
        }
    };
    s_forwardTo = qInstallMessageHandler(keepMessage);
    {
        std::vector<std::thread> threads;
        for (int n = 1; n < threadCount; ++n)
            threads.emplace_back(work);
        work();
        for (std::thread &t : threads)
            t.join();
    }
    qInstallMessageHandler(s_forwardTo);
    prefetched.reserve(paths.size());
    for (int i = 0; i < paths.size(); ++i)
        prefetched.insert(paths.at(i), std::move(results[size_t(i)]));
}
