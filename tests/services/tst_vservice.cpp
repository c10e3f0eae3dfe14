// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Parsing desktop entries into service records, and the stored form of a record.
#include "vtestenvironment.h"

#include "vdesktopfile.h"
#include "vservice.h"
#include "vservice_p.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using ServiceTypeList = QList<QPair<int, QString>>;
// The macro takes a single argument, so the alias is needed to hide the comma in QPair<int,
// QString>. Registering the type lets QTest::addColumn and QFETCH carry it as a column.
Q_DECLARE_METATYPE(ServiceTypeList)

namespace
{
// Returns the path that writeFile() reports. Tests compare it with entryPath() and insert it into
// the warning texts they expect, so the two must match character for character.
QString writeApp(const QString &name, const QByteArray &contents)
{
    return VTest::writeFile(VTest::dataHome(), QLatin1String("applications/") + name, contents);
}

// Flattens the preference records into plain pairs so that QCOMPARE can check preference, name and
// order in one step. serviceTypes() gives the names alone and would miss a wrong preference.
ServiceTypeList typesOf(const VService &service)
{
    ServiceTypeList list;
    // The accessor is called on a non-const object, so the cast is needed here. The list is only
    // read, which keeps the const promise made to the caller.
    const auto &types = const_cast<VService &>(service)._v_accessServiceTypes();
    for (const VService::ServiceTypePreference &st : types)
        list.append(qMakePair(st.preference, st.serviceType));
    return list;
}

// Writes the record as the database does and reads it back from the same bytes.
VService::Ptr roundTrip(const VService &service, QByteArray *bytes = nullptr)
{
    // Declared outside both buffers because the writer and the reader work on this same array in
    // turn.
    QByteArray data;
    {
        // The inner scope ends the writing buffer and its stream before the bytes are copied out
        // or opened for reading.
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        // Writer and reader must name the same stream version, since Qt's layout of some types
        // depends on it. The other readers in these tests set the same one.
        out.setVersion(QDataStream::Qt_5_2);
        // This word fills bytes 0 to 3, so the record starts at 4 with its four-byte kind, and its
        // fields start at 8.
        out << qint32(0); // position 0 never holds a record
        VServicePrivate::get(&service)->save(out);
    }
    if (bytes)
        *bytes = data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_2);
    // The constructor is handed a stream that already stands behind the kind: 4 bytes of zero word
    // plus 4 bytes of kind make 8.
    buffer.seek(8); // past the zero word and the record's kind
    // The 4 is where the record starts, not where the stream stands, and offset() must give it
    // back. The buffer and its bytes die on return, so a record that decodes its parts later must
    // hold its own data by then.
    return VService::Ptr(new VService(in, 4));
}

// As readRecord(), through a file: the reader takes the record in chunks, not in place.
VService::Ptr readRecordFromFile(const QByteArray &data)
{
    // The temporary file is removed when this function returns, while the record lives on.
    // Anything decoded later therefore cannot depend on the file.
    QTemporaryFile file;
    // A null pointer means the file could not be prepared, which differs from a record that was
    // read and found invalid. The seek to 8 skips the zero word and the kind.
    if (!file.open() || file.write(data) != data.size() || !file.seek(8))
        return VService::Ptr();
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_5_2);
    return VService::Ptr(new VService(in, 4));
}

// Reads bytes that a test may have cut or altered after roundTrip() produced them. The bytes must
// keep the same layout, with the record at 4 and its fields from 8, or the reader starts in the
// wrong place.
VService::Ptr readRecord(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_2);
    buffer.seek(8);
    return VService::Ptr(new VService(in, 4));
}

// Shared by the parsing, copying, storing and damage tests. It mixes keys with a field of their
// own, keys kept as plain properties, a localised name and three actions, one of them a separator.
// Changing a key here means changing the values expected in fieldsAndProperties().
const QByteArray richEntry = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Version=1.5\n"
                             "Encoding=UTF-8\n"
                             "Name=Rich\n"
                             "Name[de]=Reich\n"
                             "GenericName=Editor\n"
                             "Comment=Edits text\n"
                             "Exec=rich %U\n"
                             "Icon=rich-icon\n"
                             "Terminal=true\n"
                             "TerminalOptions=--hold\n"
                             "Path=~/work\n"
                             "MimeType=text/plain;text/html;\n"
                             "X-VYN-ServiceTypes=VCModule,4\n"
                             "InitialPreference=7\n"
                             "Categories=Utility;TextEditor;\n"
                             "Keywords=write;notes;\n"
                             "X-VYN-Keywords=memo\n"
                             "X-VYN-FormFactors=desktop,tablet\n"
                             "X-DBUS-StartupType=Unique\n"
                             "AllowDefault=false\n"
                             "NoDisplay=true\n"
                             "X-Foo=bar\n"
                             "X-Flatpak-RenamedFrom=old.desktop;older.desktop;\n"
                             "X-VYN-PluginInfo-Category=Editors\n"
                             "Actions=new;_SEPARATOR_;open;\n"
                             "\n"
                             "[Desktop Action new]\n"
                             "Name=New\n"
                             "Icon=document-new\n"
                             "Exec=rich --new\n"
                             "X-Extra=1\n"
                             "\n"
                             "[Desktop Action open]\n"
                             "Name=Open\n"
                             "Exec=rich --open\n"
                             "NoDisplay=true\n";
} // namespace

