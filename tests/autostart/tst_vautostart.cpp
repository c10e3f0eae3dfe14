// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Autostart entries: names, copy-on-write into the user's directory, environments, phases and conditions.
#include "vtestenvironment.h"

#include <VAutostart>

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <functional>

using Operation = std::function<void(VAutostart &)>;
// Registering the function type with Qt's meta-type system lets a QVariant carry it, which
// addColumn and QFETCH need to pass an operation through a data table.
Q_DECLARE_METATYPE(Operation)

class tst_VAutostart : public QObject
{
    Q_OBJECT

private:
    // Only ever incremented, and one test object serves every row, so each generated name is new.
    // Nothing here deletes the files a row leaves behind, so a reused name could pick up an
    // earlier row's user copy.
    int m_counter = 0;

    // Gives an empty array when the file cannot be opened, so a missing file and an empty one look
    // the same. Tests that care about the difference ask QFile::exists.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString userPath(const QString &name) { return VTest::configHome() + "/autostart/" + name; }
    static QString systemPath(const QString &name) { return VTest::configDir() + "/autostart/" + name; }
    // The counter goes up before it is used, so the first name is entry1.desktop. No file is
    // created; the caller decides where, or whether, one appears.
    QString freshName() { return QStringLiteral("entry%1.desktop").arg(++m_counter); }

    // An entry with the given keys in the system directory only.
    QString systemEntry(const QByteArray &keys)
    {
        const QString name = freshName();
        // The keys are appended right after the Type line and so belong to [Desktop Entry]. Each
        // key must bring its own newline; an empty array gives an entry with nothing but its type.
        VTest::writeFile(VTest::configDir(), "autostart/" + name, "[Desktop Entry]\nType=Application\n" + keys);
        // The bare file name is returned, not the path, so a test can use it with both userPath()
        // and systemPath().
        return name;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The row with an empty entry name relies on this: it expects the command of
        // vyn-autostart-test.desktop. initTestCase() runs before the first test function, so the
        // name is in place in time.
        QCoreApplication::setApplicationName(QStringLiteral("vyn-autostart-test"));
    }

    void entriesAreFoundByName_data()
    {
        QTest::addColumn<QString>("entryName");
        QTest::addColumn<QString>("expectedCommand");
        // The files are written in the data function because Qt Test runs it before the first row,
        // so every row finds all of them.
        VTest::writeFile(VTest::configDir(), "autostart/vyn-autostart-test.desktop", "[Desktop Entry]\nExec=own\n");
        VTest::writeFile(VTest::configDir(), "autostart/named.desktop", "[Desktop Entry]\nExec=named\n");
        // Lies outside both autostart directories, so only the absolute path returned here can
        // lead to it.
        const QString elsewhere = VTest::writeFile(VTest::dataHome(), "elsewhere/abs.desktop", "[Desktop Entry]\nExec=absolute\n");
        QTest::newRow("an empty name is the application's entry") << QString() << "own";
        QTest::newRow("the suffix is added") << "named"
                                             << "named";
        QTest::newRow("a name with the suffix") << "named.desktop"
                                                << "named";
        QTest::newRow("an absolute path is that file") << elsewhere << "absolute";
        QTest::newRow("an entry that exists nowhere is empty") << "nowhere" << "";
    }

    void entriesAreFoundByName()
    {
        QFETCH(QString, entryName);
        QFETCH(QString, expectedCommand);
        VAutostart entry(entryName);
        QCOMPARE(entry.command(), expectedCommand);
    }

    // The same file name exists in both directories with different commands, so the command read
    // back tells which file was used.
    void theUsersCopyWinsOverTheSystemOne()
    {
        const QString name = systemEntry("Exec=system\n");
        VTest::writeFile(VTest::configHome(), "autostart/" + name, "[Desktop Entry]\nExec=user\n");
        QCOMPARE(VAutostart(name).command(), QStringLiteral("user"));
    }

    // Every row applies one operation to the same system entry. Where the value is already present
    // no user copy may appear; where it differs, the copy must contain the expected line.
    void changesCopyTheSystemEntryFirst_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QByteArray>("expectedLine"); // in the user's copy when it changes

