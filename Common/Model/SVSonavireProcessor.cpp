#include "Common/Model/SVSonavireProcessor.h"

GN_DEFINE_CLASS(SVSonavireProcessor, GNModelObject)
{
}
