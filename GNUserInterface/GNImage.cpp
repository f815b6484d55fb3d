/*
 * Loads, creates, caches and draws bitmap images. The factory methods look in process-wide caches
 * and otherwise run an initialiser, turning its exception into null. Initialisers end in one of
 * two states: a decoded file, whose pixels cannot be drawn into, or an offscreen surface that is
 * drawn into between lockFocus() and unlockFocus(). Drawing takes its pixels from
 * getDrawingSurface(), which swaps in a colour-keyed copy when a key is set, and sends them to the
 * current graphics context. Archives carry an image's resource name instead of its pixels, and the
 * image is loaded again by that name.
 */
#include "GNUserInterface/GNImage.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTask.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "Platform/PlatformImageDecoder.h"
#include "Platform/PlatformModuleResources.h"
#include "Platform/PlatformSurface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

GN_DEFINE_CLASS(GNImage, GNObject) { }

namespace {

// The largest image accepted, in pixels, both for offscreen images and for QBF data.
// compositeFromRectToPoint() also uses the pair as the extent of a context without a clip.
constexpr float kMaximumWidth = 10000;
constexpr float kMaximumHeight = 5000;

// Rounds towards zero, so 2.7 gives 2 and -2.7 gives -2; pixelRectOf() rounds origins down
// instead.
float truncated(float value)
{
    return std::trunc(value);
}

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// --- Process-wide state --------------------------------------------------------------
// The caches of names and numbers and the built-in images' manifest: made on
// first use, released by the exit handler the first image installs.
GNDictionary* gNameCache = nullptr;
// Keyed by the resource number as a GNNumber. getResourceId() searches it backwards, from the
// image to its number.
GNDictionary* gIdCache = nullptr;
GNDictionary* gManifest = nullptr;
// Tells "not read yet" from "read, but there is none": gManifest is null in both cases.
bool gManifestRead = false;
bool gExitHandlerInstalled = false;
// Atomic so that the count stays right when images are made and destroyed on different threads.
// Relaxed order is enough because no other data depends on it.
std::atomic<int32_t> gLiveImages { 0 };

// Takes the global by reference and fills it on first use. The detached reference belongs to the
// global until releaseImageCaches() releases it.
GNDictionary* keptDictionary(GNDictionary*& slot)
{
    if (!slot)
        slot = GNDictionary::allocAndInit().detach();
    return slot;
}

void releaseCachesAtExit(void*)
{
    GNImage::releaseImageCaches();
}

// The names built-in numbers are looked up by first.
struct BuiltInName {
    int32_t resourceId;
    const char* name;
};

// Searched in both directions, so names and numbers must each be unique. No entry may have the
// number 0, which builtInNumberOfName() returns for a name that is not listed.
constexpr BuiltInName kBuiltInNames[] = {
    { 1, "ZoomIn" },
    { 2, "ZoomOut" },
    { 150, "Play" },
    { 151, "Stop" },
    { 152, "Record" },
    { 153, "FastForward" },
    { 154, "Rewind" },
    { 160, "RecordOn" },
    { 163, "Stereo" },
    { 164, "Mono" },
    { 500, "InfoPanelBackground" },
};

// The file naming the built-in images: number (as text) to a path below the
// resource root.
constexpr const char* kManifestName = "BuiltInImages.plist";

// A path below the root: its components are names, never "..", "." or empty,
// so that the manifest cannot reach outside the resources.
GNFilePath* pathBelowRoot(GNFilePath* root, GNString* relative)
{
    if (!root || !relative || relative->getLength() == 0)
        return nullptr;
    // "icons/play.png" goes down two levels. "/play.png" and "icons//play.png" each split into a
    // list with an empty component and are refused in the loop.
    GNList* components = relative->getComponentsSeparatedByString(str("/"));
    GNFilePath* path = root;
    for (int32_t i = 0; path && i < components->getCount(); ++i) {
        auto* component = static_cast<GNString*>(components->getObjectAtIndex(i));
        if (component->getLength() == 0 || component->isEqualToCString(".") || component->isEqualToCString(".."))
            return nullptr;
        path = path->getPathToFileWithName(component);
    }
    return path;
}

GNDictionary* builtInManifest()
{
    if (gManifestRead)
        return gManifest;
    // Set before anything is looked up, so a missing or unreadable list is not tried again on each
    // request. A first call made before the application exists also counts, and the list then
    // stays empty until releaseImageCaches() resets the flag.
    gManifestRead = true;
    GNApplication* application = GNApplication::getApplication();
    GNFilePath* root = application ? application->getResourceFilePath() : nullptr;
    GNFilePath* file = root ? root->getPathToFileWithName(str(kManifestName)) : nullptr;
    GNDictionary* manifest = file && file->isFile() ? GNDictionary::createWithContentsOfFile(file) : nullptr;
    if (file && file->isFile() && !manifest)
        GNLog("The built-in images' list %s cannot be read.", kManifestName);
    if (manifest)
        gManifest = static_cast<GNDictionary*>(manifest->retain());
    return gManifest;
}

GNFilePath* builtInImagePath(int32_t resourceId)
{
    GNDictionary* manifest = builtInManifest();
    // The number is looked up as decimal text, such as "150". An entry that is not a string counts
    // as missing.
    auto* entry = manifest ? dynamic_cast<GNString*>(manifest->getObjectForKey(GNString::createWithFormat("%d", resourceId)))
                           : nullptr;
    if (!entry)
        return nullptr;
    GNApplication* application = GNApplication::getApplication();
    GNFilePath* path = pathBelowRoot(application ? application->getResourceFilePath() : nullptr, entry);
    if (!path)
        GNLog("The built-in image %d names the path %s, which does not lie inside the resources.", resourceId,
            entry->getUTF8String().c_str());
    return path;
}

// Reads two bytes with the high one first: 0x01 0x2C gives 300.
uint32_t bigEndian16(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 8 | bytes[1];
}

uint32_t littleEndian32(const uint8_t* bytes)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// A new autoreleased image made by the initialiser; null when it raises
// (logged when asked).
template <typename Initialise>
GNImage* madeImage(Initialise initialise, bool logsFailure)
{
    GNImage* image = nullptr;
    GN_DURING
        GNOwned<GNImage> made = GNImage::allocAndInit();
        initialise(made.get());
        // Assigned only after the initialiser has returned, so an image whose initialiser raised
        // is not handed out.
        image = made.autorelease();
    GN_HANDLER
        if (logsFailure)
            localException->logDescription();
        image = nullptr;
    GN_ENDHANDLER
    return image;
}

[[noreturn]] void raiseResourceFailure(const std::string& reason)
{
    // The reason goes through "%s" because it can contain a file path, and a percent sign in it
    // must not be read as a format. The line after it relies on the raise not returning.
    GNException::raiseWithFormat("GNResourceException", "%s", reason.c_str());
    __builtin_unreachable();
}

// The eight image file types, each made on first request and kept for the
// process.
enum ImageFileType { TIFF, PNG, GIF, ICO, BMP, TGA, JPEG, QBF, kImageFileTypeCount };

struct ImageFileTypeDescription {
    const char* englishName;  // the key of the display name in the table "Images"
    const char* identifier;
    std::initializer_list<const char*> extensions;
    std::initializer_list<const char*> hfsTypes;
};

// Indexed by ImageFileType, so the rows must stay in the order of the enumeration.
const ImageFileTypeDescription kImageFileTypes[kImageFileTypeCount] = {
    { "TIFF (Tagged Image File Format)", "global.image.tiff", { "tif", "tiff" }, { "TIFF", "tiff" } },
    { "PNG (Portable Network Graphic)", "global.image.png", { "png" }, {} },
    { "GIF (Graphics Interchange Format)", "global.image.gif", { "gif" }, {} },
    { "ICO (Windows Icon)", "global.image.ico", { "ico" }, {} },
    { "BMP (Windows Bitmap)", "global.image.bmp", { "bmp" }, {} },
    { "TGA (Targa)", "global.image.tga", { "tga" }, {} },
    { "JPEG", "global.image.jpeg", { "jpg", "jpe", "jpeg" }, { "JPEG" } },
    { "QBF (Quintara Bitmap Format)", "global.image.qbf", { "qbf" }, {} },
};

// Returns the same object for a kind each time. The display name is localized at the first request
// and then kept, so a later change of language does not reach it.
GNFileType* imageFileType(ImageFileType kind)
{
    static GNFileType* made[kImageFileTypeCount] = {};
    if (!made[kind]) {
        const ImageFileTypeDescription& description = kImageFileTypes[kind];
        GNFileType* type = GNFileType::allocAndInit().detach();  // kept for the life of the process
        type->setName(GNGetLocalizedString(description.englishName, "Images"));
        type->setIdentifier(str(description.identifier));
        for (const char* extension : description.extensions)
            type->addExtension(str(extension));
        for (const char* hfsType : description.hfsTypes)
            type->addHFSType(str(hfsType));
        made[kind] = type;
    }
    return made[kind];
}

} // namespace

