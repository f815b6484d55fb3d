/*
 * Walks over a string one UTF-16 unit at a time and, on top of that, matches text against wildcard
 * patterns. The position and the cached current character form the shared state: setString resets
 * both, and the read methods move them together. The matcher first turns the pattern into a list
 * of elements with GNPatternAnalyzer, then compares that list with the text, going back to the
 * latest "*" when an element fails.
 */
#include "GNFoundation/GNStringAnalyzer.h"

#include "GNFoundation/GNPatternAnalyzer.h"
#include "GNFoundation/GNString.h"

#include <cstdint>
#include <vector>

GN_DEFINE_CLASS(GNStringAnalyzer, GNObject) { }

void GNStringAnalyzer::releaseObjects()
{
    _string.reset();
    GNObject::releaseObjects();
}

char16_t GNStringAnalyzer::characterAt(int32_t index)
{
    // Position _length is a normal place for the reader to stand, so it gives 0 here instead of
    // being read from the string.
    if (!_string || index < 0 || index >= _length)
        return 0;
    return _string->getCharacters()[index];
}

void GNStringAnalyzer::setString(GNString* string)
{
    // The length is taken once here, so the string must keep its length while it is being read.
    _string = string;
    _length = string ? string->getLength() : 0;
    _position = 0;
    _currentCharacter = characterAt(0);
}

GNString* GNStringAnalyzer::getString()
{
    return _string;
}

void GNStringAnalyzer::setPosition(int32_t position)
{
    // The cached character stays the old one, so a readCharacter before the next peekCharacter
    // still returns it.
    _position = position;
}

int32_t GNStringAnalyzer::getPosition()
{
    return _position;
}

char16_t GNStringAnalyzer::getCurrentCharacter()
{
    return _currentCharacter;
}

bool GNStringAnalyzer::isAtEnd()
{
    return _position >= _length;
}

char16_t GNStringAnalyzer::readNextCharacter()
{
    // Stepping past the last character has already cached 0, so further calls at the end keep
    // returning 0.
    if (isAtEnd())
        return _currentCharacter;
    ++_position;
    _currentCharacter = characterAt(_position);
    return _currentCharacter;
}

char16_t GNStringAnalyzer::readCharacter()
{
    if (isAtEnd())
        return 0;
    // Saved first, because readNextCharacter overwrites the cached character.
    char16_t character = _currentCharacter;
    readNextCharacter();
    return character;
}

char16_t GNStringAnalyzer::peekCharacter()
{
    if (isAtEnd())
        return _currentCharacter;
    _currentCharacter = characterAt(_position);
    return _currentCharacter;
}

bool GNStringAnalyzer::isWildcardCharacter(char16_t character)
{
    return character == '*' || character == '?' || character == '[' || character == ']';
}

// Ranges arrive in prefix form: in the set "-az_" the "-" reads "a" and "z" as bounds, so "m"
// matches, and "_" then stands for itself. An empty or null set matches nothing.
bool GNStringAnalyzer::isCharacterInBracketSet(GNString* set, char16_t character)
{
    GNOwned<GNStringAnalyzer> reader = GNStringAnalyzer::allocAndInit();
    reader->setString(set);
    while (!reader->isAtEnd()) {
        char16_t c = reader->readCharacter();
        if (c == '-') {
            char16_t first = reader->readCharacter();
            char16_t last = reader->readCharacter();
            if (character >= first && character <= last)
                return true;
        } else if (c == character) {
            return true;
        }
    }
    return false;
}

bool GNStringAnalyzer::matchesPattern(GNString* string, GNString* pattern, bool ignoreCase)
{
    if (!string)
        return false;
    if (!pattern)
        pattern = GNString::getEmptyString();
    if (ignoreCase) {
        string = string->getLowercaseString();
        pattern = pattern->getLowercaseString();
    }
    // The pattern is read once into its elements, so that a bracket set can
    // follow a "*" like any other element.
    struct Element {
        enum Kind { Literal, Any, Run, Set } kind;
        char16_t character;
        GNString* set;  // autoreleased
    };
    std::vector<Element> elements;
    GNOwned<GNPatternAnalyzer> p = GNPatternAnalyzer::allocAndInit();
    p->setString(pattern);
    while (!p->isAtEnd()) {
        char16_t c = p->readCharacter();
        if (c == '*') {
            // Neighbouring "*" elements are merged, since a second one could match nothing more
            // than the first.
            if (elements.empty() || elements.back().kind != Element::Run)
                elements.push_back({ Element::Run, c, nullptr });
        } else if (c == '?') {
            elements.push_back({ Element::Any, c, nullptr });
        } else if (c == '[') {
            elements.push_back({ Element::Set, c, p->readBracketExpression() });
        } else {
            elements.push_back({ Element::Literal, c, nullptr });
        }
    }

    const char16_t* text = string->getCharacters();
    const size_t length = size_t(string->getLength());
    auto matchesOne = [&](const Element& element, char16_t c) {
        switch (element.kind) {
        case Element::Literal:
            return element.character == c;
        case Element::Any:
            return true;
        case Element::Set:
            return isCharacterInBracketSet(element.set, c);
        case Element::Run:
            break;
        }
        return false;
    };
    // "*" first absorbs nothing; on a later mismatch the most recent "*"
    // absorbs one more character and the elements after it are tried again.
    size_t e = 0;
    size_t i = 0;
    // SIZE_MAX means that no "*" has been met yet, so a mismatch is final.
    size_t runElement = SIZE_MAX;
    size_t runEnd = 0;
    while (i < length) {
        if (e < elements.size() && elements[e].kind == Element::Run) {
            runElement = e++;
            runEnd = i;
        } else if (e < elements.size() && matchesOne(elements[e], text[i])) {
            ++e;
            ++i;
        } else if (runElement != SIZE_MAX) {
            // For "aab" and "*ab", the "b" fails at index 1; the "*" then takes the first "a" and
            // matching resumes at index 1, where "ab" fits.
            e = runElement + 1;
            i = ++runEnd;
        } else {
            return false;
        }
    }
    // The text is used up; only a "*" can still match nothing, so any other element left over
    // means failure.
    while (e < elements.size() && elements[e].kind == Element::Run)
        ++e;
    return e == elements.size();
}
