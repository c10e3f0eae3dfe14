// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A herd of queries meeting one stale database, beside its floors: the same query alone, which
// builds once, and the same herd on a current database, which builds nothing. Eight
// vservice-query processes start at once on the real corpus after one of its directories
// changed; one of them builds, the others wait on the build lock and use what it wrote. Printed:
// the median wall time of each over the rounds, differences and ratio.
//
//   bench_buildherd [rounds] [queries]      (defaults: 7 rounds, 8 queries)
//
// VSERVICE_QUERY_BENCH_EXE names another build of vservice-query to time, e.g. an older one.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace
{
QProcessEnvironment s_env;
QString s_home;
QString s_query;

// Makes the database stale: a new desktop file in the user's applications directory, whose
// modification time lies after every stamp the last build kept.
void makeStale(int round)
{
    const QString dir = s_home + QLatin1String("/data/applications");
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/bench-herd-%1.desktop").arg(round));
    if (file.open(QIODevice::WriteOnly))
        file.write("[Desktop Entry]\nType=Application\nName=Herd\nExec=herd\nMimeType=text/plain;\n");
    file.close();
    struct timespec later[2];
    clock_gettime(CLOCK_REALTIME, &later[0]);
    later[0].tv_sec += 1;
    later[1] = later[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(dir).constData(), later, 0);
}

// Starts count queries at once and gives the milliseconds until the last one ended.
double runQueries(int count)
{
    std::vector<std::unique_ptr<QProcess>> queries;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        queries.emplace_back(new QProcess);
        queries.back()->setProcessEnvironment(s_env);
        queries.back()->setStandardOutputFile(QProcess::nullDevice());
        queries.back()->start(s_query, {QStringLiteral("--mimetype"), QStringLiteral("text/plain")});
    }
    for (const std::unique_ptr<QProcess> &query : queries) {
        if (!query->waitForFinished(300000) || query->exitCode() != 0)
            std::fprintf(stderr, "a query failed: %s\n", query->readAllStandardError().constData());
    }
    return clock.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int herd = argc > 2 ? std::max(2, std::atoi(argv[2])) : 8;
    s_query = qEnvironmentVariableIsSet("VSERVICE_QUERY_BENCH_EXE") ? qEnvironmentVariable("VSERVICE_QUERY_BENCH_EXE")
                                                                   : QStringLiteral(VSERVICE_QUERY_EXE);
    const QString tree = QStringLiteral(VSERVICE_CORPUS_DIR "/real");
    if (!QFile::exists(tree + QLatin1String("/share/applications"))) {
        std::fprintf(stderr, "the corpus is not at %s\n", qPrintable(tree));
        return 3;
    }
    QTemporaryDir home;
    s_home = home.path();
    for (const char *dir : {"data", "cache", "config", "sysmime"})
        QDir().mkpath(s_home + QLatin1Char('/') + QLatin1String(dir));
    QFile::link(QStringLiteral("/usr/share/mime"), s_home + QLatin1String("/sysmime/mime"));
    // The corpus's own mimeapps.list is the user's, as in a real session.
    QFile::copy(tree + QLatin1String("/config/mimeapps.list"), s_home + QLatin1String("/config/mimeapps.list"));
    s_env = QProcessEnvironment::systemEnvironment();
    s_env.insert(QStringLiteral("HOME"), s_home);
    s_env.insert(QStringLiteral("XDG_DATA_HOME"), s_home + QLatin1String("/data"));
    s_env.insert(QStringLiteral("XDG_DATA_DIRS"), tree + QLatin1String("/share:") + s_home + QLatin1String("/sysmime"));
    s_env.insert(QStringLiteral("XDG_CONFIG_HOME"), s_home + QLatin1String("/config"));
    s_env.insert(QStringLiteral("XDG_CONFIG_DIRS"), tree + QLatin1String("/etc/xdg"));
    s_env.insert(QStringLiteral("XDG_CACHE_HOME"), s_home + QLatin1String("/cache"));
    s_env.insert(QStringLiteral("XDG_MENU_PREFIX"), QStringLiteral("gnome-"));
    s_env.remove(QStringLiteral("QT_LOGGING_RULES"));

    runQueries(1); // the first database
    std::vector<double> alone;
    std::vector<double> together;
    std::vector<double> current;
    for (int round = 0; round < rounds; ++round) {
        makeStale(2 * round);
        alone.push_back(runQueries(1));
        makeStale(2 * round + 1);
        together.push_back(runQueries(herd));
        current.push_back(runQueries(herd));
    }
    const double floor = median(alone);
    const double all = median(together);
    const double none = median(current);
    std::printf("median of %d rounds (real corpus)\n", rounds);
    std::printf("  1 query, stale database (one build):  %8.1f ms\n", floor);
    std::printf("  %d queries, stale database:            %8.1f ms\n", herd, all);
    std::printf("  %d queries, current database:          %8.1f ms\n", herd, none);
    std::printf("  herd minus one query:                 %8.1f ms\n", all - floor);
    std::printf("  ratio herd / one query:               %8.2f\n", all / floor);
    return 0;
}
