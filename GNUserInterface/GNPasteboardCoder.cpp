/*
 * Archives a list of objects into data and reads it back, keeping the extra class names that
 * reading admits in one list shared by the whole process. Reading takes data from the pasteboard's
 * source to a fresh unarchiver, which gets the allow-list before it sees the data. A program must
 * therefore add its class names before the first read that needs them.
 */
#include "GNUserInterface/GNPasteboardCoder.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformDataObject.h"

#include <string>
#include <vector>

GN_DEFINE_CLASS(GNPasteboardCoder, GNObject) { }

namespace {

// Besides the value classes every coder admits.
std::vector<std::string>& pasteboardClassnames()
{
    // Allocated once and not freed, so the names remain usable while other static objects are
    // destroyed at exit.
    static auto* names = new std::vector<std::string> { "GNFilePath" };
    return *names;
}

} // namespace

void GNPasteboardCoder::allowClassnameForPasteboards(const char* className)
{
    GN_ASSERT_TEXT(className, "className");
    pasteboardClassnames().emplace_back(className);
}

void GNPasteboardCoder::allowPasteboardClassnames(GNCoder* coder)
{
    for (const std::string& name : pasteboardClassnames())
        coder->allowClassnameAndSubclasses(name.c_str());
    coder->setRootClassname("GNList");
}

GNData* GNPasteboardCoder::encodeObjects(GNList* objects)
{
    GN_ASSERT_TEXT(objects, "o");
    return GNArchiver::create()->getDataForRootObject(objects);
}

GNList* GNPasteboardCoder::decodeObjects(GNData* data)
{
    GN_ASSERT_TEXT(data, "d");
    GNUnarchiver* unarchiver = GNUnarchiver::create();
    allowPasteboardClassnames(unarchiver);
    GNObject* root = nullptr;
    // A reader that raises on the data gives null, the same answer as a root that is no list, so
    // callers have one failure to check.
    GN_DURING
        root = unarchiver->getRootObjectForData(data);
    GN_HANDLER
        root = nullptr;
    GN_ENDHANDLER
    return dynamic_cast<GNList*>(root);
}

void GNPasteboardCoder::writeObjects(GNList* objects, GNPasteboard* pasteboard, GNString* type)
{
    GN_ASSERT_TEXT(objects, "list");
    if (!pasteboard || !pasteboard->getOutgoingDataObject() || !type)
        return;
    GNData* data = encodeObjects(objects);
    uint32_t format = GNWindowsGetClipboardFormatForType(type);
    if (data && format)
        pasteboard->getOutgoingDataObject()->setData(format, GNWindowsGetBytesOfData(data));
}

GNList* GNPasteboardCoder::readObjects(GNPasteboard* pasteboard, GNString* type)
{
    if (!pasteboard || !type)
        return nullptr;
    // The shared pointer keeps the source alive while its data is fetched.
    std::shared_ptr<PlatformDataObject> source = pasteboard->getReadSource();
    GNData* data = source ? GNWindowsGetDataForType(source.get(), type) : nullptr;
    return data ? GNPasteboardCoder::decodeObjects(data) : nullptr;
}