// --- Image file types --------------------------------------------------------------------

GNFileType* GNGetTIFFFileType() { return imageFileType(TIFF); }
GNFileType* GNGetPNGFileType() { return imageFileType(PNG); }
GNFileType* GNGetGIFFileType() { return imageFileType(GIF); }
GNFileType* GNGetICOFileType() { return imageFileType(ICO); }
GNFileType* GNGetBMPFileType() { return imageFileType(BMP); }
GNFileType* GNGetTGAFileType() { return imageFileType(TGA); }
GNFileType* GNGetJPEGFileType() { return imageFileType(JPEG); }
GNFileType* GNGetQBFFileType() { return imageFileType(QBF); }

GNList* GNGetImageFileTypes()
{
    // Built once, in an order of its own that differs from the enumeration. The same list serves
    // registration, GNCanOpenImageFile() and the search for resource files by name.
    static GNList* types = [] {
        GNList* list = GNList::allocAndInit().detach();  // kept for the life of the process
        for (GNFileType* type : { GNGetTIFFFileType(), GNGetPNGFileType(), GNGetGIFFileType(), GNGetBMPFileType(),
                 GNGetJPEGFileType(), GNGetQBFFileType(), GNGetICOFileType(), GNGetTGAFileType() })
            list->addObject(type);
        return list;
    }();
    return types;
}

bool GNCanOpenImageFile(GNFilePath* path)
{
    // Judged by the file's type alone: the contents are not read, so a damaged file can still
    // answer true here and fail when loaded.
    GNFileType* type = path ? path->getFileType() : nullptr;
    return type && GNGetImageFileTypes()->containsObject(type);
}

void GNRegisterImageFileTypes()
{
    GNFileType::registerFileTypes(GNGetImageFileTypes());
}

// --- Life ------------------------------------------------------------------------------------

GNImage::GNImage()
{
    gLiveImages.fetch_add(1, std::memory_order_relaxed);
}

GNImage::~GNImage()
{
    gLiveImages.fetch_sub(1, std::memory_order_relaxed);
}

