#pragma once

#include <cstddef>
#include <cstdint>

// Feeds a script: the bytes are read by the action queue as its property
// list, and every action it holds goes to the engine application's batch
// commands, on an application that records what would open documents,
// windows or alerts instead of doing it. Paths of the script are kept inside
// a scratch folder. A command either succeeds or raises
// "ScriptingException"; anything else raises
// "GNInternalInconsistencyException". Answers whether the queue read the
// script.
bool SVScriptCommandsFuzzEntry(const uint8_t* data, size_t size);
