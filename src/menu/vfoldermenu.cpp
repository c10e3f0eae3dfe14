// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// Turns the XDG menu files into a tree of menus holding the applications they place.
// Reads untrusted files: merge chains, nesting depth and directory recursion are bounded.

#include "vfoldermenu_p.h"

#include "vbuildcadrainterface.h"
#include "vcadrafactory.h"
#include "vdesktopfile.h"
#include "vinputfiles_p.h"
#include "vlogging_p.h"
#include "vmenulayout_p.h"
#include "vunusablefiles_p.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QVector>
#include <QXmlStreamReader>

#include <cstdio>

namespace
{
// Real menus nest a handful of levels; past this a file is broken or hostile, and walking it
// recursively could exhaust the stack.
constexpr int MaxNestingDepth = 100;
// A menu file and its merged files form a tree; a few files merged many times over could still
// grow it exponentially, so the total number of merges per build is capped.
constexpr int MaxMergedFiles = 1000;
// Real menu files are a few KiB; a file this large is not a menu and would only be read whole.
constexpr qint64 MaxMenuFileSize = 16 * 1024 * 1024;
// The same file may be merged at many places; the merged document must still stay small.
constexpr qint64 MaxMergedBytes = 64 * 1024 * 1024;

// Reserved sizes that a typical menu fills without rehashing.
constexpr int NodeApplicationsReserve = 43;
constexpr int PoolCategoriesReserve = 53;
constexpr int PoolIdsReserve = 997;
constexpr int AllocatedIdsReserve = 797;

// loadDoc() writes this attribute onto elements that name a file or directory. Its value is the
// directory of the menu file they came from, either empty or ending in '/', so that resolveDir()
// can put it straight in front of a relative path.
const QString &attrBaseDir()
{
    static const QString s = QStringLiteral("__BaseDir");
    return s;
}
// Path of the menu file a MergeFile element was read from. pushDocInfoParent() needs it to find
// where that file stands among the candidates of the same name.
const QString &attrBasePath()
{
    static const QString s = QStringLiteral("__BasePath");
    return s;
}
// Index into the list of merge chains: which files and directories an element was merged through.
const QString &attrMergeChain()
{
    static const QString s = QStringLiteral("__MergeChain");
    return s;
}

typedef QHash<QString, VService::Ptr> ServiceTable;

// For an id present in both tables the service of b replaces the one in a.
void includeInto(ServiceTable &a, const ServiceTable &b)
{
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        a.insert(it.key(), it.value());
}

// Compares ids alone: an id leaves a even when b maps it to a different service object.
void excludeFrom(ServiceTable &a, const ServiceTable &b)
{
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        a.remove(it.key());
}

// Keeps the ids that b has too, with a's own services. After an erase the loop goes on from the
// iterator erase() returns, as the erased one can no longer be advanced.
void matchIn(ServiceTable &a, const ServiceTable &b)
{
    for (auto it = a.begin(); it != a.end();) {
        if (b.contains(it.key()))
            ++it;
        else
            it = a.erase(it);
    }
}

// The directory part of a path, up to and including its last '/'; empty without one.
QString directoryOf(const QString &path)
{
    // "extra/a.menu" gives "extra/", "/a.menu" gives "/" and "a.menu" gives an empty string.
    const int i = path.lastIndexOf(QLatin1Char('/'));
    return i >= 0 ? path.left(i + 1) : QString();
}

// Gives one spelling to a path reached in different ways, such as through a link, which lets
// claimMerge() compare its keys as plain strings. A path without a canonical form is used as it
// stands.
QString canonicalOrSelf(const QString &path)
{
    const QString canonical = VInputFiles::canonicalPath(path);
    return canonical.isEmpty() ? path : canonical;
}
} // namespace

ApplicationPool::ApplicationPool()
{
    byId.reserve(PoolIdsReserve);
    byCategory.reserve(PoolCategoriesReserve);
}

MenuNode::MenuNode()
{
    applications.reserve(NodeApplicationsReserve);
}

MenuNode::~MenuNode()
{
    // Iterative, so that a tree made deep by moves cannot exhaust the stack on destruction.
    QList<MenuNode *> pending = std::move(childMenus);
    childMenus.clear();
    while (!pending.isEmpty()) {
        MenuNode *node = pending.takeLast();
        pending += node->childMenus;
        // These children are already in pending. Left in place, they would be deleted a second
        // time by the node's own destructor.
        node->childMenus.clear();
        delete node;
    }
}

// Compares names exactly and returns the first match, or null. The result stays owned by this
// node; takeSubMenu() unlinks it before handing it on.
MenuNode *MenuNode::childNamed(const QString &childName) const
{
    for (MenuNode *child : childMenus) {
        if (child->name == childName)
            return child;
    }
    return nullptr;
}

// Builds the tree in two stages. Loading merges the menu files into the single document doc:
// loadMenu() reads the first file and mergeMenus() replaces merge and default elements by what
// they stand for. Resolving then walks that document three times with resolveMenu(), which reads
// directories into pools, applies the rules to the pools and moves menus, after which layoutMenu()
// sets the layouts. The current file, menu and pool are members rather than parameters, so a
// method that changes one has to put it back before it returns.
class VFolderMenuPrivate
{
public:
    VFolderMenuPrivate(VCadraFactory *factory, VBuildCadraInterface *iface)
        : serviceFactory(factory)
        , buildInterface(iface)
    {
        allocatedIds.reserve(AllocatedIdsReserve);
    }

    // The pools belong to poolList; poolStack, currentPool and the nodes merely point to them.
    // legacyMenus holds trees that were not merged yet: resolveMenu() takes a tree out of the
    // table before mergeNodes() consumes it, so none is deleted twice.
    ~VFolderMenuPrivate()
    {
        qDeleteAll(poolList);
        qDeleteAll(legacyMenus);
        delete rootNode;
    }

    // Finding and merging menu files.
    QString findMenuFile(const QString &name) const;
    void reportMissingMenu(const QString &fileName) const;
    void pushDocInfo(const QString &fileName, const QString &baseDir);
    void pushDocInfoParent(const QString &basePath, const QString &baseDir);
    void popDocInfo();
    QDomDocument loadDoc(int chainIndex);
    static void tagMergeChain(QDomDocument &document, int chainIndex);
    void loadMenu(const QString &fileName);
    void mergeMenus(QDomElement &element, QString &name, int depth);
    void mergeFile(QDomElement &parent, const QDomNode &mergeHere);
    void replaceDefaults(QDomElement &parent, QDomElement &element, const QStringList &dirs, const QString &tag);
    void mergeDir(QDomElement &parent, const QDomElement &element);
    void registerDirectory(const QString &directory);
    QString resolveDir(const QString &text, const QString &baseDir, bool keepRelative) const;
    bool claimMerge(const QDomElement &element, const QString &key, const QString &what, int *newChain);

    // Resolution.
    // The passes over the merged menu document, in the order they run.
    enum Pass {
        // Builds the tree of menus and reads the application and legacy directories.
        ReadDirectories,
        // Fills the menus that take any application with what their rules include.
        AllocateEntries,
        // Fills the menus that take only applications no menu has, then applies the moves.
        AllocateUnallocated
    };
    void resolveMenu(const QDomElement &element, Pass pass, int depth);
    void processAppDir(const QString &directory, const QString &prefix, int depth);
    void processLegacyDir(const QString &directory, const QString &prefix, QStringList &chain);
    void addApplication(const QString &id, const VService::Ptr &service);
    void dropApplication(const QString &id);
    void ensurePool();
    void enterScope();
    void leaveScope();
    void buildApplicationIndex(bool unusedOnly);
    void evaluateCondition(const QDomNode &node, ServiceTable &result, int depth);
    QString locateDirectoryFile(const QString &name) const;
    void mergeNodes(MenuNode *target, MenuNode *source, bool sourceWins);
    MenuNode *takeSubMenu(MenuNode *parent, const QString &path);
    void insertSubMenu(MenuNode *parent, const QString &path, MenuNode *node, bool sourceWins);
    void track(const QString &menuName, const ServiceTable &included, const ServiceTable &excluded,
               const ServiceTable &items, const QString &comment) const;

    // Layout.
    void layoutMenu(MenuNode *root, const QStringList &defaultLayout);
    QStringList parseLayoutNode(const QDomElement &element) const;
    static QString parseAttribute(const QDomElement &element);

    void warnTooDeep();

    // Not owned, and may be null: services then still reach the pools and the tree, but are stored
    // nowhere else.
    VCadraFactory *const serviceFactory;
    // Not owned, and may be null: a desktop file is then treated as one that yields no service.
    VBuildCadraInterface *const buildInterface;

    // Directories the result depends on, in the order they were met and with duplicates, including
    // some that do not exist yet. menuDirectories() sorts and thins out the list.
    QStringList touchedDirectories;
    // This list and the next are read once by the VFolderMenu constructor and survive a second
    // build, unlike defaultMergeDirs, which loadMenu() fills anew.
    QStringList defaultAppDirs;
    QStringList defaultDirectoryDirs;
    QStringList defaultMergeDirs;
    // Where locateDirectoryFile() searches, with the latest directory first. resolveMenu()
    // prepends those of a menu on entry and removes them on leaving, so a submenu sees its own and
    // those of the menus around it.
    QStringList directoryDirs;
    // Trees read from legacy directories, keyed by resolved directory. They wait here between the
    // step of the first pass that reads them and the later step that merges them into their menu.
    QHash<QString, MenuNode *> legacyMenus;

