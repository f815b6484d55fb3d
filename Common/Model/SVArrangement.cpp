#include "Common/Model/SVArrangement.h"

GN_DEFINE_CLASS(SVArrangement, GNModelObject)
{
}
