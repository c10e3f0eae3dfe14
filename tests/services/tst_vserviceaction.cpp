// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Desktop entry actions: parsing, separators, sharing, the stream form and property lookup.
#include "vtestenvironment.h"

#include "vservice.h"
#include "vserviceaction.h"

#include <QBuffer>
#include <QDataStream>
#include <QTest>

namespace
{
// Returns the path given back by VTest::writeFile(), which the tests hand straight to the VService
// constructor. The contents are raw bytes, so a test controls the exact entry text, group order
// and blank lines included.
QString writeApp(const QString &name, const QByteArray &contents)
{
    return VTest::writeFile(VTest::dataHome(), QLatin1String("applications/") + name, contents);
}

// Keeps the order of the list, so comparing the result with expected names checks the sequence of
// the actions as well as which ones are there.
QStringList namesOf(const QList<VServiceAction> &actions)
{
    QStringList names;
    for (const VServiceAction &action : actions)
        names << action.name();
    return names;
}
} // namespace

class tst_VServiceAction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructors();
    void copyOnWrite();
    void parsedActions_data();
    void parsedActions();
    void actionGroupKeys();
    void parsedDataStreamsAsGiven_data();
    void parsedDataStreamsAsGiven();
    void separatorNeedsNoGroup();
    void streamRoundTrip();
    void damagedStreamLeavesActionUnchanged();
    void propertyWithType_data();
    void propertyWithType();
    void propertyWithoutDeclaredTypeIsInvalid();
};

void tst_VServiceAction::constructors()
{
    // The checks use isNull() rather than isEmpty(): a default-constructed action has strings that
    // were never set, which is stricter than having no characters.
    const VServiceAction empty;
    QVERIFY(empty.name().isNull());
    QVERIFY(empty.text().isNull());
    QVERIFY(empty.exec().isNull());
    QVERIFY(!empty.data().isValid());
    QVERIFY(!empty.noDisplay());
    QVERIFY(!empty.service());
    QVERIFY(!empty.isSeparator());

    // The four-argument form leaves the trailing arguments to their defaults, which must mean
    // "shown" and "no service".
    const VServiceAction plain(QStringLiteral("edit"), QStringLiteral("Edit"), QStringLiteral("edit-icon"), QStringLiteral("app --edit"));
    QCOMPARE(plain.name(), QStringLiteral("edit"));
    QCOMPARE(plain.text(), QStringLiteral("Edit"));
    QCOMPARE(plain.icon(), QStringLiteral("edit-icon"));
    QCOMPARE(plain.exec(), QStringLiteral("app --edit"));
    QVERIFY(!plain.noDisplay());
    QVERIFY(!plain.service());

    const VService::Ptr service(new VService(QStringLiteral("App"), QStringLiteral("app"), QString()));
    const VServiceAction owned(QStringLiteral("x"), QString(), QString(), QString(), true, service);
    QVERIFY(owned.noDisplay());
    QCOMPARE(owned.service(), service);
    // The separator is recognised by its exact name.
    QVERIFY(VServiceAction(QStringLiteral("_SEPARATOR_"), QString(), QString(), QString()).isSeparator());
    QVERIFY(!VServiceAction(QStringLiteral("_separator_"), QString(), QString(), QString()).isSeparator());
}

void tst_VServiceAction::copyOnWrite()
{
    VServiceAction first(QStringLiteral("a"), QStringLiteral("A"), QString(), QStringLiteral("a"));
    first.setData(QStringLiteral("one"));
    // Both objects hold "one" at this point. The setData() on the copy must detach it first,
    // otherwise first.data() would change to "two" as well.
    VServiceAction copy = first;
    copy.setData(QStringLiteral("two"));
    QCOMPARE(first.data(), QVariant(QStringLiteral("one")));
    QCOMPARE(copy.data(), QVariant(QStringLiteral("two")));
    // Assignment is tried apart from copy construction. The target starts out empty, so the name
    // and data found in it afterwards can have come from nowhere but the copy.
    VServiceAction assigned;
    assigned = copy;
    QCOMPARE(assigned.name(), QStringLiteral("a"));
    QCOMPARE(assigned.data(), QVariant(QStringLiteral("two")));
}

