/*
 * Reads single characters and bracket sets of a wildcard pattern on top of the string analyzer's
 * cursor. The set reader takes its characters through readCharacter, so backslashes are dropped
 * inside brackets as well.
 */
#include "GNFoundation/GNPatternAnalyzer.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNPatternAnalyzer, GNStringAnalyzer) { }

char16_t GNPatternAnalyzer::readCharacter()
{
    // Only one backslash is skipped, so of two in a row the second is read as a plain character.
    if (!isAtEnd() && getCurrentCharacter() == '\\')
        readNextCharacter();
    return GNStringAnalyzer::readCharacter();
}

GNString* GNPatternAnalyzer::readBracketExpression()
{
    GNString* set = GNString::create();
    char16_t previous = 0;
    bool hasPrevious = false;
    for (;;) {
        if (isAtEnd()) {
            GNException::raiseWithFormat("GNInternalInconsistencyException", "Bad pattern %s for qualifier",
                getString() ? getString()->getCString() : "");
            return set;
        }
        char16_t c = readCharacter();
        if (c == ']')
            return set;
        set->appendCharacters(&c, 1);
        if (c == '-') {
            // The first character of the range, again after the "-"; a "-"
            // that opens the set is a range of itself.
            char16_t first = hasPrevious ? previous : u'-';
            set->appendCharacters(&first, 1);
            // An opening "-" is written three times, as mark, first and last: "[-a]" gives "---a".
            if (!hasPrevious)
                set->appendCharacters(&first, 1);
        }
        previous = c;
        hasPrevious = true;
    }
}
