/*
 * Serves lookups over the compiled-in pages and decompresses them on request. A request path is
 * first mapped to a key, the key is looked up, and the page found is decoded into a new string.
 * The page list is built once and holds only views of the generated tables, so copies of a page
 * are cheap and carry no page data.
 */
#include "config/embedded_pages.h"

#include <brotli/decode.h>

#include <memory>
#include <vector>

#include "config/embedded_blob.h"

namespace zelvarion::config {
namespace {

std::vector<EmbeddedPage> make_pages() {
    std::vector<EmbeddedPage> pages;
    for (const EmbeddedBlob& blob : generated::embedded_page_table()) {
        pages.push_back({blob.key, blob.bytes, media_type_for_key(blob.key)});
    }
    return pages;
}

// Lets unique_ptr release the decoder on each of the return paths of decode_page.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::span<const EmbeddedPage> embedded_pages() {
    static const std::vector<EmbeddedPage> pages = make_pages();
    return pages;
}

std::optional<EmbeddedPage> find_embedded_page(std::string_view key) {
    for (const EmbeddedPage& page : embedded_pages()) {
        if (page.key == key) return page;
    }
    return std::nullopt;
}

std::expected<std::string, std::string> decode_page(const EmbeddedPage& page) {
    const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::unexpected(std::string("cannot create a Brotli decoder"));

    std::string out;
    const std::uint8_t* next_in = page.compressed.data();
    std::size_t available_in = page.compressed.size();
    for (;;) {
        // With no output buffer offered, the decoder keeps its output inside, and the loop below
        // collects it piece by piece. The decompressed size need not be known beforehand.
        std::size_t available_out = 0;
        const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                          &available_out, nullptr, nullptr);
        std::size_t size = 0;
        const std::uint8_t* chunk = nullptr;
        // Runs before the result is looked at, so the last piece is not lost on success. A piece
        // is valid only until the next decoder call, hence the copy.
        while ((chunk = BrotliDecoderTakeOutput(decoder.get(), &size)) != nullptr && size != 0) {
            out.append(reinterpret_cast<const char*>(chunk), size);
        }
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (available_in != 0) {
                    return std::unexpected("page " + std::string(page.key) +
                                           ": bytes after the end of the Brotli stream");
                }
                return out;
            // The output was just drained, so the next round can go on; this continues the outer
            // for loop.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            // All input was given in the first call, so a wish for more means the data is cut
            // short.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return std::unexpected("page " + std::string(page.key) +
                                       ": the Brotli stream ends early");
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::unexpected(
                    "page " + std::string(page.key) + ": corrupt Brotli stream (" +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())) + ")");
        }
    }
}

// Compares the whole text, so "/?a" is not taken for the root. The result may be a view of path
// and must not outlive it.
std::string_view page_key_for_path(std::string_view path) {
    if (path.empty() || path == "/") return START_PAGE_KEY;
    return path;
}

// Tests are case-sensitive: "/a.HTML" falls through to the general binary type. "/a.json" does not
// end in ".js", so the order of the tests does not matter.
std::string_view media_type_for_key(std::string_view key) {
    if (key.ends_with(".html") || key.ends_with(".htm")) return "text/html";
    if (key.ends_with(".js") || key.ends_with(".mjs")) return "text/javascript";
    if (key.ends_with(".css")) return "text/css";
    if (key.ends_with(".json")) return "application/json";
    if (key.ends_with(".png")) return "image/png";
    if (key.ends_with(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

}  // namespace zelvarion::config
