/*
 * Archives the list by key and value, and reads it back under the allow-list the base class puts
 * on its own reader.
 */
#include "GNUserInterface/GNPasteboardKeyCoder.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"

GN_DEFINE_CLASS(GNPasteboardKeyCoder, GNPasteboardCoder) { }

GNData* GNPasteboardKeyCoder::encodeObjects(GNList* objects)
{
    GN_ASSERT_TEXT(objects, "o");
    return GNKeyValueArchiver::create()->getDataForRootObject(objects);
}

GNList* GNPasteboardKeyCoder::decodeObjects(GNData* data)
{
    GN_ASSERT_TEXT(data, "d");
    GNKeyValueUnarchiver* unarchiver = GNKeyValueUnarchiver::create();
    // Must come before the read, since the objects are created during it.
    allowPasteboardClassnames(unarchiver);
    return dynamic_cast<GNList*>(unarchiver->getRootObjectForData(data));
}
