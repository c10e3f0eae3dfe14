// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The values the database stores as Qt 5 streams them at version 15, whichever Qt writes them, and
// their one reader: reading and skipping consume the same bytes or fail the same way.
#include "vtestenvironment.h"
#include "vtestvariant.h"

#include "vcadraformat_p.h"
#include "vcadrastream_p.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

namespace
{
// Changes the stream it is given and returns that same stream, so a call can stand in the middle
// of a write or a read. Without it QDataStream would use the default version of the Qt it is built
// with, and the bytes would differ from one Qt to the next.
QDataStream &configured(QDataStream &out)
{
    out.setVersion(VCadraFormat::StreamVersion);
    return out;
}

// Goes through the project's writer rather than Qt's operator <<, so the byte comparison tests
// that writer and the read tests start from what it really produces.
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
    // A file that cannot be opened leaves the table empty; the test function then fails at its
    // lookup and prints the name of the row.
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int tab = line.indexOf('\t');
        // The piece after the last newline has no tab and is skipped, as is a line with an empty
        // name. If a name stands in the file twice, insert() keeps the later line.
        if (tab > 0)
            rows.insert(QString::fromUtf8(line.left(tab)), QByteArray::fromHex(line.mid(tab + 1)));
    }
    return rows;
}

// Truncated means that more bytes could still complete the value, Corrupt that no further bytes
// would help. The test compares them with the truncated and corrupt flags of the span reader, and
// Read with both flags unset.
enum Outcome { Read, Truncated, Corrupt };

// A value header (type and null flag) and raw words, for values no writer produces.
QByteArray raw(quint32 type, std::initializer_list<quint32> words = {})
{
    // The header is five bytes: raw(QMetaType::Int) gives 00 00 00 02 00, a big-endian type and a
    // null flag of 0. No stream version is set, because integers of fixed width are written alike
    // in all of them.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << type << qint8(0);
    for (quint32 w : words)
        out << w;
    return bytes;
}

QVariant nested(int levels)
{
    // nested(0) is the bare string, and each turn wraps what is there in a list of one element, so
    // nested(16) is a string inside 16 lists.
    QVariant value = QStringLiteral("leaf");
    for (int i = 0; i < levels; ++i)
        value = QVariantList{value};
    return value;
}

// Type and null flag are compared on their own because QVariant's == can call values equal that
// differ in them, such as a null and an empty string in Qt 5. A failed QCOMPARE leaves only this
// helper: the test is marked as failed, but its caller goes on.
void compareValues(const QVariant &read, const QVariant &expected)
{
    QCOMPARE(read.userType(), expected.userType());
    QCOMPARE(read.isNull(), expected.isNull());
    QCOMPARE(read, expected);
}
} // namespace

