// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// The record of one application or plugin service: desktop entry parser, stored form and queries.
// Reads untrusted bytes: counts and offsets are checked first.
#include "vservice.h"
#include "vservice_p.h"

#include "vauthorized.h"
#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadraformat_p.h"
#include "vcadrastream_p.h"
#include "vconfig_p.h"
#include "vconfiggroup.h"
#include "vdesktopfile.h"
#include "vinputfiles_p.h"
#include "vlocalizedstring.h"
#include "vlogging_p.h"
#include "vmetatypeids_p.h"
#include "vmimetypefactory.h"
#include "vpluginname.h"
#include "vserviceaction_p.h"
#include "vservicefactory.h"
#include "vservicetype.h"
#include "vservicetypefactory.h"
#include "vshell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>

namespace
{
// The names answered from the record's fields rather than from its properties.
enum FixedProperty {
    // Each value doubles as the index of its name in fixedPropertyNames, so the enum and the array
    // must keep the same order, and FixedCount must stay last because it sizes the array. A value
    // inserted in one of them alone would make property() answer a name from the wrong field.
    FixedType,
    FixedName,
    FixedComment,
    FixedGenericName,
    FixedIcon,
    FixedExec,
    FixedTerminal,
    FixedTerminalOptions,
    FixedPath,
    FixedServiceTypes,
    FixedAllowAsDefault,
    FixedInitialPreference,
    FixedLibrary,
    FixedDesktopEntryPath,
    FixedDesktopEntryName,
    FixedKeywords,
    FixedFormFactors,
    FixedCategories,
    FixedCount
};

// In the order propertyNames() lists them.
const char *const fixedPropertyNames[FixedCount] = {
    "Type",       "Name",           "Comment",    "GenericName",       "Icon",    "Exec",
    "Terminal",   "TerminalOptions", "Path",      "ServiceTypes",      "AllowAsDefault",
    "InitialPreference", "Library", "DesktopEntryPath", "DesktopEntryName", "Keywords", "FormFactors",
    "Categories",
};

// The keys of the desktop group that init() reads into the record's own fields (or that carry
// nothing for it): the other keys become properties.
const char *const consumedKeys[] = {
    "Encoding", "Version", "Hidden", "Name", "Type", "Exec", "Icon", "Terminal", "TerminalOptions",
    "Path", "Comment", "GenericName", "X-VYN-FormFactors", "Keywords", "X-VYN-Keywords",
    "Categories", "X-VYN-Library", "ServiceTypes", "X-VYN-ServiceTypes", "MimeType",
    "InitialPreference", "X-DBUS-StartupType", "AllowDefault",
};

// The fixed names in two forms: names keeps the array order for propertyNames(), and index maps a
// name back to its enum value so that property() finds it with one hash lookup instead of
// comparing strings one after the other.
struct FixedProperties {
    FixedProperties()
    {
        for (int i = 0; i < FixedCount; ++i) {
            const QString name = QLatin1String(fixedPropertyNames[i]);
            names.append(name);
            index.insert(name, i);
        }
    }
    QStringList names;
    QHash<QString, int> index;
};

const FixedProperties &fixedProperties()
{
    // Built by the first caller. The language makes the initialisation of a local static
    // thread-safe, and nothing changes the object afterwards, so callers on different threads can
    // share the reference.
    static const FixedProperties fixed;
    return fixed;
}

// One merged service type: the qint32 preference and a string count.
constexpr qint64 MinServiceTypeBytes = 4 + VCadraFormat::CountFieldSize;

// Where a relative service file must live for its type; absolute paths come from anywhere.
void warnWrongLocation(const QString &path, const QString &type, QStandardPaths::StandardLocation loc,
                       bool application)
{
    if (application)
        qCWarning(lcServices) << "The desktop entry file" << path << "has Type=" << type << "but is located under \""
                              << QStandardPaths::displayName(loc) << "\" instead of \"Applications\"";
    else
        qCWarning(lcServices) << "The desktop entry file" << path << "has Type=" << type << "but is located under \""
                              << QStandardPaths::displayName(loc) << "\" instead of \"Shared Data\"/vservices5";
}

bool settingsProgramAvailable()
{
    // Looked up once per process, because the search walks the directories of PATH. A program
    // installed or removed later is not noticed until the process restarts.
    static const bool available = !QStandardPaths::findExecutable(QStringLiteral("vsettings5")).isEmpty();
    return available;
}

// Empty parts are kept: "A;B;" gives "A", "B" and an empty string. That does no harm here, because
// the callers only ask whether the list contains a desktop or platform name, and those are never
// empty.
QStringList splitSemicolons(const QVariant &value)
{
    return value.toString().split(QLatin1Char(';'));
}
} // namespace

// Strips the directories and the last extension: "/usr/share/applications/org.vyn.editor.desktop"
// gives "org.vyn.editor". Without a slash lastIndexOf() returns -1, so mid() starts at 0 and keeps
// the whole name; a name without a dot is returned unchanged.
QString vserviceBaseName(const QString &path)
{
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot != -1)
        name.truncate(dot);
    return name;
}

// Returns the declared meta type id of a property. Without a service type factory the result is 0,
// which is QMetaType::UnknownType, and property() then treats the name as unknown.
int vservicePropertyTypeFor(const QString &name)
{
    VCadra *db = VCadra::self();
    db->ensureCacheValid();
    VServiceTypeFactory *factory = VCadraPrivate::get(db)->serviceTypeFactory();
    return factory ? factory->propertyTypeFor(name) : 0;
}

// ---------------------------------------------------------------------------------------------
// VServicePrivate

VServicePrivate::VServicePrivate(const QString &name, const QString &execLine, const QString &iconName)
    : VCadraEntryPrivate(QString())
    , type(QStringLiteral("Application"))
    , serviceName(name)
    , exec(execLine)
    , icon(iconName)
    , initialPreference(10)
    , allowDefault(true)
    , terminal(false)
    , valid(true)
{
}

// Leaves a record that holds little more than its path; the VService constructors call init()
// next, which fills in the fields and clears valid when the entry cannot be used.
VServicePrivate::VServicePrivate(const QString &entryPath)
    : VCadraEntryPrivate(entryPath)
    , allowDefault(true)
    , terminal(false)
    , valid(true)
{
}

VServicePrivate::VServicePrivate(QDataStream &in, int entryOffset)
    : VCadraEntryPrivate(in, entryOffset)
    , allowDefault(true)
    , terminal(false)
    , valid(true)
{
    // The base class has already taken its own part off the stream, so load() starts at the first
    // field of the service record. It also overwrites valid with the outcome.
    load(in);
}

// Copies the decoded members but neither the kept bytes nor their offsets, so the source must be
// decoded first; the copy constructor of VService sees to that through decoded(). A field added to
// the class has to be added here too, or copies lose it silently.
VServicePrivate::VServicePrivate(const VServicePrivate &other)
    : VCadraEntryPrivate(other.path)
    , categories(other.categories)
    , menuId(other.menuId)
    , type(other.type)
    , serviceName(other.serviceName)
    , exec(other.exec)
    , icon(other.icon)
    , terminalOptions(other.terminalOptions)
    , workingDirectory(other.workingDirectory)
    , comment(other.comment)
    , library(other.library)
    , initialPreference(other.initialPreference)
    , serviceTypes(other.serviceTypes)
    , desktopEntryName(other.desktopEntryName)
    , dbusStartupType(other.dbusStartupType)
    , properties(other.properties)
    , formFactors(other.formFactors)
    , keywords(other.keywords)
    , genericName(other.genericName)
    , actions(other.actions)
    , allowDefault(other.allowDefault)
    , terminal(other.terminal)
    , valid(other.valid)
{
    // The base class is constructed from the path alone, so its other two members are carried over
    // by hand. The offset matters to hasServiceType() and hasMimeType(), which use it to tell a
    // database record from a parsed one.
    offset = other.offset;
    deleted = other.deleted;
}