// Qt Test runs each private slot as a test and uses a slot with the same name plus "_data" to
// supply its rows. The class has no fields, so tests share nothing but the files they write, and
// each writes its entry before reading it.
class tst_VService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parserStopRules_data();
    void parserStopRules();
    void wrongLocationIsRefused_data();
    void wrongLocationIsRefused();
    void nameFallsBackToFileName();
    void fileWithoutTypeIsApplication();
    void serviceTypePreferences_data();
    void serviceTypePreferences();
    void emptyMimeTypeIsSkippedWithWarning();
    void fieldsAndProperties();
    void controlModuleExec_data();
    void controlModuleExec();
    void dbusStartupType_data();
    void dbusStartupType();
    void libraryOnApplicationWarns();
    void programmaticService();
    void execWarnsForApplicationWithoutOne();
    void busActivatedApplicationNeedsNoExec();
    void settersKeepOrDropTheFile();
    void copyKeepsEveryField();
    void storedRecordEqualsParsedRecord();
    void storedTextFieldReadAloneEqualsDecoded();
    void storedRecordReadByManyThreadsAtOnce();
    void initialPreferenceStoredInEightBits_data();
    void initialPreferenceStoredInEightBits();
    void damagedRecordIsInvalid();
    void dateTimeInAnUnknownZoneIsDamage();
    void largeRecordIsReadInFull();
    void readingStopsAtTheEndOfTheRecord();
    void hugeCountsAreRefused();
};

// An empty warning means the row expects no message. The deleted flag separates entries that count
// as removed (Hidden, missing TryExec program) from entries that are refused as malformed; both
// kinds end up invalid.
void tst_VService::parserStopRules_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("warning"); // %1 is the entry path
    QTest::addColumn<bool>("deleted");

    // Name and Exec are present and a missing Type counts as Application, so Hidden is the one
    // reason left for stopping.
    QTest::newRow("hidden entry is deleted") << QByteArray("[Desktop Entry]\nName=H\nExec=h\nHidden=true\n") << QString() << true;
    QTest::newRow("unknown type is refused")
        << QByteArray("[Desktop Entry]\nType=Link\nName=L\nURL=http://x\n")
        << QStringLiteral("The desktop entry file \"%1\" has Type= \"Link\" instead of \"Application\" or \"Service\"") << false;
    QTest::newRow("application without exec is refused")
        << QByteArray("[Desktop Entry]\nType=Application\nName=A\n")
        << QStringLiteral("The desktop entry file \"%1\" has Type= \"Application\" but no Exec line") << false;
    // Exec is given, so the entry stops because of the TryExec path and not because of the rule
    // about a missing Exec line.
    QTest::newRow("missing TryExec program deletes quietly")
        << QByteArray("[Desktop Entry]\nName=T\nExec=t\nTryExec=/nonexistent/program-of-tests\n") << QString() << true;
}

// Checks that an entry which stops the parser yields an invalid record with the later fields
// unset, and that the deleted flag tells the two outcomes apart.
void tst_VService::parserStopRules()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, warning);
    QFETCH(bool, deleted);

    // Each row gets its own file named after its tag, with spaces turned into dashes: "unknown
    // type is refused" becomes stop-unknown-type-is-refused.desktop.
    const QString path = writeApp(QStringLiteral("stop-%1.desktop").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')), contents);
    // Must come before the constructor, which is where the message is emitted. Qt Test fails the
    // test if an announced message never arrives, so this also asserts the exact text.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning.arg(path)));
    const VService service(path);
    QVERIFY(!service.isValid());
    QCOMPARE(service.isDeleted(), deleted);
    // Stopping leaves the later fields empty.
    QVERIFY(service.desktopEntryName().isEmpty());
    QVERIFY(service.icon().isEmpty());
    QVERIFY(service.serviceTypes().isEmpty());
    // Even an invalid record lists the 18 built-in property names. Exactly 18 therefore means that
    // no key of the file was kept as an extra property.
    QVERIFY(service.propertyNames().size() == 18);
}

// Each row opens an entry from the location meant for the other type: an Application from shared
// data, a Service from the applications directory.
void tst_VService::wrongLocationIsRefused_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("underApplications"); // where the file is opened from
    QTest::addColumn<QString>("warning");

    QTest::newRow("relative application outside the applications location")
        << QByteArray("[Desktop Entry]\nType=Application\nName=A\nExec=a\n") << false
        << QStringLiteral("The desktop entry file \"place.desktop\" has Type= \"Application\" but is located under \" \"Shared Data\" \" "
                          "instead of \"Applications\"");
    QTest::newRow("relative service outside the shared data location")
        << QByteArray("[Desktop Entry]\nType=Service\nName=S\n") << true
        << QStringLiteral("The desktop entry file \"place.desktop\" has Type= \"Service\" but is located under \" \"Applications\" \" "
                          "instead of \"Shared Data\"/vservices5");
}

// The rule is tested with relative paths, so the entry is opened through a VDesktopFile with a
// standard location instead of by absolute path as in the other tests.
void tst_VService::wrongLocationIsRefused()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, underApplications);
    QFETCH(QString, warning);

    const QString file = VTest::writeFile(VTest::dataHome(), underApplications ? QStringLiteral("applications/place.desktop")
                                                                                : QStringLiteral("vservices5/place.desktop"),
                                          contents);
    const VDesktopFile config(underApplications ? QStandardPaths::ApplicationsLocation : QStandardPaths::GenericDataLocation,
                              underApplications ? QStringLiteral("place.desktop") : QStringLiteral("vservices5/place.desktop"));
    // Makes sure the lookup found the file just written; otherwise the test could be judging some
    // other place.desktop from the search path.
    QCOMPARE(config.fileName(), file);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    // The second argument is the entry path that the warning quotes, which is why both rows expect
    // "place.desktop" even when the file was opened as vservices5/place.desktop.
    const VService service(&config, QStringLiteral("place.desktop"));
    QVERIFY(!service.isValid());
    // A misplaced entry is an error, not a request to remove the service, so the deleted flag must
    // stay off.
    QVERIFY(!service.isDeleted());
}

