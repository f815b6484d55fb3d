/*
 * Opens a soundbank archive on demand and fills the bank's description from it.
 * createSoundbankForFilePath checks the extension, sets the path and calls openArchive, which
 * reads the info dictionary and then fills the gaps from the file's path. The agreement methods go
 * through openArchive too, so asking for the agreement may open the file and set the identifier. A
 * null identifier after openArchive is the sign of a failed load.
 */
#include "Orvo/OVSoundbank.h"

#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNString.h"

#include <atomic>

// Title, colour and the open archive are not declared here; openArchive fills them from the file.
GN_DEFINE_CLASS(OVSoundbank, GNObject)
{
    declaration.attribute("_identifier", &OVSoundbank::_identifier, "GNString")
        .attribute("_sourceFilePosixPath", &OVSoundbank::_sourceFilePosixPath, "GNString")
        .toOneRelationship("_rootFilePath", &OVSoundbank::_rootFilePath, "GNFilePath");
}

OVSoundbank::~OVSoundbank() = default;

namespace {

std::atomic<OVSoundbank::AlertFunction> gAlert { nullptr };

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The 8-bit text of a path for the log; empty without one.
const char* logTextOf(GNFilePath* path)
{
    GNString* posix = path ? path->getPosixPath() : nullptr;
    return posix ? posix->getCString() : "";
}

} // namespace

GNFileType* OVSoundbank::getFileType()
{
    static GNFileType* type =
        OVKeyMapping::createDocumentFileType("Tessel Soundbank", "com.quintara.tessel.soundbank", "tessel");
    return type;
}

void OVSoundbank::setAlertFunction(AlertFunction function)
{
    gAlert.store(function);
}

void OVSoundbank::initObject()
{
    GNObject::initObject();
    _identifier.reset();
    _sourceFilePosixPath.reset();
    _rootFilePath.reset();
}

void OVSoundbank::releaseObjects()
{
    _title.reset();
    _identifier.reset();
    _sourceFilePosixPath.reset();
    _rootFilePath.reset();
    _archive.reset();
    _color.reset();
    GNObject::releaseObjects();
}

void OVSoundbank::setIdentifier(GNString* identifier)
{
    // A caller could go on editing a mutable string, which would change the bank's identity behind
    // its back; an immutable one is kept as it is.
    if (identifier && identifier->isMutable()) {
        GNString* copy = GNString::createWithString(identifier);
        copy->setImmutable();
        identifier = copy;
    }
    _identifier = identifier;
}

void OVSoundbank::setTitle(GNString* title)
{
    _title = title;
}

void OVSoundbank::setSourceFilePosixPath(GNString* path)
{
    _archive.reset();
    _sourceFilePosixPath = path;
}

GNFileArchive* OVSoundbank::openArchive()
{
    GNFilePath* filePath = _sourceFilePosixPath && _sourceFilePosixPath->getLength() > 0
        ? GNFilePath::createWithPosixPath(_sourceFilePosixPath)
        : nullptr;
    // An archive already open wins over the file check, so it is still returned after the file has
    // gone from the disk.
    if (_archive || !filePath || !filePath->isFile())
        return _archive;

    // Cleared before the attempt, so that a failed open leaves no identifier from an earlier file.
    _identifier.reset();
    GNOwned<GNFileArchive> archive = GNFileArchive::allocAndInit();
    // Carries the outcome out of the exception block; an archive that throws while opening never
    // reaches _archive.
    bool opened = false;
    GN_DURING
        archive->openWithFilePath(filePath);
        opened = true;
    GN_HANDLER
        opened = false;
    GN_ENDHANDLER
    if (!opened)
        return nullptr;
    // Must be set before readInfoDictionary, which finds its file through _archive.
    _archive = archive.get();

    readInfoDictionary(filePath);
    if (!_identifier)
        setIdentifier(filePath->getPosixPath());
    // Fills in only when neither the dictionary nor an earlier setTitle gave one: "/banks/Warm
    // Keys.tessel" becomes "Warm Keys".
    if (!_title)
        setTitle(filePath->getLastPathComponentWithoutExtension());
    return _archive;
}

void OVSoundbank::readInfoDictionary(GNFilePath* archiveFile)
{
    GNFilePath* infoPath = _archive->getFilePathForPosixPath(str("/Info.plist"));
    // Returning early is no load failure: openArchive then falls back to the path and file name.
    if (!infoPath || !infoPath->isFile()) {
        GNLog("Info.plist not found in %s", logTextOf(archiveFile));
        return;
    }
    GNDictionary* info = GNDictionary::createWithContentsOfFile(infoPath);
    if (!info) {
        GNLog("Info.plist cannot be parsed from %s", logTextOf(archiveFile));
        return;
    }
    // A value of another class, such as a number, counts as missing and leaves the fallback to
    // openArchive.
    if (auto* identifier = dynamic_cast<GNString*>(info->getObjectForKey(str("identifier"))))
        setIdentifier(identifier);
    if (auto* title = dynamic_cast<GNString*>(info->getObjectForKey(str("title"))))
        setTitle(title);
    _color = info->getObjectForKey(str("color"));
}

GNFilePath* OVSoundbank::getAgreementFilePath()
{
    GNFileArchive* archive = openArchive();
    if (!archive)
        return nullptr;
    GNFilePath* agreement = archive->getRootFilePath()->getPathToFileWithName(str("agreement.txt"));
    return agreement && agreement->isFile() ? agreement : nullptr;
}

bool OVSoundbank::hasAgreement()
{
    return getAgreementFilePath() != nullptr;
}

GNString* OVSoundbank::getAgreementText()
{
    GNFilePath* agreement = getAgreementFilePath();
    if (!agreement)
        return nullptr;
    const int64_t size = agreement->getFileSize();
    // Exactly 1048576 bytes still passes, 1048577 does not; a negative size is refused as well.
    // hasAgreement stays true in these cases, although no text comes back.
    if (size < 0 || size > kAgreementSizeLimit) {
        GNLog("The agreement of %s is not shown: %lld bytes", _sourceFilePosixPath ? _sourceFilePosixPath->getCString() : "",
            static_cast<long long>(size));
        return nullptr;
    }
    return GNString::createWithContentsOfFilePath(agreement);
}

OVSoundbank* OVSoundbank::createSoundbankForFilePath(GNFilePath* filePath)
{
    if (!filePath)
        return nullptr;
    GNString* posix = filePath->getPosixPath();
    GNString* extension = posix ? posix->getPathExtension() : nullptr;
    if (!extension || !extension->isEqual(getFileType()->getDefaultExtension()))
        return nullptr;

    OVSoundbank* bank = OVSoundbank::create();
    bank->setSourceFilePosixPath(posix);
    bank->openArchive();
    // Once the archive opens, the path stands in for a missing identifier, so a bank without
    // "Info.plist" passes here.
    if (bank->getIdentifier())
        return bank;

    GNString* message = GNString::createWithFormatString(
        GNGetLocalizedString("The soundbank '%@' is not loadable !", "Preferences"), posix);
    GNString* button = GNGetLocalizedString("OK", "Preferences");
    // Loaded once, so the pointer tested is the one called even if setAlertFunction replaces it in
    // between.
    if (AlertFunction alert = gAlert.load())
        alert(message, button);
    else
        GNLog("%s", message->getCString());
    return nullptr;
}
