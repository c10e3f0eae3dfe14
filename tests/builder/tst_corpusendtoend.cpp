// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The real corpus installed with stand-ins for its programs: services, offers and user defaults end to end.
#include "vtestdatabase.h"
#include "vtestenvironment.h"

#include "vapplicationtrader.h"
#include "vbuildcadra.h"
#include "vcadra.h"
#include "vmimetypetrader.h"
#include "vservice.h"
#include "vservicefactory.h"
#include "vserviceoffer.h"

#include <QDataStream>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

static QString corpusDir()
{
    return QStringLiteral(VSERVICE_CORPUS_DIR);
}

// "none" installs no menu file; anything else is the XDG_MENU_PREFIX of one of the corpus's menus.
static QByteArray menuChoice()
{
    return qgetenv("VSERVICE_TEST_MENU");
}

// Every [group] of a mimeapps.list as key -> ids, read by hand: QSettings would take the '/' of
// a MIME type for a group separator.
static QHash<QString, QHash<QString, QStringList>> readAssociations(const QString &path)
{
    QHash<QString, QHash<QString, QStringList>> groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    QString group;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            groups[group].insert(line.left(eq).trimmed(), line.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts));
    }
    return groups;
}

enum class Lookup { StorageId, MenuId, DesktopPath };
Q_DECLARE_METATYPE(Lookup)

class tst_CorpusEndToEnd : public QObject
{
    Q_OBJECT

    QMimeDatabase m_mimeDb;
    // Menu id -> the service parsed straight from its installed file, for every application the
    // database should hold.
    QHash<QString, VService::Ptr> m_expected;
    // Canonical MIME type (or scheme handler) -> the shown applications that name it.
    QHash<QString, QStringList> m_handlers;
    // Menu ids whose most local file is Hidden or names a program that is not installed.
    QSet<QString> m_dropped;
    // The user's mimeapps.list, group -> MIME type -> ids.
    QHash<QString, QHash<QString, QStringList>> m_associations;

    QString applicationsDir() const { return VTest::dataDir() + QLatin1String("/applications/"); }

    // The name offers are stored under; empty for a name that is neither a known MIME type nor a
    // scheme handler.
    QString canonicalName(const QString &name) const
    {
        const QMimeType type = m_mimeDb.mimeTypeForName(name);
        if (type.isValid())
            return type.name();
        return name.startsWith(QLatin1String("x-scheme-handler/")) ? name : QString();
    }

    // Whether the user's file takes id out of type's offers; the key is used as written.
    bool isRemoved(const QString &type, const QString &id) const
    {
        return m_associations.value(QStringLiteral("Removed Associations")).value(type).contains(id);
    }

    // True when the service names another type that type descends from, and the user did not
    // remove it from that one: the build then leaves the direct offer out and the service
    // arrives through inheritance instead.
    bool namesAncestorOf(const VService::Ptr &service, const QString &type) const
    {
        const QMimeType mime = m_mimeDb.mimeTypeForName(type);
        if (!mime.isValid())
            return false;
        for (const QString &other : service->serviceTypes()) {
            if (other != type && mime.inherits(other) && canonicalName(other) != mime.name()
                && !isRemoved(canonicalName(other), service->storageId()))
                return true;
        }
        return false;
    }

    static QStringList storageIds(const VService::List &services)
    {
        QStringList ids;
        for (const VService::Ptr &service : services)
            ids << service->storageId();
        return ids;
    }

