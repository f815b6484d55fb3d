#pragma once

#include "GNFoundation/GNFormatArgument.h"

#include <cstddef>
#include <string>
#include <vector>

class GNObject;

enum class GNFormatStatus {
    Ok,
    EndsInsideConversion,  // the format ends after a "%" before its conversion character
    RefusedConversion,     // "%n", a "*" width or precision, or "%@" where objects are not allowed
    ArgumentMismatch,      // the argument's kind does not fit the conversion
    MissingArgument,       // more conversions than arguments
};

// Where the engine puts its output.
template <typename CharT>
class GNFormatSink {
public:
    virtual ~GNFormatSink() = default;
    // A run of the format itself, copied unchanged.
    virtual void appendFormatText(const CharT* text, size_t length) = 0;
    // Text produced by one conversion, as Windows Latin 1 bytes.
    virtual void appendConvertedBytes(const char* bytes, size_t length) = 0;
    // The argument of "%@" (may be null).
    virtual void appendObject(GNObject* object) = 0;
};

// The printf-like language with "%@" for objects. Runs of the format are
// handed over unchanged; each conversion is checked against its argument's
// kind and formatted with the C library in the C locale's rules. On an error
// the output so far stays in the sink and the status tells what went wrong.
template <typename CharT>
GNFormatStatus GNFormatEngineRun(const CharT* format, size_t formatLength, const GNFormatArgument* arguments,
    size_t argumentCount, GNFormatSink<CharT>& sink, bool objectsAllowed);

// Formats one conversion. `directive` runs from the "%" to the conversion
// character inclusive (8-bit); answers the byte count written into `buffer`
// (at most bufferSize - 1, NUL-terminated), or -1 with `status` set.
int GNFormatOneConversion(const char* directive, size_t directiveLength, const GNFormatArgument& argument,
    char* buffer, size_t bufferSize, GNFormatStatus* status);

const char* GNFormatStatusDescription(GNFormatStatus status);

// The conversions a format reads, in order, each from its "%" to its
// conversion character ("%-8s", "%0.2f", "%lld", "%@"), as the engine reads
// them; "%%" reads no argument and is left out. A format that ends inside a
// conversion gives that unfinished directive last. Two formats with the same
// list read the same arguments the same way.
template <typename CharT>
std::vector<std::string> GNFormatEngineListDirectives(const CharT* format, size_t formatLength);
