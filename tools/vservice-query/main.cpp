// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Command-line front end to the service database, for people and scripts.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

#include <VApplicationMatch>
#include <VApplicationTrader>
#include <VConfig>
#include <VConfigGroup>
#include <VBuildCadra>
#include <VCadra>
#include <VMimeTypeTrader>
#include <VOfferExplanation>
#include <VPluginInfo>
#include <VPluginTrader>
#include <VService>
#include <VServiceFactory>
#include <VServiceGroup>
#include <VServiceOffer>
#include <VServiceType>
#include <VServiceTypeTrader>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "exitcodes.h"

namespace
{
// Answers go through this one stream because main() checks its state before exiting. The process
// ends with _exit(), which runs no destructors, so text still buffered here reaches stdout only
// through the explicit flush in main().
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The temporary stream flushes when the statement ends, so the message is out before the status is
// returned. main() also calls this when stdout itself has failed, which is why the message goes to
// stderr.
int environmentFailure(const QString &message)
{
    QTextStream(stderr) << QCoreApplication::applicationName() << ": " << message << '\n';
    return ExitEnvironment;
}

// Without a database every question would find nothing, which is not the answer: when none can
// be opened, one is built here, and a failure is told with its reason.
bool ensureDatabase(QString *reason)
{
    // reason is written only when false is returned, and it must point to a string.
    if (VCadra::isAvailable())
        return true;
    VBuildCadra builder;
    if (builder.recreate(true))
        return true;
    *reason = QStringLiteral("cannot build the service database: ") + builder.errorString();
    return false;
}

// The local stream flushes in its destructor on return. answer() sets the application name first,
// because both lines of the message use it.
int usageError(const QString &message)
{
    QTextStream err(stderr);
    err << QCoreApplication::applicationName() << ": " << message << "\n"
        << "Try '" << QCoreApplication::applicationName() << " --help' for the list of queries.\n";
    return ExitUsage;
}

// The common part of a service in the JSON answers; matches, offers and menu entries add their own
// keys to the returned object. The service must not be null. An added key that repeats one of
// these would replace its value.
QJsonObject serviceObject(const VService::Ptr &service)
{
    QJsonObject object;
    object.insert(QStringLiteral("storageId"), service->storageId());
    object.insert(QStringLiteral("desktopEntryName"), service->desktopEntryName());
    object.insert(QStringLiteral("name"), service->name());
    object.insert(QStringLiteral("exec"), service->exec());
    object.insert(QStringLiteral("icon"), service->icon());
    object.insert(QStringLiteral("entryPath"), service->entryPath());
    object.insert(QStringLiteral("menuId"), service->menuId());
    return object;
}

// The top level is an array even for a single service or an empty answer, so a script can parse
// one shape for every query.
void printJson(const QJsonArray &array)
{
    out() << QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// The services of the answer, kept until the process ends: main() exits without destroying
// them, since releasing thousands of records one by one cost as much as printing them.
VService::List &answered()
{
    // Holding a pointer to each service keeps its reference count above zero when the caller's
    // list goes away, so leaving printServices() frees none of them.
    static VService::List services;
    return services;
}

// An empty list still prints an empty JSON array, or no lines as text, and the status tells that
// nothing was found.
int printServices(const VService::List &services, bool json)
{
    // This has to happen before returning, while the caller's list still holds the services.
    answered() = services;
    if (json) {
        QJsonArray array;
        for (const VService::Ptr &service : services)
            array.append(serviceObject(service));
        printJson(array);
    } else {
        // The lines go to the stream in one write: a write per field cost more than reading
        // the fields when a type has thousands of services.
        QString text;
        int rank = 0;
        for (const VService::Ptr &service : services) {
            text += QString::number(++rank);
            text += QLatin1Char('\t');
            text += service->storageId();
            text += QLatin1Char('\t');
            text += service->name();
            text += QLatin1Char('\t');
            text += service->exec();
            text += QLatin1Char('\n');
        }
        out() << text;
    }
    return services.isEmpty() ? ExitNoResult : ExitResults;
}

// Prints search results in the order received. JSON adds "field" and "match" to the common service
// object, while the text form joins the two with a space in the last column.
int printMatches(const VApplicationMatch::List &matches, bool json)
{
    if (json) {
        QJsonArray array;
        for (const VApplicationMatch &match : matches) {
            QJsonObject object = serviceObject(match.service());
            object.insert(QStringLiteral("field"), VApplicationMatch::fieldName(match.field()));
            object.insert(QStringLiteral("match"), VApplicationMatch::kindName(match.kind()));
            array.append(object);
        }
        printJson(array);
    } else {
        int rank = 0;
        for (const VApplicationMatch &match : matches)
            out() << ++rank << '\t' << match.service()->storageId() << '\t' << match.service()->name() << '\t'
                  << VApplicationMatch::fieldName(match.field()) << ' ' << VApplicationMatch::kindName(match.kind()) << '\n';
    }
    return matches.isEmpty() ? ExitNoResult : ExitResults;
}

// The rule that puts the first offer before the second, as the stored order applies them.
QString winningRule(const VOfferExplanation &first, const VOfferExplanation *second)
{
    // A null second means that there is no rival to compare with. The tests below go from the
    // strongest rule to the weakest and stop at the first difference, so their order has to follow
    // the order in which offers are sorted.
    if (!second)
        return QStringLiteral("the only application offered");
    // With levels 0 and 1 the text names level 0 for the first offer and level 1 for the second,
    // and the preferences are not looked at: an offer for the type itself wins even with a lower
    // preference.
    if (first.inheritanceLevel() != second->inheritanceLevel())
        return QStringLiteral("offered for the type itself (level %1), %2 only through an ancestor (level %3)")
            .arg(first.inheritanceLevel())
            .arg(second->storageId())
            .arg(second->inheritanceLevel());
    if (first.allowAsDefault() != second->allowAsDefault())
        return QStringLiteral("allowed as default, %1 is not").arg(second->storageId());
    // Reached only when level and allow-as-default are equal; preferences 10 and 5 give "higher
    // preference (10 against 5 of ...)".
    if (first.preference() != second->preference())
        return QStringLiteral("higher preference (%1 against %2 of %3)").arg(first.preference()).arg(second->preference()).arg(second->storageId());
    // Level, default permission and preference are all equal here, so only the tie-break is left
    // to name.
    return QStringLiteral("equal to %1, and first by data directory, then storage id").arg(second->storageId());
}

// The explanations cover dropped applications as well as offered ones. The offered ones are
// collected first, since the winning rule needs the first two of them, and then the whole list is
// printed in the order received.
int printWhy(const QString &type, bool json)
{
    const VOfferExplanation::List all = VOfferExplanation::explain(type);
    VOfferExplanation::List offered;
    for (const VOfferExplanation &e : all) {
        if (e.isOffered())
            offered.append(e);
    }
    // The pointer to the second offer leads into the list itself, so offered must not change while
    // winningRule() runs. With a single offer, nullptr is passed.
    const QString rule = offered.isEmpty() ? QString() : winningRule(offered.at(0), offered.size() > 1 ? &offered.at(1) : nullptr);
    if (json) {
        QJsonArray array;
        int rank = 0;
        for (const VOfferExplanation &e : all) {
            QJsonObject object;
            object.insert(QStringLiteral("storageId"), e.storageId());
            object.insert(QStringLiteral("offered"), e.isOffered());
            if (e.isOffered()) {
                // Only offered applications take a number: offered, dropped, offered gives ranks
                // 1, none and 2. Dropped ones also lack the preference, level and default keys, so
                // a script should test "offered" before reading them.
                object.insert(QStringLiteral("rank"), ++rank);
                object.insert(QStringLiteral("preference"), e.preference());
                object.insert(QStringLiteral("level"), e.inheritanceLevel());
                object.insert(QStringLiteral("allowAsDefault"), e.allowAsDefault());
                // The rule compares the first two offers, so it belongs to the winner alone.
                if (rank == 1)
                    object.insert(QStringLiteral("rule"), rule);
            }
            object.insert(QStringLiteral("reasons"), QJsonArray::fromStringList(e.reasons()));
            array.append(object);
        }
        printJson(array);
    } else {
        // There are three cases: a winner with its rule, a list holding nothing but dropped
        // applications, and an empty list, which prints nothing.
        if (!offered.isEmpty())
            out() << type << ": " << offered.at(0).storageId() << " wins: " << rule << '\n';
        else if (!all.isEmpty())
            out() << type << ": no application is offered\n";
        int rank = 0;
        for (const VOfferExplanation &e : all) {
            // This count must advance just as in the JSON branch, so that both outputs give an
            // application the same rank. A dropped application shows "-" in the rank column, and
            // its reasons follow like those of the others.
            if (e.isOffered())
                out() << ++rank << '\t' << e.storageId() << "\tpreference " << e.preference() << "\tlevel " << e.inheritanceLevel()
                      << (e.allowAsDefault() ? "\tdefault allowed" : "\tnot as default") << '\n';
            else
                out() << "-\t" << e.storageId() << "\tdropped\n";
            for (const QString &reason : e.reasons())
                out() << "\t  " << reason << '\n';
        }
    }
    // The status depends on the offered applications: when all were dropped, the reasons are
    // printed but the result is still "nothing found".
    return offered.isEmpty() ? ExitNoResult : ExitResults;
}

// group -> key -> value of a configuration file, as written.
typedef QMap<QString, QMap<QString, QString>> ConfigEntries;

// Returns a snapshot with no tie to the file. Each call opens the path anew, so one taken before a
// write and one taken after it can be compared.
ConfigEntries readEntries(const QString &path)
{
    ConfigEntries entries;
    const VConfig config(path, VConfig::SimpleConfig);
    const QStringList groups = config.groupList();
    // The group's map is created when its first key is inserted, so a group without keys does not
    // appear in the result.
    for (const QString &name : groups) {
        const VConfigGroup group = config.group(name);
        const QStringList keys = group.keyList();
        for (const QString &key : keys)
            entries[name].insert(key, group.readEntry(key, QString()));
    }
    return entries;
}

// Every entry that differs between before and after: a person sees what was written, a script
// gets one object an entry (value null for a removed one).
void printChanges(const QString &file, const ConfigEntries &before, const ConfigEntries &after, bool json)
{
    QJsonArray array;
    // Groups are gathered from both sides, because a group may exist only before the change
    // (removed) or only after it (new).
    QSet<QString> groups;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        groups.insert(it.key());
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        groups.insert(it.key());
    // A QSet has no fixed order; sorting makes the output the same from run to run.
    QStringList sortedGroups(groups.cbegin(), groups.cend());
    sortedGroups.sort();
    for (const QString &group : qAsConst(sortedGroups)) {
        // For a group missing on one side value() gives an empty map, so the group's keys come out
        // as added or removed with no separate case.
        const QMap<QString, QString> was = before.value(group);
        const QMap<QString, QString> now = after.value(group);
        // A key present on both sides is in the joined list twice; removing duplicates makes it be
        // reported once.
        QStringList keys = was.keys() + now.keys();
        keys.sort();
        keys.removeDuplicates();
        for (const QString &key : qAsConst(keys)) {
            // Presence is tested apart from the value, because value() gives an empty string for a
            // missing key too. Without these tests, adding or removing a key with an empty value
            // would look like no change.
            const bool hadKey = was.contains(key);
            const bool hasKey = now.contains(key);
            if (hadKey && hasKey && was.value(key) == now.value(key))
                continue;
            if (json) {
                QJsonObject object;
                object.insert(QStringLiteral("file"), file);
                object.insert(QStringLiteral("group"), group);
                object.insert(QStringLiteral("key"), key);
                // A default QJsonValue is null, so a new key has "previous": null and a removed
                // one "value": null, both distinct from an empty string.
                object.insert(QStringLiteral("value"), hasKey ? QJsonValue(now.value(key)) : QJsonValue());
                object.insert(QStringLiteral("previous"), hadKey ? QJsonValue(was.value(key)) : QJsonValue());
                array.append(object);
            } else if (hasKey) {
                out() << file << " [" << group << "] " << key << '=' << now.value(key) << '\n';
            } else {
                out() << file << " [" << group << "] " << key << " removed (was " << was.value(key) << ")\n";
            }
        }
    }
    // With nothing changed, JSON mode still prints an empty array and text mode prints nothing.
    if (json)
        printJson(array);
}

// Prints the offers in the order received, without rank numbers. JSON extends the common service
// object with the three ranking values, under the same keys as printWhy(), so the two answers can
// be compared.
int printOffers(const VServiceOffer::List &offers, bool json)
{
    QJsonArray array;
    for (const VServiceOffer &offer : offers) {
        if (json) {
            QJsonObject object = serviceObject(offer.service());
            object.insert(QStringLiteral("preference"), offer.preference());
            object.insert(QStringLiteral("level"), offer.mimeTypeInheritanceLevel());
            object.insert(QStringLiteral("allowAsDefault"), offer.allowAsDefault());
            array.append(object);
        } else {
            out() << offer.service()->storageId() << "\tpreference " << offer.preference() << "\tlevel "
                  << offer.mimeTypeInheritanceLevel() << (offer.allowAsDefault() ? "\tdefault allowed" : "\tnot as default")
                  << '\n';
        }
    }
    if (json)
        printJson(array);
    return offers.isEmpty() ? ExitNoResult : ExitResults;
}

int printPlugins(const QList<VPluginInfo> &plugins, bool json)
{
    QJsonArray array;
    for (const VPluginInfo &plugin : plugins) {
        // An invalid entry gets neither a line nor an object.
        if (!plugin.isValid())
            continue;
        if (json) {
            QJsonObject object;
            object.insert(QStringLiteral("pluginName"), plugin.pluginName());
            object.insert(QStringLiteral("name"), plugin.name());
            object.insert(QStringLiteral("comment"), plugin.comment());
            object.insert(QStringLiteral("libraryPath"), plugin.libraryPath());
            object.insert(QStringLiteral("serviceTypes"), QJsonArray::fromStringList(plugin.serviceTypes()));
            array.append(object);
        } else {
            out() << plugin.pluginName() << '\t' << plugin.name() << '\t' << plugin.libraryPath() << '\n';
        }
    }
    if (json)
        printJson(array);
    return plugins.isEmpty() ? ExitNoResult : ExitResults;
}

// Every property of one service, by name.
int printService(const VService::Ptr &service, bool json)
{
    // The caller passes null when no service was found and has already told the user on stderr. A
    // script still gets an empty array on stdout to parse.
    if (!service) {
        if (json)
            printJson(QJsonArray());
        return ExitNoResult;
    }
    // Sorted and without duplicates, so that the text output has one line per property in a stable
    // order.
    QStringList names = service->propertyNames();
    names.sort();
    names.removeDuplicates();
    if (json) {
        // The properties go into a nested object, where a property called "name" or "icon" cannot
        // overwrite the common key of that name.
        QJsonObject object = serviceObject(service);
        QJsonObject properties;
        for (const QString &name : qAsConst(names))
            properties.insert(name, QJsonValue::fromVariant(service->property(name)));
        object.insert(QStringLiteral("properties"), properties);
        printJson(QJsonArray{object});
    } else {
        for (const QString &name : qAsConst(names)) {
            const QVariant value = service->property(name);
            // canConvert() is also true for a plain QString, so the test of userType() is what
            // limits this branch to real lists. Lists need it because toString() gives an empty
            // string for several elements: {a, b} is printed as "a;b".
            const QString text = value.canConvert<QStringList>() && value.userType() == QMetaType::QStringList
                ? value.toStringList().join(QLatin1Char(';'))
                : value.toString();
            out() << name << '=' << text << '\n';
        }
    }
    return ExitResults;
}

// Declared ahead because menuObject() and menuEntries() call each other, one step for each level
// of the menu tree.
QJsonObject menuObject(const VServiceGroup::Ptr &group, bool withEntries);

QJsonArray menuEntries(const VServiceGroup::Ptr &group)
{
    QJsonArray array;
    // The arguments are the same as in printMenuText(); change both together, or the JSON and text
    // forms of one menu will list different entries.
    const VServiceGroup::List entries = group->entries(true, true, true);
    for (const VServiceGroup::SPtr &entry : entries) {
        if (entry->isSeparator()) {
            array.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("separator")}});
        } else if (entry->isType(TypeServiceGroup)) {
            // static_cast does no check at run time, so the isType() test has to come before it.
            // The call goes one level down, and the recursion ends at a menu with no sub-menus.
            array.append(menuObject(VServiceGroup::Ptr(static_cast<VServiceGroup *>(entry.data())), true));
        } else if (entry->isType(TypeService)) {
            const VService::Ptr service(static_cast<VService *>(entry.data()));
            // Applications share the common service keys and add "type", which tells them from
            // menus and separators in the same array. An entry of any other kind is skipped.
            QJsonObject object = serviceObject(service);
            object.insert(QStringLiteral("type"), QStringLiteral("application"));
            object.insert(QStringLiteral("comment"), service->comment());
            array.append(object);
        }
    }
    return array;
}

