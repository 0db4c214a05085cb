#include "bridge/shell/text_decoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ranges>

#include "platform/os.h"

namespace zelvarion::bridge {

namespace {

enum class Decoder {
    icu,
    // ICU's standard data set leaves this converter out, so its few characters are decoded here.
    iso_8859_16,
    replacement,
    user_defined,
};

constexpr std::string_view NO_BOM;
constexpr std::string_view BOM_UTF_8 = "\xEF\xBB\xBF";
constexpr std::string_view BOM_UTF_16LE = "\xFF\xFE";
constexpr std::string_view BOM_UTF_16BE = "\xFE\xFF";
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

struct Encoding {
    std::string_view name;
    Decoder decoder;
    // The ICU converter closest to the encoding; one that neither drops nor adds a BOM.
    const char* converter;
    // Removed from the start of the input; empty for the encodings that keep any.
    std::string_view byte_order_mark;
    // Every label, lowercase, separated by single spaces. The canonical name is always one.
    std::string_view labels;
};

constexpr Encoding ENCODINGS[] = {
    {"UTF-8", Decoder::icu, "UTF-8", BOM_UTF_8,
     "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"IBM866", Decoder::icu, "ibm-866_P100-1995", NO_BOM, "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2", Decoder::icu, "ISO-8859-2", NO_BOM,
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3", Decoder::icu, "ISO-8859-3", NO_BOM,
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4", Decoder::icu, "ISO-8859-4", NO_BOM,
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5", Decoder::icu, "ISO-8859-5", NO_BOM,
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
     "iso_8859-5:1988"},
    {"ISO-8859-6", Decoder::icu, "ISO-8859-6", NO_BOM,
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
     "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", Decoder::icu, "ISO-8859-7", NO_BOM,
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
     "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8", Decoder::icu, "ISO-8859-8", NO_BOM,
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
     "iso_8859-8 iso_8859-8:1988 visual"},
    // The same characters as ISO-8859-8; only the assumed direction of layout differs.
    {"ISO-8859-8-I", Decoder::icu, "ISO-8859-8", NO_BOM, "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", Decoder::icu, "ISO-8859-10", NO_BOM,
     "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", Decoder::icu, "ISO-8859-13", NO_BOM, "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", Decoder::icu, "ISO-8859-14", NO_BOM, "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", Decoder::icu, "ISO-8859-15", NO_BOM,
     "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", Decoder::iso_8859_16, nullptr, NO_BOM, "iso-8859-16"},
    {"KOI8-R", Decoder::icu, "KOI8-R", NO_BOM, "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", Decoder::icu, "ibm-1168_P100-2002", NO_BOM, "koi8-ru koi8-u"},
    {"macintosh", Decoder::icu, "macos-0_2-10.2", NO_BOM, "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", Decoder::icu, "windows-874-2000", NO_BOM,
     "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", Decoder::icu, "windows-1250", NO_BOM, "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", Decoder::icu, "windows-1251", NO_BOM, "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", Decoder::icu, "windows-1252", NO_BOM,
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
     "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", Decoder::icu, "windows-1253", NO_BOM, "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", Decoder::icu, "windows-1254", NO_BOM,
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 "
     "latin5 windows-1254 x-cp1254"},
    {"windows-1255", Decoder::icu, "windows-1255", NO_BOM, "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", Decoder::icu, "windows-1256", NO_BOM, "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", Decoder::icu, "windows-1257", NO_BOM, "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", Decoder::icu, "windows-1258", NO_BOM, "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", Decoder::icu, "macos-7_3-10.2", NO_BOM, "x-mac-cyrillic x-mac-ukrainian"},
    // GBK text is decoded as gb18030, its superset.
    {"GBK", Decoder::icu, "gb18030", NO_BOM,
     "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", Decoder::icu, "gb18030", NO_BOM, "gb18030"},
    {"Big5", Decoder::icu, "ibm-1375_P100-2008", NO_BOM, "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", Decoder::icu, "EUC-JP", NO_BOM, "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", Decoder::icu, "ISO_2022,locale=ja,version=0", NO_BOM,
     "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", Decoder::icu, "ibm-943_P15A-2003", NO_BOM,
     "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"EUC-KR", Decoder::icu, "windows-949", NO_BOM,
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
     "ksc_5601 windows-949"},
    // Encodings that can hide markup from a filter reading the bytes as ASCII: their text is not
    // decoded at all, one U+FFFD stands for it.
    {"replacement", Decoder::replacement, nullptr, NO_BOM,
     "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
    {"UTF-16BE", Decoder::icu, "UTF-16BE", BOM_UTF_16BE, "unicodefffe utf-16be"},
    {"UTF-16LE", Decoder::icu, "UTF-16LE", BOM_UTF_16LE,
     "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"x-user-defined", Decoder::user_defined, nullptr, NO_BOM, "x-user-defined"},
};

constexpr const Encoding& UTF_8 = ENCODINGS[0];
static_assert(UTF_8.name == "UTF-8");

// ISO-8859-16 from 0xA0 on; below that every byte is the code point of the same value.
constexpr char16_t ISO_8859_16_FROM_A0[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

bool is_ascii_white_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

char ascii_lowercase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters fold: a Unicode-aware comparison would let look-alikes such as the Kelvin
// sign stand for a "k".
const Encoding* encoding_labelled(std::string_view label) {
    while (!label.empty() && is_ascii_white_space(label.front())) {
        label.remove_prefix(1);
    }
    while (!label.empty() && is_ascii_white_space(label.back())) {
        label.remove_suffix(1);
    }
    if (label.empty()) {
        return nullptr;
    }
    for (const Encoding& encoding : ENCODINGS) {
        for (const auto known : std::views::split(encoding.labels, ' ')) {
            if (std::ranges::equal(label, std::string_view(known.begin(), known.end()),
                                   std::ranges::equal_to{}, ascii_lowercase)) {
                return &encoding;
            }
        }
    }
    return nullptr;
}

void append_code_point(std::string& text, UChar32 code_point) {
    char encoded[U8_MAX_LENGTH];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(encoded, length, code_point);
    text.append(encoded, length);
}

// Used when ICU cannot open a converter, as when it was built with less data or the system has
// none (Windows 10 before 1903): the page still gets the text, ASCII intact.
std::string decode_utf8_replacing_errors(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        UChar32 code_point;
        U8_NEXT_OR_FFFD(data, at, bytes.size(), code_point);
        append_code_point(text, code_point);
    }
    return text;
}

std::string decode_bytewise(std::string_view bytes, UChar32 (*code_point_of)(std::uint8_t)) {
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        append_code_point(text, code_point_of(static_cast<std::uint8_t>(byte)));
    }
    return text;
}

UChar32 user_defined_code_point(std::uint8_t byte) {
    return byte < 0x80 ? byte : 0xF780 + (byte - 0x80);
}

UChar32 iso_8859_16_code_point(std::uint8_t byte) {
    return byte < 0xA0 ? byte : ISO_8859_16_FROM_A0[byte - 0xA0];
}

// ICU's own substituting callback writes U+001A instead of U+FFFD for a single bad byte in
// converters that define a one-byte substitute, Shift_JIS among them.
void substitute_replacement_character(const void*, UConverterToUnicodeArgs* args, const char*,
                                      int32_t, UConverterCallbackReason reason,
                                      UErrorCode* status) {
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) {
        return;
    }
    static constexpr UChar replacement = 0xFFFD;
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterOwner = std::unique_ptr<UConverter, ConverterCloser>;

std::string utf16_to_utf8(std::u16string_view units) {
    std::string text;
    text.reserve(units.size());
    for (std::size_t at = 0; at < units.size();) {
        UChar32 code_point;
        U16_NEXT_OR_FFFD(units.data(), at, units.size(), code_point);
        append_code_point(text, code_point);
    }
    return text;
}

// nullopt when ICU cannot open or run the converter, or the system has no ICU at all.
std::optional<std::string> decode_with_converter(const char* name, std::string_view bytes) {
    if (!os::unicode_library_available()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    // A converter per call: they hold state, and opening one from ICU's cache is cheap.
    const ConverterOwner converter{ucnv_open(name, &status)};
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    ucnv_setToUCallBack(converter.get(), substitute_replacement_character, nullptr, nullptr,
                        nullptr, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // ICU refuses more than 2 GiB of input in one call, so it goes in steps; the converter keeps a
    // character that a step boundary splits. Only the last step flushes, turning a sequence that
    // the end cuts short into U+FFFD.
    constexpr std::size_t STEP = std::size_t{1} << 24;
    std::u16string units;
    units.reserve(bytes.size());
    std::array<UChar, 4096> buffer;
    const char* source = bytes.data();
    const char* const end = source + bytes.size();
    for (;;) {
        const char* const step_end =
            static_cast<std::size_t>(end - source) > STEP ? source + STEP : end;
        const bool last = step_end == end;
        UChar* target = buffer.data();
        ucnv_toUnicode(converter.get(), &target, buffer.data() + buffer.size(), &source, step_end,
                       nullptr, last, &status);
        units.append(buffer.data(), target);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            status = U_ZERO_ERROR;
            continue;
        }
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        if (last) {
            break;
        }
    }
    return utf16_to_utf8(units);
}

}  // namespace

std::optional<TextEncoding> find_encoding(std::string_view label) {
    if (const Encoding* encoding = encoding_labelled(label)) {
        return TextEncoding{encoding->name};
    }
    return std::nullopt;
}

std::string decode_with_encoding(const TextEncoding& encoding, std::string_view bytes) {
    const Encoding* found = encoding_labelled(encoding.name);
    const Encoding& chosen = found != nullptr ? *found : UTF_8;
    if (bytes.starts_with(chosen.byte_order_mark)) {
        bytes.remove_prefix(chosen.byte_order_mark.size());
    }
    if (bytes.empty()) {
        return {};
    }
    switch (chosen.decoder) {
        case Decoder::replacement:
            return std::string(REPLACEMENT_CHARACTER);
        case Decoder::user_defined:
            return decode_bytewise(bytes, user_defined_code_point);
        case Decoder::iso_8859_16:
            return decode_bytewise(bytes, iso_8859_16_code_point);
        case Decoder::icu:
            break;
    }
    if (std::optional<std::string> text = decode_with_converter(chosen.converter, bytes)) {
        return *std::move(text);
    }
    return decode_utf8_replacing_errors(bytes);
}

std::expected<std::string, std::string> decode_strict_utf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t length = bytes.size();
    for (std::size_t at = 0; at < length;) {
        const std::size_t start = at;
        UChar32 code_point;
        U8_NEXT(data, at, length, code_point);
        if (code_point >= 0) {
            continue;
        }
        // Input that ends inside a sequence begun by a valid lead byte could still be completed.
        const bool cut_short = at == length && U8_IS_LEAD(data[start]);
        if (cut_short) {
            return std::unexpected("incomplete utf-8 byte sequence from index " +
                                   std::to_string(start));
        }
        return std::unexpected("invalid utf-8 sequence of " + std::to_string(at - start) +
                               " bytes from index " + std::to_string(start));
    }
    return std::string(bytes);
}

}  // namespace zelvarion::bridge
