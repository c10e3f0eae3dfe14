// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Keeps the database of this environment current by watching what its last build read.
// Private: not installed, may change without notice.
#ifndef VCADRAWATCHER_P_H
#define VCADRAWATCHER_P_H

#include <QObject>
#include <QString>

#include <memory>

class VCadraWatcherPrivate;

// Watches every path the last build read (the files, the directories it listed and the places
// where it looked for something and found nothing) and rebuilds the database, incrementally,
// once a burst of changes has settled. It holds the watcher lock beside the database for as long
// as it runs, so that queries leave building to it and a second watcher for the same database
// cannot start. Each build runs the program that runs the watcher, one at a time; the watcher
// goes on collecting events meanwhile.
class VCadraWatcher : public QObject
{
    Q_OBJECT
public:
    explicit VCadraWatcher(QObject *parent = nullptr);
    // Stops watching.
    ~VCadraWatcher() override;

    // Takes the lock, builds when the database is missing or anything its build read has changed,
    // and starts watching. False, with a reason a person can act on, when another watcher runs
    // for this database or nothing could be built or watched.
    bool start(QString *error);
    // Lets a running build finish, stops watching and releases the lock; no build starts after it.
    void stop();
    // Builds started since start().
    int buildCount() const;

Q_SIGNALS:
    // A build has ended; ok is false when it failed and the previous database stays.
    void built(bool ok);
    // Another watcher took the lock after this one's file was removed; this one has stopped.
    void lockLost();

private:
    Q_DISABLE_COPY(VCadraWatcher)
    std::unique_ptr<VCadraWatcherPrivate> const d;
};

#endif