// The object describes the menu itself; its content is added under "entries" only when withEntries
// is true, and that is the step that goes down the tree.
QJsonObject menuObject(const VServiceGroup::Ptr &group, bool withEntries)
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), QStringLiteral("menu"));
    object.insert(QStringLiteral("path"), group->relPath());
    object.insert(QStringLiteral("caption"), group->caption());
    object.insert(QStringLiteral("icon"), group->icon());
    object.insert(QStringLiteral("comment"), group->comment());
    object.insert(QStringLiteral("showInlineHeader"), group->showInlineHeader());
    object.insert(QStringLiteral("allowInline"), group->allowInline());
    object.insert(QStringLiteral("inlineAlias"), group->inlineAlias());
    object.insert(QStringLiteral("inlineValue"), group->inlineValue());
    object.insert(QStringLiteral("showEmptyMenu"), group->showEmptyMenu());
    if (withEntries)
        object.insert(QStringLiteral("entries"), menuEntries(group));
    return object;
}

// Each level is indented by two spaces per depth. printMenu() prints the top menu's own line
// unindented and starts here at depth 1, so its entries stand two spaces in and those of a
// sub-menu four.
void printMenuText(const VServiceGroup::Ptr &group, int depth)
{
    const QString indent(2 * depth, QLatin1Char(' '));
    const VServiceGroup::List entries = group->entries(true, true, true);
    for (const VServiceGroup::SPtr &entry : entries) {
        if (entry->isSeparator()) {
            out() << indent << "----\n";
        } else if (entry->isType(TypeServiceGroup)) {
            const VServiceGroup::Ptr sub(static_cast<VServiceGroup *>(entry.data()));
            out() << indent << sub->caption() << "/\t[" << sub->icon() << "]\t" << sub->comment();
            // The limit and the header are shown only for a menu that allows inlining; the JSON
            // form gives these values in any case.
            if (sub->allowInline())
                out() << "\t(inline, limit " << sub->inlineValue() << (sub->showInlineHeader() ? ", with header)" : ")");
            out() << '\n';
            // The sub-menu's own line is complete by now, so its entries follow directly below it.
            printMenuText(sub, depth + 1);
        } else if (entry->isType(TypeService)) {
            const VService::Ptr service(static_cast<VService *>(entry.data()));
            out() << indent << service->name() << "\t[" << service->icon() << "]\t" << service->menuId() << '\t'
                  << service->comment() << '\n';
        }
    }
}

