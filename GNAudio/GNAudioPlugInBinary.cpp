#include "GNAudio/GNAudioPlugInBinary.h"

#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNAudioPlugInBinary, GNObject)
{
    declaration.version(1)
        .attribute("_identifier", &GNAudioPlugInBinary::_identifier, "GNString")
        .attribute("_version", &GNAudioPlugInBinary::_version, "GNString")
        .attribute("_title", &GNAudioPlugInBinary::_title, "GNString")
        .attribute("_kind", &GNAudioPlugInBinary::_kind);
}

GNAudioPlugInBinary* GNAudioPlugInBinary::createWithKind(int32_t kind, GNString* identifier, GNString* title,
    GNString* version)
{
    GNAudioPlugInBinary* binary = GNAudioPlugInBinary::create();
    binary->_kind = kind;
    binary->_identifier = identifier;
    binary->_title = title;
    binary->_version = version;
    return binary;
}

void GNAudioPlugInBinary::releaseObjects()
{
    _identifier.reset();
    _title.reset();
    _version.reset();
    GNObject::releaseObjects();
}