VServicePrivate::~VServicePrivate() = default;

// Returns the actions with a null service pointer. It is used for the list that a copied service
// keeps itself: if those actions pointed to the copy, the copy would hold a counted pointer to
// itself and would never be freed.
QList<VServiceAction> VServicePrivate::actionsWithoutService(QList<VServiceAction> list)
{
    for (VServiceAction &action : list)
        action.setService(VService::Ptr());
    return list;
}

// The names in an entry's lists (a category, a MIME type, a keyword), its type and its other
// keys and their values repeat from one entry to the next, and a build holds every parsed
// entry until its database is written: the entries parsed on one thread share one copy of each.
// The set is bounded, so that a long-lived thread reading many entries does not keep every name
// it ever saw.
static QString sharedName(const QString &name)
{
    static constexpr int MaxShared = 8192;
    // One set per thread, so no lock is needed. Strings parsed on different threads are therefore
    // not shared with each other.
    thread_local QSet<QString> seen;
    const auto it = seen.constFind(name);
    if (it != seen.cend())
        return *it;
    // Clearing drops only the references held by the set. Strings handed out earlier stay valid,
    // since QString counts its references; a name seen again after this point simply starts a new
    // shared copy.
    if (seen.size() >= MaxShared)
        seen.clear();
    seen.insert(name);
    return name;
}

static void shareRepeatedNames(QStringList &names)
{
    for (QString &name : names)
        name = sharedName(name);
}

// Fills the record from a desktop file. The checks come first, and each failing one clears valid
// and returns, leaving the later fields at their initial values. Hidden entries and those whose
// TryExec program is missing are marked deleted as well. The steps after the checks depend on each
// other: the service types are needed to recognise a control module, and parseActions() comes last
// because it copies the whole record.
void VServicePrivate::init(const VDesktopFile *config, VService *q)
{
    if (path.isEmpty()) {
        valid = false;
        return;
    }
    const bool absPath = !QDir::isRelativePath(path);

    const VConfigGroup desktopGroup = config->desktopGroup();
    // A record stores no translations: they are read through the localised accessors.
    QMap<QString, QString> entryMap = VConfigGroupPrivate::plainEntryMap(desktopGroup);

    // Tested before the type and the command, so a hidden entry is dropped without a warning about
    // anything else it lacks.
    deleted = desktopGroup.readEntry("Hidden", false);
    if (deleted) {
        valid = false;
        return;
    }

    // An entry without a name is still usable: "editor.desktop" is then called "editor".
    serviceName = config->readName();
    if (serviceName.isEmpty())
        serviceName = vserviceBaseName(path);

    type = sharedName(config->readType());
    if (type.isEmpty())
        type = QStringLiteral("Application");
    else if (type != QLatin1String("Application") && type != QLatin1String("Service")) {
        qCWarning(lcServices) << "The desktop entry file" << path << "has Type=" << type
                              << "instead of \"Application\" or \"Service\"";
        valid = false;
        return;
    }
    const bool isApplication = type == QLatin1String("Application");

    exec = desktopGroup.readEntry("Exec", QString());
    // An application activated over the session bus is started by the bus, not by a command.
    if (isApplication && exec.isEmpty() && !desktopGroup.readEntry("DBusActivatable", false)) {
        qCWarning(lcServices) << "The desktop entry file" << path << "has Type=" << type << "but no Exec line";
        valid = false;
        return;
    }

    // A missing TryExec program means the application is not installed: drop it quietly.
    if (!config->tryExec()) {
        deleted = true;
        valid = false;
        return;
    }

    const QStandardPaths::StandardLocation loc = config->locationType();
    // Only a relative path is checked against the kind of directory it was found in: applications
    // must come from the applications location, and services from the generic data location.
    if (!absPath) {
        if (isApplication && loc != QStandardPaths::ApplicationsLocation) {
            warnWrongLocation(path, type, loc, true);
            valid = false;
            return;
        }
        if (!isApplication && loc != QStandardPaths::GenericDataLocation) {
            warnWrongLocation(path, type, loc, false);
            valid = false;
            return;
        }
    }

    desktopEntryName = vserviceBaseName(path);

    icon = config->readIcon();
    terminal = desktopGroup.readEntry("Terminal", false);
    terminalOptions = desktopGroup.readEntry("TerminalOptions", QString());
    // A leading tilde is expanded here, once, so the record and the database hold the expanded
    // directory and readers need not expand it again.
    workingDirectory = VShell::tildeExpand(config->readPath());
    comment = config->readComment();
    genericName = config->readGenericName();
    // Put into entryMap rather than straight into properties, so the loop over the remaining keys
    // stores it like any other. VService::untranslatedGenericName() reads it back under this name.
    const QString untranslatedGenericName = desktopGroup.readEntryUntranslated("GenericName", QString());
    if (!untranslatedGenericName.isEmpty())
        entryMap.insert(QStringLiteral("UntranslatedGenericName"), untranslatedGenericName);

    formFactors = desktopGroup.readEntry("X-VYN-FormFactors", QStringList());

    keywords = desktopGroup.readXdgListEntry("Keywords");
    keywords += desktopGroup.readEntry("X-VYN-Keywords", QStringList());
    shareRepeatedNames(keywords);
    categories = desktopGroup.readXdgListEntry("Categories");
    shareRepeatedNames(categories);

    library = desktopGroup.readEntry("X-VYN-Library", QString());
    if (!library.isEmpty() && isApplication) {
        qCWarning(lcServices) << "The desktop entry file" << path << "has Type=" << type
                              << "but also has a X-VYN-Library key. This works for now,"
                                 " but makes user-preference handling difficult, so support for this might"
                                 " be removed at some point. Consider splitting it into two desktop files.";
    }

    // The three keys are merged into one list, in this order, before the preferences are picked
    // out of it. An application also gets the type "Application", unless the entry lists it
    // already, so that it can be found by that type.
    QStringList typeList = desktopGroup.readEntry("ServiceTypes", QStringList());
    typeList += desktopGroup.readEntry("X-VYN-ServiceTypes", QStringList());
    typeList += desktopGroup.readXdgListEntry("MimeType");
    shareRepeatedNames(typeList);
    if (isApplication && !typeList.contains(QLatin1String("Application")))
        typeList.append(QStringLiteral("Application"));

    // The preference for each type that has no number of its own, 1 when the key is missing. It
    // must be read before the loop below uses it.
    initialPreference = desktopGroup.readEntry("InitialPreference", 1);

    // A number following a type is that type's own preference and is no type itself.
    serviceTypes.reserve(typeList.size());
    // With InitialPreference=3 and the list "text/plain", "8", "text/html", "Application", the
    // first pass sees that the next element is the number 8, stores text/plain with 8 and steps
    // over the number. The remaining types have no number after them and get 3.
    for (int i = 0; i < typeList.size(); ++i) {
        const QString &st = typeList.at(i);
        // An empty element is reported and skipped, but the record stays valid and its other types
        // are kept.
        if (st.isEmpty()) {
            qCWarning(lcServices) << "The desktop entry file" << path << "has an empty MimeType!";
            continue;
        }
        int pref = initialPreference;
        if (i + 1 < typeList.size()) {
            bool isNumber = false;
            const int number = typeList.at(i + 1).toInt(&isNumber, 10);
            if (isNumber) {
                pref = number;
                ++i;
            }
        }
        serviceTypes.append(VService::ServiceTypePreference{pref, st});
    }

    const QString startup = desktopGroup.readEntry("X-DBUS-StartupType", QString()).toLower();
    if (startup == QLatin1String("unique"))
        dbusStartupType = VService::StartupUnique;
    else if (startup == QLatin1String("multi"))
        dbusStartupType = VService::StartupMulti;
    else
        dbusStartupType = VService::StartupNone;

    // Control modules without a command line are started by their host program.
    if (exec.isEmpty()) {
        // Needs the finished serviceTypes list. Only entries of type VCModule get a command made
        // up for them; for other services an empty exec stays empty.
        const bool isModule = std::any_of(serviceTypes.cbegin(), serviceTypes.cend(), [](const VService::ServiceTypePreference &st) {
            return st.serviceType == QLatin1String("VCModule");
        });
        if (isModule) {
            // The parent program decides the command. For an entry file "memory.desktop", the
            // parent "vinfocenter" gives "vinfocenter memory". With "vcontrol" the result is
            // "vsettings5 memory" if the entry names a settings category and that program is
            // installed, and "vcmshell5 memory" otherwise. Any other parent leaves exec empty. The
            // choice depends on what is installed when the entry is parsed, and is then stored
            // with the record.
            const QString parent = desktopGroup.readEntry("X-VYN-ParentApp", QString());
            if (parent == QLatin1String("vinfocenter")) {
                exec = QLatin1String("vinfocenter ") + desktopEntryName;
            } else if (parent == QLatin1String("vcontrol")) {
                if (!desktopGroup.readEntry("X-VYN-System-Settings-Parent-Category", QString()).isEmpty()
                    && settingsProgramAvailable())
                    exec = QLatin1String("vsettings5 ") + desktopEntryName;
                else
                    exec = QLatin1String("vcmshell5 ") + desktopEntryName;
            }
        }
    }

    // The key in the file is AllowDefault, while property() answers the same field under the name
    // AllowAsDefault.
    allowDefault = desktopGroup.readEntry("AllowDefault", true);

    // Removed so that a value held in a field is not stored a second time as a property. Keys left
    // in the map, such as NoDisplay, OnlyShowIn or DBusActivatable, become properties, and the
    // accessors further down read them from there.
    for (const char *key : consumedKeys)
        entryMap.remove(QLatin1String(key));
    const QString categoryKey = QStringLiteral("X-VYN-PluginInfo-Category");
    // This key yields two properties: the untranslated text under its own name, and the value from
    // entryMap under the name with "-Translated" appended. It is then erased from the map, because
    // the loop below would otherwise write the map's value over the untranslated one.
    const auto category = entryMap.find(categoryKey);
    if (category != entryMap.end()) {
        properties.insert(categoryKey, QVariant(desktopGroup.readEntryUntranslated("X-VYN-PluginInfo-Category", QString())));
        properties.insert(categoryKey + QLatin1String("-Translated"), QVariant(category.value()));
        entryMap.erase(category);
    }

    const QString actionsKey = QStringLiteral("Actions");
    for (auto it = entryMap.constBegin(); it != entryMap.constEnd(); ++it) {
        const QString &key = it.key();
        // Localised forms are read through the localised accessors, never stored.
        if (key == actionsKey || key.contains(QLatin1Char('[')))
            continue;
        // Stored as a real list, unlike the other keys, which are stored as strings. property()
        // hands a value that already has the wanted type back unchanged, so the elements survive.
        if (key == QLatin1String("X-Flatpak-RenamedFrom"))
            properties.insert(key, QVariant(desktopGroup.readXdgListEntry("X-Flatpak-RenamedFrom")));
        else
            properties.insert(sharedName(key), QVariant(sharedName(it.value())));
    }

    // Must stay the last step: parseActions() copies the service, and the copy has to contain all
    // the fields and properties set above.
    if (entryMap.contains(actionsKey))
        parseActions(config, q);
}