void tst_VService::nameFallsBackToFileName()
{
    // The name holds an extra dot and the entry has no Name key. Only the final ".desktop" may be
    // cut, giving "foo.bar" and not "foo".
    const QString path = writeApp(QStringLiteral("foo.bar.desktop"), "[Desktop Entry]\nExec=foo\n");
    const VService service(path);
    QVERIFY(service.isValid());
    QCOMPARE(service.name(), QStringLiteral("foo.bar"));
    QCOMPARE(service.desktopEntryName(), QStringLiteral("foo.bar"));
    QCOMPARE(service.entryPath(), path);
    // Without a menu id the storage id falls back to the entry path. settersKeepOrDropTheFile()
    // shows it switching once a menu id is set.
    QCOMPARE(service.storageId(), path);
}

// Covers the defaults for a missing Type: the entry is an Application, lists that as its service
// type and gets an initial preference of 1.
void tst_VService::fileWithoutTypeIsApplication()
{
    const QString path = writeApp(QStringLiteral("untyped.desktop"), "[Desktop Entry]\nName=U\nExec=u\n");
    const VService service(path);
    QVERIFY(service.isValid());
    QVERIFY(service.isApplication());
    QCOMPARE(service.type(), QStringLiteral("Application"));
    QCOMPARE(service.serviceTypes(), QStringList{QStringLiteral("Application")});
    QCOMPARE(service.initialPreference(), 1);
}

// The keys follow a fixed header and Name line. Expected lists give preference first, then type,
// in the order the record must hold them.
void tst_VService::serviceTypePreferences_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<ServiceTypeList>("expected");

    // InitialPreference stands after MimeType in the file and still applies, so the order of keys
    // does not matter. The added Application entry comes last and takes the same 5.
    QTest::newRow("MIME type takes the initial preference")
        << QByteArray("Type=Application\nExec=x\nMimeType=text/plain;\nInitialPreference=5\n")
        << ServiceTypeList{{5, QStringLiteral("text/plain")}, {5, QStringLiteral("Application")}};
    // The explicit 7 beats the initial preference of 3, and a Service does not get an Application
    // entry.
    QTest::newRow("number after a type is its preference")
        << QByteArray("Type=Service\nX-VYN-ServiceTypes=Foo,7\nInitialPreference=3\n") << ServiceTypeList{{7, QStringLiteral("Foo")}};
    // A is followed by another type, so it takes the initial 2. B is followed by 9, which is
    // consumed as its preference and not listed as a type.
    QTest::newRow("type without a number takes the initial preference")
        << QByteArray("Type=Service\nServiceTypes=A,B,9\nInitialPreference=2\n")
        << ServiceTypeList{{2, QStringLiteral("A")}, {9, QStringLiteral("B")}};
    // The order is ServiceTypes, then X-VYN-ServiceTypes, then MimeType, although the file lists
    // them the other way round. With no InitialPreference, all three get 1.
    QTest::newRow("lists are merged in key order")
        << QByteArray("Type=Service\nMimeType=text/html;\nX-VYN-ServiceTypes=Second\nServiceTypes=First\n")
        << ServiceTypeList{{1, QStringLiteral("First")}, {1, QStringLiteral("Second")}, {1, QStringLiteral("text/html")}};
    // The entry the file gives keeps its own 20; a second one with the default preference would
    // make the list ambiguous.
    QTest::newRow("Application listed by the file is not added again")
        << QByteArray("Exec=x\nServiceTypes=Application,20\n") << ServiceTypeList{{20, QStringLiteral("Application")}};
    QTest::newRow("application without types still lists Application")
        << QByteArray("Exec=x\n") << ServiceTypeList{{1, QStringLiteral("Application")}};
    // The first A has no number after it and gets 1, while the second takes the 3. Neither
    // replaces the other.
    QTest::newRow("duplicates stay") << QByteArray("Type=Service\nServiceTypes=A,A,3\n")
                                     << ServiceTypeList{{1, QStringLiteral("A")}, {3, QStringLiteral("A")}};
    // "4x" does not parse as a number, so A keeps the default 1 and "4x" becomes a type of its
    // own.
    QTest::newRow("a number that is not all digits is a type")
        << QByteArray("Type=Service\nServiceTypes=A,4x\n") << ServiceTypeList{{1, QStringLiteral("A")}, {1, QStringLiteral("4x")}};
}

void tst_VService::serviceTypePreferences()
{
    QFETCH(QByteArray, keys);
    QFETCH(ServiceTypeList, expected);

    const QString path = writeApp(QStringLiteral("types.desktop"), "[Desktop Entry]\nName=T\n" + keys);
    const VService service(path);
    QVERIFY(service.isValid());
    QCOMPARE(typesOf(service), expected);
}

