/*
 * Walks a printf-like format once from left to right, passing literal runs to a sink unchanged and
 * turning each directive into bytes. GNFormatEngineRun cuts out a directive and takes the next
 * argument; GNFormatOneConversion checks that argument's kind, rebuilds the directive without its
 * length modifiers and lets snprintf write into a stack buffer, except that plain decimals are
 * written directly. GNFormatEngineListDirectives splits a format at the same ending characters but
 * needs no arguments. Nothing is kept between calls; only the thread's locale is switched, for the
 * length of one floating conversion.
 */
#include "GNFoundation/GNFormatEngine.h"

#include "GNFoundation/GNRuntime.h"
#include "Platform/PlatformSignalSafeText.h"

#include <cstdio>
#include <cstring>

namespace {

// Room for one conversion's output with its zero byte: "%5000d" yields 4095 bytes and the rest is
// cut.
constexpr size_t kConversionBufferSize = 4096;
// Counts the "%" and the conversion character. GNFormatEngineRun refuses a directive whose stored
// length reaches this, so the longest one formatted has 63 characters.
constexpr size_t kMaxDirective = 64;

// strchr also finds the terminating zero of its set, so a zero character has to be ruled out
// first.
bool isIntegerConversion(char c) { return c && strchr("diuoxX", c); }
bool isFloatingConversion(char c) { return c && strchr("eEfgG", c); }
bool isSignedConversion(char c) { return c == 'd' || c == 'i'; }

// Keeps the flags, width and precision of a directive and drops its length
// modifiers: the argument's own kind decides the C type handed to snprintf.
bool buildCleanDirective(const char* directive, size_t length, const char* lengthModifier, char* out,
    size_t outSize)
{
    size_t used = 0;
    auto put = [&](char c) {
        // One byte stays back for the zero that ends the rebuilt directive.
        if (used + 1 >= outSize)
            return false;
        out[used++] = c;
        return true;
    };
    if (!put('%'))
        return false;
    // Starts after the "%" and stops before the conversion. Whatever is not a flag, digit or point
    // is dropped, so "%-8hx" with the modifier "ll" becomes "%-8llx".
    for (size_t i = 1; i + 1 < length; ++i) {
        char c = directive[i];
        if (strchr("-+ #0123456789.", c) && !put(c))
            return false;
    }
    for (const char* m = lengthModifier; *m; ++m)
        if (!put(*m))
            return false;
    if (!put(directive[length - 1]))
        return false;
    out[used] = 0;
    return true;
}

bool isIntegerKind(GNFormatArgument::Kind kind)
{
    return kind == GNFormatArgument::Kind::SignedInteger || kind == GNFormatArgument::Kind::UnsignedInteger;
}

// The argument's value at its own width, widened as the conversion reads it.
unsigned long long unsignedValue(const GNFormatArgument& argument)
{
    // A 32-bit -1 is stored sign-extended to 64 bits; the mask brings it back to 0xFFFFFFFF, so
    // "%x" prints eight digits and "%u" prints 4294967295. A 64-bit value skips the mask, since
    // shifting by the full width is undefined.
    uint64_t raw = static_cast<uint64_t>(argument.getInteger());
    int bits = argument.getBits();
    if (bits > 0 && bits < 64)
        raw &= (uint64_t(1) << bits) - 1;
    return raw;
}

long long signedValue(const GNFormatArgument& argument)
{
    // Signed arguments were sign-extended when stored and can be used as they are. An unsigned
    // 32-bit 4294967295 keeps its value under "%d" and does not turn into -1.
    if (argument.getKind() == GNFormatArgument::Kind::SignedInteger)
        return argument.getInteger();
    return static_cast<long long>(unsignedValue(argument));
}

// A directive that is "%", length modifiers at most, and the conversion: it
// asks for the plain value.
bool isPlainDirective(const char* directive, size_t length)
{
    // "%d" and "%lld" are plain. "%5d", "%+d" and "%.3d" are not, because padding, signs and
    // precision are left to snprintf.
    for (size_t i = 1; i + 1 < length; ++i)
        if (!strchr("hljztqL", directive[i]))
            return false;
    return true;
}

// Writes a plain decimal conversion as snprintf would (the full length
// answered, the text cut to the buffer), without its cost of setting up a
// stream for every number: log lines are mostly such numbers.
int formatPlainDecimal(unsigned long long magnitude, bool negative, char* buffer, size_t bufferSize)
{
    char text[PlatformSignalSafeText::kMaxDecimalLength];
    size_t length = PlatformSignalSafeText::formatDecimal(magnitude, negative, text);
    // Five digits into a buffer of four bytes leave three digits and the zero byte, yet 5 is
    // answered; the caller sees from this that the text was cut. A buffer size of zero writes
    // nothing.
    if (bufferSize > 0) {
        size_t kept = length < bufferSize ? length : bufferSize - 1;
        memcpy(buffer, text, kept);
        buffer[kept] = 0;
    }
    return static_cast<int>(length);
}

} // namespace

