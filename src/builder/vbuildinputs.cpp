// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The inputs of a built database, kept beside it so that the next build can tell whether any
// of them has changed.
// Reads untrusted bytes: counts are checked first.
#include "vbuildinputs_p.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextCodec>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr quint32 Magic = 0x5642494e; // "VBIN"
constexpr quint32 Format = 1;
// Bytes of one path record besides its name: the name's length and the state's six fields.
constexpr qint64 PathRecordBytes = 4 + 8 + 8 + 4 + 8 + 8 + 8;
// A build of 50,000 files notes some 200,000 paths, about 25 MiB; a larger file is damage.
constexpr qint64 MaxInputsFileSize = 256 * 1024 * 1024;
// Below this many paths one thread compares them faster than several start.
constexpr size_t PathsPerThread = 2048;

QDataStream &operator<<(QDataStream &out, const VPathState &s)
{
    return out << s.device << s.inode << s.mode << s.size << s.modifiedNs << s.changedNs;
}

QDataStream &operator>>(QDataStream &in, VPathState &s)
{
    return in >> s.device >> s.inode >> s.mode >> s.size >> s.modifiedNs >> s.changedNs;
}

// The database as it is on disk, which the next build checks before it trusts the inputs.
struct DatabaseIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 checksum = 0;

    // Without the change time: linking the database under its plain name moves it.
    bool sameFile(const DatabaseIdentity &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
    }
};

DatabaseIdentity identityOf(const QString &databasePath)
{
    DatabaseIdentity id;
    const VPathState state = VPathState::of(databasePath);
    if (state.exists()) {
        id.device = state.device;
        id.inode = state.inode;
        id.size = state.size;
        id.modifiedNs = state.modifiedNs;
    }
    return id;
}

void observeFileOf(const void *symbol)
{
    Dl_info info;
    if (dladdr(symbol, &info) != 0 && info.dli_fname && info.dli_fname[0] == '/')
        VInputRecorder::observe(QFile::decodeName(info.dli_fname));
}
} // namespace

QString VBuildInputs::fileFor(const QString &databasePath)
{
    return databasePath + QLatin1String(".inputs");
}

QByteArray VBuildInputs::environment()
{
    QByteArray env;
    // Unset and empty differ for some of these, so each value is marked.
    static const char *const variables[] = {
        "HOME", "PATH", "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_COLLATE", "LC_MESSAGES",
        "XDG_CURRENT_DESKTOP", "XDG_MENU_PREFIX", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
        "XDG_CONFIG_DIRS", "XDG_CACHE_HOME", "VYNCADRA",
    };
    for (const char *name : variables) {
        env += name;
        env += qEnvironmentVariableIsSet(name) ? "=" + qgetenv(name) : QByteArray("-");
        env += '\0';
    }
    for (const auto type : {QStandardPaths::GenericDataLocation, QStandardPaths::GenericConfigLocation,
                            QStandardPaths::ApplicationsLocation, QStandardPaths::GenericCacheLocation}) {
        env += QFile::encodeName(QStandardPaths::standardLocations(type).join(QLatin1Char(':')));
        env += '\0';
    }
    const QLocale locale;
    env += locale.name().toLatin1() + '\0' + locale.bcp47Name().toLatin1() + '\0';
    env += QTextCodec::codecForLocale()->name() + '\0';
    // Whether TryExec programs count as runnable depends on who asks.
    env += QByteArray::number(::geteuid()) + ':' + QByteArray::number(::getegid());
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    std::sort(groups, groups + std::max(count, 0));
    for (int i = 0; i < count; ++i)
        env += ',' + QByteArray::number(groups[i]);
    return env;
}

void VBuildInputs::observeCode()
{
    observeFileOf(reinterpret_cast<const void *>(&VBuildInputs::observeCode));
    observeFileOf(reinterpret_cast<const void *>(&qVersion));
}

