#pragma once

// Include in one source file of a test program only: it defines the class.

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"

// An application whose resources are the product's, with their built-in
// images (the source folder's Resources).
class ProductResourcesApplication : public GNApplication {
    GN_DECLARE_CLASS(ProductResourcesApplication)
public:
    GNFilePath* getResourceFilePath() override
    {
        return GNFilePath::createWithPosixPath(GNString::createWithFormat("%s/Resources", GN_SOURCE_FOLDER));
    }
};

GN_DEFINE_CLASS(ProductResourcesApplication, GNApplication) { }
