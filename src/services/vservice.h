// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The record of one application or plugin service, parsed from a desktop entry or read from the database.
#ifndef VSERVICE_H
#define VSERVICE_H

#include "vcadraentry.h"
#include "vservice_export.h"
#include "vserviceaction.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QDataStream;
class VDesktopFile;
class VPluginName;
class VServicePrivate;

class VSERVICE_EXPORT VService : public VCadraEntry
{
public:
    typedef QExplicitlySharedDataPointer<VService> Ptr;
    typedef QList<Ptr> List;

    // One element of the merged list of service types and MIME types, with its own preference.
    struct ServiceTypePreference {
        int preference = -1;
        QString serviceType;
    };

    // How the service is started over the session bus.
    enum StartupKind {
        StartupNone = 0,
        StartupUnique = 1,
        StartupMulti = 2,
    };

    // A programmatic application: initial preference 10, allowed as default, no entry path.
    VService(const QString &name, const QString &exec, const QString &icon);
    // Parses the desktop entry file at fileName; the entry path is fileName.
    explicit VService(const QString &fileName);
    // Parses config; the entry path is entryPath, or the file's name when entryPath is empty.
    explicit VService(const VDesktopFile *config, const QString &entryPath = QString());
    // Reads the stored record at the stream's position; used by the service factory.
    VService(QDataStream &stream, int offset);
    VService(const VService &other);
    // An entry without data; menu lists use it as a separator placeholder (isSeparator() is true).
    VService();
    ~VService() override;

    VService &operator=(const VService &other) = delete;

    bool isApplication() const;
    QString type() const;
    // The command line; logs a warning for an application without one and returns an empty string.
    QString exec() const;
    QString library() const;
    QString icon() const;
    bool terminal() const;
    QString terminalOptions() const;
    bool runOnDiscreteGpu() const;
    bool substituteUid() const;
    // The user to run as: X-VYN-Username, else ADMIN_ACCOUNT, else "root".
    QString username() const;
    QString desktopEntryName() const;
    StartupKind dbusStartupType() const;
    QString path() const;
    QString workingDirectory() const;
    QString comment() const;
    QString genericName() const;
    // The untranslated GenericName; null when the file has none.
    QString untranslatedGenericName() const;
    QStringList keywords() const;
    QStringList categories() const;
    QString menuId() const;
    QStringList formFactors() const;
    bool allowAsDefault() const;
    bool allowMultipleFiles() const;
    int initialPreference() const;
    QList<VServiceAction> actions() const;
    // X-VYN-AliasFor reduced to a desktop entry name; empty when absent.
    QString aliasFor() const;

    // The names of the merged list, MIME types included, in list order.
    QStringList serviceTypes() const;
    // The names of the merged list that the MIME database knows, in list order.
    QStringList mimeTypes() const;
    // URL schemes from x-scheme-handler/ MIME types, then X-VYN-Protocols.
    QStringList supportedProtocols() const;
    // Null when absent.
    QString parentApp() const;
    // Null when absent.
    QString pluginKeyword() const;
    // X-DocPath, else DocPath; null when both are empty.
    QString docPath() const;

    bool showInCurrentDesktop() const;
    bool showOnCurrentPlatform() const;
    bool noDisplay() const;
    // False for an unknown service type.
    bool hasServiceType(const QString &serviceType) const;
    // False for a MIME type the MIME database does not know.
    bool hasMimeType(const QString &mimeType) const;

    // Where a writable copy of this service's desktop file goes.
    QString locateLocal() const;

    using VCadraEntry::property;
    // The property converted to t (0: the type a service type declares for it); invalid when absent.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QVariant property(const QString &name, QVariant::Type t) const;
#endif
    QVariant property(const QString &name, QMetaType::Type t) const;

    // A plugin name holding the library, or an error name saying why there is none.
    operator VPluginName() const;

    void setMenuId(const QString &menuId);
    void setTerminal(bool terminal);
    void setTerminalOptions(const QString &options);
    // An empty exec is ignored; otherwise the record no longer stands for its file.
    void setExec(const QString &exec);
    // An empty directory is ignored; otherwise the record no longer stands for its file.
    void setWorkingDirectory(const QString &workingDir);
    void setActions(const QList<VServiceAction> &actions);

    // A free path for a new desktop file under the writable applications directory.
    static QString newServicePath(bool showInMenu, const QString &suggestedName, QString *menuId = nullptr,
                                  const QStringList *reservedMenuIds = nullptr);

    // Every service of the database.
    static List allServices();
    // Null when no service has that entry path.
    static Ptr serviceByDesktopPath(const QString &path);
    // Null when no service has that desktop entry name.
    static Ptr serviceByDesktopName(const QString &name);
    // Null when no service has that menu id.
    static Ptr serviceByMenuId(const QString &menuId);
    // By menu id, entry path or desktop entry name, or parsed from an absolute file; null otherwise.
    static Ptr serviceByStorageId(const QString &storageId);

    // Writable access to the merged service type list, for the builder.
    QVector<ServiceTypePreference> &_v_accessServiceTypes();

private:
    Q_DECLARE_PRIVATE(VService)
    friend class VServiceFactory;
    friend class VBuildServiceFactory;
};

#endif