const char* GNFormatStatusDescription(GNFormatStatus status)
{
    switch (status) {
    case GNFormatStatus::Ok: return "ok";
    case GNFormatStatus::EndsInsideConversion: return "the format ends inside a conversion";
    case GNFormatStatus::RefusedConversion: return "the format holds a conversion that is not allowed";
    case GNFormatStatus::ArgumentMismatch: return "an argument does not fit its conversion";
    case GNFormatStatus::MissingArgument: return "the format has more conversions than arguments";
    }
    // Reached only by a value outside the enumeration. Each answer is a constant text that needs
    // no freeing.
    return "unknown";
}

// Each branch first matches the argument's kind to the conversion and only then reads the value,
// because the argument keeps its value in a union. The directive needs at least its conversion
// character and the buffer at least one byte, as both lengths are used less one.
int GNFormatOneConversion(const char* directive, size_t length, const GNFormatArgument& argument, char* buffer,
    size_t bufferSize, GNFormatStatus* status)
{
    // The extra four bytes take the "ll" that integer conversions gain and the terminating zero,
    // even for a directive of kMaxDirective characters.
    char clean[kMaxDirective + 4];
    char conversion = directive[length - 1];
    GNFormatArgument::Kind kind = argument.getKind();
    int written = -1;
    *status = GNFormatStatus::Ok;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (conversion == 'c') {
        if (!isIntegerKind(kind) || !buildCleanDirective(directive, length, "", clean, sizeof clean)) {
            *status = GNFormatStatus::ArgumentMismatch;
            return -1;
        }
        // Only the low eight bits count: 0x141 prints "A". A zero value gives one zero byte, which
        // is part of the answered length.
        written = snprintf(buffer, bufferSize, clean, static_cast<int>(static_cast<signed char>(argument.getInteger())));
    } else if (isIntegerConversion(conversion)) {
        // The value is handed to snprintf as a long long whatever its original width, so "ll" must
        // replace the format's own modifier or the two would disagree.
        if (!isIntegerKind(kind) || !buildCleanDirective(directive, length, "ll", clean, sizeof clean)) {
            *status = GNFormatStatus::ArgumentMismatch;
            return -1;
        }
        if ((conversion == 'd' || conversion == 'i' || conversion == 'u') && isPlainDirective(directive, length)) {
            if (isSignedConversion(conversion)) {
                long long value = signedValue(argument);
                // The magnitude of the most negative value too.
                unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                         : static_cast<unsigned long long>(value);
                written = formatPlainDecimal(magnitude, value < 0, buffer, bufferSize);
            } else {
                written = formatPlainDecimal(unsignedValue(argument), false, buffer, bufferSize);
            }
        } else if (isSignedConversion(conversion))
            written = snprintf(buffer, bufferSize, clean, signedValue(argument));
        else
            written = snprintf(buffer, bufferSize, clean, unsignedValue(argument));
    } else if (isFloatingConversion(conversion)) {
        // An integer is refused here, not converted: "%f" with 3 is a mismatch, with 3.0 it
        // prints.
        if (kind != GNFormatArgument::Kind::Floating
            || !buildCleanDirective(directive, length, "", clean, sizeof clean)) {
            *status = GNFormatStatus::ArgumentMismatch;
            return -1;
        }
        // Numbers print with a decimal point whatever locale the process has.
        locale_t previous = uselocale(GNGetCLocale());
        written = snprintf(buffer, bufferSize, clean, argument.getFloating());
        // uselocale acts on the calling thread, so the former locale must come back before this
        // thread formats anything else.
        uselocale(previous);
    } else if (conversion == 's') {
        if ((kind != GNFormatArgument::Kind::CString && kind != GNFormatArgument::Kind::Null)
            || !buildCleanDirective(directive, length, "", clean, sizeof clean)) {
            *status = GNFormatStatus::ArgumentMismatch;
            return -1;
        }
        const char* text = argument.getCString();
        written = snprintf(buffer, bufferSize, clean, kind == GNFormatArgument::Kind::Null ? "(null)" : text);
    } else if (conversion == 'p') {
        // Objects, C strings and other pointers print their address, and a null argument a null
        // pointer; numbers are refused.
        if ((isIntegerKind(kind) || kind == GNFormatArgument::Kind::Floating)
            || !buildCleanDirective(directive, length, "", clean, sizeof clean)) {
            *status = GNFormatStatus::ArgumentMismatch;
            return -1;
        }
        written = snprintf(buffer, bufferSize, clean, argument.getPointer());
    } else {
        *status = GNFormatStatus::ArgumentMismatch;
        return -1;
    }
#pragma GCC diagnostic pop
    // snprintf answers a negative count when it cannot format; callers get this as a mismatch too.
    if (written < 0) {
        *status = GNFormatStatus::ArgumentMismatch;
        return -1;
    }
    // A longer result is cut at the buffer's end.
    if (static_cast<size_t>(written) >= bufferSize)
        written = static_cast<int>(bufferSize - 1);
    return written;
}

