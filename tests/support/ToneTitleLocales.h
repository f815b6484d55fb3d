#pragma once

#include "Common/Model/SVEngineSettings.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"

// The English locale with the engine's note names, as the application sets
// it up, made once per process and kept.
inline GNLocale* englishToneTitleLocale()
{
    static GNLocale* locale = [] {
        GNLocale* made = GNLocale::allocAndInit().detach();
        made->initWithLanguageAndDictionary(GNString::createStaticWithConstCString("English"),
            GNDictionary::createWithObjectsAndKeys(SVCreateDefaultToneTitles(),
                GNString::createStaticWithConstCString("ToneTitles")));
        return made;
    }();
    return locale;
}