// Builds the actions named by the Actions key. A name without a group, or a group without Name or
// Exec, is reported and left out, while the others are kept in their order. If the list of names
// is empty the record's actions stay untouched.
void VServicePrivate::parseActions(const VDesktopFile *config, VService *q)
{
    const QStringList names = config->readActions();
    if (names.isEmpty())
        return;

    // The actions refer to a copy, so that the record and its actions do not keep each other alive.
    const VService::Ptr copy(new VService(*q));
    const QString separator = QStringLiteral("_SEPARATOR_");
    QList<VServiceAction> parsed;
    for (const QString &name : names) {
        // A separator has no group in the file, so it must be recognised before the test for one;
        // otherwise it would be reported as an undefined action and dropped.
        if (name == separator) {
            parsed.append(VServiceAction(separator, QString(), QString(), QString(), false, copy));
            continue;
        }
        if (!config->hasActionGroup(name)) {
            qCWarning(lcServices) << "The desktop file" << path << "references the action" << name << "but doesn't define it";
            continue;
        }
        const VConfigGroup group = config->actionGroup(name);
        if (!group.hasKey("Name") || !group.hasKey("Exec")) {
            qCWarning(lcServices) << "The action" << name << "in the desktop file" << path << "has no Name or no Exec key";
            continue;
        }
        // Everything in the group besides the four keys passed to the constructor is handed to the
        // action as additional data.
        QVariantMap extra;
        const QMap<QString, QString> entries = group.entryMap();
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            const QString &key = it.key();
            if (key == QLatin1String("Name") || key == QLatin1String("Icon") || key == QLatin1String("Exec")
                || key == QLatin1String("NoDisplay"))
                continue;
            extra.insert(key, it.value());
        }
        VServiceAction action(name, group.readEntry("Name", QString()), group.readEntry("Icon", QString()),
                              group.readEntry("Exec", QString()), group.readEntry("NoDisplay", false), copy);
        action.d->setStoredData(extra);
        parsed.append(action);
    }
    // The record's actions point to the copy, and the copy's own actions point to nothing. The
    // chain of counted pointers therefore runs from record to actions to copy and ends there.
    actions = parsed;
    copy->setActions(VServicePrivate::actionsWithoutService(parsed));
}

// The order must be that in which decode() reads these fields, because decode() steps through this
// table as it goes. If an entry were out of place, the address comparison would stop matching, and
// the start of that field and of those after it would not be noted for storedText().
QString VServicePrivate::*const VServicePrivate::storedTextFields[StoredTextFieldCount] = {
    &VServicePrivate::type,    &VServicePrivate::serviceName,      &VServicePrivate::exec,
    &VServicePrivate::icon,    &VServicePrivate::terminalOptions,  &VServicePrivate::workingDirectory,
    &VServicePrivate::comment, &VServicePrivate::library,          &VServicePrivate::desktopEntryName,
    &VServicePrivate::genericName, &VServicePrivate::menuId,
};

