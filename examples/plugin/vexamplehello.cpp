// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// An example plugin of the service type VExample/Plugin; its metadata is all it offers.
#include <QObject>
#include <QtPlugin>

class VExampleHelloPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.vyn.vexample.Plugin" FILE "vexamplehello.json")
};

#include "vexamplehello.moc"