    // The menu file being loaded. It is set around each single merge and restored afterwards, so
    // while mergeMenus() walks the elements it no longer tells where they came from; they carry
    // that as attributes.
    MenuFileContext docInfo;
    QList<MenuFileContext> docInfoStack;

    // The pool that addApplication() fills and dropApplication() takes from.
    ApplicationPool *currentPool = nullptr;
    // The pools the rules of the current menu can see, innermost first.
    QList<ApplicationPool *> poolStack;
    QList<ApplicationPool *> poolList;
    // Ids some menu has taken. buildApplicationIndex(true) removes them from the pools before the
    // menus for leftover applications are filled.
    QSet<QString> allocatedIds;

    // Complete once loadMenuFile() returns, then read by the three passes. The nodes also keep
    // their layout elements from it for layoutMenu().
    QDomDocument doc;
    MenuNode *rootNode = nullptr;
    MenuNode *currentNode = nullptr;

    bool tracking = false;
    QString trackId;
    // Mutable because track() reports from a const method; setTrackedMenuId() resets it.
    mutable bool trackSeen = false;

    // Each entry lists the canonical files and directories one element was merged through.
    QVector<QStringList> mergeChains;
    // Counts files and directories alike: a merged directory that holds three menu files uses four
    // of the permitted merges. The first menu file is not counted.
    int mergeCount = 0;
    // Bytes of the files loadDoc() went on to read in this build, the first menu file included. A
    // file merged twice counts twice.
    qint64 mergedBytes = 0;
    bool mergeCapWarned = false;
    bool depthWarned = false;
    // Set when the last file loaded was refused or broken and a warning said so already.
    bool lastLoadReported = false;
};

// An absolute name is taken as it is, without the prefix. Otherwise the prefixed name is tried
// first and the plain one second: with the prefix "gnome-", "applications.menu" is looked up as
// "gnome-applications.menu" and then as "applications.menu". Returns an empty string when neither
// exists.
QString VFolderMenuPrivate::findMenuFile(const QString &name) const
{
    if (QDir::isAbsolutePath(name))
        return VInputFiles::exists(name) ? name : QString();

    // Looks a candidate up below the configuration "menus/" directories. A file merged from
    // outside those directories has an absolute base directory; its neighbours are found there.
    const auto lookUp = [](const QString &candidate) {
        if (QDir::isAbsolutePath(candidate))
            return VInputFiles::exists(candidate) ? candidate : QString();
        return VInputFiles::locate(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + candidate);
    };

    QString result;
    const QString prefix = QString::fromLocal8Bit(qgetenv("XDG_MENU_PREFIX"));
    if (!prefix.isEmpty()) {
        const int slash = name.lastIndexOf(QLatin1Char('/'));
        const QString dirPart = slash >= 0 ? name.left(slash) : QStringLiteral(".");
        QString filePart = slash >= 0 ? name.mid(slash + 1) : name;
        // A name that already has the prefix is not given it twice, so both lookups may then try
        // the same file.
        if (!filePart.startsWith(prefix))
            filePart = prefix + filePart;
        result = lookUp(QDir::cleanPath(docInfo.baseDir + dirPart + QLatin1Char('/') + filePart));
    }
    if (result.isEmpty())
        result = lookUp(QDir::cleanPath(docInfo.baseDir + name));
    return result;
}

// Outside a desktop session there is often no menu file at all, which is no fault: said once, as
// information, with what was looked for where, and what would choose another file.
void VFolderMenuPrivate::reportMissingMenu(const QString &fileName) const
{
    const QString prefix = QString::fromLocal8Bit(qgetenv("XDG_MENU_PREFIX"));
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (QString &dir : dirs)
        dir += QLatin1String("/menus");
    QString names = fileName;
    QString variable;
    if (prefix.isEmpty()) {
        variable = QStringLiteral("XDG_MENU_PREFIX, which desktop sessions set (such as gnome-), is unset; it would choose "
                                  "<prefix>%1 first").arg(fileName);
    } else {
        names = prefix + fileName + QLatin1String(" and ") + fileName;
        variable = QStringLiteral("XDG_MENU_PREFIX (\"%1\") chose the first name").arg(prefix);
    }
    qCInfo(lcCadra).noquote() << QStringLiteral("No menu file, so the menu is empty and every application is still read: looked for %1 in %2 "
                                                "(XDG_CONFIG_HOME and XDG_CONFIG_DIRS); %3")
                                     .arg(names, dirs.join(QLatin1String(", ")), variable);
}

// Makes fileName the current menu file and saves the previous context. The push happens even when
// the file is not found, which leaves docInfo.path empty, so callers test the path and must call
// popDocInfo() in either case. An empty baseDir keeps the current one.
void VFolderMenuPrivate::pushDocInfo(const QString &fileName, const QString &baseDir)
{
    docInfoStack.push_back(docInfo);
    if (!baseDir.isEmpty()) {
        if (!QDir::isAbsolutePath(baseDir)) {
            docInfo.baseDir = baseDir;
        } else {
            // An absolute base inside a configuration directory is made relative again, so that
            // neighbouring files are looked up in the other configuration directories too. With
            // the menu directory "/etc/xdg/menus", the base "/etc/xdg/menus/extra/" becomes
            // "extra/".
            const QString canonical = VInputFiles::canonicalPath(baseDir);
            const QStringList menuDirs =
                VInputFiles::locateAll(QStandardPaths::GenericConfigLocation, QStringLiteral("menus"), QStandardPaths::LocateDirectory);
            bool found = false;
            if (!canonical.isEmpty()) {
                for (const QString &menuDir : menuDirs) {
                    if (canonical.startsWith(menuDir)) {
                        docInfo.baseDir = canonical.mid(menuDir.length() + 1);
                        // canonicalPath() drops the trailing '/', which the file name is appended to.
                        if (!docInfo.baseDir.isEmpty() && !docInfo.baseDir.endsWith(QLatin1Char('/')))
                            docInfo.baseDir += QLatin1Char('/');
                        found = true;
                        break;
                    }
                }
            }
            if (!found)
                docInfo.baseDir = baseDir;
        }
    }

    QString combined;
    if (QDir::isAbsolutePath(fileName)) {
        combined = fileName;
        // The directory is registered before the file is looked up, so it is recorded even when
        // the file is missing.
        const QString dir = directoryOf(fileName);
        if (!dir.isEmpty())
            registerDirectory(dir);
    } else {
        combined = docInfo.baseDir + fileName;
    }

    // findMenuFile() reads docInfo.baseDir, which must still be the directory the name is relative
    // to. It becomes the directory of the found file only below, and combined was put together
    // beforehand for that reason.
    docInfo.path = findMenuFile(fileName);
    if (docInfo.path.isEmpty()) {
        docInfo.baseDir.clear();
        qCDebug(lcCadra) << "Menu" << fileName << "not found.";
        return;
    }
    qCDebug(lcCadra) << "Found menu file" << docInfo.path;
    // "extra/a.menu" leaves "extra/" as the base for what that file refers to; a plain "a.menu"
    // leaves it empty.
    const int i = combined.lastIndexOf(QLatin1Char('/'));
    if (i > 0)
        docInfo.baseDir = combined.left(i + 1);
    else
        docInfo.baseDir.clear();
}

// Serves a MergeFile of type "parent": makes the file current that the including file basePath
// overrides, which is the next one of the same name in the order locateAll() gives. As with
// pushDocInfo(), the context is pushed in either case and the path stays empty when there is no
// such file.
void VFolderMenuPrivate::pushDocInfoParent(const QString &basePath, const QString &baseDir)
{
    docInfoStack.push_back(docInfo);
    docInfo.baseDir = baseDir;
    const QString fileName = basePath.mid(basePath.lastIndexOf(QLatin1Char('/')) + 1);
    QStringList candidates =
        VInputFiles::locateAll(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + QDir::cleanPath(baseDir + fileName));
    // Drops the candidates ahead of the including file. With one copy in the user's directory and
    // one in /etc/xdg/menus, the user's copy leaves both and index 1 is the system one; starting
    // from the system copy leaves one, so it has no parent. A basePath that is not among them
    // empties the list.
    while (!candidates.isEmpty() && candidates.constFirst() != basePath)
        candidates.removeFirst();
    if (candidates.count() <= 1)
        docInfo.path.clear();
    else
        docInfo.path = candidates.at(1);
}

void VFolderMenuPrivate::popDocInfo()
{
    if (!docInfoStack.isEmpty())
        docInfo = docInfoStack.takeLast();
}

// Whether elements nest deeper than limit anywhere before the end or the first error, measured
// while streaming: a document object of a deeply nested file cannot be built at all, as its parser
// and its destructor take stack for every level.
static bool nestsDeeperThan(const QByteArray &content, int limit)
{
    QXmlStreamReader reader(content);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // With a limit of 100 the 101st element open at the same time ends the scan. Siblings do
        // not add up, as each end element takes its level off again.
        if (token == QXmlStreamReader::StartElement && ++depth > limit)
            return true;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return false;
}

