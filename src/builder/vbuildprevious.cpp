// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// What of the previous build a new one can take over: its entries, its stamps, or its whole database.
#include "vbuildcadra_p.h"

#include "vbuildedit_p.h"
#include "vbuildmimecache_p.h"
#include "vbuildinputs_p.h"
#include "vcadra_p.h"
#include "vcadrafactory.h"
#include "vcadrastream_p.h"
#include "vctimetable_p.h"
#include "vdatabasebuffer_p.h"
#include "vlogging_p.h"
#include "vmimeassociations_p.h"
#include "vbuildservicefactory_p.h"
#include "vinputrecorder_p.h"
#include "vmimetypefactory.h"
#include "vservicegroupfactory_p.h"
#include "vservicefactory.h"
#include "vservicetype.h"
#include "vservicetypefactory.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QVector>
#include <QtEndian>

#include <algorithm>

#include <sys/stat.h>

// Like allEntries(), but a damaged section is not reported as corruption: its files are
// parsed again, and the build goes on to replace the damaged database.
VCadraEntry::List VBuildCadraPrivate::previousEntriesOf(VCadraFactory *factory)
{
    VCadraEntry::List list;
    QDataStream *str = factory ? factory->stream() : nullptr;
    if (!str || factory->offset() <= 0)
        return list;
    str->resetStatus();
    qint32 dictOffset = 0;
    qint32 entriesStart = 0;
    qint32 entriesEnd = 0;
    quint32 count = 0;
    bool ok = VCadraStream::seek(*str, factory->offset());
    if (ok) {
        *str >> dictOffset >> entriesStart >> entriesEnd;
        ok = str->status() == QDataStream::Ok && VCadraStream::seek(*str, entriesEnd)
            && VCadraStream::readCount(*str, count, 4);
    }
    QVector<qint32> offsets;
    if (ok) {
        offsets.resize(int(count));
        for (quint32 i = 0; i < count; ++i)
            *str >> offsets[int(i)];
        ok = str->status() == QDataStream::Ok;
    }
    if (!ok) {
        qCWarning(lcCadra) << "Damaged section" << factory->sectionId() << "in the previous database; its entries are parsed again";
        str->resetStatus();
        return list;
    }
    list.reserve(offsets.size());
    // Previous groups come without their members: a build that reuses a group fills it again,
    // and looking the members up would read every service they list.
    const auto *groups = dynamic_cast<const VServiceGroupFactory *>(factory);
    for (qint32 offset : qAsConst(offsets)) {
        if (VCadraEntry *entry = groups ? groups->createGroup(offset, false) : factory->createEntry(offset))
            list.append(VCadraEntry::Ptr(entry));
    }
    return list;
}

void VBuildCadraPrivate::forgetChangedStamps()
{
    // A stamp counts whole seconds, so a file written again within the second it was last built
    // keeps its stamp; the previous build's inputs tell it apart. The stamp table keys files by
    // their path below the resource directory (or by their absolute path), so the candidates are
    // found by name first.
    QHash<QByteArray, QVector<QString>> byName;
    for (const QByteArray &changed : changedInputs)
        byName[changed.mid(changed.lastIndexOf('/') + 1)].append(QFile::decodeName(changed));
    changedInputs.clear();
    if (byName.isEmpty())
        return;
    const QStringList keys = oldStamps->keys();
    for (const QString &key : keys) {
        const QString file = key.mid(key.indexOf(QLatin1Char('|')) + 1);
        const auto it = byName.constFind(QFile::encodeName(file.mid(file.lastIndexOf(QLatin1Char('/')) + 1)));
        if (it == byName.cend())
            continue;
        for (const QString &changed : it.value()) {
            if (changed == file || (QDir::isRelativePath(file) && changed.endsWith(QLatin1Char('/') + file))) {
                qCDebug(lcCadra) << "changed within the second of its stamp:" << file;
                oldStamps->removeKey(key);
                break;
            }
        }
    }
}

bool VBuildCadraPrivate::previousDatabaseCurrent(const QString &path, PreviousDatabase *database, VBuildInputs::Kept *kept)
{
    // Someone reading the trace of a build wants to see the whole of it.
    if (menuTestMode || !trackedMenuId.isEmpty() || lcCadra().isDebugEnabled()) {
        checkPreviousFile(path);
        return false;
    }
    if (VCadraPrivate::corruptionSeen()) {
        qCDebug(lcCadraInputs) << "Building again: this process has seen a damaged database";
        checkPreviousFile(path);
        return false;
    }
    QString why;
    if (!keptInputsCurrent(path, database, kept, &why)) {
        QString whyNotEdited;
        if (!changedInputs.empty() && editPreviousDatabase(path, database, kept, &whyNotEdited)) {
            // What changed reaches no key, offer or menu entry: the new stamps, texts and search
            // index are edited in.
            qCDebug(lcCadraInputs).noquote() << "Editing the last database:" << why;
            previousEdited = true;
            return true;
        }
        if (!whyNotEdited.isEmpty())
            qCDebug(lcCadraInputs).noquote() << "Not editing the previous database:" << whyNotEdited;
        qCDebug(lcCadraInputs).noquote() << "Building again:" << why;
        database->clear();
        *kept = VBuildInputs::Kept();
        return false;
    }
    qCDebug(lcCadraInputs) << "Nothing the last build read has changed: writing its database again";
    return true;
}

