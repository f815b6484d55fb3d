/*
 * Holds a processing job's settings, where the play algorithm is the one shared object, kept by
 * reference and dropped before the base class.
 */
#include "Common/UserInterface/SVProcessSoundfileParams.h"

#include "Common/Model/SVPlayAlgorithmParams.h"

GN_DEFINE_CLASS(SVProcessSoundfileParams, GNObject) { }

void SVProcessSoundfileParams::setPlayAlgorithmParams(SVPlayAlgorithmParams* params)
{
    _playAlgorithmParams = params;
}

void SVProcessSoundfileParams::releaseObjects()
{
    _playAlgorithmParams.reset();
    GNObject::releaseObjects();
}
