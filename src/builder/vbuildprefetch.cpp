// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Parses the application files the menu is going to ask for on all cores, ahead of the menu walk.
#include "vbuildcadra_p.h"

#include "vcadrafactory.h"
#include "vfoldermenu_p.h"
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

void VBuildCadraPrivate::startPrefetch()
{
    prefetched.clear();
    prefetchCrew.reset();
    menuLoaded = false;
    menuMessages.clear();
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
    std::unique_ptr<PrefetchCrew> crew(new PrefetchCrew);
    crew->paths = paths;
    crew->results.resize(size_t(paths.size()));
    crew->previousStamps.resize(size_t(paths.size()));
    if (reusableServices && oldStamps) {
        for (int i = 0; i < paths.size(); ++i) {
            if (reusableServices->contains(paths.at(i)))
                crew->previousStamps[size_t(i)] = oldStamps->stamp(paths.at(i), ApplicationsResource);
        }
    }
    s_forwardTo = qInstallMessageHandler(keepMessage);
    // The build's own thread joins the crew when it has walked the other resources.
    for (int n = 1; n < threadCount; ++n)
        crew->threads.emplace_back([this, raw = crew.get()] { prefetchWork(*raw); });
    // The menu file asks nothing of the applications: it is read meanwhile too, unless someone
    // follows how the menu places an application.
    if (trackedMenuId.isEmpty() && !menuTestMode) {
        menu.reset(new VFolderMenu(serviceFactory, q));
        crew->menuLoader = std::thread([raw = crew.get(), loading = menu.get()] {
            t_messages = &raw->menuMessages;
            loading->loadMenuFile(QLatin1String(MenuFile));
            t_messages = nullptr;
        });
    }
    prefetchCrew = std::move(crew);
}

VBuildCadraPrivate::PrefetchCrew::~PrefetchCrew()
{
    if (menuLoader.joinable())
        menuLoader.join();
    for (std::thread &t : threads) {
        if (t.joinable())
            t.join();
    }
}

void VBuildCadraPrivate::prefetchWork(PrefetchCrew &crew) const
{
    // Only read here: nothing changes the previous services, the service factory's parsing or the
    // previous stamps taken for the crew until the crew is joined.
    VCadraFactory *const factory = serviceFactory;
    const EntryHash *const previous = reusableServices;
    const QString subdir = QLatin1String(ApplicationsSubdir);
    for (int i = crew.next++; i < crew.paths.size(); i = crew.next++) {
        Prefetched &result = crew.results[size_t(i)];
        const QString &path = crew.paths.at(i);
        t_messages = &result.messages;
        result.stamp = VBuildCadra::calcResourceHash(subdir, path);
        if (result.stamp == 0) {
            // createEntry() looks again, and says why there is nothing.
            result.messages.clear();
        } else if (crew.previousStamps[size_t(i)] != result.stamp) {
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
}

void VBuildCadraPrivate::prefetchApplications()
{
    prefetched.clear();
    if (!prefetchCrew)
        return;
    std::unique_ptr<PrefetchCrew> crew = std::move(prefetchCrew);
    prefetchWork(*crew);
    for (std::thread &t : crew->threads)
        t.join();
    menuLoaded = crew->menuLoader.joinable();
    if (menuLoaded) {
        crew->menuLoader.join();
        menuMessages = std::move(crew->menuMessages);
    }
    qInstallMessageHandler(s_forwardTo);
    prefetched.reserve(crew->paths.size());
    for (int i = 0; i < crew->paths.size(); ++i)
        prefetched.insert(crew->paths.at(i), std::move(crew->results[size_t(i)]));
}
