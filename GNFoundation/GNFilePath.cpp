/*
 * Holds what paths of any kind share, leaving the contact with the storage to concrete subclasses.
 * Names, relative paths, backup names, recursive sizes, copying, deleting and searching are built
 * from a few virtual questions and changes such as getPosixPath(), isDirectory(),
 * getDirectoryContent() and createDirectory(). Many of these raise or log here when a subclass
 * does not answer them. Paths made from a plain string are disk paths, and an encoded path comes
 * back as one too, whatever kind it was.
 */
#include "GNFoundation/GNFilePath.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNLinuxFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformFileSystem.h"

#include <cstring>
#include <string>

namespace {

// Creating a "GNFilePath" by name makes a disk path.
GNObject* makeDiskPath()
{
    return new GNLinuxFilePath();
}

GNString* literal(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The non-empty components of a posix path.
void appendComponents(GNList* list, GNString* path)
{
    if (!path)
        return;
    GNList* parts = path->getComponentsSeparatedByString(literal("/"));
    for (int32_t i = 0; i < parts->getCount(); ++i) {
        auto* part = static_cast<GNString*>(parts->getObjectAtIndex(i));
        // Leading, doubled and trailing slashes leave empty parts: "/a//b/" splits into "", "a",
        // "", "b", "" and only "a" and "b" are kept.
        if (part->getLength() > 0)
            list->addObject(part);
    }
}

} // namespace

GN_DEFINE_CLASS(GNFilePath, GNObject)
{
    // The strings are the names by which these members are reached at run time, so renaming a C++
    // method must leave its string alone. The size goes through getFileSizeByName(), which answers
    // a double.
    declaration.attribute("_filePathDictionary", &GNFilePath::_filePathDictionary, "GNDictionary")
        .method("getPosixPath", &GNFilePath::getPosixPath)
        .hiddenMethod("getFileExtension", &GNFilePath::getFileExtension)
        .hiddenMethod("getLastPathComponent", &GNFilePath::getLastPathComponent)
        .hiddenMethod("getLastPathComponentWithoutExtension", &GNFilePath::getLastPathComponentWithoutExtension)
        .hiddenMethod("getFileType", &GNFilePath::getFileType)
        .hiddenMethod("getDirectory", &GNFilePath::getDirectory)
        .hiddenMethod("getFilePathDictionary", &GNFilePath::getFilePathDictionary)
        .hiddenMethod("getFileSize", &GNFilePath::getFileSizeByName)
        .hiddenMethod("isFile", &GNFilePath::isFile)
        .hiddenMethod("setFilePathDictionary", &GNFilePath::setFilePathDictionary);
    // The base cannot answer for a real file, so an object created under this class name has to be
    // of a concrete kind.
    declaration.getDescription()->setNewObjectFunction(&makeDiskPath);
}

GNFilePath::GNFilePath() = default;
GNFilePath::~GNFilePath() = default;

double GNFilePath::getFileSizeByName()
{
    // A double holds whole numbers exactly up to 2^53, far beyond the file sizes met here.
    return static_cast<double>(getFileSize());
}

void GNFilePath::releaseObjects()
{
    _filePathDictionary.reset();
    GNObject::releaseObjects();
}

// Logs the text, if there is one, and reports the place. Callers pass their own __LINE__ because
// it would otherwise name the line in here; the file name is this file's, so the helper suits
// calls from this file only.
void GNFilePath::raiseNotImplemented(int line, const char* text)
{
    if (text)
        GNLog("%s", text);
    GNRaiseNotImplemented(line, GNGetFileNameFromPath(__FILE__));
}

bool GNFilePath::nameEndsWithExtension(GNString* name, GNString* extension)
{
    // The extension counts only after a dot: "Takewav" has no "wav" yet.
    int32_t nameLength = name->getLength();
    int32_t extensionLength = extension->getLength();
    // For "a.wav" and "wav" the lengths are 5 and 3: the character at 5 - 3 - 1 = 1 is the dot,
    // and the text from index 2 is compared. The length test comes first and keeps that index from
    // going below 0.
    return nameLength > extensionLength && name->getCharacters()[nameLength - extensionLength - 1] == u'.'
        && name->getSubstringFromIndex(nameLength - extensionLength)->compareWithOptions(extension, 1) == 0;
}

// --- Class-wide --------------------------------------------------------------------

GNFilePath* GNFilePath::createWithPosixPath(GNString* posixPath)
{
    if (!posixPath)
        return nullptr;
    GNOwned<GNLinuxFilePath> path = GNLinuxFilePath::allocAndInit();
    path->initWithPosixPath(posixPath);
    return path.autorelease();
}

GNFilePath* GNFilePath::getTemporaryDirectory()
{
    return GNLinuxFilePath::getTemporaryDirectory();
}

GNFilePath* GNFilePath::getDocumentsDirectory()
{
    return GNLinuxFilePath::getDocumentsDirectory();
}

GNList* GNFilePath::getDrivePaths(int32_t typeMask)
{
    return GNLinuxFilePath::getDrivePaths(typeMask);
}

GNString* GNCreateValidFileName(GNString* name)
{
    if (!name)
        return nullptr;
    GNString* invalid = literal("/\\:");
    bool clean = true;
    for (int32_t i = 0; i < name->getLength() && clean; ++i)
        clean = !invalid->containsUnicharacter(name->getCharacterAtIndex(i));
    // A name without any of the three characters comes back as the same object, not a copy.
    // "a/b:c" becomes "abc", and a name made only of these characters becomes empty, which the
    // caller has to expect.
    return clean ? name : name->getStringByRemovingCharacters(invalid);
}

// Works in two passes: it climbs from the full path to the nearest existing folder, collecting the
// missing names, then creates them from there downwards. With only "/a" present, "/a/b/c" collects
// "b" and "c", then makes "/a/b" and "/a/b/c".
bool GNCreateDirectoriesForPath(GNString* path)
{
    if (!path)
        return false;
    // Backslashes become slashes first, as the path is split at "/" only.
    GNString* copy = GNString::createWithString(path)->getStringByReplacingOccurrencesOfString(literal("\\"), literal("/"));
    GNList* missing = GNList::create();
    GNString* walk = copy;
    GNFilePath* existing = nullptr;
    while (walk && walk->getLength() > 0) {
        GNFilePath* candidate = GNFilePath::createWithPosixPath(walk);
        // A file in the way stops everything before any folder has been made.
        if (candidate->isFile())
            return false;
        if (candidate->isDirectory()) {
            existing = candidate;
            break;
        }
        // Inserted at the front, because the climb meets the deepest name first and the creation
        // needs the highest first.
        missing->insertObjectAtIndex(walk->getLastPathComponent(), 0);
        GNString* up = walk->getPathWithoutLastComponent();
        if (up == walk || up->isEqual(walk))
            break;  // no "/" left: no folder to start from
        walk = up;
    }
    if (!existing)
        return false;
    GNFilePath* current = existing;
    for (int32_t i = 0; i < missing->getCount(); ++i) {
        current = current->getPathToFileWithName(static_cast<GNString*>(missing->getObjectAtIndex(i)));
        // A failure here leaves the folders made so far in place.
        if (!current || !current->createDirectory())
            return false;
    }
    return true;
}

// --- Initialising ------------------------------------------------------------------

GNFilePath* GNFilePath::initWithPosixPath(GNString*)
{
    GNLog("GNFilePath::initWithPosixPath() not implemented");
    return nullptr;
}

void GNFilePath::setFilePathDictionary(GNDictionary* dictionary)
{
    // Setting the dictionary by name does the same as initialising with it, so a subclass
    // overrides only the latter.
    initWithFilePathDictionary(dictionary);
}

void GNFilePath::initWithFilePathDictionary(GNDictionary*)
{
    GNLog("GNFilePath::initWithFilePathDictionary() should be implemented by all concrete subclasses");
}

GNDictionary* GNFilePath::getFilePathDictionary()
{
    GNLog("GNFilePath::getFilePathDictionary() should be implemented by all concrete subclasses");
    return nullptr;
}

// The class name in front keeps a disk path and an archive path with the same text apart. Without
// a posix path the key is the class name and the colon, so such paths of one class share a key.
std::string GNFilePath::getLookupKey()
{
    GNString* posix = getPosixPath();
    std::string key = getClassDescription()->getClassname()->getUTF8String();
    key += ':';
    if (posix)
        key += posix->getUTF8String();
    return key;
}

GNString* GNFilePath::getPosixPath()
{
    raiseNotImplemented(__LINE__, "GNFilePath::getPosixPath() should be implemented by all concrete subclasses");
    return nullptr;
}

// --- Names -------------------------------------------------------------------------

GNFileType* GNFilePath::getFileType()
{
    return GNFileType::getFileTypeForFilePath(this);
}

GNString* GNFilePath::getFileExtension()
{
    GNString* posix = getPosixPath();
    if (!posix)
        raiseNotImplemented(__LINE__, nullptr);
    // The last component is taken first, so that a dot in a folder's name does not count:
    // "/kit.old/kick" is examined as "kick".
    return posix ? posix->getLastPathComponent()->getPathExtension() : nullptr;
}

GNString* GNFilePath::getLastPathComponent()
{
    GNString* posix = getPosixPath();
    if (!posix)
        raiseNotImplemented(__LINE__, nullptr);
    return posix ? posix->getLastPathComponent() : nullptr;
}

GNString* GNFilePath::getLastPathComponentWithoutExtension()
{
    GNString* posix = getPosixPath();
    if (!posix)
        raiseNotImplemented(__LINE__, nullptr);
    return posix ? posix->getLastPathComponent()->getPathWithoutExtension() : nullptr;
}

GNString* GNFilePath::getDisplayName()
{
    return getLastPathComponent();
}

GNString* GNFilePath::getObjectDescription()
{
    GNString* posix = nullptr;
    // getPosixPath() raises in a class that does not implement it. A description is often wanted
    // while reporting another problem, so the exception ends here and the general description is
    // used.
    GN_DURING
        posix = getPosixPath();
    GN_HANDLER
        posix = nullptr;
    GN_ENDHANDLER
    if (!posix)
        return GNObject::getObjectDescription();
    return GNString::createWithFormat("Path to %s", posix->getLastPathComponent()->getCString());
}

bool GNFilePath::supportsKeyValueCoding()
{
    return true;
}

GNClassDescription* GNFilePath::getClassDescriptionForCoder()
{
    // Each subclass is recorded under this class's name. Creating that class by name gives a disk
    // path, so a path from inside an archive is read back as a disk path with the same text.
    return GNFilePath::classDescription();
}

void GNFilePath::encodeWithKeyValueCoder(GNCoder* coder)
{
    GNString* posixPath = getPosixPath();
    // Raises while writing, since initWithKeyValueCoder() would refuse the result when reading it
    // back.
    if (!posixPath)
        GNException::raiseWithFormat("GNCodingException", "%@ has no posix path to archive.", getShortDescription());
    coder->encodeObjectForKey(posixPath, GNString::createStaticWithConstCString("posixPath"));
}

void GNFilePath::initWithKeyValueCoder(GNCoder* coder)
{
    // The cast gives null for a missing value as well as for one of another type, so the single
    // check below covers both.
    auto* posixPath = dynamic_cast<GNString*>(coder->decodeObjectForKey(GNString::createStaticWithConstCString("posixPath")));
    if (!posixPath)
        GNException::raiseWithFormat("GNCodingException", "The archive holds no posix path for %@.", getShortDescription());
    initWithPosixPath(posixPath);
}

void GNFilePath::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // Keyed coders have their own form, the "posixPath" key in encodeWithKeyValueCoder(); the
    // version and the dictionary belong to the other format only.
    if (coder->isKeyedEncoder())
        return;
    // initWithCoder() expects the dictionary from version 1 on, so this number and the object
    // written below have to change together.
    coder->setVersionForClassname("GNFilePath", 1);
    // The dictionary form of any kind of path, so that it comes back as a
    // disk path; kept, as the archiver asks for it once to collect the graph
    // and once to write it.
    if (!_filePathDictionary) {
        if (GNString* posixPath = getPosixPath())
            _filePathDictionary = GNDictionary::createWithObjectsAndKeys(posixPath, literal("posixPath"));
    }
    coder->encodeObject(_filePathDictionary);
}

