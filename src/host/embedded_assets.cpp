/*
 * Finds an embedded asset by exact path and decompresses its Brotli stream in one call into a
 * buffer of the recorded original size. content_type picks a MIME type from the file ending.
 */
#include "host/embedded_assets.h"

#include <brotli/decode.h>

namespace pemola::host {

std::optional<std::string> asset_bytes(std::string_view path) { return asset_bytes(embedded_assets(), path); }

std::optional<std::string> asset_bytes(std::span<const EmbeddedAsset> table, std::string_view path)
{
    for (const auto& asset : table) {
        if (path != asset.path)
            continue;
        // The buffer is sized from original_size, so a single decompress call fills it without
        // growing it.
        std::string out(asset.original_size, '\0');
        size_t size = out.size();
        // `size` goes in as the buffer's room and comes back as the number of bytes written.
        auto result = BrotliDecoderDecompress(asset.size, asset.data, &size, reinterpret_cast<uint8_t*>(out.data()));
        // A failed stream, or one that decodes to fewer bytes than recorded, gives nothing rather
        // than zero-padded text.
        if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.original_size)
            return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::string_view content_type(std::string_view path)
{
    struct Type {
        std::string_view ending;
        std::string_view type;
    };
    static constexpr Type types[] = {
        { ".html", "text/html; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".woff2", "font/woff2" },
        { ".woff", "font/woff" },
        { ".json", "application/json" },
    };
    for (const auto& t : types) {
        // The match is a case-sensitive suffix test: "a.HTML" falls through to
        // application/octet-stream.
        if (path.ends_with(t.ending))
            return t.type;
    }
    return "application/octet-stream";
}

} // namespace pemola::host
