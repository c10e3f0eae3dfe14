// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The values the database stores as Qt 5 streams them at version 15, whichever Qt writes them.
#include "vtestenvironment.h"
#include "vtestvariant.h"

#include "vcadraformat_p.h"
#include "vcadrastream_p.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

namespace
{
QDataStream &configured(QDataStream &out)
{
    out.setVersion(VCadraFormat::StreamVersion);
    return out;
}

QByteArray written(const QVariant &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    VCadraStream::writeVariant(configured(out), value);
    return bytes;
}

// The expected bytes, by row name: one "name<TAB>hex" line each, written by Qt 5's operators.
QHash<QString, QByteArray> expectedBytes()
{
    QHash<QString, QByteArray> rows;
    QFile file(QFINDTESTDATA("data/stream/qt5-values.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int tab = line.indexOf('\t');
        if (tab > 0)
            rows.insert(QString::fromUtf8(line.left(tab)), QByteArray::fromHex(line.mid(tab + 1)));
    }
    return rows;
}
} // namespace

class tst_VCadraStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesAreWrittenAsQt5WritesThem_data()
    {
        QTest::addColumn<QVariant>("value");
        // Qt 5 wrote a hash in the order of its buckets, which changes from run to run: the
        // writer's order for it is its own, and only the writer is compared.
        QTest::addColumn<bool>("qt5OperatorComparable");

        const QVariantMap map{{QStringLiteral("Alpha"), 1}, {QStringLiteral("beta"), QStringLiteral("b")},
                              {QStringLiteral("Gamma"), true}, {QStringLiteral("X-Empty"), QString()}};
        QTest::newRow("a map, from its largest key down") << QVariant(map) << true;
        QTest::newRow("an empty map") << QVariant(QVariantMap()) << true;
        QTest::newRow("a map inside a list") << QVariant(QVariantList{map, 7, QStringLiteral("x")}) << true;
        QTest::newRow("a map inside a map")
            << QVariant(QVariantMap{{QStringLiteral("inner"), map}, {QStringLiteral("after"), 2}}) << true;
        QVariantHash hash;
        for (const QString &key : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")})
            hash.insert(key, int(key.size()));
        QTest::newRow("a hash, ordered like a map") << QVariant(hash) << false;
        QTest::newRow("a string list") << QVariant(QStringList{QStringLiteral("a"), QString(), QStringLiteral("")}) << true;
        QTest::newRow("a null string") << QVariant(QString()) << true;
        QTest::newRow("an empty string") << QVariant(QStringLiteral("")) << true;
        QTest::newRow("a string beyond Latin-1") << QVariant(QStringLiteral("\u00e9cran \u65e5\u672c \U0001F600")) << true;
        QTest::newRow("a null byte array") << QVariant(QByteArray()) << true;
        QTest::newRow("an empty byte array") << QVariant(QByteArray("")) << true;
        QTest::newRow("a byte array") << QVariant(QByteArray("\x00\x01 text", 7)) << true;
        QTest::newRow("an invalid value") << QVariant() << true;
        QTest::newRow("a null int") << nullVariant(QMetaType::Int) << true;
        QTest::newRow("a null string list") << nullVariant(QMetaType::QStringList) << true;
        QTest::newRow("a bool") << QVariant(true) << true;
        QTest::newRow("an int") << QVariant(-5) << true;
        QTest::newRow("a 64-bit integer") << QVariant(qlonglong(-9000000000LL)) << true;
        QTest::newRow("a double") << QVariant(2.75) << true;
        QTest::newRow("a URL") << QVariant(QUrl(QStringLiteral("https://example.org/a b?q=1"))) << true;
        QTest::newRow("a date") << QVariant(QDate(2026, 2, 28)) << true;
        QTest::newRow("an invalid date") << QVariant(QDate()) << true;
        QTest::newRow("a time") << QVariant(QTime(23, 59, 58, 7)) << true;
        QTest::newRow("a date-time in UTC") << QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)) << true;
        QTest::newRow("a date-time with an offset")
            << QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 5400)) << true;
        // A zone Qt knows without the system's time zone data.
        QTest::newRow("a date-time in a fixed zone")
            << QVariant(QDateTime(QDate(2026, 7, 1), QTime(12, 0), QTimeZone("UTC+01:00"))) << true;
        QTest::newRow("a local date-time") << QVariant(QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::LocalTime)) << true;
        QTest::newRow("an invalid date-time") << QVariant(QDateTime()) << true;
    }

    void valuesAreWrittenAsQt5WritesThem()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, qt5OperatorComparable);
        static const QHash<QString, QByteArray> expected = expectedBytes();
        const QString row = QString::fromUtf8(QTest::currentDataTag());
        const QByteArray bytes = written(value);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        // Qt 5's own operator is what the format is defined by.
        if (qt5OperatorComparable) {
            QByteArray qt5;
            QDataStream out(&qt5, QIODevice::WriteOnly);
            configured(out) << value;
            QCOMPARE(bytes.toHex(), qt5.toHex());
        }
        if (qEnvironmentVariableIsSet("VSERVICE_WRITE_EXPECTED")) {
            QFile file(QFINDTESTDATA("data/stream/qt5-values.txt"));
            QVERIFY(file.open(QIODevice::Append));
            file.write(row.toUtf8() + '\t' + bytes.toHex() + '\n');
        }
#else
        Q_UNUSED(qt5OperatorComparable);
#endif
        QVERIFY2(expected.contains(row), qPrintable(row));
        QCOMPARE(bytes.toHex(), expected.value(row).toHex());
        // And the value reads back, by Qt's reader of either version.
        QVariant back;
        QDataStream in(bytes);
        configured(in) >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(back, value);
    }

    void typeMapIsWrittenFromItsLargestKeyDown()
    {
        const QMap<QString, int> types{{QStringLiteral("A"), 1}, {QStringLiteral("B"), 11}, {QStringLiteral("C"), 67}};
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        VCadraStream::writeTypeMap(configured(out), types);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        const QMap<QString, QVariant::Type> qt5Map{{QStringLiteral("A"), QVariant::Bool},
                                                   {QStringLiteral("B"), QVariant::StringList},
                                                   {QStringLiteral("C"), QVariant::Color}};
        QByteArray qt5;
        QDataStream qt5Out(&qt5, QIODevice::WriteOnly);
        configured(qt5Out) << qt5Map;
        QCOMPARE(bytes.toHex(), qt5.toHex());
#endif
        // count 3, then C 67, B 11, A 1
        QCOMPARE(bytes.toHex(), QByteArray("00000003"
                                           "00000002004300000043"
                                           "0000000200420000000b"
                                           "00000002004100000001"));
    }
};

QTEST_GUILESS_MAIN(tst_VCadraStream)
#include "tst_vcadrastream.moc"
