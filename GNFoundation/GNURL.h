#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNDictionary;
class GNString;

// One web or file address, completed from the short forms users type (a
// local path, a network path, a drive path, an address beginning with
// "www"), optionally with a query dictionary written into the address as
// "?key=value&...". Handed to the shell's browser and to downloads.
class GNURL : public GNObject {
    GN_DECLARE_CLASS(GNURL)
public:
    ~GNURL() override;

    // Autoreleased; null when the string has no recognised form.
    static GNURL* createWithString(GNString* string);
    static GNURL* createWithStringAndQuery(GNString* string, GNDictionary* query);
    // Splits an address at its first "?" and reads the query's pairs; keys
    // and values are decoded from percent escapes.
    static GNURL* createWithQueryString(const char* string);

    // Answer this URL, or null when the string has no recognised form (the
    // URL is then left without an address).
    GNURL* initWithString(GNString* string);
    GNURL* initWithStringAndQuery(GNString* string, GNDictionary* query);

    GNString* getString();
    GNDictionary* getQuery();
    // The address after its "://".
    GNString* getStringWithoutScheme();

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _string;
    GNRef<GNDictionary> _query;
};