// The stored fields of a record are decoded from bytes taken off the stream in one read: going
// through the device for each of the record's many small fields costs several times more than
// the fields themselves. The writer stays QDataStream and VService::save().
bool VServicePrivate::decode(VCadraSpanReader &r, StoredSpans &spans, bool build)
{
    // The first reading checks the whole record, keeps only the few fixed-size fields and notes
    // where each text field starts, for a peek; the one made on first use builds the rest from
    // the same bytes. One description of the layout serves both, so that they cannot disagree
    // about where a field lies.
    int textField = 0;
    // Notes the position before the string is read, so that storedText() can start a reader right
    // there. Fields are recognised by address. The bounds test must come first: the service type
    // names also pass through this lambda, after the table has been used up, and would otherwise
    // index past its end.
    const auto text = [this, &r, build, &spans, &textField](QString &out) {
        if (textField < StoredTextFieldCount && &out == &(this->*storedTextFields[textField]))
            spans.textBegin[textField++] = r.consumed();
        return build ? r.string(out) : r.skipString();
    };
    const auto list = [&r, build](QStringList &out) { return build ? r.stringList(out) : r.skipStringList(); };
    // The fixed-size values go into locals first and reach the members only once the whole record
    // has passed, so a record that fails half-way keeps its initial values. A build reads them
    // merely to move past them.
    qint8 term = 0;
    qint8 def = 0;
    qint8 startup = 0;
    qint8 pref = 0;
    quint32 n = 0;
    if (!text(type) || !text(serviceName) || !text(exec) || !text(icon) || !r.i8(term) || !text(terminalOptions)
        || !text(workingDirectory) || !text(comment) || !r.i8(def))
        return false;
    // The kept bytes, read again by a build, were checked whole by the first reading and do not
    // change: it passes over the parts decoded on their own (properties, actions) where the
    // first reading found them, instead of checking them again.
    spans.propertiesBegin = r.consumed();
    // The position is compared as well as the mode. Only if this reading has arrived where the
    // first one found the properties do the noted bounds apply; otherwise the map is checked in
    // full.
    if (build && spans.propertiesBegin == storedPropertiesBegin) {
        if (!r.skipBytes(storedPropertiesEnd - storedPropertiesBegin))
            return false;
    } else if (!r.skipVariantMap(0, &spans.propertiesCount)) {
        return false;
    }
    spans.propertiesEnd = r.consumed();
    if (!text(library) || !r.i8(startup) || !text(desktopEntryName) || !r.i8(pref) || !list(keywords)
        || !text(genericName) || !list(categories) || !text(menuId))
        return false;
    spans.actionsBegin = r.consumed();
    if (build && spans.actionsBegin == storedActionsBegin) {
        if (!r.skipBytes(storedActionsEnd - storedActionsBegin))
            return false;
    } else {
        // The smallest stored size of an action is passed along with the count, so the reader can
        // refuse a count that the remaining bytes could not hold before the loop starts.
        if (!r.count(n, VServiceActionPrivate::MinStoredSize))
            return false;
        spans.actionsCount = n;
        for (quint32 i = 0; i < n; ++i) {
            if (!VServiceActionPrivate::skip(r))
                return false;
        }
    }
    spans.actionsEnd = r.consumed();
    if (!r.count(n, MinServiceTypeBytes))
        return false;
    // A build replaces the list rather than adding to it. Space is reserved only after the count
    // has been accepted, so a damaged number does not lead to a huge allocation.
    if (build) {
        serviceTypes.clear();
        serviceTypes.reserve(int(n));
    }
    for (quint32 i = 0; i < n; ++i) {
        qint32 stPref = 0;
        QString name;
        if (!r.i32(stPref) || !text(name))
            return false;
        if (build)
            serviceTypes.append(VService::ServiceTypePreference{stPref, name});
    }
    if (!list(formFactors))
        return false;
    // Set by the first reading only. That is why terminal(), allowAsDefault(), initialPreference()
    // and dbusStartupType() can answer without ensureFields(), and why a later build does not
    // overwrite them.
    if (!build) {
        terminal = term != 0;
        allowDefault = def != 0;
        dbusStartupType = startup;
        // Stored in eight bits: the sign extension of the byte is the value read back.
        initialPreference = pref;
    }
    return true;
}

// Checks the record and keeps its bytes, but builds no strings, lists or actions: those are
// decoded by the ensure methods when first asked for. If the check fails, valid becomes false and
// nothing is kept.
void VServicePrivate::load(QDataStream &in)
{
    valid = VCadraStream::decode(in, [this](VCadraSpanReader &reader) {
        StoredSpans spans;
        if (!decode(reader, spans, false))
            return false;
        // Only the parts decoded later are copied.
        keepStoredParts(reader.begin(), reader.consumed(), spans);
        return true;
    });
}

void VServicePrivate::keepStoredParts(const char *bytes, qint64 size, const StoredSpans &spans)
{
    // This is a deep copy, since the reader's bytes are not the record's own. It begins where
    // decode() began, so the positions noted in spans are offsets into it without any adjustment.
    storedParts = QByteArray(bytes, int(size));
    storedPropertiesBegin = int(spans.propertiesBegin);
    storedPropertiesEnd = int(spans.propertiesEnd);
    storedActionsBegin = int(spans.actionsBegin);
    storedActionsEnd = int(spans.actionsEnd);
    for (int field = 0; field < StoredTextFieldCount; ++field)
        storedTextBegin[field] = int(spans.textBegin[field]);
    lazyFields = true;
    // An empty part is decoded already: the empty map or list is what it holds.
    lazyProperties = spans.propertiesCount != 0;
    lazyActions = spans.actionsCount != 0;
    // From here until a change or a failed decoding, the kept bytes describe the record exactly
    // and save() may write them as they are.
    storedPartsCurrent = true;
}

// Reports a stored part that passed the checks made when the record was read but cannot be
// decoded now. The part reads as empty; the database is rebuilt as for any other damage.
static void warnDamagedPart(const VServicePrivate *d, const char *part)
{
    VCadraPrivate::reportCorruption(nullptr, QStringLiteral("unreadable %1 of %2").arg(QLatin1String(part), d->path));
}

// The record whose actions this thread is decoding: their copy of it is made while the
// decoding holds the record's guard, and must copy it as it is rather than wait for the guard.
static thread_local const VServicePrivate *t_actionsBeingDecoded = nullptr;

// Const, because decoding only brings out what the record already contains; the cast is confined
// to this step. Accessors call it before they touch a text or list member. When lazyFields is not
// set, decodeStoredFields() returns at once and the members stand as they are.
void VServicePrivate::ensureFields() const
{
    fieldsOnce.run([this] {
        const_cast<VServicePrivate *>(this)->decodeStoredFields();
    });
}

void VServicePrivate::ensureProperties() const
{
    propertiesOnce.run([this] {
        const_cast<VServicePrivate *>(this)->decodeStoredProperties();
    });
}

void VServicePrivate::ensureActions() const
{
    actionsOnce.run([this] {
        const_cast<VServicePrivate *>(this)->decodeStoredActions();
    });
}

void VServicePrivate::ensureDecoded() const
{
    ensureFields();
    ensureProperties();
    ensureActions();
}

// Must run before a member is modified. Decoding first prevents a later decode from replacing the
// new value with the stored one, and clearing storedPartsCurrent makes save() write the members
// instead of the old bytes.
void VServicePrivate::ensureDecodedForChange()
{
    ensureDecoded();
    storedPartsCurrent = false;
}

// Prepares a record for the copy constructor, which takes the decoded members only. While this
// thread is decoding the record's actions they are left out, and decodeStoredActions() gives the
// copy its list afterwards.
const VServicePrivate &VServicePrivate::decoded(const VServicePrivate &other)
{
    other.ensureFields();
    other.ensureProperties();
    if (t_actionsBeingDecoded != &other)
        other.ensureActions();
    return other;
}

// Looks one key up in the stored map without building the whole of it, which suits queries that
// ask many services for a single property. The value comes back as stored, with no conversion to a
// declared type; property() adds that. If the map has to be decoded after all, a missing key gives
// an invalid QVariant.
QVariant VServicePrivate::propertyValue(const QString &name) const
{
    if (lazyProperties) {
        // The stored bytes do not change, so any thread may read them, decoded or not.
        VCadraSpanReader reader(storedParts.constData() + storedPropertiesBegin,
                                    storedPropertiesEnd - storedPropertiesBegin);
        QVariant value;
        if (reader.mapValue(name, value))
            return value;
        // Damage the first reading let pass: decoding the map reports it.
    }
    ensureProperties();
    return properties.value(name);
}

