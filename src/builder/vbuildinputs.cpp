// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The inputs of a built database, kept beside it so that the next build can tell whether any
// of them has changed.
// Reads untrusted bytes: counts are checked first.
#include "vbuildinputs_p.h"

#include "vinputfiles_p.h"
#include "vlogging_p.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#else
#include <QStringConverter>
#endif
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr quint32 Magic = 0x5642494e; // "VBIN"
constexpr quint32 Format = 3;
// Bytes of one path record besides its name: the name's length and the state's six fields.
constexpr qint64 PathRecordBytes = 4 + 8 + 8 + 4 + 8 + 8 + 8;
// Bytes of one digest record besides its file's name: the name's length and the digest.
constexpr qint64 DigestRecordBytes = 4 + 8;
// A build of 50,000 files notes some 200,000 paths, about 25 MiB; a larger file is damage.
constexpr qint64 MaxInputsFileSize = 256 * 1024 * 1024;
// Below these many paths or words one thread is done before several have started.
constexpr size_t PathsPerThread = 256;
constexpr size_t WordsPerThread = 256 * 1024;

// The database as it is on disk, which the next build checks before it trusts the inputs.
struct DatabaseIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;

    // Without the change time: linking the database under its plain name moves it.
    bool operator==(const DatabaseIdentity &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
    }
};
constexpr int IdentityBytes = 8 + 8 + 8 + 8;
constexpr int ChecksumBytes = 8;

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
        VInputFiles::depend(QFile::decodeName(info.dli_fname));
}

template<typename T>
void put(QByteArray &out, T value)
{
    uchar bytes[sizeof(T)];
    qToBigEndian<T>(value, bytes);
    out.append(reinterpret_cast<const char *>(bytes), int(sizeof(T)));
}

void putBytes(QByteArray &out, const QByteArray &bytes)
{
    put<quint32>(out, quint32(bytes.size()));
    out.append(bytes);
}

QByteArray identityBytes(const DatabaseIdentity &id)
{
    QByteArray bytes;
    put<quint64>(bytes, id.device);
    put<quint64>(bytes, id.inode);
    put<qint64>(bytes, id.size);
    put<qint64>(bytes, id.modifiedNs);
    return bytes;
}

// Reads big-endian fields off a byte array; once a read would pass the end, every later one
// fails too.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes)
        : m_data(bytes.constData())
        , m_size(bytes.size())
    {
    }
    bool ok() const { return m_ok; }
    void limit(qint64 size) { m_size = qMin(m_size, size); }
    qint64 pos() const { return m_pos; }
    qint64 left() const { return m_size - m_pos; }
    template<typename T>
    T get()
    {
        if (!m_ok || left() < qint64(sizeof(T))) {
            m_ok = false;
            return T();
        }
        const T value = qFromBigEndian<T>(reinterpret_cast<const uchar *>(m_data + m_pos));
        m_pos += qint64(sizeof(T));
        return value;
    }
    QByteArray bytes()
    {
        const quint32 length = get<quint32>();
        if (!m_ok || qint64(length) > left()) {
            m_ok = false;
            return QByteArray();
        }
        const QByteArray value(m_data + m_pos, int(length));
        m_pos += length;
        return value;
    }

private:
    const char *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
    bool m_ok = true;
};

// What mkostemp() puts in place of the XXXXXX of the temporary files' names.
constexpr int TemporarySuffixLength = 6;

// Replaces path with bytes through a temporary file and a rename, so that a reader sees the
// old file or the new one.
bool writeReplacing(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + '.' + QByteArray(TemporarySuffixLength, 'X');
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    const bool written = ::close(fd) == 0 && done == bytes.size();
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

quint64 mix(quint64 x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Word index of a file's bytes, zero-padded past its end.
quint64 wordAt(const char *data, qint64 size, qint64 index)
{
    uchar word[8] = {};
    const qint64 at = index * 8;
    std::memcpy(word, data + at, size_t(qMin<qint64>(8, size - at)));
    return qFromLittleEndian<quint64>(word);
}

quint64 contribution(quint64 word, qint64 index)
{
    return mix(word ^ (quint64(index) * 0x9e3779b97f4a7c15ULL));
}
} // namespace

void VBuildInputs::removeLeftTemporaries(const QString &databasePath)
{
    // not a build input: the build's own outputs, left over.
    const QFileInfo inputs(fileFor(databasePath));
    const QString prefix = inputs.fileName() + QLatin1Char('.');
    QDir dir = inputs.absoluteDir();
    // not a build input: the build's own outputs, left over.
    const QStringList names = dir.entryList({prefix + QString(TemporarySuffixLength, QLatin1Char('?'))}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QStringView suffix = QStringView(name).mid(prefix.size());
        if (std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; })
            && dir.remove(name))
            qCDebug(lcCadraInputs) << "Removed" << dir.filePath(name) << ", left by a builder that did not finish";
    }
}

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
    // The encoding that file names and other local 8-bit text are decoded with. Qt 6 always
    // decodes them as UTF-8, which Qt 5 names the same way in a UTF-8 locale.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    env += QTextCodec::codecForLocale()->name() + '\0';