int32_t GNImage::getLiveImageCount()
{
    return gLiveImages.load(std::memory_order_relaxed);
}

void GNImage::initObject()
{
    GNObject::initObject();
    // The first image installs the handler. The flag stays set when the caches are released by
    // hand, so the handler is not added a second time.
    if (!gExitHandlerInstalled) {
        gExitHandlerInstalled = true;
        GNTask::getCurrentTask()->addExitHandler(&releaseCachesAtExit, nullptr);
    }
}

void GNImage::releaseObjects()
{
    _resourceName.reset();
    _graphicsContext.reset();
    _surface.reset();
    _keyedSurface.reset();
    _colorKey.reset();
    GNObject::releaseObjects();
}

void GNImage::releaseImageCaches()
{
    // Cleared before release: an image going away cannot find itself in a
    // cache being emptied.
    for (GNDictionary** slot : { &gNameCache, &gIdCache, &gManifest }) {
        if (GNDictionary* dictionary = *slot) {
            *slot = nullptr;
            dictionary->release();
        }
    }
    // Lets the next lookup of a built-in image read the list from disk again.
    gManifestRead = false;
}

// --- Images by name, file and number --------------------------------------------------

GNImage* GNImage::getImageNamed(GNString* name)
{
    // The appearance is asked first, so it can replace a resource of the same name. Its image is
    // returned as it is and not entered in the name cache here.
    if (GNImage* image = GNAppearance::getCurrentAppearance()->getImageNamed(name))
        return image;
    return getImageWithResourceName(name);
}

namespace {

// The image of a resource name, from the cache or from a file or block of that
// name; a failure is not cached, so the next request tries again.
GNImage* imageOfResourceName(GNString* name)
{
    if (gNameCache) {
        if (auto* cached = static_cast<GNImage*>(gNameCache->getObjectForKey(name)))
            return cached;
    }
    GNImage* image = madeImage([name](GNImage* made) { made->initWithResourceNamed(name); }, true);
    // The key is a copy when the name is mutable; otherwise a caller changing its string later
    // would change the key inside the dictionary.
    if (image)
        keptDictionary(gNameCache)->setObjectForKey(image, name->copyIfMutable());
    return image;
}

// Whether an image of that name is cached, or a file or block of that name
// exists; asking raises nothing, so nothing is logged.
bool hasImageOfName(GNString* name)
{
    if (gNameCache && gNameCache->getObjectForKey(name))
        return true;
    GNApplication* application = GNApplication::getApplication();
    if (application && application->getResourcePathForTypes(name, GNGetImageFileTypes()))
        return true;
    const void* bytes = nullptr;
    size_t size = 0;
    return PlatformModuleResources::find("QBF", name->getCString(), &bytes, &size);
}

int32_t builtInNumberOfName(GNString* name)
{
    for (const BuiltInName& entry : kBuiltInNames)
        if (name->isEqualToCString(entry.name))
            return entry.resourceId;
    return 0;
}

}  // namespace

GNImage* GNImage::getImageWithResourceName(GNString* name)
{
    if (!name)
        return nullptr;
    // A built-in image's name ("Stereo", "Play", ...) without a file of its
    // own is the image of its number, drawn from the built-in images' list.
    if (int32_t resourceId = builtInNumberOfName(name); resourceId && !hasImageOfName(name)) {
        // This cannot run in a circle: the lookup by number loads a named file through
        // imageOfResourceName(), not through this method. If the number gives no image either, the
        // search by name below runs and logs the failure.
        if (GNImage* image = getImageWithResourceId(resourceId))
            return image;
    }
    return imageOfResourceName(name);
}

GNImage* GNImage::getImageWithContentsOfFile(GNFilePath* path)
{
    return madeImage([path](GNImage* made) { made->initWithContentsOfFilePath(path); }, true);
}

// Gives the colour treated as transparent in a built-in image: white from 1000 up, green for 102
// and for 150 to 999 except 159, and none for the rest. So 151 gets green, 1000 white, and 1 or
// 159 no key.
GNColor* GNImage::getColorKeyForResourceId(int32_t resourceId)
{
    static GNColor* const white = GNColor::createColorWithRGB(1, 1, 1).detach();  // shared for the whole run
    static GNColor* const green = GNColor::createColorWithRGB(0, 1, 0).detach();
    if (resourceId >= 1000)
        return white;
    if ((resourceId >= 150 && resourceId != 159) || resourceId == 102)
        return green;
    return nullptr;
}

GNString* GNImage::getBuiltInNameForResourceId(int32_t resourceId)
{
    for (const BuiltInName& entry : kBuiltInNames)
        if (entry.resourceId == resourceId)
            return str(entry.name);
    return nullptr;
}

GNImage* GNImage::getImageWithResourceId(int32_t resourceId)
{
    return getImageWithResourceIdAndColorKey(resourceId, getColorKeyForResourceId(resourceId));
}