void GNFilePath::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    // Paths were written with nothing of their own before version 1.
    if (coder->isKeyedDecoder() || coder->getVersionForClassname("GNFilePath") < 1)
        return;
    // The dictionary is filled later in the graph: the path reads its posix
    // path from it when first asked.
    GNObject* dictionary = coder->decodeObject();
    if (!dictionary || !dictionary->isKindOfClassWithName("GNDictionary")) {
        // An earlier failure has its own message, closer to the cause, and this one must not
        // replace it.
        if (!coder->hasFailed())
            coder->setErrorMessage(literal("GNFilePath: the archive holds no path dictionary."));
        return;
    }
    // Casting is allowed only after the class check above, as the object comes from the data being
    // read.
    initWithFilePathDictionary(static_cast<GNDictionary*>(dictionary));
}

// --- Questions ---------------------------------------------------------------------

bool GNFilePath::isFile()
{
    raiseNotImplemented(__LINE__, "GNFilePath::isFile() should be implemented by all concrete subclasses");
    return false;
}

bool GNFilePath::isDirectory()
{
    raiseNotImplemented(__LINE__, "GNFilePath::isDirectory() should be implemented by all concrete subclasses");
    return false;
}

int64_t GNFilePath::getFileSize()
{
    raiseNotImplemented(__LINE__, "GNFilePath::getFileSize() should be implemented by all subclasses");
    return 0;
}