// The menu at path, whose parts name one menu a level either by its name in the menu files
// (Development/) or by its caption as the text output shows it (Programming/); the trailing '/'
// may be left out.
VServiceGroup::Ptr findMenu(QString path)
{
    // The slash is added so that "Games" and "Games/" ask for the same menu. An empty path is left
    // alone.
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // The whole path is tried first as the database names it. The walk below, which also accepts
    // captions, runs only when that finds nothing.
    if (VServiceGroup::Ptr group = VServiceGroup::group(path))
        return group;
    // With an empty path there are no parts, so the loop does not run and the root is returned.
    VServiceGroup::Ptr group = VServiceGroup::root();
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (!group)
            break;
        VServiceGroup::Ptr next;
        const QList<VServiceGroup::Ptr> children = group->groupEntries();
        for (const VServiceGroup::Ptr &child : children) {
            // The path of a child ends in a slash, so its last section is empty and the one before
            // it is the name: "Games/Arcade/" gives "Arcade".
            const QString name = child->relPath().section(QLatin1Char('/'), -2, -2);
            // The first child that fits by either name or caption is taken, so an earlier child's
            // caption can win over a later child's name.
            if (name == part || child->caption() == part) {
                next = child;
                break;
            }
        }
        // When no child fits, this becomes null: the loop stops at the next part, or ends, and the
        // caller gets null. A path that is right only in its first parts therefore finds nothing,
        // not the nearest menu.
        group = next;
    }
    return group;
}

