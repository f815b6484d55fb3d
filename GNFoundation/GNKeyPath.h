#pragma once

#include "GNFoundation/GNString.h"

#include <cstring>
#include <string>
#include <vector>

// Key paths join keys with "."; class descriptions and key-value coding both
// take them apart the same way.

// The components of a key path, split at "."; empty components are kept.
inline std::vector<std::string> GNKeyPathComponents(GNString* keyPath)
{
    std::vector<std::string> components;
    std::string text = keyPath ? keyPath->getCString() : "";
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        components.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return components;
}

inline bool GNKeyPathHasComponents(GNString* keyPath)
{
    return keyPath && strchr(keyPath->getCString(), '.') != nullptr;
}
