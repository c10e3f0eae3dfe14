// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Detects whether the process runs inside an application sandbox.
#include "vsandbox.h"
#include "vsandbox_p.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

namespace
{
QMutex s_mutex;
QString &flatpakInfoPath()
{
    static QString path = QStringLiteral("/.flatpak-info");
    return path;
}
} // namespace

void VSandboxPrivate::setFlatpakInfoPath(const QString &path)
{
    QMutexLocker locker(&s_mutex);
    flatpakInfoPath() = path.isEmpty() ? QStringLiteral("/.flatpak-info") : path;
}

bool VSandbox::isFlatpak()
{
    QString path;
    {
        QMutexLocker locker(&s_mutex);
        path = flatpakInfoPath();
    }
    // Flatpak itself writes this file into every sandbox; nothing outside one has it.
    return QFileInfo::exists(path);
}

bool VSandbox::isSnap()
{
    return !qEnvironmentVariableIsEmpty("SNAP");
}

bool VSandbox::isInside()
{
    return isFlatpak() || isSnap();
}