#else
    env += QByteArray(QStringConverter::nameForEncoding(QStringConverter::System)) + '\0';
#endif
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
    // The program that runs the build decides what goes into it as well (the sections it adds).
    // not a build input: the kernel's name for the program, whose file is the input.
    VInputFiles::depend(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

quint64 VBuildInputs::checksum(const char *data, qint64 size, qint64 from)
{
    const qint64 first = from / 8;
    const qint64 whole = size / 8;
    quint64 sums[MaxParts] = {};
    // A large database is summed on several cores.
    const size_t parts = inParts(size_t(whole), WordsPerThread, [&](size_t part, size_t begin, size_t end) {
        quint64 sum = 0;
        for (size_t i = begin; i < end; ++i) {
            quint64 word;
            std::memcpy(&word, data + i * 8, 8);
            sum += contribution(qFromLittleEndian(word), first + qint64(i));
        }
        sums[part] = sum;
    });
    quint64 sum = 0;
    for (size_t p = 0; p < parts; ++p)
        sum += sums[p];
    if (whole * 8 < size)
        sum += contribution(wordAt(data, size, whole), first + whole);
    return sum;
}

quint64 VBuildInputs::withoutBytes(quint64 sum, const char *data, qint64 size, qint64 at, int length)
{
    for (qint64 index = at / 8; index * 8 < at + length && index * 8 < size; ++index) {
        const quint64 word = wordAt(data, size, index);
        uchar cleared[8];
        qToLittleEndian<quint64>(word, cleared);
        for (int b = 0; b < 8; ++b) {
            const qint64 offset = index * 8 + b;
            if (offset >= at && offset < at + length)
                cleared[b] = 0;
        }
        sum += contribution(qFromLittleEndian<quint64>(cleared), index) - contribution(word, index);
    }
    return sum;
}

bool VBuildInputs::save(const QString &databasePath, quint64 databaseChecksum, const PathList &paths,
                        const DigestList &digests)
{
    const DatabaseIdentity id = identityOf(databasePath);
    if (id.size < 0)
        return false;
    QByteArray bytes;
    put<quint32>(bytes, Magic);
    put<quint32>(bytes, Format);
    putBytes(bytes, environment());
    bytes.append(identityBytes(id));
    put<quint64>(bytes, databaseChecksum);
    put<quint32>(bytes, quint32(paths.size()));
    for (const auto &path : paths) {
        putBytes(bytes, path.first);
        const VPathState &s = path.second;
        put<quint64>(bytes, s.device);
        put<quint64>(bytes, s.inode);
        put<quint32>(bytes, s.mode);
        put<qint64>(bytes, s.size);
        put<qint64>(bytes, s.modifiedNs);
        put<qint64>(bytes, s.changedNs);
    }
    put<quint32>(bytes, quint32(digests.size()));
    for (const auto &digest : digests) {
        putBytes(bytes, digest.first);
        put<quint64>(bytes, digest.second);
    }
    put<quint64>(bytes, VBuildInputs::checksum(bytes.constData(), bytes.size()));
    return writeReplacing(fileFor(databasePath), bytes);
}

bool VBuildInputs::saveAgain(const QString &databasePath, Kept &kept)
{
    const DatabaseIdentity id = identityOf(databasePath);
    const int body = kept.file.size() - ChecksumBytes;
    if (id.size < 0 || kept.identityAt <= 0 || kept.identityAt + IdentityBytes > body)
        return false;
    kept.file.replace(kept.identityAt, IdentityBytes, identityBytes(id));
    QByteArray sum;
    put<quint64>(sum, checksum(kept.file.constData(), body));
    kept.file.replace(body, ChecksumBytes, sum);
    return writeReplacing(fileFor(databasePath), kept.file);
}

bool VBuildInputs::load(const QString &databasePath, Kept *kept, QString *why)
{
    kept->paths.clear();
    kept->digests.clear();
    QFile file(fileFor(databasePath));
    if (!file.open(QIODevice::ReadOnly)) { // not a build input: what the last build kept
        *why = QStringLiteral("no inputs were kept with the database");
        return false;
    }
    const QString damaged = QStringLiteral("the kept inputs are damaged");
    if (file.size() > MaxInputsFileSize) {
        *why = damaged;
        return false;
    }
    kept->file = file.readAll();
    Reader in(kept->file);
    const quint32 magic = in.get<quint32>();
    const quint32 format = in.get<quint32>();
    if (!in.ok() || magic != Magic || format != Format) {
        *why = QStringLiteral("the kept inputs are of another format");
        return false;
    }
    // The checksum of everything before it ends the file; the records are read up to it.
    const int body = kept->file.size() - ChecksumBytes;
    if (body < int(in.pos())
        || qFromBigEndian<quint64>(reinterpret_cast<const uchar *>(kept->file.constData() + body))
            != checksum(kept->file.constData(), body)) {
        *why = damaged;
        return false;
    }
    in.limit(body);
    const QByteArray env = in.bytes();
    kept->identityAt = int(in.pos());
    DatabaseIdentity id;
    id.device = in.get<quint64>();
    id.inode = in.get<quint64>();
    id.size = in.get<qint64>();
    id.modifiedNs = in.get<qint64>();
    kept->checksum = in.get<quint64>();
    const quint32 count = in.get<quint32>();
    if (!in.ok() || qint64(count) > in.left() / PathRecordBytes) {
        *why = damaged;
        return false;
    }
    if (!(id == identityOf(databasePath))) {
        *why = QStringLiteral("the database was replaced since its inputs were kept");
        return false;
    }
    if (env != environment()) {
        *why = QStringLiteral("the environment differs from the last build's");
        return false;
    }
    kept->paths.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QByteArray path = in.bytes();
        VPathState s;
        s.device = in.get<quint64>();
        s.inode = in.get<quint64>();
        s.mode = in.get<quint32>();
        s.size = in.get<qint64>();
        s.modifiedNs = in.get<qint64>();
        s.changedNs = in.get<qint64>();
        if (!in.ok() || path.isEmpty()) {
            kept->paths.clear();
            *why = damaged;
            return false;
        }
        kept->paths.emplace_back(std::move(path), s);
    }
    const quint32 digests = in.get<quint32>();
    if (!in.ok() || qint64(digests) > in.left() / DigestRecordBytes) {
        kept->paths.clear();
        *why = damaged;
        return false;
    }
    kept->digests.clear();
    kept->digests.reserve(digests);
    for (quint32 i = 0; i < digests; ++i) {
        QByteArray path = in.bytes();
        const quint64 digest = in.get<quint64>();
        if (!in.ok() || path.isEmpty())
            break;
        kept->digests.emplace_back(std::move(path), digest);
    }
    // Every build reads something, and the records end where the file does.
    if (count == 0 || kept->digests.size() != digests || in.left() != 0) {
        kept->paths.clear();
        kept->digests.clear();
        *why = damaged;
        return false;
    }
    return true;
}

namespace
{
bool changedSince(const VBuildInputs::PathList::value_type &path)
{
    struct stat st;
    // not a build input: the check of what the last build recorded.
    const VPathState now = ::stat(path.first.constData(), &st) == 0 ? VPathState::of(st) : VPathState();
    return now != path.second;
}
} // namespace

std::vector<QByteArray> VBuildInputs::changes(const PathList &paths)
{
    std::vector<QByteArray> found[MaxParts];
    const size_t parts = inParts(paths.size(), PathsPerThread, [&](size_t part, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (changedSince(paths[i]))
                found[part].push_back(paths[i].first);
        }
    });
    std::vector<QByteArray> all;
    for (size_t p = 0; p < parts; ++p)
        all.insert(all.end(), found[p].begin(), found[p].end());
    return all;
}

QByteArray VBuildInputs::firstChange(const PathList &paths)
{
    QByteArray found[MaxParts];
    const size_t parts = inParts(paths.size(), PathsPerThread, [&](size_t part, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (changedSince(paths[i])) {
                found[part] = paths[i].first;
                return;
            }
        }
    });
    for (size_t p = 0; p < parts; ++p) {
        if (!found[p].isEmpty())
            return found[p];
    }
    return QByteArray();
}