// The empty item between the commas is dropped with a warning, and reading goes on to B. The
// message speaks of MimeType although the list came from ServiceTypes.
void tst_VService::emptyMimeTypeIsSkippedWithWarning()
{
    const QString path = writeApp(QStringLiteral("emptymime.desktop"), "[Desktop Entry]\nType=Service\nServiceTypes=A,,B\n");
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("The desktop entry file \"%1\" has an empty MimeType!").arg(path)));
    const VService service(path);
    QCOMPARE(service.serviceTypes(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

// Follows each key of richEntry to the field or property where it ends up, then checks how the
// actions refer to their service.
void tst_VService::fieldsAndProperties()
{
    const QString path = writeApp(QStringLiteral("rich.desktop"), richEntry);
    const VService service(path);
    QVERIFY(service.isValid());
    QVERIFY(!service.isDeleted());
    QCOMPARE(service.name(), QStringLiteral("Rich"));
    QCOMPARE(service.genericName(), QStringLiteral("Editor"));
    QCOMPARE(service.comment(), QStringLiteral("Edits text"));
    QCOMPARE(service.exec(), QStringLiteral("rich %U"));
    QCOMPARE(service.icon(), QStringLiteral("rich-icon"));
    QVERIFY(service.terminal());
    QCOMPARE(service.terminalOptions(), QStringLiteral("--hold"));
    // The entry says "~/work", so this also checks that the tilde is expanded to the home
    // directory.
    QCOMPARE(service.workingDirectory(), QDir::homePath() + QLatin1String("/work"));
    QCOMPARE(service.path(), service.workingDirectory());
    QCOMPARE(service.categories(), (QStringList{QStringLiteral("Utility"), QStringLiteral("TextEditor")}));
    // Two keys feed one list: the values of Keywords come first, then "memo" from X-VYN-Keywords.
    QCOMPARE(service.keywords(), (QStringList{QStringLiteral("write"), QStringLiteral("notes"), QStringLiteral("memo")}));
    QCOMPARE(service.formFactors(), (QStringList{QStringLiteral("desktop"), QStringLiteral("tablet")}));
    QCOMPARE(service.dbusStartupType(), VService::StartupUnique);
    QVERIFY(!service.allowAsDefault());
    QCOMPARE(service.initialPreference(), 7);
    // VCModule carries its own 4. The two MIME types and the added Application entry have no
    // number and take InitialPreference, 7.
    QCOMPARE(typesOf(service), (ServiceTypeList{{4, QStringLiteral("VCModule")}, {7, QStringLiteral("text/plain")},
                                                 {7, QStringLiteral("text/html")}, {7, QStringLiteral("Application")}}));
    // The menu id does not come from the entry. It stays null until setMenuId() is called.
    QVERIFY(service.menuId().isNull());

    // What no step consumed stays, as text; localised forms and the action list do not.
    QCOMPARE(service.property(QStringLiteral("NoDisplay"), QMetaType::QString), QVariant(QStringLiteral("true")));
    QCOMPARE(service.property(QStringLiteral("X-Foo"), QMetaType::QString), QVariant(QStringLiteral("bar")));
    // This key comes back as a list although a string is asked for, unlike X-Foo above.
    QCOMPARE(service.property(QStringLiteral("X-Flatpak-RenamedFrom"), QMetaType::QString),
             QVariant(QStringList{QStringLiteral("old.desktop"), QStringLiteral("older.desktop")}));
    QCOMPARE(service.untranslatedGenericName(), QStringLiteral("Editor"));
    QCOMPARE(service.property(QStringLiteral("X-VYN-PluginInfo-Category"), QMetaType::QString), QVariant(QStringLiteral("Editors")));
    // The entry has no translated category, so the "-Translated" name gives the same text as the
    // plain key.
    QCOMPARE(service.property(QStringLiteral("X-VYN-PluginInfo-Category-Translated"), QMetaType::QString),
             QVariant(QStringLiteral("Editors")));
    // Keys that were consumed must not show up as extra properties. Keywords is expected exactly
    // once because it is also a built-in name; a count of 2 would mean that the file's key was
    // kept as well.
    const QStringList names = service.propertyNames();
    for (const char *absent : {"Actions", "Name[de]", "Version", "Encoding", "MimeType", "Hidden", "Keywords"})
        QVERIFY2(names.count(QLatin1String(absent)) == (qstrcmp(absent, "Keywords") == 0 ? 1 : 0), absent);
    QVERIFY(names.contains(QStringLiteral("X-Foo")));
    // Extra properties come first and the 18 built-in names last, so size minus 18 is where the
    // fixed block starts with Type. It ends with Categories.
    QCOMPARE(names.mid(names.size() - 18, 3), (QStringList{QStringLiteral("Type"), QStringLiteral("Name"), QStringLiteral("Comment")}));
    QCOMPARE(names.last(), QStringLiteral("Categories"));

    const QList<VServiceAction> actions = service.actions();
    // The separator counts as an action, so "new", the separator and "open" give three.
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0).name(), QStringLiteral("new"));
    QVERIFY(actions.at(1).isSeparator());
    QCOMPARE(actions.at(2).name(), QStringLiteral("open"));
    QVERIFY(actions.at(2).noDisplay());
    // Every action refers to one copy of the record, which knows the same actions.
    QVERIFY(actions.at(0).service());
    QCOMPARE(actions.at(0).service().data(), actions.at(2).service().data());
    // The actions hold a separate copy, not the object on the stack, so they stay usable after the
    // record they came from is gone.
    QVERIFY(actions.at(0).service().data() != &service);
    QCOMPARE(actions.at(0).service()->name(), QStringLiteral("Rich"));
    const QList<VServiceAction> copyActions = actions.at(0).service()->actions();
    QCOMPARE(copyActions.size(), 3);
    QCOMPARE(copyActions.at(2).name(), QStringLiteral("open"));
    // The copy's own actions do not point back at it: it would keep itself alive.
    QVERIFY(!copyActions.at(0).service());
}

// None of these entries has an Exec line. The command is built from the parent application and the
// entry's name, "mod", taken from mod.desktop.
void tst_VService::controlModuleExec_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("exec");

    QTest::newRow("info centre module") << QByteArray("X-VYN-ParentApp=vinfocenter\n") << QStringLiteral("vinfocenter mod");
    QTest::newRow("settings module without a category uses the shell")
        << QByteArray("X-VYN-ParentApp=vcontrol\n") << QStringLiteral("vcmshell5 mod");
    // The settings program is not installed in the test environment.
    QTest::newRow("settings module with a category but no settings program uses the shell")
        << QByteArray("X-VYN-ParentApp=vcontrol\nX-VYN-System-Settings-Parent-Category=network\n") << QStringLiteral("vcmshell5 mod");
    // An unknown parent leaves the command empty, yet the record stays valid, as the shared test
    // body requires for every row.
    QTest::newRow("other parent gets no command") << QByteArray("X-VYN-ParentApp=elsewhere\n") << QString();
}

void tst_VService::controlModuleExec()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, exec);
    // The expected commands assume that this program is not on the search path. Where it is, a
    // settings module with a category could get another command, so the test is skipped instead of
    // failing for the machine's sake.
    if (!QStandardPaths::findExecutable(QStringLiteral("vsettings5")).isEmpty())
        QSKIP("a settings program is installed here");

    const QString path = writeApp(QStringLiteral("mod.desktop"), "[Desktop Entry]\nType=Service\nX-VYN-ServiceTypes=VCModule\n" + keys);
    const VService service(path);
    QVERIFY(service.isValid());
    QCOMPARE(service.exec(), exec);
    // The parent is also kept as a property.
    QVERIFY(!service.parentApp().isEmpty());
}