GNImage* GNImage::getImageWithResourceIdAndColorKey(int32_t resourceId, GNColor* colorKey)
{
    // The number alone is the cache key. Once an image is cached, a call with another colour key
    // gets that image with the key it already has.
    GNNumber* number = GNNumber::createWithInt(resourceId);
    if (gIdCache) {
        if (auto* cached = static_cast<GNImage*>(gIdCache->getObjectForKey(number)))
            return cached;
    }
    GNImage* image = nullptr;
    if (GNString* name = getBuiltInNameForResourceId(resourceId)) {
        image = GNAppearance::getCurrentAppearance()->getImageNamed(name);
        // Most built-in numbers have no file of their name: then the list
        // names the number's file, and nothing is missing.
        if (!image && hasImageOfName(name))
            image = imageOfResourceName(name);
    }
    if (!image) {
        // The failure is not logged with its reason here, because the line below reports the
        // number.
        image = madeImage([resourceId, colorKey](GNImage* made) { made->initWithResourceId(resourceId, colorKey); }, false);
        if (!image) {
            GNLog("Cannot load resource with id %i", resourceId);
            return nullptr;
        }
    }
    // An image without an area is returned but not cached, so the next request for the number
    // tries again.
    if (image->_size.width > 0 && image->_size.height > 0) {
        keptDictionary(gIdCache)->setObjectForKey(image, number);
        return image;
    }
    GNLog("Cannot load resource with id %i", resourceId);
    return image;
}

// Also catches what is raised outside madeImage(), such as during the appearance's lookup, so that
// a caller gets null in place of an exception.
GNImage* GNImage::loadImageWithResourceId(int32_t resourceId)
{
    GNImage* image = nullptr;
    GN_DURING
        image = getImageWithResourceId(resourceId);
    GN_HANDLER
        image = nullptr;
    GN_ENDHANDLER
    return image;
}

GNImage* GNImage::getImageWithSize(GNSize size)
{
    return madeImage([size](GNImage* made) { made->initWithSize(size); }, false);
}

void GNImage::initWithResourceNamed(GNString* name)
{
    GN_ASSERT_TEXT(name, "name");
    // Kept before loading, since archives store this name and not the pixels.
    _resourceName = name->copyIfMutable();
    // A file found is loaded; one that cannot be read is an error of the
    // resource of that name.
    auto loadFound = [name](auto load) {
        GN_DURING
            load();
        GN_HANDLER
            GNLog("%s: %s", localException->getName() ? localException->getName()->getCString() : "",
                localException->getReason() ? localException->getReason()->getCString() : "");
            GNException::raiseWithFormat("GNResourceException", "Resource named %@ cannot be loaded", name);
        GN_ENDHANDLER
    };
    GNApplication* application = GNApplication::getApplication();
    if (GNFilePath* path = application ? application->getResourcePathForTypes(name, GNGetImageFileTypes()) : nullptr) {
        loadFound([this, path] { initWithContentsOfFilePath(path); });
        return;
    }
    GNLog("GNImage::initWithResourceNamed() asking the application failed. Trying the old way.");
    // The files of the language folders and the resource folder.
    GNList* candidates = application ? application->getStandardSearchList() : nullptr;
    for (int32_t i = 0; candidates && i < candidates->getCount(); ++i) {
        auto* candidate = static_cast<GNFilePath*>(candidates->getObjectAtIndex(i));
        GNString* posix = candidate->getPosixPath();
        // A path that does not contain the name cannot match below, so it is passed over before
        // its last component is taken apart.
        if (!posix || !posix->containsString(name))
            continue;
        GNString* last = candidate->getLastPathComponent();
        GNString* bare = candidate->getLastPathComponentWithoutExtension();
        // The name may be given with or without its extension: "Play.tiff" and "Play" both find a
        // file Play.tiff. The first match is final; if it cannot be loaded, the exception ends the
        // search instead of moving on to the next candidate.
        if ((last && last->isEqual(name)) || (bare && bare->isEqual(name))) {
            loadFound([this, candidate] { initWithContentsOfFilePath(candidate); });
            return;
        }
    }
    const void* bytes = nullptr;
    size_t size = 0;
    if (PlatformModuleResources::find("QBF", name->getCString(), &bytes, &size)) {
        loadFound([this, bytes, size] { initWithQBFData(bytes, static_cast<int64_t>(size)); });
        return;
    }
    GNException::raiseWithFormat("GNResourceException", "Resource named %@ not found", name);
}

// Takes over pixels that are already complete. The surface must not be null, as its width and
// height become the image's size, and the image is marked as not drawable, so lockFocus() refuses
// it.
void GNImage::becomeDecodedImage(std::shared_ptr<PlatformSurface> surface)
{
    _surface = std::move(surface);
    _keyedSurface.reset();
    _size = GNSize { static_cast<float>(_surface->getWidth()), static_cast<float>(_surface->getHeight()) };
    _isDrawable = false;
    _isOpaque = true;
    auto* record = new GNGraphicsContextPrivate;
    record->image = this;
    _graphicsContext = GNGraphicsContext::createWithPrivate(record);
}

void GNImage::initWithContentsOfFilePath(GNFilePath* path)
{
    if (!path)
        raiseResourceFailure("No file was given to load an image from.");
    GNData* data = GNData::createWithContentsOfFilePath(path);
    if (!data) {
        GNString* posix = path->getPosixPath();
        raiseResourceFailure("The image file " + (posix ? posix->getUTF8String() : std::string()) + " cannot be read.");
    }
    GNFileType* type = path->getFileType();
    // The bytes are used in place while locked, so each way out has to unlock them. The handler
    // does so before it raises the same exception again, and the normal path does so right after
    // the block.
    data->lock();
    std::shared_ptr<PlatformSurface> decoded;
    std::string error;
    bool isQBF = type && type->isEqual(GNGetQBFFileType());
    GN_DURING
        if (isQBF)
            initWithQBFData(data->bytes(), data->getLength());
        else
            decoded = PlatformImageDecoder::decode(data->bytes(), static_cast<size_t>(data->getLength()), &error);
    GN_HANDLER
        data->unlock();
        localException->raise();
    GN_ENDHANDLER
    data->unlock();
    // initWithQBFData() has already set the surface, the size and the graphics context, and
    // nothing was decoded that becomeDecodedImage() could take.
    if (isQBF)
        return;
    if (!decoded) {
        GNString* posix = path->getPosixPath();
        raiseResourceFailure("The image file " + (posix ? posix->getUTF8String() : std::string())
            + " cannot be decoded: " + error + ".");
    }
    becomeDecodedImage(std::move(decoded));
}