// QTest needs the enum as a meta type to keep it in a data column and to fetch it again.
Q_DECLARE_METATYPE(Outcome)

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

        // QMap sorts by code unit, so capitals come before small letters: Alpha, Gamma, X-Empty,
        // beta. Written from the largest key down, "beta" therefore comes first.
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
        // A null string is streamed as the length 0xFFFFFFFF and an empty one as the length 0, so
        // the second and third elements must give different bytes.
        QTest::newRow("a string list") << QVariant(QStringList{QStringLiteral("a"), QString(), QStringLiteral("")}) << true;
        QTest::newRow("a null string") << QVariant(QString()) << true;
        QTest::newRow("an empty string") << QVariant(QStringLiteral("")) << true;
        QTest::newRow("a string beyond Latin-1") << QVariant(QStringLiteral("\u00e9cran \u65e5\u672c \U0001F600")) << true;
        QTest::newRow("a null byte array") << QVariant(QByteArray()) << true;
        QTest::newRow("an empty byte array") << QVariant(QByteArray("")) << true;
        // The length is passed because the data starts with a zero byte, at which a plain C string
        // would end. It counts 00, 01, the space and the four letters: 7.
        QTest::newRow("a byte array") << QVariant(QByteArray("\x00\x01 text", 7)) << true;
        QTest::newRow("an invalid value") << QVariant() << true;
        QTest::newRow("a null int") << nullVariant(QMetaType::Int) << true;
        QTest::newRow("a null string list") << nullVariant(QMetaType::QStringList) << true;
        QTest::newRow("a bool") << QVariant(true) << true;
        QTest::newRow("an int") << QVariant(-5) << true;
        // The number lies below the 32-bit range, so a writer that narrowed it would change its
        // bytes.
        QTest::newRow("a 64-bit integer") << QVariant(qlonglong(-9000000000LL)) << true;
        QTest::newRow("a double") << QVariant(2.75) << true;
        QTest::newRow("a URL") << QVariant(QUrl(QStringLiteral("https://example.org/a b?q=1"))) << true;
        QTest::newRow("a date") << QVariant(QDate(2026, 2, 28)) << true;
        QTest::newRow("an invalid date") << QVariant(QDate()) << true;
        QTest::newRow("a time") << QVariant(QTime(23, 59, 58, 7)) << true;
        QTest::newRow("a date-time in UTC") << QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)) << true;
        // The offset is in seconds: 5400 is one and a half hours, UTC+01:30.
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
        // Loaded once, at the first row, and kept for the rest of the run. Lines appended further
        // down are not seen until the next run, so a row new to the file still fails in the run
        // that records it.
        static const QHash<QString, QByteArray> expected = expectedBytes();
        const QString row = QString::fromUtf8(QTest::currentDataTag());
        const QByteArray bytes = written(value);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        // Qt 5's own operator is what the format is defined by.
        if (qt5OperatorComparable) {
            // This comparison comes before the append below, and a mismatch leaves the function,
            // so a comparable row is recorded only when the writer agrees with Qt 5's operator.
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
        // Checked apart from the bytes, so that a row the file lacks is reported by name and not
        // as a difference from an empty value.
        QVERIFY2(expected.contains(row), qPrintable(row));
        QCOMPARE(bytes.toHex(), expected.value(row).toHex());
        // And the value reads back, by Qt's reader of either version.
        QVariant back;
        QDataStream in(bytes);
        configured(in) >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(back, value);
        // The project's reader works on a pointer and a length and has to stop exactly at the end,
        // which consumed() shows below.
        VCadraSpanReader reader(bytes.constData(), bytes.size());
        QVERIFY(reader.variant(back));
        QCOMPARE(back, value);
        QCOMPARE(reader.consumed(), qint64(bytes.size()));
    }

    void readAndSkipAgree_data();
    void readAndSkipAgree();
    void fileIsReadInGrowingChunks();

    void typeMapIsWrittenFromItsLargestKeyDown()
    {
        // The numbers are the type ids that Qt 5 gives Bool, StringList and Color, as the map
        // below spells them out. The Qt 5 branch shows that plain ints written by writeTypeMap
        // give the same bytes as its own map of types.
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

void tst_VCadraStream::readAndSkipAgree_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QVariant>("expected"); // when read

    // Encodes the value and expects the same value back. Taking a QVariant lets the rows below
    // pass plain literals and Qt types.
    const auto value = [](const char *name, const QVariant &v) { QTest::newRow(name) << written(v) << Read << v; };
    value("an invalid value", QVariant());
    value("a string", QStringLiteral("text"));
    value("a null string", QString());
    value("an empty string", QLatin1String(""));
    value("a string list", QStringList{QStringLiteral("a"), QString(), QStringLiteral("ccc")});
    value("a bool", true);
    value("an int", -7);
    value("a null int keeps its flag", nullVariant(QMetaType::Int));
    value("an unsigned", 7u);
    value("a long long", -(Q_INT64_C(1) << 40));
    value("a double", 1.5);
    // An odd length is fine for bytes; for a string it is damage, as a row further down shows.
    value("a byte array of odd length", QByteArray("abc"));
    value("a date", QDate(2026, 12, 22));
    value("a date-time in a known zone",
          QDateTime(QDate(2026, 12, 22), QTime(10, 0), QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
    value("a URL", QUrl(QStringLiteral("file:///tmp/x")));
    value("a UUID", QUuid(QStringLiteral("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}")));
    value("a locale", QLocale(QLocale::German, QLocale::Austria));
    value("a null URL from a declared type", nullVariant(QMetaType::QUrl));
    value("a regular expression", QRegularExpression(QStringLiteral("^a+$")));
    value("a rectangle", QRectF(1, 2, 3.5, 4));
    value("a list of values", QVariantList{1, QStringLiteral("two"), QStringList{QStringLiteral("three")}});
    value("a map", QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QVariantMap{{QStringLiteral("c"), true}}}});
    value("a hash", QVariantHash{{QStringLiteral("k"), QStringLiteral("v")}});
    value("a byte array list", QVariant::fromValue(QByteArrayList{"x", QByteArray(), "yz"}));
    // 16 lists are still read; the row with 17 is refused, so the two pin the bound from both
    // sides.
    value("nesting at the bound", nested(16));

    // The last column stays an invalid value, since the test returns before comparing it for rows
    // that must fail.
    const auto damage = [](const char *name, const QByteArray &bytes, Outcome outcome) {
        QTest::newRow(name) << bytes << outcome << QVariant();
    };
    damage("nothing", QByteArray(), Truncated);
    // Three of the five header bytes, so not even the type is complete.
    damage("a cut header", raw(QMetaType::Int).left(3), Truncated);
    damage("a cut int", raw(QMetaType::Int).append('\0'), Truncated);
    // A string's length is in bytes and each UTF-16 unit takes two, so 3 can never be right. The
    // result is Corrupt although all three bytes are there.
    damage("a string of odd length", raw(QMetaType::QString, {3}) + "abc", Corrupt);
    // 0x7FFFFFF0 is even, so the length is a possible one and what is wrong is only the lack of
    // bytes.
    damage("a string longer than the bytes", raw(QMetaType::QString, {0x7FFFFFF0}), Truncated);
    damage("a string list count the bytes cannot hold", raw(QMetaType::QStringList, {0x7FFFFFF0}), Truncated);
    damage("a value list count the bytes cannot hold", raw(QMetaType::QVariantList, {0x10000000}), Truncated);
    damage("a map count the bytes cannot hold", raw(QMetaType::QVariantMap, {0x10000000}), Truncated);
    damage("a byte array list count the bytes cannot hold", raw(QMetaType::QByteArrayList, {0x10000000}), Truncated);
    // After the type comes the length 4 and "Foo" with its closing zero. The bytes are all there,
    // but a type known only by name is refused.
    damage("a user type", raw(QMetaType::User, {4}) + QByteArray("Foo", 4), Corrupt);
    // Qt's own reader of these nests containers without checking their counts.
    damage("a type whose reader nests vectors", raw(QMetaType::QEasingCurve, {0}), Corrupt);
    // The inner list has an impossible count, which alone would be Truncated, as above. Expecting
    // Corrupt shows that the outer type is refused before the inner value is looked at.
    damage("a value wrapping a value", raw(QMetaType::QVariant) + raw(QMetaType::QStringList, {0x7FFFFFF0}), Corrupt);
    damage("nesting past the bound", written(nested(17)), Corrupt);
    // Qt reads it with an empty zone and crashes writing it, which a rebuild does to reused records.
    QByteArray unknownZone = raw(QMetaType::QDateTime);
    {
        // Continues after the header with the parts of a date-time: the Julian day, the
        // milliseconds since midnight, the time spec and the name of the zone.
        QDataStream out(&unknownZone, QIODevice::Append);
        out.setVersion(QDataStream::Qt_5_2);
        out << qint64(2460000) << quint32(1000) << qint8(Qt::TimeZone) << QStringLiteral("No/Such_Zone");
    }
    damage("a date-time in a zone nobody knows", unknownZone, Corrupt);
}

