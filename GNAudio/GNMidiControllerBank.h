#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNCoder;
class GNList;
class GNMidiControllerMapping;
class GNString;

// One bank of a generic controller device: a title and the list of
// mappings, one per control, that give the controls their jobs while the
// bank is current. User-interface thread.
class GNMidiControllerBank : public GNObject {
    GN_DECLARE_CLASS(GNMidiControllerBank)
public:
    GNMidiControllerBank();
    ~GNMidiControllerBank() override;

    // Asserts "_mappings".
    GNList* getMappings();
    void insertMapping(GNMidiControllerMapping* mapping, int32_t index);
    void addMapping(GNMidiControllerMapping* mapping);
    void removeMapping(GNMidiControllerMapping* mapping);
    GNString* getTitle() const { return _title; }
    void setTitle(GNString* title);

    // "GNMidiControllerBank": title, mappings. A list that holds anything
    // but mappings is damage.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // Once a graph is read: the bank holds the mappings of the list it read
    // in a list of its own. A damaged archive may fill that list after the
    // bank took it or share it with other objects, which may change it
    // later. Answers how many objects of other classes were left out.
    int32_t takeOwnListOfReadMappings();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _mappings;
    GNRef<GNString> _title;
};