    // The stand-ins and the copy with absolute program paths pointed at them; false with a reason.
    bool installCorpus(QString *reason)
    {
        const QString copy = VTest::path("corpus");
        const QString bin = VTest::path("bin");
        QProcess stub;
        stub.setProcessChannelMode(QProcess::MergedChannels);
        stub.start(QStringLiteral("python3"), {corpusDir() + QLatin1String("/stub-programs"), QStringLiteral("--rewrite-absolute"), copy,
                                               bin, corpusDir() + QLatin1String("/real")});
        if (!stub.waitForFinished(120000) || stub.exitStatus() != QProcess::NormalExit || stub.exitCode() != 0) {
            *reason = QLatin1String("stub-programs failed: ") + QString::fromLocal8Bit(stub.readAll());
            return false;
        }
        // The copy's trees become the first data and configuration directories, which are empty
        // until now; renaming keeps the file times stub-programs preserved.
        for (const char *sub : {"applications", "desktop-directories"}) {
            const QString from = copy + QLatin1String("/share/") + QLatin1String(sub);
            if (!QDir().rename(from, VTest::dataDir() + QLatin1Char('/') + QLatin1String(sub))) {
                *reason = QLatin1String("cannot move ") + from;
                return false;
            }
        }
        if (menuChoice() != "none") {
            if (!QDir().rename(copy + QLatin1String("/etc/xdg/menus"), VTest::configDir() + QLatin1String("/menus"))) {
                *reason = QStringLiteral("cannot move the menu files");
                return false;
            }
            qputenv("XDG_MENU_PREFIX", menuChoice());
        }
        const QString userAssociations = VTest::configHome() + QLatin1String("/mimeapps.list");
        if (!QFile::copy(corpusDir() + QLatin1String("/real/config/mimeapps.list"), userAssociations)) {
            *reason = QStringLiteral("cannot copy mimeapps.list");
            return false;
        }
        QFile::setPermissions(userAssociations, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));

