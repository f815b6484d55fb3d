#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <string>
#include <vector>

class GNData;

// Stands in a binary archive for an object of another class, under that
// class's name and with the version given, and writes exactly the values it
// was given: archives as an older version of a class wrote them, or damaged
// ones, made with the real archiver. Its superclasses are tabled with
// version 0, as they read in archives that tabled none. Autoreleased.
class ForgedObject : public GNObject {
    GN_DECLARE_CLASS(ForgedObject)
public:
    static ForgedObject* createAs(const char* className, int32_t version);
    ForgedObject* addInt(int32_t value);
    ForgedObject* addBool(bool value);
    ForgedObject* addChar(char value);
    ForgedObject* addFloat(float value);
    ForgedObject* addDouble(double value);
    // A GNPoint: two floats.
    ForgedObject* addPoint(float x, float y);
    ForgedObject* addObject(GNObject* object);
    // Not retained, written as a reference (encodeObjectReference): for a
    // link back to an object that holds this one.
    ForgedObject* addObjectReference(GNObject* object);
    // A block of bytes as encodeBytes writes it.
    ForgedObject* addBytes(const void* bytes, int32_t length);

    GNClassDescription* getClassDescriptionForCoder() override;
    void encodeWithCoder(GNCoder* coder) override;

private:
    struct Value {
        char kind;
        int32_t number;
        GNRef<GNObject> object;
        double real = 0.0;
        double secondReal = 0.0;
        std::vector<uint8_t> bytes {};
        GNObject* reference = nullptr;
    };
    std::string _className;
    int32_t _version = 0;
    std::vector<Value> _values;
};

// archivedGraph of the graph (autoreleased). The versions the forged
// objects announced are put back afterwards: class versions are held by the
// registered descriptions, which the rest of the program shares.
GNData* archiveForgedGraph(GNObject* root);
