// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Data of VService: the desktop entry parser and the stored form of a service record.
// Private: not installed, may change without notice.
#ifndef VSERVICE_P_H
#define VSERVICE_P_H

#include "vcadraentry_p.h"
#include "vservice.h"
#include "vserviceaction.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <thread>

class VDesktopFile;
class VCadraSpanReader;

// Runs a stored part's decoding exactly once, however many threads ask. std::call_once would do,
// but it ends every first call with a futex wake-up: one system call per part of every record
// read. Two threads decoding the same record at once is rare and takes microseconds, so a
// latecomer yields until the first is done instead of sleeping on a lock.
class DecodeOnce
{
public:
    bool isDone() const
    {
        return state.load(std::memory_order_acquire) == Done;
    }

    template<typename Decode>
    void run(Decode decode)
    {
        if (state.load(std::memory_order_acquire) == Done)
            return;
        int expected = NotStarted;
        if (state.compare_exchange_strong(expected, Running, std::memory_order_acquire)) {
            decode();
            state.store(Done, std::memory_order_release);
            return;
        }
        while (state.load(std::memory_order_acquire) != Done)
            std::this_thread::yield();
    }

private:
    enum { NotStarted, Running, Done };
    std::atomic<int> state{NotStarted};
};

class VServicePrivate : public VCadraEntryPrivate
{
public:
    // A programmatic application (type "Application", preference 10).
    VServicePrivate(const QString &name, const QString &exec, const QString &icon);
    // A record to be parsed from a desktop entry file by init().
    explicit VServicePrivate(const QString &entryPath);
    // Reads the stored record; the stream is positioned just after the record's kind.
    VServicePrivate(QDataStream &in, int offset);
    // A copy of every field, including offset and deleted flag.
    explicit VServicePrivate(const VServicePrivate &other);
    ~VServicePrivate() override;

    static VServicePrivate *get(const VService *service)
    {
        return const_cast<VServicePrivate *>(service->d_func());
    }

    void save(QDataStream &out) override;
    bool isType(VCadraType t) const override;
    VCadraType cadraType() const override;
    bool isValid() const override;
    QVariant property(const QString &name) const override;
    QStringList propertyNames() const override;
    QString name() const override;
    QString storageId() const override;

    // Parses the desktop entry; the entry path must have been set. q is the record being built,
    // needed because its actions refer to a copy of it.
    void init(const VDesktopFile *config, VService *q);
    // Reads the actions named by the "Actions" key; q is the complete record except its actions.
    void parseActions(const VDesktopFile *config, VService *q);
    // The actions for the copy of the record that they refer to: the copy knows the same actions,
    // but they must not refer back to it, or the copy would hold itself and never be freed.
    static QList<VServiceAction> actionsWithoutService(QList<VServiceAction> list);
    // Reads the stored fields after the common ones; on damage the record becomes invalid.
    void load(QDataStream &in);
    // The text fields of a record, in the order they are stored.
    static constexpr int StoredTextFieldCount = 11;
    static QString VServicePrivate::*const storedTextFields[StoredTextFieldCount];
    // Reads the fields from the bytes of a record; false when they are damaged or too few.
    // Without build it only checks them, keeps the fixed-size ones and notes where the
    // properties map, the actions and each text field lie; with build it sets the others and
    // skips the map and the actions.
    struct StoredSpans {
        qint64 propertiesBegin = 0;
        qint64 propertiesEnd = 0;
        quint32 propertiesCount = 0;
        qint64 actionsBegin = 0;
        qint64 actionsEnd = 0;
        quint32 actionsCount = 0;
        qint64 textBegin[StoredTextFieldCount] = {};
    };
    bool decode(VCadraSpanReader &reader, StoredSpans &spans, bool build);
    // Keeps a copy of the size bytes of the record that decode() checked.
    void keepStoredParts(const char *bytes, qint64 size, const StoredSpans &spans);

