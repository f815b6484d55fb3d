// gnslides draws the editor's slide show: numbered 1920 x 1080 PNG pictures
// with a title and a line of text each, and "Chapters.txt", whose lines name
// the first picture of each chapter.
//
//     gnslides <slides folder>
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The strings are borrowed pointers, which suits the literals in kSlides because they live as long
// as the program.
struct Slide {
    const char* file;
    const char* title;
    const char* text;
    bool startsChapter;
};

// Array order sets the index passed to drawSlide, and with it the tint, the note pattern and the
// "n / 5" counter. File names are separate literals, so moving a row means renumbering them by
// hand.
constexpr Slide kSlides[] = {
    { "01.png", "Sonavire", "Phrases you can reshape note by note", true },
    { "02.png", "Open a sound file", "File > Import Audio File... detects its notes", false },
    { "03.png", "Edit notes", "Drag a note to change its pitch, its edges to change its timing", true },
    { "04.png", "Tempo and pitch", "Realtime play offsets change the whole arrangement while it plays", false },
    { "05.png", "Mix and export", "The mixer, then File > Export renders a new sound file", true },
};

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Takes a zero-based index and returns false if the PNG cannot be written. Cairo returns an error
// object rather than null when creating a surface fails, so that failure also shows up in the
// write status.
bool drawSlide(const Slide& slide, int index, const std::filesystem::path& path)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    // A calm background that shifts from slide to slide.
    cairo_pattern_t* background = cairo_pattern_create_linear(0, 0, 0, kHeight);
    // Only green varies, from 0.16 at index 0 to 0.28 at index 4; Cairo colours run from 0 to 1.
    cairo_pattern_add_color_stop_rgb(background, 0, 0.12, 0.16 + 0.03 * index, 0.24);
    cairo_pattern_add_color_stop_rgb(background, 1, 0.04, 0.06, 0.10);
    cairo_set_source(cr, background);
    cairo_paint(cr);
    // The context holds its own reference to the pattern, so ours can go now.
    cairo_pattern_destroy(background);
    // A phrase of notes across the lower half.
    cairo_set_source_rgb(cr, 0.95, 0.65, 0.20);
    for (int note = 0; note < 12; ++note) {
        const double x = 160 + note * 135;
        // The remainder 0 to 8 picks a height from 720 up to 480. For index 0, note 1 gives 7, so
        // y is 510. Index 3 adds 9 and repeats the pattern of index 0.
        const double y = 720 - ((note * 7 + index * 3) % 9) * 30;
        cairo_rectangle(cr, x, y, 110, 22);
    }
    // One fill paints all twelve rectangles and clears the path.
    cairo_fill(cr);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_font_size(cr, 96);
    cairo_move_to(cr, 160, 260);
    cairo_show_text(cr, slide.title);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 44);
    cairo_move_to(cr, 160, 360);
    cairo_show_text(cr, slide.text);
    cairo_set_font_size(cr, 32);
    cairo_move_to(cr, kWidth - 260, kHeight - 80);
    cairo_show_text(cr, (std::to_string(index + 1) + " / " + std::to_string(std::size(kSlides))).c_str());
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gnslides <slides folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // The error code is not examined; if the folder is missing, the first PNG write fails and ends
    // the run.
    std::filesystem::create_directories(folder, error);
    std::ofstream chapters(folder / "Chapters.txt", std::ios::binary | std::ios::trunc);
    int index = 0;
    for (const Slide& slide : kSlides) {
        if (!drawSlide(slide, index++, folder / slide.file)) {
            std::fprintf(stderr, "gnslides: cannot write %s\n", (folder / slide.file).c_str());
            return 1;
        }
        // Reached only after the picture is written; the file lists 01.png, 03.png and 05.png.
        if (slide.startsChapter)
            chapters << slide.file << "\n";
    }
    return chapters.good() ? 0 : 1;
}
