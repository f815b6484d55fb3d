/*
 * Holds a document's text as one string that is replaced whole at every change. A change arrives
 * through setText, which also pushes it to the windows, or through textDidChange, which leaves the
 * windows alone; both first register the old text for undo. Undoing calls setText by name, so the
 * text being replaced is registered in turn.
 */
#include "Orvo/OVTextDocument.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNFoundation/GNUndoManager.h"
#include "Orvo/OVTextWindowController.h"

GN_DEFINE_CLASS(OVTextDocument, GNDocument)
{
    declaration.toOneRelationship("_text", &OVTextDocument::_text, "GNString")
        .method("setText", &OVTextDocument::setText);
}

void OVTextDocument::initObject()
{
    GNDocument::initObject();
    _text = GNString::createWithCString("");
    GNOwned<GNUndoManager> manager = GNUndoManager::allocAndInit();
    setUndoManager(manager.get());
}

void OVTextDocument::releaseObjects()
{
    _text.reset();
    GNDocument::releaseObjects();
}

void OVTextDocument::registerUndoOfText()
{
    if (GNUndoManager* manager = getUndoManager()) {
        // The argument is the text before the change, so this must run before _text is assigned.
        manager->registerUndoWithTarget(this, "setText", "v@", static_cast<GNString*>(_text.get()));
        manager->setActionNameIfNotSet(GNString::createWithCString("Typing"));
    }
}

void OVTextDocument::setText(GNString* text)
{
    registerUndoOfText();
    _text = text ? GNString::createWithString(text) : GNString::createWithCString("");
    // The loop walks a list of its own, so a change to the document's controllers during showText
    // cannot shift the indexes.
    GNRef<GNList> controllers = GNList::createWithList(getWindowControllers());
    for (int32_t i = 0; i < controllers->getCount(); ++i) {
        if (auto* controller = dynamic_cast<OVTextWindowController*>(controllers->getObjectAtIndex(i)))
            controller->showText(_text);
    }
}

void OVTextDocument::textDidChange(GNString* text)
{
    registerUndoOfText();
    _text = text ? GNString::createWithString(text) : GNString::createWithCString("");
}

bool OVTextDocument::readFromData(GNData* data, GNObject*)
{
    if (!data)
        return false;
    GNString* text = GNString::createWithDataAndEncoding(data, GNStringEncodingUTF8);
    // Latin 1 has a character for every byte value, so tried first it would accept UTF-8 files too
    // and garble them.
    if (!text)
        text = GNString::createWithDataAndEncoding(data, GNStringEncodingISOLatin1);
    if (!text)
        return false;
    // What was read is no step to undo.
    if (GNUndoManager* manager = getUndoManager())
        manager->disableUndoRegistration();
    setText(text);
    if (GNUndoManager* manager = getUndoManager()) {
        manager->enableUndoRegistration();
        // This also drops steps that belong to the text before the read; the mark then makes the
        // loaded text the saved state.
        manager->removeAllActions();
        manager->setSaveMark();
    }
    return true;
}

bool OVTextDocument::writeToData(GNData* data, GNObject*)
{
    if (!data)
        return false;
    std::string bytes = _text ? _text->getUTF8String() : std::string();
    if (!bytes.empty())
        data->appendBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
    return true;
}

void OVTextDocument::makeWindowControllers()
{
    addAndShowWindowController(OVTextWindowController::create());
}
