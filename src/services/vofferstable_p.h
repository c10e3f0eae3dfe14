// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The offers collected per service type and MIME type while a database is built.
// Private: not installed, may change without notice.
#ifndef VOFFERSTABLE_P_H
#define VOFFERSTABLE_P_H

#include "vservice.h"
#include "vserviceoffer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

// Offers of every type name, in the order they were added, with the services that an
// association file removed for the type. A build makes some hundred thousand offers: the table
// keeps them as plain numbers in one array per type, with services and types by number, rather
// than as objects that each hold a service.
class OfferTable
{
public:
    // An offer as the table keeps it: its service by number (service()), the rest as
    // VServiceOffer has them.
    struct Offer {
        int service;
        int preference;
        int level;
        bool allowAsDefault;
    };
    struct TypeOffers {
        QString name;
        // In the order they were added.
        std::vector<Offer> offers;
        // Numbers of the services removed for this type; they are not inherited into it either.
        std::vector<int> removedServices;
    };

    // Where a change of the table comes from: what an explanation of an answer names.
    struct Origin {
        enum Kind {
            Unknown,
            DesktopFile, // the service's own list of types
            AddedAssociation, // source: the association file
            DefaultApplication, // source: the association file
            RemovedAssociation, // source: the association file
            Inherited, // source: the parent type
        };
        explicit Origin(Kind k = Unknown, const QString &from = QString())
            : kind(k)
            , source(from)
        {
        }
        Kind kind;
        QString source;
    };
    // What one change did to the offer of a service for a type.
    enum class Effect {
        Added, // a new offer
        Raised, // the preference of an offer of the same level went up
        Replaced, // a nearer inherited offer took the place of a farther one
        Ignored, // an offer of a lower level, or a higher preference of the same level, stood
        Removed,
        // Offers that were never made:
        NotShown, // the service is not shown in the builder's desktop
        NotInstalled, // an association file names an application there is no file of (service null)
        ThroughAncestor, // the service lists an ancestor of the type as well, which passes it down
        OutOfScope, // a data directory's association file, which does not reach a more important one
    };
    struct Step {
        QString typeName;
        VService::Ptr service;
        QString storageId; // the service's, or the name a file used
        Origin origin;
        int preference = -1; // of the offer proposed; -1 for a removal
        int level = 0;
        Effect effect = Effect::Added;
    };

    // The number of a service, given to it when first asked for: numbers count up from 0 in
    // the order services are first seen, by identity.
    int serviceNumber(const VService::Ptr &service);
    const VService::Ptr &service(int number) const;
    int serviceCount() const;
    // The number of a type name, with an empty list made for a name not seen yet.
    int typeNumber(const QString &typeName);
    // -1 for a name the table has no list for.
    int findType(const QString &typeName) const;
    const TypeOffers &type(int number) const;
    // Every type number in ascending order of the names, which both passes that write offer
    // lists follow: hash order would differ from one process to the next.
    std::vector<int> typesByName() const;

    // Adds the offer. When the service is already offered for the type, the offer of the lower
    // inheritance level stands as it is, and two offers of one level merge into the higher
    // preference: a default for a type is never overruled by what its parent passes down.
    void addOffer(int type, const Offer &offer, const Origin &origin = Origin());
    void addOffer(const QString &typeName, const VServiceOffer &offer, const Origin &origin = Origin());
    // Drops every offer of a service with the same storage id and remembers the service as removed.
    void removeOffer(const QString &typeName, const VService::Ptr &service, const Origin &origin = Origin());
    // True when removeOffer() removed the service for the type.
    bool isRemoved(const QString &typeName, const VService::Ptr &service) const;
    bool isRemoved(int type, int service) const;
    // The offers of the type in the order they were added; empty when it has none.
    QList<VServiceOffer> offersOf(const QString &typeName) const;

    // Notes, while recording, an offer that was not made, with the reason as its effect.
    void noteSkipped(const QString &typeName, const VService::Ptr &service, const QString &storageId, const Origin &origin,
                     Effect effect);

    // Keeps a Step for every later change, for explaining an answer; off by default, as a build
    // makes some hundred thousand changes.
    void setRecordingSteps(bool on);
    // The changes made while recording, in the order they were made.
    const QVector<Step> &steps() const;
    bool isRecordingSteps() const { return m_recording; }
    // Lets every type, service, offer and step go; recording stays as it was.
    void clear();

private:
    void noteStep(const QString &typeName, const VService::Ptr &service, const Origin &origin, int preference, int level,
                Effect effect);
    // Where the offer of a service for a type sits in the type's list: one open-addressing
    // table for the whole build, keyed by both numbers, as a hash node per offer would cost
    // more than the offer.
    class Positions
    {
    public:
        // -1 when the service has no offer for the type.
        int find(int type, int service) const;
        void set(int type, int service, int position);

    private:
        static quint64 key(int type, int service) { return quint64(quint32(type)) << 32 | quint32(service); }
        size_t slotOf(quint64 key) const;
        void grow();
        std::vector<quint64> m_keys; // EmptyKey where free
        std::vector<int> m_positions;
        size_t m_used = 0;
    };

    std::vector<TypeOffers> m_types;
    QHash<QString, int> m_typeNumbers;
    std::vector<VService::Ptr> m_services;
    QHash<const VService *, int> m_serviceNumbers;
    Positions m_positions;
    bool m_recording = false;
    QVector<Step> m_steps;
};

#endif
