// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The floor for a query tool: a Qt Core program, built with the project's flags, that starts an
// application object, parses the same kind of command line and exits. bench/compare.py runs it
// beside vservice-query, so that a query's own cost shows as a ratio to what any Qt tool pays.
#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("preferred"), QStringLiteral("A MIME type."), QStringLiteral("type")});
    parser.addOption({QStringLiteral("mimetype"), QStringLiteral("A MIME type."), QStringLiteral("type")});
    parser.process(app);
    return 0;
}
