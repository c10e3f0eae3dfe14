// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Method calls on the session bus, made by a module of their own that is loaded on the first call.
// Private: not installed, may change without notice.
//
// Linking the D-Bus libraries would make every program that uses the library load and relocate
// them and their dependencies at start, which costs a query more than its own work, for the rare
// launch of an application that is activated over the bus. The module is installed beside the
// library (<libdir>/<module directory>/) and is built from this source tree with the same Qt, so
// the structures below cross between the two as they are.
#ifndef VBUSACTIVATION_P_H
#define VBUSACTIVATION_P_H

#include <QString>
#include <QVariantList>

struct VBusCall
{
    QString service;
    QString path;
    QString interface;
    QString method;
    QVariantList arguments;
    int timeoutMs = -1;
};

struct VBusAnswer
{
    enum Kind {
        Replied,
        NoBus, // there is no session bus to call
        Error, // the bus or the callee answered with errorName
    };
    Kind kind = Error;
    QString errorName;
    QString errorMessage;
};

// The module's one entry point, looked up by this name; the number changes with the structures
// above, so that a module of another build is refused rather than misread.
#define VSERVICE_BUS_CALL_SYMBOL "vservice_bus_call_1"
extern "C" {
typedef void (*VBusCallFunction)(const VBusCall *call, VBusAnswer *answer);
}

namespace VBusActivation
{
// Makes the call through the module; false with *reason, saying which file is missing or why it
// cannot be loaded, when the module is not there.
bool call(const VBusCall &call, VBusAnswer *answer, QString *reason);
// The module's file: in the module directory beside the file holding this code (the library, or
// a program linked with its objects) unless setModuleDirectory() chose another directory.
QString modulePath();
// For programs that carry the library's objects outside its directory, such as the tests.
void setModuleDirectory(const QString &directory);
} // namespace VBusActivation

#endif