// Reads the file named by docInfo.path and returns a null document when it is missing, empty or
// refused. lastLoadReported stays false for a missing or empty file, which tells loadMenu() that
// nothing has been logged about it. chainIndex is the entry of mergeChains that describes how this
// file was reached.
QDomDocument VFolderMenuPrivate::loadDoc(int chainIndex)
{
    lastLoadReported = false;
    QDomDocument document;
    if (docInfo.path.isEmpty())
        return document;
    QFile file(docInfo.path);
    if (!VInputFiles::open(file)) {
        qCWarning(lcCadra).noquote() << QLatin1String("Could not open ") + docInfo.path;
        lastLoadReported = true;
        return document;
    }
    if (file.size() == 0)
        return document;
    // A file of exactly the limit, 16777216 bytes, still passes; one byte more is refused. The
    // check on the merged total below works the same way.
    if (file.size() > MaxMenuFileSize) {
        qCWarning(lcCadra).noquote() << QStringLiteral("Menu file %1 is larger than %2 bytes; ignoring it").arg(docInfo.path).arg(MaxMenuFileSize);
        lastLoadReported = true;
        return document;
    }
    if (mergedBytes + file.size() > MaxMergedBytes) {
        qCWarning(lcCadra).noquote()
            << QStringLiteral("Menu files merged so far exceed %1 bytes; ignoring %2").arg(MaxMergedBytes).arg(docInfo.path);
        lastLoadReported = true;
        return document;
    }
    // Added before the nesting and syntax checks, so a file that fails those still uses up part of
    // the total.
    mergedBytes += file.size();

    const QByteArray content = file.readAll();
    file.close();
    if (nestsDeeperThan(content, MaxNestingDepth)) {
        qCWarning(lcCadra).noquote()
            << QStringLiteral("Menu file %1 nests elements deeper than %2 levels; ignoring it").arg(docInfo.path).arg(MaxNestingDepth);
        lastLoadReported = true;
        return document;
    }

    // The document is built by the parser that measured it, so that it cannot see more than was
    // measured: a more lenient one could read on past the point where the measure stopped.
    QXmlStreamReader reader(content);
    QString errorMsg;
    int errorRow = 0;
    int errorCol = 0;
    if (!document.setContent(&reader, false, &errorMsg, &errorRow, &errorCol)) {
        qCWarning(lcCadra).noquote()
            << QStringLiteral("Parse error in %1, line %2, col %3: %4").arg(docInfo.path).arg(errorRow).arg(errorCol).arg(errorMsg);
        lastLoadReported = true;
        // Whatever the parser kept is merged as it is, but it still must not merge itself forever.
        tagMergeChain(document, chainIndex);
        return document;
    }

    // Merged content is processed after this file's context is gone, so each element that
    // names a file or directory carries where it came from.
    const QDomNodeList mergeFiles = document.elementsByTagName(QStringLiteral("MergeFile"));
    for (int i = 0; i < mergeFiles.count(); ++i) {
        QDomElement e = mergeFiles.item(i).toElement();
        e.setAttribute(attrBaseDir(), docInfo.baseDir);
        e.setAttribute(attrBasePath(), docInfo.path);
    }
    // These elements need just the base directory: the path of the file itself is used for a
    // MergeFile of type "parent" alone.
    for (const char *tag : {"MergeDir", "DirectoryDir", "AppDir", "LegacyDir"}) {
        const QDomNodeList list = document.elementsByTagName(QLatin1String(tag));
        for (int i = 0; i < list.count(); ++i)
            list.item(i).toElement().setAttribute(attrBaseDir(), docInfo.baseDir);
    }
    tagMergeChain(document, chainIndex);
    return document;
}

// Marks the elements that can cause a further merge. DefaultMergeDirs is among them because
// replaceDefaults() hands its index on to the MergeDir elements it creates.
void VFolderMenuPrivate::tagMergeChain(QDomDocument &document, int chainIndex)
{
    const QString chain = QString::number(chainIndex);
    for (const char *tag : {"MergeFile", "MergeDir", "DefaultMergeDirs"}) {
        const QDomNodeList list = document.elementsByTagName(QLatin1String(tag));
        for (int i = 0; i < list.count(); ++i)
            list.item(i).toElement().setAttribute(attrMergeChain(), chain);
    }
}

void VFolderMenuPrivate::registerDirectory(const QString &directory)
{
    touchedDirectories.append(directory);
}

