#pragma once

class GNColor;

// The named colour of the current bitmap skin ("lineColor",
// "editorGidColor", "cycleRangeColor", ...); a look without it gives the
// fallback colour. Not owned. User-interface thread only.
GNColor* OVGetSkinColor(const char* name, float red, float green, float blue);
// The same with a grey fallback.
inline GNColor* OVGetSkinColor(const char* name, float fallbackGrey = 0.5f)
{
    return OVGetSkinColor(name, fallbackGrey, fallbackGrey, fallbackGrey);
}
