/*
 * Checks the host's embedded files and URI rules. Each listed asset is found by its exact path and
 * unknown paths get nothing. Content types follow the file extension, and is_app_uri accepts only
 * the app's own origin.
 */
#include "host/embedded_assets.h"
#include "host/host.h"

#include <gtest/gtest.h>

#include <set>

namespace pemola::host {

TEST(EmbeddedAssets, HoldsThePageItsScriptStyleLogoAndTenFonts)
{
    std::set<std::string> paths;
    for (const auto& asset : embedded_assets()) {
        SCOPED_TRACE(asset.path);
        paths.insert(asset.path);
        auto bytes = asset_bytes(asset.path);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->size(), asset.original_size);
        // asset_bytes returns the full original_size bytes, while the stored size may exceed that
        // by fewer than 64 bytes.
        EXPECT_LT(asset.size, asset.original_size + 64);
    }
    EXPECT_EQ(paths.size(), 14u);
    for (const char* path : { "/index.html", "/assets/app.js", "/assets/app.css", "/assets/logo.svg",
             "/assets/ibm-plex-sans-latin-600-normal.woff2", "/assets/ibm-plex-mono-latin-500-normal.woff" })
        EXPECT_TRUE(paths.contains(path)) << path;
    // The page must refer to the script by the same path it is stored under.
    EXPECT_NE(asset_bytes("/index.html")->find("/assets/app.js"), std::string::npos);
}

TEST(EmbeddedAssets, UnknownPathsHaveNoBytes)
{
    // Lookup is exact and case-sensitive: a missing or trailing slash, a bare directory or a ".."
    // path matches nothing.
    for (const char* path :
        { "", "/", "index.html", "/assets/", "/assets/app.js/", "/../index.html", "/INDEX.HTML", "/assets/nothing.js" })
        EXPECT_FALSE(asset_bytes(path).has_value()) << path;
}

TEST(EmbeddedAssets, ContentTypes)
{
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        { "/index.html", "text/html; charset=utf-8" },
        { "/assets/app.js", "text/javascript; charset=utf-8" },
        { "/assets/app.css", "text/css; charset=utf-8" },
        { "/assets/x.woff2", "font/woff2" },
        { "/assets/x.woff", "font/woff" },
        { "/assets/logo.svg", "image/svg+xml" },
        { "/assets/x.bin", "application/octet-stream" },
    };
    // Unknown extensions fall back to application/octet-stream, and the text types carry
    // charset=utf-8.
    for (const auto& c : cases)
        EXPECT_EQ(content_type(c.path), c.type) << c.path;
}

TEST(AppOrigin, OnlyTheAppsOwnPagesCount)
{
    struct Case {
        const char* uri;
        bool ours;
    } cases[] = {
        { "app://localhost/index.html", true },
        { "app://localhost/index.html?pop=3", true },
        { "app://localhost", true },
        { "app://localhost.evil.example/index.html", false },
        { "app://localhost@evil.example/", false },
        { "app://localhost:8080/index.html", false },
        { "app://other/index.html", false },
        { "APP://localhost/index.html", false },
        { "https://localhost/index.html", false },
        { "about:blank", false },
        { "data:text/html,x", false },
        { "", false },
    };
    // Only a lower-case "app" scheme with host exactly localhost counts, with no port and no user
    // part. A path and query are allowed, and an empty string is refused.
    for (const auto& c : cases)
        EXPECT_EQ(is_app_uri(c.uri), c.ours) << c.uri;
}

} // namespace pemola::host
