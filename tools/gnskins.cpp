// gnskins draws the instrument's four colour skins: for each colour an
// appearance bundle "<Colour>.appearance" with its "Info.plist", its
// "Info_W32.plist" variant and every image the property list names, drawn
// with Cairo from the skin's own colours. The green skin's tube images go to
// the resource folder itself, where every skin without tube images of its
// own finds them; the other skins carry their own. The info sheet's arrow
// ("arrow_play.tif", a TIFF: the name its definition uses) goes there too.
//
//     gnskins <resource folder>
//
// The shapes are simple geometric plates, rings and tubes; nothing is traced
// from any picture.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Colour {
    double r, g, b;
};

struct ColourEntry {
    const char* key;
    const char* values[4];  // green, blue, red, yellow
};

// The "colors" dictionaries of the four skins, verbatim.
constexpr ColourEntry kColours[] = {
    { "blackColor", { "000000", "000000", "000000", "000000" } },
    { "whiteColor", { "FFFFFF", "FFFFFF", "FFFFFF", "FFFFFF" } },
    { "darkGrayColor", { "AAAAAA", "AAAAAA", "AAAAAA", "AAAAAA" } },
    { "lightGrayColor", { "DDDDDD", "DDDDDD", "DDDDDD", "DDDDDD" } },
    { "editorGidColor", { "0.32,0.68,0.32", "0.32,0.52,0.68", "0.68,0.39,0.32", "0.68,0.625,0.32" } },
    { "lineColor", { "0,1,0", ".2,.3,1", "F8502A", "F8D52A" } },
    { "browserGidColor", { "0,0.42,0", "0,0,0.42", "0.42,0,0", "0.42,0.42,0" } },
    { "invalidTextColor", { "1,0,0", "0,0,1", "1,0,0", "1,0,0" } },
    { "cycleRangeColor", { "0.06,0.38,0.06", "0.1,0.2,0.4", "0.4,0.2,0.1", "0.4,0.4,0.1" } },
    { "waveFillColor", { "0.2,1.0,0.0", "2A9BF8", "1,0.2,0.1", "FFE02A" } },
    { "waveBorderColor", { "0.15,0.7,0.0", "0.2,0.4,0.7", "0.7,0.4,0.2", "0.7,0.7,0.2" } },
    { "dataFieldTextColor", { "0,1,0", "2A9BF8", "F8502A", "F8D52A" } },
    { "dataFieldSelectedTextColor", { "1,1,1", "1,1,1", "1,1,1", "1,1,1" } },
    { "dataFieldSelectedTextBackgroundColor", { "0,0.333,0", "0,0,0.333", "0.333,0,0", "0.333,0.333,0" } },
    { "textFieldSelectedTextColor", { "1,1,1", "1,1,1", "1,1,1", "1,1,1" } },
    { "textFieldSelectedTextBackgroundColor", { "0,0.42,0", "0,0,0.42", "0.42,0,0", "0.42,0.42,0" } },
    { "draggingDestinationIndicatorColor", { "1,1,1", "1,1,1", "1,1,1", "1,1,1" } },
    { "pressedAuditionButtonColor", { "1.0,0,0", "1.0,0,0", "1.0,0,0", "1.0,0,0" } },
};

struct Skin {
    const char* name;        // the identifier's last component
    const char* folderName;  // the bundle's folder, without ".appearance"
    int column;              // its column of kColours
    bool carriesTubes;
};

constexpr Skin kSkins[] = {
    { "green", "Green", 0, false },
    { "blue", "Blue", 1, true },
    { "red", "Red", 2, true },
    { "yellow", "Yellow", 3, true },
};

// The skin's value of a key in the two forms the property lists use: six
// hexadecimal digits or comma-separated fractions.
Colour colourOf(const Skin& skin, const std::string& key)
{
    for (const ColourEntry& entry : kColours) {
        if (key != entry.key)
            continue;
        std::string text = entry.values[skin.column];
        if (text.size() == 6 && text.find(',') == std::string::npos) {
            auto pair = [&](int i) { return std::stoi(text.substr(size_t(i) * 2, 2), nullptr, 16) / 255.0; };
            return { pair(0), pair(1), pair(2) };
        }
        double parts[3] = { 0, 0, 0 };
        size_t start = 0;
        for (double& part : parts) {
            size_t comma = text.find(',', start);
            part = std::strtod(text.substr(start, comma - start).c_str(), nullptr);
            start = comma == std::string::npos ? text.size() : comma + 1;
        }
        return { parts[0], parts[1], parts[2] };
    }
    std::fprintf(stderr, "gnskins: no colour %s\n", key.c_str());
    std::exit(1);
}