namespace {

// The character that ends a directive: an argument's conversion, "%%", or one
// the engine refuses.
bool endsDirective(char c)
{
    // GNFormatEngineRun acts on this same set of characters. A conversion added to one must be
    // added to the other, or listing and running would split a format at different places.
    return c == '%' || c == '@' || c == 'n' || c == '*' || c == 'c' || isIntegerConversion(c)
        || isFloatingConversion(c) || c == 's' || c == 'p';
}

// A zero or non-ASCII unit becomes "?", which is neither a flag nor a conversion, so it can't end
// a directive by accident.
template <typename CharT>
char asciiOf(CharT unit)
{
    return (unit > 0 && unit < 128) ? static_cast<char>(unit) : '?';
}

} // namespace

// "%-8s of %d%%" gives "%-8s" and "%d". A "*" ends its directive at once, so "%*d" is listed as
// "%*" and the "d" counts as literal text.
template <typename CharT>
std::vector<std::string> GNFormatEngineListDirectives(const CharT* format, size_t formatLength)
{
    std::vector<std::string> directives;
    size_t position = 0;
    while (position < formatLength) {
        if (format[position++] != '%')
            continue;
        std::string directive = "%";
        while (position < formatLength) {
            char c = asciiOf(format[position++]);
            directive += c;
            if (endsDirective(c))
                break;
        }
        if (directive != "%%")
            directives.push_back(directive);
    }
    return directives;
}

// The template bodies are in this file and callers see only the declarations, so another character
// type needs its own instantiation here to link.
template std::vector<std::string> GNFormatEngineListDirectives<char>(const char*, size_t);
template std::vector<std::string> GNFormatEngineListDirectives<char16_t>(const char16_t*, size_t);

