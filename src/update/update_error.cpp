/*
 * Builds the text of every UpdateError. Each factory pairs one kind with either a fixed message or
 * one composed from its arguments. Helpers in the anonymous namespace turn status codes, HTTP and
 * signature failure kinds, paths and lists of platform keys into the wording shown to the user.
 * status_text is public so that a status is worded the same everywhere, as in download_status.
 */
#include "update/update_error.h"

#include <cstring>
#include <system_error>

namespace pemola::update {
namespace {

// The tool that writes release signatures, named where a signature cannot be read as text.
constexpr std::string_view signing_tool = "pemola-release";

// Maps a status code to its reason phrase. Any code not listed, such as 299 or 599, falls to the
// default text instead of a class-wide name.
std::string_view reason_phrase(long status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 102:
        return "Processing";
    case 103:
        return "Early Hints";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 203:
        return "Non Authoritative Information";
    case 204:
        return "No Content";
    case 205:
        return "Reset Content";
    case 206:
        return "Partial Content";
    case 207:
        return "Multi-Status";
    case 208:
        return "Already Reported";
    case 226:
        return "IM Used";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 305:
        return "Use Proxy";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 418:
        return "I'm a teapot";
    case 421:
        return "Misdirected Request";
    case 422:
        return "Unprocessable Entity";
    case 423:
        return "Locked";
    case 424:
        return "Failed Dependency";
    case 425:
        return "Too Early";
    case 426:
        return "Upgrade Required";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 451:
        return "Unavailable For Legal Reasons";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    case 506:
        return "Variant Also Negotiates";
    case 507:
        return "Insufficient Storage";
    case 508:
        return "Loop Detected";
    case 510:
        return "Not Extended";
    case 511:
        return "Network Authentication Required";
    default:
        return "<unknown status code>";
    }
}

std::string_view http_failure_text(HttpFailure failure)
{
    // Every enumerator has a case. The return after the switch is reached only for a value outside
    // the enumeration, such as one cast from an integer.
    switch (failure) {
    case HttpFailure::Builder:
        return "builder error";
    case HttpFailure::Request:
        return "error sending request";
    case HttpFailure::Redirect:
        return "error following redirect";
    case HttpFailure::Body:
        return "request or response body error";
    case HttpFailure::Decode:
        return "error decoding response body";
    }
    return "error sending request";
}

// As with the HTTP texts, the trailing return serves only values outside the enumeration, and it
// reuses the verification wording.
std::string_view signature_failure_text(SignatureFailure failure)
{
    switch (failure) {
    case SignatureFailure::Encoding:
        return "Invalid encoding in minisign data";
    case SignatureFailure::Verification:
        return "The signature verification failed";
    case SignatureFailure::Key:
        return "The signature was created with a different key than the one provided";
    case SignatureFailure::Unsupported:
        return "This signature algorithm is not supported by this implementation";
    }
    return "The signature verification failed";
}

// A path between double quotes, with backslashes and double quotes escaped.
std::string quoted_path(std::filesystem::path const& path)
{
    // Uses the path's narrow native form, so on Windows every separator is doubled: C:\a becomes
    // "C:\\a" between quotes.
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace

UpdateError UpdateError::no_endpoints()
{
    return { UpdateErrorKind::NoEndpoints, "Updater does not have any endpoints set." };
}

UpdateError UpdateError::no_release()
{
    return { UpdateErrorKind::NoRelease, "Could not fetch a valid release JSON from the remote" };
}

UpdateError UpdateError::no_install_folder()
{
    return { UpdateErrorKind::NoInstallFolder, "Failed to determine updater package extract path." };
}

UpdateError UpdateError::installer_not_in_archive()
{
    return { UpdateErrorKind::InstallerNotInArchive, "binary for the current target not found in the archive" };
}

UpdateError UpdateError::unknown_package_format()
{
    return { UpdateErrorKind::UnknownPackageFormat, "invalid updater binary format" };
}

UpdateError UpdateError::insecure_endpoint()
{
    return { UpdateErrorKind::InsecureEndpoint,
        "The configured updater endpoint must use a secure protocol like `https`." };
}

UpdateError UpdateError::signed_version_missing()
{
    return { UpdateErrorKind::SignedVersionMissing,
        "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
        "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`." };
}

UpdateError UpdateError::os(int code)
{
    // The wording comes from std::generic_category, that is the errno meaning of the code, and the
    // raw number follows in parentheses.
    return { UpdateErrorKind::IoFailure,
        std::generic_category().message(code) + " (os error " + std::to_string(code) + ")" };
}

UpdateError UpdateError::os_at_path(int code, std::filesystem::path const& path)
{
    // Built on os so that a failure with and without a path share the same wording before " at
    // path ".
    return { UpdateErrorKind::IoFailure, os(code).text() + " at path " + quoted_path(path) };
}

UpdateError UpdateError::io(std::string message) { return { UpdateErrorKind::IoFailure, std::move(message) }; }

UpdateError UpdateError::json(std::string message) { return { UpdateErrorKind::JsonFormat, std::move(message) }; }

UpdateError UpdateError::bad_url(UrlError error)
{
    return { UpdateErrorKind::BadUrl, std::string(url_error_text(error)) };
}

UpdateError UpdateError::http(HttpFailure failure, std::optional<std::string> url)
{
    // Without a URL the text is the failure kind alone, for example "builder error". With one, the
    // URL is appended verbatim inside parentheses.
    std::string text(http_failure_text(failure));
    if (url)
        text += " for url (" + *url + ")";
    return { UpdateErrorKind::HttpClient, std::move(text) };
}

UpdateError UpdateError::fallback_platforms_missing(std::vector<std::string> const& keys_tried)
{
    // Renders the tried keys like a JSON array: each key quoted with its quotes and backslashes
    // escaped, joined by ", ". So linux-x86_64 and linux give ["linux-x86_64", "linux"], and no
    // keys give [].
    std::string list = "[";
    for (std::size_t i = 0; i < keys_tried.size(); ++i) {
        if (i > 0)
            list += ", ";
        list += '"';
        for (char c : keys_tried[i]) {
            if (c == '"' || c == '\\')
                list += '\\';
            list += c;
        }
        list += '"';
    }
    list += ']';
    return { UpdateErrorKind::FallbackPlatformsMissing,
        "None of the fallback platforms `" + list + "` were found in the response `platforms` object" };
}

UpdateError UpdateError::download_status(long status)
{
    // The backticks belong to the message itself and wrap the whole sentence, status included.
    return { UpdateErrorKind::NetworkText, "`Download request failed with status: " + status_text(status) + "`" };
}

UpdateError UpdateError::signature(SignatureFailure failure)
{
    return { UpdateErrorKind::SignatureCheck, std::string(signature_failure_text(failure)) };
}

UpdateError UpdateError::signature_base64(std::string decoder_text)
{
    // The decoder's own message passes through untouched, with no wording added around it.
    return { UpdateErrorKind::SignatureBase64, std::move(decoder_text) };
}

UpdateError UpdateError::signature_text(std::string_view base64_text)
{
    // The full base64 input is embedded in the message, however long it is.
    return { UpdateErrorKind::SignatureText,
        "The signature " + std::string(base64_text) +
            " could not be decoded, please check if it is a valid base64 string. The signature must be the "
            "contents of the `.sig` file generated by the " +
            std::string(signing_tool) + " bundler, as a string." };
}

UpdateError UpdateError::archive(std::string text) { return { UpdateErrorKind::Archive, std::move(text) }; }

UpdateError UpdateError::signed_version_mismatch(std::string_view signed_version, std::string_view announced)
{
    // The signed version comes first and the announced one second, matching the argument order.
    return { UpdateErrorKind::SignedVersionMismatch,
        "The update was signed for version " + std::string(signed_version) +
            " but the update endpoint announced version " + std::string(announced) +
            ". The endpoint response may have been tampered with to force installing a different release." };
}

// Known and unknown codes alike get the number first and then a space, so the text always starts
// with the code.
std::string status_text(long status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

} // namespace pemola::update
