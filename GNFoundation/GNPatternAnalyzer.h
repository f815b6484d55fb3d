#pragma once

#include "GNFoundation/GNStringAnalyzer.h"

// Reads a wildcard pattern: a backslash makes the character after it read as
// it is, and a bracket expression is read as the set of characters it names.
class GNPatternAnalyzer : public GNStringAnalyzer {
    GN_DECLARE_CLASS(GNPatternAnalyzer)
public:
    char16_t readCharacter() override;
    // Called right after a "[": the set up to the closing "]", with each range
    // written as "-", first, last ("a-z" gives "-az" after the "a"). A pattern
    // that ends first raises "GNInternalInconsistencyException".
    virtual GNString* readBracketExpression();
};