// Adds up the sizes of the files in this folder and, by calling itself, in the folders below. An
// empty folder, or one whose content cannot be listed, adds 0.
int64_t GNFilePath::getDirectorySize()
{
    int64_t total = 0;
    GNList* content = getDirectoryContent();
    for (int32_t i = 0; content && i < content->getCount(); ++i) {
        auto* entry = static_cast<GNFilePath*>(content->getObjectAtIndex(i));
        // A link is never followed: a link to a folder above would never end.
        if (entry->isLink())
            continue;
        if (entry->isDirectory())
            total += entry->getDirectorySize();
        else
            total += entry->getFileSize();
    }
    return total;
}

GNDate* GNFilePath::getCreationDate()
{
    return nullptr;
}

GNDate* GNFilePath::getModificationDate()
{
    return nullptr;
}

GNString* GNFilePath::getPlatformFileInfo()
{
    return GNString::getEmptyString();
}

void GNFilePath::setPlatformFileInfo(GNString*) { }

bool GNFilePath::setCreationDate(GNDate*)
{
    // Logs and answers false, where isFile() and others raise: a path without settable dates is
    // still usable.
    GNLog("GNFilePath::setCreationDate() should be implemented by all concrete subclasses");
    return false;
}

bool GNFilePath::setModificationDate(GNDate*)
{
    GNLog("GNFilePath::setModificationDate() should be implemented by all concrete subclasses");
    return false;
}