void GNImage::initWithQBFData(const void* data, int64_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || length < 8)
        raiseResourceFailure("The QBF data is shorter than its 8-byte header.");
    // The header's numbers are big-endian, and the stored offset is counted from byte 4: a stored
    // 4 means that the pixels start at byte 8. Width and height follow at bytes 4 and 6.
    const uint32_t offset = bigEndian16(bytes + 2) + 4;
    const uint32_t width = bigEndian16(bytes + 4);
    const uint32_t height = bigEndian16(bytes + 6);
    if (width == 0 || height == 0 || width > kMaximumWidth || height > kMaximumHeight)
        raiseResourceFailure("The QBF image's size " + std::to_string(width) + " x " + std::to_string(height)
            + " lies outside 1 x 1 to 10000 x 5000.");
    // Four bytes a pixel after the offset: a 2 x 3 image whose pixels start at byte 8 needs 8 + 4
    // * 2 * 3 = 32 bytes. Longer data is accepted and the rest ignored. The check must come before
    // the rows are read, as the loop below has no bounds check of its own.
    const int64_t needed = int64_t(offset) + 4 * int64_t(width) * int64_t(height);
    if (length < needed)
        raiseResourceFailure("The QBF data holds " + std::to_string(length) + " bytes where its header promises "
            + std::to_string(needed) + ".");
    initOffscreenWithSize(GNSize { static_cast<float>(width), static_cast<float>(height) }, 32, true);
    // Rows are stored bottom to top; pixels as little-endian straight ARGB.
    std::vector<uint32_t> row(width);
    for (uint32_t y = 0; y < height; ++y) {
        // Turns the rows over: with a height of 3, row 0 of the surface comes from stored row 2,
        // and row 2 from stored row 0.
        const uint8_t* stored = bytes + offset + int64_t(height - 1 - y) * width * 4;
        for (uint32_t x = 0; x < width; ++x)
            row[x] = littleEndian32(stored + int64_t(x) * 4);
        _surface->setPixelRow(static_cast<int32_t>(y), row.data());
    }
}

void GNImage::initWithResourceId(int32_t resourceId, GNColor* colorKey)
{
    _isOpaque = true;
    GNFilePath* path = builtInImagePath(resourceId);
    if (!path || !path->isFile()) {
        _size = GNSize { 0, 0 };
        raiseResourceFailure("There is no built-in image " + std::to_string(resourceId) + ".");
    }
    // Loading sets the opacity itself, so the colour key and the opacity that follows from it are
    // set afterwards. With a key the image counts as not opaque.
    initWithContentsOfFilePath(path);
    _colorKey = colorKey;
    _keyedSurface.reset();
    _isOpaque = colorKey == nullptr;
}

// Works only for an image in the number cache; after releaseImageCaches(), or for an image made in
// another way, it logs and returns 0. If several numbers share the image, the first key found is
// returned.
int32_t GNImage::getResourceId()
{
    if (gIdCache) {
        GNList* keys = gIdCache->getKeysForObject(this);
        if (keys && keys->getCount() > 0)
            return static_cast<GNNumber*>(keys->getObjectAtIndex(0))->getIntValue();
    }
    GNString* description = getObjectDescription();
    GNLog("GNImage::getResourceId(): %s was not loaded from a resource.", description ? description->getCString() : "");
    return 0;
}

PlatformSurface* GNImage::getSurface()
{
    return _surface.get();
}

// Makes the surface and clears it. The depth has no effect here; hasAlpha alone decides the kind
// of surface.
void GNImage::initOffscreenWithSize(GNSize size, int32_t, bool hasAlpha)
{
    initOffscreenWithSizeUncleared(size, hasAlpha);
    // No surface was made because the size was refused, so there is nothing to clear.
    if (!_surface)
        return;
    // clearRect() works on the current context, so this image must have the focus first.
    lockFocus();
    clearRect(getBounds());
    unlockFocus();
}

void GNImage::initOffscreenWithSizeUncleared(GNSize size, bool hasAlpha)
{
    _isDrawable = true;
    _isOpaque = !hasAlpha;
    GN_ASSERT_TEXT(size.width > 0, "size.width > 0");
    GN_ASSERT_TEXT(size.height > 0, "size.height > 0");
    if (size.width > kMaximumWidth || size.height > kMaximumHeight) {
        GNFatalError("Cannot create offscreen image. Maybe your displayed objects are too large.");
        return;
    }
    // Fractions are cut off for the pixels but kept in _size: a width of 10.7 makes a surface 10
    // pixels wide. A width of 0.5 passes the assertion above but becomes 0 pixels and is refused
    // below.
    auto width = static_cast<int32_t>(size.width);
    auto height = static_cast<int32_t>(size.height);
    if (width < 1 || height < 1) {
        GNFatalError("Cannot create image of size (%f,%f): Too small.", static_cast<double>(size.width),
            static_cast<double>(size.height));
        return;
    }
    _surface = PlatformSurface::create(width, height, hasAlpha);
    auto* record = new GNGraphicsContextPrivate;
    record->image = this;
    _graphicsContext = GNGraphicsContext::createWithPrivate(record);
    _size = size;
}

