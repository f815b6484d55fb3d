/*
 * Lets litehtml lay out, paint and click through an HTML page using this program's fonts, images
 * and graphics context. loadPage builds the document, layout gives it a size, and draw hands the
 * context through litehtml as an opaque handle that comes back in the drawing callbacks. Style
 * sheets and images are first resolved to full addresses, then turned into paths by _fileFinder,
 * whose empty answer means the file is not to be read. A page has to be laid out after each load
 * before its height and drawing mean anything. A click takes two calls, press and then release,
 * and release returns the link that was hit.
 */
#include "GNUserInterface/GNHtmlDocumentContainer.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformFont.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// The look of elements that a page does not style itself: the usual
// defaults of HTML, for the elements help pages use.
constexpr const char* kDefaultStyleSheet = R"(
html { display: block; }
head, style, script, title, meta, link, base { display: none; }
body { display: block; margin: 8px; }
div, address, blockquote, center, header, footer, section, article, nav, main, form { display: block; }
p { display: block; margin-top: 1em; margin-bottom: 1em; }
blockquote { margin: 1em 40px; }
center { text-align: center; }
h1, h2, h3, h4, h5, h6 { display: block; font-weight: bold; }
h1 { font-size: 2em; margin-top: 0.67em; margin-bottom: 0.67em; }
h2 { font-size: 1.5em; margin-top: 0.83em; margin-bottom: 0.83em; }
h3 { font-size: 1.17em; margin-top: 1em; margin-bottom: 1em; }
h4 { margin-top: 1.33em; margin-bottom: 1.33em; }
h5 { font-size: 0.83em; margin-top: 1.67em; margin-bottom: 1.67em; }
h6 { font-size: 0.67em; margin-top: 2.33em; margin-bottom: 2.33em; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
a[href] { color: #0000cc; text-decoration: underline; cursor: pointer; }
pre, code, kbd, samp, tt { font-family: monospace; }
pre { display: block; white-space: pre; margin-top: 1em; margin-bottom: 1em; }
hr { display: block; border-top: 1px solid #a0a0a0; margin-top: 0.5em; margin-bottom: 0.5em; }
ul, ol, dl { display: block; margin-top: 1em; margin-bottom: 1em; }
ul, ol { padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; }
li { display: list-item; }
dt { display: block; }
dd { display: block; margin-left: 40px; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
img { display: inline-block; }
)";

// Style sheets and images larger than this are not read: a help folder holds
// small files, and a huge one would only stall the view.
constexpr int64_t kMaximumStyleSheetBytes = 1 << 20;

// CSS families that name no font: the Windows families our font
// configuration maps to free fonts.
const char* familyForGenericName(const std::string& name)
{
    // The comparison is exact, so a name in other letter case counts as a real family. A null
    // result means just that: the caller keeps the name it asked about.
    if (name == "serif")
        return "Times New Roman";
    if (name == "monospace")
        return "Courier New";
    if (name == "sans-serif" || name.empty())
        return "Arial";
    return nullptr;
}

// The first family of a CSS list ("Liberation Sans", Arial, sans-serif).
std::string firstFamily(const char* faceName)
{
    // A null list ends up as an empty family, which familyForGenericName turns into Arial.
    std::string list = faceName ? faceName : "";
    // Without a comma, find gives npos and substr takes the whole list.
    std::string family = list.substr(0, list.find(','));
    // Quotes are stripped along with blanks, so "Liberation Sans" in quotes becomes the bare name.
    // The cast matters because isspace is undefined for negative values, which bytes of UTF-8 text
    // can be where char is signed.
    auto isTrimmed = [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\''; };
    while (!family.empty() && isTrimmed(family.front()))
        family.erase(family.begin());
    while (!family.empty() && isTrimmed(family.back()))
        family.pop_back();
    if (const char* generic = familyForGenericName(family))
        return generic;
    return family;
}

// `reference` resolved against `base`. litehtml drops the empty host of
// "file:///..." addresses ("file:/..."): the local form is put back.
std::string resolveAgainst(const std::string& base, const std::string& reference)
{
    if (base.empty())
        return reference;
    std::string resolved = litehtml::resolve(litehtml::url(base), litehtml::url(reference)).string();
    if (resolved.starts_with("file:/") && !resolved.starts_with("file://"))
        resolved = "file://" + resolved.substr(5);
    return resolved;
}

GNString* utf8(const char* text)
{
    return GNString::createWithCStringInEncoding(text ? text : "", GNStringEncodingUTF8);
}

GNColor* colorOf(litehtml::web_color color)
{
    return GNColor::getColorWithRGBA(color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f,
        color.alpha / 255.0f);
}

GNGraphicsContext* contextOf(litehtml::uint_ptr hdc)
{
    // Undoes the cast made in draw. The handle carries no ownership, so the context must outlive
    // the drawing call.
    return reinterpret_cast<GNGraphicsContext*>(hdc);
}

bool isDrawnBorder(const litehtml::border& border)
{
    // Any one of a zero width, a style of none or hidden, or a fully transparent colour is enough
    // to leave the side out.
    return border.width > 0 && border.style != litehtml::border_style_none
        && border.style != litehtml::border_style_hidden && border.color.alpha > 0;
}

} // namespace

// What a litehtml font handle points to. create_font allocates it and delete_font frees it;
// between the two, litehtml passes it back for measuring and drawing. The ascent and descent are
// kept as the same rounded pixels that litehtml was given, so painting agrees with the layout.
struct GNHtmlDocumentContainer::Font {
    GNRef<GNFont> font;
    // A set of litehtml's font_decoration bits, tested one by one in draw_text.
    unsigned int decoration = 0;
    int ascent = 0;
    // A positive distance below the baseline: create_font adds it to the height and draw_text
    // subtracts it from the bottom of the box.
    int descent = 0;
};

// The default styles go into _context once, and every page is then created with that context, so
// this has to happen before the first loadPage.
GNHtmlDocumentContainer::GNHtmlDocumentContainer(FileFinder fileFinder)
    : _fileFinder(std::move(fileFinder))
{
    _context.load_master_stylesheet(kDefaultStyleSheet);
}

GNHtmlDocumentContainer::~GNHtmlDocumentContainer()
{
    // The document gives its fonts back through delete_font while this
    // container is still whole.
    _document.reset();
}

void GNHtmlDocumentContainer::loadPage(const std::string& html, const std::string& address)
{
    // The old document goes first, while the state it was built with is still in place. Clearing
    // the images also forgets failed lookups, so a new page tries them again.
    _document.reset();
    _images.clear();
    _clickedLink.clear();
    _pageAddress = address;
    // Both addresses must be set before the document is created, because litehtml calls back
    // during parsing: set_base_url may replace _baseAddress, and import_css and findImage resolve
    // against it.
    _baseAddress = address;
    _document = litehtml::document::createFromUTF8(html.c_str(), this, &_context);
}

void GNHtmlDocumentContainer::layout(int width, int height)
{
    // The size is stored even without a document. Negative values become 0, and get_client_rect
    // and get_media_features report the result.
    _width = std::max(width, 0);
    _height = std::max(height, 0);
    if (_document) {
        // Media queries are checked against the new size before rendering, so the render uses the
        // rules that apply to it. The width is kept at 1 or more, even for a view of no width.
        _document->media_changed();
        _document->render(std::max(_width, 1));
    }
}

int GNHtmlDocumentContainer::getPageHeight() const
{
    // The height comes from the last render, so it is to be asked for after layout and is 0
    // without a page.
    return _document ? _document->height() : 0;
}

// The context passed in also has to be the current one: the text, background and border callbacks
// use the handle, but set_clip and del_clip ask for the current context.
void GNHtmlDocumentContainer::draw(GNGraphicsContext* context, int scrollY, GNRect clip)
{
    if (!_document || !context)
        return;
    // The origin is rounded down and the size up, and one more pixel covers what rounding the
    // origin lost. With x 10.6 and width 20.9 the right edge is 31.5; 10 + 21 would stop at 31,
    // and the extra pixel reaches 32.
    litehtml::position area(static_cast<int>(std::floor(clip.origin.x)),
        static_cast<int>(std::floor(clip.origin.y)) + scrollY, static_cast<int>(std::ceil(clip.size.width)) + 1,
        static_cast<int>(std::ceil(clip.size.height)) + 1);
    // Counting starts afresh for each pass, so the loop after the drawing undoes just the clips
    // this pass left open.
    _clipDepth = 0;
    _document->draw(reinterpret_cast<litehtml::uint_ptr>(context), 0, -scrollY, &area);
    // A clip litehtml left set goes with the drawing.
    while (_clipDepth > 0)
        del_clip();
}

void GNHtmlDocumentContainer::press(int x, int y, int scrollY)
{
    _clickedLink.clear();
    if (!_document)
        return;
    litehtml::position::vector redraw;
    // litehtml takes both page and view positions: y + scrollY is the place in the page, and plain
    // y the place in the view. The pointer is moved there before the button goes down.
    _document->on_mouse_over(x, y + scrollY, x, y, redraw);
    _document->on_lbutton_down(x, y + scrollY, x, y, redraw);
}

// Returns the address of the link that was clicked, or an empty string if there was none.
// on_lbutton_up may call on_anchor_click, which fills _clickedLink before this method reads it.
// Clearing the field first keeps a link from an earlier click out of the answer.
std::string GNHtmlDocumentContainer::release(int x, int y, int scrollY)
{
    _clickedLink.clear();
    if (!_document)
        return {};
    litehtml::position::vector redraw;
    _document->on_lbutton_up(x, y + scrollY, x, y, redraw);
    _document->on_mouse_leave(redraw);
    std::string link;
    // The swap hands the link over and leaves the field empty in one step.
    link.swap(_clickedLink);
    return link;
}

std::string GNHtmlDocumentContainer::resolve(const std::string& reference) const
{
    return resolveAgainst(_baseAddress, reference);
}

// All or nothing: true means that bytes holds the whole file, and after any failure bytes is
// empty. An empty file is a success with no bytes. Without a file finder nothing is read.
bool GNHtmlDocumentContainer::readAllowedFile(const std::string& address, int64_t limit, std::string* bytes)
{
    bytes->clear();
    std::string path = _fileFinder ? _fileFinder(address) : std::string();
    if (path.empty())
        return false;
    int fd = PlatformFileSystem::open(path, PlatformFileSystem::Read, false, false);
    if (fd < 0) {
        GNLog("HTML view: %s cannot be read", address.c_str());
        return false;
    }
    bool complete = true;
    char buffer[16384];
    for (;;) {
        // A read may return fewer bytes than asked for, so the loop goes on until a read gives 0,
        // the end of the file.
        int64_t length = PlatformFileSystem::read(fd, buffer, sizeof buffer);
        if (length == 0)
            break;
        if (length < 0) {
            GNLog("HTML view: %s cannot be read", address.c_str());
            complete = false;
            break;
        }
        // Checked before appending, so bytes never grows past the limit. A file of exactly the
        // limit passes: with 1048576 bytes, 64 full buffers of 16384 fit, and one further byte is
        // refused.
        if (static_cast<int64_t>(bytes->size()) + length > limit) {
            GNLog("HTML view: %s is larger than %lld bytes and is not read", address.c_str(),
                static_cast<long long>(limit));
            complete = false;
            break;
        }
        bytes->append(buffer, static_cast<size_t>(length));
    }
    // The errors above leave the loop instead of returning, so that the file is closed on every
    // path.
    PlatformFileSystem::close(fd);
    if (!complete)
        bytes->clear();
    return complete;
}

// Returns the image for a reference, or null. Lookups are cached by resolved address in _images,
// which holds the image for the page; the next loadPage empties that cache, so callers should not
// keep the pointer beyond it.
GNImage* GNHtmlDocumentContainer::findImage(const char* src, const char* baseUrl)
{
    if (!src || !*src)
        return nullptr;
    // A base given by the caller wins over the page's. Images named in a style sheet are thereby
    // found relative to the sheet, whose address import_css hands back.
    std::string base = baseUrl && *baseUrl ? std::string(baseUrl) : _baseAddress;
    std::string address = resolveAgainst(base, src);
    auto known = _images.find(address);
    if (known != _images.end())
        return known->second;
    // The entry is made before the search, so a failure stays in the map as a null image. Later
    // paints then get null at once, without another search or log line.
    GNRef<GNImage>& slot = _images[address];
    std::string path = _fileFinder ? _fileFinder(address) : std::string();
    if (!path.empty())
        slot = GNImage::getImageWithContentsOfFile(GNFilePath::createWithPosixPath(utf8(path.c_str())));
    if (!slot)
        GNLog("HTML view: the image %s is not shown", address.c_str());
    return slot;
}

// --- litehtml's questions ------------------------------------------------------

litehtml::uint_ptr GNHtmlDocumentContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
    litehtml::font_style italic, unsigned int decoration, litehtml::font_metrics* fm)
{
    int32_t style = 0;
    // There are just two weights here: 400 and 500 give the regular face, 600 and above the bold
    // one.
    if (weight >= 600)
        style |= GNFontStyleBold;
    if (italic == litehtml::fontStyleItalic)
        style |= GNFontStyleItalic;
    std::string family = firstFamily(faceName);
    GNFont* font = GNFont::getFontWithName(utf8(family.c_str()), style, static_cast<float>(std::max(size, 1)));
    // A handle of 0 stands for no font; text_width, draw_text and draw_list_marker all test for
    // it.
    if (!font)
        return 0;
    auto* record = new Font;
    record->font = font;
    record->decoration = decoration;
    record->ascent = static_cast<int>(std::lround(font->getAscender()));
    record->descent = static_cast<int>(std::lround(font->getDescender()));
    // An ascender of 12.6 and a descender of 3.2 give 13, 3 and a height of 16. The height is
    // summed from the rounded parts so that the three always agree. The x-height is an estimate,
    // 0.55 of the ascender. Spaces are drawn for decorated text so that an underline runs on
    // between words.
    if (fm) {
        fm->ascent = record->ascent;
        fm->descent = record->descent;
        fm->height = record->ascent + record->descent;
        fm->x_height = static_cast<int>(std::lround(font->getAscender() * 0.55f));
        fm->draw_spaces = (decoration & (litehtml::font_decoration_underline | litehtml::font_decoration_linethrough
                              | litehtml::font_decoration_overline))
            != 0;
    }
    return reinterpret_cast<litehtml::uint_ptr>(record);
}

void GNHtmlDocumentContainer::delete_font(litehtml::uint_ptr font)
{
    // Deleting the 0 that a failed create_font returned does nothing.
    delete reinterpret_cast<Font*>(font);
}

int GNHtmlDocumentContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font)
{
    // The width is rounded to whole pixels, the unit litehtml lays out in. A missing font or empty
    // text measures 0.
    auto* record = reinterpret_cast<Font*>(font);
    if (!record || !text || !*text || !record->font->getPlatformFont())
        return 0;
    // Spaces between words are measured on their own: they count.
    return static_cast<int>(std::lround(record->font->getPlatformFont()->measureText(text, true).width));
}

void GNHtmlDocumentContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text,
    litehtml::uint_ptr font, litehtml::web_color color, const litehtml::position& pos)
{
    auto* record = reinterpret_cast<Font*>(font);
    GNGraphicsContext* context = contextOf(hdc);
    if (!record || !context || !text)
        return;
    // The baseline is found from the bottom of the box. A box at y 100 with height 16 ends at 116,
    // and a descent of 3 puts the baseline at 113.
    const float baseline = static_cast<float>(pos.bottom() - record->descent);
    context->setFont(record->font);
    context->setColor(colorOf(color));
    context->drawUTF8StringAtPoint(text, static_cast<float>(pos.x), baseline);
    // The box litehtml laid the text out in is as wide as the text measured
    // then: measuring it again at every paint would double the text work.
    const float width = static_cast<float>(pos.width);
    // The lines are one pixel high and take the text's colour, which is still set. The underline
    // lies just below the baseline, the strike 0.3 of the ascent above it (3.9 pixels for an
    // ascent of 13), and the overline at the top of the box. Several can apply to one text.
    if (record->decoration & litehtml::font_decoration_underline)
        context->fillRect(static_cast<float>(pos.x), baseline + 1, width, 1);
    if (record->decoration & litehtml::font_decoration_linethrough)
        context->fillRect(static_cast<float>(pos.x), baseline - record->ascent * 0.3f, width, 1);
    if (record->decoration & litehtml::font_decoration_overline)
        context->fillRect(static_cast<float>(pos.x), static_cast<float>(pos.y), width, 1);
}