// The value is matched without regard to case, and text that names no known type falls back to
// none instead of making the entry invalid.
void tst_VService::dbusStartupType_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("kind");
    QTest::newRow("unique in any case") << QByteArray("uNiQuE") << int(VService::StartupUnique);
    QTest::newRow("multi") << QByteArray("Multi") << int(VService::StartupMulti);
    QTest::newRow("anything else is none") << QByteArray("wait") << int(VService::StartupNone);
}

void tst_VService::dbusStartupType()
{
    QFETCH(QByteArray, value);
    QFETCH(int, kind);
    const QString path = writeApp(QStringLiteral("dbus.desktop"), "[Desktop Entry]\nExec=d\nX-DBUS-StartupType=" + value + "\n");
    const VService service(path);
    QCOMPARE(int(service.dbusStartupType()), kind);
    // The key is consumed by its own field, so it must not also appear as an extra property.
    QVERIFY(!service.propertyNames().contains(QStringLiteral("X-DBUS-StartupType")));
}

void tst_VService::libraryOnApplicationWarns()
{
    const QString path = writeApp(QStringLiteral("lib.desktop"), "[Desktop Entry]\nExec=l\nX-VYN-Library=libfoo\n");
    // Registered before the constructor, which emits the warning. The text is compared whole, so
    // any change to the wording has to be made here too.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("The desktop entry file \"%1\" has Type= \"Application\" but also has a X-VYN-Library key. "
                                                   "This works for now, but makes user-preference handling difficult, so support for "
                                                   "this might be removed at some point. Consider splitting it into two desktop files.")
                                        .arg(path)));
    const VService service(path);
    // The warning is advice only: the record stays valid and the library is still read.
    QVERIFY(service.isValid());
    QCOMPARE(service.library(), QStringLiteral("libfoo"));
}

// A record built from name, command and icon has no file behind it, so its entry path is empty and
// its defaults come from the constructor, not from the parser.
void tst_VService::programmaticService()
{
    VService service(QStringLiteral("Calc"), QStringLiteral("calc %f"), QStringLiteral("calc-icon"));
    QVERIFY(service.isValid());
    QVERIFY(service.isApplication());
    QCOMPARE(service.name(), QStringLiteral("Calc"));
    QCOMPARE(service.exec(), QStringLiteral("calc %f"));
    QCOMPARE(service.icon(), QStringLiteral("calc-icon"));
    // The default here is 10, while a file without InitialPreference gets 1.
    QCOMPARE(service.initialPreference(), 10);
    QVERIFY(service.allowAsDefault());
    QVERIFY(!service.terminal());
    QVERIFY(service.entryPath().isEmpty());
    // Offered for nothing until a caller says so.
    QVERIFY(service.serviceTypes().isEmpty());
    // The accessor returns the live list, so appending to it changes what serviceTypes() reports.
    // The pair is preference first, then type.
    service._v_accessServiceTypes().append(VService::ServiceTypePreference{3, QStringLiteral("text/plain")});
    QCOMPARE(service.serviceTypes(), QStringList{QStringLiteral("text/plain")});
}

void tst_VService::execWarnsForApplicationWithoutOne()
{
    // Construction is silent: the record is made before the message is announced, because the
    // warning comes from exec() itself.
    const VService service(QStringLiteral("NoExec"), QString(), QString());
    // The quoted path is empty because a record built in code has no entry path.
    QTest::ignoreMessage(QtWarningMsg, "The desktop entry file \"\" has Type= \"Application\" but has no Exec field.");
    QVERIFY(service.exec().isEmpty());
}

void tst_VService::busActivatedApplicationNeedsNoExec()
{
    // The same lack of an Exec line gets an Application refused in parserStopRules().
    // DBusActivatable=true is what lifts that rule.
    const QString path = writeApp(QStringLiteral("org.example.Bus.desktop"),
                                  "[Desktop Entry]\nType=Application\nName=Bus\nDBusActivatable=true\n");
    const VService service(path);
    QVERIFY(service.isValid());
    QVERIFY(service.exec().isEmpty());
}

// A setter that really replaces the command or the working directory also clears the entry path,
// since the record no longer matches its file. Null values are ignored.
void tst_VService::settersKeepOrDropTheFile()
{
    const QString path = writeApp(QStringLiteral("setters.desktop"), "[Desktop Entry]\nExec=old\nPath=/tmp\n");
    VService service(path);
    // A null string must change nothing: the command stays "old" and the path is kept, as the
    // checks below confirm.
    service.setExec(QString());
    service.setWorkingDirectory(QString());
    QCOMPARE(service.exec(), QStringLiteral("old"));
    QCOMPARE(service.workingDirectory(), QStringLiteral("/tmp"));
    QCOMPARE(service.entryPath(), path);

    service.setMenuId(QStringLiteral("setters.desktop"));
    // Once a menu id exists, the storage id follows it instead of the entry path.
    QCOMPARE(service.storageId(), QStringLiteral("setters.desktop"));
    service.setTerminal(true);
    service.setTerminalOptions(QStringLiteral("-e"));
    QVERIFY(service.terminal());
    QCOMPARE(service.terminalOptions(), QStringLiteral("-e"));

    service.setExec(QStringLiteral("new"));
    QCOMPARE(service.exec(), QStringLiteral("new"));
    QVERIFY(service.entryPath().isNull());

    // Starts again from the file because the first record has already lost its path; only a fresh
    // one can show that setWorkingDirectory() clears it by itself.
    VService other(path);
    other.setWorkingDirectory(QStringLiteral("/var"));
    QCOMPARE(other.workingDirectory(), QStringLiteral("/var"));
    QVERIFY(other.entryPath().isNull());
}

