#include "Common/Model/SVPlaySegStruct.h"

GN_DEFINE_CLASS(SVPlaySegStruct, GNObject)
{
}
