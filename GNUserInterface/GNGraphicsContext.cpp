/*
 * Keeps the drawing state that the back end works from: which context is focused, and for each
 * context a stack of graphics states. A setter writes the top state, then passes the change to an
 * apply hook, in several cases only after checking that something did change. lockFocus and
 * unlockFocus bracket drawing and must nest, the last context locked being the first unlocked. The
 * states lie as plain structs in one storage with _currentState pointing at the last, so pushes
 * and pops fetch that pointer anew, and the references in them are retained and released by hand.
 */
#include "GNUserInterface/GNGraphicsContext.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNStorage.h"
#include "GNUserInterface/GNAffineTransform.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"

#include <algorithm>

GN_DEFINE_ROOT_CLASS(GNGraphicsContext) { }

namespace {

// The focus stack: made on first use and kept for the whole run.
GNList* gFocusStack = nullptr;

int32_t gTextAntialiasingMode = 0;

// As deep as the states of a paint pass go.
constexpr size_t kSpareTransformLimit = 16;

GNList* focusStack()
{
    if (!gFocusStack)
        gFocusStack = GNList::allocAndInit().detach();
    return gFocusStack;
}

} // namespace

bool GNIsUnsetClipRect(GNRect rect)
{
    return GNEqualRects(rect, GNUnsetClipRect);
}

// Read by beginDrawing when it makes a canvas, so a new mode leaves a canvas already open as it
// is.
void GNSetTextAntialiasingMode(int32_t mode)
{
    gTextAntialiasingMode = mode;
}

int32_t GNGetTextAntialiasingMode()
{
    return gTextAntialiasingMode;
}

uint32_t GNColorToARGB(GNColor* color)
{
    if (!color)
        return 0xFF000000u;
    // Components beyond 0 to 1 (a damaged look's alpha) saturate; one that
    // is not a number counts as 0.
    auto byte = [](float component) {
        const float clamped = component > 0.0f ? std::min(component, 1.0f) : 0.0f;
        return static_cast<uint32_t>(clamped * 255.0f);
    };
    // Alpha 1, red 0.5, green 0 and blue 2 give 0xFF7F00FF: 0.5 * 255 is 127.5, cut to 127, and 2
    // counts as 1.
    return byte(color->getAlpha()) << 24 | byte(color->getRed()) << 16 | byte(color->getGreen()) << 8
        | byte(color->getBlue());
}

// --- The focus stack -----------------------------------------------------------

GNGraphicsContext* GNGraphicsContext::getCurrentContext()
{
    if (!gFocusStack)
        return nullptr;
    return static_cast<GNGraphicsContext*>(gFocusStack->getLastObject());
}

int32_t GNGraphicsContext::getFocusDepth()
{
    return gFocusStack ? gFocusStack->getCount() : 0;
}

void GNGraphicsContext::unlockFocusToDepth(int32_t depth)
{
    if (!gFocusStack)
        return;
    while (gFocusStack->getCount() > depth) {
        GNGraphicsContext* context = getCurrentContext();
        // The context may outlive this focus, and states left by an interrupted paint would still
        // be on it at the next lockFocus.
        context->restoreGraphicsStateToCount(1);
        context->unlockFocus();
    }
}

GNGraphicsContext* GNGraphicsContext::createWithPrivate(GNGraphicsContextPrivate* record)
{
    GNGraphicsContext* context = create();
    // create() has already made a default record in the constructor; it goes before the given one
    // takes its place. The record must not be null, as releaseObjects reads through it.
    delete context->_private;
    context->_private = record;
    return context;
}

void GNGraphicsContext::lockFocus()
{
    focusStack()->addObject(this);
    beginDrawing();
}

void GNGraphicsContext::unlockFocus()
{
    if (!gFocusStack || gFocusStack->getCount() == 0 || !gFocusStack->getLastObject()->isEqual(this)) {
        GNFatalError("GNGraphicsContext: Lock/unlock focus not balanced");
        return;
    }
    // Drawing ends while the stack still retains the context: removing it may drop the last
    // reference, and nothing may touch this object after that.
    endDrawing();
    gFocusStack->removeLastObject();
}

// --- Life --------------------------------------------------------------------------

GNGraphicsContext::GNGraphicsContext()
    : _private(new GNGraphicsContextPrivate)
{
}

GNGraphicsContext::~GNGraphicsContext()
{
    delete _private;
}