// Compares two records through their public getters. A failing QCOMPARE marks the test as failed
// but returns only from this helper, so the caller carries on. offset() is not compared; the tests
// of stored records check it themselves.
static void compareServices(const VService &a, const VService &b)
{
    QCOMPARE(a.isValid(), b.isValid());
    QCOMPARE(a.entryPath(), b.entryPath());
    QCOMPARE(a.type(), b.type());
    QCOMPARE(a.name(), b.name());
    QCOMPARE(a.exec(), b.exec());
    QCOMPARE(a.icon(), b.icon());
    QCOMPARE(a.terminal(), b.terminal());
    QCOMPARE(a.terminalOptions(), b.terminalOptions());
    QCOMPARE(a.workingDirectory(), b.workingDirectory());
    QCOMPARE(a.comment(), b.comment());
    QCOMPARE(a.allowAsDefault(), b.allowAsDefault());
    QCOMPARE(a.library(), b.library());
    QCOMPARE(a.dbusStartupType(), b.dbusStartupType());
    QCOMPARE(a.desktopEntryName(), b.desktopEntryName());
    QCOMPARE(a.initialPreference(), b.initialPreference());
    QCOMPARE(a.keywords(), b.keywords());
    QCOMPARE(a.genericName(), b.genericName());
    QCOMPARE(a.categories(), b.categories());
    QCOMPARE(a.menuId(), b.menuId());
    QCOMPARE(a.formFactors(), b.formFactors());
    // Goes through typesOf() so that preferences are compared too, not just names.
    QCOMPARE(typesOf(a), typesOf(b));
    // The name lists must agree first; only then does the loop over the names of one record cover
    // all properties of the other.
    QCOMPARE(a.propertyNames(), b.propertyNames());
    const QStringList names = a.propertyNames();
    for (const QString &name : names)
        QCOMPARE(a.property(name, QMetaType::QString), b.property(name, QMetaType::QString));
    const QList<VServiceAction> actionsA = a.actions();
    const QList<VServiceAction> actionsB = b.actions();
    // Equal sizes are required before the loop, which indexes both lists with the same i.
    QCOMPARE(actionsA.size(), actionsB.size());
    for (int i = 0; i < actionsA.size(); ++i) {
        QCOMPARE(actionsA.at(i).name(), actionsB.at(i).name());
        QCOMPARE(actionsA.at(i).text(), actionsB.at(i).text());
        QCOMPARE(actionsA.at(i).icon(), actionsB.at(i).icon());
        QCOMPARE(actionsA.at(i).exec(), actionsB.at(i).exec());
        QCOMPARE(actionsA.at(i).data(), actionsB.at(i).data());
        QCOMPARE(actionsA.at(i).noDisplay(), actionsB.at(i).noDisplay());
    }
}

void tst_VService::copyKeepsEveryField()
{
    const QString path = writeApp(QStringLiteral("rich.desktop"), richEntry);
    VService service(path);
    // richEntry leaves the menu id null. Setting it gives the copy a real value to carry over and
    // makes storageId() differ from the path.
    service.setMenuId(QStringLiteral("vendor-rich.desktop"));
    const VService copy(service);
    compareServices(copy, service);
    QCOMPARE(copy.storageId(), QStringLiteral("vendor-rich.desktop"));
}

// Everything a caller reads of a record, as one text.
static QString fingerprint(const VService &service)
{
    // Joining everything into one text lets a worker thread report its result as a single string,
    // which the main thread compares later.
    QStringList parts{service.name(), service.exec(), service.icon(), service.comment(), service.storageId(),
                      service.categories().join(QLatin1Char(';')), service.serviceTypes().join(QLatin1Char(';'))};
    const QStringList names = service.propertyNames();
    for (const QString &name : names)
        parts << name + QLatin1Char('=') + service.property(name, QMetaType::QString).toString();
    const QList<VServiceAction> actions = service.actions();
    // Each action must have a service here. That holds for the actions of a record itself but not
    // for those of the copy they refer to, where service() is null.
    for (const VServiceAction &action : actions)
        parts << action.name() + QLatin1Char(':') + action.exec() + QLatin1Char(':') + action.service()->name();
    return parts.join(QLatin1Char('\n'));
}

// A stored record decodes its parts on first use; threads that share it and all read it for
// the first time at once must see it whole.
void tst_VService::storedRecordReadByManyThreadsAtOnce()
{
    const QString path = writeApp(QStringLiteral("rich.desktop"), richEntry);
    VService service(path);
    service.setMenuId(QStringLiteral("vendor-rich.desktop"));
    // Taken from the parsed record, which needs no decoding, so it is a fixed reference for every
    // thread.
    const QString expected = fingerprint(service);
    // A record is read for the first time only once, so each round needs a freshly stored one to
    // give the threads another chance to collide.
    for (int round = 0; round < 20; ++round) {
        const VService::Ptr stored = roundTrip(service);
        // Holds the threads back until all of them exist. Without it, early ones could finish
        // decoding before the last had started.
        std::atomic<bool> go{false};
        // Sized before the threads start: each one writes its own element, and the vector never
        // grows while they run.
        std::vector<QString> seen(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i) {
            // The index is captured by value because the loop changes it while threads are
            // running. Everything else is captured by reference and outlives them, as they are
            // joined within the same round.
            threads.emplace_back([&, i] {
                while (!go.load())
                    std::this_thread::yield();
                // Half of them start with a copy, which decodes everything first.
                seen[i] = i % 2 ? fingerprint(VService(*stored)) : fingerprint(*stored);
            });
        }
        go = true;
        // All threads are joined before the first comparison. A failing QCOMPARE returns from the
        // test, and destroying a thread that is still joinable would end the program.
        for (std::thread &t : threads)
            t.join();
        for (const QString &text : seen)
            QCOMPARE(text, expected);
    }
}