void GNImage::initWithSize(GNSize size)
{
    initOffscreenWithSize(size, 32, true);
}

void GNImage::initOpaqueWithSize(GNSize size)
{
    initOffscreenWithSize(size, 24, false);
}

void GNImage::initWithSizeAndClear(GNSize size, int32_t depth, bool hasAlpha)
{
    initOffscreenWithSize(size, depth, hasAlpha);
    lockFocus();
    clearRect(getBounds());
    unlockFocus();
}

// Makes an opaque image from the pixels under a rectangle of whatever has the focus, be it an
// image, a window or a bare surface. The rectangle must cover at least one whole pixel each way.
void GNImage::initWithFocusedRect(GNRect rect)
{
    _isOpaque = true;
    GN_ASSERT_TEXT(static_cast<int32_t>(rect.size.width) > 0, "(int)rect.size.width > 0");
    GN_ASSERT_TEXT(static_cast<int32_t>(rect.size.height) > 0, "(int)rect.size.height > 0");
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNGraphicsContextPrivate* record = context ? context->getPrivate() : nullptr;
    std::shared_ptr<PlatformSurface> source;
    PlatformPixelRect from { static_cast<int32_t>(rect.origin.x), static_cast<int32_t>(rect.origin.y),
        static_cast<int32_t>(rect.size.width), static_cast<int32_t>(rect.size.height) };
    // An image's own pixels are read at the rectangle as given. For a window or surface the
    // context's origin is added first: x 5 with an origin of 100 reads from 105.
    if (record && record->image && record->image->_surface) {
        source = record->image->_surface;
    } else if (record && (record->window || record->surface)) {
        // A window's pixels are its backing store, in window coordinates.
        source = record->surface ? record->surface : PlatformDisplay::getDisplay()->getBackingStore(record->window);
        GNPoint origin = context->getOrigin();
        from.x = static_cast<int32_t>(rect.origin.x + origin.x);
        from.y = static_cast<int32_t>(rect.origin.y + origin.y);
    }
    if (!source) {
        GN_NOT_IMPLEMENTED();
        return;
    }
    // Drawing still pending in the canvas must reach the surface before its pixels are copied.
    if (record->canvas)
        record->canvas->flush();
    // Comes after the source has been found, because clearing the new image moves the focus to it.
    // The shared pointer keeps the source surface alive meanwhile.
    initWithSizeAndClear(rect.size, 24, false);
    PlatformCanvas canvas(_surface);
    canvas.drawSurface(*source, from, { 0, 0, from.width, from.height }, PlatformCompositing::Copy, 1);
}

// Sets the size the image is drawn at, leaving its pixels alone. A stored 0 x 0 means the natural
// size: for a 32 x 32 image, setting 32 x 32 stores 0 x 0, while setting 16 x 16 stores 16 x 16.
void GNImage::setSize(GNSize size)
{
    if (GNEqualPoints(size, _drawnSize))
        return;
    _drawnSize = GNSize { 0, 0 };
    if (!GNEqualPoints(size, _size))
        _drawnSize = size;
}

void GNImage::resetDrawnSize()
{
    _drawnSize = GNSize { 0, 0 };
}

void GNImage::scaleToFit(float maximumWidth, float maximumHeight)
{
    if (_size.width <= maximumWidth && _size.height <= maximumHeight) {
        setSize(GNSize { 0, 0 });
        return;
    }
    // Starts from the natural size and not from the drawn size set before, so repeated calls do
    // not shrink the image step by step.
    setSize(getSizeScaledDownToFit(_size, maximumWidth, maximumHeight));
}

GNSize GNImage::getSizeScaledDownToFit(GNSize size, float maximumWidth, float maximumHeight)
{
    // 0 stands for "fits already". When both sides are too long the smaller ratio wins: 400 x 200
    // in 100 x 100 gives 0.25 and 0.5, so the result is 100 x 50. Sides are cut to whole pixels.
    float factor = 0;
    if (size.width > maximumWidth)
        factor = maximumWidth / size.width;
    if (size.height > maximumHeight) {
        float ratio = maximumHeight / size.height;
        factor = factor == 0 ? ratio : std::min(factor, ratio);
    }
    if (factor == 0)
        return size;
    return GNSize { truncated(size.width * factor), truncated(size.height * factor) };
}

void GNImage::setColorKey(GNColor* color)
{
    // The keyed copy need not be dropped here, as getDrawingSurface() compares the key it was made
    // with.
    _colorKey = color;
}

// Changes what clearRect() fills with and whether getCopyWithDepth() makes a copy with alpha; the
// pixels already there stay as they are.
void GNImage::setOpaque(bool opaque)
{
    _isOpaque = opaque;
}

void GNImage::lockFocus()
{
    // For an image decoded from a file the current context stays what it was, so the caller must
    // not go on drawing as if this image had the focus.
    if (!_isDrawable) {
        GNLog("Cannot lock focus on resource images");
        return;
    }
    // What is drawn now changes the pixels the keyed copy was made of.
    _keyedSurface.reset();
    _graphicsContext->lockFocus();
    // Saved so that unlockFocus() can undo changes to the state made while drawing. Each call
    // needs its matching unlockFocus().
    _graphicsContext->saveGraphicsState();
}

