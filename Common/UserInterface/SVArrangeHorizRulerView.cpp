/*
 * Registers the class; its behaviour all comes from the base ruler.
 */
#include "Common/UserInterface/SVArrangeHorizRulerView.h"

GN_DEFINE_CLASS(SVArrangeHorizRulerView, SVDazuHorizRulerView) { }