void tst_VServiceAction::parsedActions_data()
{
    // Holds the complete text of the desktop file, the main group included, and not just the
    // action groups.
    QTest::addColumn<QByteArray>("groups");
    QTest::addColumn<QStringList>("warnings"); // %1 is the entry path
    QTest::addColumn<QStringList>("names");

    // Puts "missing" between the two defined actions, so a row shows both that it is dropped and
    // that its neighbours keep their order. The trailing semicolon must not produce a fourth,
    // empty action. The blank line at the end lets the group blocks be joined by plain
    // concatenation.
    const QByteArray list = "[Desktop Entry]\nName=A\nExec=app\nActions=one;missing;two;\n\n";
    const QByteArray one = "[Desktop Action one]\nName=One\nExec=app --one\n\n";
    const QByteArray two = "[Desktop Action two]\nName=Two\nExec=app --two\n\n";

    QTest::newRow("an action without its group is left out, the others stay in order")
        << list + one + two
        << QStringList{QStringLiteral("The desktop file \"%1\" references the action \"missing\" but doesn't define it")}
        << QStringList{QStringLiteral("one"), QStringLiteral("two")};
    // Here the group exists, so the warning differs from that of the first row: it complains about
    // an incomplete group, not an undefined one.
    QTest::newRow("a group with Exec but no Name is left out")
        << list + one + two + "[Desktop Action missing]\nExec=app --missing\n"
        << QStringList{QStringLiteral("The action \"missing\" in the desktop file \"%1\" has no Name or no Exec key")}
        << QStringList{QStringLiteral("one"), QStringLiteral("two")};
    // The mirror case of the row before. Both give the same warning text, since the message covers
    // either key being absent.
    QTest::newRow("a group with Name but no Exec is left out")
        << list + one + two + "[Desktop Action missing]\nName=Missing\n"
        << QStringList{QStringLiteral("The action \"missing\" in the desktop file \"%1\" has no Name or no Exec key")}
        << QStringList{QStringLiteral("one"), QStringLiteral("two")};
    // The groups stand in the file as one, two, missing, yet the expected order is one, missing,
    // two. The Actions key decides the order, not the position of the groups. An empty warning
    // list means that no message is announced for this row.
    QTest::newRow("complete groups give every action")
        << list + one + two + "[Desktop Action missing]\nName=Missing\nExec=app --m\n" << QStringList()
        << QStringList{QStringLiteral("one"), QStringLiteral("missing"), QStringLiteral("two")};
    // The group "one" is complete but nothing refers to it, so it must not turn into an action by
    // itself.
    QTest::newRow("no Actions key gives no actions")
        << QByteArray("[Desktop Entry]\nName=A\nExec=app\n\n") + one << QStringList() << QStringList();
}

void tst_VServiceAction::parsedActions()
{
    QFETCH(QByteArray, groups);
    QFETCH(QStringList, warnings);
    QFETCH(QStringList, names);

    // The file is written before the warnings are announced because their text contains its path.
    const QString path = writeApp(QStringLiteral("actions.desktop"), groups);
    // ignoreMessage() has to run before the service is parsed. It also makes the test fail if an
    // announced warning never arrives, so this loop checks that the warnings are given and does
    // not merely silence them.
    for (const QString &warning : qAsConst(warnings))
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning.arg(path)));
    const VService service(path);
    // A bad action costs the service that one action and nothing more: the entry itself remains
    // valid in every row.
    QVERIFY(service.isValid());
    QCOMPARE(namesOf(service.actions()), names);
}

