// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Gives each test process its own XDG tree before QCoreApplication starts. Include once per test.
#ifndef VTESTENVIRONMENT_H
#define VTESTENVIRONMENT_H

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace VTest
{
// The root of this process's tree; removed at exit.
inline QTemporaryDir &root()
{
    static QTemporaryDir dir;
    return dir;
}

inline QString path(const char *name)
{
    return root().path() + QLatin1Char('/') + QLatin1String(name);
}

// Writable locations.
inline QString dataHome() { return path("data_home"); }
inline QString configHome() { return path("config_home"); }
inline QString cacheHome() { return path("cache_home"); }
// The first system directory of each list (the second data directory only links the MIME database).
inline QString dataDir() { return path("data_dirs"); }
inline QString configDir() { return path("config_dirs"); }

// Writes a file below dir, creating its directories; returns the full path.
inline QString writeFile(const QString &dir, const QString &relativePath, const QByteArray &contents)
{
    const QString full = dir + QLatin1Char('/') + relativePath;
    QDir().mkpath(full.left(full.lastIndexOf(QLatin1Char('/'))));
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(full));
    f.write(contents);
    return full;
}

// Copies every file below from to the same place below to, replacing what is there.
inline void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(file));
        writeFile(to, file.mid(from.size() + 1), f.readAll());
    }
}

// The system's MIME database stays reachable through a directory that holds only a link to it,
// so QMimeDatabase answers with real data while the machine's applications stay out of sight.
inline void isolateEnvironment()
{
    if (!root().isValid())
        qFatal("cannot create a temporary directory for the test environment");
    const QByteArray base = QFile::encodeName(root().path());
    for (const char *dir : {"data_home", "data_dirs", "config_home", "config_dirs", "cache_home", "runtime", "sysmime"})
        QDir().mkpath(QString::fromLocal8Bit(base + '/' + dir));
    QFile::link(QStringLiteral("/usr/share/mime"), QString::fromLocal8Bit(base + "/sysmime/mime"));
    QFile::setPermissions(QString::fromLocal8Bit(base + "/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", base);
    qputenv("XDG_DATA_HOME", base + "/data_home");
    qputenv("XDG_DATA_DIRS", base + "/data_dirs:" + base + "/sysmime");
    qputenv("XDG_CONFIG_HOME", base + "/config_home");
    qputenv("XDG_CONFIG_DIRS", base + "/config_dirs");
    qputenv("XDG_CACHE_HOME", base + "/cache_home");
    qputenv("XDG_RUNTIME_DIR", base + "/runtime");
    qputenv("LANG", "C");
    qunsetenv("LC_ALL");
    qunsetenv("LANGUAGE");
    qunsetenv("XDG_MENU_PREFIX");
    qunsetenv("VYNCADRA");
    qputenv("XDG_CURRENT_DESKTOP", "TEST");
    // The storage strategy (mmap, file, sharedmem) a CTest entry runs its executable with; the
    // configuration is read when the first access object is made.
    const QByteArray strategy = qgetenv("VSERVICE_TEST_STRATEGY");
    if (!strategy.isEmpty()) {
        QFile globals(QString::fromLocal8Bit(base + "/config_home/vdeglobals"));
        if (!globals.open(QIODevice::WriteOnly) || globals.write("[VCadra]\nstrategy=" + strategy + '\n') < 0)
            qFatal("cannot write the storage strategy of the test environment");
    }
}
} // namespace VTest

static void vtestIsolateEnvironment()
{
    VTest::isolateEnvironment();
}
Q_CONSTRUCTOR_FUNCTION(vtestIsolateEnvironment)

#endif