void GNImage::unlockFocus()
{
    if (!_isDrawable) {
        GNLog("Cannot unlock focus on resource images ");
        return;
    }
    // Reverses lockFocus(): the state is restored while the context still has the focus. The keyed
    // copy is dropped again, since it may have been made from half-finished pixels in between.
    _graphicsContext->restoreGraphicsState();
    _graphicsContext->unlockFocus();
    _keyedSurface.reset();
}

void GNImage::clearRect(GNRect rect)
{
    GN_ASSERT_TEXT(rect.size.width >= 0, "rect.size.width >= 0");
    GN_ASSERT_TEXT(rect.size.height >= 0, "rect.size.height >= 0");
    if (!_isDrawable) {
        GNLog("Cannot draw into resource images ");
        return;
    }
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context || !context->getPrivate()->canvas)
        return;
    uint32_t argb;
    // An image with alpha is filled with fully transparent white. An opaque one gets its key
    // colour, which getDrawingSurface() then treats as transparent, or solid white when it has no
    // key.
    if (!_isOpaque)
        argb = 0x00FFFFFFu;
    else if (_colorKey)
        argb = GNColorToARGB(_colorKey);
    else
        argb = 0xFFFFFFFFu;
    context->getPrivate()->canvas->clear(argb);
}

void GNImage::compositeFromRectToPoint(GNRect fromRect, GNPoint point, int32_t operation)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context || !_surface)
        return;
    // Source and destination are brought to whole pixels before any comparison.
    fromRect = GNRect { { truncated(fromRect.origin.x), truncated(fromRect.origin.y) },
        { truncated(fromRect.size.width), truncated(fromRect.size.height) } };
    point = GNPoint { truncated(point.x), truncated(point.y) };
    // The source is cut to the image, but the destination point is not moved along: in a 100 pixel
    // wide image, a source from x -5 with width 10 becomes x 0 with width 5 and is still drawn at
    // the given point.
    GNRect source = GNIntersectionRect(
        GNNormalizeRect(fromRect.origin.x, fromRect.origin.y, fromRect.size.width, fromRect.size.height),
        getBounds());
    if (source.size.width == 0 || source.size.height == 0)
        return;

    GNRect clip = context->getClipRect();
    // Without a clip, an area of the maximum image size stands in for it. It starts at minus the
    // origin, which is the point 0, 0 before the context's origin is added.
    if (GNIsUnsetClipRect(clip)) {
        GNPoint origin = context->getOrigin();
        clip = GNRect { { -origin.x, -origin.y }, { kMaximumWidth, kMaximumHeight } };
    }
    if (!GNIntersectsRect(GNRect { point, source.size }, clip))
        return;

    auto dw = static_cast<int32_t>(source.size.width);
    auto dh = static_cast<int32_t>(source.size.height);
    // A drawn size replaces the destination's width and height separately, and the source is
    // scaled to it: a 32 x 32 image with a drawn size of 16 x 16 covers 16 x 16 pixels. It applies
    // unchanged when just a part of the image is drawn.
    if (_drawnSize.width != 0 && _drawnSize.width != _size.width)
        dw = static_cast<int32_t>(_drawnSize.width);
    if (_drawnSize.height != 0 && _drawnSize.height != _size.height)
        dh = static_cast<int32_t>(_drawnSize.height);

    std::shared_ptr<PlatformSurface> pixels = getDrawingSurface();
    if (!pixels)
        return;
    // Any operation other than copy is drawn as source-over; the two half-alpha operations differ
    // from it by their alpha of 0.5.
    PlatformCompositing compositing
        = operation == GNCompositeCopy ? PlatformCompositing::Copy : PlatformCompositing::SourceOver;
    double alpha = operation == GNCompositeSourceOverHalfAlpha || operation == GNCompositeSourceOverHalfAlpha2 ? 0.5 : 1;
    PlatformPixelRect from { static_cast<int32_t>(source.origin.x), static_cast<int32_t>(source.origin.y),
        static_cast<int32_t>(source.size.width), static_cast<int32_t>(source.size.height) };
    PlatformPixelRect to { static_cast<int32_t>(point.x), static_cast<int32_t>(point.y), dw, dh };
    context->drawPixels(pixels, from, to, compositing, alpha);
}

std::shared_ptr<PlatformSurface> GNImage::getDrawingSurface()
{
    // Without a colour key the surface itself is returned, not a copy.
    if (!_surface || !_colorKey)
        return _surface;
    uint32_t key = GNColorToARGB(_colorKey);
    // The keyed copy is remade when there is none, when the key has changed, or when the surface's
    // change count has moved on. The count covers changes to the pixels that did not go through
    // lockFocus(), which drops the copy itself.
    if (!_keyedSurface || key != _keyedSurfaceKey || _surface->getChangeCount() != _keyedSurfaceChangeCount) {
        _keyedSurface = _surface->createKeyedCopy(key);
        _keyedSurfaceKey = key;
        _keyedSurfaceChangeCount = _surface->getChangeCount();
    }
    return _keyedSurface;
}

void GNImage::compositeToPoint(GNPoint point, int32_t operation)
{
    compositeFromRectToPoint(getBounds(), point, operation);
}

namespace {

PlatformPixelRect pixelRectOf(GNRect rect)
{
    // Origins are rounded down so that they shift the same way on both sides of zero: -0.5 becomes
    // -1, where a plain cast would give 0. Sizes are cut, so 10.9 becomes 10.
    return PlatformPixelRect { static_cast<int32_t>(std::floor(rect.origin.x)), static_cast<int32_t>(std::floor(rect.origin.y)),
        static_cast<int32_t>(rect.size.width), static_cast<int32_t>(rect.size.height) };
}

PlatformCompositing compositingOf(int32_t operation)
{
    return operation == GNCompositeCopy ? PlatformCompositing::Copy : PlatformCompositing::SourceOver;
}

} // namespace