quint64 VBuildInputs::checksum(const char *data, qint64 size, quint64 sum)
{
    // Word by word, so that the tens of megabytes of a large database take a few milliseconds.
    constexpr quint64 Prime = 0x100000001b3ULL;
    if (sum == 0)
        sum = 0xcbf29ce484222325ULL;
    qint64 i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        sum = (sum ^ word) * Prime;
        sum ^= sum >> 29;
    }
    for (; i < size; ++i)
        sum = (sum ^ quint8(data[i])) * Prime;
    return sum;
}

VBuildInputs::PathList VBuildInputs::pathList(const VPathStates &states)
{
    PathList list;
    list.reserve(size_t(states.size()));
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        list.emplace_back(QFile::encodeName(it.key()), it.value());
    return list;
}

bool VBuildInputs::save(const QString &databasePath, quint64 databaseChecksum, const PathList &paths)
{
    DatabaseIdentity id = identityOf(databasePath);
    if (id.size < 0)
        return false;
    id.checksum = databaseChecksum;

    QSaveFile file(fileFor(databasePath));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_2);
        out << Magic << Format << environment() << id.device << id.inode << id.size << id.modifiedNs << id.checksum
            << quint32(paths.size());
        for (const auto &path : paths)
            out << path.first << path.second;
        if (out.status() != QDataStream::Ok)
            return false;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool VBuildInputs::load(const QString &databasePath, quint64 *databaseChecksum, PathList *paths, QString *why)
{
    paths->clear();
    QFile file(fileFor(databasePath));
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no inputs were kept with the database");
        return false;
    }
    if (file.size() > MaxInputsFileSize) {
        *why = QStringLiteral("the kept inputs are damaged");
        return false;
    }
    const QByteArray bytes = file.readAll();
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_2);

    quint32 magic = 0;
    quint32 format = 0;
    in >> magic >> format;
    if (in.status() != QDataStream::Ok || magic != Magic || format != Format) {
        *why = QStringLiteral("the kept inputs are of another format");
        return false;
    }
    QByteArray env;
    DatabaseIdentity kept;
    quint32 count = 0;
    in >> env >> kept.device >> kept.inode >> kept.size >> kept.modifiedNs >> kept.checksum >> count;
    const qint64 left = bytes.size() - in.device()->pos();
    if (in.status() != QDataStream::Ok || qint64(count) > left / PathRecordBytes) {
        *why = QStringLiteral("the kept inputs are damaged");
        return false;
    }
    if (!kept.sameFile(identityOf(databasePath))) {
        *why = QStringLiteral("the database was replaced since its inputs were kept");
        return false;
    }
    if (env != environment()) {
        *why = QStringLiteral("the environment differs from the last build's");
        return false;
    }
    paths->reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QByteArray path;
        VPathState state;
        in >> path >> state;
        if (in.status() != QDataStream::Ok || path.isEmpty()) {
            paths->clear();
            *why = QStringLiteral("the kept inputs are damaged");
            return false;
        }
        paths->emplace_back(std::move(path), state);
    }
    *databaseChecksum = kept.checksum;
    return true;
}

QByteArray VBuildInputs::firstChange(const PathList &paths)
{
    const auto changedIn = [&paths](size_t begin, size_t end) -> QByteArray {
        for (size_t i = begin; i < end; ++i) {
            struct stat st;
            const VPathState now = ::stat(paths[i].first.constData(), &st) == 0 ? VPathState::of(st) : VPathState();
            if (now != paths[i].second)
                return paths[i].first;
        }
        return QByteArray();
    };
    const size_t threads = std::min<size_t>({paths.size() / PathsPerThread, std::thread::hardware_concurrency(), 8});
    if (threads <= 1)
        return changedIn(0, paths.size());

    std::vector<QByteArray> found(threads);
    std::vector<std::thread> workers;
    const size_t step = (paths.size() + threads - 1) / threads;
    for (size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            found[t] = changedIn(t * step, std::min(paths.size(), (t + 1) * step));
        });
    }
    for (std::thread &w : workers)
        w.join();
    for (const QByteArray &path : found) {
        if (!path.isEmpty())
            return path;
    }
    return QByteArray();
}
