// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Messages for the user reach the installed handler, from any thread.
#include "vtestenvironment.h"

#include "vmessage.h"

#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <unistd.h>

// Holds copies of what one handler call was given, since the handler gets its texts by reference.
struct Received {
    VMessage::MessageType type;
    QString text;
    QString caption;
};

class tst_VMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void handlerReceivesTypeTextAndCaption();
    void handlerReceivesMessagesFromOtherThreads();
    void withoutHandlerMessagesGoToStandardError_data();
    void withoutHandlerMessagesGoToStandardError();
};

void tst_VMessage::cleanup()
{
    // The handlers installed below capture local variables by reference, so none may outlive its
    // test. The tests of standard error also rely on no handler being set.
    VMessage::setMessageHandler(VMessage::Handler());
}

void tst_VMessage::handlerReceivesTypeTextAndCaption()
{
    QList<Received> received;
    VMessage::setMessageHandler([&](VMessage::MessageType type, const QString &text, const QString &caption) {
        received.append({type, text, caption});
    });
    VMessage::message(VMessage::Error, QStringLiteral("Could not launch the browser:\n\n"), QStringLiteral("Could not launch Browser"));
    VMessage::message(VMessage::Sorry, QStringLiteral("no caption"));

    QCOMPARE(received.size(), 2);
    QCOMPARE(received.at(0).type, VMessage::Error);
    // The line breaks at the end must arrive too: the handler gets the text untrimmed.
    QCOMPARE(received.at(0).text, QStringLiteral("Could not launch the browser:\n\n"));
    QCOMPARE(received.at(0).caption, QStringLiteral("Could not launch Browser"));
    QCOMPARE(received.at(1).type, VMessage::Sorry);
    QVERIFY(received.at(1).caption.isEmpty());
}

void tst_VMessage::handlerReceivesMessagesFromOtherThreads()
{
    // Atomic, because the handler may run in several worker threads at once.
    QAtomicInt count;
    VMessage::setMessageHandler([&](VMessage::MessageType, const QString &, const QString &) { count.ref(); });
    QList<QThread *> threads;
    for (int i = 0; i < 4; ++i) {
        threads.append(QThread::create([] {
            for (int j = 0; j < 100; ++j)
                VMessage::message(VMessage::Warning, QStringLiteral("from a worker"));
        }));
        threads.last()->start();
    }
    for (QThread *thread : qAsConst(threads)) {
        // No event loop runs here while the workers are waited for, so a handler call that was
        // merely queued to this thread would be missing from the count. After wait() has returned
        // true, the thread has finished and may be deleted.
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    // Four threads with 100 messages each; none may be lost.
    QCOMPARE(count.loadRelaxed(), 400);
}

void tst_VMessage::withoutHandlerMessagesGoToStandardError_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("expected");
    // The caption stands between the type and the text.
    QTest::newRow("an error with a caption names both") << "caption" << QByteArray("Error: Could not launch Mail Client: it failed\n");
    QTest::newRow("a message without caption has the text only") << "plain" << QByteArray("Information: it failed\n");
}

void tst_VMessage::withoutHandlerMessagesGoToStandardError()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, expected);
    // Standard error goes to a file for the duration of the call, so that the test reads what
    // the user would see.
    QTemporaryFile capture;
    QVERIFY(capture.open());
    // Output buffered so far belongs to the real standard error and must leave before the switch.
    std::fflush(stderr);
    // Keeps the real standard error open under another number, so that it can be put back.
    const int saved = dup(STDERR_FILENO);
    QVERIFY(saved >= 0);
    QVERIFY(dup2(capture.handle(), STDERR_FILENO) >= 0);
    // No check stands between here and the restoring dup2(), since a failing one would return at
    // once and leave standard error pointing at the file.
    if (mode == QLatin1String("caption"))
        VMessage::message(VMessage::Error, QStringLiteral("it failed"), QStringLiteral("Could not launch Mail Client"));
    else
        VMessage::message(VMessage::Information, QStringLiteral("it failed"));
    // Anything still buffered has to reach the file before the descriptor is switched back.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The duplicated descriptor shares its position with the file, which is now behind the
    // message, so reading starts by going back to the beginning.
    QVERIFY(capture.seek(0));
    QCOMPARE(capture.readAll(), expected);
}

QTEST_GUILESS_MAIN(tst_VMessage)
#include "tst_vmessage.moc"
