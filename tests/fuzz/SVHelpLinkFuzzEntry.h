#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as a help page's link: its action name and parameters,
// every parameter read as a link number, then the link performed without an
// editor to act on. Hostile links give an action or none, numbers that are
// finite or none, and never crash. Answers whether an action came out.
bool SVHelpLinkFuzzEntry(const uint8_t* data, size_t size);
