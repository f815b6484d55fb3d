#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNList;
class GNString;

// Reads a string from left to right: decimal, hexadecimal and octal numbers,
// floating-point numbers with exponents, runs of characters from a set, text
// up to a delimiter and fixed counts of characters. Each scan either succeeds
// and advances or fails and leaves the location where it was. Only the number
// scans skip the characters to be skipped. Numbers are read by these rules
// alone, never by the process locale. One thread uses a scanner at a time.
class GNScanner : public GNObject {
    GN_DECLARE_CLASS(GNScanner)
public:
    static GNScanner* createWithString(GNString* string);  // autoreleased

    // The text of every scan that yields one is a new autoreleased mutable
    // string, handed out through `text` when it is not null.

    virtual void setString(GNString* string);
    virtual GNString* getString();
    virtual void setScanLocation(int32_t location);
    virtual int32_t getScanLocation();
    virtual bool isAtEnd();
    virtual int32_t getLength();
    // Null skips nothing. Initially blanks, tabs and line breaks.
    virtual void setCharactersToBeSkipped(GNString* characters);
    virtual GNString* getCharactersToBeSkipped();
    virtual void skipCharactersToBeSkipped();

    // Fails unless at least one more unit than the string's length remains.
    virtual bool scanUpToString(GNString* string, GNString** text);
    virtual bool scanUpToStringsInList(GNList* strings, GNString** text);
    // The nearest occurrence wins, the earlier string of the list on a tie;
    // the match is not consumed.
    virtual bool scanUpToStringsInListGettingMatch(GNList* strings, GNString** text, GNString** match);
    // Succeeds with empty text when the current unit is in the set.
    virtual bool scanUpToCharactersFromSet(GNString* set, GNString** text);
    virtual bool scanCharacterCount(int32_t count, GNString** text);
    virtual bool scanRemainingString(GNString** text);
    virtual bool scanCharactersFromSet(GNString* set, GNString** text);
    virtual bool scanString(GNString* string, GNString** text);
    // Clamped to the int range.
    virtual bool scanInt(int32_t* value);
    // At most `maximumDigits` digits, but at least one; no "0x" prefix.
    virtual bool scanHexInt(int32_t* value, int32_t maximumDigits);
    virtual bool scanOctalInt(int32_t* value, int32_t maximumDigits);
    virtual bool scanDouble(double* value);
    virtual bool scanFloat(double* value);

    // The rules of scanInt and scanDouble over 8-bit text, skipping blanks,
    // tabs and line breaks first; 0 when no number can be read.
    static int32_t readIntFromCString(const char* text);
    static double readDoubleFromCString(const char* text);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    bool scanBasedInt(int32_t* value, int32_t maximumDigits, uint32_t base, uint32_t limit);

    GNRef<GNString> _string;
    GNRef<GNString> _charactersToBeSkipped;
    int32_t _scanLocation = 0;
};