// Storing and reading back must lose nothing that the getters show, for a rich record from a file
// as well as for a plain one built in code.
void tst_VService::storedRecordEqualsParsedRecord()
{
    const QString path = writeApp(QStringLiteral("rich.desktop"), richEntry);
    VService service(path);
    service.setMenuId(QStringLiteral("vendor-rich.desktop"));
    const VService::Ptr stored = roundTrip(service);
    QVERIFY(stored->isValid());
    // The position passed to the constructor, where the record's kind begins, not 8, where reading
    // started.
    QCOMPARE(stored->offset(), 4);
    QVERIFY(!stored->isDeleted());
    compareServices(*stored, service);

    // The actions read back refer to a copy of the stored record.
    const QList<VServiceAction> actions = stored->actions();
    QVERIFY(actions.at(0).service());
    QVERIFY(actions.at(0).service().data() != stored.data());
    // The copy held by the actions must carry the menu id too, although it was set after parsing.
    QCOMPARE(actions.at(0).service()->storageId(), QStringLiteral("vendor-rich.desktop"));
    QCOMPARE(actions.at(0).service()->actions().size(), 3);
    QVERIFY(!actions.at(0).service()->actions().at(0).service());

    // A programmatic record (null strings, no types) also comes back as it was.
    const VService plain(QStringLiteral("P"), QStringLiteral("p"), QString());
    // The temporary pointer lives until the end of this statement, long enough for the comparison.
    compareServices(*roundTrip(plain), plain);
}

// A text field asked of a stored record before anything decodes it is read alone, from where
// the first reading found it: each must be the field itself, not a neighbour.
void tst_VService::storedTextFieldReadAloneEqualsDecoded()
{
    const QString path = writeApp(QStringLiteral("rich.desktop"), richEntry);
    VService service(path);
    service.setMenuId(QStringLiteral("vendor-rich.desktop"));
    // Pairs a label for the failure message with a pointer to the getter, so that one loop can run
    // the same two checks on each field.
    const struct {
        const char *field;
        QString (VService::*read)() const;
    } fields[] = {
        {"name", &VService::name},     {"exec", &VService::exec},
        {"icon", &VService::icon},     {"desktopEntryName", &VService::desktopEntryName},
        {"menuId", &VService::menuId}, {"storageId", &VService::storageId},
    };
    for (const auto &f : fields) {
        // A new record for each field: the comment() call below decodes the previous one, which
        // would hide the path that reads a field alone.
        const VService::Ptr stored = roundTrip(service);
        QVERIFY2((stored.data()->*f.read)() == (service.*f.read)(), f.field);
        // The same after the fields are decoded.
        stored->comment();
        // The getter now answers from the decoded fields. comment() was called for that effect,
        // and its result is not needed.
        QVERIFY2((stored.data()->*f.read)() == (service.*f.read)(), f.field);
    }
}

void tst_VService::initialPreferenceStoredInEightBits_data()
{
    QTest::addColumn<int>("preference");
    QTest::addColumn<int>("stored");
    // 300 is 256 + 44, so the low eight bits leave 44.
    QTest::newRow("300 keeps its low byte") << 300 << 44;
    // 200 does not fit a signed byte, whose highest value is 127, and comes back as 200 - 256 =
    // -56.
    QTest::newRow("200 reads back negative") << 200 << -56;
    QTest::newRow("small values are kept") << 10 << 10;
    QTest::newRow("negative values are kept") << -3 << -3;
}

void tst_VService::initialPreferenceStoredInEightBits()
{
    QFETCH(int, preference);
    QFETCH(int, stored);
    const QString path = writeApp(QStringLiteral("pref.desktop"), "[Desktop Entry]\nExec=p\nInitialPreference=" + QByteArray::number(preference) + "\n");
    const VService service(path);
    // The parsed record still has the full number. The loss happens only when the record is
    // stored.
    QCOMPARE(service.initialPreference(), preference);
    const VService::Ptr back = roundTrip(service);
    // For 300 this gives 44, while the Application entry in the type list still carries 300 after
    // the same trip.
    QCOMPARE(back->initialPreference(), stored);
    // The merged list keeps full 32-bit preferences.
    QCOMPARE(typesOf(*back), typesOf(service));
}

void tst_VService::damagedRecordIsInvalid()
{
    const QString path = writeApp(QStringLiteral("rich.desktop"), richEntry);
    const VService service(path);
    QByteArray bytes;
    // The uncut record has to be valid first, or the failures below would prove nothing. The cuts
    // then run from 8 bytes, which leaves the reader no data at all, up to one byte short of the
    // full length.
    QVERIFY(roundTrip(service, &bytes)->isValid());
    // Every cut short of the whole record gives an invalid record, and no crash.
    for (int length = 8; length < bytes.size(); ++length)
        QVERIFY2(!readRecord(bytes.left(length))->isValid(), qPrintable(QString::number(length)));
}