void tst_VServiceAction::actionGroupKeys()
{
    // The group mixes keys that have their own accessor with two that do not, a localised name and
    // an X- key, so that the split between accessors and data can be checked.
    const QString path = writeApp(QStringLiteral("keys.desktop"),
                                  "[Desktop Entry]\nName=A\nExec=app\nActions=edit;\n\n"
                                  "[Desktop Action edit]\nName=Edit\nName[de]=Bearbeiten\nIcon=edit-icon\nExec=app --edit\n"
                                  "NoDisplay=true\nX-Foo=bar\n");
    const VService service(path);
    const QList<VServiceAction> actions = service.actions();
    QCOMPARE(actions.size(), 1);
    // Refers into the local list, which therefore has to stay alive until the end of the test.
    const VServiceAction &edit = actions.first();
    QCOMPARE(edit.text(), QStringLiteral("Edit"));
    QCOMPARE(edit.icon(), QStringLiteral("edit-icon"));
    QCOMPARE(edit.exec(), QStringLiteral("app --edit"));
    QVERIFY(edit.noDisplay());
    // The other keys, localised forms included, are the action's data.
    const QVariantMap data = edit.data().toMap();
    QCOMPARE(data.value(QStringLiteral("X-Foo")), QVariant(QStringLiteral("bar")));
    QCOMPARE(data.value(QStringLiteral("Name[de]")), QVariant(QStringLiteral("Bearbeiten")));
    // Keys with an accessor of their own are kept out of the map. Matching is by the full key:
    // "Name" is absent while "Name[de]" is present.
    QVERIFY(!data.contains(QStringLiteral("Name")));
    QVERIFY(!data.contains(QStringLiteral("Exec")));
    QVERIFY(!data.contains(QStringLiteral("Icon")));
    QVERIFY(!data.contains(QStringLiteral("NoDisplay")));
    QCOMPARE(edit.service()->name(), QStringLiteral("A"));
}

void tst_VServiceAction::parsedDataStreamsAsGiven_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("byteOrder");
    QTest::newRow("database's stream") << int(QDataStream::Qt_5_15) << int(QDataStream::BigEndian);
    QTest::newRow("older version") << int(QDataStream::Qt_5_2) << int(QDataStream::BigEndian);
    QTest::newRow("little endian") << int(QDataStream::Qt_5_15) << int(QDataStream::LittleEndian);
}

// A parsed action keeps its group's other keys in their written form: it must stream, read
// back and answer exactly as an action given the same map.
void tst_VServiceAction::parsedDataStreamsAsGiven()
{
    QFETCH(int, version);
    QFETCH(int, byteOrder);
    const QString path = writeApp(QStringLiteral("stored.desktop"),
                                  "[Desktop Entry]\nName=A\nExec=app\nActions=edit;\n\n"
                                  "[Desktop Action edit]\nName=Edit\nName[de]=Bearbeiten\nName[fr]=\xc3\x89" "diter\n"
                                  "Exec=app --edit\nX-Flag=true\nX-Empty=\n");
    const VService service(path);
    const VServiceAction parsed = service.actions().value(0);
    const QVariantMap map = parsed.data().toMap();
    QCOMPARE(map.value(QStringLiteral("Name[fr]")), QVariant(QString::fromUtf8("\xc3\x89" "diter")));
    QCOMPARE(parsed.property(QStringLiteral("X-Flag"), QMetaType::Bool), QVariant(true));
    VServiceAction given(parsed.name(), parsed.text(), parsed.icon(), parsed.exec(), parsed.noDisplay());
    given.setData(map);

    const auto bytesOf = [version, byteOrder](const VServiceAction &action) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(version);
        out.setByteOrder(QDataStream::ByteOrder(byteOrder));
        out << action;
        return bytes;
    };
    const QByteArray bytes = bytesOf(parsed);
    QCOMPARE(bytes, bytesOf(given));
    // Records are read in the database's byte order only.
    if (byteOrder == QDataStream::BigEndian) {
        QDataStream in(bytes);
        in.setVersion(version);
        VServiceAction back;
        in >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(back.data(), parsed.data());
    }

    // Data set afterwards replaces the parsed keys.
    VServiceAction changed = parsed;
    changed.setData(QStringLiteral("own"));
    QCOMPARE(changed.data(), QVariant(QStringLiteral("own")));
    QCOMPARE(bytesOf(changed), bytesOf([&given] {
                 VServiceAction other = given;
                 other.setData(QStringLiteral("own"));
                 return other;
             }()));
    QCOMPARE(parsed.data().toMap(), map);
}