void tst_VCadraStream::readAndSkipAgree()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Outcome, outcome);
    QFETCH(QVariant, expected);

    // Trailing bytes must stay unread.
    const QByteArray input = bytes + QByteArray(8, '\x55');
    // A row that must fail sees only its own bytes. With the filler included, "a cut int" would
    // have 14 bytes instead of 6, and the missing part of its number would be taken from the
    // filler.
    const qint64 size = outcome == Read ? input.size() : bytes.size();
    VCadraSpanReader reader(input.constData(), size);
    VCadraSpanReader skipper(input.constData(), size);
    QVariant read;
    const bool readOk = reader.variant(read);
    const bool skipOk = skipper.skipVariant();
    QCOMPARE(readOk, outcome == Read);
    QCOMPARE(skipOk, readOk);
    QCOMPARE(reader.truncated, outcome == Truncated);
    QCOMPARE(reader.corrupt, outcome == Corrupt);
    QCOMPARE(skipper.truncated, reader.truncated);
    QCOMPARE(skipper.corrupt, reader.corrupt);
    if (outcome != Read)
        return;
    compareValues(read, expected);
    // Equal to the size without the eight filler bytes, so neither the reader nor the skipper went
    // past the value.
    QCOMPARE(reader.consumed(), qint64(bytes.size()));
    QCOMPARE(skipper.consumed(), reader.consumed());

    // Every cut of a good value only runs out of bytes: a caller reading a file takes more.
    for (int cut = 0; cut < bytes.size(); ++cut) {
        VCadraSpanReader shortReader(bytes.constData(), cut);
        VCadraSpanReader shortSkipper(bytes.constData(), cut);
        QVariant ignored;
        QVERIFY2(!shortReader.variant(ignored) && shortReader.truncated && !shortReader.corrupt, qPrintable(QString::number(cut)));
        QVERIFY2(!shortSkipper.skipVariant() && shortSkipper.truncated && !shortSkipper.corrupt, qPrintable(QString::number(cut)));
    }
}

