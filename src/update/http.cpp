#include "update/http.h"

#include "update/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>
#include <strings.h>

namespace pemola::update {
namespace {

using namespace std::chrono_literals;

// Limits of every exchange. A manifest is a few kilobytes; a package is an installer of tens of
// megabytes that may come over a slow line, so it gets a long overall limit and must instead keep
// moving: under 1 KiB/s for a minute is given up.
constexpr auto connect_timeout = 30s;
constexpr auto manifest_total_timeout = 60s;
constexpr std::size_t manifest_max_bytes = 1 << 20;
constexpr auto package_total_timeout = 60min;
constexpr std::size_t package_max_bytes = std::size_t(512) << 20;
constexpr std::size_t min_bytes_per_s = 1024;
constexpr auto slow_time = 60s;

void init_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
    CURL* curl = nullptr;
    std::function<bool(long)> const* wants_body = nullptr;
    std::size_t max_body_bytes = 0;
    bool location_seen = false;
    std::optional<std::uint64_t> announced_bytes; // the Content-Length of the head being read
    bool final_head = false;                      // the head of the response that is not followed any further
    bool body_not_wanted = false;
    bool over_cap = false;
    long status = 0;
    std::vector<std::uint8_t> body;
};

// The statuses that send the client on to their Location. Any other 3xx is the final answer,
// even with a Location.
bool is_redirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// Called once per header line of every response, redirects included; an empty line ends a head.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    std::size_t length = size * count;
    std::string_view line(data, length);
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(exchange->curl, CURLINFO_RESPONSE_CODE, &code);
        bool informational = code / 100 == 1;
        bool names_place = exchange->location_seen;
        bool followed = is_redirect(code) && names_place;
        auto announced = exchange->announced_bytes;
        exchange->location_seen = false;
        exchange->announced_bytes.reset();
        if (informational || followed)
            return length;
        exchange->final_head = true;
        exchange->status = code;
        // libcurl would go on to the place another 3xx names: its head ends the exchange whatever
        // the caller wants.
        bool curl_would_follow = code / 100 == 3 && names_place;
        if (curl_would_follow || !(*exchange->wants_body)(code)) {
            exchange->body_not_wanted = true;
            return 0; // ends the exchange here
        }
        // Only the body that is read counts against the cap: a body announced past it is refused
        // before it comes.
        if (announced && *announced > exchange->max_body_bytes) {
            exchange->over_cap = true;
            return 0;
        }
        return length;
    }
    // libcurl follows a Location only when it names a place; an empty one leaves the response final.
    if (line.size() >= 9 && strncasecmp(data, "location:", 9) == 0 &&
        line.find_first_not_of(" \t\r\n", 9) != std::string_view::npos)
        exchange->location_seen = true;
    if (line.size() >= 15 && strncasecmp(data, "content-length:", 15) == 0) {
        std::string_view value = line.substr(15);
        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
        std::uint64_t bytes = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), bytes);
        if (error == std::errc() && end != value.data())
            exchange->announced_bytes = bytes;
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    std::size_t length = size * count;
    if (length > exchange->max_body_bytes - exchange->body.size()) {
        exchange->over_cap = true;
        return 0;
    }
    exchange->body.insert(exchange->body.end(), data, data + length);
    return length;
}

bool is_fetchable(std::string const& url)
{
    auto read = read_url(url);
    auto* parsed = std::get_if<Url>(&read);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && parsed->host && !parsed->host->empty();
}

ClientSettings limited(std::chrono::milliseconds total_timeout, std::size_t max_body_bytes)
{
    return ClientSettings {
        .connect_timeout = connect_timeout,
        .total_timeout = total_timeout,
        .low_speed_bytes_per_s = min_bytes_per_s,
        .low_speed_time = slow_time,
        .max_body_bytes = max_body_bytes,
    };
}

} // namespace

ClientSettings manifest_client_settings() { return limited(manifest_total_timeout, manifest_max_bytes); }

ClientSettings package_client_settings() { return limited(package_total_timeout, package_max_bytes); }

std::expected<HttpResponse, HttpFailure> http_get(
    HttpRequest const& request, ClientSettings const& settings, std::function<bool(long status)> const& wants_body)
{
    if (!is_fetchable(request.url))
        return std::unexpected(HttpFailure::Builder);
    init_curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return std::unexpected(HttpFailure::Builder);
    std::string accept = "Accept: " + request.accept;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, accept.c_str()), curl_slist_free_all);
    Exchange exchange { .curl = curl.get(), .wants_body = &wants_body, .max_body_bytes = settings.max_body_bytes };

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.ca_file)
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file->c_str());
    if (settings.no_proxy) {
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(settings.low_speed_bytes_per_s));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.low_speed_time.count()));
    // A proxy's answer to CONNECT is no response of the server: its head must not reach on_header.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);

    CURLcode result = curl_easy_perform(c);
    if (result == CURLE_OK || exchange.body_not_wanted) {
        if (exchange.body_not_wanted)
            exchange.body.clear();
        return HttpResponse { .status = exchange.status, .body = std::move(exchange.body) };
    }
    if (exchange.over_cap)
        return std::unexpected(HttpFailure::Body);
    // The first URL was checked above, so a refused scheme can only come from a redirect.
    if (result == CURLE_TOO_MANY_REDIRECTS || result == CURLE_UNSUPPORTED_PROTOCOL)
        return std::unexpected(HttpFailure::Redirect);
    return std::unexpected(exchange.final_head ? HttpFailure::Body : HttpFailure::Request);
}

} // namespace pemola::update
