// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Stands in for an application that is activated over the session bus: owns the bus name given
// as its argument and writes every org.freedesktop.Application call it receives, one line each,
// to $VTEST_BUS_RECORD_DIR/<name>. It ends when the bus goes away.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace
{
QString platformText(const QVariantMap &platformData)
{
    // Sorted by key, so that a line is always written the same way.
    QStringList parts;
    for (auto it = platformData.cbegin(); it != platformData.cend(); ++it)
        parts.append(it.key() + QLatin1Char('=') + it.value().toString());
    return parts.join(QLatin1Char(' '));
}
} // namespace

class ApplicationObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationObject(const QString &recordPath)
        : m_recordPath(recordPath)
    {
    }

public Q_SLOTS:
    void Activate(const QVariantMap &platformData)
    {
        record(QStringLiteral("Activate | ") + platformText(platformData));
    }
    void Open(const QStringList &uris, const QVariantMap &platformData)
    {
        record(QStringLiteral("Open ") + uris.join(QLatin1Char(' ')) + QStringLiteral(" | ") + platformText(platformData));
    }
    void ActivateAction(const QString &name, const QVariantList &parameter, const QVariantMap &platformData)
    {
        record(QStringLiteral("ActivateAction ") + name + QLatin1Char(' ') + QString::number(parameter.size())
               + QStringLiteral(" | ") + platformText(platformData));
    }

private:
    void record(const QString &line)
    {
        QFile file(m_recordPath);
        if (file.open(QIODevice::Append))
            file.write(line.toUtf8() + '\n');
    }

    QString m_recordPath;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vtestbusapp BUS-NAME\n");
        return 2;
    }
    const QString name = QString::fromLatin1(argv[1]);
    QString path = QLatin1Char('/') + name;
    path.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));

    ApplicationObject object(qEnvironmentVariable("VTEST_BUS_RECORD_DIR") + QLatin1Char('/') + name);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(path, &object, QDBusConnection::ExportAllSlots) || !bus.registerService(name)) {
        std::fprintf(stderr, "vtestbusapp: cannot own %s\n", argv[1]);
        return 1;
    }
    // Ends with the test's bus, and in any case after a minute.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (!QDBusConnection::sessionBus().isConnected())
            app.quit();
    });
    watch.start(100);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}

#include "vtestbusapp.moc"
