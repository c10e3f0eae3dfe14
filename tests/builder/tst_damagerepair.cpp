// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// A real database damaged one way per row: the queries that meet the damage report it exactly
// once, the database is rebuilt, and the next queries answer as before the damage. Damage to
// what every query starts from is found before the first answer, which comes from the new file.
#include "vtestenvironment.h"

#include "vbuildcadra.h"
#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadraformat_p.h"
#include "vcorruptioncounter.h"
#include "vmimetypefactory.h"
#include "vmimetypetrader.h"
#include "vservice.h"
#include "vservicefactory.h"
#include "vservicegroup.h"
#include "vservicetype.h"
#include "vservicetypefactory.h"
#include "vservicetypetrader.h"

#include <QDataStream>
#include <QFileInfo>
#include <QSaveFile>
#include <QTest>

#include <functional>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
// Where the damaged fields of the intact database are.
struct Places {
    QByteArray bytes;
    int applicationType = 0; // record offsets
    int editor = 0;
    int textPlain = 0;
    int textPlainOffers = 0; // the offer position field of the text/plain record
    int applicationRun = 0;  // the offer position of the Application type

    qint32 int32At(int pos) const
    {
        QDataStream in(bytes.mid(pos, 4));
        qint32 value = 0;
        in >> value;
        return value;
    }
    // The position of the id of a section in the factory table.
    int tableSlot(VCadraFactoryId id) const
    {
        for (int pos = 4; int32At(pos) != 0; pos += VCadraFormat::FactoryTablePairSize) {
            if (int32At(pos) == id)
                return pos;
        }
        qFatal("no section %d", int(id));
    }
    int section(VCadraFactoryId id) const { return int32At(tableSlot(id) + 4); }
};

void put(QByteArray &bytes, int pos, qint32 value)
{
    QByteArray four;
    QDataStream(&four, QIODevice::WriteOnly) << value;
    bytes.replace(pos, 4, four);
}

using Damage = std::function<void(QByteArray &bytes, const Places &at)>;

quint64 inode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

QString names(const VService::List &services)
{
    QStringList list;
    for (const VService::Ptr &service : services)
        list << service->name();
    return list.join(QLatin1Char(','));
}

// What the queries answer, each through a different section.
QStringList answers()
{
    const VServiceType::Ptr application = VServiceType::serviceType(QStringLiteral("Application"));
    const VService::Ptr editor = VService::serviceByDesktopName(QStringLiteral("repair-editor"));
    const VServiceGroup::Ptr root = VServiceGroup::root();
    return {application ? application->name() : QStringLiteral("no type"),
            root ? root->relPath() : QStringLiteral("no menu"),
            names(VServiceTypeTrader::self()->query(QStringLiteral("Application"))),
            names(VServiceTypeTrader::self()->query(QStringLiteral("Repair/Plugin"))),
            names(VMimeTypeTrader::self()->query(QStringLiteral("text/plain"))),
            editor ? editor->name() : QStringLiteral("no service"),
            QString::number(VService::allServices().size())};
}
} // namespace

Q_DECLARE_METATYPE(Damage)

using Cut = std::function<QByteArray(const QByteArray &intact)>;
Q_DECLARE_METATYPE(Cut)

class tst_DamageRepair : public QObject
{
    Q_OBJECT
    QString m_path;
    Places m_at;
    QStringList m_intact;

private Q_SLOTS:
    void initTestCase()
    {
        VTest::copyTree(QFINDTESTDATA("data/damage"), VTest::dataHome());
        // Every query looks at the file again, as a later query of a real program would.
        vcadra_ms_between_checks = 0;
        VBuildCadra builder;
        QVERIFY(builder.recreate(false));
        m_path = VCadra::absoluteFilePath();
        m_intact = answers();
        QCOMPARE(m_intact.at(0), QStringLiteral("Application"));
        QCOMPARE(m_intact.at(4), QStringLiteral("Repair Editor,Repair Viewer"));

        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_at.bytes = file.readAll();
        VCadraPrivate *db = VCadraPrivate::get(VCadra::self());
        const VServiceType::Ptr application = db->serviceTypeFactory()->serviceTypeByName(QStringLiteral("Application"));
        QVERIFY(application);
        m_at.applicationType = application->offset();
        m_at.applicationRun = application->serviceOffersOffset();
        m_at.editor = VService::serviceByDesktopName(QStringLiteral("repair-editor"))->offset();
        m_at.textPlain = db->mimeTypeFactory()->entryOffset(QStringLiteral("text/plain"));
        // The MIME record: kind, path, name, then the offer position.
        QDataStream in(m_at.bytes);
        in.setVersion(VCadraFormat::StreamVersion);
        in.device()->seek(m_at.textPlain + 4);
        QString text;
        in >> text >> text;
        m_at.textPlainOffers = int(in.device()->pos());
        QVERIFY(m_at.applicationType > 0 && m_at.editor > 0 && m_at.textPlain > 0 && m_at.applicationRun >= 0);
        QCOMPARE(m_at.int32At(m_at.textPlainOffers), db->mimeTypeFactory()->serviceOffersOffset(QStringLiteral("text/plain")));
    }