        // Holds a value for each setting the operations touch, so a setter can be tried once with
        // the stored value and once with another.
        const QByteArray keys = "Exec=run\nName=Runner\nHidden=true\nTryExec=/bin/run\nOnlyShowIn=A;B;\n"
                                "NotShowIn=C;\nX-VYN-autostart-phase=DesktopServices\n";
        QTest::newRow("the same command") << keys << Operation([](VAutostart &a) { a.setCommand("run"); }) << false << QByteArray();
        QTest::newRow("a new command") << keys << Operation([](VAutostart &a) { a.setCommand("walk"); }) << true
                                       << QByteArray("Exec=walk");
        QTest::newRow("the same name") << keys << Operation([](VAutostart &a) { a.setVisibleName("Runner"); }) << false
                                       << QByteArray();
        QTest::newRow("a new name") << keys << Operation([](VAutostart &a) { a.setVisibleName("Walker"); }) << true
                                    << QByteArray("Name=Walker");
        QTest::newRow("the same check") << keys << Operation([](VAutostart &a) { a.setCommandToCheck("/bin/run"); }) << false
                                        << QByteArray();
        QTest::newRow("a new check") << keys << Operation([](VAutostart &a) { a.setCommandToCheck("/bin/walk"); }) << true
                                     << QByteArray("TryExec=/bin/walk");
        // setAutostarts(false) corresponds to Hidden=true, which the entry already has, so nothing
        // changes. The next row passes true and expects an explicit Hidden=false in the copy.
        QTest::newRow("Hidden already set") << keys << Operation([](VAutostart &a) { a.setAutostarts(false); }) << false
                                            << QByteArray();
        QTest::newRow("clearing Hidden") << keys << Operation([](VAutostart &a) { a.setAutostarts(true); }) << true
                                         << QByteArray("Hidden=false");
        QTest::newRow("the same phase") << keys << Operation([](VAutostart &a) { a.setStartPhase(VAutostart::DesktopServices); })
                                        << false << QByteArray();
        QTest::newRow("a new phase") << keys << Operation([](VAutostart &a) { a.setStartPhase(VAutostart::BaseDesktop); }) << true
                                     << QByteArray("X-VYN-autostart-phase=BaseDesktop");
        QTest::newRow("the same allowed environments")
            << keys << Operation([](VAutostart &a) { a.setAllowedEnvironments({"A", "B"}); }) << false << QByteArray();
        // The match covers the start of the list: OnlyShowIn=B; is not contained in
        // OnlyShowIn=A;B;, so the row fails if the new list was merged with the old one instead of
        // replacing it.
        QTest::newRow("new allowed environments")
            << keys << Operation([](VAutostart &a) { a.setAllowedEnvironments({"B"}); }) << true << QByteArray("OnlyShowIn=B;");
        QTest::newRow("adding an allowed environment already there")
            << keys << Operation([](VAutostart &a) { a.addToAllowedEnvironments("A"); }) << false << QByteArray();
        QTest::newRow("adding an allowed environment")
            << keys << Operation([](VAutostart &a) { a.addToAllowedEnvironments("D"); }) << true << QByteArray("OnlyShowIn=A;B;D;");
        QTest::newRow("removing an excluded environment that is not there")
            << keys << Operation([](VAutostart &a) { a.removeFromExcludedEnvironments("Z"); }) << false << QByteArray();
        // The newline is part of the expected text because NotShowIn= alone would also match the
        // unchanged NotShowIn=C;. The key has to stay in the copy with an empty value.
        QTest::newRow("removing an excluded environment")
            << keys << Operation([](VAutostart &a) { a.removeFromExcludedEnvironments("C"); }) << true << QByteArray("NotShowIn=\n");
        QTest::newRow("adding an excluded environment")
            << keys << Operation([](VAutostart &a) { a.addToExcludedEnvironments("E"); }) << true << QByteArray("NotShowIn=C;E;");
    }

    void changesCopyTheSystemEntryFirst()
    {
        QFETCH(QByteArray, keys);
        QFETCH(Operation, operation);
        QFETCH(bool, changes);
        QFETCH(QByteArray, expectedLine);
        const QString name = systemEntry(keys);
        // Taken before the operation so that the system file can be compared byte for byte
        // afterwards, in the rows that change something as well as those that do not.
        const QByteArray systemBefore = readAll(systemPath(name));
        {
            // The object lives in an inner scope because changes are written when it is destroyed;
            // checking the disk before that would find no copy.
            VAutostart entry(name);
            operation(entry);
        }
        QCOMPARE(readAll(systemPath(name)), systemBefore);
        QCOMPARE(QFile::exists(userPath(name)), changes);
        if (changes) {
            const QByteArray copy = readAll(userPath(name));
            // Passing the copy as the message prints the whole file when the expected line is not
            // in it.
            QVERIFY2(copy.contains(expectedLine), copy.constData());
            // The rest of the entry came along.
            QVERIFY(copy.contains("Type=Application"));
            VAutostart again(name);
            // Reopened by name, the entry must have no excluded environments in the row that
            // emptied the list, so the system file's C must not show through. In the other changed
            // rows the list still holds at least C.
            QCOMPARE(again.excludedEnvironments().isEmpty(), expectedLine == "NotShowIn=\n");
        }
    }

    void aNewEntryIsCreatedInTheUsersDirectory()
    {
        // Only a name is made, with no file in either directory, so the entry starts from nothing.
        const QString name = freshName();
        {
            VAutostart entry(name);
            // An entry that has no file does not autostart, even with no environment asked for.
            QVERIFY(!entry.autostarts());
            entry.setCommand(QStringLiteral("vyn-daemon --start"));
            entry.setVisibleName(QStringLiteral("Daemon"));
            entry.setAllowedEnvironments({"VYN"});
            QVERIFY(!QFile::exists(userPath(name))); // written when the object goes
        }
        QVERIFY(!QFile::exists(systemPath(name)));
        VAutostart entry(name);
        QCOMPARE(entry.command(), QStringLiteral("vyn-daemon --start"));
        QCOMPARE(entry.visibleName(), QStringLiteral("Daemon"));
        QVERIFY(entry.autostarts(QStringLiteral("VYN")));
        // Dropping the eight characters of ".desktop" turns a name such as entry7.desktop into
        // entry7, so the lookup is made without the suffix.
        QVERIFY(VAutostart::isServiceRegistered(name.chopped(8)));
    }

    // Editing an entry opened from outside the autostart directories leaves that file alone; the
    // change is then found under the file's base name, here "tool".
    void anEntryOpenedByPathIsNeverWrittenInPlace()
    {
        const QString outside = VTest::writeFile(VTest::dataDir(), "vendor/tool.desktop", "[Desktop Entry]\nExec=old\n");
        {
            VAutostart entry(outside);
            entry.setCommand(QStringLiteral("new"));
        }
        QCOMPARE(readAll(outside), QByteArray("[Desktop Entry]\nExec=old\n"));
        QCOMPARE(VAutostart(QStringLiteral("tool")).command(), QStringLiteral("new"));
    }

    // Reading and writing go to different files here: the command comes from the system file that
    // was opened, while the change lands in the user's existing copy.
    void anEntryOpenedByItsSystemPathEditsTheUsersCopy()
    {
        const QString name = systemEntry("Exec=system\n");
        VTest::writeFile(VTest::configHome(), "autostart/" + name, "[Desktop Entry]\nExec=user\nName=Mine\n");
        {
            VAutostart entry(systemPath(name));
            QCOMPARE(entry.command(), QStringLiteral("system"));
            entry.setCommand(QStringLiteral("changed"));
        }
        QCOMPARE(readAll(systemPath(name)), QByteArray("[Desktop Entry]\nType=Application\nExec=system\n"));
        VAutostart entry(name);
        QCOMPARE(entry.command(), QStringLiteral("changed"));
        // Only the user's copy had a Name, so finding it shows that the copy was edited and not
        // replaced by the system entry's contents.
        QCOMPARE(entry.visibleName(), QStringLiteral("Mine"));
    }

    void autostartsDependsOnTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("expected");
        QTest::newRow("OnlyShowIn without the environment") << QByteArray("OnlyShowIn=A;B;\n") << "X" << false;
        QTest::newRow("OnlyShowIn with the environment") << QByteArray("OnlyShowIn=A;X;\n") << "X" << true;
        QTest::newRow("NotShowIn with the environment") << QByteArray("NotShowIn=X;\n") << "X" << false;
        QTest::newRow("NotShowIn without the environment") << QByteArray("NotShowIn=Y;\n") << "X" << true;
        QTest::newRow("neither list") << QByteArray() << "X" << true;
        // X is in both lists and the entry still starts: a match in OnlyShowIn settles the
        // question before NotShowIn is looked at.
        QTest::newRow("OnlyShowIn decides before NotShowIn") << QByteArray("OnlyShowIn=X;\nNotShowIn=X;\n") << "X" << true;
        QTest::newRow("names are case-sensitive") << QByteArray("OnlyShowIn=x;\n") << "X" << false;
        // With an empty environment the entry starts although OnlyShowIn names only A, so the
        // lists count only when an environment is given.
        QTest::newRow("no environment skips the lists") << QByteArray("OnlyShowIn=A;\n") << "" << true;
        QTest::newRow("Hidden entries never start") << QByteArray("Hidden=true\n") << "" << false;
    }

    void autostartsDependsOnTheEnvironment()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, environment);
        QFETCH(bool, expected);
        VAutostart entry(systemEntry(keys));
        QCOMPARE(entry.autostarts(environment), expected);
        // The Hidden row is left out because its false comes from that key and not from the lists.
        // For the row without an environment, A stands in; it is in that row's OnlyShowIn, so the
        // answer must be true.
        if (!keys.contains("Hidden"))
            QCOMPARE(entry.checkAllowedEnvironment(environment.isEmpty() ? QStringLiteral("A") : environment),
                     environment.isEmpty() ? true : expected);
    }

    void autostartsRunsTheChecksAskedFor_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<int>("check");
        QTest::addColumn<bool>("expected");
        const QByteArray missing = "TryExec=/nonexistent/vyn-program\n";
        // The parts are file, group, key and default. The file does not exist, so the default
        // "false" decides and the condition is unmet.
        const QByteArray unmet = "X-VYN-autostart-condition=vyn-no-such-rc:G:k:false\n";
        QTest::newRow("a missing program without the command check") << missing << int(VAutostart::NoCheck) << true;
        QTest::newRow("a missing program with the command check") << missing << int(VAutostart::CommandCheck) << false;
        QTest::newRow("a present program with the command check") << QByteArray("TryExec=/bin/sh\n")
                                                                   << int(VAutostart::CommandCheck) << true;
        QTest::newRow("an unmet condition without the condition check") << unmet << int(VAutostart::CommandCheck) << true;
        QTest::newRow("an unmet condition with the condition check") << unmet << int(VAutostart::ConditionCheck) << false;
        // The two strings can simply be joined because each ends with a newline and becomes a line
        // of its own.
        QTest::newRow("both checks") << missing + unmet << int(VAutostart::CommandCheck | VAutostart::ConditionCheck) << false;
    }

    void autostartsRunsTheChecksAskedFor()
    {
        QFETCH(QByteArray, keys);
        QFETCH(int, check);
        QFETCH(bool, expected);
        VAutostart entry(systemEntry(keys));
        // The empty environment keeps the OnlyShowIn and NotShowIn lists out of the result, so
        // only the checks passed in can change it.
        QCOMPARE(entry.autostarts(QString(), VAutostart::Conditions(check)), expected);
    }

    void anEntryWithoutTheDesktopGroupDoesNotStart()
    {
        const QString name = freshName();
        // Written directly because systemEntry() would put a [Desktop Entry] header in front. The
        // Exec key is present, but only in another group.
        VTest::writeFile(VTest::configDir(), "autostart/" + name, "[Other]\nExec=x\n");
        QVERIFY(!VAutostart(name).autostarts());
    }

    // A phase may be given as a digit from 0 to 2 or as an exact name; a missing or unrecognised
    // value falls back to Applications. The column holds plain ints, so the enum needs no
    // meta-type registration.
    void startPhases_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<int>("expected");
        QTest::newRow("no phase is Applications") << QByteArray() << int(VAutostart::Applications);
        QTest::newRow("0 is BaseDesktop") << QByteArray("X-VYN-autostart-phase=0\n") << int(VAutostart::BaseDesktop);
        QTest::newRow("BaseDesktop") << QByteArray("X-VYN-autostart-phase=BaseDesktop\n") << int(VAutostart::BaseDesktop);
        QTest::newRow("1 is DesktopServices") << QByteArray("X-VYN-autostart-phase=1\n") << int(VAutostart::DesktopServices);
        QTest::newRow("DesktopServices") << QByteArray("X-VYN-autostart-phase=DesktopServices\n")
                                         << int(VAutostart::DesktopServices);
        QTest::newRow("2 is Applications") << QByteArray("X-VYN-autostart-phase=2\n") << int(VAutostart::Applications);
        QTest::newRow("an unknown word is Applications") << QByteArray("X-VYN-autostart-phase=Sometime\n")
                                                         << int(VAutostart::Applications);
        QTest::newRow("names are case-sensitive") << QByteArray("X-VYN-autostart-phase=basedesktop\n")
                                                  << int(VAutostart::Applications);
    }

    void startPhases()
    {
        QFETCH(QByteArray, keys);
        QFETCH(int, expected);
        QCOMPARE(int(VAutostart(systemEntry(keys)).startPhase()), expected);
    }

    void startConditions_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("expected");
        VTest::writeFile(VTest::configDir(), "vyncondrc", "top=false\n[G]\non=true\noff=false\nshadowed=false\n");
        // The user's file sets only "shadowed". The rows for "on", "off" and "top" therefore also
        // depend on the system file still being read beneath it.
        VTest::writeFile(VTest::configHome(), "vyncondrc", "[G]\nshadowed=true\n");
        QTest::newRow("an empty condition is met") << "" << true;
        QTest::newRow("a missing file with the default TRUE") << "vyn-missing-rc:b:c:TRUE" << true;
        QTest::newRow("a missing file with the default false") << "vyn-missing-rc:b:c:false" << false;
        // Only "true", in whatever case the TRUE row allows, counts as a true default; "yes" gives
        // false.
        QTest::newRow("a default that is not true") << "vyn-missing-rc:b:c:yes" << false;
        // A malformed condition counts as met: the key "off" is false in the file, yet with only
        // three parts the result is true.
        QTest::newRow("fewer than four parts") << "vyncondrc:G:off" << true;
        QTest::newRow("an empty file part") << ":G:off:false" << true;
        QTest::newRow("an empty key part") << "vyncondrc:G::false" << true;
        QTest::newRow("a true key") << "vyncondrc:G:on:false" << true;
        // The default is the opposite of the stored value, so the row passes only if the file was
        // really read. The "on" row does the same the other way round.
        QTest::newRow("a false key") << "vyncondrc:G:off:true" << false;
        QTest::newRow("the empty group is the keys before any header") << "vyncondrc::top:true" << false;
        QTest::newRow("the user's file wins over the system's") << "vyncondrc:G:shadowed:false" << true;
        QTest::newRow("parts after the fourth are ignored") << "vyncondrc:G:off:true:extra" << false;
        QTest::newRow("a missing key gives the default") << "vyncondrc:G:absent:true" << true;
    }

    void startConditions()
    {
        QFETCH(QString, condition);
        QFETCH(bool, expected);
        // Each condition is tested twice, first as a string given to the static function and then
        // as the key of an entry, and both must agree.
        QCOMPARE(VAutostart::isStartConditionMet(condition), expected);
        VAutostart entry(systemEntry("X-VYN-autostart-condition=" + condition.toUtf8() + "\n"));
        QCOMPARE(entry.checkStartCondition(), expected);
    }

    // Removing A from A;B;A leaves B;A: one call takes out one occurrence and keeps the order of
    // the rest. The list is checked on the live object and again after it has been written and
    // reopened.
    void removingAnEnvironmentTakesTheFirstOccurrence()
    {
        const QString name = systemEntry("OnlyShowIn=A;B;A;\n");
        {
            VAutostart entry(name);
            entry.removeFromAllowedEnvironments(QStringLiteral("A"));
            QCOMPARE(entry.allowedEnvironments(), (QStringList{"B", "A"}));
        }
        QCOMPARE(VAutostart(name).allowedEnvironments(), (QStringList{"B", "A"}));
    }

    void gettersReadTheKeys()
    {
        VAutostart entry(systemEntry("Exec=run --now\nName=Runner\nName[de]=Läufer\nTryExec=$HOME/bin/run\n"
                                     "OnlyShowIn=A;\nNotShowIn=B;C;\nX-VYN-autostart-after=panel\n"));
        QCOMPARE(entry.command(), QStringLiteral("run --now"));
        QCOMPARE(entry.visibleName(), QStringLiteral("Runner"));
        // TryExec holds $HOME literally, and the getter is expected to return it expanded to the
        // home directory.
        QCOMPARE(entry.commandToCheck(), QDir::homePath() + "/bin/run");
        QCOMPARE(entry.allowedEnvironments(), QStringList{"A"});
        QCOMPARE(entry.excludedEnvironments(), (QStringList{"B", "C"}));
        QCOMPARE(entry.startAfter(), QStringLiteral("panel"));
    }

    // A system entry alone does not count as registered; the answer turns true once a file of that
    // name is in the user's autostart directory.
    void registeredMeansTheUserHasTheEntry()
    {
        const QString name = systemEntry("Exec=x\n");
        QVERIFY(!VAutostart::isServiceRegistered(name.chopped(8)));
        VTest::writeFile(VTest::configHome(), "autostart/" + name, "[Desktop Entry]\nExec=x\n");
        QVERIFY(VAutostart::isServiceRegistered(name.chopped(8)));
    }
};

// Supplies a main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_VAutostart)
#include "tst_vautostart.moc"
