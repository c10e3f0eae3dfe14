// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Reads arbitrary bytes as the inputs a build kept beside its database, compares the paths they
// name with the disk and keeps them again, as a build that finds nothing changed does. Whatever
// the file holds must be refused or read within its own size, never crash.
//
// The first input byte chooses the form: odd, the rest is the whole file; even, the rest follows
// a header that is right for the database at hand (this process's environment, the database's
// identity) and is followed by the right checksum, so that the path records themselves are reached.
#include "vbuildinputs_p.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
struct Environment {
    QTemporaryDir dir;
    QString database;
    QByteArray header;
    Environment()
    {
        database = dir.path() + QStringLiteral("/vcadra5");
        QFile db(database);
        if (!db.open(QIODevice::WriteOnly) || db.write(QByteArray(64, 'x')) != 64)
            std::abort();
        db.close();
        // A kept file for that database with no paths: its header is the prefix of every input.
        if (!VBuildInputs::save(database, 0, VBuildInputs::PathList()))
            std::abort();
        QFile kept(VBuildInputs::fileFor(database));
        if (!kept.open(QIODevice::ReadOnly))
            std::abort();
        header = kept.readAll();
        header.chop(4 + 8); // the path count, which the input brings, and the checksum
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Environment env;
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    QByteArray bytes = rest;
    if (!(data[0] & 1)) {
        bytes = env.header + rest;
        uchar sum[8];
        qToBigEndian<quint64>(VBuildInputs::checksum(bytes.constData(), bytes.size()), sum);
        bytes.append(reinterpret_cast<const char *>(sum), 8);
    }
    {
        QFile f(VBuildInputs::fileFor(env.database));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            std::abort();
    }
    VBuildInputs::Kept kept;
    QString why;
    if (VBuildInputs::load(env.database, &kept, &why)) {
        // A list cannot name more paths than its bytes can hold.
        if (qint64(kept.paths.size()) * 48 > qint64(bytes.size()))
            std::abort();
        VBuildInputs::firstChange(kept.paths);
        if (!VBuildInputs::saveAgain(env.database, kept))
            std::abort();
    } else if (why.isEmpty()) {
        std::abort();
    }
    return 0;
}
