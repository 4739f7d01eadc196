#pragma once
// The page's files, compiled into the executable Brotli-compressed (generated at build time).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pemola::host {

struct EmbeddedAsset {
    const char* path;          // absolute path inside the page, "/index.html"
    const unsigned char* data; // Brotli stream
    std::size_t size;
    std::size_t original_size;
};

std::span<const EmbeddedAsset> embedded_assets();
// One entry: the default window icon, a PNG.
std::span<const EmbeddedAsset> window_icon_assets();

// The decompressed bytes of the asset at `path`, or nothing when there is no such asset (or its
// stream is damaged).
std::optional<std::string> asset_bytes(std::string_view path);
std::optional<std::string> asset_bytes(std::span<const EmbeddedAsset> table, std::string_view path);

// Content type by file ending; "application/octet-stream" when unknown.
std::string_view content_type(std::string_view path);

} // namespace pemola::host