bool VBuildCadraPrivate::keptInputsCurrent(const QString &path, PreviousDatabase *database, VBuildInputs::Kept *kept,
                                           QString *why)
{
    if (!VBuildInputs::load(path, kept, why))
        return false;
    // Every change, in one look at each path: a rebuild reads the changed files again.
    changedInputs = VBuildInputs::changes(kept->paths);
    if (!changedInputs.empty()) {
        *why = QLatin1Char('"') + QFile::decodeName(changedInputs.front())
            + QLatin1String("\" changed since the last build");
        return false;
    }
    if (!readWrittenDatabase(path, kept->checksum, database)) {
        *why = QStringLiteral("the database is not what the last build wrote");
        return false;
    }
    return true;
}

bool VBuildCadraPrivate::readWrittenDatabase(const QString &path, quint64 checksum, PreviousDatabase *database)
{
    if (previousFile == PreviousFile::Damaged || !database->map(path, maxDatabaseSize()))
        return false;
    if (buildTimeOffset(database->head()) >= 0
        && databaseChecksum(database->checksum(), database->head(), database->size()) == checksum) {
        previousFile = PreviousFile::Written;
        return true;
    }
    previousFile = PreviousFile::Damaged;
    database->clear();
    // A process that has met the damage while reading has said so already.
    if (!VCadraPrivate::corruptionSeen()) {
        qCWarning(lcCadra).noquote() << "ERROR: VCadra database corruption!"
                                     << QStringLiteral("%1 is not the database the last build wrote; building it in full").arg(path);
    }
    return false;
}

void VBuildCadraPrivate::checkPreviousFile(const QString &path)
{
    VBuildInputs::Kept kept;
    QString why;
    PreviousDatabase database;
    if (VBuildInputs::load(path, &kept, &why))
        readWrittenDatabase(path, kept.checksum, &database);
}

bool VBuildCadraPrivate::editPreviousDatabase(const QString &path, PreviousDatabase *database, VBuildInputs::Kept *kept,
                                              QString *why)
{
    // An association file that gives other associations makes even an edit collect offers,
    // with the MIME database, which is read while the last database is checked.
    for (const auto &digest : kept->digests) {
        if (std::find(changedInputs.cbegin(), changedInputs.cend(), digest.first) != changedInputs.cend()
            && MimeAssociationsReader::digestOf(QFile::decodeName(digest.first)) != digest.second) {
            VBuildMimeCache::startAhead();
            break;
        }
    }
    if (!readWrittenDatabase(path, kept->checksum, database)) {
        *why = QStringLiteral("the database is not what the last build wrote");
        return false;
    }
    bool offersChanged = false;
    if (!VBuildEdit::apply(*database, changedInputs, *kept, why, &offersChanged))
        return false;
    changedInputs.clear();
    if (offersChanged && !editOffers(database, kept, why))
        return false;
    kept->checksum = databaseChecksum(database->checksum(), database->head(), database->size());
    return true;
}

