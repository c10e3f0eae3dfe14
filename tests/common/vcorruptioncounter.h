// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Counts the corruption reports of the calling thread while it lives.
#ifndef VCORRUPTIONCOUNTER_H
#define VCORRUPTIONCOUNTER_H

#include "vcadra.h"
#include "vcadra_p.h"

#include <QString>
#include <QtGlobal>

namespace VTest
{
// Counts the corruption reports logged while it lives.
class CorruptionCounter
{
public:
    // A thread reports once: a counter starts a fresh stretch unless told to go on.
    explicit CorruptionCounter(bool afresh = true)
    {
        if (afresh)
            VCadraPrivate::get(VCadra::self())->corruptionReported = false;
        s_count = 0;
        s_previous = qInstallMessageHandler(handler);
    }
    ~CorruptionCounter() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
    {
        if (type == QtWarningMsg && msg.contains(QLatin1String("ERROR: VCadra database corruption!"))) {
            ++s_count;
            return;
        }
        if (s_previous)
            s_previous(type, context, msg);
    }
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};
} // namespace VTest

#endif
