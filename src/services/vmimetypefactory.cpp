// SPDX-FileCopyrightText: 2026 The project's authors
// SPDX-License-Identifier: LGPL-2.1-or-later
// MIME type entries and the query side of their section: verified lookups of offer-list positions.
// Reads untrusted bytes: counts and offsets are checked first.

#include "vmimetypefactory.h"
#include "vmimetypefactory_p.h"

#include "vcadra.h"
#include "vcadra_p.h"
#include "vcadradict.h"
#include "vcadrastream_p.h"
#include "vinputfiles_p.h"
#include "vlogging_p.h"

#include <QDataStream>
#include <QFile>
#include <QMimeDatabase>

// Builds and reads records that map a MIME type name to the position of its offer list. During a
// build, entries are made from names, found again through mimeEntryByName() and given their offset
// before saving. At query time serviceOffersOffset() takes a candidate position from the
// dictionary, lets createEntry() check the record's kind and validity, and then compares the name.
// New entries and lookups both lower-case the name; if one side stopped doing so, names with
// capitals would be missed.
VMimeTypeFactory::MimeTypeEntryPrivate::MimeTypeEntryPrivate(const QString &file, const QString &name)
    : VCadraEntryPrivate(file)
    , mimeTypeName(name.toLower())
{
}

VMimeTypeFactory::MimeTypeEntryPrivate::MimeTypeEntryPrivate(QDataStream &in, int entryOffset)
    : VCadraEntryPrivate(in, entryOffset)
{
    // The common fields are read first by the base class; once they have failed, the bytes that
    // follow have no known meaning.
    if (in.status() != QDataStream::Ok)
        return;
    // Keeps its -1 if the name cannot be read, because the offset is then not read at all; the
    // status check below covers both reads.
    qint32 offers = -1;
    if (VCadraStream::readString(in, mimeTypeName))
        in >> offers;
    if (in.status() != QDataStream::Ok) {
        // An empty name makes the record invalid, which the factory reports as corrupt.
        mimeTypeName.clear();
        return;
    }
    offersOffset = offers;
}

void VMimeTypeFactory::MimeTypeEntryPrivate::save(QDataStream &out)
{
    // The reading constructor expects the same order: common fields, name, offset. The cast fixes
    // the offset at 32 bits.
    VCadraEntryPrivate::save(out);
    out << mimeTypeName << qint32(offersOffset);
}

bool VMimeTypeFactory::MimeTypeEntryPrivate::isType(VCadraType t) const
{
    return t == TypeMimeTypeEntry || VCadraEntryPrivate::isType(t);
}

VCadraType VMimeTypeFactory::MimeTypeEntryPrivate::cadraType() const
{
    return TypeMimeTypeEntry;
}

QString VMimeTypeFactory::MimeTypeEntryPrivate::name() const
{
    return mimeTypeName;
}

VMimeTypeFactory::MimeTypeEntry::MimeTypeEntry(const QString &file, const QString &name)
    : VCadraEntry(*new MimeTypeEntryPrivate(file, name))
{
}

VMimeTypeFactory::MimeTypeEntry::MimeTypeEntry(QDataStream &stream, int offset)
    : VCadraEntry(*new MimeTypeEntryPrivate(stream, offset))
{
}

VMimeTypeFactory::MimeTypeEntry::~MimeTypeEntry() = default;

int VMimeTypeFactory::MimeTypeEntry::serviceOffersOffset() const
{
    Q_D(const MimeTypeEntry);
    return d->offersOffset;
}

void VMimeTypeFactory::MimeTypeEntry::setServiceOffersOffset(int off)
{
    Q_D(MimeTypeEntry);
    d->offersOffset = off;
}

VMimeTypeFactory *VCadraPrivate::mimeTypeFactory()
{
    if (!mimeTypeFactoryPtr)
        mimeTypeFactoryPtr = new VMimeTypeFactory(q);
    return mimeTypeFactoryPtr;
}

VMimeTypeFactory::VMimeTypeFactory(VCadra *db)
    : VCadraFactory(FactoryMimeType, db)
{
}

VCadraFactoryId VMimeTypeFactory::sectionId() const
{
    return FactoryMimeType;
}

VMimeTypeFactory::~VMimeTypeFactory() = default;

VCadraEntry *VMimeTypeFactory::createEntry(const QString &file) const
{
    Q_UNUSED(file);
    return nullptr;
}

VMimeTypeFactory::MimeTypeEntry *VMimeTypeFactory::createEntry(int offset) const
{
    return static_cast<MimeTypeEntry *>(readEntry(offset, TypeMimeTypeEntry, [offset](QDataStream &str) -> VCadraEntry * {
        return new MimeTypeEntry(str, offset);
    }));
}

int VMimeTypeFactory::entryOffset(const QString &mimeTypeName)
{
    if (!stream())
        return -1;
    return cadraDict()->find_string(mimeTypeName.toLower());
}

