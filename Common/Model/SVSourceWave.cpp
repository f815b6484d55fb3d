#include "Common/Model/SVSourceWave.h"

GN_DEFINE_CLASS(SVSourceWave, GNModelObject) { }
