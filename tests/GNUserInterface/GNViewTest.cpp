#include "GNUserInterface/GNView.h"
#include "tests/support/TestHelpers.h"
TEST(GNViewSmoke, Builds) { }