int printMenu(const QString &path, bool json)
{
    const VServiceGroup::Ptr group = findMenu(path);
    if (!group) {
        // The hint goes to stderr, so that stdout holds only the answer: an empty array with
        // --json, otherwise nothing.
        QTextStream(stderr) << "No menu " << (path.isEmpty() ? QStringLiteral("/") : path)
                            << " in the database; name each menu by its name or its caption, such as Games/.\n";
        if (json)
            printJson(QJsonArray());
        return ExitNoResult;
    }
    if (json) {
        printJson(QJsonArray{menuObject(group, true)});
    } else {
        out() << group->caption() << "\t[" << group->icon() << "]\t" << group->relPath() << '\n';
        printMenuText(group, 1);
    }
    // A menu that exists but has neither children nor entries is printed all the same, and the
    // status then reports no result.
    return group->childCount() > 0 || !group->entries(false).isEmpty() ? ExitResults : ExitNoResult;
}

// What the shell completion offers for a MIME type argument, and a person may want to see.
int printMimeTypes(bool json)
{
    // A set, because several applications can handle the same type and it should be listed once.
    QSet<QString> handled;
    const VService::List services = VService::allServices();
    for (const VService::Ptr &service : services) {
        // Services that are not applications are passed over, so a type named only by such a
        // service is not listed.
        if (!service->isApplication())
            continue;
        const QStringList types = service->mimeTypes();
        for (const QString &type : types)
            handled.insert(type);
    }
    QStringList types(handled.cbegin(), handled.cend());
    types.sort();
    if (json) {
        QJsonArray array;
        for (const QString &type : qAsConst(types))
            array.append(QJsonObject{{QStringLiteral("mimeType"), type}});
        printJson(array);
    } else {
        for (const QString &type : qAsConst(types))
            out() << type << '\n';
    }
    return types.isEmpty() ? ExitNoResult : ExitResults;
}

