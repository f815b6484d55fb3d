#pragma once

// What the tests of documents saved as files share: texts, paths and bytes
// in the framework's types, and an undo step that changes nothing, so that
// a document has something to undo (one test program includes it once).
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNString.h"

#include <filesystem>
#include <string>

class UndoStep : public GNObject {
    GN_DECLARE_CLASS(UndoStep)
public:
    void touch() { }
};

GN_DEFINE_CLASS(UndoStep, GNObject)
{
    declaration.method("touch", &UndoStep::touch);
}

inline GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

inline GNFilePath* pathOf(const std::filesystem::path& path)
{
    return GNFilePath::createWithPosixPath(str(path.c_str()));
}

inline std::string bytesOf(GNData* data)
{
    return data ? std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength())) : "";
}
