#include "Common/Model/SVParameters.h"

GN_DEFINE_CLASS(SVParameters, GNObject) { }

SVParameters* SVParameters::getSharedInstance()
{
    // Never released: callers keep it for the life of the process.
    static SVParameters* shared = SVParameters::allocAndInit().detach();
    return shared;
}