bool GNFilePath::isLink()
{
    raiseNotImplemented(__LINE__, nullptr);
    return false;
}

GNFilePath* GNFilePath::getLinkTarget()
{
    raiseNotImplemented(__LINE__, nullptr);
    return nullptr;
}

GNList* GNFilePath::getDirectoryContent()
{
    raiseNotImplemented(__LINE__,
        "GNFilePath::getDirectoryContent() should be implemented by all concrete subclasses");
    return nullptr;
}

GNFilePath* GNFilePath::getDirectory()
{
    raiseNotImplemented(__LINE__, "GNFilePath::getDirectory() should be implemented by all concrete subclasses");
    return nullptr;
}

// Climbs until getDirectory() answers null. A subclass must therefore answer null at its top; one
// that gave the root as its own folder would keep this loop running forever.
GNFilePath* GNFilePath::getTopDirectory()
{
    GNFilePath* top = this;
    while (GNFilePath* up = top->getDirectory())
        top = up;
    return top;
}

// --- Paths from paths ----------------------------------------------------------------

GNFilePath* GNFilePath::getPathToFileWithNameAndType(GNString*, GNString*)
{
    raiseNotImplemented(__LINE__,
        "GNFilePath::getPathToFileWithNameAndType() should be implemented by all concrete subclasses");
    return nullptr;
}