int GNHtmlDocumentContainer::pt_to_px(int pt) const
{
    // At 96 pixels and 72 points to the inch, 12 points become 16 pixels.
    return static_cast<int>(std::lround(pt * 96.0 / 72.0));
}

int GNHtmlDocumentContainer::get_default_font_size() const
{
    return 14;
}

const litehtml::tchar_t* GNHtmlDocumentContainer::get_default_font_name() const
{
    return "Arial";
}

void GNHtmlDocumentContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker)
{
    GNGraphicsContext* context = contextOf(hdc);
    if (!context)
        return;
    // An image takes precedence over the marker type. If it cannot be found, the marker for the
    // type is drawn instead.
    if (!marker.image.empty()) {
        if (GNImage* image = findImage(marker.image.c_str(), marker.baseurl)) {
            image->compositeFromRectToRect(image->getBounds(),
                GNRect { { static_cast<float>(marker.pos.x), static_cast<float>(marker.pos.y) },
                    { static_cast<float>(marker.pos.width), static_cast<float>(marker.pos.height) } },
                GNCompositeSourceOver);
            return;
        }
    }
    context->setColor(colorOf(marker.color));
    const float x = static_cast<float>(marker.pos.x);
    const float y = static_cast<float>(marker.pos.y);
    const float w = static_cast<float>(marker.pos.width);
    const float h = static_cast<float>(marker.pos.height);
    switch (marker.marker_type) {
    case litehtml::list_style_type_none:
        return;
    case litehtml::list_style_type_circle:
        // The smaller side sets the diameter, so the circle stays inside a box that is not square.
        context->strokeCircle(x + w / 2, y + h / 2, std::min(w, h) / 2);
        return;
    case litehtml::list_style_type_disc:
        context->fillCircle(x + w / 2, y + h / 2, std::min(w, h) / 2);
        return;
    case litehtml::list_style_type_square:
        context->fillRect(x, y, w, h);
        return;
    // Every type not named above comes here, letters and roman numerals included, and is shown as
    // a decimal number.
    default: {
        // Numbered lists show the item's number, right-aligned before it.
        auto* record = reinterpret_cast<Font*>(marker.font);
        if (!record)
            return;
        std::string number = std::to_string(marker.index) + ".";
        // The text has to end at the right edge of the marker box: with x 10, w 30 and a width of
        // 12 it starts at 28 and ends at 40.
        const float width = static_cast<float>(text_width(number.c_str(), marker.font));
        context->setFont(record->font);
        // Centres the text in the box: y 100, h 16, ascent 13 and descent 3 give 100 + 8 + 5 =
        // 113, the same baseline draw_text finds for such a box.
        context->drawStringAtPoint(utf8(number.c_str()), x + w - width,
            y + h / 2 + (record->ascent - record->descent) / 2.0f);
        return;
    }
    }
}

void GNHtmlDocumentContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool)
{
    // Called for its effect on the cache: get_image_size and the drawing callbacks then find the
    // result under the same address.
    findImage(src, baseurl);
}

void GNHtmlDocumentContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
    litehtml::size& size)
{
    // A missing image has size 0 by 0. Fractions of a pixel are cut off.
    GNImage* image = findImage(src, baseurl);
    size.width = image ? static_cast<int>(image->getSize().width) : 0;
    size.height = image ? static_cast<int>(image->getSize().height) : 0;
}

void GNHtmlDocumentContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& background)
{
    GNGraphicsContext* context = contextOf(hdc);
    if (!context)
        return;
    const litehtml::position& clip = background.clip_box;
    // The colour goes down first, so that it shows through the transparent parts of the image and
    // around it.
    if (background.color.alpha > 0) {
        context->setColor(colorOf(background.color));
        context->fillRect(static_cast<float>(clip.x), static_cast<float>(clip.y), static_cast<float>(clip.width),
            static_cast<float>(clip.height));
    }
    GNImage* image = background.image.empty() ? nullptr : findImage(background.image.c_str(),
                                                              background.baseurl.c_str());
    if (!image || clip.width <= 0 || clip.height <= 0)
        return;
    // A size worked out by litehtml is used where it is positive, otherwise the image's own,
    // separately for each axis.
    float width = background.image_size.width > 0 ? background.image_size.width : image->getSize().width;
    float height = background.image_size.height > 0 ? background.image_size.height : image->getSize().height;
    // A tile without extent would mean a division by zero below and loops that never advance.
    if (width <= 0 || height <= 0)
        return;
    const bool repeatsX = background.repeat == litehtml::background_repeat_repeat
        || background.repeat == litehtml::background_repeat_repeat_x;
    const bool repeatsY = background.repeat == litehtml::background_repeat_repeat
        || background.repeat == litehtml::background_repeat_repeat_y;
    float startX = static_cast<float>(background.position_x);
    float startY = static_cast<float>(background.position_y);
    // Moves the start by whole tiles to the last tile edge at or before the box. With position 50,
    // box edge 10 and width 16, (50 - 10) / 16 = 2.5 rounds up to 3, and the start becomes 2. A
    // start far to the left moves forward the same way: 0 with box edge 40 becomes 32.
    if (repeatsX)
        startX -= std::ceil((startX - clip.x) / width) * width;
    if (repeatsY)
        startY -= std::ceil((startY - clip.y) / height) * height;
    // The first and last tiles may stick out of the box, so they are clipped to it. This save is
    // matched by the restore below and is not counted in _clipDepth.
    context->saveGraphicsState();
    context->addClipRect(GNRect { { static_cast<float>(clip.x), static_cast<float>(clip.y) },
        { static_cast<float>(clip.width), static_cast<float>(clip.height) } });
    for (float y = startY; y < clip.bottom(); y += height) {
        for (float x = startX; x < clip.right(); x += width) {
            image->compositeFromRectToRect(image->getBounds(), GNRect { { x, y }, { width, height } },
                GNCompositeSourceOver);
            // An axis that does not repeat gets a single tile, at the position litehtml gave.
            if (!repeatsX)
                break;
        }
        if (!repeatsY)
            break;
    }
    context->restoreGraphicsState();
}

void GNHtmlDocumentContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
    const litehtml::position& drawPos, bool)
{
    GNGraphicsContext* context = contextOf(hdc);
    if (!context)
        return;
    const float x = static_cast<float>(drawPos.x);
    const float y = static_cast<float>(drawPos.y);
    const float w = static_cast<float>(drawPos.width);
    const float h = static_cast<float>(drawPos.height);
    // Each side is a solid rectangle in its own colour, whatever its drawn style. The left and
    // right sides come last and run the full height, so they cover the top and bottom at the
    // corners.
    auto fill = [context](const litehtml::border& border, float bx, float by, float bw, float bh) {
        if (!isDrawnBorder(border))
            return;
        context->setColor(colorOf(border.color));
        context->fillRect(bx, by, bw, bh);
    };
    fill(borders.top, x, y, w, static_cast<float>(borders.top.width));
    // Far sides are measured back from the edge to stay inside the box: y 100, h 50 and a width of
    // 2 start the bottom border at 148.
    fill(borders.bottom, x, y + h - borders.bottom.width, w, static_cast<float>(borders.bottom.width));
    fill(borders.left, x, y, static_cast<float>(borders.left.width), h);
    fill(borders.right, x + w - borders.right.width, y, static_cast<float>(borders.right.width), h);
}

