// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The offers the builder stores: ranks from preferences and associations, MIME inheritance,
// canonical names, parent service types, the builder's desktop, and the stored order.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vcadra.h"
#include "vcadra_p.h"
#include "vmimetypefactory.h"
#include "vservicefactory.h"
#include "vserviceoffer.h"
#include "vservicetype.h"
#include "vservicetypefactory.h"

#include <QtTest>

namespace
{
// "storage id/preference/level/d" per offer, d meaning it may be the default: easy to compare.
QStringList describe(const VServiceOffer::List &offers)
{
    QStringList out;
    for (const VServiceOffer &offer : offers)
        out << QStringLiteral("%1/%2/%3%4")
                   .arg(offer.service()->storageId())
                   .arg(offer.preference())
                   .arg(offer.mimeTypeInheritanceLevel())
                   .arg(offer.allowAsDefault() ? QStringLiteral("/d") : QString());
    return out;
}

VServiceOffer::List mimeOffers(const QString &mimeType)
{
    VCadra::self()->ensureCacheValid();
    VCadraPrivate *db = VCadraPrivate::get(VCadra::self());
    const int offset = db->mimeTypeFactory()->entryOffset(mimeType);
    if (offset <= 0)
        return VServiceOffer::List();
    const int listOffset = db->mimeTypeFactory()->serviceOffersOffset(mimeType);
    return listOffset < 0 ? VServiceOffer::List() : db->serviceFactory()->offers(offset, listOffset);
}

VServiceOffer::List typeOffers(const QString &serviceType)
{
    VCadra::self()->ensureCacheValid();
    VCadraPrivate *db = VCadraPrivate::get(VCadra::self());
    const VServiceType::Ptr type = db->serviceTypeFactory()->serviceTypeByName(serviceType);
    if (!type || type->serviceOffersOffset() < 0)
        return VServiceOffer::List();
    return db->serviceFactory()->offers(type->offset(), type->serviceOffersOffset());
}

QString service(const QByteArray &extraLines)
{
    return QString::fromLatin1("[Desktop Entry]\nType=Service\nName=S\nExec=true\n" + extraLines);
}

void writeService(const QString &name, const QByteArray &lines)
{
    VTest::writeFile(VTest::dataDir(), QLatin1String("vservices5/") + name, service(lines).toUtf8());
}

void rebuild()
{
    QVERIFY(VBuildCadra().recreate(false));
    VCadra::clearCaches();
}
} // namespace

class BuildServiceFactoryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        VTest::writeFile(VTest::dataDir(), QStringLiteral("vservicetypes5/base.desktop"),
                         "[Desktop Entry]\nType=ServiceType\nX-VYN-ServiceType=VTest/Base\nName=Base\n");
        VTest::writeFile(VTest::dataDir(), QStringLiteral("vservicetypes5/derived.desktop"),
                         "[Desktop Entry]\nType=ServiceType\nX-VYN-ServiceType=VTest/Derived\nX-VYN-Derived=VTest/Base\nName=Derived\n");
        writeService(QStringLiteral("a.desktop"), "MimeType=text/plain;\nInitialPreference=5\n");
        writeService(QStringLiteral("b.desktop"), "MimeType=text/plain;\nInitialPreference=10\nAllowDefault=false\n");
        writeService(QStringLiteral("code.desktop"), "MimeType=text/plain;text/x-csrc;\nInitialPreference=3\n");
        writeService(QStringLiteral("alias.desktop"), "MimeType=application/x-pdf;\n");
        writeService(QStringLiteral("derived.desktop"), "X-VYN-ServiceTypes=VTest/Derived,VTest/Unknown\nInitialPreference=7\n");
        writeService(QStringLiteral("both.desktop"), "X-VYN-ServiceTypes=VTest/Derived,VTest/Base\nInitialPreference=2\n");
        VTest::writeFile(VTest::dataDir(), QStringLiteral("applications/elsewhere.desktop"),
                         "[Desktop Entry]\nType=Application\nName=Elsewhere\nExec=true\nOnlyShowIn=OTHER;\nMimeType=image/png;\n");
        // A type nobody knows gets no offer list, and the lists of the others do not move.
        VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"),
                         "[Added Associations]\ntext/plain=a.desktop;\n[Removed Associations]\nx-nobody/knows=a.desktop;\n");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Service type not found:.*x-nobody/knows")));
        rebuild();
    }

    void addedAssociationOutranksInitialPreference()
    {
        // A is associated by the user's file (base preference 1000); B keeps its own 10 and may
        // not be a default. The service that also lists a subtype is stored for text/plain only.
        QCOMPARE(describe(mimeOffers(QStringLiteral("text/plain"))),
                 QStringList({"a.desktop/1000/0/d", "code.desktop/3/0/d", "b.desktop/10/0"}));
    }

    void subtypeInheritsFromItsParentOnlyOnce()
    {
        // The code service lists text/plain too, so it reaches the subtype only by inheritance,
        // one step from text/plain: level 1, with text/plain's preferences and order.
        QCOMPARE(describe(mimeOffers(QStringLiteral("text/x-csrc"))),
                 QStringList({"a.desktop/1000/1/d", "code.desktop/3/1/d", "b.desktop/10/1"}));
    }

    void aliasIsStoredUnderTheCanonicalName()
    {
        QCOMPARE(describe(mimeOffers(QStringLiteral("application/pdf"))), QStringList({"alias.desktop/1/0/d"}));
    }

    void parentServiceTypeReceivesTheSameOffer()
    {
        QCOMPARE(describe(typeOffers(QStringLiteral("VTest/Derived"))), QStringList({"derived.desktop/7/0/d", "both.desktop/2/0/d"}));
        // "both" lists the parent itself too: still one offer.
        QCOMPARE(describe(typeOffers(QStringLiteral("VTest/Base"))), QStringList({"derived.desktop/7/0/d", "both.desktop/2/0/d"}));
    }

    void serviceHiddenInTheBuildersDesktopIsOnlyAnApplication()
    {
        QVERIFY(mimeOffers(QStringLiteral("image/png")).isEmpty());
        QVERIFY(describe(typeOffers(QStringLiteral("Application"))).join(QLatin1Char(' ')).contains(QLatin1String("elsewhere.desktop/")));
    }

    void defaultApplicationRaisesPreferenceButNotAboveTheAllowedOne()
    {
        VTest::writeFile(VTest::configHome(), QStringLiteral("mimeapps.list"),
                         "[Added Associations]\ntext/plain=a.desktop;\n[Default Applications]\ntext/plain=b.desktop;\n");
        rebuild();
        QCOMPARE(describe(mimeOffers(QStringLiteral("text/plain"))),
                 QStringList({"a.desktop/1000/0/d", "code.desktop/3/0/d", "b.desktop/1025/0"}));
    }
};

QTEST_GUILESS_MAIN(BuildServiceFactoryTest)
#include "tst_vbuildservicefactory.moc"
