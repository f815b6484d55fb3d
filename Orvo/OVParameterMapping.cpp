#include "Orvo/OVParameterMapping.h"

#include "Orvo/OVProgram.h"

#include "GNFoundation/GNCoder.h"

GN_DEFINE_CLASS(OVParameterMapping, GNObject)
{
    declaration.attribute("_target", &OVParameterMapping::_target)
        .attribute("_minKey", &OVParameterMapping::_minKey)
        .attribute("_maxKey", &OVParameterMapping::_maxKey)
        .toOneRelationship("_program", &OVParameterMapping::_program, "OVProgram");
}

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