GNFilePath* GNFilePath::getPathToFileWithName(GNString* name)
{
    if (!getPosixPath())
        raiseNotImplemented(__LINE__, nullptr);
    // Goes on to the variant with an extension, which subclasses supply. A subclass whose variant
    // calls back to this method must override this one as well, as the archive path does, or the
    // two would call each other without end.
    return getPathToFileWithNameAndType(name, nullptr);
}

// Resolves the text alone, without asking whether anything exists. From "/a/b", the relative path
// "../c/./d" gives the parts a, b, "..", c, ".", d, which reduce to a, c, d and so to "/a/c/d". A
// relative path that begins with "/" ignores this path and starts at the root.
GNFilePath* GNFilePath::getPathForRelativePath(GNString* relativePath)
{
    if (!relativePath)
        return nullptr;
    GNList* components = GNList::create();
    if (!relativePath->hasPrefix(literal("/")))
        appendComponents(components, getPosixPath());
    appendComponents(components, relativePath);
    GNList* result = GNList::create();
    for (int32_t i = 0; i < components->getCount(); ++i) {
        auto* part = static_cast<GNString*>(components->getObjectAtIndex(i));
        if (part->isEqualToCString("."))
            continue;
        if (part->isEqualToCString("..")) {
            // A ".." with nothing left to remove would climb above the root, so there is no
            // answer.
            if (result->getCount() == 0)
                return nullptr;
            result->removeLastObject();
            continue;
        }
        result->addObject(part);
    }
    GNString* joined = GNString::createWithComponentsJoinedByString(result, literal("/"));
    // The slash in front makes the result absolute; when all parts cancel out it is "/". The
    // result is a disk path whatever kind this one is, so other kinds must wrap it, as the archive
    // path does.
    return GNFilePath::createWithPosixPath(GNString::createWithFormat("/%@", joined));
}

GNFilePath* GNFilePath::getPathToFileWithNameAndFileType(GNString* name, GNFileType* fileType)
{
    if (fileType && name) {
        GNString* extension = name->getPathExtension();
        // The default extension is added behind the name and replaces nothing: for a type that
        // knows only "aif", "kick" becomes "kick.aif" and "kick.wav" becomes "kick.wav.aif". A
        // type without a default leaves the name unchanged.
        if (!fileType->getExtensions()->containsObject(extension)) {
            if (GNString* added = fileType->getDefaultExtension())
                name = GNString::createWithFormat("%@.%@", name, added);
        }
    }
    return getPathToFileWithName(name);
}

// Offers names in the path's own folder: for "song.txt" first "song.txt~", then "song.txt~1" up to
// "song.txt~9999". It only names a path and creates nothing, so another program could still take
// the name before the caller uses it.
GNFilePath* GNFilePath::getBackupFilePath(int32_t maximumNameLength, bool mustBeUnused)
{
    GNString* base = getLastPathComponentWithoutExtension();
    GNString* extension = getLastPathComponent()->getPathExtension();
    GNFilePath* folder = getDirectory();
    if (!base || !folder)
        return nullptr;
    for (int32_t i = 0; i < 10000; ++i) {
        GNString* name = i == 0 ? GNString::createWithFormat("%@.%@~", base, extension)
                                : GNString::createWithFormat("%@.%@~%d", base, extension, i);
        // Cut in the middle, because the end carries the number that tells the candidates apart.
        if (maximumNameLength > 0)
            name = name->getTruncatedFileName(GNString::TruncateInMiddle, maximumNameLength);
        GNFilePath* candidate = folder->getPathToFileWithName(name);
        // When the name may be in use, the first candidate is the answer, even if a file is
        // already there.
        if (!mustBeUnused)
            return candidate;
        // A folder of that name makes it just as unusable as a file does.
        if (candidate && !candidate->isFile() && !candidate->isDirectory())
            return candidate;
    }
    // All 10000 names are taken.
    return nullptr;
}

// --- Changes -----------------------------------------------------------------------------

bool GNFilePath::deleteFile()
{
    raiseNotImplemented(__LINE__, "GNFilePath::deleteFile() should be implemented by all concrete subclasses");
    return false;
}

bool GNFilePath::deleteDirectory()
{
    raiseNotImplemented(__LINE__, "GNFilePath::deleteDirectory() should be implemented by all concrete subclasses");
    return false;
}

