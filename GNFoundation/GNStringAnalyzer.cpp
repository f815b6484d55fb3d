#include "GNFoundation/GNStringAnalyzer.h"

#include "GNFoundation/GNPatternAnalyzer.h"
#include "GNFoundation/GNString.h"

#include <vector>

GN_DEFINE_CLASS(GNStringAnalyzer, GNObject) { }

void GNStringAnalyzer::releaseObjects()
{
    _string.reset();
    GNObject::releaseObjects();
}

char16_t GNStringAnalyzer::characterAt(int32_t index)
{
    if (!_string || index < 0 || index >= _length)
        return 0;
    return _string->getCharacters()[index];
}

void GNStringAnalyzer::setString(GNString* string)
{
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
    GNOwned<GNPatternAnalyzer> p = GNPatternAnalyzer::allocAndInit();
    GNOwned<GNStringAnalyzer> s = GNStringAnalyzer::allocAndInit();
    p->setString(pattern);
    s->setString(string);
    // Where the most recent "*" may absorb one more character: the string's
    // position after the character it matched, the pattern's at the
    // character after the "*".
    std::vector<int32_t> stringPositions;
    std::vector<int32_t> patternPositions;

    enum Step { ReadPattern, ReadString, Compare, Backtrack, Search };
    Step step = ReadPattern;
    char16_t pc = 0;
    char16_t sc = 0;
    for (;;) {
        switch (step) {
        case ReadPattern:
            pc = p->readCharacter();
            step = ReadString;
            break;
        case ReadString:
            sc = s->readCharacter();
            step = Compare;
            break;
        case Compare:
            if (pc == 0 && sc == 0)
                return true;
            if (pc == '*') {
                do
                    pc = p->readCharacter();
                while (pc == '*');
                step = Search;
                break;
            }
            if (pc == '?' && sc != 0) {
                pc = p->readCharacter();
                step = ReadString;
                break;
            }
            if (pc == '[' && sc != 0) {
                GNString* set = p->readBracketExpression();
                if (!isCharacterInBracketSet(set, sc))
                    return false;
                pc = p->readCharacter();
                sc = s->readCharacter();
                step = Compare;
                break;
            }
            step = pc == sc ? ReadPattern : Backtrack;
            break;
        case Backtrack:
            if (stringPositions.empty())
                return false;
            s->setPosition(stringPositions.back());
            s->peekCharacter();
            p->setPosition(patternPositions.back());
            p->peekCharacter();
            stringPositions.pop_back();
            patternPositions.pop_back();
            pc = p->readCharacter();
            sc = s->readCharacter();
            step = Search;
            break;
        case Search:
            if (pc != '?') {
                // Compared literally, even a "[".
                while (sc != pc && sc != 0)
                    sc = s->readCharacter();
                if (sc == 0) {
                    step = Compare;
                    break;
                }
            }
            if (sc != 0) {
                stringPositions.push_back(s->getPosition());
                patternPositions.push_back(p->getPosition() - 1);
            }
            step = Compare;
            break;
        }
    }
}