void tst_VServiceAction::separatorNeedsNoGroup()
{
    // The separator is listed in Actions but has no group. Unlike "missing" in parsedActions(), it
    // must be kept, because its name alone says what it is.
    const QString path = writeApp(QStringLiteral("sep.desktop"),
                                  "[Desktop Entry]\nName=A\nExec=app\nActions=one;_SEPARATOR_;\n\n"
                                  "[Desktop Action one]\nName=One\nExec=app --one\n");
    const VService service(path);
    const QList<VServiceAction> actions = service.actions();
    QCOMPARE(actions.size(), 2);
    const VServiceAction &separator = actions.at(1);
    QVERIFY(separator.isSeparator());
    // With no group to read from, the strings stay null instead of being filled with the name or
    // some default text.
    QVERIFY(separator.text().isNull());
    QVERIFY(separator.exec().isNull());
    QVERIFY(separator.icon().isNull());
    // Even an action made without a group is tied to the service that lists it.
    QVERIFY(separator.service());
}

void tst_VServiceAction::streamRoundTrip()
{
    const VService::Ptr service(new VService(QStringLiteral("App"), QStringLiteral("app"), QString()));
    // The icon is left null and noDisplay is set to true, so the round trip covers a null string
    // and a flag that differs from its default.
    VServiceAction action(QStringLiteral("edit"), QStringLiteral("Edit"), QString(), QStringLiteral("app --edit"), true, service);
    // A string and a string list are stored side by side to show that the values come back with
    // their types, not flattened to text.
    action.setData(QVariantMap{{QStringLiteral("X-Foo"), QStringLiteral("bar")}, {QStringLiteral("X-List"), QStringList{QStringLiteral("a")}}});

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The encoding of Qt types depends on the stream version, so writer and reader must set
        // the same one.
        out.setVersion(QDataStream::Qt_5_2);
        out << action;
    }
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_2);
    const VService::Ptr other(new VService(QStringLiteral("Other"), QStringLiteral("other"), QString()));
    // The target starts with another name, the opposite noDisplay value and its own service. A
    // field that the read operator forgot would keep the old value and show up below.
    VServiceAction back(QStringLiteral("old"), QString(), QString(), QString(), false, other);
    in >> back;
    QCOMPARE(in.status(), QDataStream::Ok);
    // The reader must consume exactly what the writer produced. A leftover byte would shift
    // whatever follows the action in a larger stream.
    QVERIFY(in.atEnd());
    QCOMPARE(back.name(), action.name());
    QCOMPARE(back.text(), action.text());
    // QDataStream encodes a null string differently from an empty one, and that difference has to
    // survive.
    QVERIFY(back.icon().isNull());
    QCOMPARE(back.exec(), action.exec());
    QCOMPARE(back.data(), action.data());
    QCOMPARE(back.noDisplay(), action.noDisplay());
    // The service is not part of the stream form.
    QCOMPARE(back.service(), other);
}

