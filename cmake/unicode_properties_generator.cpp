// Writes the Unicode properties the core reads as C++ tables, from the ICU data of the machine
// that builds: the general category of every code point, and the code points that extend a
// grapheme or are alphabetic. Built and run on the build machine, also for a cross build.
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr UChar32 LAST_CODE_POINT = 0x10FFFF;

void write_numbers(std::FILE* out, const char* type, const char* name,
                   const std::vector<std::uint32_t>& numbers) {
    std::fprintf(out, "constexpr %s %s[] = {", type, name);
    for (std::size_t at = 0; at < numbers.size(); ++at) {
        std::fprintf(out, "%s0x%X,", at % 12 == 0 ? "\n    " : " ", numbers[at]);
    }
    std::fprintf(out, "\n};\n\n");
}

// Where the category changes: the first code point of each run, and the run's category.
void write_categories(std::FILE* out) {
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> categories;
    for (UChar32 c = 0; c <= LAST_CODE_POINT; ++c) {
        const auto category = static_cast<std::uint32_t>(u_charType(c));
        if (categories.empty() || categories.back() != category) {
            starts.push_back(static_cast<std::uint32_t>(c));
            categories.push_back(category);
        }
    }
    write_numbers(out, "std::uint32_t", "CATEGORY_RUN_STARTS", starts);
    write_numbers(out, "std::uint8_t", "CATEGORY_RUN_VALUES", categories);
}

// The code points where the property turns on or off, in order: it holds from an even entry up
// to the next one.
void write_property(std::FILE* out, const char* name, UProperty property) {
    std::vector<std::uint32_t> bounds;
    bool inside = false;
    for (UChar32 c = 0; c <= LAST_CODE_POINT + 1; ++c) {
        const bool holds = c <= LAST_CODE_POINT && u_hasBinaryProperty(c, property) != 0;
        if (holds != inside) {
            bounds.push_back(static_cast<std::uint32_t>(c));
            inside = holds;
        }
    }
    write_numbers(out, "std::uint32_t", name, bounds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Generated at build time from ICU %s (Unicode %s). Do not edit.\n\n",
                 U_ICU_VERSION, U_UNICODE_VERSION);
    write_categories(out);
    write_property(out, "GRAPHEME_EXTEND_BOUNDS", UCHAR_GRAPHEME_EXTEND);
    write_property(out, "ALPHABETIC_BOUNDS", UCHAR_ALPHABETIC);
    return std::fclose(out) == 0 ? 0 : 1;
}
