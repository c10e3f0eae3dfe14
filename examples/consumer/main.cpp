// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Lists the applications of an XDG data directory with the installed library: name, type and MIME types.

#include <VConfigGroup>
#include <VDesktopFile>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QStringList>
#include <QTextStream>

// Collects the desktop files below the applications directory, sorts them and prints one
// tab-separated line for each, then the total. Returns 2 for wrong usage and 1 for a missing
// directory.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: vservice-consumer <data directory>\n";
        return 2;
    }
    const QString applications = QDir(args.at(1)).filePath(QStringLiteral("applications"));
    if (!QDir(applications).exists()) {
        err << "no applications directory in " << args.at(1) << "\n";
        return 1;
    }

    QStringList files;
    QDirIterator it(applications, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // QDirIterator promises no order, so sorting by path keeps the output the same from run to
    // run.
    files.sort();

    for (const QString &path : qAsConst(files)) {
        const VDesktopFile file(path);
        const VConfigGroup group = file.desktopGroup();
        // The list is joined again with semicolons but without a closing one; a file with no MIME
        // types leaves the third column empty.
        out << file.readName() << '\t' << file.readType() << '\t'
            << group.readXdgListEntry("MimeType").join(QLatin1Char(';')) << '\n';
    }
    out << files.size() << " applications\n";
    return 0;
}