void VServicePrivate::decodeStoredFields()
{
    if (!lazyFields)
        return;
    VCadraSpanReader reader(storedParts.constData(), storedParts.size());
    StoredSpans spans;
    // The kept bytes were cut where the first reading ended, so a second reading that stops
    // earlier has disagreed with it and counts as damage, even if each single field could be read.
    if (!decode(reader, spans, true) || reader.consumed() != storedParts.size()) {
        // The fixed-size fields were read with the checks; the others read as empty.
        for (QString *field : {&type, &serviceName, &exec, &icon, &terminalOptions, &workingDirectory, &comment,
                               &library, &desktopEntryName, &genericName, &menuId})
            field->clear();
        keywords.clear();
        categories.clear();
        formFactors.clear();
        serviceTypes.clear();
        // The members have just been emptied and no longer match the kept bytes, so save() must
        // write the members from now on.
        storedPartsCurrent = false;
        warnDamagedPart(this, "fields");
    }
}

void VServicePrivate::decodeStoredProperties()
{
    if (!lazyProperties)
        return;
    VCadraSpanReader reader(storedParts.constData() + storedPropertiesBegin, storedPropertiesEnd - storedPropertiesBegin);
    // Decoded into a local map and swapped in at the end, so a failure half-way leaves properties
    // empty rather than partly filled.
    QVariantMap map;
    if (!reader.variantMap(map, 0) || reader.consumed() != storedPropertiesEnd - storedPropertiesBegin) {
        storedPartsCurrent = false;
        warnDamagedPart(this, "properties");
        return;
    }
    properties.swap(map);
}

// Reads all the actions first and only then makes the service copy they refer to. One unreadable
// action, or bytes left over after the last, rejects the whole list, so the record ends up with
// all of its actions or none.
void VServicePrivate::decodeStoredActions()
{
    if (!lazyActions)
        return;
    const qint64 size = storedActionsEnd - storedActionsBegin;
    VCadraSpanReader reader(storedParts.constData() + storedActionsBegin, size);
    QList<VServiceAction> list;
    quint32 n = 0;
    bool ok = reader.count(n, VServiceActionPrivate::MinStoredSize);
    for (quint32 i = 0; ok && i < n; ++i) {
        VServiceAction action;
        ok = VServiceActionPrivate::read(reader, *action.d);
        if (ok)
            list.append(action);
    }
    if (!ok || reader.consumed() != size) {
        storedPartsCurrent = false;
        warnDamagedPart(this, "actions");
        return;
    }
    // As for a parsed record, the actions refer to a copy rather than to this record. The copy
    // shows the record as read: the changes made through VService decode the actions first,
    // and a record read from the database is never marked deleted.
    Q_ASSERT(q_ptr);
    // Set around the copy only. The copy constructor calls decoded() on this record, which would
    // otherwise enter ensureActions() again from within it; the fields and properties are still
    // decoded there, since the copy needs them.
    t_actionsBeingDecoded = this;
    const VService::Ptr copy(new VService(*q_ptr));
    t_actionsBeingDecoded = nullptr;
    VServicePrivate::get(copy.data())->deleted = false;
    for (VServiceAction &action : list)
        action.setService(copy);
    // As in parseActions(), the copy gets the actions without a service pointer, while the
    // record's own list, swapped in last, points to the copy.
    copy->setActions(VServicePrivate::actionsWithoutService(list));
    actions.swap(list);
}

// Writes the record in one of two ways. An unchanged record goes out as the bytes it was read
// from, without decoding anything, which keeps rewriting a database cheap. A new or changed one is
// written field by field, in exactly the order decode() reads; a change to the layout has to be
// made in both methods.
void VServicePrivate::save(QDataStream &out)
{
    if (storedPartsCurrent) {
        VCadraEntryPrivate::save(out);
        // Raw, without a length in front: the bytes are already in the stored form, and a prefix
        // would shift all the fields that follow.
        out.writeRawData(storedParts.constData(), storedParts.size());
        return;
    }
    ensureDecoded();
    VCadraEntryPrivate::save(out);
    out << type << serviceName << exec << icon << qint8(terminal ? 1 : 0) << terminalOptions << workingDirectory
        << comment << qint8(allowDefault ? 1 : 0);
    VCadraStream::writeVariantMap(out, properties);
    // The preference is written in eight bits, so only values from -128 to 127 read back
    // unchanged.
    out << library << qint8(dbusStartupType) << desktopEntryName << qint8(initialPreference) << keywords << genericName
        << categories << menuId;
    out << quint32(actions.count());
    for (const VServiceAction &action : qAsConst(actions))
        out << action;
    out << quint32(serviceTypes.count());
    for (const VService::ServiceTypePreference &st : qAsConst(serviceTypes))
        out << qint32(st.preference) << st.serviceType;
    out << formFactors;
}

bool VServicePrivate::isType(VCadraType t) const
{
    return t == TypeService || VCadraEntryPrivate::isType(t);
}

VCadraType VServicePrivate::cadraType() const
{
    return TypeService;
}

bool VServicePrivate::isValid() const
{
    return valid;
}

QVariant VServicePrivate::property(const QString &name) const
{
    return property(name, QMetaType::UnknownType);
}

// Separates a missing value from an empty one: a null string becomes an invalid QVariant, while an
// empty string that is not null is returned as a valid value.
static QVariant stringOrInvalid(const QString &value)
{
    return value.isNull() ? QVariant() : QVariant(value);
}

// Answers in three steps. A fixed name is taken from its field, whatever type was asked for. For
// other names the wanted type is looked up if the caller gave none. The stored value is then
// converted to that type if it is not a plain string request and does not have the type already.
// An invalid result means the property is unknown or the record does not have it.
QVariant VServicePrivate::property(const QString &name, int wanted) const
{
    const FixedProperties &fixed = fixedProperties();
    const auto fixedIt = fixed.index.constFind(name);
    if (fixedIt != fixed.index.constEnd()) {
        ensureFields();
        switch (*fixedIt) {
        case FixedType:
            return QVariant(type);
        case FixedName:
            return QVariant(serviceName);
        case FixedDesktopEntryPath:
            return QVariant(path);
        case FixedDesktopEntryName:
            return QVariant(desktopEntryName);
        case FixedExec:
            return stringOrInvalid(exec);
        case FixedIcon:
            return stringOrInvalid(icon);
        case FixedTerminalOptions:
            return stringOrInvalid(terminalOptions);
        case FixedPath:
            return stringOrInvalid(workingDirectory);
        case FixedComment:
            return stringOrInvalid(comment);
        case FixedGenericName:
            return stringOrInvalid(genericName);
        case FixedLibrary:
            return stringOrInvalid(library);
        case FixedTerminal:
            return QVariant(bool(terminal));
        case FixedAllowAsDefault:
            return QVariant(bool(allowDefault));
        case FixedInitialPreference:
            return QVariant(initialPreference);
        // Only the names are returned; the preference of each type is not part of this property.
        case FixedServiceTypes: {
            QStringList names;
            names.reserve(serviceTypes.size());
            for (const VService::ServiceTypePreference &st : serviceTypes)
                names.append(st.serviceType);
            return QVariant(names);
        }
        case FixedCategories:
            return QVariant(categories);
        case FixedKeywords:
            return QVariant(keywords);
        case FixedFormFactors:
            return QVariant(formFactors);
        default:
            break;
        }
    }

    // Callers that pass a type skip this lookup and need no service type factory. Without a type,
    // a name that is not declared gives an invalid value even if the record holds something under
    // it.
    if (wanted == QMetaType::UnknownType) {
        wanted = vservicePropertyTypeFor(name);
        if (wanted == QMetaType::UnknownType) {
            qCDebug(lcServices) << "Request for unknown property" << name;
            return QVariant();
        }
    }

    const QVariant value = propertyValue(name);
    if (!value.isValid())
        return QVariant();
    if (wanted == QMetaType::QString)
        return value;
    // A value that already has the wanted type (a list stored as a list) is returned as it is:
    // its string form would keep at most a single element.
    if (value.userType() == wanted)
        return value;
    // Most properties are stored as text, so the conversion starts from the string form, and the
    // null value tells it which type to produce: the text "true" asked for as a Bool becomes the
    // boolean true.
    return VConfigGroup::convertToQVariant(name.toUtf8().constData(), value.toString().toUtf8(),
                                           VMetaTypeIds::nullValue(wanted));
}

