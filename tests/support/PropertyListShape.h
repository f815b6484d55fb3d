#pragma once

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"

#include <charconv>
#include <cstdio>
#include <string>

// A property-list tree as one line of text that shows every class and type
// code: {key:value,...}, [a,b], 'string', i5 l5 b1 (type code and value;
// reals with every digit they need), <0001ff>, v(GNPoint)1.000000,2.000000,
// date@seconds. Tests compare trees through it, so that a float that came
// back as a double or a bool that came back as a string shows.
inline std::string propertyListShape(GNObject* object)
{
    if (!object)
        return "null";
    if (auto* number = dynamic_cast<GNNumber*>(object)) {
        char code = number->getTypeCode();
        std::string text(1, code);
        if (code == 'f' || code == 'd') {
            char digits[64];
            auto result = std::to_chars(digits, digits + sizeof digits, number->getDoubleValue());
            text.append(digits, result.ptr);
        } else {
            text += std::to_string(number->getLongLongValue());
        }
        return text;
    }
    if (auto* value = dynamic_cast<GNValue*>(object))
        return "v" + std::string(value->getTypedStringValue()->getCString());
    if (auto* string = dynamic_cast<GNString*>(object))
        return "'" + string->getUTF8String() + "'";
    if (auto* data = dynamic_cast<GNData*>(object)) {
        std::string text = "<";
        if (data->getLength() > 0) {
            data->lock();
            const auto* bytes = static_cast<const unsigned char*>(data->bytes());
            for (int64_t i = 0; i < data->getLength(); ++i) {
                char hex[3];
                snprintf(hex, sizeof hex, "%02x", bytes[i]);
                text += hex;
            }
            data->unlock();
        }
        return text + ">";
    }
    if (auto* date = dynamic_cast<GNDate*>(object))
        return "date@" + std::to_string(static_cast<long long>(date->getSecondsSince1970()));
    if (auto* dictionary = dynamic_cast<GNDictionary*>(object)) {
        std::string text = "{";
        for (int32_t i = 0; i < dictionary->getCount(); ++i) {
            if (i > 0)
                text += ",";
            text += propertyListShape(dictionary->getKeys()->getObjectAtIndex(i)) + ":"
                + propertyListShape(dictionary->getObjects()->getObjectAtIndex(i));
        }
        return text + "}";
    }
    if (auto* list = dynamic_cast<GNList*>(object)) {
        std::string text = "[";
        for (int32_t i = 0; i < list->getCount(); ++i)
            text += (i > 0 ? "," : "") + propertyListShape(list->getObjectAtIndex(i));
        return text + "]";
    }
    return "?" + std::string(object->getObjectDescription()->getCString());
}
