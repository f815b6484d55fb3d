#pragma once

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// An unkeyed coder over a list of values in memory, with the version table
// of an archive: what encodeWithCoder writes, initWithCoder reads back in
// the same order. Objects are kept by identity, so a test can check which
// object went where; reading a value of another kind than the next one is a
// test failure.
class ValueCoder : public GNCoder {
    GN_DECLARE_CLASS(ValueCoder)
public:
    struct Value {
        char kind = 0;  // 'b', 'i', 'f', 'd', '@' object, 'r' reference
        int32_t number = 0;
        double real = 0;
        GNRef<GNObject> object;
    };

    void encodeBool(bool value) override;
    void encodeInt(int32_t value) override;
    void encodeFloat(float value) override;
    void encodeDouble(double value) override;
    void encodeObject(GNObject* object) override;
    void encodeObjectReference(GNObject* object) override;

    bool decodeBool() override;
    int32_t decodeInt() override;
    float decodeFloat() override;
    double decodeDouble() override;
    // Object references read back as objects; past the end reads zeros.
    GNObject* decodeObject() override;

    int32_t getVersionForClassname(const char* className) override;
    void setVersionForClassname(const char* className, int32_t version) override;

    // One character per value written, by kind.
    std::string kinds() const;
    // Reading starts again from the first value.
    void rewind() { position = 0; }

    std::vector<Value> values;
    size_t position = 0;
    std::map<std::string, int32_t> versions;

private:
    const Value& next(char kind);
};
