/*
 * Copies a string to the clipboard's data object and makes a string again from what a data object
 * offers. Writing sets the same text twice on the pasteboard's outgoing data object, in UTF-16 and
 * in Latin 1. Reading asks the pasteboard's read source for one block and cuts it at the first
 * terminator. Both ways do nothing when the pasteboard has no such object.
 */
#include "GNUserInterface/GNStringPasteboardCoder.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDataObject.h"

#include <cstring>
#include <vector>

GN_DEFINE_CLASS(GNStringPasteboardCoder, GNPasteboardCoder) { }

GNData* GNStringPasteboardCoder::encodeObjects(GNList* objects)
{
    GN_ASSERT_TEXT(objects, "o");
    return nullptr;
}

GNList* GNStringPasteboardCoder::decodeObjects(GNData* data)
{
    GN_ASSERT_TEXT(data, "d");
    return nullptr;
}

void GNStringPasteboardCoder::writeObjects(GNList* objects, GNPasteboard* pasteboard, GNString*)
{
    auto* string = objects && objects->getCount() ? dynamic_cast<GNString*>(objects->getObjectAtIndex(0)) : nullptr;
    if (!string || !pasteboard || !pasteboard->getOutgoingDataObject())
        return;
    const std::shared_ptr<PlatformDataObject>& outgoing = pasteboard->getOutgoingDataObject();
    outgoing->setData(PlatformClipboardFormatUnicodeText,
        GNWindowsGetBytesOfData(string->getDataInEncoding(GNStringEncodingUnicode)));
    outgoing->setData(PlatformClipboardFormatText,
        GNWindowsGetBytesOfData(string->getDataInEncoding(GNStringEncodingWindowsLatin1)));
}

GNList* GNStringPasteboardCoder::readObjects(GNPasteboard* pasteboard, GNString*)
{
    std::shared_ptr<PlatformDataObject> source = pasteboard ? pasteboard->getReadSource() : nullptr;
    if (!source)
        return nullptr;
    std::vector<uint8_t> block;
    GNString* string = nullptr;
    // UTF-16 goes first because Latin 1 cannot hold every character; the second block is asked for
    // only when the first is not there.
    if (source->getData(PlatformClipboardFormatUnicodeText, &block)) {
        std::vector<char16_t> units;
        // An odd last byte is left out, so 5 bytes give two units. The copy avoids reading a
        // char16_t through a byte pointer.
        for (size_t i = 0; i + 1 < block.size(); i += 2) {
            char16_t unit;
            std::memcpy(&unit, &block[i], sizeof unit);
            if (unit == 0)
                break;
            units.push_back(unit);
        }
        string = GNString::createWithCharacters(units.data(), static_cast<int32_t>(units.size()));
    } else if (source->getData(PlatformClipboardFormatText, &block)) {
        size_t length = 0;
        // The block's size ends the search too, so text without a 0 byte is taken whole.
        while (length < block.size() && block[length] != 0)
            ++length;
        string = GNString::createWithBytesAndEncoding(block.data(), static_cast<int32_t>(length),
            GNStringEncodingWindowsLatin1);
    }
    return string ? GNList::createWithObjects(string) : nullptr;
}
