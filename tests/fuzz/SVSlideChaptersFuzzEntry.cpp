/*
 * Parses the input as chapter text against a fixed list of three picture paths, then checks the
 * resulting dictionary, whose values are indexes into that list. One picture lies in a subfolder,
 * so names with a folder part can be tried as well.
 */
#include "tests/fuzz/SVSlideChaptersFuzzEntry.h"

#include "Common/UserInterface/SVPictureViewer.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <algorithm>

bool SVSlideChaptersFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNList* pictures = GNList::create();
    for (const char* path : { "/slides/01.png", "/slides/02.png", "/slides/sub/03.png" })
        pictures->addObject(GNFilePath::createWithPosixPath(GNString::createWithCString(path)));
    // The viewer reads no more than this of the file.
    const size_t length = std::min(size, static_cast<size_t>(SVPictureViewer::kMaximumChaptersBytes));
    GNData* bytes = GNData::createWithBytes(data, static_cast<int64_t>(length));
    // Filled in by createChapters and used as the upper bound for the number of chapters.
    int32_t lines = 0;
    GNDictionary* chapters = SVPictureViewer::createChapters(bytes, pictures, &lines);
    GN_ASSERT_TEXT(chapters && chapters->getCount() <= lines, "a chapter per line at most");
    GNList* keys = chapters->getKeys();
    for (int32_t i = 0; keys && i < keys->getCount(); ++i) {
        // A value that is missing or no number becomes null here and fails the assertion below, as
        // does an index outside 0 to 2.
        auto* index = dynamic_cast<GNNumber*>(chapters->getObjectForKey(keys->getObjectAtIndex(i)));
        GN_ASSERT_TEXT(index && index->getIntValue() >= 0 && index->getIntValue() < 3, "chapters name pictures");
    }
    return chapters->getCount() > 0;
}