// Turns the text of a directory element into a path ending in '/'. The text "more" with the base
// "extra/" becomes "extra/more/"; with keepRelative it stays so, for mergeDir() to look up in the
// configuration directories itself. Otherwise it is located below "menus/" and made canonical, and
// the result is empty when it is not found. An absolute text ignores the base.
QString VFolderMenuPrivate::resolveDir(const QString &text, const QString &baseDir, bool keepRelative) const
{
    QString dir = text;
    if (QDir::isRelativePath(dir))
        dir = baseDir + dir;
    if (!keepRelative) {
        if (QDir::isRelativePath(dir)) {
            dir = VInputFiles::locate(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + dir, QStandardPaths::LocateDirectory);
            // Not found: canonicalising an empty path would name the working directory.
            if (dir.isEmpty())
                return QString();
        }
        const QString canonical = VInputFiles::canonicalPath(dir);
        if (!canonical.isEmpty())
            dir = canonical;
    }
    // Callers append file names directly, and resolveMenu() uses the result as a key it has to
    // compute twice in the same form.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// Decides whether the file or directory key may be merged at element: not when it is already
// on the chain the element was merged through (that would merge forever), nor past the cap.
// On success *newChain is the chain for the merged content.
bool VFolderMenuPrivate::claimMerge(const QDomElement &element, const QString &key, const QString &what, int *newChain)
{
    bool ok = false;
    // The attribute is an index into mergeChains. If the first file has chain 0, holding itself,
    // and merges a.menu, the content of a.menu gets chain 1, holding both; a MergeFile in a.menu
    // that names the first file again is then found on its chain and refused. A missing or invalid
    // index counts as an empty chain.
    const int index = element.attribute(attrMergeChain()).toInt(&ok);
    QStringList chain;
    if (ok && index >= 0 && index < mergeChains.size())
        chain = mergeChains.at(index);
    if (chain.contains(key)) {
        qCWarning(lcCadra).noquote() << QStringLiteral("Menu %1 %2 is already being merged; not merging it again").arg(what, key);
        return false;
    }
    // Merges 1 to 1000 go through and the 1001st is refused. The warning appears once for a build.
    if (mergeCount >= MaxMergedFiles) {
        if (!mergeCapWarned) {
            qCWarning(lcCadra).noquote() << QStringLiteral("More than %1 menu files merged; ignoring %2 and any further ones").arg(MaxMergedFiles).arg(key);
            mergeCapWarned = true;
        }
        return false;
    }
    ++mergeCount;
    // chain is a copy, so the chain of the including element stays as it was and its siblings may
    // still merge the same file.
    chain.append(key);
    mergeChains.append(chain);
    *newChain = mergeChains.size() - 1;
    return true;
}

// Leaves the merged document in doc. A name without the ".menu" ending leaves doc null, without
// the replacement menu used below, and resolving it gives a single unnamed menu.
void VFolderMenuPrivate::loadMenu(const QString &fileName)
{
    defaultMergeDirs.clear();
    if (!fileName.endsWith(QLatin1String(".menu")))
        return;

    pushDocInfo(fileName, QString());
    defaultMergeDirs << QStringLiteral("applications-merged/");
    // The first file is on its own chain, so that a file it merges cannot merge it again.
    mergeChains.append(QStringList(canonicalOrSelf(docInfo.path)));
    doc = loadDoc(mergeChains.size() - 1);
    // Copied before popDocInfo() puts the earlier context back, since the messages below need the
    // path.
    const QString path = docInfo.path;
    popDocInfo();

    if (doc.isNull() || doc.documentElement().isNull()) {
        if (path.isEmpty())
            reportMissingMenu(fileName);
        else if (!lastLoadReported)
            qCWarning(lcCadra).noquote() << QStringLiteral("Menu file %1 is empty; the menu is empty, and every application is still read").arg(path);
        // Applications reach the database only through the menu, so without a usable menu file
        // every installed application is still read, into an otherwise empty menu.
        doc = QDomDocument();
        // DefaultAppDirs is still a placeholder here; mergeMenus() replaces it by the application
        // directories. With no Include rule the services are read, but the menu does not list
        // them.
        doc.setContent(QStringLiteral("<Menu><Name>Applications</Name><DefaultAppDirs/></Menu>"));
    }
    QDomElement e = doc.documentElement();
    QString name;
    mergeMenus(e, name, 0);
}

void VFolderMenuPrivate::warnTooDeep()
{
    if (depthWarned)
        return;
    depthWarned = true;
    qCWarning(lcCadra).noquote() << QStringLiteral("Menus nested deeper than %1 levels; ignoring the deeper ones").arg(MaxNestingDepth);
}

// The new elements get no base directory attribute, so a relative entry such as
// "applications-merged/" is looked up directly below "menus/".
void VFolderMenuPrivate::replaceDefaults(QDomElement &parent, QDomElement &element, const QStringList &dirs, const QString &tag)
{
    const QString chain = element.attribute(attrMergeChain());
    for (const QString &dir : dirs) {
        QDomElement e = doc.createElement(tag);
        e.appendChild(doc.createTextNode(dir));
        if (!chain.isEmpty())
            e.setAttribute(attrMergeChain(), chain);
        // Each goes directly after the replaced element: the list ends up reversed, with the most
        // important directory last, where later elements take precedence.
        parent.insertAfter(e, element);
    }
}

// Inserts the elements of the current menu file after mergeHere, in their own order. mergeHere
// stays in place: it carries the merge chain that is checked here, and the caller removes it
// later. When the file cannot be used the document is null and nothing is inserted.
void VFolderMenuPrivate::mergeFile(QDomElement &parent, const QDomNode &mergeHere)
{
    int chain = -1;
    if (!claimMerge(mergeHere.toElement(), canonicalOrSelf(docInfo.path), QStringLiteral("file"), &chain))
        return;
    const QDomDocument document = loadDoc(chain);
    const QDomElement docElem = document.documentElement();
    QDomNode after = mergeHere;
    QDomNode n = docElem.firstChild();
    while (!n.isNull()) {
        // Fetched first, because insertAfter() moves n out of the included document and its next
        // sibling would then be one of parent's nodes.
        QDomNode next = n.nextSibling();
        const QDomElement e = n.toElement();
        // The included file's own name never renames the menu it is merged into.
        if (!e.isNull() && e.tagName() != QLatin1String("Name")) {
            parent.insertAfter(n, after);
            after = n;
        }
        n = next;
    }
}

// Merges the menu files of a directory. An absolute directory is read in that one place, a
// relative one in each configuration directory that has it. All file names are gathered before the
// first merge, so that a name found in several directories is merged once.
void VFolderMenuPrivate::mergeDir(QDomElement &parent, const QDomElement &element)
{
    const QString dir = resolveDir(element.text(), element.attribute(attrBaseDir()), true);
    QStringList foundDirs;
    if (QDir::isAbsolutePath(dir)) {
        // A directory given by absolute path is read where it is, once it exists.
        if (VInputFiles::Info(dir).isDir())
            foundDirs << dir;
        else
            registerDirectory(dir);
    } else {
        const QStringList dirs =
            VInputFiles::locateAll(QStandardPaths::GenericConfigLocation, QLatin1String("menus/") + dir, QStandardPaths::LocateDirectory);
        for (QString found : dirs) {
            if (!found.endsWith(QLatin1Char('/')))
                found += QLatin1Char('/');
            foundDirs << found;
        }
    }

    QStringList fileList;
    QList<int> chains;
    for (const QString &found : qAsConst(foundDirs)) {
        registerDirectory(found);
        int chain = -1;
        // The directory goes on the chain ahead of its files. A file in it that merges the same
        // directory again is therefore stopped here, before the directory is listed once more.
        if (!claimMerge(element, canonicalOrSelf(found), QStringLiteral("directory"), &chain))
            continue;
        // Sorted so that the order of merged files does not depend on the file system.
        const QStringList entries = VInputFiles::entryList(found, QStringList(QStringLiteral("*.menu")), QDir::Files, QDir::Name);
        for (const QString &entry : entries) {
            // A relative name is the same in two configuration directories, so the second is
            // skipped as a duplicate, and findMenuFile() decides which of the two files is read.
            // An absolute directory gives full paths.
            const QString file = (QDir::isRelativePath(dir) ? dir : found) + entry;
            if (!fileList.contains(file)) {
                fileList.append(file);
                chains.append(chain);
            }
        }
    }

    // Content goes directly after the element, ahead of what earlier files put there. For a.menu
    // and b.menu the document ends up with b's elements before a's, so where the last duplicate
    // counts it is the one from a.menu.
    for (int i = 0; i < fileList.size(); ++i) {
        QDomElement mergeHere = element;
        mergeHere.setAttribute(attrMergeChain(), QString::number(chains.at(i)));
        // No base directory is passed: resolveDir() has already put it into the path, and the
        // current one is empty here because the earlier contexts have been popped.
        pushDocInfo(fileList.at(i), QString());
        if (!docInfo.path.isEmpty())
            mergeFile(parent, mergeHere);
        popDocInfo();
    }
}

// Rewrites one menu element in place until it holds no merge or default elements, and returns the
// menu's name in name. Inserted content lands right behind the element it replaces, so the same
// loop goes on to process it, including merges inside merged files. Submenus are rewritten first
// and then joined with an earlier submenu of the same name.
void VFolderMenuPrivate::mergeMenus(QDomElement &element, QString &name, int depth)
{
    QMap<QString, QDomElement> menuNodes;
    QMap<QString, QDomElement> directoryNodes;
    QMap<QString, QDomElement> appDirNodes;
    QMap<QString, QDomElement> directoryDirNodes;
    QMap<QString, QDomElement> legacyDirNodes;
    QDomElement defaultLayoutNode;
    QDomElement layoutNode;

    // Of duplicates the last one counts, at its own place.
    const auto fold = [](QMap<QString, QDomElement> &table, const QString &key, const QDomElement &e) {
        auto it = table.find(key);
        if (it != table.end()) {
            QDomElement earlier = it.value();
            earlier.parentNode().removeChild(earlier);
            it.value() = e;
        } else {
            table.insert(key, e);
        }
    };

    QDomNode n = element.firstChild();
    while (!n.isNull()) {
        QDomElement e = n.toElement();
        if (e.isNull()) {
            n = n.nextSibling();
            continue;
        }
        const QString tag = e.tagName();
        if (tag == QLatin1String("DefaultAppDirs") || tag == QLatin1String("DefaultDirectoryDirs") || tag == QLatin1String("DefaultMergeDirs")) {
            if (tag == QLatin1String("DefaultAppDirs"))
                replaceDefaults(element, e, defaultAppDirs, QStringLiteral("AppDir"));
            else if (tag == QLatin1String("DefaultDirectoryDirs"))
                replaceDefaults(element, e, defaultDirectoryDirs, QStringLiteral("DirectoryDir"));
            else
                replaceDefaults(element, e, defaultMergeDirs, QStringLiteral("MergeDir"));
            // Taken after the replacement and before the removal: it is the first of the inserted
            // elements, if there are some, and once e is removed it would have no next sibling.
            const QDomNode next = e.nextSibling();
            element.removeChild(e);
            n = next;
            continue;
        } else if (tag == QLatin1String("AppDir")) {
            fold(appDirNodes, e.text(), e);
        } else if (tag == QLatin1String("DirectoryDir")) {
            fold(directoryDirNodes, e.text(), e);
        } else if (tag == QLatin1String("LegacyDir")) {
            fold(legacyDirNodes, e.text(), e);
        } else if (tag == QLatin1String("Directory")) {
            fold(directoryNodes, e.text(), e);
        } else if (tag == QLatin1String("Move")) {
            const QDomElement old = e.firstChildElement(QStringLiteral("Old"));
            QString key = old.isNull() ? QString() : old.text();
            if (key.isEmpty())
                key = e.text();
            fold(appDirNodes, key, e);
        } else if (tag == QLatin1String("Menu")) {
            if (depth >= MaxNestingDepth) {
                // Counted from the root menu at depth 0: submenus down to depth 100 are kept, and
                // a deeper one is removed from the document so that the passes do not meet it.
                warnTooDeep();
                const QDomNode next = e.nextSibling();
                element.removeChild(e);
                n = next;
                continue;
            }
            QString subName;
            // The call reports the submenu's name, which the lookup below needs, and which is
            // known only after its children have been walked.
            mergeMenus(e, subName, depth + 1);
            auto it = menuNodes.find(subName);
            if (it != menuNodes.end()) {
                QDomElement earlier = it.value();
                // The children of the earlier menu move in front of those of the later one, which
                // keeps its place. Later elements take precedence, so the settings of the later
                // menu win: a Deleted in the first and a NotDeleted in the second leave the menu
                // visible.
                const QDomNode firstChild = e.firstChild();
                QDomNode c = earlier.firstChild();
                while (!c.isNull()) {
                    const QDomNode next = c.nextSibling();
                    e.insertBefore(c, firstChild);
                    c = next;
                }
                element.removeChild(earlier);
                menuNodes.erase(it);
            }
            menuNodes.insert(subName, e);
        } else if (tag == QLatin1String("MergeFile")) {
            if (e.attribute(QStringLiteral("type")) == QLatin1String("parent"))
                pushDocInfoParent(e.attribute(attrBasePath()), e.attribute(attrBaseDir()));
            else
                pushDocInfo(e.text(), e.attribute(attrBaseDir()));
            if (!docInfo.path.isEmpty())
                mergeFile(element, e);
            popDocInfo();
            // Here too the next sibling is the first merged element, so a MergeFile or a Menu that
            // came with the file is handled in the following rounds.
            const QDomNode next = e.nextSibling();
            element.removeChild(e);
            n = next;
            continue;
        } else if (tag == QLatin1String("MergeDir")) {
            mergeDir(element, e);
            const QDomNode next = e.nextSibling();
            element.removeChild(e);
            n = next;
            continue;
        } else if (tag == QLatin1String("Name")) {
            name = e.text();
        } else if (tag == QLatin1String("DefaultLayout")) {
            // Just one such element is kept. Removing the earlier one does not disturb the walk,
            // which stands at e.
            if (!defaultLayoutNode.isNull())
                element.removeChild(defaultLayoutNode);
            defaultLayoutNode = e;
        } else if (tag == QLatin1String("Layout")) {
            if (!layoutNode.isNull())
                element.removeChild(layoutNode);
            layoutNode = e;
        }
        n = n.nextSibling();
    }
}

// Requires a non-null service. The menu id is set before the service is stored, because
// evaluateCondition() later builds its tables from menuId() while the pool uses id as its key. An
// id already in the pool is replaced, so the directory read last wins.
void VFolderMenuPrivate::addApplication(const QString &id, const VService::Ptr &service)
{
    service->setMenuId(id);
    if (currentPool)
        currentPool->byId.insert(id, service);
    if (serviceFactory)
        serviceFactory->addEntry(VCadraEntry::Ptr(service.data()));
}

// A file that yields no service (Hidden=true, or a program that is not installed) still owns its
// id: the less important file of the same id that was read before it must not show through.
void VFolderMenuPrivate::dropApplication(const QString &id)
{
    if (!currentPool)
        return;
    // take() both finds and removes. When the id was not in the current pool it returns null and
    // the factory is left alone.
    const VService::Ptr earlier = currentPool->byId.take(id);
    if (earlier && serviceFactory)
        serviceFactory->removeEntry(earlier->storageId());
}

// Reads desktop files recursively and derives their ids from the path below the application
// directory: each subdirectory adds its name and a '-' to prefix, so "a/b/c.desktop" gets the id
// "a-b-c.desktop". depth is 0 for the application directory itself.
void VFolderMenuPrivate::processAppDir(const QString &directory, const QString &prefix, int depth)
{
    qCDebug(lcCadra) << "Looking up applications under" << directory;
    // Straight from readdir(3), as a listing without hidden entries gives them: a directory holds
    // a few hundred files, of which only links and subdirectories are looked at further. Links
    // to nothing are noted by the listing: the file a link waits for is a change.
    VInputFiles::Entries entries(QFile::encodeName(directory));
    if (VUnusableFiles::readable(directory))
        VUnusableFiles::checkNames(directory);
    const QString base = directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/');
    VInputFiles::Entries::Entry entry;
    while (entries.next(&entry)) {
        // Hidden names ("." and ".." among them) are left out; links to directories are not entered.
        if (entry.name[0] == '.' || (!entry.isDir && !entry.isFile))
            continue;
        const QString fileName = QFile::decodeName(entry.name);
        const QString path = base + fileName;
        if (entry.isDir) {
            if (!VUnusableFiles::readable(path))
                continue;
            // Directories down to 100 levels below the application directory are read. A deeper
            // one is skipped, while its siblings and files at this level are still handled.
            if (depth >= MaxNestingDepth) {
                qCWarning(lcCadra).noquote()
                    << QStringLiteral("Application directory %1 nests deeper than %2 levels; not reading below it").arg(path).arg(MaxNestingDepth);
                continue;
            }
            processAppDir(path, prefix + fileName + QLatin1Char('-'), depth + 1);
        } else if (fileName.endsWith(QLatin1String(".desktop"))) {
            const VService::Ptr service = buildInterface ? buildInterface->createService(QDir::cleanPath(path)) : VService::Ptr();
            if (service)
                addApplication(prefix + fileName, service);
            else
                dropApplication(prefix + fileName);
        }
    }
}

// chain holds the canonical directories being read, so that a link back up is not followed.
void VFolderMenuPrivate::processLegacyDir(const QString &directory, const QString &prefix, QStringList &chain)
{
    QList<VService::Ptr> remembered;
    VInputFiles::Listing it(directory, QDir::AllEntries | QDir::System);
    if (VUnusableFiles::readable(directory))
        VUnusableFiles::checkNames(directory);
    while (it.next()) {
        const VInputFiles::Info &info = it.entry();
        const QString fileName = info.fileName();
        if (!VUnusableFiles::usable(info))
            continue;
        if (info.isDir()) {
            if (fileName == QLatin1String(".") || fileName == QLatin1String(".."))
                continue;
            const QString canonical = info.canonicalFilePath();
            if (chain.contains(canonical)) {
                qCWarning(lcCadra).noquote() << QStringLiteral("Legacy menu directory %1 leads back to %2; not reading it again").arg(info.filePath(), canonical);
                continue;
            }
            // chain starts with the legacy directory itself, so its size is one more than the
            // number of levels below it. At size 101 the directory being read is 100 levels down
            // and is not descended from.
            if (chain.size() > MaxNestingDepth) {
                qCWarning(lcCadra).noquote()
                    << QStringLiteral("Legacy menu directory %1 nests deeper than %2 levels; not reading below it").arg(info.filePath()).arg(MaxNestingDepth);
                continue;
            }
            MenuNode *node = new MenuNode;
            node->name = fileName;
            node->directoryPath = info.absoluteFilePath() + QLatin1String("/.directory");
            currentNode->childMenus.append(node);
            // currentNode and chain are restored after the call. A directory is refused only when
            // it is among its own ancestors, so it may still appear in two separate branches.
            MenuNode *saved = currentNode;
            currentNode = node;
            chain.append(canonical);
            processLegacyDir(info.filePath() + QLatin1Char('/'), prefix, chain);
            chain.removeLast();
            currentNode = saved;
        } else if (info.isFile() && fileName.endsWith(QLatin1String(".desktop"))) {
            const VService::Ptr service = buildInterface ? buildInterface->createService(info.absoluteFilePath()) : VService::Ptr();
            const QString id = prefix + fileName;
            if (!service) {
                dropApplication(id);
                continue;
            }
            addApplication(id, service);
            remembered.append(service);
            // Without categories no Category rule could place the service, so the menu of its
            // directory takes it at once. One with categories is left to the rules.
            if (service->categories().isEmpty())
                currentNode->applications.insert(id, service);
        }
    }
    // Services with categories are marked as well, so a menu for unallocated applications takes
    // none of the services read here, whether or not a rule has placed them.
    for (const VService::Ptr &service : qAsConst(remembered))
        allocatedIds.insert(service->menuId());
}

// Several AppDir and LegacyDir elements of one menu fill the same pool, as the second call finds
// currentPool set. A new pool is attached to currentNode, so this has to run while that is still
// the menu being resolved.
void VFolderMenuPrivate::ensurePool()
{
    if (currentPool)
        return;
    currentPool = new ApplicationPool;
    poolStack.prepend(currentPool);
    poolList.append(currentPool);
    currentNode->pool = currentPool;
}

// Makes the pool of the current menu visible to its rules and submenus. A menu without a pool of
// its own gets a null currentPool, yet its rules still see the outer pools on poolStack. In the
// first pass ensurePool() may have pushed the pool already, hence the test for the top of the
// stack.
void VFolderMenuPrivate::enterScope()
{
    currentPool = currentNode->pool;
    if (!currentPool)
        return;
    if (!poolStack.isEmpty() && poolStack.constFirst() == currentPool)
        return;
    poolStack.prepend(currentPool);
}

// Undoes enterScope() for the menu being left, so that its applications are not seen by its
// siblings. It relies on currentNode still being that menu and therefore runs before resolveMenu()
// restores the parent.
void VFolderMenuPrivate::leaveScope()
{
    currentPool = currentNode->pool;
    if (!currentPool)
        return;
    if (poolStack.isEmpty() || poolStack.constFirst() != currentPool)
        return;
    poolStack.removeAll(currentPool);
    currentPool = nullptr;
}

// Rebuilds the category lists from byId. With unusedOnly the ids taken so far are first erased
// from byId itself, so the All, Filename and Not rules of the last pass no longer see them either.
void VFolderMenuPrivate::buildApplicationIndex(bool unusedOnly)
{
    for (ApplicationPool *pool : qAsConst(poolList)) {
        pool->byCategory.clear();
        for (auto it = pool->byId.begin(); it != pool->byId.end();) {
            // The key is the service's menu id (both are set together when it is added).
            const VService::Ptr &service = it.value();
            if (unusedOnly && allocatedIds.contains(it.key())) {
                // Goes on from the iterator erase() returns; service refers to the erased entry
                // and must not be used after this.
                it = pool->byId.erase(it);
                continue;
            }
            const QStringList categories = service->categories();
            for (const QString &category : categories)
                pool->byCategory[category].append(service);
            ++it;
        }
    }
}

// Fills result with the services a rule matches. result has to be empty on entry, because several
// branches add to it without clearing. An element with an unknown name, or a node that is no
// element such as a comment, matches nothing. Just the pools on poolStack are searched, so the
// result depends on the menu the rule stands in.
void VFolderMenuPrivate::evaluateCondition(const QDomNode &node, ServiceTable &result, int depth)
{
    const QDomElement element = node.toElement();
    if (element.isNull())
        return;
    if (depth > MaxNestingDepth) {
        warnTooDeep();
        return;
    }
    const QString tag = element.tagName();
    if (tag == QLatin1String("And")) {
        QDomElement child = element.firstChildElement();
        if (child.isNull())
            return;
        // The first child provides the starting set, which the others can only reduce. An And
        // without children matches nothing.
        evaluateCondition(child, result, depth + 1);
        for (child = child.nextSiblingElement(); !child.isNull(); child = child.nextSiblingElement()) {
            // A Not that follows is subtracted directly instead of building its complement:
            // Category Game and Not Category Arcade starts with the games and removes the arcade
            // ones. A Not that comes first takes the general branch below, which starts from
            // everything visible.
            if (child.tagName() == QLatin1String("Not")) {
                for (QDomNode n = child.firstChild(); !n.isNull(); n = n.nextSibling()) {
                    ServiceTable items;
                    // Two levels are added here, since the Not element is passed over without a
                    // call of its own.
                    evaluateCondition(n, items, depth + 2);
                    excludeFrom(result, items);
                }
            } else {
                ServiceTable items;
                evaluateCondition(child, items, depth + 1);
                matchIn(result, items);
            }
        }
    } else if (tag == QLatin1String("Or")) {
        QDomElement child = element.firstChildElement();
        if (child.isNull())
            return;
        evaluateCondition(child, result, depth + 1);
        for (child = child.nextSiblingElement(); !child.isNull(); child = child.nextSiblingElement()) {
            ServiceTable items;
            evaluateCondition(child, items, depth + 1);
            includeInto(result, items);
        }
    } else if (tag == QLatin1String("Not")) {
        // Starts from the applications of the visible pools and removes the matches of each child
        // in turn, so a Not with two children keeps what matches neither.
        for (const ApplicationPool *pool : qAsConst(poolStack))
            includeInto(result, pool->byId);
        for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            ServiceTable items;
            evaluateCondition(child, items, depth + 1);
            excludeFrom(result, items);
        }
    } else if (tag == QLatin1String("Category")) {
        const QString category = element.text();
        for (const ApplicationPool *pool : qAsConst(poolStack)) {
            const QList<VService::Ptr> services = pool->byCategory.value(category);
            for (const VService::Ptr &service : services)
                result.insert(service->menuId(), service);
        }
    } else if (tag == QLatin1String("All")) {
        for (const ApplicationPool *pool : qAsConst(poolStack)) {
            for (const VService::Ptr &service : pool->byId)
                result.insert(service->menuId(), service);
        }
    } else if (tag == QLatin1String("Filename")) {
        const QString id = element.text();
        // Stops at the first pool that has the id, so an inner menu's own version is taken before
        // one from an outer menu.
        for (const ApplicationPool *pool : qAsConst(poolStack)) {
            const VService::Ptr service = pool->byId.value(id);
            if (service) {
                result.insert(id, service);
                break;
            }
        }
    }
}