int VMimeTypeFactory::serviceOffersOffset(const QString &mimeTypeName)
{
    const QString name = mimeTypeName.toLower();
    const int offset = entryOffset(name);
    // Both 0 (absent) and -1 (no section) stop here, so createEntry() is not asked to read at a
    // position that holds no record.
    if (offset <= 0)
        return -1;
    const MimeTypeEntry::Ptr newMimeType(createEntry(offset));
    // The slot may belong to another key: only the entry's own name decides.
    if (!newMimeType || newMimeType->name() != name)
        return -1;
    return newMimeType->serviceOffersOffset();
}

VMimeTypeFactory::MimeTypeEntry::Ptr VMimeTypeFactory::mimeEntryByName(const QString &name)
{
    const QHash<QString, VCadraEntry::Ptr> *table = entryDict();
    if (!table)
        return MimeTypeEntry::Ptr();
    const VCadraEntry::Ptr entry = table->value(name.toLower());
    // static_cast checks nothing itself, so the kind has to be established first.
    if (!entry || !entry->isType(TypeMimeTypeEntry))
        return MimeTypeEntry::Ptr();
    // The reference count lives in the entry, so this pointer shares ownership with the one in the
    // dictionary.
    return MimeTypeEntry::Ptr(static_cast<MimeTypeEntry *>(entry.data()));
}

QStringList VMimeTypeFactory::mimeTypeNames()
{
    QStringList names;
    const VCadraEntry::List list = allEntries();
    names.reserve(list.size());
    for (const VCadraEntry::Ptr &entry : list)
        names.append(entry->name());
    return names;
}

QStringList VMimeTypeFactory::resourceDirs()
{
    return VCadraFactory::allDirectories(QStringLiteral("mime"));
}

namespace
{
// The name of the type whose file is at relativePath of the MIME directories, as the file spells
// it: update-mime-database names each file after its type in lower case and keeps the name's own
// case in the type attribute of the first element. The first file found in the MIME database's
// order decides; empty when it cannot be read or says nothing.
QString spelledName(const QString &relativePath)
{
    // The first element comes after the XML declaration; a name is far shorter than this.
    constexpr qint64 HeadBytes = 1024;
    const QStringList dirs = VMimeTypeFactory::resourceDirs();
    for (const QString &dir : dirs) {
        QFile file(dir + QLatin1Char('/') + relativePath);
        if (!VInputFiles::open(file))
            continue;
        const QByteArray head = file.read(HeadBytes);
        const int element = head.indexOf("<mime-type ");
        const int tagEnd = element < 0 ? -1 : head.indexOf('>', element);
        const int attribute = tagEnd < 0 ? -1 : head.indexOf(" type=\"", element);
        const int start = attribute + 7;
        const int end = attribute < 0 || attribute > tagEnd ? -1 : head.indexOf('"', start);
        return end < 0 || end > tagEnd ? QString() : QString::fromUtf8(head.constData() + start, end - start);
    }
    return QString();
}

// Whether entry is the one the database made from the very name mimeType: a type of the MIME
// directories (whose file is named in lower case, while the name may have capitals) or a scheme
// handler.
bool madeFromName(const VMimeTypeFactory::MimeTypeEntry &entry, const QString &mimeType)
{
    const QString path = entry.entryPath();
    if (!path.endsWith(QLatin1String(".xml")))
        return path == mimeType && mimeType.startsWith(QLatin1String("x-scheme-handler/"));
    return path.size() == mimeType.size() + 4 && path.startsWith(mimeType, Qt::CaseInsensitive) && spelledName(path) == mimeType;
}
} // namespace

VMimeOffersLocation vlocateMimeOffers(const QString &mimeType)
{
    VMimeOffersLocation where;
    VCadra::self()->ensureCacheValid();
    VMimeTypeFactory *mimeTypes = VCadraPrivate::get(VCadra::self())->mimeTypeFactory();
    // A canonical name or a scheme handler is answered from the database. The MIME database is
    // asked only for the rest (aliases, other spellings), because its first lookup reads the
    // list of types of every MIME directory.
    const int direct = mimeTypes ? mimeTypes->entryOffset(mimeType) : 0;
    if (direct > 0) {
        const VMimeTypeFactory::MimeTypeEntry::Ptr entry(mimeTypes->createEntry(direct));
        if (entry && madeFromName(*entry, mimeType)) {
            where.known = true;
            where.offset = direct;
            where.listOffset = entry->serviceOffersOffset();
            return where;
        }
    }
    QString name = QMimeDatabase().mimeTypeForName(mimeType).name();
    if (name.isEmpty() && mimeType.startsWith(QLatin1String("x-scheme-handler/")))
        name = mimeType;
    if (name.isEmpty())
        return where;
    where.known = true;
    if (!mimeTypes)
        return where;
    where.offset = mimeTypes->entryOffset(name);
    if (where.offset != 0)
        where.listOffset = mimeTypes->serviceOffersOffset(name);
    return where;
}
