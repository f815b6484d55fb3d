/*
 * Builds and archives one pair of channel format values: createWithFormats fills both sides, and
 * the two coder methods carry them through an archive as plain integers, without checking their
 * range.
 */
#include "GNAudio/GNAudioPlugInChannelFormat.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"

GN_DEFINE_CLASS(GNAudioPlugInChannelFormat, GNObject)
{
    declaration.version(1)
        .attribute("_inputChannelFormat", &GNAudioPlugInChannelFormat::_inputChannelFormat)
        .attribute("_outputChannelFormat", &GNAudioPlugInChannelFormat::_outputChannelFormat);
}

GNAudioPlugInChannelFormat* GNAudioPlugInChannelFormat::createWithFormats(int32_t input, int32_t output)
{
    GNAudioPlugInChannelFormat* format = GNAudioPlugInChannelFormat::create();
    format->_inputChannelFormat = input;
    format->_outputChannelFormat = output;
    return format;
}

void GNAudioPlugInChannelFormat::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // The integers carry no names in the archive: initWithCoder tells input from output by this
    // order alone, so both methods have to change together.
    coder->encodeInt(_inputChannelFormat);
    coder->encodeInt(_outputChannelFormat);
}

void GNAudioPlugInChannelFormat::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    _inputChannelFormat = coder->decodeInt();
    _outputChannelFormat = coder->decodeInt();
}