// Resolves the name in a Directory element to an existing file, or to an empty string.
// directoryDirs has the latest directory first: after DirectoryDir elements A and B, B is tried
// before A.
QString VFolderMenuPrivate::locateDirectoryFile(const QString &name) const
{
    if (name.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(name))
        return VInputFiles::exists(name) ? name : QString();
    for (const QString &dir : directoryDirs) {
        const QString candidate = dir + name;
        if (VInputFiles::exists(candidate))
            return candidate;
    }
    return QString();
}

// Prints a line when items, the set about to be applied or just applied, contains the tracked id.
// The two numbers say whether the menu includes and excludes that id at this moment, so a pair of
// before and after lines shows what one rule or merge did.
void VFolderMenuPrivate::track(const QString &menuName, const ServiceTable &included, const ServiceTable &excluded,
                               const ServiceTable &items, const QString &comment) const
{
    if (!tracking || !items.contains(trackId))
        return;
    trackSeen = true;
    std::printf("%s: %s INCL %d EXCL %d\n", menuName.toLocal8Bit().constData(), comment.toLocal8Bit().constData(),
                included.contains(trackId) ? 1 : 0, excluded.contains(trackId) ? 1 : 0);
    std::fflush(stdout);
}

// Merges source into target and deletes source, which the caller must not use afterwards.
// sourceWins decides conflicts: it is true for a legacy directory merged into its menu and false
// for a moved menu that meets an existing one. Submenus are merged by name in the same way through
// insertSubMenu().
void VFolderMenuPrivate::mergeNodes(MenuNode *target, MenuNode *source, bool sourceWins)
{
    track(target->name, target->applications, target->excludedApplications, source->applications,
          QStringLiteral("Before MenuMerge w. %1 (incl)").arg(source->name));
    track(target->name, target->applications, target->excludedApplications, source->excludedApplications,
          QStringLiteral("Before MenuMerge w. %1 (excl)").arg(source->name));

    if (!sourceWins) {
        // The source is trimmed before it is added. If target excludes a.desktop and source
        // includes a.desktop and b.desktop, target gains b.desktop alone. In the same way an
        // exclusion of the source is dropped for an application target now has.
        excludeFrom(source->applications, target->excludedApplications);
        includeInto(target->applications, source->applications);
        excludeFrom(source->excludedApplications, target->applications);
        includeInto(target->excludedApplications, source->excludedApplications);
    } else {
        excludeFrom(target->applications, source->excludedApplications);
        includeInto(target->applications, source->applications);
        includeInto(target->excludedApplications, source->excludedApplications);
        target->deleted = source->deleted;
    }

    while (!source->childMenus.isEmpty()) {
        // Taken out of source first, since insertSubMenu() takes over the child and the delete at
        // the end must not reach it.
        MenuNode *child = source->childMenus.takeFirst();
        insertSubMenu(target, child->name, child, sourceWins);
    }

    if (!sourceWins) {
        if (target->directoryPath.isEmpty())
            target->directoryPath = source->directoryPath;
        if (target->defaultLayoutElement.isNull())
            target->defaultLayoutElement = source->defaultLayoutElement;
        if (target->layoutElement.isNull())
            target->layoutElement = source->layoutElement;
    } else {
        if (!source->directoryPath.isEmpty())
            target->directoryPath = source->directoryPath;
        if (!source->defaultLayoutElement.isNull())
            target->defaultLayoutElement = source->defaultLayoutElement;
        if (!source->layoutElement.isNull())
            target->layoutElement = source->layoutElement;
    }

    track(target->name, target->applications, target->excludedApplications, source->applications,
          QStringLiteral("After MenuMerge w. %1 (incl)").arg(source->name));
    track(target->name, target->applications, target->excludedApplications, source->excludedApplications,
          QStringLiteral("After MenuMerge w. %1 (excl)").arg(source->name));

    delete source;
}