// Reported as a usage error, so a script can tell a mistyped type (status 2) from a known type
// that no application handles (status 1).
int unknownMimeType(const QString &name)
{
    return usageError(QStringLiteral("unknown MIME type \"%1\" (see /usr/share/mime/types for the known ones)").arg(name));
}

// Runs one query and returns its status. It returns instead of exiting, even for --help, because
// main() still has to flush the output and check that it was written.
int answer()
{
    QCoreApplication::setApplicationName(QStringLiteral("vservice-query"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VSERVICE_VERSION_STRING));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Answers questions from the service database, compiling it first when it is missing or out of date.\n"
        "Exit status: 0 with results, 1 when nothing was found, 2 on a usage error, an unknown MIME type or a\n"
        "constraint that does not parse, "
        "3 when the database cannot be built, --set-default cannot write the user's files or the answer cannot be written."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption mimeOption(QStringLiteral("mimetype"), QStringLiteral("The services for a MIME type, best first."), QStringLiteral("type"));
    const QCommandLineOption preferredOption(QStringLiteral("preferred"), QStringLiteral("The preferred application for a MIME type."), QStringLiteral("type"));
    const QCommandLineOption serviceTypeOption(QStringLiteral("service-type"),
                                               QStringLiteral("The services of a service type; with --mimetype or --plugins, the generic type they must implement (default for --mimetype: Application)."),
                                               QStringLiteral("type"));
    const QCommandLineOption constraintOption(QStringLiteral("constraint"), QStringLiteral("Keep only the services for which the expression holds, e.g. \"exist Exec\"."), QStringLiteral("expr"));
    const QCommandLineOption serviceOption(QStringLiteral("service"), QStringLiteral("One service, by storage id or desktop name, with every property."), QStringLiteral("id"));
    const QCommandLineOption offersOption(QStringLiteral("offers"), QStringLiteral("The stored offers of a MIME type or service type, with preference, inheritance level and allow-as-default."), QStringLiteral("type"));
    const QCommandLineOption pluginsOption(QStringLiteral("plugins"), QStringLiteral("The plugins in a plugin subdirectory."), QStringLiteral("subdir"));
    const QCommandLineOption setDefaultOption(QStringLiteral("set-default"), QStringLiteral("Make the application <id> (the first argument) the default for the MIME type <type> (or several, separated by commas), and print every entry written to the user's mimeapps.list."), QStringLiteral("type"));
    const QCommandLineOption searchOption(QStringLiteral("search"),
                                          QStringLiteral("The applications whose name, generic name, keywords, program or comment match every word of the text, best first, with the field that matched."),
                                          QStringLiteral("text"));
    const QCommandLineOption whyOption(QStringLiteral("why"),
                                       QStringLiteral("Why the applications of a MIME type or service type rank as they do, best first, with every source of their place and the applications dropped; worked out again by a build, not read from the database."),
                                       QStringLiteral("type"));
    const QCommandLineOption menuOption(QStringLiteral("menu"), QStringLiteral("The application menu, or the sub-menu at the argument, a path of menu names or captions (such as Games/)."));
    const QCommandLineOption mimeTypesOption(QStringLiteral("mimetypes"),
                                             QStringLiteral("The MIME types that the applications of the database handle, sorted."));
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Machine-readable output: a JSON array of objects."));
    parser.addOptions({mimeOption, preferredOption, serviceTypeOption, constraintOption, serviceOption, offersOption,
                       pluginsOption, setDefaultOption, searchOption, whyOption, menuOption, mimeTypesOption, jsonOption});
    parser.addPositionalArgument(QStringLiteral("argument"), QStringLiteral("The application id of --set-default, or the menu path of --menu."), QStringLiteral("[argument]"));
    // Usage errors exit with 2, not with the parser's own 1, so that scripts can tell them from "no result".
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    // The text goes through out() and not through the parser's showHelp(), which would end the
    // process before main() could check the write.
    if (parser.isSet(QStringLiteral("help"))) {
        out() << parser.helpText();
        return ExitResults;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out() << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion() << '\n';
        return ExitResults;
    }

    const bool json = parser.isSet(jsonOption);
    const QString constraint = parser.value(constraintOption);
    const QStringList positional = parser.positionalArguments();
    // Counts the queries given. --service-type is left out because it can also narrow another
    // query: --mimetype with --service-type counts 1 and is accepted, while --preferred with --why
    // counts 2 and is refused.
    const int queries = int(parser.isSet(mimeOption)) + int(parser.isSet(preferredOption)) + int(parser.isSet(serviceOption))
        + int(parser.isSet(offersOption)) + int(parser.isSet(pluginsOption)) + int(parser.isSet(setDefaultOption))
        + int(parser.isSet(menuOption)) + int(parser.isSet(searchOption)) + int(parser.isSet(whyOption))
        + int(parser.isSet(mimeTypesOption));
    if (queries > 1)
        return usageError(QStringLiteral("ask one question at a time"));
    // --service-type alone is a question of its own; it is answered by the last statement of this
    // function.
    if (queries == 0 && !parser.isSet(serviceTypeOption))
        return usageError(QStringLiteral("no question asked"));
    if (!positional.isEmpty() && !parser.isSet(setDefaultOption) && !parser.isSet(menuOption))
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(positional.first()));

    QString constraintError;
    // Checked before the database is opened, so an expression that does not parse costs no build
    // and is not mistaken for a query without results.
    if (!VServiceTypeTrader::isValidConstraint(constraint, &constraintError))
        return usageError(QStringLiteral("the constraint \"%1\" does not parse: %2").arg(constraint, constraintError));

    QString databaseFailure;
    if (!ensureDatabase(&databaseFailure))
        return environmentFailure(databaseFailure);

    // At most one query is set by now, so the order of the blocks below does not matter; each
    // returns its own status.
    if (parser.isSet(mimeOption)) {
        const QString type = parser.value(mimeOption);
        if (!VMimeTypeTrader::isKnownMimeType(type))
            return unknownMimeType(type);
        const QString generic = parser.isSet(serviceTypeOption) ? parser.value(serviceTypeOption) : QStringLiteral("Application");
        return printServices(VMimeTypeTrader::self()->query(type, generic, constraint), json);
    }
    if (parser.isSet(preferredOption)) {
        const QString type = parser.value(preferredOption);
        if (!VMimeTypeTrader::isKnownMimeType(type))
            return unknownMimeType(type);
        const VService::Ptr service = VApplicationTrader::preferredService(type);
        // Without a preferred application an empty list is printed, which gives the "nothing
        // found" status.
        return printServices(service ? VService::List{service} : VService::List(), json);
    }
    if (parser.isSet(serviceOption)) {
        const QString id = parser.value(serviceOption);
        // The storage id is tried first, so if one service's storage id equals another's desktop
        // name, the storage id decides.
        VService::Ptr service = VService::serviceByStorageId(id);
        if (!service)
            service = VService::serviceByDesktopName(id);
        if (!service)
            QTextStream(stderr) << "No service \"" << id << "\"; give a storage id such as org.vyn.example.desktop or a desktop name.\n";
        return printService(service, json);
    }
    if (parser.isSet(offersOption)) {
        const QString type = parser.value(offersOption);
        // MIME types and service types share this option. A name with a slash that is not a
        // registered service type is taken as a MIME type and must be known; anything else is
        // looked up as a service type.
        if (type.contains(QLatin1Char('/')) && !VServiceType::serviceType(type)) {
            if (!VMimeTypeTrader::isKnownMimeType(type))
                return unknownMimeType(type);
            return printOffers(VServiceFactory::mimeTypeOffers(type), json);
        }
        return printOffers(VServiceFactory::serviceTypeOffers(type), json);
    }
    // Here --service-type and --constraint act as filters on the plugins of the subdirectory.
    if (parser.isSet(pluginsOption))
        return printPlugins(VPluginTrader::self()->query(parser.value(pluginsOption), parser.value(serviceTypeOption), constraint), json);
    if (parser.isSet(setDefaultOption)) {
        // Empty parts are dropped: "text/plain,,image/png" gives two types, and "," gives none,
        // which the next test refuses.
        const QStringList types = parser.value(setDefaultOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (positional.size() != 1 || types.isEmpty())
            return usageError(QStringLiteral("--set-default takes MIME types (separated by commas) and one application id"));
        // The whole list is checked before anything is stored, so one unknown type leaves the
        // user's file as it was.
        for (const QString &type : types) {
            if (!VMimeTypeTrader::isKnownMimeType(type))
                return unknownMimeType(type);
        }
        // Only a storage id is accepted here, while --service also tries the desktop name.
        const VService::Ptr service = VService::serviceByStorageId(positional.first());
        if (!service) {
            QTextStream(stderr) << "No application \"" << positional.first() << "\"; list candidates with --mimetype "
                                << types.first() << ".\n";
            if (json)
                printJson(QJsonArray());
            return ExitNoResult;
        }
        // GenericConfigLocation is $XDG_CONFIG_HOME, or ~/.config when that is not set. The path
        // is used to read the entries before and after; the writing itself is left to
        // storePreferredService().
        const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/mimeapps.list");
        // Must be read before the store below, or both snapshots would be equal and no change
        // would be reported.
        const ConfigEntries before = readEntries(file);
        QString reason;
        if (!VApplicationTrader::storePreferredService(types, service, &reason))
            return environmentFailure(
                QStringLiteral("%1 was not made the default for %2: %3").arg(service->storageId(), types.join(QLatin1Char(',')), reason));
        // The report comes from reading the file again, so it shows what the file now holds and
        // not what was asked for. If the application was already the default and no entry changed,
        // there is nothing to list and the status is still success.
        printChanges(file, before, readEntries(file), json);
        return ExitResults;
    }
    if (parser.isSet(whyOption)) {
        const QString type = parser.value(whyOption);
        // The same distinction as for --offers: only a name with a slash that is no service type
        // has to be a known MIME type.
        if (type.contains(QLatin1Char('/')) && !VServiceType::serviceType(type) && !VMimeTypeTrader::isKnownMimeType(type))
            return unknownMimeType(type);
        return printWhy(type, json);
    }
    if (parser.isSet(searchOption))
        return printMatches(VApplicationTrader::search(parser.value(searchOption)), json);
    if (parser.isSet(mimeTypesOption))
        return printMimeTypes(json);
    // value(0) gives an empty string when there is no argument, and findMenu() then returns the
    // top menu.
    if (parser.isSet(menuOption))
        return printMenu(positional.value(0), json);
    // Reached only with --service-type and no other query, as the count above made sure.
    return printServices(VServiceTypeTrader::self()->query(parser.value(serviceTypeOption), constraint), json);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int code = answer();
    // An answer that did not reach its reader (a full disk, a file system gone) is no answer.
    out().flush();
    // The text passes through two buffers: out().flush() moves it from the stream to stdio, and
    // fflush() from there to the system. ferror() also catches a failure in an earlier write. This
    // must happen here, because _exit() below flushes neither buffer.
    const bool written = out().status() == QTextStream::Ok && std::fflush(stdout) == 0 && !std::ferror(stdout);
    // A failed write replaces the status of the query, so a script never sees success for output
    // that was cut short.
    if (!written)
        code = environmentFailure(QStringLiteral("cannot write the answer: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Every file an answer writes (the database, mimeapps.list) is committed before it returns;
    // freeing the services read, one by one, would only delay the exit (a fifth of a query that
    // prints thousands), so the process ends without it.
    std::fflush(stderr);
    ::_exit(code);
}