// The keys stored with this record come first, then all the fixed names, including those for which
// property() would return an invalid value here.
QStringList VServicePrivate::propertyNames() const
{
    ensureProperties();
    return properties.keys() + fixedProperties().names;
}

QStringList VServicePrivate::propertyStringList(const QString &name) const
{
    return property(name, QMetaType::QStringList).toStringList();
}

// Returns one text field without decoding the others. The argument must be the record's own
// member, not a copy, because the field is identified by its address. Once the fields have been
// decoded the member itself is returned, so values changed by a setter are seen: the setters
// decode first.
QString VServicePrivate::storedText(const QString &member) const
{
    if (lazyFields && !fieldsOnce.isDone()) {
        for (int field = 0; field < StoredTextFieldCount; ++field) {
            if (&member != &(this->*storedTextFields[field]))
                continue;
            // The stored bytes do not change, so any thread may read them, decoded or not.
            const int begin = storedTextBegin[field];
            // The reader may run to the end of the kept bytes, as the stored string carries its
            // own length and tells the reader where to stop.
            VCadraSpanReader reader(storedParts.constData() + begin, storedParts.size() - begin);
            QString value;
            if (reader.string(value))
                return value;
            // Damage the first reading let pass: decoding the fields reports it.
            break;
        }
    }
    ensureFields();
    return member;
}

QString VServicePrivate::name() const
{
    return storedText(serviceName);
}

QString VServicePrivate::storageId() const
{
    // Uses the menu id if there is one and the entry path otherwise, so an entry without a menu id
    // still has something to be found by.
    const QString id = storedText(menuId);
    return id.isEmpty() ? path : id;
}

// ---------------------------------------------------------------------------------------------
// VService

VService::VService(const QString &name, const QString &exec, const QString &icon)
    : VCadraEntry(*new VServicePrivate(name, exec, icon))
{
}

VService::VService(const QString &fileName)
    : VCadraEntry(*new VServicePrivate(fileName))
{
    Q_D(VService);
    // The desktop file is needed only while init() runs; the record keeps no pointer to it. If the
    // entry cannot be used the object still exists, but isValid() is false.
    const VDesktopFile config(fileName);
    d->init(&config, this);
}

// A non-empty entryPath replaces the file name as the record's path. Passing a relative one makes
// init() check the directory the file was found in, which it does not do for an absolute path.
VService::VService(const VDesktopFile *config, const QString &entryPath)
    : VCadraEntry(*new VServicePrivate(entryPath.isEmpty() ? config->fileName() : entryPath))
{
    Q_D(VService);
    d->init(config, this);
}

VService::VService(QDataStream &stream, int offset)
    : VCadraEntry(*new VServicePrivate(stream, offset))
{
    Q_D(VService);
    // decodeStoredActions() needs this pointer later, because it copies the public object to give
    // the actions a service.
    d->q_ptr = this;
}

VService::VService(const VService &other)
    : VCadraEntry(*new VServicePrivate(VServicePrivate::decoded(*other.d_func())))
{
}

VService::VService() = default;

VService::~VService() = default;

bool VService::isApplication() const
{
    Q_D(const VService);
    d->ensureFields();
    return d->type == QLatin1String("Application");
}

QString VService::type() const
{
    Q_D(const VService);
    d->ensureFields();
    return d->type;
}

// Reads the fields it needs straight from the stored bytes. An application with neither a command
// nor activation over the bus is reported, but the empty command is still returned. Naming the
// type Bool spares the lookup of the declared type.
QString VService::exec() const
{
    Q_D(const VService);
    const QString exec = d->storedText(d->exec);
    if (exec.isEmpty() && d->storedText(d->type) == QLatin1String("Application")
        && !property(QStringLiteral("DBusActivatable"), QMetaType::Bool).toBool()) {
        qCWarning(lcServices) << "The desktop entry file" << entryPath() << "has Type=" << d->storedText(d->type)
                              << "but has no Exec field.";
    }
    return exec;
}

QString VService::library() const
{
    Q_D(const VService);
    d->ensureFields();
    return d->library;
}

QString VService::icon() const
{
    Q_D(const VService);
    return d->storedText(d->icon);
}

bool VService::terminal() const
{
    Q_D(const VService);
    // Needs no ensureFields(): load() sets this field when the record is read.
    return d->terminal;
}

QString VService::terminalOptions() const
{
    Q_D(const VService);
    d->ensureFields();
    return d->terminalOptions;
}

bool VService::runOnDiscreteGpu() const
{
    QVariant value = property(QStringLiteral("PrefersNonDefaultGPU"), QMetaType::Bool);
    // Tests whether the first key is present, not whether it is true: PrefersNonDefaultGPU=false
    // settles the answer, and the second key is consulted only when the first is missing.
    if (!value.isValid())
        value = property(QStringLiteral("X-VYN-RunOnDiscreteGpu"), QMetaType::Bool);
    return value.toBool();
}

bool VService::substituteUid() const
{
    return property(QStringLiteral("X-VYN-SubstituteUID"), QMetaType::Bool).toBool();
}

// Falls back in order: the entry's own key, then the ADMIN_ACCOUNT environment variable, then
// "root". An empty value counts as missing at each step, so the result is never empty.
QString VService::username() const
{
    QString user = property(QStringLiteral("X-VYN-Username"), QMetaType::QString).toString();
    if (user.isEmpty())
        user = QString::fromLocal8Bit(qgetenv("ADMIN_ACCOUNT"));
    if (user.isEmpty())
        user = QStringLiteral("root");
    return user;
}

QString VService::desktopEntryName() const
{
    Q_D(const VService);
    return d->storedText(d->desktopEntryName);
}

VService::StartupKind VService::dbusStartupType() const
{
    Q_D(const VService);
    return StartupKind(d->dbusStartupType);
}

// Despite its name this is the Path key of the entry, the same value as workingDirectory(), and
// not the location of the desktop file.
QString VService::path() const
{
    Q_D(const VService);
    d->ensureFields();
    return d->workingDirectory;
}

QString VService::workingDirectory() const
{
    Q_D(const VService);
    d->ensureFields();
    return d->workingDirectory;
}

QString VService::comment() const
{
    Q_D(const VService);
    d->ensureFields();
    return d->comment;
}

QString VService::genericName() const
{
    Q_D(const VService);
    d->ensureFields();
    return d->genericName;
}

QString VService::untranslatedGenericName() const
{
    return property(QStringLiteral("UntranslatedGenericName"), QMetaType::QString).toString();
}

QStringList VService::keywords() const
{
    Q_D(const VService);
    d->ensureFields();
    return d->keywords;
}

QStringList VService::categories() const
{
    Q_D(const VService);
    d->ensureFields();
    return d->categories;
}

QString VService::menuId() const
{
    Q_D(const VService);
    return d->storedText(d->menuId);
}

