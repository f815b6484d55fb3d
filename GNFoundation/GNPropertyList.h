#pragma once

#include <cstdint>
#include <string>

class GNData;
class GNDictionary;
class GNNumber;
class GNObject;
class GNString;

// The XML and old-style text forms of property lists behind GNDictionary's
// readers and writers, and the number texts that every form shares. A
// property list is a tree of dictionaries, lists, strings, numbers, byte
// buffers and typed values, recognised by their exact class.
//
// Readers never raise for what they read: a damaged or hostile list is a
// null result with a log line, and lists nest at most
// GNPropertyListMaximumDepth containers deep (the XML form at most
// GNXMLPropertyListMaximumDepth: TinyXML-2 refuses elements nested 100 deep,
// and the "plist" element and a value hold two of those levels). Property
// lists are read and written by one thread at a time.

constexpr int32_t GNPropertyListMaximumDepth = 256;
constexpr int32_t GNXMLPropertyListMaximumDepth = 97;

// Writers. A number of an unknown type code or an object of a class outside
// the property-list classes raises "GNInternalInconsistencyException".
GNData* GNCreateXMLPropertyListData(GNDictionary* root);
// Objects of other classes are left out.
GNData* GNCreateTextPropertyListData(GNDictionary* root);

// Either reader, by the text-form test: bytes read from a file (which may
// hold UTF-16 text) or from memory. Text is read as UTF-8, else as Windows
// Latin 1.
GNDictionary* GNCreateDictionaryWithPropertyListData(GNData* data, bool fromFile);
// Either reader, whatever value the root is (a script may hold an array
// where a dictionary belongs, and its reader says so); null when neither
// form can be read.
GNObject* GNCreateObjectWithPropertyListData(GNData* data, bool fromFile);
// The XML reader: the "dict" under "plist", or null with a log line. The
// plain form most writers produce is read in one pass; every other list goes
// through the XML library's document, with the same result either way.
GNDictionary* GNCreateDictionaryWithXMLPropertyListBytes(const void* bytes, int64_t length);
// The same reader with every list going through the document, for holding
// the one-pass reading to it.
GNDictionary* GNCreateDictionaryWithXMLPropertyListBytesThroughDocument(const void* bytes, int64_t length);
// Whether the first character that is not white space, a comment or part of
// a UTF-16 byte-order mark is "{". Files also count the zero byte as white
// space (their text may be UTF-16).
bool GNIsTextPropertyListBytes(const void* bytes, int64_t length, bool zeroIsWhiteSpace);
// The text form's reader over the decoded text: the root must be a dictionary.
// Null with a log line otherwise.
GNDictionary* GNCreateDictionaryWithTextPropertyList(GNString* text);

// Whether the XML reader keeps runs of white space in text (false condenses
// them, the default). Process-wide. White space our writer puts in a text is
// written as character references, which are kept either way.
void GNSetXMLPropertyListPreservesWhiteSpace(bool preserves);
bool GNGetXMLPropertyListPreservesWhiteSpace();

// A string read as a value (not a key): a typed-value text ("(GNPoint)1,2")
// becomes its GNValue; a damaged one stays the string it is.
GNObject* GNPropertyListValueOfString(GNString* string);

// Exact classes: a subclass has no form of its own.
enum class GNPropertyListKind { String, List, Dictionary, Data, Number, Value, Other };
GNPropertyListKind GNGetPropertyListKind(GNObject* object);

// --- Numbers as text, shared by every form ---------------------------------

// The shortest decimal text that reads back as exactly the value, with a
// "." or an exponent so that it stays a real. The fixed form never uses an
// exponent (the text form's number words have none).
std::string GNRealText(double value, bool fixedNotation);
// A float number when the value read is exactly a float, else a double, so
// that floats and doubles both come back unchanged. Surrounding white space
// and a leading "+" are allowed; unreadable text gives the float 0.
GNNumber* GNCreateNumberWithRealText(const char* text, size_t length);
// A decimal integer, saturated at the 64-bit range: an int number from
// -2147483647 to 2147483647, a 64-bit number beyond. Reading stops at the
// first character that is not a digit; no digits give the int 0.
GNNumber* GNCreateNumberWithIntegerText(const char* text, size_t length);
