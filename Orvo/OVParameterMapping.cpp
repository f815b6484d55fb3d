/*
 * Stores a target, a key range and a weak link to a program, and converts the range to and from
 * its typed form. Typed text is split at its single dash, each half is parsed by keyFromText, and
 * the fields change only when both halves are valid.
 */
#include "Orvo/OVParameterMapping.h"

#include "Orvo/OVProgram.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNString.h"

#include <cctype>
#include <optional>
#include <string>

GN_DEFINE_CLASS(OVParameterMapping, GNObject)
{
    declaration.attribute("_target", &OVParameterMapping::_target)
        .attribute("_minKey", &OVParameterMapping::_minKey)
        .attribute("_maxKey", &OVParameterMapping::_maxKey)
        .toOneRelationship("_program", &OVParameterMapping::_program, "OVProgram");
}

// The order of the values is the archive format: initWithCoder must read them in the same order.
void OVParameterMapping::encodeWithCoder(GNCoder* coder)
{
    coder->encodeInt(_target);
    coder->encodeInt(_minKey);
    coder->encodeInt(_maxKey);
    coder->encodeObjectReference(_program.get());
}

void OVParameterMapping::initWithCoder(GNCoder* coder)
{
    _target = coder->decodeInt();
    _minKey = coder->decodeInt();
    _maxKey = coder->decodeInt();
    _program = coder->decodeObjectOfClass<OVProgram>();
}

namespace {

// A MIDI key written as a whole number (0 to 127), spaces around it allowed.
std::optional<int32_t> keyFromText(const std::string& text)
{
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return std::nullopt;
    // A character other than a space was found above, so this search cannot fail.
    const size_t end = text.find_last_not_of(' ') + 1;
    const std::string digits = text.substr(begin, end - begin);
    int32_t key = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        key = key * 10 + (c - '0');
        // Checking after each digit also keeps the number from overflowing on long input: "300"
        // passes 3 and 30 and stops at 300. Leading zeros are accepted, so "007" is 7.
        if (key > 127)
            return std::nullopt;
    }
    return key;
}

} // namespace

GNString* OVParameterMapping::getKeyZoneText() const
{
    return GNString::createWithFormat("%i-%i", _minKey, _maxKey);
}

bool OVParameterMapping::setKeyZoneFromText(GNString* text)
{
    const std::string typed = text ? text->getUTF8String() : std::string();
    // " 36 - 72 " splits into " 36 " and " 72 ". "-5" has one dash but an empty first half, which
    // keyFromText refuses.
    const size_t dash = typed.find('-');
    if (dash == std::string::npos || typed.find('-', dash + 1) != std::string::npos)
        return false;
    const std::optional<int32_t> lowest = keyFromText(typed.substr(0, dash));
    const std::optional<int32_t> highest = keyFromText(typed.substr(dash + 1));
    if (!lowest || !highest || *lowest > *highest)
        return false;
    // Written only after all checks, so a refused text leaves the old range whole.
    _minKey = *lowest;
    _maxKey = *highest;
    return true;
}
