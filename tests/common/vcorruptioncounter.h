// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Counts the corruption reports of the calling thread while it lives.
#ifndef VCORRUPTIONCOUNTER_H
#define VCORRUPTIONCOUNTER_H

#include "vcadra.h"
#include "vcadra_p.h"
#include "vmessagecapture.h"

#include <QString>
#include <QtGlobal>

namespace VTest
{
// Counts the corruption reports logged while it lives; count() gives their number.
class CorruptionCounter : public MessageCapture
{
public:
    // A thread reports once: a counter starts a fresh stretch unless told to go on.
    explicit CorruptionCounter(bool afresh = true)
        : MessageCapture(&isCorruptionReport)
    {
        if (afresh)
            VCadraPrivate::get(VCadra::self())->corruptionReported = false;
    }

private:
    static bool isCorruptionReport(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        return type == QtWarningMsg && msg.contains(QLatin1String("ERROR: VCadra database corruption!"));
    }
};
} // namespace VTest

#endif
