// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Finds and loads the session bus module on the first call, and calls through it.
#include "vbusactivation_p.h"

#include "vlocalizedstring.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>

#include <dlfcn.h>

namespace
{
const char *const domain = "vservice5";

struct Module
{
    QMutex mutex;
    QString directory; // chosen by setModuleDirectory(), or empty for the default
    QString loadedPath; // the file that function comes from
    VBusCallFunction function = nullptr;
};

Module &module()
{
    static Module m;
    return m;
}

// The directory of the file that holds this code: the library's, or a program's own when the
// program is linked with the library's objects.
QString codeDirectory()
{
    Dl_info info;
    QString file;
    if (dladdr(reinterpret_cast<const void *>(&codeDirectory), &info) != 0 && info.dli_fname && info.dli_fname[0] != '\0')
        file = QFile::decodeName(info.dli_fname);
    else
        file = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return QFileInfo(file).absolutePath();
}

QString pathIn(const QString &directory)
{
    return (directory.isEmpty() ? codeDirectory() + QLatin1String("/" VSERVICE_MODULE_SUBDIR) : directory)
        + QLatin1String("/" VSERVICE_BUS_MODULE_FILE);
}
} // namespace

QString VBusActivation::modulePath()
{
    Module &m = module();
    const QMutexLocker lock(&m.mutex);
    return pathIn(m.directory);
}

void VBusActivation::setModuleDirectory(const QString &directory)
{
    Module &m = module();
    const QMutexLocker lock(&m.mutex);
    m.directory = directory;
}

bool VBusActivation::call(const VBusCall &call, VBusAnswer *answer, QString *reason)
{
    Module &m = module();
    VBusCallFunction function;
    {
        const QMutexLocker lock(&m.mutex);
        const QString path = pathIn(m.directory);
        if (path != m.loadedPath) {
            m.function = nullptr;
            m.loadedPath.clear();
            if (!QFileInfo::exists(path)) {
                *reason = vi18nd(domain, "the session bus module %1 is missing; reinstall the library").subs(path).toString();
                return false;
            }
            // Never unloaded (QLibrary's destructor leaves it loaded): the bus connection it
            // opens lives until the process ends.
            QLibrary library(path);
            m.function = reinterpret_cast<VBusCallFunction>(library.resolve(VSERVICE_BUS_CALL_SYMBOL));
            if (!m.function) {
                *reason = vi18nd(domain, "the session bus module %1 cannot be used: %2").subs(path).subs(library.errorString()).toString();
                return false;
            }
            m.loadedPath = path;
        }
        function = m.function;
    }
    function(&call, answer);
    return true;
}