QStringList VService::formFactors() const
{
    Q_D(const VService);
    d->ensureFields();
    return d->formFactors;
}

bool VService::allowAsDefault() const
{
    Q_D(const VService);
    return d->allowDefault;
}

// The capital field codes stand for a list of files or URLs, so "viewer %U" gives true, while
// "viewer %u", which takes a single one, gives false. The comparison is case-sensitive.
bool VService::allowMultipleFiles() const
{
    Q_D(const VService);
    d->ensureFields();
    return d->exec.contains(QLatin1String("%F")) || d->exec.contains(QLatin1String("%U"))
        || d->exec.contains(QLatin1String("%N")) || d->exec.contains(QLatin1String("%D"));
}

int VService::initialPreference() const
{
    Q_D(const VService);
    return d->initialPreference;
}

QList<VServiceAction> VService::actions() const
{
    Q_D(const VService);
    d->ensureActions();
    return d->actions;
}

// The key may name a file with its directory and extension: "org.vyn.editor.desktop" gives
// "org.vyn.editor". Without the key the result is empty.
QString VService::aliasFor() const
{
    return vserviceBaseName(property(QStringLiteral("X-VYN-AliasFor"), QMetaType::QString).toString());
}

QStringList VService::serviceTypes() const
{
    Q_D(const VService);
    d->ensureFields();
    QStringList names;
    names.reserve(d->serviceTypes.size());
    for (const ServiceTypePreference &st : d->serviceTypes)
        names.append(st.serviceType);
    return names;
}

QStringList VService::mimeTypes() const
{
    Q_D(const VService);
    d->ensureFields();
    const QMimeDatabase mimeDb;
    QStringList names;
    for (const ServiceTypePreference &st : d->serviceTypes) {
        // The service type list also holds names such as "Application" that are no MIME types;
        // asking the MIME database filters them out.
        if (mimeDb.mimeTypeForName(st.serviceType).isValid())
            names.append(st.serviceType);
    }
    return names;
}

// Collects protocols from two places: a type "x-scheme-handler/mailto" contributes "mailto", and
// X-VYN-Protocols adds its own names. A protocol declared in both appears once, in the position of
// the first.
QStringList VService::supportedProtocols() const
{
    Q_D(const VService);
    d->ensureFields();
    const QLatin1String prefix("x-scheme-handler/");
    QStringList protocols;
    for (const ServiceTypePreference &st : d->serviceTypes) {
        if (st.serviceType.startsWith(prefix))
            protocols.append(st.serviceType.mid(prefix.size()));
    }
    const QStringList declared = property(QStringLiteral("X-VYN-Protocols"), QMetaType::QStringList).toStringList();
    for (const QString &protocol : declared) {
        if (!protocols.contains(protocol))
            protocols.append(protocol);
    }
    return protocols;
}

QString VService::parentApp() const
{
    Q_D(const VService);
    // Takes the value as it is stored. This avoids the lookup of a declared type that property()
    // would make, and a missing key simply becomes an empty string.
    return d->propertyValue(QStringLiteral("X-VYN-ParentApp")).toString();
}

QString VService::pluginKeyword() const
{
    Q_D(const VService);
    return d->propertyValue(QStringLiteral("X-VYN-PluginKeyword")).toString();
}