        // Entries that must stay out, next to the corpus: the corpus itself has none, as the
        // stand-ins satisfy every TryExec it has.
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Dropped\nExec=true\nMimeType=text/plain;image/png;\n";
        VTest::writeFile(VTest::dataHome(), QStringLiteral("applications/abiword.desktop"), entry + "Hidden=true\n");
        VTest::writeFile(applicationsDir(), QStringLiteral("e2e/hidden.desktop"), entry + "Hidden=true\n");
        VTest::writeFile(applicationsDir(), QStringLiteral("e2e-notinstalled.desktop"), entry + "TryExec=vservice-e2e-not-installed\n");
        m_dropped = {QStringLiteral("abiword.desktop"), QStringLiteral("e2e-hidden.desktop"), QStringLiteral("e2e-notinstalled.desktop")};
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo::exists(corpusDir() + QLatin1String("/real/share/applications")))
            QSKIP("the shared corpus is not available");
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            QSKIP("python3 is needed to make stand-ins for the corpus's programs");
        QVERIFY2(!menuChoice().isEmpty(), "run through ctest, which sets VSERVICE_TEST_MENU");
        // Another desktop than the environment's TEST, which hides every OnlyShowIn entry.
        if (!qEnvironmentVariableIsEmpty("VSERVICE_TEST_DESKTOP"))
            qputenv("XDG_CURRENT_DESKTOP", qgetenv("VSERVICE_TEST_DESKTOP"));
        QString reason;
        QVERIFY2(installCorpus(&reason), qPrintable(reason));

        // The most local file of a menu id decides, as for any installed entry.
        int fileCount = 0;
        QSet<QString> seen;
        for (const QString &dir : {VTest::dataHome() + QLatin1String("/applications/"), applicationsDir()}) {
            QDirIterator files(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                QString id = path.mid(dir.size());
                id.replace(QLatin1Char('/'), QLatin1Char('-'));
                if (dir == applicationsDir() && !id.startsWith(QLatin1String("e2e-")))
                    ++fileCount;
                if (seen.contains(id))
                    continue;
                seen.insert(id);
                const VService::Ptr service(new VService(path));
                if (service->isValid() && !service->isDeleted() && service->isApplication())
                    m_expected.insert(id, service);
                else
                    QVERIFY2(m_dropped.contains(id), qPrintable(id + QLatin1String(" is not a valid application")));
            }
        }
        for (const QString &id : qAsConst(m_dropped))
            QVERIFY2(!m_expected.contains(id), qPrintable(id));
        QCOMPARE(fileCount, 467);
        // With the stand-ins every TryExec of the corpus is satisfied: only the entry the user's
        // Hidden copy shadows stays out. Without them most of the 87 entries with a TryExec would be.
        QCOMPARE(m_expected.size(), fileCount - 1);

        for (auto it = m_expected.cbegin(); it != m_expected.cend(); ++it) {
            // A service hidden in this desktop is offered only as an application, for no MIME type.
            if (!it.value()->showInCurrentDesktop())
                continue;
            for (const QString &name : it.value()->mimeTypes()) {
                const QString type = canonicalName(name);
                if (!type.isEmpty() && !m_handlers.value(type).contains(it.key()))
                    m_handlers[type] << it.key();
            }
        }
        QVERIFY(m_handlers.size() > 300);

        m_associations = readAssociations(VTest::configHome() + QLatin1String("/mimeapps.list"));
        QVERIFY(m_associations.value(QStringLiteral("Default Applications")).size() > 20);

        qInfo("%d desktop files, %d applications, %d MIME types and scheme handlers named by shown ones", fileCount,
              int(m_expected.size()), int(m_handlers.size()));
        VBuildCadra builder;
        QVERIFY2(builder.recreate(false), qPrintable(builder.errorString()));
    }

    void buildsUnderAnyHashSeedWriteTheSameBytes()
    {
        QByteArray first;
        for (const char *seed : {"1", "2"}) {
            QProcess build;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_HASH_SEED"), QLatin1String(seed));
            env.insert(QStringLiteral("VYNCADRA"), VTest::path("seeded"));
            build.setProcessEnvironment(env);
            build.setProcessChannelMode(QProcess::MergedChannels);
            build.start(QStringLiteral(VBUILDCADRA5_EXE), {QStringLiteral("--noincremental")});
            QVERIFY(build.waitForFinished(120000));
            QVERIFY2(build.exitStatus() == QProcess::NormalExit && build.exitCode() == 0, build.readAll().constData());
            QFile file(VTest::path("seeded"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray raw = file.readAll();
            QVERIFY(VTest::buildTimeOffset(raw) > 0);
            const QByteArray bytes = VTest::withoutBuildTime(raw);
            if (first.isEmpty())
                first = bytes;
            else
                QVERIFY(bytes == first);
        }
        QVERIFY(first.size() > 100000);
    }

    // One answer per rule of ranking, as a user meets it.
    void rankingOnTheCorpus_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("position"); // of the id's offer among the type's offers
        QTest::addColumn<int>("level");

        QTest::newRow("an Office macro format opens in the suite that lists its parent")
            << "application/vnd.ms-excel.sheet.macroEnabled.12" << "libreoffice-calc.desktop" << 0 << 1;
        QTest::newRow("the archive manager, default of the zip type two levels up, comes later")
            << "application/vnd.ms-excel.sheet.macroEnabled.12" << "org.gnome.FileRoller.desktop" << -1 << 2;
        QTest::newRow("a subtype's own default is not overruled by its parent's")
            << "text/x-csrc" << "geany.desktop" << 0 << 0;
        QTest::newRow("an application removed from text/plain keeps the subtypes it lists")
            << "application/rtf" << "libreoffice-writer.desktop" << -1 << 0;
    }

    void rankingOnTheCorpus()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, id);
        QFETCH(int, position);
        QFETCH(int, level);

        const VServiceOffer::List offers = VServiceFactory::mimeTypeOffers(mimeType);
        const auto it = std::find_if(offers.cbegin(), offers.cend(), [&](const VServiceOffer &o) { return o.service()->storageId() == id; });
        QVERIFY2(it != offers.cend(), qPrintable(id));
        if (position >= 0)
            QCOMPARE(int(it - offers.cbegin()), position);
        QCOMPARE(it->mimeTypeInheritanceLevel(), level);
    }

    void everyApplicationIsFindable_data()
    {
        QTest::addColumn<Lookup>("lookup");
        QTest::newRow("by storage id, which is the menu id") << Lookup::StorageId;
        QTest::newRow("by menu id") << Lookup::MenuId;
        QTest::newRow("by the path of its desktop file") << Lookup::DesktopPath;
    }

    void everyApplicationIsFindable()
    {
        QFETCH(Lookup, lookup);
        QStringList problems;
        for (auto it = m_expected.cbegin(); it != m_expected.cend(); ++it) {
            const VService::Ptr &parsed = it.value();
            VService::Ptr found;
            switch (lookup) {
            case Lookup::StorageId:
                found = VService::serviceByStorageId(it.key());
                break;
            case Lookup::MenuId:
                found = VService::serviceByMenuId(it.key());
                break;
            case Lookup::DesktopPath:
                found = VService::serviceByDesktopPath(parsed->entryPath());
                break;
            }
            if (!found) {
                problems << it.key() + QLatin1String(": not found");
                continue;
            }
            // A service read from the database has an offset; a freshly parsed stand-in has none.
            if (found->offset() <= 0)
                problems << it.key() + QLatin1String(": not from the database");
            if (found->menuId() != it.key() || found->storageId() != it.key())
                problems << it.key() + QLatin1String(": menu id ") + found->menuId() + QLatin1String(", storage id ") + found->storageId();
            if (found->entryPath() != parsed->entryPath())
                problems << it.key() + QLatin1String(": path ") + found->entryPath();
            if (found->name() != parsed->name() || found->exec() != parsed->exec() || found->icon() != parsed->icon())
                problems << it.key() + QLatin1String(": name, exec or icon differ");
            if (found->mimeTypes() != parsed->mimeTypes() || found->categories() != parsed->categories())
                problems << it.key() + QLatin1String(": MIME types or categories differ");
            if (found->showInCurrentDesktop() != parsed->showInCurrentDesktop() || found->noDisplay() != parsed->noDisplay())
                problems << it.key() + QLatin1String(": desktop filters differ");
        }
        problems.sort();
        QCOMPARE(problems, QStringList());
    }

    // The expectations above lean on showInCurrentDesktop(); here it is held against the keys.
    void desktopFilterFollowsOnlyShowInAndNotShowIn()
    {
        const QStringList desktops = QString::fromLatin1(qgetenv("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        QVERIFY(!desktops.isEmpty());
        const auto listsAny = [&](const QVariant &value) {
            const QStringList listed = value.toString().split(QLatin1Char(';'));
            return std::any_of(desktops.cbegin(), desktops.cend(), [&](const QString &d) { return listed.contains(d); });
        };
        QStringList problems;
        int hidden = 0;
        for (auto it = m_expected.cbegin(); it != m_expected.cend(); ++it) {
            // No service type declares these keys, so they are asked for by type.
            const QVariant only = it.value()->property(QStringLiteral("OnlyShowIn"), QMetaType::QString);
            const QVariant notIn = it.value()->property(QStringLiteral("NotShowIn"), QMetaType::QString);
            const bool shown = only.isValid() ? listsAny(only) : !(notIn.isValid() && listsAny(notIn));
            hidden += shown ? 0 : 1;
            if (it.value()->showInCurrentDesktop() != shown)
                problems << it.key();
        }
        QVERIFY(hidden > 0);
        problems.sort();
        QCOMPARE(problems, QStringList());
    }

    void droppedEntriesStayOut_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("a user's Hidden copy hides the system's entry") << QStringLiteral("abiword.desktop");
        QTest::newRow("a Hidden entry in a subdirectory") << QStringLiteral("e2e-hidden.desktop");
        QTest::newRow("an entry whose TryExec program is missing") << QStringLiteral("e2e-notinstalled.desktop");
    }

    void droppedEntriesStayOut()
    {
        QFETCH(QString, id);
        QVERIFY(!VService::serviceByMenuId(id));
        QVERIFY(!VService::serviceByStorageId(id));
        for (const QString &type : {QStringLiteral("text/plain"), QStringLiteral("image/png")}) {
            for (const VServiceOffer &offer : VServiceFactory::mimeTypeOffers(type))
                QVERIFY2(offer.service()->storageId() != id, qPrintable(type));
        }
    }

    void databaseHoldsExactlyTheValidApplications()
    {
        QStringList stored = storageIds(VService::allServices());
        QStringList expected = m_expected.keys();
        stored.sort();
        expected.sort();
        QCOMPARE(stored, expected);
    }

    void everyNamedTypeHasItsHandlersInRankedOrder()
    {
        QStringList problems;
        int checkedDirect = 0;
        for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it) {
            const QString &type = it.key();
            const VServiceOffer::List offers = VServiceFactory::mimeTypeOffers(type);
            if (offers.isEmpty()) {
                problems << type + QLatin1String(": no offers");
                continue;
            }
            for (int i = 1; i < offers.size(); ++i) {
                const VServiceOffer &above = offers.at(i - 1);
                const VServiceOffer &offer = offers.at(i);
                if (offer < above)
                    problems << type + QLatin1String(": offer ") + QString::number(i) + QLatin1String(" ranks before the one above it");
                // Every application of the corpus lies in one data directory: equal offers go by
                // desktop file id.
                else if (!(above < offer) && offer.service() && above.service()
                         && offer.service()->storageId() < above.service()->storageId())
                    problems << type + QLatin1String(": ") + offer.service()->storageId() + QLatin1String(" after the equal offer ")
                            + above.service()->storageId();
            }
            QHash<QString, VServiceOffer> offerOf;
            for (const VServiceOffer &offer : offers) {
                if (!offer.service()) {
                    problems << type + QLatin1String(": an offer without a service");
                    continue;
                }
                if (offerOf.contains(offer.service()->storageId()))
                    problems << type + QLatin1String(": ") + offer.service()->storageId() + QLatin1String(" offered twice");
                offerOf.insert(offer.service()->storageId(), offer);
            }
            const QStringList ancestors = m_mimeDb.mimeTypeForName(type).allAncestors();
            for (const QString &id : it.value()) {
                const VService::Ptr &service = m_expected.value(id);
                if (isRemoved(type, id)) {
                    if (offerOf.contains(id))
                        problems << type + QLatin1String(": ") + id + QLatin1String(" is offered although the user removed it");
                    continue;
                }
                if (namesAncestorOf(service, type)) {
                    // It arrives through a parent type, unless the user removed it on the way.
                    bool removedOnTheWay = false;
                    for (const QString &ancestor : ancestors)
                        removedOnTheWay = removedOnTheWay || isRemoved(ancestor, id);
                    if (!removedOnTheWay && !offerOf.contains(id))
                        problems << type + QLatin1String(": ") + id + QLatin1String(" not inherited from a parent type it names");
                    continue;
                }
                ++checkedDirect;
                if (!offerOf.contains(id))
                    problems << type + QLatin1String(": ") + id + QLatin1String(" not offered");
                else if (offerOf.value(id).mimeTypeInheritanceLevel() != 0)
                    problems << type + QLatin1String(": ") + id + QLatin1String(" offered at level ")
                            + QString::number(offerOf.value(id).mimeTypeInheritanceLevel()) + QLatin1String(" although it names the type");
                else if (offerOf.value(id).allowAsDefault() != service->allowAsDefault())
                    problems << type + QLatin1String(": ") + id + QLatin1String(" has the wrong allow-as-default flag");
            }
        }
        QVERIFY(checkedDirect > 1000);
        problems.sort();
        QCOMPARE(problems, QStringList());
    }

    // Over every type of the MIME database, named by an application or not: what a parent type
    // offers reaches each subtype, through the nearest parent (the level counts the steps to the
    // nearest ancestor that offers it), with the best preference of that distance; an offer of
    // a lower level stands as it is.
    void inheritedOffersReachEverySubtype()
    {
        QHash<QString, QHash<QString, VServiceOffer>> cache;
        const auto offersOf = [&](const QString &type) -> const QHash<QString, VServiceOffer> & {
            auto it = cache.find(type);
            if (it == cache.end()) {
                it = cache.insert(type, {});
                for (const VServiceOffer &offer : VServiceFactory::mimeTypeOffers(type))
                    it->insert(offer.service()->storageId(), offer);
            }
            return *it;
        };

        QStringList problems;
        int inherited = 0;
        int farther = 0; // inherited offers whose level is above 1
        for (const QMimeType &type : m_mimeDb.allMimeTypes()) {
            const QHash<QString, VServiceOffer> own = offersOf(type.name());
            // Service -> (the level through the nearest parent, the best preference at that level).
            QHash<QString, QPair<int, int>> nearest;
            for (const QString &parentName : type.parentMimeTypes()) {
                const QString parent = canonicalName(parentName);
                const QHash<QString, VServiceOffer> parentOffers = offersOf(parent);
                for (auto it = parentOffers.cbegin(); it != parentOffers.cend(); ++it) {
                    if (isRemoved(type.name(), it.key()))
                        continue;
                    const QPair<int, int> here(it.value().mimeTypeInheritanceLevel() + 1, it.value().preference());
                    const auto known = nearest.find(it.key());
                    if (known == nearest.end() || here.first < known->first)
                        nearest.insert(it.key(), here);
                    else if (here.first == known->first)
                        known->second = std::max(known->second, here.second);
                }
            }
            for (auto it = nearest.cbegin(); it != nearest.cend(); ++it) {
                ++inherited;
                const QString what = type.name() + QLatin1String(": ") + it.key();
                if (!own.contains(it.key())) {
                    problems << what + QLatin1String(" not inherited");
                    continue;
                }
                const VServiceOffer offer = own.value(it.key());
                if (offer.mimeTypeInheritanceLevel() == 0)
                    continue;
                farther += offer.mimeTypeInheritanceLevel() > 1 ? 1 : 0;
                if (offer.mimeTypeInheritanceLevel() != it.value().first)
                    problems << what + QLatin1String(" at level ") + QString::number(offer.mimeTypeInheritanceLevel())
                            + QLatin1String(" instead of ") + QString::number(it.value().first);
                else if (offer.preference() != it.value().second)
                    problems << what + QLatin1String(" at preference ") + QString::number(offer.preference())
                            + QLatin1String(" instead of ") + QString::number(it.value().second);
            }
            for (auto it = own.cbegin(); it != own.cend(); ++it) {
                if (it.value().mimeTypeInheritanceLevel() > 0 && !nearest.contains(it.key()))
                    problems << type.name() + QLatin1String(": ") + it.key() + QLatin1String(" at level ")
                            + QString::number(it.value().mimeTypeInheritanceLevel()) + QLatin1String(" but no parent offers it");
            }
        }
        QVERIFY(inherited > 1000);
        QVERIFY(farther > 100);
        problems.sort();
        QCOMPARE(problems, QStringList());
    }

    void traderAnswersTheShownOffersInStoredOrder()
    {
        QStringList problems;
        for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it) {
            const QString &type = it.key();
            QStringList shown;
            for (const VServiceOffer &offer : VServiceFactory::mimeTypeOffers(type)) {
                const QString id = offer.service()->storageId();
                // Judged by the file as parsed here, not by the stored copy.
                if (m_expected.contains(id) && m_expected.value(id)->showInCurrentDesktop())
                    shown << id;
            }
            const QStringList answered = storageIds(VMimeTypeTrader::self()->query(type));
            if (answered != shown) {
                problems << type + QLatin1String(": trader answers ") + answered.join(QLatin1Char(',')) + QLatin1String(" instead of ")
                        + shown.join(QLatin1Char(','));
                continue;
            }
            for (const QString &id : it.value()) {
                if (!isRemoved(type, id) && !answered.contains(id) && !namesAncestorOf(m_expected.value(id), type))
                    problems << type + QLatin1String(": trader leaves out ") + id;
            }
            // The preferred service is the first shown offer when that one may be a default.
            const VService::Ptr preferred = VMimeTypeTrader::self()->preferredService(type);
            const QString preferredId = preferred ? preferred->storageId() : QString();
            const bool firstMayBeDefault = !answered.isEmpty() && m_expected.value(answered.first())->allowAsDefault();
            if (preferredId != (firstMayBeDefault ? answered.first() : QString()))
                problems << type + QLatin1String(": trader prefers ") + preferredId;
        }
        problems.sort();
        QCOMPARE(problems, QStringList());
    }

    void userDefaultsAreRespected_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("shown"); // whether the expected application is shown in this desktop

        const QHash<QString, QStringList> defaults = m_associations.value(QStringLiteral("Default Applications"));
        QStringList keys = defaults.keys();
        keys.sort();
        int rows = 0;
        for (const QString &key : keys) {
            if (canonicalName(key).isEmpty())
                continue; // the build skips a type the MIME database does not know
            // Ids that are not installed use up no preference step: the first installed one wins.
            QString expected;
            for (const QString &id : defaults.value(key)) {
                if (m_expected.contains(id)) {
                    expected = id;
                    break;
                }
            }
            if (expected.isEmpty() || !m_expected.value(expected)->allowAsDefault())
                continue;
            const bool shown = m_expected.value(expected)->showInCurrentDesktop();
            const QByteArray row = key.toUtf8() + " opens with " + expected.toUtf8() + (shown ? "" : " although it is hidden here");
            QTest::newRow(row.constData()) << key << expected << shown;
            ++rows;
        }
        QVERIFY(rows > 20);
    }

    void userDefaultsAreRespected()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, expected);
        QFETCH(bool, shown);

        // The application trader does not apply the desktop filter: the user's choice stands.
        const VService::Ptr preferred = VApplicationTrader::preferredService(mimeType);
        QVERIFY(preferred);
        QCOMPARE(preferred->storageId(), expected);

        const VServiceOffer::List offers = VServiceFactory::mimeTypeOffers(mimeType);
        QVERIFY(!offers.isEmpty());
        QCOMPARE(offers.first().service()->storageId(), expected);
        QCOMPARE(offers.first().mimeTypeInheritanceLevel(), 0);
        // The user's own file is read with base preference 1000; a default gets 25 more.
        QCOMPARE(offers.first().preference(), 1025);

        const VService::Ptr traded = VMimeTypeTrader::self()->preferredService(mimeType);
        if (shown) {
            QVERIFY(traded);
            QCOMPARE(traded->storageId(), expected);
        } else {
            QVERIFY(!traded || traded->storageId() != expected);
        }
    }

    void userAssociationsAddOffersAtTheirPreference_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("preference");

        const QHash<QString, QStringList> added = m_associations.value(QStringLiteral("Added Associations"));
        const QHash<QString, QStringList> defaults = m_associations.value(QStringLiteral("Default Applications"));
        QStringList keys = added.keys();
        keys.sort();
        for (const QString &key : keys) {
            const QString type = canonicalName(key);
            if (type.isEmpty())
                continue;
            int preference = 1000;
            for (const QString &id : added.value(key)) {
                if (!m_expected.contains(id))
                    continue;
                // A default or a desktop file of its own can raise the offer above the association's step.
                if (!defaults.value(key).contains(id) && m_expected.value(id)->initialPreference() < preference
                    && !defaults.value(type).contains(id)) {
                    const QByteArray row = key.toUtf8() + " offers " + id.toUtf8() + " at " + QByteArray::number(preference);
                    QTest::newRow(row.constData()) << type << id << preference;
                }
                --preference;
            }
        }
    }

    void userAssociationsAddOffersAtTheirPreference()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, id);
        QFETCH(int, preference);

        const VServiceOffer::List offers = VServiceFactory::mimeTypeOffers(mimeType);
        const auto offer = std::find_if(offers.cbegin(), offers.cend(), [&](const VServiceOffer &o) {
            return o.service()->storageId() == id;
        });
        QVERIFY(offer != offers.cend());
        // What a parent type passes down, a default there included, does not change it.
        QCOMPARE(offer->preference(), preference);
        QCOMPARE(offer->mimeTypeInheritanceLevel(), 0);
    }

    // A database per language, whose names follow the desktop entry rules of the environment's
    // messages locale.
    void namesFollowTheMessagesLocale_data()
    {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Portuguese is not taken for Brazilian")
            << QByteArray("pt.UTF-8") << "thunar.desktop" << QStringLiteral("Gestor de ficheiros Thunar");
        QTest::newRow("Brazilian Portuguese") << QByteArray("pt_BR.UTF-8") << "thunar.desktop" << QStringLiteral("Gerenciador de arquivos Thunar");
        QTest::newRow("a modifier finds its language's script") << QByteArray("sr_RS.UTF-8@latin") << "yelp.desktop" << QStringLiteral("Pomoć");
    }

    void namesFollowTheMessagesLocale()
    {
        QFETCH(QByteArray, lang);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        const QString before = VCadra::absoluteFilePath();
        qputenv("LANG", lang);
        VCadra::clearCaches();
        const QString path = VCadra::absoluteFilePath();
        const VService::Ptr service = VService::serviceByStorageId(id);
        const QString language = VCadra::self()->language();
        qputenv("LANG", "C");
        VCadra::clearCaches();
        QVERIFY(path != before);
        QVERIFY(QFile::exists(path));
        QVERIFY(service);
        QCOMPARE(service->name(), expected);
        // The language key of the name and of the header: the locale as written, without its encoding.
        QByteArray key = lang;
        key.replace(".UTF-8", "");
        QCOMPARE(language, QString::fromLatin1(key));
        QVERIFY2(path.contains(QLatin1String("/vcadra5_") + language + QLatin1Char('_')), qPrintable(path));
    }

    // Two sessions of one user each keep their own database: building one's leaves the other's
    // alone, and each stays current for its own session.
    void eachSessionKeepsItsOwnDatabase()
    {
        struct Session {
            QByteArray desktop;
            QByteArray menuPrefix;
            QString path;
        };
        Session sessions[] = {{"GNOME", "gnome-", QString()}, {"XFCE", "xfce-", QString()}};
        const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
        const QByteArray prefix = qgetenv("XDG_MENU_PREFIX");
        const auto run = [&](const Session &session, const QString &program, const QStringList &args) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QString::fromLatin1(session.desktop));
            env.insert(QStringLiteral("XDG_MENU_PREFIX"), QString::fromLatin1(session.menuPrefix));
            process.setProcessEnvironment(env);
            process.start(program, args);
            return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        };
        for (Session &session : sessions) {
            qputenv("XDG_CURRENT_DESKTOP", session.desktop);
            qputenv("XDG_MENU_PREFIX", session.menuPrefix);
            session.path = VCadra::absoluteFilePath();
        }
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        qputenv("XDG_MENU_PREFIX", prefix);
        QVERIFY(sessions[0].path != sessions[1].path);

        QCOMPARE(run(sessions[0], QStringLiteral(VBUILDCADRA5_EXE), {QStringLiteral("--noincremental")}), 0);
        const QFileInfo first(sessions[0].path);
        QVERIFY(first.exists());
        const QDateTime firstBuilt = first.lastModified();
        QCOMPARE(run(sessions[1], QStringLiteral(VBUILDCADRA5_EXE), {QStringLiteral("--noincremental")}), 0);
        QVERIFY(QFileInfo::exists(sessions[1].path));
        // The first session's queries find their database current: it is not built again.
        QTest::qWait(20);
        QCOMPARE(run(sessions[0], QStringLiteral(VSERVICE_QUERY_EXE), {QStringLiteral("--offers"), QStringLiteral("text/plain")}), 0);
        QCOMPARE(QFileInfo(sessions[0].path).lastModified(), firstBuilt);
        QFile::remove(sessions[0].path);
        QFile::remove(sessions[1].path);
    }

    // Last, as it changes the installed files: the system data directory's own mimeapps.list
    // removes associations of its desktop files, but not of the user's.
    void dataDirectoryAssociationsStayInTheirScope()
    {
        const QString userApp = VTest::writeFile(VTest::dataHome(), QStringLiteral("applications/e2e-user-editor.desktop"),
                                                 "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\nMimeType=text/plain;\n");
        const QString systemList = VTest::writeFile(applicationsDir(), QStringLiteral("mimeapps.list"),
                                                    "[Removed Associations]\ntext/plain=e2e-user-editor.desktop;l3afpad.desktop;\n");
        VBuildCadra builder;
        QVERIFY2(builder.recreate(false), qPrintable(builder.errorString()));
        VCadra::clearCaches();
        const auto offeredFor = [](const char *type) {
            QStringList ids;
            for (const VServiceOffer &offer : VServiceFactory::mimeTypeOffers(QLatin1String(type)))
                ids << offer.service()->storageId();
            return ids;
        };
        const QStringList plain = offeredFor("text/plain");
        const QStringList log = offeredFor("text/x-log");
        QFile::remove(userApp);
        QFile::remove(systemList);
        QVERIFY(plain.contains(QStringLiteral("e2e-user-editor.desktop")));
        QVERIFY(!plain.contains(QStringLiteral("l3afpad.desktop")));
        QVERIFY(!log.contains(QStringLiteral("l3afpad.desktop")));
        QVERIFY(plain.contains(QStringLiteral("org.gnome.gedit.desktop")));
    }
};

QTEST_GUILESS_MAIN(tst_CorpusEndToEnd)
#include "tst_corpusendtoend.moc"