void GNGraphicsContext::initObject()
{
    GNObject::initObject();
    _states = GNStorage::allocAndInit();
    _states->setRefersToElements(false);
    _states->setElementSize(static_cast<int32_t>(sizeof(GNGraphicsState)));
    _states->setCapacity(16);
    GNGraphicsState base {};
    base.transform = GNAffineTransform::allocAndInit().detach();
    base.font = nullptr;
    base.color = nullptr;
    base.clipRect = GNUnsetClipRect;
    base.lineWidth = 0.0f;
    base.antialiasing = true;
    _states->addElement(&base);
    _currentState = static_cast<GNGraphicsState*>(_states->getLastElement());
}

void GNGraphicsContext::releaseObjects()
{
    if (_states) {
        // The storage holds plain structs, so the references of every state still on the stack,
        // base included, are released here before it goes.
        for (int32_t i = 0; i < _states->getCount(); ++i) {
            auto* state = static_cast<GNGraphicsState*>(_states->getElementAtIndex(i));
            if (state->transform)
                state->transform->release();
            if (state->color)
                state->color->release();
            if (state->font)
                state->font->release();
        }
        _states.reset();
    }
    for (GNAffineTransform* transform : _private->spareTransforms)
        transform->release();
    _private->spareTransforms.clear();
    _currentState = nullptr;
    // The back end's drawing objects go now; the record itself with the
    // context.
    _private->canvas.reset();
    _private->path.reset();
    _private->surface.reset();
    GNObject::releaseObjects();
}

GNGraphicsState* GNGraphicsContext::currentState()
{
    GN_ASSERT_TEXT(_currentState, "_currentState");
    return _currentState;
}

// --- Graphics states ---------------------------------------------------------------

void GNGraphicsContext::saveGraphicsState()
{
    // A copy on the call stack, so that addElement never reads from the storage it is adding to.
    GNGraphicsState copy = *currentState();
    willSaveGraphicsState();
    _states->addElement(&copy);
    _currentState = static_cast<GNGraphicsState*>(_states->getLastElement());
    // The struct copy shares the font and colour with the state below, so each needs a reference
    // of its own for the later restore to release.
    if (_currentState->font)
        _currentState->font->retain();
    if (_currentState->color)
        _currentState->color->retain();
    // The transform can't be shared, as translateBy changes it in place and would move the saved
    // state too. A spare one serves without being reset, since copyFrom overwrites it.
    GNAffineTransform* transform = nullptr;
    if (!_private->spareTransforms.empty()) {
        transform = _private->spareTransforms.back();
        _private->spareTransforms.pop_back();
    } else {
        transform = GNAffineTransform::allocAndInit().detach();
    }
    transform->copyFrom(copy.transform);
    _currentState->transform = transform;
}

void GNGraphicsContext::restoreGraphicsState()
{
    GNGraphicsState* popped = currentState();
    int32_t count = _states->getCount();
    // Restoring the base state would leave the context without a state, and
    // every later operation undefined: refused, the context unchanged.
    GN_ASSERT_TEXT(count > 1, "restoreGraphicsState() past the base graphics state");
    GNGraphicsState* restored = static_cast<GNGraphicsState*>(_states->getElementAtIndex(count - 2));
    // Transforms are compared by value because each state has an object of its own; fonts and
    // colours by pointer because a saved state starts with the same objects.
    if (!restored->transform->isEqual(popped->transform))
        applyTransform(restored->transform);
    if (restored->font != popped->font)
        applyFont(restored->font);
    if (restored->color != popped->color)
        applyColor(restored->color);
    if (!GNEqualRects(restored->clipRect, popped->clipRect))
        applyClipRect(restored->clipRect.origin.x, restored->clipRect.origin.y, restored->clipRect.size.width,
            restored->clipRect.size.height);
    if (restored->lineWidth != popped->lineWidth)
        applyLineWidth(restored->lineWidth);
    if (restored->antialiasing != popped->antialiasing)
        applyAntialiasing(restored->antialiasing);

    // popped points into the storage, so its references are copied out before the element is
    // removed.
    GNGraphicsState gone = *popped;
    _states->removeLastElement();
    _currentState = static_cast<GNGraphicsState*>(_states->getLastElement());
    if (gone.font)
        gone.font->release();
    if (gone.color)
        gone.color->release();
    // A transform someone else retained stays theirs.
    if (gone.transform->getRetainCount() == 1 && _private->spareTransforms.size() < kSpareTransformLimit)
        _private->spareTransforms.push_back(gone.transform);
    else
        gone.transform->release();
    // Called after _currentState has moved, as the hook reads the clip of the restored state.
    didRestoreGraphicsState();
}