bool GNFilePath::deleteDirectoryContent()
{
    // The link is asked about first, since a link to a folder can also answer as a folder, and
    // emptying it would delete files that live elsewhere.
    if (isLink() || !isDirectory())
        return false;
    GNList* content = getDirectoryContent();
    for (int32_t i = 0; content && i < content->getCount(); ++i) {
        auto* entry = static_cast<GNFilePath*>(content->getObjectAtIndex(i));
        // A link goes itself, whatever it points to: nothing outside this
        // folder is ever deleted through one.
        if (entry->isLink() || !entry->isDirectory()) {
            // The first failure ends the work; what was deleted before stays deleted.
            if (!entry->deleteFile())
                return false;
            continue;
        }
        // The content goes before the folder that holds it, at each level.
        if (!entry->deleteDirectoryContent())
            return false;
        entry->deleteDirectory();
    }
    return true;
}

bool GNFilePath::createDirectory()
{
    raiseNotImplemented(__LINE__, "GNFilePath::createDirectory() should be implemented by all concrete subclasses");
    return false;
}

bool GNFilePath::createDirectoryPath()
{
    // A folder that is already there counts as success, so callers need not check first.
    if (isDirectory())
        return true;
    if (isFile()) {
        GNLog("GNFilePath::createDirectoryPath() failed because path is a file!");
        return false;
    }
    GNList* missing = GNList::create();
    GNFilePath* walk = this;
    bool reachedFolder = false;
    // Climbs from this path to the nearest existing folder. If "/a" exists and this is "/a/b/c",
    // the list ends up as "/a/b", "/a/b/c": the front insertion puts the highest first, which is
    // the order of creation, since each folder needs the one above it.
    while (walk) {
        if (walk->isDirectory()) {
            reachedFolder = true;
            break;
        }
        missing->insertObjectAtIndex(walk, 0);
        walk = walk->getDirectory();
        // A disk path's folder comes marked as a folder without asking the
        // system; here the question is whether it exists.
        if (auto* disk = dynamic_cast<GNLinuxFilePath*>(walk))
            disk->forgetCachedTests();
    }
    // A path whose top is no folder (nothing exists above it) has no place
    // to start from.
    if (!reachedFolder)
        return false;
    for (int32_t i = 0; i < missing->getCount(); ++i) {
        auto* folder = static_cast<GNFilePath*>(missing->getObjectAtIndex(i));
        // Stops at the first refusal; folders made before it remain.
        if (!folder->createDirectory()) {
            GNString* posix = folder->getPosixPath();
            GNLog("GNFilePath::createDirectoryPath() failed because createDirectory() of path:'%s' failed!",
                posix ? posix->getCString() : "");
            return false;
        }
    }
    return true;
}

bool GNFilePath::moveToRecycler()
{
    raiseNotImplemented(__LINE__, "GNFilePath::moveToRecycler() should be implemented by all concrete subclasses");
    return false;
}

bool GNFilePath::moveToDirectory(GNFilePath* destination)
{
    // Noted before the copy, as it decides which way the source is removed afterwards.
    bool wasFolder = isDirectory();
    // The source is touched only after the copy has succeeded. A copy that fails halfway leaves
    // the source whole, though part of it may already be at the destination.
    if (!copyToDirectory(destination))
        return false;
    // The folder's content is deleted first, and the folder itself only if that worked.
    return wasFolder ? (deleteDirectoryContent() && deleteDirectory()) : deleteFile();
}

