// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Fuzzes plugin metadata: every accessor on arbitrary JSON, and the conversion of arbitrary desktop files.
#include "vpluginmetadata.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Qt's JSON reader leaks the value it replaces when an object names a key twice and the first
// value is an array or an object ({"a":{"b":1},"a":""}). The leak sits wholly inside Qt, whose
// frames carry no frame pointers, so it is known by the Qt module on its allocation stack; a leak
// of this library's own objects still starts in this library's frames and is reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

static void touchEverything(const VPluginMetaData &md)
{
    md.isValid();
    md.pluginId();
    md.name();
    md.description();
    md.iconName();
    for (const VAboutPerson &person : md.authors()) {
        person.name();
        person.emailAddress();
    }
    md.translators();
    md.otherContributors();
    md.category();
    md.copyrightText();
    md.dependencies();
    md.formFactors();
    md.isEnabledByDefault();
    md.license();
    md.version();
    md.website();
    md.mimeTypes();
    md.serviceTypes();
    md.value(QStringLiteral("X-VYN-Library"));
    VPluginMetaData::readStringList(md.rawData(), QStringLiteral("X-VYN-ServiceTypes"));
    VPluginMetaData::readTranslatedString(md.rawData(), QStringLiteral("Name"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Quiet: the warnings about bad input are expected by the thousand.
    static const bool quiet = [] {
        qputenv("QT_LOGGING_RULES", "*=false");
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        return true;
    }();
    Q_UNUSED(quiet)
    static QTemporaryDir dir;

    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject object = doc.object();
    touchEverything(VPluginMetaData(object, QStringLiteral("fuzz.so")));
    // The same object as the plugin part, where the accessors look.
    touchEverything(VPluginMetaData(QJsonObject{{QStringLiteral("VPlugin"), object}}, QStringLiteral("fuzz.so")));

    const QString path = dir.path() + QStringLiteral("/fuzz.desktop");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
        file.close();
        touchEverything(VPluginMetaData::fromDesktopFile(path, {path}));
    }
    return 0;
}
