#pragma once
// The updater's one failure record. Every updater operation ends in its result or an UpdateError,
// and the update commands show its text exactly as it is, with nothing added: the texts below are
// what the page and standard error see.

#include "update/url.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemola::update {

enum class UpdateErrorKind {
    NoEndpoints,
    IoFailure,
    JsonFormat,
    NoRelease,
    NoInstallFolder,
    BadUrl,
    HttpClient,
    FallbackPlatformsMissing,
    NetworkText,
    SignatureCheck,
    SignatureBase64,
    SignatureText,
    Archive,
    InstallerNotInArchive,
    UnknownPackageFormat,
    InsecureEndpoint,
    SignedVersionMismatch,
    SignedVersionMissing,
};

// What went wrong in an HTTP exchange. The text names only the kind and the request's URL
// ("error sending request for url (https://...)"), never the cause underneath.
enum class HttpFailure {
    Builder,  // the client cannot be made, or it refuses the URL (scheme, no host)
    Request,  // no response head: name resolution, connection, TLS, time-out
    Redirect, // a redirect the rules refuse: too many, or to a scheme other than http and https
    Body,     // the body stopped, failed, was cut short or grew past its cap
    Decode,   // the body is not what the caller can read (a manifest that is not JSON)
};

enum class SignatureFailure { Encoding, Verification, Key, Unsupported };

class UpdateError {
public:
    static UpdateError no_endpoints();
    static UpdateError no_release();
    static UpdateError no_install_folder();
    static UpdateError installer_not_in_archive();
    static UpdateError unknown_package_format();
    static UpdateError insecure_endpoint();
    static UpdateError signed_version_missing();

    // An operating-system failure: "No such file or directory (os error 2)".
    static UpdateError os(int code);
    // The same about a file or folder: "... (os error 17) at path \"/tmp/x\"".
    static UpdateError os_at_path(int code, std::filesystem::path const& path);
    // An I/O failure that is only its message: "too many temporary files exist".
    static UpdateError io(std::string message);
    static UpdateError json(std::string message);
    static UpdateError bad_url(UrlError error);
    static UpdateError http(HttpFailure failure, std::optional<std::string> url);
    static UpdateError fallback_platforms_missing(std::vector<std::string> const& keys_tried);
    // A package response outside 200-299: "`Download request failed with status: 404 Not Found`".
    static UpdateError download_status(long status);
    static UpdateError signature(SignatureFailure failure);
    static UpdateError signature_base64(std::string decoder_text);
    static UpdateError signature_text(std::string_view base64_text);
    // "invalid Zip archive: {reason}", "unsupported Zip archive: {reason}", "i/o error".
    static UpdateError archive(std::string text);
    static UpdateError signed_version_mismatch(std::string_view signed_version, std::string_view announced);

    UpdateErrorKind kind() const { return m_kind; }
    std::string const& text() const { return m_text; }

private:
    UpdateError(UpdateErrorKind kind, std::string text) : m_kind(kind), m_text(std::move(text)) { }

    UpdateErrorKind m_kind;
    std::string m_text;
};

// "404 Not Found", "599 <unknown status code>".
std::string status_text(long status);

} // namespace pemola::update