// Scales the source to the destination rectangle. Unlike compositeFromRectToPoint(), it ignores
// the drawn size, does not cut the source to the image and makes no clip test beforehand.
void GNImage::compositeFromRectToRect(GNRect fromRect, GNRect toRect, int32_t operation)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    std::shared_ptr<PlatformSurface> pixels = context ? getDrawingSurface() : nullptr;
    if (!pixels)
        return;
    double alpha = operation == GNCompositeSourceOverHalfAlpha || operation == GNCompositeSourceOverHalfAlpha2 ? 0.5 : 1;
    context->drawPixels(pixels, pixelRectOf(fromRect), pixelRectOf(toRect), compositingOf(operation), alpha);
}

void GNImage::tileFromRectInRect(GNRect fromRect, GNRect toRect, int32_t operation)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    // Tiling goes straight to the canvas, so a context without one draws nothing. No alpha is
    // passed: the half-alpha operations tile like plain source-over.
    PlatformCanvas* canvas = context ? context->getPrivate()->canvas.get() : nullptr;
    std::shared_ptr<PlatformSurface> pixels = canvas ? getDrawingSurface() : nullptr;
    if (!pixels)
        return;
    canvas->tileSurface(*pixels, pixelRectOf(fromRect), pixelRectOf(toRect), compositingOf(operation));
}

void GNImage::drawFromRectToPoint(GNRect fromRect, GNPoint point)
{
    compositeFromRectToPoint(fromRect, point, GNCompositeSourceOver);
}

void GNImage::drawAtPoint(GNPoint point)
{
    compositeFromRectToPoint(getBounds(), point, GNCompositeSourceOver);
}

GNImage* GNImage::getCopyWithDepth(int32_t depth)
{
    // For these depths the image itself is returned, and so it is when making the copy fails. The
    // caller must not assume that drawing into the result leaves this image unchanged.
    if (depth == -2 || depth == -1 || depth == 32)
        return this;
    GNImage* result = this;
    GN_DURING
        GNRef<GNImage> copy = GNImage::allocAndInit();
        copy->initWithSizeAndClear(_size, depth, !_isOpaque);
        copy->lockFocus();
        // The copy has the focus at this point, so this image is drawn into it.
        compositeToPoint(GNPoint { 0, 0 }, GNCompositeSourceOver);
        copy->unlockFocus();
        result = copy.autorelease();
    GN_HANDLER
        result = this;
    GN_ENDHANDLER
    return result;
}

// --- Archives ---------------------------------------------------------------------------

void GNImage::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // Without a resource name there is nothing this format can store, as the pixels themselves are
    // not written.
    if (!_resourceName)
        GN_NOT_IMPLEMENTED();
    // The flag says that a name follows; initWithCoder() reads the two in the same order.
    coder->encodeBool(true);
    coder->encodeObject(_resourceName);
}

void GNImage::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    if (!coder->decodeBool()) {
        // A coder that has failed can also answer false, and that is not a marker from the
        // archive; its failure is left for the coder to report.
        if (!coder->hasFailed())
            GN_NOT_IMPLEMENTED();
        return;
    }
    // The name is read after this object (the root comes first): the image
    // is loaded once the whole graph is read.
    _resourceName = coder->decodeObjectOfClass<GNString>();
}

void GNImage::awakeFromUnarchiver(GNObject* unarchiver)
{
    GNObject::awakeFromUnarchiver(unarchiver);
    // Runs when the name has been decoded. An image that has its pixels already is not loaded a
    // second time.
    if (_resourceName && !_surface)
        loadNamedForDecoding(_resourceName);
}

bool GNImage::supportsKeyValueCoding()
{
    return true;
}

void GNImage::encodeWithKeyValueCoder(GNCoder* coder)
{
    // An image without a name is left to the superclass. The missing key sends
    // initWithKeyValueCoder() down the same path when reading.
    if (_resourceName)
        coder->encodeObjectForKey(_resourceName, str("resourceName"));
    else
        GNObject::encodeWithKeyValueCoder(coder);
}

void GNImage::initWithKeyValueCoder(GNCoder* coder)
{
    if (!coder->hasObjectForKey(str("resourceName"))) {
        GNObject::initWithKeyValueCoder(coder);
        return;
    }
    // Here the image is loaded at once, not after the whole graph is read. A value of another type
    // is reported through the coder, and the image stays without pixels.
    if (auto* name = dynamic_cast<GNString*>(coder->decodeObjectForKey(str("resourceName"))))
        loadNamedForDecoding(name);
    else
        coder->setErrorMessage(str("The image's resource name is not a string."));
}

void GNImage::loadNamedForDecoding(GNString* name)
{
    // A document keeps its other contents when an image it names is missing
    // from this program: the image stays empty under its name.
    GNRef<GNString> kept(name);  // the name may be this image's own
    GN_DURING
        initWithResourceNamed(name);
    GN_HANDLER
        localException->logDescription();
        // Keeps the name of an image that could not be loaded, so that writing the document again
        // still stores the reference.
        _resourceName = name->copyIfMutable();
    GN_ENDHANDLER
}

GNString* GNImage::getObjectDescription()
{
    // Shows the natural size without decimals, not the drawn size: "GNImage (32 x 16)".
    return GNString::createWithFormat("GNImage (%0.0f x %0.0f)", static_cast<double>(_size.width),
        static_cast<double>(_size.height));
}