    void damageIsReportedOnceAndRepaired_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::newRow("a service type record of another kind") << Damage([](QByteArray &b, const Places &at) {
            put(b, at.applicationType, TypeMimeTypeEntry);
        });
        QTest::newRow("a service record that does not parse") << Damage([](QByteArray &b, const Places &at) {
            put(b, at.editor + 4, 3); // an odd byte count is no UTF-16 path
        });
        QTest::newRow("a service record of another kind") << Damage([](QByteArray &b, const Places &at) {
            put(b, at.editor, TypeServiceType);
        });
        QTest::newRow("a MIME type record that does not parse") << Damage([](QByteArray &b, const Places &at) {
            put(b, at.textPlain + 4, 3);
        });
        QTest::newRow("a missing MIME type section") << Damage([](QByteArray &b, const Places &at) {
            put(b, at.tableSlot(FactoryMimeType), 99);
        });
        QTest::newRow("an offer list that starts with another type") << Damage([](QByteArray &b, const Places &at) {
            put(b, at.textPlainOffers, at.applicationRun);
        });
        QTest::newRow("an empty dictionary for the services") << Damage([](QByteArray &b, const Places &at) {
            put(b, at.int32At(at.section(FactoryService)), 0);
        });
        QTest::newRow("a record count that disagrees with the section") << Damage([](QByteArray &b, const Places &at) {
            const int countAt = at.int32At(at.section(FactoryService) + 8);
            put(b, countAt, at.int32At(countAt) + 1);
        });
        QTest::newRow("records placed before their section") << Damage([](QByteArray &b, const Places &at) {
            put(b, at.section(FactoryServiceType) + 4, 8);
        });
        QTest::newRow("a name dictionary that is the path dictionary") << Damage([](QByteArray &b, const Places &at) {
            const int header = at.section(FactoryService);
            put(b, header + 12, at.int32At(header + 16)); // the header: 3 common fields, then name, path, offers, menu id
        });
        QTest::newRow("a base group dictionary that is the main one") << Damage([](QByteArray &b, const Places &at) {
            put(b, at.section(FactoryServiceGroup) + 12, at.int32At(at.section(FactoryServiceGroup)));
        });
    }
    void damageIsReportedOnceAndRepaired()
    {
        QFETCH(Damage, damage);
        QByteArray bytes = m_at.bytes;
        damage(bytes, m_at);
        QSaveFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        QVERIFY(file.commit());
        VCadra::clearCaches();
        const quint64 damaged = inode(m_path);
        {
            VTest::CorruptionCounter counter;
            answers();
            QCOMPARE(counter.count(), 1);
        }
        QVERIFY(inode(m_path) != damaged);
        VTest::CorruptionCounter counter;
        QCOMPARE(answers(), m_intact);
        QCOMPARE(counter.count(), 0);
    }

    // The file changed in place, keeping its inode and modification time, as a full disk or a
    // crash leaves it: nothing but its bytes tells the damage.
    void firstQueryAnswersFromTheRepairedFile_data()
    {
        QTest::addColumn<Cut>("cut");
        QTest::addColumn<int>("reports");
        QTest::newRow("cut to half its size") << Cut([](const QByteArray &b) { return b.left(b.size() / 2); }) << 1;
        QTest::newRow("a factory table of 0xFF bytes") << Cut([](const QByteArray &b) {
            return b.left(VCadraFormat::VersionSize) + QByteArray(36, '\xff') + b.mid(VCadraFormat::VersionSize + 36);
        }) << 1;
        // Opened like a missing file: built, with nothing to report.
        QTest::newRow("cut to nothing") << Cut([](const QByteArray &) { return QByteArray(); }) << 0;
    }
    void firstQueryAnswersFromTheRepairedFile()
    {
        QFETCH(Cut, cut);
        QFETCH(int, reports);
        QSaveFile intact(m_path);
        QVERIFY(intact.open(QIODevice::WriteOnly));
        intact.write(m_at.bytes);
        QVERIFY(intact.commit());
        struct stat before;
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &before), 0);
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray damaged = cut(m_at.bytes);
        QCOMPARE(file.write(damaged), qint64(damaged.size()));
        file.close();
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(m_path).constData(), times, 0), 0);
        VCadra::clearCaches();
        VTest::CorruptionCounter counter;
        QCOMPARE(answers(), m_intact);
        QCOMPARE(counter.count(), reports);
        QVERIFY(inode(m_path) != quint64(before.st_ino));
    }
};

QTEST_GUILESS_MAIN(tst_DamageRepair)
#include "tst_damagerepair.moc"
