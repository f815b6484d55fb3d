#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNLayoutLine;
class GNList;
class GNTypographicLayout;

// The width of a container (or a proposed line) without a bound: the
// largest finite 32-bit float.
constexpr float GNLayoutUnboundedExtent = 3.4028235e38f;

// The area a layout fills with lines: its width bounds every line (an
// unbounded width lets lines run on); it holds the lines of the last pass.
// User-interface thread only.
class GNLayoutContainer : public GNObject {
    GN_DECLARE_CLASS(GNLayoutContainer)
public:
    GNLayoutContainer();
    ~GNLayoutContainer() override;

    void setSize(float width, float height);
    GNSize getSize() const { return _size; }
    // Keeps the height.
    void setWidth(float width);
    // Not retained.
    void setLayout(GNTypographicLayout* layout);
    GNTypographicLayout* getLayout() const { return _layout; }
    void addLine(GNLayoutLine* line);
    void removeAllLines();
    GNList* getLines() const { return _lines; }
    // The rectangle of the next line: the proposal, narrowed to the
    // container's width unless that is unbounded.
    GNRect getLineRect(GNRect proposedRect);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNSize _size {};
    GNRef<GNList> _lines;
    GNTypographicLayout* _layout = nullptr;
};
