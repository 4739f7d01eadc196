#pragma once
// The release manifest the update server answers with:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2024-05-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// or, for every platform at once, "url" and "signature" at the top instead of "platforms".
//
// Every member is checked, also platform entries this build never uses, so a damaged manifest is
// refused as a whole. Failure texts follow the JSON reader's forms: "missing field `version`",
// "duplicate field `version`", "invalid type: integer `5`, expected a string",
// "invalid value: string \"x\", expected relative URL without a base", and those of the version
// and date readers.
//
// Built by the fuzzers too (no std::expected there).

#include "update/date_time.h"
#include "update/url.h"
#include "update/version.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pemola::update {

struct PlatformEntry {
    Url url;
    std::string signature;
};

struct UpdateManifest {
    Version version; // written "version" or "name", leading 'v's dropped
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<Url> url; // the single form's package, for every platform
    std::optional<std::string> signature;
};

// The body is JSON, but not a manifest: the text says why.
struct ManifestFault {
    std::string text;
};

// The body is not one JSON document.
struct NotJson { };

std::variant<UpdateManifest, ManifestFault, NotJson> read_manifest(std::string_view body);

} // namespace pemola::update
