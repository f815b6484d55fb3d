#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNString;

// A light reader of a string's characters, one at a time, with one character
// of look-ahead; with GNPatternAnalyzer it matches strings against wildcard
// patterns for isLike and isCaseInsensitiveLike. One thread at a time.
class GNStringAnalyzer : public GNObject {
    GN_DECLARE_CLASS(GNStringAnalyzer)
public:
    // The current character is the first one (0 for an empty string).
    virtual void setString(GNString* string);
    virtual GNString* getString();
    // Sets the index of the next character only; peekCharacter makes it current.
    virtual void setPosition(int32_t position);
    virtual int32_t getPosition();
    // The character last read or peeked; 0 past the end.
    virtual char16_t getCurrentCharacter();
    virtual bool isAtEnd();
    virtual char16_t readNextCharacter();
    // The current character, then one step on; 0 at the end.
    virtual char16_t readCharacter();
    virtual char16_t peekCharacter();

    // "*", "?", "[" and "]".
    static bool isWildcardCharacter(char16_t character);
    // A "-" in the set takes the next two characters as a range, both ends
    // included; any other character matches itself.
    static bool isCharacterInBracketSet(GNString* set, char16_t character);
    // "*" matches any run, "?" one character, "[...]" one character of the
    // set; a backslash takes the next pattern character as it is. With
    // `ignoreCase` ASCII letters match either case. False for a null string.
    static bool matchesPattern(GNString* string, GNString* pattern, bool ignoreCase);

protected:
    void releaseObjects() override;
    char16_t characterAt(int32_t index);

private:
    GNRef<GNString> _string;
    int32_t _length = 0;
    int32_t _position = 0;
    char16_t _currentCharacter = 0;
};
