/*
 * Carries file paths between pasteboards and the platform's file-list format. Writing collects the
 * POSIX text of the paths into one file-list block on the outgoing data object; reading fetches
 * such a block from the read source and builds a path object from each usable name, in order. Both
 * talk to the pasteboard's data objects directly, so the encode and decode pair carries nothing.
 */
#include "GNUserInterface/GNFilePathPasteboardCoder.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNPasteboard.h"
#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDataObject.h"

#include <algorithm>
#include <string>
#include <vector>

GN_DEFINE_CLASS(GNFilePathPasteboardCoder, GNPasteboardCoder) { }

GNData* GNFilePathPasteboardCoder::encodeObjects(GNList* objects)
{
    GN_ASSERT_TEXT(objects, "o");
    return nullptr;
}

GNList* GNFilePathPasteboardCoder::decodeObjects(GNData* data)
{
    GN_ASSERT_TEXT(data, "d");
    return nullptr;
}

void GNFilePathPasteboardCoder::writeObjects(GNList* objects, GNPasteboard* pasteboard, GNString*)
{
    if (!objects || !pasteboard || !pasteboard->getOutgoingDataObject())
        return;
    std::vector<std::string> paths;
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        auto* path = dynamic_cast<GNFilePath*>(objects->getObjectAtIndex(i));
        // Null entries, objects of other classes and paths without POSIX text are skipped, so the
        // block can hold fewer names than the list.
        if (GNString* posix = path ? path->getPosixPath() : nullptr)
            paths.push_back(posix->getUTF8String());
    }
    if (!paths.empty())
        pasteboard->getOutgoingDataObject()->setData(PlatformClipboardFormatFileList,
            PlatformClipboard::makeFileListBlock(paths));
}

GNList* GNFilePathPasteboardCoder::readObjects(GNPasteboard* pasteboard, GNString*)
{
    std::shared_ptr<PlatformDataObject> source = pasteboard ? pasteboard->getReadSource() : nullptr;
    std::vector<uint8_t> block;
    if (!source || !source->getData(PlatformClipboardFormatFileList, &block))
        return nullptr;
    GNList* result = nullptr;
    for (std::string name : PlatformClipboard::readFileListBlock(block)) {
        // Path objects are built from '/' text: "C:\a\b.wav" becomes "C:/a/b.wav".
        std::replace(name.begin(), name.end(), '\\', '/');
        GNString* text = GNString::createWithBytesAndEncoding(name.data(), static_cast<int32_t>(name.size()),
            GNStringEncodingUTF8);
        // A name that is not UTF-8 cannot be read.
        GNFilePath* path = text && text->getLength() ? GNFilePath::createWithPosixPath(text) : nullptr;
        if (!path)
            continue;
        // Made at the first usable path, so a block without one answers null, not an empty list.
        if (!result)
            result = GNList::create();
        result->addObject(path);
    }
    return result;
}