// Detaches the menu at path and passes its ownership to the caller. For "Games/Arcade" the first
// round steps into Games and the second finds no '/', unlinks Arcade and returns it. When a name
// on the way is missing it returns null and changes nothing.
MenuNode *VFolderMenuPrivate::takeSubMenu(MenuNode *parent, const QString &path)
{
    // Walks down one name at a time; a loop rather than recursion, as the path comes from a file.
    QString rest = path;
    MenuNode *node = parent;
    for (;;) {
        const int i = rest.indexOf(QLatin1Char('/'));
        const QString first = i < 1 ? rest : rest.left(i);
        MenuNode *child = node->childNamed(first);
        if (!child)
            return nullptr;
        if (i < 0) {
            node->childMenus.removeOne(child);
            return child;
        }
        rest = rest.mid(i + 1);
        node = child;
    }
}

// Takes ownership of node and places it at path. Missing menus on the way are created, and at the
// end node is either merged into a menu of that name, which deletes it, or appended under the last
// name. Moving Arcade to "Office/Tools" thus creates Office if needed and renames the menu to
// Tools.
void VFolderMenuPrivate::insertSubMenu(MenuNode *parent, const QString &path, MenuNode *node, bool sourceWins)
{
    QString rest = path;
    MenuNode *at = parent;
    for (;;) {
        const int i = rest.indexOf(QLatin1Char('/'));
        const QString first = i < 0 ? rest : rest.left(i);
        MenuNode *child = at->childNamed(first);
        if (child) {
            if (i < 0) {
                mergeNodes(child, node, sourceWins);
                return;
            }
        } else {
            if (i < 0) {
                node->name = rest;
                at->childMenus.append(node);
                return;
            }
            child = new MenuNode;
            child->name = first;
            at->childMenus.append(child);
        }
        rest = rest.mid(i + 1);
        at = child;
    }
}