void GNHtmlDocumentContainer::set_caption(const litehtml::tchar_t*) { }

void GNHtmlDocumentContainer::set_base_url(const litehtml::tchar_t* baseUrl)
{
    // A page's <base> changes what its relative addresses resolve against.
    if (baseUrl && *baseUrl)
        _baseAddress = resolve(baseUrl);
}

void GNHtmlDocumentContainer::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) { }

void GNHtmlDocumentContainer::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&)
{
    // Only noted: the view follows the link once litehtml has finished with
    // the click, because following it replaces the document.
    if (url && *url)
        _clickedLink = resolve(url);
}

void GNHtmlDocumentContainer::set_cursor(const litehtml::tchar_t*) { }

void GNHtmlDocumentContainer::transform_text(litehtml::tstring& text, litehtml::text_transform transform)
{
    // The text is changed byte by byte, so its length stays the same. The casts are needed because
    // toupper and tolower are undefined for negative values.
    auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    switch (transform) {
    case litehtml::text_transform_uppercase:
        std::transform(text.begin(), text.end(), text.begin(), upper);
        break;
    case litehtml::text_transform_lowercase:
        std::transform(text.begin(), text.end(), text.begin(), lower);
        break;
    case litehtml::text_transform_capitalize:
        // An empty text has no first character to change.
        if (!text.empty())
            text[0] = upper(text[0]);
        break;
    default:
        break;
    }
}

void GNHtmlDocumentContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
    litehtml::tstring& baseUrl)
{
    std::string base = baseUrl.empty() ? _baseAddress : baseUrl;
    std::string address = resolveAgainst(base, url);
    // The result needs no test, since a failed read leaves the text empty and so adds no rules.
    readAllowedFile(address, kMaximumStyleSheetBytes, &text);
    baseUrl = address;
}

void GNHtmlDocumentContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool validX,
    bool validY)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    // The state is saved before the clip is added, so that the matching del_clip takes away
    // exactly this clip. Rounded corners are not followed: the clip is the plain rectangle.
    context->saveGraphicsState();
    ++_clipDepth;
    GNRect rect { { static_cast<float>(pos.x), static_cast<float>(pos.y) },
        { static_cast<float>(pos.width), static_cast<float>(pos.height) } };
    // An axis that is not valid is not clipped.
    if (!validX) {
        // The range from -1000000 to 1000000 stands in for no limit on this axis.
        rect.origin.x = -1e6f;
        rect.size.width = 2e6f;
    }
    if (!validY) {
        rect.origin.y = -1e6f;
        rect.size.height = 2e6f;
    }
    context->addClipRect(rect);
}

void GNHtmlDocumentContainer::del_clip()
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    // Without an open clip there is no saved state of ours to restore, and a restore would undo
    // one that belongs to the caller.
    if (!context || _clipDepth == 0)
        return;
    --_clipDepth;
    context->restoreGraphicsState();
}

void GNHtmlDocumentContainer::get_client_rect(litehtml::position& client) const
{
    // The visible area as of the last layout, always at the origin: scrolling is not part of it.
    client = litehtml::position(0, 0, _width, _height);
}

std::shared_ptr<litehtml::element> GNHtmlDocumentContainer::create_element(const litehtml::tchar_t*,
    const litehtml::string_map&, const std::shared_ptr<litehtml::document>&)
{
    // Null tells litehtml to create its own element for the tag.
    return nullptr;
}

void GNHtmlDocumentContainer::get_media_features(litehtml::media_features& media) const
{
    media.type = litehtml::media_type_screen;
    // The view's size follows the last layout, while the device figures are fixed. The resolution
    // of 96 matches the conversion in pt_to_px, so the two have to change together.
    media.width = _width;
    media.height = _height;
    media.device_width = 1920;
    media.device_height = 1080;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
}

void GNHtmlDocumentContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const
{
    // The answer is the same for every page, whatever language the page itself declares.
    language = "en";
    culture = "";
}