// A device other than a buffer is read in chunks; a value larger than the first one is read again
// with more bytes, and the stream is left right after the value.
void tst_VCadraStream::fileIsReadInGrowingChunks()
{
    // The header and count take 9 bytes and an entry 4 plus two per character, from 18 for
    // "entry-0" to 24 for "entry-1999": 45789 bytes in all, well above the 32768 required below.
    QStringList list;
    for (int i = 0; i < 2000; ++i)
        list.append(QStringLiteral("entry-%1").arg(i));
    const QByteArray firstBytes = written(list);
    QVERIFY(firstBytes.size() > 8 * 4096);
    // The second value is read correctly only if the first read gives back whatever it took beyond
    // its own end.
    const QByteArray bytes = firstBytes + written(QStringLiteral("after"));
    QTemporaryFile file;
    QVERIFY(file.open());
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    QVERIFY(file.seek(0));
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_5_2);
    QVariant first;
    QVariant second;
    QVERIFY(VCadraStream::readVariant(in, first));
    QVERIFY(VCadraStream::readVariant(in, second));
    QCOMPARE(first.toStringList(), list);
    QCOMPARE(second.toString(), QStringLiteral("after"));
    QVERIFY(in.atEnd());
    // A value cut by the end of the file is damage once there is nothing more to read.
    QVERIFY(file.resize(firstBytes.size() - 20));
    QVERIFY(file.seek(0));
    QVERIFY(!VCadraStream::readVariant(in, first));
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
}

QTEST_GUILESS_MAIN(tst_VCadraStream)
#include "tst_vcadrastream.moc"