// Handles one menu element for one pass and then its submenus. The settings are collected first,
// because a later element overrides an earlier one and the rules depend on the outcome. Then come,
// in this order, the node for the menu, its directories in the first pass, its rules in the pass
// that suits the menu, its submenus, and the moves in the last pass. On return currentNode,
// directoryDirs and poolStack no longer contain what this menu added.
void VFolderMenuPrivate::resolveMenu(const QDomElement &element, Pass pass, int depth)
{
    const int oldDirectoryDirsCount = directoryDirs.count();

    QString name;
    QString directoryFile;
    bool onlyUnallocated = false;
    bool isDeleted = false;
    QDomElement defaultLayoutNode;
    QDomElement layoutNode;

    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("Name")) {
            name = e.text();
        } else if (tag == QLatin1String("Directory")) {
            directoryFile = e.text();
        } else if (tag == QLatin1String("DirectoryDir")) {
            const QString dir = resolveDir(e.text(), e.attribute(attrBaseDir()), false);
            if (!dir.isEmpty())
                directoryDirs.prepend(dir);
        } else if (tag == QLatin1String("OnlyUnallocated")) {
            // This flag and isDeleted follow the last element that sets them, so a merged file can
            // take back what an earlier one declared.
            onlyUnallocated = true;
        } else if (tag == QLatin1String("NotOnlyUnallocated")) {
            onlyUnallocated = false;
        } else if (tag == QLatin1String("Deleted")) {
            isDeleted = true;
        } else if (tag == QLatin1String("NotDeleted")) {
            isDeleted = false;
        } else if (tag == QLatin1String("DefaultLayout")) {
            defaultLayoutNode = e;
        } else if (tag == QLatin1String("Layout")) {
            layoutNode = e;
        }
    }

    MenuNode *parentNode = currentNode;
    if (pass == ReadDirectories) {
        // The node may exist already, for instance when a legacy directory standing earlier in the
        // parent had a subdirectory of this name. It is then reused and keeps its applications.
        currentNode = parentNode ? parentNode->childNamed(name) : nullptr;
        if (!currentNode) {
            currentNode = new MenuNode;
            currentNode->name = name;
            if (parentNode) {
                parentNode->childMenus.append(currentNode);
            } else {
                delete rootNode;
                rootNode = currentNode;
            }
        }
        const QString directoryPath = locateDirectoryFile(directoryFile);
        if (!directoryPath.isEmpty())
            currentNode->directoryPath = directoryPath;
        currentNode->deleted = isDeleted;
        currentNode->defaultLayoutElement = defaultLayoutNode;
        currentNode->layoutElement = layoutNode;
    } else if (parentNode) {
        // The later passes create no nodes; they find those of the first pass again by name.
        MenuNode *child = parentNode->childNamed(name);
        currentNode = child ? child : parentNode;
    } else {
        currentNode = rootNode;
    }

    if (pass == ReadDirectories) {
        for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString tag = e.tagName();
            if (tag == QLatin1String("AppDir")) {
                ensurePool();
                const QString dir = resolveDir(e.text(), e.attribute(attrBaseDir()), false);
                if (dir.isEmpty())
                    continue;
                registerDirectory(dir);
                // Directories are read in document order and a later one replaces services of the
                // same id, which is why replaceDefaults() puts the most important directory last.
                processAppDir(dir, QString(), 0);
            } else if (tag == QLatin1String("LegacyDir")) {
                // Has to come before currentNode changes: the pool belongs to the menu, whereas
                // legacyNode is deleted when it is merged, and mergeNodes() does not carry a pool
                // over.
                ensurePool();
                const QString dir = resolveDir(e.text(), e.attribute(attrBaseDir()), false);
                if (dir.isEmpty())
                    continue;
                const QString prefix = e.attribute(QStringLiteral("prefix"));
                MenuNode *saved = currentNode;
                MenuNode *legacyNode = new MenuNode;
                currentNode = legacyNode;
                registerDirectory(dir);
                QStringList chain(canonicalOrSelf(dir));
                processLegacyDir(dir, prefix, chain);
                MenuNode *previous = legacyMenus.value(dir);
                if (previous != legacyNode)
                    delete previous;
                // Merging waits for the loop over the submenus below, where the position of this
                // element among the Menu elements decides what is applied first.
                legacyMenus.insert(dir, legacyNode);
                currentNode = saved;
            }
        }
    }

    // The pool stays on the stack until leaveScope(), so that the submenus resolved in between can
    // use the applications of this menu.
    enterScope();

    // The rules of a menu run in one of the two passes. Leftover applications are known only after
    // the ordinary menus have been filled, so a menu marked OnlyUnallocated waits for the last
    // pass.
    if ((pass == AllocateEntries && !onlyUnallocated) || (pass == AllocateUnallocated && onlyUnallocated)) {
        for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString tag = e.tagName();
            if (tag == QLatin1String("Include")) {
                // Each child of an Include is applied by itself, so several children add up.
                // Include and Exclude take effect in document order: an Include after an Exclude
                // brings the application back and clears its exclusion.
                for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
                    ServiceTable items;
                    evaluateCondition(n, items, 0);
                    track(currentNode->name, currentNode->applications, currentNode->excludedApplications, items, QStringLiteral("Before <Include>"));
                    includeInto(currentNode->applications, items);
                    excludeFrom(currentNode->excludedApplications, items);
                    // An id stays allocated even when a later Exclude removes it from this menu
                    // again, so it does not turn up among the leftovers. In the last pass the
                    // pools are not rebuilt between menus, so two menus for leftovers can both
                    // take the same application.
                    for (auto it = items.cbegin(); it != items.cend(); ++it)
                        allocatedIds.insert(it.key());
                    track(currentNode->name, currentNode->applications, currentNode->excludedApplications, items, QStringLiteral("After <Include>"));
                }
            } else if (tag == QLatin1String("Exclude")) {
                for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
                    ServiceTable items;
                    evaluateCondition(n, items, 0);
                    track(currentNode->name, currentNode->applications, currentNode->excludedApplications, items, QStringLiteral("Before <Exclude>"));
                    excludeFrom(currentNode->applications, items);
                    includeInto(currentNode->excludedApplications, items);
                    track(currentNode->name, currentNode->applications, currentNode->excludedApplications, items, QStringLiteral("After <Exclude>"));
                }
            }
        }
    }

    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("Menu")) {
            if (depth >= MaxNestingDepth) {
                warnTooDeep();
                continue;
            }
            // Submenus are finished before the moves of this menu start, so in the last pass inner
            // moves happen before outer ones.
            resolveMenu(e, pass, depth + 1);
        } else if (pass == ReadDirectories && tag == QLatin1String("LegacyDir")) {
            const QString dir = resolveDir(e.text(), e.attribute(attrBaseDir()), false);
            // take() removes the tree from the table before mergeNodes() deletes it. The legacy
            // side wins here, so its ".directory" file replaces the one found through the
            // Directory element.
            MenuNode *legacyNode = dir.isEmpty() ? nullptr : legacyMenus.take(dir);
            if (legacyNode)
                mergeNodes(currentNode, legacyNode, true);
        }
    }

    // Moves come last because the passes find nodes by the names in the document; a menu moved
    // earlier would no longer be found at its place.
    if (pass == AllocateUnallocated) {
        for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.tagName() != QLatin1String("Move"))
                continue;
            QString orig;
            QString dest;
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                if (c.tagName() == QLatin1String("Old"))
                    orig = c.text();
                else if (c.tagName() == QLatin1String("New"))
                    dest = c.text();
            }
            if (orig.isEmpty() || dest.isEmpty() || orig == dest)
                continue;
            // The '/' in the comparison matters: moving "Games" to "Games/Old" is refused, while
            // moving it to "GamesOld" is an ordinary rename.
            if (dest.startsWith(orig + QLatin1Char('/'))) {
                // Detaching the menu would leave nothing to attach it to inside itself.
                qCWarning(lcCadra).noquote() << QStringLiteral("Cannot move menu %1 into itself (%2); leaving it in place").arg(orig, dest);
                continue;
            }
            // insertSubMenu() may create a node for each name in the path, so its length is
            // bounded too: 99 slashes, which make 100 names, still pass.
            if (dest.count(QLatin1Char('/')) >= MaxNestingDepth) {
                warnTooDeep();
                continue;
            }
            // Both paths are relative to the menu that contains the Move element. A missing source
            // menu is passed over without a message.
            MenuNode *node = takeSubMenu(currentNode, orig);
            if (node)
                insertSubMenu(currentNode, dest, node, false);
        }
    }

    leaveScope();

    // New directories were prepended, so removing from the front down to the old count leaves
    // exactly those of the outer menus.
    while (directoryDirs.count() > oldDirectoryDirsCount)
        directoryDirs.removeFirst();

    currentNode = parentNode;
}

// Packs the display attributes of a layout element into one string: the Options mark, then one
// word for each attribute that is set to a known value. The result is empty when there is none,
// and the caller then adds no entry. A missing attribute adds nothing, which keeps it distinct
// from one set to "false".
QString VFolderMenuPrivate::parseAttribute(const QDomElement &element)
{
    QString option;
    const QString showEmpty = element.attribute(QStringLiteral("show_empty"));
    if (showEmpty == QLatin1String("true"))
        option += VMenuLayout::ShowEmpty + QLatin1Char(' ');
    else if (showEmpty == QLatin1String("false"))
        option += VMenuLayout::HideEmpty + QLatin1Char(' ');

    if (element.hasAttribute(QStringLiteral("inline"))) {
        const QString value = element.attribute(QStringLiteral("inline"));
        if (value == QLatin1String("true"))
            option += VMenuLayout::Inline + QLatin1Char(' ');
        else if (value == QLatin1String("false"))
            option += VMenuLayout::NoInline + QLatin1Char(' ');
        else
            qCDebug(lcCadra) << " Error in parsing inline attribute :" << value;
    }
    // A limit of "4" becomes the opening mark, 4 and the closing mark. A value that is no integer
    // is left out without a message.
    if (element.hasAttribute(QStringLiteral("inline_limit"))) {
        bool ok = false;
        const int limit = element.attribute(QStringLiteral("inline_limit")).toInt(&ok);
        if (ok)
            option += VMenuLayout::InlineLimitOpen + QString::number(limit) + VMenuLayout::InlineLimitClose + QLatin1Char(' ');
    }
    if (element.hasAttribute(QStringLiteral("inline_header"))) {
        const QString value = element.attribute(QStringLiteral("inline_header"));
        if (value == QLatin1String("true"))
            option += VMenuLayout::InlineHeader + QLatin1Char(' ');
        else if (value == QLatin1String("false"))
            option += VMenuLayout::NoInlineHeader + QLatin1Char(' ');
        else
            qCDebug(lcCadra) << " Error in parsing of inline_header attribute :" << value;
    }
    if (element.attribute(QStringLiteral("inline_alias")) == QLatin1String("true"))
        option += VMenuLayout::InlineAlias;

    if (!option.isEmpty())
        option.prepend(VMenuLayout::Options);
    return option;
}