// Copies through open files and path operations only, so source and destination may be of
// different kinds, a disk folder and an archive for instance. A file goes into a destination
// folder under its own name; a destination that is no folder is taken as the new file itself. A
// folder needs an existing folder as destination.
bool GNFilePath::copyToDirectory(GNFilePath* destination)
{
    if (!destination)
        return false;
    if (isFile()) {
        GNFile* source = openFileForReading();
        if (!source)
            return false;
        // The whole file is held in memory during the copy.
        GNData* data = source->readDataToEnd();
        source->close();
        if (!data)
            return false;
        bool intoFolder = destination->isDirectory();
        GNFilePath* target = intoFolder ? destination->getPathToFileWithName(getLastPathComponent()) : destination;
        GNFile* output = target ? target->openFileForWriting() : nullptr;
        if (!output)
            return false;
        // The result is kept instead of returning at once, so that the output is closed even after
        // a failed write.
        bool ok = output->writeData(data);
        bool stored = true;
        // A file inside an archive is stored only when it is closed and raises there if the
        // archive refuses it, for example because it is empty. The copy counts as done only once
        // close() has gone through, and the exception becomes a plain false.
        GN_DURING
            output->close();
        GN_HANDLER
            stored = false;
        GN_ENDHANDLER
        if (!ok || !stored)
            return false;
        GNString* info = getPlatformFileInfo();
        // Only a copy that keeps its name in a folder takes the platform information along; a copy
        // to a path chosen by the caller does not.
        if (intoFolder && info)
            target->setPlatformFileInfo(info);
        return true;
    }
    if (isDirectory() && destination->isDirectory()) {
        GNFilePath* target = destination->getPathToFileWithName(getLastPathComponent());
        // A folder of the same name is reused, so copying merges into it; a file of that name
        // refuses the copy.
        if (!target || target->isFile() || (!target->isDirectory() && !target->createDirectory()))
            return false;
        GNList* content = getDirectoryContent();
        for (int32_t i = 0; content && i < content->getCount(); ++i) {
            auto* entry = static_cast<GNFilePath*>(content->getObjectAtIndex(i));
            // A link to a folder is not copied: it could lead back up the tree.
            if (entry->isLink() && entry->isDirectory())
                continue;
            // Each entry goes into the new folder by the same method, so a file is written there
            // and a folder descends one level. The first failure ends the copy and leaves what was
            // already written.
            if (!entry->copyToDirectory(target))
                return false;
        }
        return true;
    }
    // Reached by a source that is neither file nor folder, and by a folder whose destination is
    // not one.
    return false;
}

// --- Searching --------------------------------------------------------------------------

GNFilePath* GNFilePath::findFileNextTo(GNFilePath*)
{
    GNLog("GNFilePath::findFileNextTo() should be implemented by all concrete subclasses");
    return nullptr;
}

GNFilePath* GNFilePath::findFileWithNameAndType(GNString*, GNObject*)
{
    raiseNotImplemented(__LINE__, "GNFilePath::findFileWithNameAndType() should be implemented by all subclasses");
    return nullptr;
}

// Collects matches from the whole tree below this folder, in the order the listings give. A path
// that is no folder gives an empty list, not null, so callers can loop over the answer directly.
GNList* GNFilePath::findFilesOfFileType(GNFileType* fileType)
{
    GNList* found = GNList::create();
    if (!isDirectory())
        return found;
    GNList* content = getDirectoryContent();
    for (int32_t i = 0; content && i < content->getCount(); ++i) {
        auto* entry = static_cast<GNFilePath*>(content->getObjectAtIndex(i));
        GNFileType* type = entry->getFileType();
        // The type is tested before the folder question: a folder that itself has the wanted type
        // is added as one item and not searched. Links to folders are not entered, since one
        // leading back up would never end.
        if (type && type->isEqual(fileType))
            found->addObject(entry);
        else if (entry->isDirectory() && !entry->isLink())
            found->addObjectsFromList(entry->findFilesOfFileType(fileType));
    }
    return found;
}

// --- Files ------------------------------------------------------------------------------

GNFile* GNFilePath::openFileForReading()
{
    // The default for reading, writing and appending leaves the opening to GNFile. A kind of path
    // whose bytes are not a file of their own overrides all three, as the archive path does.
    return GNFile::createForReadingAtPath(this);
}

GNFile* GNFilePath::openFileForWriting()
{
    return GNFile::createForWritingAtPath(this);
}

GNFile* GNFilePath::openFileForAppending()
{
    return GNFile::createForAppendingAtPath(this);
}

int64_t GNFilePath::getMaximumFileSize()
{
    // This is 1024 * 1024 * 1024 bytes; a subclass with another limit overrides it, as the archive
    // path does with 2000000000.
    return 1073741824;
}

GNDictionary* GNFilePath::getFileAttributes()
{
    // Null says that this kind of path has no attributes to offer, so callers must check before
    // using the answer.
    return nullptr;
}

bool GNFilePath::setFileAttributes(GNDictionary*)
{
    return false;
}
