#pragma once

#include <string>

class PlatformSurface;

// The folder "data" beside a test source file (pass __FILE__).
std::string testDataFolder(const char* sourceFile);

// Compares a drawn surface with a golden PNG. Geometry is strict: a pixel
// may differ from the golden one by at most 2 in each channel, except where
// the golden pixel lies on an edge (a neighbour differs from it), where one
// level of anti-aliasing may differ, up to 64. Answers an empty string on a
// match, else what differs; the drawn picture is then written beside the
// test program as "<name>.actual.png". With GN_UPDATE_GOLDEN=1 the drawn
// picture becomes the golden one.
std::string compareWithGolden(PlatformSurface& surface, const std::string& folder, const std::string& name);
