// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzzes the desktop entry and configuration file parser: any bytes parse without a crash, and what was
// read survives being written to a copy and read again.
#include <VDesktopFile>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QRect>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
QTemporaryDir &dir()
{
    // Created on the first call and kept until the process exits, so every input reuses the same
    // two file names in one directory.
    static QTemporaryDir d;
    return d;
}

QMap<QString, QMap<QString, QString>> contents(const VDesktopFile &file)
{
    QMap<QString, QMap<QString, QString>> all;
    QStringList groups = file.groupList();
    // The empty name is added by hand so that entries of the unnamed group are compared too; if it
    // were listed already, insert() would only overwrite the same key.
    groups.prepend(QString());
    for (const QString &g : groups)
        all.insert(g, file.group(g).entryMap());
    return all;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // QCoreApplication keeps references to argc and argv, so they have to outlive the call that
    // creates it.
    static int argc = 1;
    static char name[] = "fuzz_vdesktopfile";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    Q_UNUSED(app)
    QLoggingCategory::setFilterRules(QStringLiteral("vf.service.*=false"));

    const QString input = dir().path() + QStringLiteral("/input.desktop");
    const QString copyPath = dir().path() + QStringLiteral("/copy.desktop");
    {
        // The inner scope closes the file, which flushes the bytes before the parser opens it.
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // The path is the same for each input, so a copy left by the previous one must not be there
    // when copyTo() runs.
    QFile::remove(copyPath);

    QMap<QString, QMap<QString, QString>> before;
    {
        VDesktopFile file(input);
        file.setLocale(QStringLiteral("de_DE@euro"));
        before = contents(file);
        const VConfigGroup g = file.desktopGroup();
        for (const QString &key : g.keyList()) {
            // The results are dropped: the point is to push the same raw value through each
            // conversion.
            g.readEntry(key, QStringList());
            g.readXdgListEntry(key);
            g.readPathEntry(key, QString());
            g.readEntry(key, 0);
            g.readEntry(key, false);
            g.readEntry(key, QVariant(QRect()));
        }
        file.readName();
        file.noDisplay();
        for (const QString &action : file.readActions())
            file.actionGroup(action).entryMap();
        // The caller owns the returned object; it is destroyed before copyPath is read below.
        delete file.copyTo(copyPath);
    }
    VDesktopFile copy(copyPath);
    copy.setLocale(QStringLiteral("de_DE@euro"));
    if (contents(copy) != before)
        std::abort();
    return 0;
}