QString VService::docPath() const
{
    Q_D(const VService);
    // The first key with a non-empty value wins, so X-DocPath takes precedence over DocPath.
    for (const QString &key : {QStringLiteral("X-DocPath"), QStringLiteral("DocPath")}) {
        const QString value = d->propertyValue(key).toString();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

bool VService::showInCurrentDesktop() const
{
    Q_D(const VService);
    return d->shownOn(VServicePrivate::currentDesktops());
}

QStringList VServicePrivate::currentDesktops()
{
    // A query asks for every service it returns, so the list is split again only when the
    // variable changed.
    thread_local QByteArray raw;
    thread_local QStringList desktops;
    const QByteArray value = qgetenv("XDG_CURRENT_DESKTOP");
    // The test for an empty list covers the first call on a thread. With the variable unset, value
    // and raw are both empty and compare equal, so without that test the list would never be
    // filled.
    if (desktops.isEmpty() || value != raw) {
        raw = value;
        desktops = QString::fromLatin1(value).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // An unset or empty variable counts as the desktop VYN. This also keeps the list from ever
        // being empty, so the next call can reuse it.
        if (desktops.isEmpty())
            desktops.append(QStringLiteral("VYN"));
    }
    return desktops;
}

// OnlyShowIn decides alone when it is present, and NotShowIn is then not looked at. On the
// desktops "A" and "B", OnlyShowIn=B; shows the entry, as one match is enough, and NotShowIn=A;
// hides it, for the same reason. With neither key the entry is shown.
bool VServicePrivate::shownOn(const QStringList &desktops) const
{
    const QVariant onlyShowIn = propertyValue(QStringLiteral("OnlyShowIn"));
    if (onlyShowIn.isValid()) {
        const QStringList allowed = splitSemicolons(onlyShowIn);
        return std::any_of(desktops.cbegin(), desktops.cend(), [&allowed](const QString &desktop) {
            return allowed.contains(desktop);
        });
    }
    const QVariant notShowIn = propertyValue(QStringLiteral("NotShowIn"));
    if (notShowIn.isValid()) {
        const QStringList excluded = splitSemicolons(notShowIn);
        return std::none_of(desktops.cbegin(), desktops.cend(), [&excluded](const QString &desktop) {
            return excluded.contains(desktop);
        });
    }
    return true;
}

bool VService::showOnCurrentPlatform() const
{
    Q_D(const VService);
    // Without an application object there is no platform to filter by.
    const QCoreApplication *app = QCoreApplication::instance();
    // The property exists on a GUI application; a plain QCoreApplication does not have it, which
    // leaves the string empty and the service shown.
    const QString platform = app ? app->property("platformName").toString() : QString();
    if (platform.isEmpty())
        return true;

    // Unlike in shownOn(), both keys are applied: a platform that passes the first list can still
    // be excluded by the second.
    const QVariant only = d->propertyValue(QStringLiteral("X-VYN-OnlyShowOnQtPlatforms"));
    if (only.isValid() && !splitSemicolons(only).contains(platform))
        return false;
    const QVariant excluded = d->propertyValue(QStringLiteral("X-VYN-NotShowOnQtPlatforms"));
    if (excluded.isValid())
        return !splitSemicolons(excluded).contains(platform);
    return true;
}

// Hidden if any one reason applies: the entry's own key, the desktop, the platform, or a
// restriction set for its storage id. The authorisation is asked last, only for services that
// would otherwise be shown.
bool VService::noDisplay() const
{
    if (property(QStringLiteral("NoDisplay"), QMetaType::Bool).toBool())
        return true;
    if (!showInCurrentDesktop())
        return true;
    if (!showOnCurrentPlatform())
        return true;
    return !VAuthorized::authorizeControlModule(storageId());
}

// Answers for a type and the types it inherits from. An invalid record or an unknown type gives
// false.
bool VService::hasServiceType(const QString &serviceType) const
{
    Q_D(const VService);
    d->ensureFields();
    if (!d->valid)
        return false;
    const VServiceType::Ptr st = VServiceType::serviceType(serviceType);
    if (!st)
        return false;
    // A record with an offset came from the database, so the table of offers written there is
    // asked. Others, such as a freshly parsed service, have no place in that table, and their own
    // list is walked instead.
    if (d->offset != 0) {
        VCadra *db = VCadra::self();
        db->ensureCacheValid();
        VServiceFactory *factory = VCadraPrivate::get(db)->serviceFactory();
        return factory && factory->hasOffer(st->offset(), st->serviceOffersOffset(), d->offset);
    }
    const QString wanted = st->name();
    for (const ServiceTypePreference &entry : d->serviceTypes) {
        if (entry.serviceType == wanted)
            return true;
        // A direct match was ruled out above; a type the service lists also counts if it inherits
        // from the wanted one.
        const VServiceType::Ptr own = VServiceType::serviceType(entry.serviceType);
        if (own && own->inherits(wanted))
            return true;
    }
    return false;
}

bool VService::hasMimeType(const QString &mimeType) const
{
    Q_D(const VService);
    d->ensureFields();
    // The database resolves aliases, so an alias and the proper name of a type get the same
    // answer. An unknown type has an empty name and ends here.
    const QString name = QMimeDatabase().mimeTypeForName(mimeType).name();
    if (name.isEmpty())
        return false;
    if (d->offset != 0) {
        VCadra *db = VCadra::self();
        db->ensureCacheValid();
        VCadraPrivate *dbPrivate = VCadraPrivate::get(db);
        VMimeTypeFactory *mimeFactory = dbPrivate->mimeTypeFactory();
        VServiceFactory *serviceFactory = dbPrivate->serviceFactory();
        if (!mimeFactory || !serviceFactory)
            return false;
        const int mimeOffset = mimeFactory->entryOffset(name);
        const int offersOffset = mimeFactory->serviceOffersOffset(name);
        // The value -1 means that no service is recorded for this type, so there is no list to
        // search.
        if (offersOffset == -1)
            return false;
        return serviceFactory->hasOffer(mimeOffset, offersOffset, d->offset);
    }
    // Compares names only: a service that lists a parent of the wanted type is not found on this
    // path.
    return std::any_of(d->serviceTypes.cbegin(), d->serviceTypes.cend(), [&name](const ServiceTypePreference &st) {
        return st.serviceType == name;
    });
}

// Gives the place for the user's own version of the entry. The menu id names the file if there is
// one, except for paths beginning with ".hidden" and for relative paths without categories; those,
// and entries without a menu id, keep their own path below the local directory.
QString VService::locateLocal() const
{
    Q_D(const VService);
    d->ensureFields();
    if (!d->menuId.isEmpty() && !d->path.startsWith(QLatin1String(".hidden"))
        && !(QDir::isRelativePath(d->path) && d->categories.isEmpty())) {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/applications/")
            + d->menuId;
    }
    return VDesktopFile::locateLocal(d->path);
}

// Finds a free file name for a new application. For "editor" it tries "editor.desktop", then
// "editor-2.desktop", "editor-3.desktop" and so on. No file is created, so a second call returns
// the same name until the first is saved; a caller that needs several names at once passes those
// already given out in reservedMenuIds.
QString VService::newServicePath(bool showInMenu, const QString &suggestedName, QString *menuId,
                                 const QStringList *reservedMenuIds)
{
    Q_UNUSED(showInMenu)
    QString candidate = suggestedName + QLatin1String(".desktop");
    // Ends at the first name nobody uses; each taken name is an existing file or a known id.
    for (int i = 2;; ++i) {
        const bool taken = (reservedMenuIds && reservedMenuIds->contains(candidate)) || serviceByMenuId(candidate)
            || !VInputFiles::locate(QStandardPaths::GenericDataLocation, QLatin1String("applications/") + candidate)
                    .isEmpty();
        if (!taken)
            break;
        candidate = suggestedName + QStringLiteral("-%1.desktop").arg(i);
    }
    if (menuId)
        *menuId = candidate;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/applications/")
        + candidate;
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
QVariant VService::property(const QString &name, QVariant::Type t) const
{
    Q_D(const VService);
    return d->property(name, int(t));
}
#endif

QVariant VService::property(const QString &name, QMetaType::Type t) const
{
    Q_D(const VService);
    return d->property(name, int(t));
}

// Converts the library to a plugin name. Problems are carried in the result as an error text:
// first an invalid service, then one without a library.
VService::operator VPluginName() const
{
    Q_D(const VService);
    d->ensureFields();
    if (!d->valid)
        return VPluginName::fromErrorString(vi18nd("vservice5", "The provided service is not valid").toString());
    if (d->library.isEmpty()) {
        return VPluginName::fromErrorString(
            vi18nd("vservice5", "The service '%1' provides no library or the Library key is missing").subs(d->path).toString());
    }
    return VPluginName::fromName(d->library);
}

void VService::setMenuId(const QString &menuId)
{
    Q_D(VService);
    // Every build gives a record it reuses its menu id again, nearly always the one it has;
    // a null id and an empty one are stored differently.
    d->ensureFields();
    // QString treats a null string and an empty one as equal, hence the second comparison.
    // Returning here leaves storedPartsCurrent set, so save() can still write the kept bytes.
    if (d->menuId == menuId && d->menuId.isNull() == menuId.isNull())
        return;
    d->ensureDecodedForChange();
    d->menuId = menuId;
}

void VService::setTerminal(bool terminal)
{
    Q_D(VService);
    d->ensureDecodedForChange();
    d->terminal = terminal;
}

void VService::setTerminalOptions(const QString &options)
{
    Q_D(VService);
    d->ensureDecodedForChange();
    d->terminalOptions = options;
}

// An empty command is ignored and leaves exec and path as they were.
void VService::setExec(const QString &exec)
{
    Q_D(VService);
    d->ensureDecodedForChange();
    if (exec.isEmpty())
        return;
    d->exec = exec;
    // The record no longer matches the file it came from, so it gives up its path. storageId() is
    // then empty unless the service has a menu id.
    d->path = QString();
}

void VService::setWorkingDirectory(const QString &workingDir)
{
    Q_D(VService);
    d->ensureDecodedForChange();
    if (workingDir.isEmpty())
        return;
    d->workingDirectory = workingDir;
    d->path = QString();
}

void VService::setActions(const QList<VServiceAction> &actions)
{
    Q_D(VService);
    d->ensureDecodedForChange();
    d->actions = actions;
}

// Hands out the list itself for changes the record cannot observe, so it is decoded and marked as
// changed beforehand, whether or not the caller then modifies it. The reference is valid only as
// long as the service exists.
QVector<VService::ServiceTypePreference> &VService::_v_accessServiceTypes()
{
    Q_D(VService);
    d->ensureDecodedForChange();
    return d->serviceTypes;
}

// The common entry for the static lookups below: it has the cache checked on each call before the
// factory is fetched. The result may be null, which the callers turn into an empty list or a null
// pointer.
static VServiceFactory *currentServiceFactory()
{
    VCadra *db = VCadra::self();
    db->ensureCacheValid();
    return VCadraPrivate::get(db)->serviceFactory();
}

VService::List VService::allServices()
{
    VServiceFactory *factory = currentServiceFactory();
    return factory ? factory->allServices() : List();
}

VService::Ptr VService::serviceByDesktopPath(const QString &path)
{
    VServiceFactory *factory = currentServiceFactory();
    return factory ? factory->findServiceByDesktopPath(path) : Ptr();
}

VService::Ptr VService::serviceByDesktopName(const QString &name)
{
    VServiceFactory *factory = currentServiceFactory();
    return factory ? factory->findServiceByDesktopName(name) : Ptr();
}

VService::Ptr VService::serviceByMenuId(const QString &menuId)
{
    VServiceFactory *factory = currentServiceFactory();
    return factory ? factory->findServiceByMenuId(menuId) : Ptr();
}

VService::Ptr VService::serviceByStorageId(const QString &storageId)
{
    VServiceFactory *factory = currentServiceFactory();
    return factory ? factory->findServiceByStorageId(storageId) : Ptr();
}
