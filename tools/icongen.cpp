// icongen SOURCE ICONDIR HEADER: draws the game's icon from its source (data/meridoka-icon.txt:
// colour lines "X RRGGBB" or "X none", then a square picture, one character a pixel) and writes
//   ICONDIR/NxN/apps/meridoka.png   for N = 16, 32, 48, 64, 128, 256 (the hicolor theme's layout)
//   HEADER                          the 64 x 64 picture as ARGB pixels, for the window's icon
// Each source pixel becomes a square of whole pixels, so the icon stays sharp at every size.
#include <png.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Turns a small character picture into PNG icons and a C++ header of pixels. readSource resolves
// each character to a colour, scaled enlarges the result, and writePng or writeHeader stores it.
// The source picture is read and checked against the sizes before anything is written, because
// scaled relies on exact division. Failures print one message and end the run with a non-zero
// status, leaving files already written in place.
constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};
// Has to be one of kSizes too, since main tests only those for divisibility before scaling.
constexpr int kHeaderSize = 64;

// A pixel is 0xAARRGGBB; a plain 0 is fully transparent.
struct Picture {
    int size = 0;
    std::vector<std::uint32_t> argb;  // size x size, row by row
};

// Returns false so that a caller can report and give up in a single return statement.
bool fail(const std::string& message) {
    std::fprintf(stderr, "icongen: %s\n", message.c_str());
    return false;
}

// Fills picture only as far as the rows prove good, so its contents count only when the result is
// true.
bool readSource(const std::string& path, Picture& picture) {
    std::ifstream in(path);
    if (!in) return fail("cannot read " + path);
    std::map<char, std::uint32_t> colours;
    std::vector<std::string> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Colour lines are recognised only until the first picture row; after that a line of the
        // same shape is taken as pixels. A repeated colour character takes its latest value.
        if (line.size() > 2 && line[1] == ' ' && rows.empty()) {
            const std::string value = line.substr(2);
            if (value == "none") {
                colours[line[0]] = 0;
            } else if (value.size() == 6 && value.find_first_not_of("0123456789abcdefABCDEF") ==
                                                std::string::npos) {
                // The digits were checked above, so stoul cannot throw; "a 3366CC" gives
                // 0xFF3366CC, fully opaque.
                colours[line[0]] = 0xFF000000u | static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
            } else {
                return fail("bad colour line: " + line);
            }
            continue;
        }
        rows.push_back(line);
    }
    const int size = static_cast<int>(rows.size());
    if (size == 0) return fail("no picture in " + path);
    picture.size = size;
    picture.argb.clear();
    for (const std::string& row : rows) {
        // The number of rows sets the size, and every row must be exactly that wide.
        if (static_cast<int>(row.size()) != size) return fail("the picture is not square: " + row);
        for (char c : row) {
            auto colour = colours.find(c);
            if (colour == colours.end()) return fail(std::string("no colour for '") + c + "'");
            picture.argb.push_back(colour->second);
        }
    }
    return true;
}

// The picture at size x size, each source pixel a square (size a whole multiple of the source).
Picture scaled(const Picture& source, int size) {
    Picture out;
    out.size = size;
    out.argb.resize(static_cast<std::size_t>(size) * size);
    // With a source of 16 and a size of 64 the factor is 4, so output columns 4 to 7 all read
    // source column 1.
    const int factor = size / source.size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            out.argb[static_cast<std::size_t>(y) * size + x] =
                source.argb[static_cast<std::size_t>(y / factor) * source.size + x / factor];
        }
    }
    return out;
}

// Creates each parent in turn, starting the search at 1 to pass over a leading slash. The mkdir
// results are ignored because a folder may already exist; the final stat decides.
bool makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    }
    ::mkdir(path.c_str(), 0755);
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool writePng(const Picture& picture, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return fail("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so a failure in any later png call
    // also lands in the cleanup below. The null tests come first because png_jmpbuf needs a valid
    // png.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return fail("cannot write " + path);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.size, picture.size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(picture.size) * 4);
    for (int y = 0; y < picture.size; ++y) {
        for (int x = 0; x < picture.size; ++x) {
            const std::uint32_t p = picture.argb[static_cast<std::size_t>(y) * picture.size + x];
            // PNG wants red, green, blue, alpha, while the pixel holds alpha on top: 0xFF3366CC is
            // stored as 33 66 CC FF.
            row[x * 4 + 0] = static_cast<png_byte>(p >> 16);
            row[x * 4 + 1] = static_cast<png_byte>(p >> 8);
            row[x * 4 + 2] = static_cast<png_byte>(p);
            row[x * 4 + 3] = static_cast<png_byte>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at fclose, so its result counts as part of the write.
    return std::fclose(file) == 0 || fail("cannot write " + path);
}

bool writeHeader(const Picture& picture, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return fail("cannot write " + path);
    std::fprintf(file, "// Made by icongen from data/meridoka-icon.txt: the window's icon.\n");
    std::fprintf(file, "#pragma once\n#include <cstdint>\n");
    std::fprintf(file, "inline constexpr int kIconSize = %d;\n", picture.size);
    std::fprintf(file, "inline constexpr std::uint32_t kIconPixels[] = {");
    for (std::size_t i = 0; i < picture.argb.size(); ++i) {
        // Starts a new line every eight pixels; the comma after the last one is valid in a braced
        // list.
        std::fprintf(file, "%s0x%08xu,", i % 8 == 0 ? "\n    " : " ", picture.argb[i]);
    }
    std::fprintf(file, "\n};\n");
    return std::fclose(file) == 0 || fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icongen SOURCE ICONDIR HEADER\n");
        return 2;
    }
    Picture source;
    if (!readSource(argv[1], source)) return 1;
    for (int size : kSizes) {
        // The comma drops fail's false and returns 1 as the exit status. A source larger than 16
        // fails here at the first size.
        if (size % source.size != 0) return fail("the picture does not scale to every size"), 1;
    }
    for (int size : kSizes) {
        const std::string folder = std::string(argv[2]) + "/" + std::to_string(size) + "x" +
                                   std::to_string(size) + "/apps";
        if (!makeFolders(folder)) return fail("cannot make " + folder), 1;
        if (!writePng(scaled(source, size), folder + "/meridoka.png")) return 1;
    }
    return writeHeader(scaled(source, kHeaderSize), argv[3]) ? 0 : 1;
}