Colour mix(Colour a, Colour b, double t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

constexpr Colour kBlack { 0, 0, 0 };
constexpr Colour kWhite { 1, 1, 1 };

// One image being drawn: an ARGB surface written as a PNG when done.
class Canvas {
public:
    Canvas(int width, int height)
        : _surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height))
        , _cairo(cairo_create(_surface))
        , _width(width)
        , _height(height)
    {
    }
    ~Canvas()
    {
        cairo_destroy(_cairo);
        cairo_surface_destroy(_surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return _cairo; }
    double width() const { return _width; }
    double height() const { return _height; }

    void colour(Colour c, double alpha = 1) { cairo_set_source_rgba(_cairo, c.r, c.g, c.b, alpha); }
    void roundedRect(double x, double y, double w, double h, double radius)
    {
        radius = std::min(radius, std::min(w, h) / 2);
        cairo_new_sub_path(_cairo);
        cairo_arc(_cairo, x + w - radius, y + radius, radius, -M_PI / 2, 0);
        cairo_arc(_cairo, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
        cairo_arc(_cairo, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
        cairo_arc(_cairo, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
        cairo_close_path(_cairo);
    }
    // A vertical gradient from top to bottom colour as the source.
    void verticalGradient(double y0, double y1, Colour top, Colour bottom, double alpha = 1)
    {
        cairo_pattern_t* pattern = cairo_pattern_create_linear(0, y0, 0, y1);
        cairo_pattern_add_color_stop_rgba(pattern, 0, top.r, top.g, top.b, alpha);
        cairo_pattern_add_color_stop_rgba(pattern, 1, bottom.r, bottom.g, bottom.b, alpha);
        cairo_set_source(_cairo, pattern);
        cairo_pattern_destroy(pattern);
    }
    // Fills the current path with the current source, then strokes its
    // edge one pixel wide.
    void fillAndEdge(Colour edge, double alpha = 1)
    {
        cairo_fill_preserve(_cairo);
        colour(edge, alpha);
        cairo_set_line_width(_cairo, 1);
        cairo_stroke(_cairo);
    }
    void write(const std::filesystem::path& path)
    {
        cairo_surface_flush(_surface);
        if (cairo_surface_write_to_png(_surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "gnskins: cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }

    // An uncompressed RGBA TIFF of one strip, its alpha associated (the
    // colours premultiplied, as Cairo keeps them).
    void writeTiff(const std::filesystem::path& path)
    {
        cairo_surface_flush(_surface);
        const unsigned char* data = cairo_image_surface_get_data(_surface);
        const int stride = cairo_image_surface_get_stride(_surface);
        std::vector<unsigned char> bytes;
        const auto put16 = [&](uint32_t v) {
            bytes.push_back(static_cast<unsigned char>(v & 0xFF));
            bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
        };
        const auto put32 = [&](uint32_t v) {
            put16(v & 0xFFFF);
            put16(v >> 16);
        };
        constexpr uint32_t kEntries = 11;
        constexpr uint32_t kIfd = 8;
        constexpr uint32_t kBitsPerSample = kIfd + 2 + kEntries * 12 + 4;
        constexpr uint32_t kPixels = kBitsPerSample + 8;
        const uint32_t pixelBytes = static_cast<uint32_t>(_width) * static_cast<uint32_t>(_height) * 4;
        bytes.insert(bytes.end(), { 'I', 'I', 42, 0 });
        put32(kIfd);
        put16(kEntries);
        // Tag, type (3 short, 4 long), count, value or offset; by tag.
        const auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
            put16(tag);
            put16(type);
            put32(count);
            if (type == 3 && count == 1) {
                put16(value);
                put16(0);
            } else {
                put32(value);
            }
        };
        entry(256, 4, 1, static_cast<uint32_t>(_width));
        entry(257, 4, 1, static_cast<uint32_t>(_height));
        entry(258, 3, 4, kBitsPerSample);
        entry(259, 3, 1, 1);  // no compression
        entry(262, 3, 1, 2);  // RGB
        entry(273, 4, 1, kPixels);
        entry(277, 3, 1, 4);
        entry(278, 4, 1, static_cast<uint32_t>(_height));
        entry(279, 4, 1, pixelBytes);
        entry(284, 3, 1, 1);  // samples interleaved
        entry(338, 3, 1, 1);  // the fourth sample is associated alpha
        put32(0);             // no further directory
        for (int i = 0; i < 4; ++i)
            put16(8);
        for (int y = 0; y < _height; ++y)
            for (int x = 0; x < _width; ++x) {
                uint32_t argb;
                std::memcpy(&argb, data + y * stride + x * 4, 4);
                bytes.insert(bytes.end(), { static_cast<unsigned char>(argb >> 16), static_cast<unsigned char>(argb >> 8),
                                              static_cast<unsigned char>(argb), static_cast<unsigned char>(argb >> 24) });
            }
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "gnskins: cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }

private:
    cairo_surface_t* _surface;
    cairo_t* _cairo;
    int _width;
    int _height;
};

// The colours the pictures are drawn from.
struct Palette {
    Colour light;   // "waveFillColor": the skin's bright colour
    Colour line;    // "lineColor"
    Colour dark;    // "browserGidColor"
    Colour deep;    // "cycleRangeColor"
    Colour border;  // "waveBorderColor"
    Colour grid;    // "editorGidColor"
};

Palette paletteOf(const Skin& skin)
{
    return { colourOf(skin, "waveFillColor"), colourOf(skin, "lineColor"), colourOf(skin, "browserGidColor"),
        colourOf(skin, "cycleRangeColor"), colourOf(skin, "waveBorderColor"), colourOf(skin, "editorGidColor") };
}

// A plate with a rounded edge: a shaded body and a rim in the skin colour.
void plate(const std::filesystem::path& path, int width, int height, Colour top, Colour bottom, Colour rim, double radius)
{
    Canvas canvas(width, height);
    canvas.roundedRect(0.5, 0.5, width - 1, height - 1, radius);
    canvas.verticalGradient(0, height, top, bottom);
    canvas.fillAndEdge(rim);
    canvas.write(path);
}

void drawControls(const std::filesystem::path& folder, const Palette& p)
{
    // Titles, labels and text-field texts are drawn in black: every plate
    // that carries one, and the window background, are light enough for it.
    // Buttons: plain, chosen (lit) and pressed (sunk).
    plate(folder / "button_standart.png", 24, 18, mix(p.grid, kWhite, 0.6), mix(p.grid, kWhite, 0.25), p.border, 4);
    plate(folder / "button_standart_selected.png", 24, 18, mix(p.light, kWhite, 0.55), mix(p.light, kWhite, 0.2), p.border, 4);
    plate(folder / "button_standart_pressed.png", 24, 18, p.grid, mix(p.grid, kWhite, 0.3), p.border, 4);
    // The chosen tab.
    plate(folder / "switch_button_sellected.png", 24, 18, mix(p.light, kWhite, 0.5), mix(p.grid, kWhite, 0.3), p.border, 3);
    // Scroller knobs, long along their axis.
    plate(folder / "scrool_vertical.png", 11, 30, mix(p.dark, p.light, 0.4), p.dark, p.border, 5);
    {
        Canvas canvas(30, 11);
        canvas.roundedRect(0.5, 0.5, 29, 10, 5);
        cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, 30, 0);
        cairo_pattern_add_color_stop_rgb(pattern, 0, p.dark.r, p.dark.g, p.dark.b);
        Colour lit = mix(p.dark, p.light, 0.4);
        cairo_pattern_add_color_stop_rgb(pattern, 0.5, lit.r, lit.g, lit.b);
        cairo_pattern_add_color_stop_rgb(pattern, 1, p.dark.r, p.dark.g, p.dark.b);
        cairo_set_source(canvas.cr(), pattern);
        cairo_pattern_destroy(pattern);
        canvas.fillAndEdge(p.border);
        canvas.write(folder / "scrool_horizantal.png");
    }
    // A thin separation: a groove down the middle of a dark strip, tall
    // enough for its bounds (2, 15, 18, 412).
    {
        Canvas canvas(22, 442);
        canvas.colour(mix(kBlack, p.dark, 0.4));
        cairo_paint(canvas.cr());
        canvas.colour(p.grid, 0.6);
        cairo_rectangle(canvas.cr(), 10, 15, 1, 412);
        cairo_fill(canvas.cr());
        canvas.colour(kBlack, 0.6);
        cairo_rectangle(canvas.cr(), 11, 15, 1, 412);
        cairo_fill(canvas.cr());
        canvas.write(folder / "seperation_thin.png");
    }
    // Check box and its ticked state.
    for (bool ticked : { false, true }) {
        Canvas canvas(13, 13);
        canvas.roundedRect(0.5, 0.5, 12, 12, 2);
        canvas.colour(mix(p.grid, kWhite, 0.7));
        canvas.fillAndEdge(p.border);
        if (ticked) {
            canvas.colour(mix(p.dark, kBlack, 0.3));
            cairo_set_line_width(canvas.cr(), 2);
            cairo_move_to(canvas.cr(), 3, 6.5);
            cairo_line_to(canvas.cr(), 5.5, 9.5);
            cairo_line_to(canvas.cr(), 10, 3);
            cairo_stroke(canvas.cr());
        }
        canvas.write(folder / (ticked ? "checkbox_check.png" : "checkbox.png"));
    }
    // Fader knob (bounds 1, 1, 7, 15) and its disabled form.
    for (bool enabled : { true, false }) {
        Canvas canvas(9, 17);
        canvas.roundedRect(1.5, 1.5, 6, 14, 2);
        Colour face = enabled ? p.light : Colour { 0.45, 0.45, 0.45 };
        canvas.verticalGradient(1, 16, mix(face, kWhite, 0.3), mix(face, kBlack, 0.4));
        canvas.fillAndEdge(kBlack, 0.8);
        canvas.colour(kBlack, 0.7);
        cairo_rectangle(canvas.cr(), 2, 8, 5, 1);
        cairo_fill(canvas.cr());
        canvas.write(folder / (enabled ? "fader.png" : "fader_disabled.png"));
    }
    // The fader's track: a slot in the middle of a clear square, so that
    // repeating its middle row and column draws it along either axis.
    {
        Canvas canvas(15, 15);
        canvas.roundedRect(5.5, 5.5, 4, 4, 1.5);
        canvas.colour(kBlack);
        canvas.fillAndEdge(p.border);
        canvas.write(folder / "fader_line.png");
    }
    // Text box (bounds 1, 1, 30, 14): a pale field with a skin-coloured edge.
    {
        Canvas canvas(32, 16);
        canvas.roundedRect(0.5, 0.5, 31, 15, 2);
        canvas.colour(mix(p.grid, kWhite, 0.8));
        canvas.fillAndEdge(p.border);
        canvas.write(folder / "textbox.png");
    }
    // Arrows: down, up-and-down, and the left/right arrows of the editor.
    auto triangle = [](Canvas& canvas, double x0, double y0, double x1, double y1, double x2, double y2) {
        cairo_move_to(canvas.cr(), x0, y0);
        cairo_line_to(canvas.cr(), x1, y1);
        cairo_line_to(canvas.cr(), x2, y2);
        cairo_close_path(canvas.cr());
        cairo_fill(canvas.cr());
    };
    // The pop-up and pull-down arrows sit on the light plates.
    const Colour plateArrow = mix(p.dark, kBlack, 0.3);
    {
        Canvas canvas(9, 6);
        canvas.colour(plateArrow);
        triangle(canvas, 0.5, 0.5, 8.5, 0.5, 4.5, 5.5);
        canvas.write(folder / "arrow_down.png");
    }
    {
        Canvas canvas(9, 13);
        canvas.colour(plateArrow);
        triangle(canvas, 0.5, 5.5, 8.5, 5.5, 4.5, 0.5);
        triangle(canvas, 0.5, 7.5, 8.5, 7.5, 4.5, 12.5);
        canvas.write(folder / "arrow_updown.png");
    }
    struct Arrow {
        const char* file;
        bool right;
        Colour colour;
    };
    for (const Arrow& arrow : { Arrow { "arrow_right_white.png", true, kWhite },
             Arrow { "arrow_left_green.png", false, p.line }, Arrow { "arrow_right_green.png", true, p.line } }) {
        Canvas canvas(7, 11);
        canvas.colour(arrow.colour);
        if (arrow.right)
            triangle(canvas, 0.5, 0.5, 6.5, 5.5, 0.5, 10.5);
        else
            triangle(canvas, 6.5, 0.5, 0.5, 5.5, 6.5, 10.5);
        canvas.write(folder / arrow.file);
    }
    // The window background: a surface of the skin's colour dark enough for
    // the bright data-field text (the key table's names) and light enough
    // for black labels, with a faint diagonal weave, repeated over the
    // window.
    {
        Canvas canvas(64, 64);
        canvas.verticalGradient(0, 64, mix(kBlack, p.grid, 0.75), mix(kBlack, p.grid, 0.65));
        cairo_paint(canvas.cr());
        canvas.colour(p.dark, 0.12);
        cairo_set_line_width(canvas.cr(), 1);
        for (int i = -64; i < 64; i += 8) {
            cairo_move_to(canvas.cr(), i, 0);
            cairo_line_to(canvas.cr(), i + 64, 64);
        }
        cairo_stroke(canvas.cr());
        canvas.write(folder / "bg.png");
    }
}

// The keyboard table's images. The tile is one octave of 12 rows, each a
// key 15 high under a line of the gap colour, E on top down to F, so that
// when the table draws it from 65 above its first row the C falls on rows
// 0, 12, 24 and 36. Rows are keys as on a piano seen from above with the
// player to the right: a black key is a dark bar at the back (left), the
// white key's face shows beside it; white faces darken towards the back,
// where the octave labels stand. The lit key covers one row's key and
// glows towards its front.
void drawKeyboard(const std::filesystem::path& folder, const Palette& p)
{
    constexpr int kWidth = 26;
    constexpr int kRow = 16;
    constexpr int kKeys = 12;
    constexpr int kBlackLength = 16;
    // From the top: E, D#, D, C#, C, B, A#, A, G#, G, F#, F.
    constexpr bool kBlackKey[kKeys] = { false, true, false, true, false, false, true, false, true, false, true, false };
    const Colour back = mix(kBlack, p.dark, 0.55);
    const Colour front = mix(p.dark, kWhite, 0.55);
    {
        Canvas canvas(kWidth, kRow * kKeys);
        canvas.colour(kBlack);
        cairo_paint(canvas.cr());
        for (int key = 0; key < kKeys; ++key) {
            const double top = key * kRow + 1;
            cairo_pattern_t* face = cairo_pattern_create_linear(0, 0, kWidth, 0);
            cairo_pattern_add_color_stop_rgb(face, 0, back.r, back.g, back.b);
            cairo_pattern_add_color_stop_rgb(face, 1, front.r, front.g, front.b);
            cairo_set_source(canvas.cr(), face);
            cairo_pattern_destroy(face);
            cairo_rectangle(canvas.cr(), 0, top, kWidth, kRow - 1);
            cairo_fill(canvas.cr());
            // The key's front edge catches the light.
            canvas.colour(kWhite, 0.25);
            cairo_rectangle(canvas.cr(), kWidth - 1, top, 1, kRow - 1);
            cairo_fill(canvas.cr());
            if (!kBlackKey[key])
                continue;
            canvas.roundedRect(-3, top + 0.5, kBlackLength + 3, kRow - 2, 2);
            canvas.verticalGradient(top, top + kRow - 1, mix(kBlack, p.dark, 0.35), kBlack);
            canvas.fillAndEdge(mix(p.border, kBlack, 0.3));
            // A glint along the bar.
            canvas.colour(kWhite, 0.18);
            cairo_rectangle(canvas.cr(), 1, top + 3, kBlackLength - 4, 1);
            cairo_fill(canvas.cr());
        }
        canvas.write(folder / "keyboard_plain.png");
    }
    {
        Canvas canvas(kWidth, kRow - 1);
        canvas.roundedRect(0, 0.5, kWidth - 0.5, kRow - 2, 3);
        // Dim at the back, where an octave label may stand over it, bright
        // at the front.
        cairo_pattern_t* glow = cairo_pattern_create_linear(0, 0, kWidth, 0);
        const Colour back = mix(kBlack, p.dark, 0.6);
        cairo_pattern_add_color_stop_rgba(glow, 0, back.r, back.g, back.b, 0.85);
        cairo_pattern_add_color_stop_rgba(glow, 0.55, p.dark.r, p.dark.g, p.dark.b, 0.85);
        cairo_pattern_add_color_stop_rgba(glow, 0.8, p.light.r, p.light.g, p.light.b, 0.95);
        cairo_pattern_add_color_stop_rgba(glow, 1, p.light.r, p.light.g, p.light.b, 0.95);
        cairo_set_source(canvas.cr(), glow);
        cairo_pattern_destroy(glow);
        canvas.fillAndEdge(mix(p.light, kWhite, 0.5), 0.9);
        canvas.write(folder / "keyboard_plain_light.png");
    }
}

// The three logo images of the main window, 32 x 30 each (its three logo
// buttons), in the skin's colours: a mosaic of triangles ("logo_tessel"),
// a fern frond of leaflets along a curved stem ("logo_fernquist") and a
// phrase's wave in a frame ("logo_wave").
void drawLogos(const std::filesystem::path& folder, const Palette& p)
{
    constexpr int kWidth = 32;
    constexpr int kHeight = 30;
    {
        Canvas canvas(kWidth, kHeight);
        const double side = 8;
        const double rowHeight = side * std::sqrt(3.0) / 2;
        constexpr int kRows = 3;
        constexpr int kColumns = 6;
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                const double x = 2 + column * side / 2;
                const double y = 3 + row * rowHeight;
                const bool up = (row + column) % 2 == 0;
                cairo_move_to(canvas.cr(), x, up ? y + rowHeight : y);
                cairo_line_to(canvas.cr(), x + side / 2, up ? y : y + rowHeight);
                cairo_line_to(canvas.cr(), x + side, up ? y + rowHeight : y);
                cairo_close_path(canvas.cr());
                // Shades run along the mosaic, brightest in its middle.
                const double middle = (kColumns - 1) / 2.0;
                const double t = 1 - std::abs(column - middle) / (middle + 0.5);
                canvas.colour(mix(p.dark, p.light, 0.15 + 0.7 * t * ((row + column) % 3 == 0 ? 1 : 0.6)));
                canvas.fillAndEdge(kBlack, 0.8);
            }
        }
        canvas.write(folder / "logo_tessel.png");
    }
    {
        Canvas canvas(kWidth, kHeight);
        // The stem: a gentle curve from the lower left to the upper right.
        auto stem = [](double t, double& x, double& y) {
            x = 3 + (kWidth - 6) * t;
            y = kHeight - 5 - (kHeight - 12) * t - 2 * std::sin(t * M_PI);
        };
        canvas.colour(p.line);
        cairo_set_line_width(canvas.cr(), 1.5);
        for (int i = 0; i <= 40; ++i) {
            double x, y;
            stem(i / 40.0, x, y);
            if (i == 0)
                cairo_move_to(canvas.cr(), x, y);
            else
                cairo_line_to(canvas.cr(), x, y);
        }
        cairo_stroke(canvas.cr());
        // Leaflets on both sides, leaning towards the tip and shrinking.
        for (int i = 1; i < 7; ++i) {
            const double t = i / 7.0;
            double x, y, nextX, nextY;
            stem(t, x, y);
            stem(t + 0.01, nextX, nextY);
            const double along = std::atan2(nextY - y, nextX - x);
            const double length = 9 * (1 - 0.6 * t);
            for (int side : { -1, 1 }) {
                cairo_save(canvas.cr());
                cairo_translate(canvas.cr(), x, y);
                cairo_rotate(canvas.cr(), along + side * 0.95);
                cairo_scale(canvas.cr(), length, length * 0.3);
                cairo_arc(canvas.cr(), 0.5, 0, 0.5, 0, 2 * M_PI);
                cairo_restore(canvas.cr());
                canvas.colour(mix(p.dark, p.light, 0.35 + 0.5 * t));
                cairo_fill(canvas.cr());
            }
        }
        canvas.write(folder / "logo_fernquist.png");
    }
    {
        Canvas canvas(kWidth, kHeight);
        canvas.roundedRect(0.5, 0.5, kWidth - 1, kHeight - 1, 4);
        canvas.colour(mix(kBlack, p.dark, 0.3));
        canvas.fillAndEdge(p.border);
        // A phrase: notes that swell and fade, one after the other.
        canvas.colour(p.light);
        for (int x = 3; x < kWidth - 3; ++x) {
            const double phase = (x - 3) / double(kWidth - 6);
            const double note = std::fmod(phase * 2, 1.0);
            const double amplitude = 10 * std::sin(note * M_PI) * (0.6 + 0.4 * std::sin(phase * M_PI));
            const double wiggle = std::abs(std::sin(x * 1.3));
            const double half = std::max(0.5, amplitude * (0.55 + 0.45 * wiggle));
            cairo_rectangle(canvas.cr(), x, kHeight / 2.0 - half, 1, 2 * half);
        }
        cairo_fill(canvas.cr());
        canvas.colour(p.line, 0.7);
        cairo_rectangle(canvas.cr(), 3, kHeight / 2.0, kWidth - 6, 1);
        cairo_fill(canvas.cr());
        canvas.write(folder / "logo_wave.png");
    }
}

// A tube: a rounded bar whose body shades from the skin's bright colour in
// the middle to its dark colour at the edges. `bottom` draws the body that
// lies under the amplitude outline, the top draws only the glassy rim and
// highlight that lie over it. The body is thinner in its middle, so that the
// glow drawn behind a chosen note shines through it.
void tube(const std::filesystem::path& path, int width, int height, double x, double y, double w, double h,
    const Palette& p, bool bottom)
{
    Canvas canvas(width, height);
    double radius = h / 2;
    canvas.roundedRect(x, y, w, h, radius);
    if (bottom) {
        cairo_pattern_t* pattern = cairo_pattern_create_linear(0, y, 0, y + h);
        Colour edge = mix(kBlack, p.dark, 0.7);
        Colour middle = mix(p.dark, p.light, 0.35);
        cairo_pattern_add_color_stop_rgba(pattern, 0, edge.r, edge.g, edge.b, 0.55);
        cairo_pattern_add_color_stop_rgba(pattern, 0.5, middle.r, middle.g, middle.b, 0.4);
        cairo_pattern_add_color_stop_rgba(pattern, 1, edge.r, edge.g, edge.b, 0.55);
        cairo_set_source(canvas.cr(), pattern);
        cairo_pattern_destroy(pattern);
        cairo_fill(canvas.cr());
    } else {
        canvas.colour(p.line, 0.9);
        cairo_set_line_width(canvas.cr(), 1);
        cairo_stroke(canvas.cr());
        // A glint along the upper third.
        canvas.roundedRect(x + radius / 2, y + h * 0.12, w - radius, h * 0.22, h * 0.11);
        canvas.colour(kWhite, 0.35);
        cairo_fill(canvas.cr());
    }
    canvas.write(path);
}

void drawTubes(const std::filesystem::path& folder, const Palette& p)
{
    // Large notes: drawn part 8, 1, 104, 29 of 120 x 31.
    tube(folder / "tube_6_bottom.png", 120, 31, 8, 1, 104, 29, p, true);
    tube(folder / "tube_6_top.png", 120, 31, 8.5, 1.5, 103, 28, p, false);
    // Middle notes: drawn part 4, 0, 52, 15 of 60 x 15.
    tube(folder / "tube_12_bottom.png", 60, 15, 4, 0, 52, 15, p, true);
    tube(folder / "tube_12_top.png", 60, 15, 4.5, 0.5, 51, 14, p, false);
    // Small notes: drawn part 2, 0, 23, 7 of 27 x 7, body and rim in one.
    {
        Canvas canvas(27, 7);
        canvas.roundedRect(2.5, 0.5, 22, 6, 3);
        canvas.verticalGradient(0, 7, mix(p.light, kWhite, 0.3), mix(p.dark, p.light, 0.5));
        canvas.fillAndEdge(p.border);
        canvas.write(folder / "tube_24.png");
    }
    // The highlight behind a chosen note: drawn part 15, 12, 52, 15 of
    // 82 x 39, a soft glow that fades towards its rim.
    {
        Canvas canvas(82, 39);
        cairo_save(canvas.cr());
        cairo_translate(canvas.cr(), 41, 19.5);
        cairo_scale(canvas.cr(), 26, 7.5);
        cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
        Colour pale = mix(p.light, kWhite, 0.5);
        cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 0.95);
        cairo_pattern_add_color_stop_rgba(glow, 0.75, pale.r, pale.g, pale.b, 0.85);
        cairo_pattern_add_color_stop_rgba(glow, 1, p.light.r, p.light.g, p.light.b, 0);
        cairo_set_source(canvas.cr(), glow);
        cairo_pattern_destroy(glow);
        cairo_arc(canvas.cr(), 0, 0, 1.6, 0, 2 * M_PI);
        cairo_fill(canvas.cr());
        cairo_restore(canvas.cr());
        canvas.write(folder / "tube_12_lightness.png");
    }
}

// The "controls" list all four skins share.
constexpr const char* kControls = R"(    <key>controls</key>
    <array>
        <dict><key>type</key><string>Tab</string><key>image</key><string>switch_button_sellected</string></dict>
        <dict><key>type</key><string>VerticalScrollerKnob</string><key>image</key><string>scrool_vertical</string><key>stretching</key><string>stretchRight | stretchBottom | stretchTop | stretchLeft</string></dict>
        <dict><key>type</key><string>HorizontalScrollerKnob</string><key>image</key><string>scrool_horizantal</string><key>stretching</key><string>stretchRight | stretchBottom | stretchTop | stretchLeft</string></dict>
        <dict><key>type</key><string>VerticalScroller</string><key>image</key><string>seperation_thin</string><key>bounds</key><string>2,15,18,412</string></dict>
        <dict><key>type</key><string>SplitViewDevider</string><key>image</key><string>seperation_thin</string><key>bounds</key><string>3,15,14,412</string></dict>
        <dict><key>type</key><string>RadioButton</string><key>image</key><string>checkbox</string><key>alternateImage</key><string>checkbox_check</string><key>stretching</key><string>stretchRight | stretchBottom | stretchTop</string></dict>
        <dict><key>type</key><string>SwitchButton</string><key>image</key><string>checkbox</string><key>alternateImage</key><string>checkbox_check</string><key>stretching</key><string>stretchRight | stretchBottom | stretchTop</string></dict>
        <dict><key>type</key><string>SliderKnob</string><key>image</key><string>fader</string><key>disabledImage</key><string>fader_disabled</string><key>bounds</key><string>1,1,7,15</string><key>stretching</key><string>stretchRight | stretchBottom | stretchTop | stretchLeft</string></dict>
        <dict><key>type</key><string>Slider</string><key>image</key><string>fader_line</string><key>stretching</key><string>stretchRight | stretchBottom | stretchTop | stretchLeft</string></dict>
        <dict><key>type</key><string>TextField</string><key>image</key><string>textbox</string><key>bounds</key><string>1,1,30,14</string></dict>
        <dict><key>type</key><string>ComboBox</string><key>image</key><string>textbox</string><key>bounds</key><string>1,1,30,14</string>
            <key>sub</key><dict><key>image</key><string>arrow_down</string><key>margins</key><dict><key>right</key><integer>6</integer></dict><key>stretching</key><string>stretchBottom | stretchTop | stretchLeft</string></dict></dict>
        <dict><key>type</key><string>PushButton</string><key>image</key><string>button_standart</string><key>alternateImage</key><string>button_standart_selected</string><key>pressedImage</key><string>button_standart_pressed</string></dict>
        <dict><key>type</key><string>PopUpButton</string><key>image</key><string>button_standart</string>
            <key>sub</key><dict><key>image</key><string>arrow_updown</string><key>margins</key><dict><key>right</key><integer>4</integer></dict><key>stretching</key><string>stretchBottom | stretchTop | stretchLeft</string></dict></dict>
        <dict><key>type</key><string>PullDownButton</string><key>image</key><string>button_standart</string>
            <key>sub</key><dict><key>image</key><string>arrow_down</string><key>margins</key><dict><key>right</key><integer>4</integer></dict><key>stretching</key><string>stretchBottom | stretchTop | stretchLeft</string></dict></dict>
    </array>
)";

void writeInfo(const std::filesystem::path& path, const Skin& skin, const char* fontName)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    out << "    <key>classname</key><string>GNBitmapAppearance</string>\n";
    out << "    <key>title</key><string>Fernquist</string>\n";
    out << "    <key>identifier</key><string>com.fernquist.tessel." << skin.name << "</string>\n";
    out << "    <key>window</key>\n    <dict><key>image</key><string>bg</string></dict>\n";
    out << "    <key>fonts</key>\n    <dict>\n";
    for (const char* role : { "system", "user" })
        out << "        <key>" << role << "</key><dict><key>name</key><string>" << fontName
            << "</string><key>height</key><integer>9</integer></dict>\n";
    out << "    </dict>\n    <key>colors</key>\n    <dict>\n";
    for (const ColourEntry& entry : kColours)
        out << "        <key>" << entry.key << "</key><string>" << entry.values[skin.column] << "</string>\n";
    out << "    </dict>\n" << kControls << "</dict>\n</plist>\n";
    if (!out.flush()) {
        std::fprintf(stderr, "gnskins: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

} // namespace

// The info sheet's arrow beside the two web invitations, 24 x 14 (its
// buttons' size): a white play triangle on a slate disc, the same for every
// skin.
void drawPlayArrow(const std::filesystem::path& folder)
{
    Canvas canvas(24, 14);
    cairo_arc(canvas.cr(), 12, 7, 6.5, 0, 2 * M_PI);
    canvas.verticalGradient(0, 14, Colour { 0.42, 0.5, 0.58 }, Colour { 0.2, 0.26, 0.33 });
    canvas.fillAndEdge(Colour { 0.12, 0.16, 0.2 });
    cairo_move_to(canvas.cr(), 10, 3.5);
    cairo_line_to(canvas.cr(), 16, 7);
    cairo_line_to(canvas.cr(), 10, 10.5);
    cairo_close_path(canvas.cr());
    canvas.colour(Colour { 1, 1, 1 });
    cairo_fill(canvas.cr());
    canvas.writeTiff(folder / "arrow_play.tif");
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gnskins <resource folder>\n");
        return 2;
    }
    const std::filesystem::path resources = argv[1];
    std::error_code error;
    for (const Skin& skin : kSkins) {
        const std::filesystem::path bundle = resources / (std::string(skin.folderName) + ".appearance");
        std::filesystem::create_directories(bundle, error);
        if (error) {
            std::fprintf(stderr, "gnskins: cannot make %s: %s\n", bundle.c_str(), error.message().c_str());
            return 1;
        }
        const Palette palette = paletteOf(skin);
        drawControls(bundle, palette);
        drawKeyboard(bundle, palette);
        drawLogos(bundle, palette);
        drawTubes(skin.carriesTubes ? bundle : resources, palette);
        writeInfo(bundle / "Info.plist", skin, "Verdana");
        writeInfo(bundle / "Info_W32.plist", skin, "Tahoma");
    }
    drawPlayArrow(resources);
    return 0;
}