bool VBuildCadraPrivate::editOffers(PreviousDatabase *database, VBuildInputs::Kept *kept, QString *why)
{
    // The offers come from the services and types of the last database under the association
    // files as they are now: the build-side factories are filled with the stored entries, read
    // through this thread's access object, which must have the very same database open.
    qint64 listAt = 0;
    qint64 listLength = 0;
    const qint64 timeAt = buildTimeOffset(database->head());
    if (!VBuildEdit::offerListOf(database->bytes(), &listAt, &listLength) || timeAt < 0
        || VCadraPrivate::get(VCadra::self())->readCadraHeader().timestamp
            != qFromBigEndian<qint64>(reinterpret_cast<const uchar *>(database->head().constData() + timeAt))) {
        *why = QStringLiteral("the offers cannot be computed from the last database");
        return false;
    }
    // A builder of its own holds the factories, which go with it whatever comes of the edit. It is
    // made before the recording starts: making one reads the database strategy from the
    // configuration, which is no input of the database.
    VBuildCadra offerBuilder;
    VInputRecorder recorder;
    VBuildCadraPrivate *const offered = offerBuilder.bd.get();
    offered->createFactories();
    const QList<VCadraFactory *> factories = *offerBuilder.factories();
    // Only what offers come from is read back, in the order the factories are created: service
    // types, MIME types, (not the groups,) services. The other sections and the stamps a build
    // would reuse stay unread.
    VCadraPrivate *const reader = VCadraPrivate::get(VCadra::self());
    const VCadraEntry::List stored[] = {previousEntriesOf(reader->serviceTypeFactory()),
                                        previousEntriesOf(reader->mimeTypeFactory()), VCadraEntry::List(),
                                        previousEntriesOf(reader->serviceFactory())};
    if (factories.size() < 4 || factories.at(3) != offered->serviceFactory) {
        *why = QStringLiteral("the sections are not the ones the offers are computed from");
        return false;
    }
    // Where each type's offers start, which must stay: the type records keep it.
    const auto offersAt = [](const VCadraEntry::Ptr &entry) {
        if (entry->isType(TypeServiceType))
            return static_cast<VServiceType *>(entry.data())->serviceOffersOffset();
        if (entry->isType(TypeMimeTypeEntry))
            return static_cast<VMimeTypeFactory::MimeTypeEntry *>(entry.data())->serviceOffersOffset();
        return 0;
    };
    std::vector<std::pair<VCadraEntry::Ptr, int>> positions;
    for (int n : {0, 1}) {
        for (const VCadraEntry::Ptr &entry : stored[n])
            positions.emplace_back(entry, offersAt(entry));
    }
    for (int n : {0, 1, 3}) {
        for (const VCadraEntry::Ptr &entry : stored[n])
            factories.at(n)->addEntry(entry);
    }
    // A scheme handler no stored service offers would add a MIME entry.
    const int mimeEntries = factories.at(1)->allEntries().size();
    offered->services->finishServices();
    const QByteArray offers = offered->services->offerList();
    bool same = offers.size() == listLength && factories.at(1)->allEntries().size() == mimeEntries;
    for (auto it = positions.cbegin(); same && it != positions.cend(); ++it)
        same = offersAt(it->first) == it->second;
    if (!same) {
        *why = QStringLiteral("the associations change which services a type offers");
        return false;
    }
    const QByteArray &bytes = database->bytes();
    const qint64 rest = bytes.size() - listAt - listLength;
    database->assemble({QByteArray::fromRawData(bytes.constData(), int(listAt)), offers,
                        QByteArray::fromRawData(bytes.constData() + listAt + listLength, int(rest))});
    kept->digests.clear();
    for (const auto &digest : offered->services->associationDigests())
        kept->digests.emplace_back(QFile::encodeName(digest.first), digest.second);
    const VPathList reread = recorder.stop();
    if (!recorder.complete()) {
        *why = QStringLiteral("reading the associations again was not recorded");
        return false;
    }
    VBuildEdit::takeStates(kept->paths, reread);
    return true;
}

bool VBuildCadraPrivate::rebuildFor(quint64 device, quint64 inode)
{
    VBuildCadra builder;
    builder.bd->readerDevice = device;
    builder.bd->readerInode = inode;
    return builder.recreate(true);
}

bool VBuildCadraPrivate::readerFileReplaced(const QString &path) const
{
    struct stat st;
    // not a build input: whether the reader's database is still in place.
    return readerInode != 0 && ::stat(QFile::encodeName(path).constData(), &st) == 0
        && (quint64(st.st_ino) != readerInode || quint64(st.st_dev) != readerDevice);
}

bool VBuildCadraPrivate::justWrittenAndCurrent(const QString &path)
{
    PreviousDatabase database;
    VBuildInputs::Kept kept;
    QString why;
    const bool current = keptInputsCurrent(path, &database, &kept, &why);
    changedInputs.clear();
    return current;
}

void VBuildCadraPrivate::keepInputs(const QString &path, VBuildInputs::Kept &kept, bool again)
{
    // A file modified at the epoch has a new stamp in every process, so every build must read it
    // again; and the inputs of a database given to another user are not that user's.
    bool keep = !kept.paths.empty() && !qEnvironmentVariableIsSet("SUDO_UID");
    for (auto it = kept.paths.cbegin(); keep && it != kept.paths.cend(); ++it) {
        if (it->second.exists() && it->second.modifiedNs >= 0 && it->second.modifiedNs < 1000000000)
            keep = false;
    }
    if (keep)
        keep = again ? VBuildInputs::saveAgain(path, kept)
                     : VBuildInputs::save(path, kept.checksum, kept.paths, kept.digests);
    if (!keep)
        QFile::remove(VBuildInputs::fileFor(path));
}