    // A record read from the database is decoded in three parts on first use: its strings and
    // lists, its properties map, its actions. Everything reading one of them calls the
    // matching function first, and everything changing the record calls ensureDecoded() first:
    // the copy of the record that its actions refer to then shows it as it was read, as it
    // would have if the actions had been decoded with the rest. The fixed-size fields (valid,
    // terminal, allowDefault, dbusStartupType, initialPreference) and the path are read at once.
    void ensureFields() const;
    void ensureProperties() const;
    void ensureActions() const;
    void ensureDecoded() const;
    // ensureDecoded() for a change of the record: the stored bytes no longer describe it.
    void ensureDecodedForChange();
    // A text field of the record: read alone from the stored bytes until the fields are
    // decoded, since a query that prints a few fields of many services would otherwise build
    // every string and list of each.
    QString storedText(const QString &member) const;
    // The value of a name in the properties map, without decoding the map; invalid when absent.
    QVariant propertyValue(const QString &name) const;
    // The desktops of the session (XDG_CURRENT_DESKTOP), this system's own when it names none.
    static QStringList currentDesktops();
    // Whether the entry is shown on any of these desktops (OnlyShowIn, NotShowIn): what
    // VService::showInCurrentDesktop() answers for currentDesktops(), for a caller asking of
    // many services at once.
    bool shownOn(const QStringList &desktops) const;
    // The record to copy from: other with its stored parts decoded.
    static const VServicePrivate &decoded(const VServicePrivate &other);
    // The work of the ensure functions, run once each.
    void decodeStoredFields();
    void decodeStoredProperties();
    void decodeStoredActions();

    // The lookup behind VService::property(): fixed names from the fields, other names
    // converted to type (0: the type declared by a service type).
    QVariant property(const QString &name, int type) const;
    // The properties map's value as a string list (the configuration layer's conversion).
    QStringList propertyStringList(const QString &name) const;

    QStringList categories;
    QString menuId;
    QString type;
    QString serviceName;
    QString exec;
    QString icon;
    QString terminalOptions;
    QString workingDirectory;
    QString comment;
    QString library;
    int initialPreference = 1;
    QVector<VService::ServiceTypePreference> serviceTypes;
    QString desktopEntryName;
    int dbusStartupType = VService::StartupNone;
    QMap<QString, QVariant> properties;
    QStringList formFactors;
    QStringList keywords;
    QString genericName;
    QList<VServiceAction> actions;

    // The stored bytes of a record read from the database, after its path, up to the first
    // use of each part: building a record is mostly decoding them, and most records read are
    // looked at for a few fields and dropped. The bytes are the record's own copy, so that it
    // outlives the database it came from, and they never change once kept, so that any thread
    // may read them. Each part is decoded exactly once even when the record is shared between
    // threads.
    QByteArray storedParts;
    int storedPropertiesBegin = 0;
    int storedPropertiesEnd = 0;
    int storedActionsBegin = 0;
    int storedActionsEnd = 0;
    // Where each text field starts in the stored bytes, in storedTextFields' order.
    int storedTextBegin[StoredTextFieldCount] = {};
    bool lazyFields = false;
    bool lazyProperties = false;
    bool lazyActions = false;
    // The stored bytes still describe the record exactly, so save() may write them as they are:
    // a record reused by a build is mostly written back unchanged.
    std::atomic<bool> storedPartsCurrent{false};
    mutable DecodeOnce fieldsOnce;
    mutable DecodeOnce propertiesOnce;
    mutable DecodeOnce actionsOnce;
    // The record this is the data of, for records read from the database: their actions,
    // once decoded, refer to a copy of it.
    VService *q_ptr = nullptr;

    bool allowDefault : 1;
    bool terminal : 1;
    bool valid : 1;
};

// The type a service type declares for a property name (0 when none), after making sure the
// database is current. Shared by service and action property lookups.
int vservicePropertyTypeFor(const QString &name);

// The text after the last '/' and before the last '.', as desktop entry names are formed.
QString vserviceBaseName(const QString &path);

#endif
