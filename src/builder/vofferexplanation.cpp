// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Why a type's applications rank as they do: the offers of one type, worked out again with the
// builder's own code and the notes it takes of every source.
#include "vofferexplanation.h"

#include "vbuildcadra.h"
#include "vbuildcadra_p.h"
#include "vbuildservicefactory_p.h"
#include "vcadra.h"
#include "vofferstable_p.h"
#include "vserviceoffer.h"
#include "vconfiggroup.h"
#include "vdesktopfile.h"
#include "vservice.h"

#include <QDirIterator>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QSharedData>
#include <QTemporaryDir>

#include <algorithm>

// Explains the ranking of one type's applications by running a complete database build into a
// temporary directory with step recording switched on, then turning the recorded steps into
// sentences. explain() keeps the steps that concern the type, groups their texts by storage id and
// returns the current offers first, in stored order, followed by the applications that were
// dropped. Desktop files that never reached the build's services are read again to find out why.
// The accessors only read the private data that explain() fills in.
class VOfferExplanationPrivate : public QSharedData
{
public:
    QString storageId;
    bool offered = false;
    // Stays -1 for an application that was considered but is not offered; explain() sets a
    // preference only on real offers.
    int preference = -1;
    int level = 0;
    bool allowAsDefault = false;
    QStringList reasons;
};

VOfferExplanation::VOfferExplanation()
    : d(new VOfferExplanationPrivate)
{
}

// The copy operations and the destructor are defaulted here because the private class is complete
// only in this file.
VOfferExplanation::VOfferExplanation(const VOfferExplanation &other) = default;
VOfferExplanation &VOfferExplanation::operator=(const VOfferExplanation &other) = default;
VOfferExplanation::~VOfferExplanation() = default;

QString VOfferExplanation::storageId() const
{
    return d->storageId;
}

bool VOfferExplanation::isOffered() const
{
    return d->offered;
}

int VOfferExplanation::preference() const
{
    return d->preference;
}

int VOfferExplanation::inheritanceLevel() const
{
    return d->level;
}

bool VOfferExplanation::allowAsDefault() const
{
    return d->allowAsDefault;
}

QStringList VOfferExplanation::reasons() const
{
    return d->reasons;
}

namespace
{
// Names the source of a step as a phrase that fits into the middle of stepText()'s sentences.
// typeName is the type as the step recorded it, possibly an alias, so the text matches what stands
// in the association file.
QString originText(const OfferTable::Origin &origin, const QString &typeName)
{
    switch (origin.kind) {
    case OfferTable::Origin::DesktopFile:
        return origin.source;
    case OfferTable::Origin::AddedAssociation:
        return QStringLiteral("%1 [Added Associations] %2").arg(origin.source, typeName);
    case OfferTable::Origin::DefaultApplication:
        return QStringLiteral("%1 [Default Applications] %2").arg(origin.source, typeName);
    case OfferTable::Origin::RemovedAssociation:
        return QStringLiteral("%1 [Removed Associations] %2").arg(origin.source, typeName);
    case OfferTable::Origin::Inherited:
        return QStringLiteral("the parent type %1").arg(origin.source);
    // There is no default label, so a compiler that checks enum switches can point out a new kind;
    // until it has a case, it reads as "the build".
    case OfferTable::Origin::Unknown:
        break;
    }
    return QStringLiteral("the build");
}

// Turns one recorded step into one sentence. The level is mentioned only where inheritance can
// matter: for inherited, replaced and ignored offers.
QString stepText(const OfferTable::Step &step)
{
    const QString from = originText(step.origin, step.typeName);
    switch (step.effect) {
    case OfferTable::Effect::Added:
        // Tested first and worded with the bare source, since originText() would give "inherited
        // from the parent type X".
        if (step.origin.kind == OfferTable::Origin::Inherited)
            return QStringLiteral("inherited from %1 at level %2, preference %3").arg(step.origin.source).arg(step.level).arg(step.preference);
        if (step.origin.kind == OfferTable::Origin::DesktopFile)
            return QStringLiteral("offered with preference %1 (its InitialPreference) by %2, which lists the type").arg(step.preference).arg(from);
        return QStringLiteral("offered with preference %1 by %2").arg(step.preference).arg(from);
    case OfferTable::Effect::Raised:
        return QStringLiteral("preference raised to %1 by %2").arg(step.preference).arg(from);
    case OfferTable::Effect::Replaced:
        return QStringLiteral("replaced by a nearer offer from %1: level %2, preference %3").arg(from).arg(step.level).arg(step.preference);
    case OfferTable::Effect::Ignored:
        return QStringLiteral("left as it was by %1 (level %2, preference %3)").arg(from).arg(step.level).arg(step.preference);
    case OfferTable::Effect::Removed:
        return QStringLiteral("dropped: removed by %1").arg(from);
    case OfferTable::Effect::NotShown:
        return QStringLiteral("dropped: not shown in this desktop (OnlyShowIn or NotShowIn of %1)").arg(from);
    case OfferTable::Effect::NotInstalled:
        return QStringLiteral("dropped: %1 names it, but no installed application has that id").arg(from);
    case OfferTable::Effect::OutOfScope:
        return QStringLiteral("left alone by %1, which speaks only for its own data directory and less important ones")
            .arg(from);
    case OfferTable::Effect::ThroughAncestor:
        return QStringLiteral("not offered for the type itself: its file lists the ancestor %1 too, which passes it down")
            .arg(step.origin.source);
    }
    return QString();
}
} // namespace

