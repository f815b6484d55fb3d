#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"

#include <litehtml/litehtml.h>
#include <litehtml/url.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

class GNFont;
class GNGraphicsContext;
class GNImage;

// What litehtml asks of its host while it lays a page out and draws it:
// fonts and text measured and drawn by our fonts and graphics context,
// colours, borders, backgrounds, list markers and images drawn through the
// current graphics context, and the style sheets and images of the page read
// through the owner's function, which answers the local file of an address
// only when the owner allows it. Only the HTML view includes this header.
// User-interface thread only.
class GNHtmlDocumentContainer final : public litehtml::document_container {
public:
    // Answers the file to read for an absolute address, or an empty string
    // when the address may not be read.
    using FileFinder = std::function<std::string(const std::string& address)>;

    explicit GNHtmlDocumentContainer(FileFinder fileFinder);
    ~GNHtmlDocumentContainer();
    GNHtmlDocumentContainer(const GNHtmlDocumentContainer&) = delete;
    GNHtmlDocumentContainer& operator=(const GNHtmlDocumentContainer&) = delete;

    // Parses the page (UTF-8) whose address is `address`; its relative links,
    // style sheets and images resolve against that address. The previous
    // page is dropped.
    void loadPage(const std::string& html, const std::string& address);
    bool hasPage() const { return _document != nullptr; }
    const std::string& getPageAddress() const { return _pageAddress; }
    // Lays the page out for the view's size; the page height is known after.
    void layout(int width, int height);
    int getPageHeight() const;
    // Draws the page into the current context, scrolled up by `scrollY`.
    void draw(GNGraphicsContext* context, int scrollY, GNRect clip);
    // A press and a release of the button at a point of the view: the
    // absolute address of the link the press and release were both on, or
    // an empty string.
    void press(int x, int y, int scrollY);
    std::string release(int x, int y, int scrollY);
    // `reference` resolved against the page's address.
    std::string resolve(const std::string& reference) const;
    // The bytes of the file of an absolute address the owner allows, at most
    // `limit` of them; false when it is not allowed, cannot be read or is
    // larger (logged).
    bool readAllowedFile(const std::string& address, int64_t limit, std::string* bytes);

    // --- litehtml's questions ----------------------------------------------
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
        litehtml::font_style italic, unsigned int decoration, litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr font) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
        litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redrawOnReady) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& size) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& background) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& drawPos,
        bool root) override;
    void set_caption(const litehtml::tchar_t* caption) override;
    void set_base_url(const litehtml::tchar_t* baseUrl) override;
    void link(const std::shared_ptr<litehtml::document>& document, const litehtml::element::ptr& element) override;
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& element) override;
    void set_cursor(const litehtml::tchar_t* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform transform) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseUrl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool validX,
        bool validY) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tagName,
        const litehtml::string_map& attributes, const std::shared_ptr<litehtml::document>& document) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

private:
    struct Font;

    GNImage* findImage(const char* src, const char* baseUrl);

    FileFinder _fileFinder;
    litehtml::context _context;
    std::shared_ptr<litehtml::document> _document;
    std::string _pageAddress;
    std::string _baseAddress;  // the page's own, or its <base>
    std::map<std::string, GNRef<GNImage>> _images;  // by absolute address; null: unreadable
    std::string _clickedLink;
    int _width = 0;
    int _height = 0;
    int _clipDepth = 0;
};
