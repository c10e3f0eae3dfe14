// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzzes command line splitting and quoting: no crash, and every argument survives quoting.
#include "vmacroexpander.h"
#include "vshell.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString command = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    for (const VShell::Options options : {VShell::Options(VShell::NoOptions), VShell::Options(VShell::AbortOnMeta),
                                          VShell::TildeExpand | VShell::AbortOnMeta}) {
        VShell::Errors error = VShell::NoError;
        const QStringList args = VShell::splitArgs(command, options, &error);
        if (error != VShell::NoError && !args.isEmpty())
            std::abort(); // an error always comes with an empty list
        for (const QString &arg : args) {
            VShell::Errors again = VShell::BadQuoting;
            if (VShell::splitArgs(VShell::quoteArg(arg), VShell::AbortOnMeta | VShell::TildeExpand, &again) != QStringList{arg}
                || again != VShell::NoError)
                std::abort();
        }
    }
    VShell::tildeExpand(command);
    const QHash<QChar, QString> map{{QLatin1Char('u'), QStringLiteral("%u%%")}, {QLatin1Char('%'), QStringLiteral("never")}};
    VMacroExpander::expandMacros(command, map, QLatin1Char('%'));
    return 0;
}
