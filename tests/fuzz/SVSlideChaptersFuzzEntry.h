#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as a slide show's "Chapters.txt" over three pictures:
// every chapter found names one of them. Hostile text gives fewer chapters,
// never a crash. Answers whether a chapter came out.
bool SVSlideChaptersFuzzEntry(const uint8_t* data, size_t size);