// Arguments are taken strictly in order, one for each conversion other than "%%". Arguments left
// over at the end are ignored, and the first error returns at once.
template <typename CharT>
GNFormatStatus GNFormatEngineRun(const CharT* format, size_t formatLength, const GNFormatArgument* arguments,
    size_t argumentCount, GNFormatSink<CharT>& sink, bool objectsAllowed)
{
    size_t position = 0;
    size_t nextArgument = 0;
    // Each conversion overwrites this buffer, so a sink has to take the bytes before
    // appendConvertedBytes returns.
    char buffer[kConversionBufferSize];

    while (position < formatLength) {
        size_t percent = position;
        while (percent < formatLength && format[percent] != '%')
            ++percent;
        // Neighbouring directives have no text between them; the sink is not called for such an
        // empty run.
        if (percent > position)
            sink.appendFormatText(format + position, percent - position);
        if (percent >= formatLength)
            return GNFormatStatus::Ok;

        // Read the directive up to its conversion character.
        char directive[kMaxDirective + 1];
        size_t directiveLength = 0;
        directive[directiveLength++] = '%';
        size_t scan = percent + 1;
        bool done = false;
        while (!done) {
            // A lone "%" at the end, as in "100%", arrives here after its literal text has gone to
            // the sink.
            if (scan >= formatLength)
                return GNFormatStatus::EndsInsideConversion;
            CharT unit = format[scan++];
            char c = (unit > 0 && unit < 128) ? static_cast<char>(unit) : '?';
            // Characters past the limit are not stored, but the scan goes on to the conversion,
            // where the full length causes the refusal.
            if (directiveLength < kMaxDirective)
                directive[directiveLength++] = c;
            if (c == '%') {
                sink.appendConvertedBytes("%", 1);
                done = true;
            } else if (c == '@') {
                // Only the object itself reaches the sink: flags or a width written before the "@"
                // have no effect.
                if (!objectsAllowed)
                    return GNFormatStatus::RefusedConversion;
                if (nextArgument >= argumentCount)
                    return GNFormatStatus::MissingArgument;
                const GNFormatArgument& argument = arguments[nextArgument++];
                if (argument.getKind() == GNFormatArgument::Kind::Null)
                    sink.appendObject(nullptr);
                else if (argument.getKind() == GNFormatArgument::Kind::Object)
                    sink.appendObject(argument.getObject());
                else
                    return GNFormatStatus::ArgumentMismatch;
                done = true;
            } else if (c == 'n' || c == '*') {
                // "%n" would make printf store through a pointer argument, and "*" would take its
                // width from an argument of its own, which breaks the rule of one argument for
                // each conversion.
                return GNFormatStatus::RefusedConversion;
            } else if (c == 'c' || isIntegerConversion(c) || isFloatingConversion(c) || c == 's' || c == 'p') {
                if (nextArgument >= argumentCount)
                    return GNFormatStatus::MissingArgument;
                if (directiveLength >= kMaxDirective)
                    return GNFormatStatus::RefusedConversion;
                GNFormatStatus status;
                int written = GNFormatOneConversion(directive, directiveLength, arguments[nextArgument++],
                    buffer, sizeof buffer, &status);
                // Zero is a good result, as for "%s" with an empty text; only a negative count
                // means failure, with the reason in status.
                if (written < 0)
                    return status;
                sink.appendConvertedBytes(buffer, static_cast<size_t>(written));
                done = true;
            }
            // Anything else belongs to the directive: flags, width,
            // precision and length modifiers.
        }
        // Literal text resumes right after the conversion character.
        position = scan;
    }
    return GNFormatStatus::Ok;
}

template GNFormatStatus GNFormatEngineRun<char>(const char*, size_t, const GNFormatArgument*, size_t,
    GNFormatSink<char>&, bool);
template GNFormatStatus GNFormatEngineRun<char16_t>(const char16_t*, size_t, const GNFormatArgument*, size_t,
    GNFormatSink<char16_t>&, bool);