// Returns an empty list when the build could not be run as well as when nothing concerns the type.
// It changes the process environment and a static recording switch while it builds, so it must not
// overlap with another build or with threads that use the environment.
VOfferExplanation::List VOfferExplanation::explain(const QString &typeName)
{
    List result;
    // Offers are collected under canonical MIME names; service types and scheme handlers keep theirs.
    const QMimeDatabase mimeDb;
    // Resolves an alias, so that application/x-pdf and application/pdf compare equal. A name the
    // MIME database does not know comes back unchanged.
    const auto canonical = [&mimeDb](const QString &type) {
        const QString name = mimeDb.mimeTypeForName(type).name();
        return name.isEmpty() || type.startsWith(QLatin1String("x-scheme-handler/")) ? type : name;
    };
    const QString name = canonical(typeName);

    // A whole build, into a file of its own, so that the answer is the one a build gives and the
    // user's database stays as it is.
    QTemporaryDir dir;
    if (!dir.isValid())
        return result;
    // Remembered apart from the value, because qgetenv() returns an empty array both for an unset
    // variable and for an empty one.
    const bool hadPath = qEnvironmentVariableIsSet("VYNCADRA");
    const QByteArray savedPath = qgetenv("VYNCADRA");
    qputenv("VYNCADRA", QFile::encodeName(dir.filePath(QStringLiteral("explained"))));
    VBuildServiceFactory::setRecordingSteps(true);
    VBuildCadra builder;
    const bool built = builder.recreate(false);
    // Recording and the environment are both put back before the result is looked at, so the early
    // return for a failed build leaves neither changed.
    VBuildServiceFactory::setRecordingSteps(false);
    if (hadPath)
        qputenv("VYNCADRA", savedPath);
    else
        qunsetenv("VYNCADRA");
    // Owned by the builder, which therefore has to live until the offers and services have been
    // read below.
    const VBuildServiceFactory *services = builder.bd->services;
    if (!built || !services)
        return result;

    // Removals name the type as the file wrote it, which may be an alias.
    QHash<QString, bool> sameType;
    QHash<QString, QStringList> reasons;
    QStringList met; // storage ids in the order the build first met them
    QHash<QString, QString> throughAncestor; // storage id -> the listed ancestor that passes it down
    const QVector<OfferTable::Step> &steps = services->offerTable().steps();
    for (const OfferTable::Step &step : steps) {
        // The plain comparison settles the usual case; any other spelling is resolved once and its
        // answer kept in sameType, as the same names recur over many steps.
        if (step.typeName != name) {
            auto known = sameType.find(step.typeName);
            if (known == sameType.end())
                known = sameType.insert(step.typeName, canonical(step.typeName) == name);
            if (!*known)
                continue;
        }
        // Has to come before the appends below: reasons[...] creates the entry, after which the id
        // would no longer count as new.
        if (!reasons.contains(step.storageId))
            met.append(step.storageId);
        // Remembered for later steps of the same application. This step itself is not an Added
        // one, so it still gets its usual sentence from stepText().
        if (step.effect == OfferTable::Effect::ThroughAncestor)
            throughAncestor.insert(step.storageId, step.origin.source);
        const auto ancestor = throughAncestor.constFind(step.storageId);
        if (ancestor != throughAncestor.constEnd() && step.effect == OfferTable::Effect::Added
            && step.origin.kind == OfferTable::Origin::DesktopFile) {
            // Recorded for the type itself after all: its removal from the ancestor is what
            // decided that, so the removal is named with it.
            QString removal = QStringLiteral("an association file");
            // Searches all steps again, since the removal is recorded under the ancestor's name
            // and the filter above skips it. The first match is named; without one this general
            // wording stays.
            for (const OfferTable::Step &other : steps) {
                if (other.effect == OfferTable::Effect::Removed && other.storageId == step.storageId
                    && canonical(other.typeName) == ancestor.value()) {
                    removal = originText(other.origin, other.typeName);
                    break;
                }
            }
            // The last three texts are filled in by a single arg() call, so a percent sign in a
            // path is not taken for a placeholder.
            reasons[step.storageId].append(
                QStringLiteral("offered with preference %1 (its InitialPreference) by %2 after all: removed from the ancestor %3 by %4, "
                               "it counts as not listing that type")
                    .arg(step.preference)
                    .arg(originText(step.origin, step.typeName), ancestor.value(), removal));
            continue;
        }
        reasons[step.storageId].append(stepText(step));
    }
    const QList<VServiceOffer> offers = services->offerTable().offersOf(name);
    QSet<QString> offered;
    // storedOrder() yields indexes into offers, so the result lists the applications in the order
    // the database keeps them rather than the order they were collected in.
    for (const int i : services->storedOrder(offers)) {
        const VServiceOffer &offer = offers.at(i);
        VOfferExplanation explanation;
        explanation.d->storageId = offer.service()->storageId();
        explanation.d->offered = true;
        explanation.d->preference = offer.preference();
        explanation.d->level = offer.mimeTypeInheritanceLevel();
        explanation.d->allowAsDefault = offer.allowAsDefault();
        explanation.d->reasons = reasons.value(explanation.d->storageId);
        offered.insert(explanation.d->storageId);
        result.append(explanation);
    }
    // Files the build dropped before any offer, as not installed: they are read again only to
    // say why.
    const VService::List builtServices = services->services();
    // An id in this set has a service in the build, so its file was not dropped as a whole and the
    // scan below passes over it.
    QSet<QString> builtIds;
    for (const VService::Ptr &service : builtServices)
        builtIds.insert(service->storageId());
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QSet<QString> seen;
    for (const QString &applications : dirs) {
        QDirIterator it(applications, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files.append(it.next());
        // QDirIterator promises no order. Sorting makes the choice repeatable when two files share
        // an id: kde-foo.desktop sorts before kde/foo.desktop and wins.
        files.sort();
        for (const QString &file : qAsConst(files)) {
            // The desktop id; the most local file of an id is the one that counts.
            QString id = file.mid(applications.size() + 1);
            // A file in a subdirectory gets its path joined by dashes: kde/foo.desktop below the
            // applications directory becomes kde-foo.desktop.
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id) || builtIds.contains(id))
                continue;
            // Marked before the file is examined, so a local file that does not list the type
            // still hides a less local one with the same id.
            seen.insert(id);
            const VDesktopFile desktopFile(file);
            const VConfigGroup group = desktopFile.desktopGroup();
            const QStringList types = group.readXdgListEntry("MimeType");
            // The file may list an alias, so each entry is resolved before it is compared with the
            // canonical name.
            if (!std::any_of(types.cbegin(), types.cend(), [&](const QString &type) { return canonical(type) == name; }))
                continue;
            QString why;
            // Hidden is checked first and is the only reason given when both apply. A file that
            // fails neither test is left out, as there is nothing certain to say about it.
            if (group.readEntry("Hidden", false))
                why = QStringLiteral("dropped: %1 has Hidden=true").arg(file);
            else if (!desktopFile.tryExec())
                why = QStringLiteral("dropped: the TryExec program of %1 (%2) is not installed")
                          .arg(file, group.readEntry("TryExec", QString()));
            else
                continue;
            // The id may already have reasons, for instance from an association file that names
            // it; the new one then follows them and the id is not listed twice.
            if (!reasons.contains(id))
                met.append(id);
            reasons[id].append(why);
        }
    }

    // What remains was met but is not offered. These entries keep the defaults, offered false and
    // preference -1, and come after all offers in the order they were met.
    for (const QString &id : qAsConst(met)) {
        if (offered.contains(id))
            continue;
        VOfferExplanation explanation;
        explanation.d->storageId = id;
        explanation.d->reasons = reasons.value(id);
        result.append(explanation);
    }
    return result;
}