int32_t GNGraphicsContext::getGraphicsStateCount()
{
    GN_ASSERT_TEXT(_states, "_states");
    return _states->getCount();
}

void GNGraphicsContext::restoreGraphicsStateToCount(int32_t count)
{
    GN_ASSERT_TEXT(_states, "_states");
    // The base state stays whatever the count: 0 and 1 both end with one state, and a count above
    // the present one does nothing.
    while (_states->getCount() > count && _states->getCount() > 1)
        restoreGraphicsState();
}

void GNGraphicsContext::translateBy(float dx, float dy)
{
    GNGraphicsState* state = currentState();
    if (dx == 0 && dy == 0)
        return;
    state->transform->translateBy(dx, dy);
    applyTransform(state->transform);
}

void GNGraphicsContext::resetTransform()
{
    GNGraphicsState* state = currentState();
    state->transform->setMatrix(1, 0, 0, 1, 0, 0);
    applyTransform(state->transform);
}

GNPoint GNGraphicsContext::getOrigin()
{
    GNGraphicsState* state = currentState();
    return GNPoint { state->transform->getTranslationX(), state->transform->getTranslationY() };
}

GNAffineTransform* GNGraphicsContext::getTransform()
{
    // The state's own object, not a copy: changing it directly calls no hook, so the canvas keeps
    // its matrix until the next applyTransform.
    return currentState()->transform;
}

void GNGraphicsContext::addClipRect(GNRect rect)
{
    GNGraphicsState* state = currentState();
    // Only the translation enters, so device space is user space moved by the origin. At origin
    // (10, 20) a rectangle (0, 0, 50, 50) becomes (10, 20, 50, 50), and an existing clip (0, 0,
    // 40, 40) cuts it to (10, 20, 30, 20).
    GNPoint origin = getOrigin();
    rect.origin.x += origin.x;
    rect.origin.y += origin.y;
    if (!GNIsUnsetClipRect(state->clipRect))
        rect = GNIntersectionRect(state->clipRect, rect);
    state->clipRect = rect;
    applyClipRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

GNRect GNGraphicsContext::getClipRect()
{
    GNGraphicsState* state = currentState();
    if (GNIsUnsetClipRect(state->clipRect))
        return state->clipRect;
    GNPoint origin = getOrigin();
    GNRect clip = state->clipRect;
    clip.origin.x -= origin.x;
    clip.origin.y -= origin.y;
    return clip;
}

void GNGraphicsContext::clipToPath(GNDrawPath* path)
{
    // Called for its assertion alone: the context must have a state.
    currentState();
    clipToDrawPath(path);
}

namespace {

// Retains the new object into a state's slot and releases the old one;
// false when it is the object already there.
template <typename T>
bool replaceRetained(T*& slot, T* object)
{
    if (object == slot)
        return false;
    // The new object is retained before the old one goes, in case only the old one keeps it alive,
    // and the slot is changed before the release so that it never holds a released pointer.
    if (object)
        object->retain();
    T* old = slot;
    slot = object;
    if (old)
        old->release();
    return true;
}

} // namespace

void GNGraphicsContext::setColor(GNColor* color)
{
    if (replaceRetained(currentState()->color, color))
        applyColor(color);
}

GNColor* GNGraphicsContext::getColor()
{
    return currentState()->color;
}

void GNGraphicsContext::setFont(GNFont* font)
{
    if (replaceRetained(currentState()->font, font))
        applyFont(font);
}

GNFont* GNGraphicsContext::getFont()
{
    return currentState()->font;
}

void GNGraphicsContext::setLineWidth(float width)
{
    GNGraphicsState* state = currentState();
    if (state->lineWidth == width)
        return;
    state->lineWidth = width;
    applyLineWidth(width);
}

float GNGraphicsContext::getLineWidth()
{
    return currentState()->lineWidth;
}

void GNGraphicsContext::setAntialiasing(bool antialiasing)
{
    GNGraphicsState* state = currentState();
    if (state->antialiasing == antialiasing)
        return;
    state->antialiasing = antialiasing;
    applyAntialiasing(antialiasing);
}

bool GNGraphicsContext::isAntialiasing()
{
    return currentState()->antialiasing;
}