// A value Qt reads but cannot write again would crash the rebuild that reuses the record.
void tst_VService::dateTimeInAnUnknownZoneIsDamage()
{
    VService service(QStringLiteral("N"), QStringLiteral("n"), QString());
    const QDateTime berlin(QDate(2026, 12, 22), QTime(10, 0), QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    // The test relies on the host knowing this zone; without it the stored value would not hold
    // the id searched for below.
    QVERIFY(berlin.timeZone().isValid());
    // Inserted straight into the private map because an entry file only yields text or lists,
    // never a date and time value.
    VServicePrivate::get(&service)->properties.insert(QStringLiteral("X-When"), berlin);
    QByteArray bytes;
    const VService::Ptr known = roundTrip(service, &bytes);
    QVERIFY(known->isValid());
    // The undamaged record must give back the same moment, which shows that the zone id is what
    // matters in the altered one.
    QCOMPARE(known->property(QStringLiteral("X-When"), QMetaType::QDateTime).toDateTime(), berlin);

    // 13 characters of two bytes each make 26. The array does not copy the literal, which is fine
    // because a literal lives as long as the program.
    const QByteArray zone = QByteArray::fromRawData(reinterpret_cast<const char *>(u"Europe/Berlin"), 26);
    QByteArray id;
    // Swaps the two bytes of every character. On a little-endian host "E" lies in memory as 45 00
    // and becomes 00 45, as in the stream.
    for (int i = 0; i < zone.size(); i += 2) // the stream holds the id big-endian
        id += zone.mid(i + 1, 1) + zone.mid(i, 1);
    const int at = bytes.indexOf(id);
    QVERIFY(at > 0);
    QByteArray unknown = bytes;
    // "Nowhere/Place" also has 13 characters, so the length stored before the id stays right and
    // nothing behind it moves. The size is given explicitly because the text contains zero bytes,
    // where a plain literal would end.
    unknown.replace(at, id.size(), QByteArray("\0N\0o\0w\0h\0e\0r\0e\0/\0P\0l\0a\0c\0e", 26));
    const VService::Ptr damaged = readRecord(unknown);
    QVERIFY(!damaged->isValid());
}

void tst_VService::largeRecordIsReadInFull()
{
    // Far more than the first read from a file takes: the reader has to come back for the rest.
    QByteArray keys;
    // As UTF-16 the values alone take 400 × 40 × 2 = 32000 bytes, and the key names and length
    // words push the record past 40000. The fill letter changes from key to key, so a piece read
    // from the wrong place would show.
    for (int i = 0; i < 400; ++i)
        keys += "X-Key-" + QByteArray::number(i) + "=" + QByteArray(40, char('a' + i % 26)) + "\n";
    const QString path = writeApp(QStringLiteral("large.desktop"), "[Desktop Entry]\nExec=large\n" + keys);
    const VService service(path);
    QByteArray bytes;
    QVERIFY(roundTrip(service, &bytes)->isValid());
    // Guards the test's own premise: the record must be longer than the largest fixed cut used
    // below, 40000.
    QVERIFY(bytes.size() > 40000);
    const VService::Ptr back = readRecordFromFile(bytes);
    QVERIFY(back && back->isValid());
    compareServices(*back, service);
    // Cuts at several depths, down to a single missing byte, must each be noticed even though the
    // file is read piece by piece.
    for (int length : {4096, 4100, 32768, 40000, int(bytes.size()) - 1})
        QVERIFY2(!readRecordFromFile(bytes.left(length))->isValid(), qPrintable(QString::number(length)));
}

// Records lie one after another in a stream, so reading one must leave the stream exactly at the
// start of the next, even if the reader fetches more than it needs.
void tst_VService::readingStopsAtTheEndOfTheRecord()
{
    const QString path = writeApp(QStringLiteral("rich.desktop"), richEntry);
    const VService service(path);
    QByteArray bytes;
    roundTrip(service, &bytes);
    // The layout is zero word, record, the same record again, then four spare bytes. mid(4) drops
    // the second zero word, so the second record's kind lies exactly at bytes.size().
    const QByteArray twice = bytes + bytes.mid(4) + QByteArray(4, '\0');
    QBuffer buffer;
    buffer.setData(twice);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_2);
    buffer.seek(8);
    QVERIFY(VService(in, 4).isValid());
    // The first record ends where the original bytes ended. Stopping anywhere else would make the
    // kind read next come out wrong.
    QCOMPARE(buffer.pos(), qint64(bytes.size()));
    qint32 kind = 0;
    in >> kind;
    QCOMPARE(kind, qint32(1));
    // The kind has just been read, so the stream stands four bytes past this offset, the same
    // relation as 4 and 8 for the first record.
    const VService second(in, int(bytes.size()));
    QVERIFY(second.isValid());
    QCOMPARE(second.offset(), int(bytes.size()));
    compareServices(second, service);
}

void tst_VService::hugeCountsAreRefused()
{
    // No actions, types or form factors, so the three counts at the end are zero and can be found
    // by their distance from the end.
    const VService service(QStringLiteral("N"), QStringLiteral("n"), QString());
    QByteArray bytes;
    QVERIFY(roundTrip(service, &bytes)->isValid());
    // The programmatic record ends with: actions count, service type count, formFactors count,
    // three zero words. Raise each to a count the bytes left cannot hold.
    for (int fromEnd : {12, 8, 4}) {
        QByteArray damaged = bytes;
        const int at = damaged.size() - fromEnd;
        // Confirms that the position still holds a zero count. If the end of the record ever
        // changes its layout, the test fails here instead of altering some other field.
        QCOMPARE(damaged.mid(at, 4), QByteArray(4, '\0'));
        // Together with the next byte this turns the count into 0x7FFF0000, or 2147418112: still
        // positive as a signed number, but far beyond what the remaining bytes could hold.
        damaged[at] = char(0x7F);
        damaged[at + 1] = char(0xFF);
        QVERIFY2(!readRecord(damaged)->isValid(), qPrintable(QString::number(fromEnd)));
    }
    // The properties map comes before the library string; an empty map is a zero count
    // followed by the library's null marker.
    const int mapAt = bytes.indexOf(QByteArray("\x00\x00\x00\x00\xFF\xFF\xFF\xFF", 8));
    QVERIFY(mapAt > 0);
    // Checks the byte before the match, so that the eight-byte pattern is known to be the map and
    // not a similar run elsewhere in the record.
    QCOMPARE(int(bytes.at(mapAt - 1)), 1); // allowDefault
    QByteArray damaged = bytes;
    // The top byte of a big-endian count, so the empty map now claims 0x10000000, or 268435456,
    // entries.
    damaged[mapAt] = char(0x10);
    QVERIFY(!readRecord(damaged)->isValid());
}

// Creates a QCoreApplication without any GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_VService)
#include "tst_vservice.moc"