void tst_VServiceAction::damagedStreamLeavesActionUnchanged()
{
    VServiceAction action(QStringLiteral("edit"), QStringLiteral("Edit"), QStringLiteral("icon"), QStringLiteral("app --edit"));
    action.setData(QVariantMap{{QStringLiteral("X-Foo"), QStringLiteral("bar")}});
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_2);
        out << action;
    }
    // Tries each proper prefix, from no bytes at all to one byte short of the whole, so the data
    // ends once at each possible place within each field. The full length is left out because it
    // would succeed.
    for (int length = 0; length < bytes.size(); ++length) {
        const QByteArray cut = bytes.left(length);
        QDataStream in(cut);
        in.setVersion(QDataStream::Qt_5_2);
        VServiceAction back(QStringLiteral("keep"), QString(), QString(), QString());
        in >> back;
        // The message carries the length, which tells at which cut the read wrongly reported
        // success.
        QVERIFY2(in.status() != QDataStream::Ok, qPrintable(QString::number(length)));
        // Reading is all or nothing. With a long enough cut the name "edit" is fully readable, yet
        // the target must still be called "keep".
        QCOMPARE(back.name(), QStringLiteral("keep"));
    }
    // A map count that the bytes cannot hold is refused before anything is reserved.
    QByteArray huge;
    {
        QDataStream out(&huge, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_2);
        // Written by hand in the layout of an action: a readable name, three null strings, then a
        // variant made of its type id, its null flag and an element count. The count claims
        // 0x7FFFFFFF, or 2147483647, elements and no byte follows it.
        out << QStringLiteral("n") << QString() << QString() << QString() << quint32(QMetaType::QVariantList) << qint8(0)
            << quint32(0x7FFFFFFF);
    }
    QDataStream in(huge);
    in.setVersion(QDataStream::Qt_5_2);
    VServiceAction back;
    in >> back;
    // The status must be ReadCorruptData and not ReadPastEnd: the count itself is judged
    // impossible, instead of the reader running out of bytes while filling the list.
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
    // The name "n" was readable, so a null name proves that nothing was taken over before the
    // failure.
    QVERIFY(back.name().isNull());
}

void tst_VServiceAction::propertyWithType_data()
{
    QTest::addColumn<QString>("key");
    // The type travels as an int and is cast back to QMetaType::Type in the test function.
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("expected");
    // This row and the next read the same stored text, "true". The requested type alone decides
    // whether a string or a bool comes back.
    QTest::newRow("a string is returned as stored") << QStringLiteral("X-Foo") << int(QMetaType::QString) << QVariant(QStringLiteral("true"));
    QTest::newRow("a bool is converted from its text") << QStringLiteral("X-Foo") << int(QMetaType::Bool) << QVariant(true);
    QTest::newRow("an int is converted from its text") << QStringLiteral("X-Number") << int(QMetaType::Int) << QVariant(42);
    // The value list is split at commas, while the Actions key of the same file is split at
    // semicolons.
    QTest::newRow("a comma list becomes a string list")
        << QStringLiteral("X-List") << int(QMetaType::QStringList) << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    QTest::newRow("an absent key is invalid") << QStringLiteral("X-Absent") << int(QMetaType::QString) << QVariant();
}

void tst_VServiceAction::propertyWithType()
{
    QFETCH(QString, key);
    QFETCH(int, type);
    QFETCH(QVariant, expected);

    const QString path = writeApp(QStringLiteral("prop.desktop"),
                                  "[Desktop Entry]\nName=A\nExec=app\nActions=p;\n\n"
                                  "[Desktop Action p]\nName=P\nExec=app -p\nX-Foo=true\nX-Number=42\nX-List=a,b\n");
    const VService service(path);
    // value(0) yields a default-constructed action if the list is empty, so a parsing failure ends
    // in a failed comparison for the keys that exist and not in an out-of-range access.
    const VServiceAction action = service.actions().value(0);
    QCOMPARE(action.property(key, QMetaType::Type(type)), expected);
}

void tst_VServiceAction::propertyWithoutDeclaredTypeIsInvalid()
{
    // Nothing in this process's database declares X-Foo.
    VServiceAction action(QStringLiteral("a"), QString(), QString(), QString());
    action.setData(QVariantMap{{QStringLiteral("X-Foo"), QStringLiteral("bar")}});
    // UnknownType leaves the type to be found from a declaration. Without one the result is
    // invalid although the key is present, as the next check with an explicit type shows.
    QVERIFY(!action.property(QStringLiteral("X-Foo"), QMetaType::UnknownType).isValid());
    QCOMPARE(action.property(QStringLiteral("X-Foo"), QMetaType::QString), QVariant(QStringLiteral("bar")));
}

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_VServiceAction)
#include "tst_vserviceaction.moc"