// Turns a Layout or DefaultLayout element into a flat list in document order. The options of a
// DefaultLayout come first in the list, and those of a Menuname directly follow the entry for that
// menu, so their position tells what they apply to.
QStringList VFolderMenuPrivate::parseLayoutNode(const QDomElement &element) const
{
    QStringList layout;
    if (element.tagName() == QLatin1String("DefaultLayout")) {
        const QString option = parseAttribute(element);
        if (!option.isEmpty())
            layout.append(option);
    }
    bool mergeTagExists = false;
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("Separator")) {
            layout.append(VMenuLayout::Separator);
        } else if (tag == QLatin1String("Filename")) {
            layout.append(e.text());
        } else if (tag == QLatin1String("Menuname")) {
            layout.append(VMenuLayout::SubmenuMark + e.text());
            const QString option = parseAttribute(e);
            if (!option.isEmpty())
                layout.append(option);
        } else if (tag == QLatin1String("Merge")) {
            const QString type = e.attribute(QStringLiteral("type"));
            if (type == QLatin1String("files"))
                layout.append(VMenuLayout::MergeFiles);
            else if (type == QLatin1String("menus"))
                layout.append(VMenuLayout::MergeMenus);
            else if (type == QLatin1String("all"))
                layout.append(VMenuLayout::MergeAll);
            mergeTagExists = true;
        }
    }
    // Without a Merge element, entries not named in the layout would have no place, so submenus
    // and then files are appended at the end. A Merge of unknown type still counts as present,
    // although it adds no entry.
    if (!mergeTagExists) {
        layout.append(VMenuLayout::MergeMenus);
        layout.append(VMenuLayout::MergeFiles);
        qCWarning(lcCadra).noquote() << QLatin1String("The menu spec file (") + docInfo.path
                + QLatin1String(") contains a Layout or DefaultLayout tag without the mandatory Merge tag inside. Please fix it.");
    }
    return layout;
}

void VFolderMenuPrivate::layoutMenu(MenuNode *root, const QStringList &defaultLayout)
{
    // Each node hands its default layout down; walked with an explicit stack.
    QList<QPair<MenuNode *, QStringList>> pending;
    pending.append(qMakePair(root, defaultLayout));
    while (!pending.isEmpty()) {
        const QPair<MenuNode *, QStringList> item = pending.takeLast();
        MenuNode *node = item.first;
        QStringList defaults = item.second;
        // A DefaultLayout replaces the inherited one for this menu and for the menus below it,
        // whereas a Layout applies to this menu alone.
        if (!node->defaultLayoutElement.isNull())
            defaults = parseLayoutNode(node->defaultLayoutElement);
        if (node->layoutElement.isNull()) {
            node->layoutInfo = defaults;
        } else {
            node->layoutInfo = parseLayoutNode(node->layoutElement);
            // Happens when the element holds nothing but a Merge of unknown type, as
            // parseLayoutNode() adds entries itself when there is no Merge at all.
            if (node->layoutInfo.isEmpty())
                node->layoutInfo = defaults;
        }
        // Pushed in reverse, because takeLast() then returns the first child first and the menus
        // are visited in their order in the tree.
        for (int i = node->childMenus.size() - 1; i >= 0; --i)
            pending.append(qMakePair(node->childMenus.at(i), defaults));
    }
}

VBuildCadraInterface::~VBuildCadraInterface() = default;

// Looks up the default directories once. A directory created later is not picked up by this
// object, even if it builds the menu again.
VFolderMenu::VFolderMenu(VCadraFactory *serviceFactory, VBuildCadraInterface *buildInterface)
    : d(new VFolderMenuPrivate(serviceFactory, buildInterface))
{
    d->defaultAppDirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    d->defaultDirectoryDirs =
        VInputFiles::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("desktop-directories"), QStandardPaths::LocateDirectory);
}

VFolderMenu::~VFolderMenu() = default;

// Has to be called before the build, as the output is printed while rules and merges are applied.
// An empty id turns tracking off.
void VFolderMenu::setTrackedMenuId(const QString &menuId)
{
    d->tracking = !menuId.isEmpty();
    d->trackId = menuId;
    d->trackSeen = false;
}

bool VFolderMenu::trackedMenuIdSeen() const
{
    return d->trackSeen;
}

// The returned tree belongs to this object and is deleted by the next build or by the destructor,
// so it must not be deleted or kept beyond that.
MenuNode *VFolderMenu::buildMenuTree(const QString &fileName)
{
    loadMenuFile(fileName);
    return resolveMenuTree();
}

void VFolderMenu::loadMenuFile(const QString &fileName)
{
    // A second build starts from nothing but the defaults read at construction.
    delete d->rootNode;
    d->rootNode = nullptr;
    d->currentNode = nullptr;
    qDeleteAll(d->legacyMenus);
    d->legacyMenus.clear();
    // The nodes that point to these pools were deleted above. poolStack and currentPool still hold
    // such pointers and are cleared as well, or the new build would fill a deleted pool.
    qDeleteAll(d->poolList);
    d->poolList.clear();
    d->poolStack.clear();
    d->allocatedIds.clear();
    d->directoryDirs.clear();
    d->touchedDirectories.clear();
    // The new build must start with an empty base directory, since the first menu file is looked
    // up relative to it.
    d->docInfo = MenuFileContext();
    d->docInfoStack.clear();

    d->currentPool = nullptr;
    d->mergeChains.clear();
    d->mergeCount = 0;
    d->mergedBytes = 0;
    d->mergeCapWarned = false;
    d->depthWarned = false;

    // Every directory a menu file would be read from, whether it exists yet or not: a menu file
    // or directory created there after the build makes the database stale.
    VInputFiles::dependOnLocations(QStandardPaths::GenericConfigLocation, QStringLiteral("menus"));
    const QStringList configDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // Registered apart from the files that are read, so that the result names these directories
    // even when no menu file was found.
    for (const QString &dir : configDirs)
        d->registerDirectory(dir + QLatin1String("/menus"));

    d->doc = QDomDocument();
    d->loadMenu(fileName);
}

// Works on the document left by loadMenuFile(), which has to run first. The steps depend on each
// other: the rules need the category lists, the leftovers need to know what was taken, and the
// layouts are set on the final tree, after the moves.
MenuNode *VFolderMenu::resolveMenuTree()
{
    delete d->rootNode;
    d->rootNode = nullptr;
    d->currentNode = nullptr;

    const QDomElement docElem = d->doc.documentElement();
    d->resolveMenu(docElem, VFolderMenuPrivate::ReadDirectories, 0);
    // The first pass fills just the id tables of the pools, and Category rules would match nothing
    // without this call.
    d->buildApplicationIndex(false);
    d->resolveMenu(docElem, VFolderMenuPrivate::AllocateEntries, 0);
    // Runs between the two allocation passes, so that rules evaluated from here on see just the
    // applications that no menu has taken.
    d->buildApplicationIndex(true);
    d->resolveMenu(docElem, VFolderMenuPrivate::AllocateUnallocated, 0);
    // The layout for menus that neither have one nor inherit one: submenus first, then
    // applications.
    d->layoutMenu(d->rootNode, QStringList{VMenuLayout::MergeMenus, VMenuLayout::MergeFiles});
    return d->rootNode;
}

// Returns the registered directories without repetitions and stores the shorter list back, so a
// second call works on the reduced one.
QStringList VFolderMenu::menuDirectories()
{
    if (d->touchedDirectories.isEmpty())
        return d->touchedDirectories;
    // Sorting puts a directory ahead of what lies below it. After "/etc/xdg/menus", the entries
    // "/etc/xdg/menus/" and "/etc/xdg/menus/extra/" both begin with it and a '/', and drop out.
    QStringList sorted = d->touchedDirectories;
    sorted.sort();
    QStringList reduced;
    QString last;
    for (const QString &dir : qAsConst(sorted)) {
        // A directory below another one drops out, but a sibling that merely shares the
        // beginning of its name ("menus" and "menus-extra") does not.
        if (!last.isEmpty() && (dir == last || dir.startsWith(last.endsWith(QLatin1Char('/')) ? last : last + QLatin1Char('/'))))
            continue;
        reduced.append(dir);
        last = dir;
    }
    d->touchedDirectories = reduced;
    return reduced;
}
