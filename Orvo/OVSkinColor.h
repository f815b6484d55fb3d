#pragma once

class GNColor;

// The named colour of the current bitmap skin ("lineColor",
// "editorGidColor", "cycleRangeColor", ...); a look without it gives the
// fallback grey. Not owned. User-interface thread only.
GNColor* OVGetSkinColor(const char* name, float fallbackGrey = 0.5f);
