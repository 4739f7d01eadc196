/*
 * Builds the updater for this Linux build, fills in its endpoint templates and asks the endpoints
 * in turn for a release manifest. check_for_update sends each filled URL through http_get on the
 * blocking pool and keeps either the last failure or the first manifest. It hands both to
 * decide_update, which picks the release's URL and signature for this platform and fills an
 * AvailableUpdate. filled_endpoint and platform_keys read the words that build_updater stores in
 * the Updater.
 */
#include "update/check.h"

#include "runtime/runtime.h"

#include <array>
#include <cerrno>
#include <string_view>
#include <unistd.h>

namespace pemola::update {
namespace {

// These words fill {{target}} and {{arch}} and make up the platform keys.
constexpr std::string_view os_word = "linux";
#if defined(__x86_64__)
constexpr std::string_view arch_word = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view arch_word = "aarch64";
#else
#error "unknown processor word for the update manifest"
#endif
// The packaging step would record how the executable was installed; this build carries no record.
constexpr std::string_view bundle_type = "unknown";

// Only these bundle types get a key of their own; any other, "unknown" included, falls back to the
// os-arch key.
constexpr std::array known_bundle_types = { "appimage", "deb", "rpm", "msi", "nsis" };

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so a replacement that itself contains the
    // pattern is not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The version for a URL: control bytes, DEL, '+' and every byte above 0x7f as %XX.
std::string encoded_version(Version const& version)
{
    constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : version_text(version)) {
        auto c = static_cast<unsigned char>(ch);
        // '+' (0x2B, so hex[2] then hex[11]) becomes %2B, so "1.0.0+build" goes out as
        // "1.0.0%2Bbuild".
        if (c < 0x20 || c == 0x7f || c == '+' || c >= 0x80) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::expected<std::filesystem::path, UpdateError> running_executable()
{
    std::array<char, 4096> buffer {};
    // readlink adds no terminator, so the returned length bounds the text. One byte of the buffer
    // is held back.
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length < 0)
        return std::unexpected(UpdateError::os(errno));
    return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

} // namespace

std::expected<std::optional<AvailableUpdate>, UpdateError> decide_update(
    Updater const& updater, std::optional<UpdateManifest> release, std::optional<UpdateError> last_failure)
{
    if (last_failure)
        return std::unexpected(std::move(*last_failure));
    if (!release)
        return std::unexpected(UpdateError::no_release());
    Version const& current = updater.context.current_version;
    // With downgrades allowed, any version that differs counts, older ones included; otherwise
    // only a strictly greater one does.
    bool newer = updater.settings.allow_downgrades ? !(release->version == current)
                                                   : compare_versions(release->version, current) > 0;
    if (!newer)
        return std::nullopt;

    std::optional<Url> url;
    std::string signature;
    // A manifest without a platform map carries one URL and signature for every platform.
    if (!release->platforms) {
        url = std::move(release->url);
        signature = std::move(*release->signature);
    } else {
        auto keys = platform_keys(updater);
        // Keys come best first, so the bundle-specific key wins over the plain os-arch key when
        // both are present.
        for (auto const& key : keys) {
            auto entry = release->platforms->find(key);
            if (entry != release->platforms->end()) {
                url = std::move(entry->second.url);
                signature = std::move(entry->second.signature);
                break;
            }
        }
        // When no key matched, the failure lists every key tried.
        if (!url)
            return std::unexpected(UpdateError::fallback_platforms_missing(keys));
    }
    // The package is unpacked into the running executable's own folder.
    return AvailableUpdate {
        .version = version_text(release->version),
        .current_version = version_text(current),
        .date = release->pub_date,
        .body = std::move(release->notes),
        .download_url = std::move(*url),
        .signature = std::move(signature),
        .target = updater.os_word,
        .settings = updater.settings,
        .app_name = updater.context.app_name,
        .process_args = updater.context.process_args,
        .configure_client = updater.context.configure_client,
        .before_exit = updater.context.before_exit,
        .extract_path = updater.executable.parent_path(),
    };
}

std::expected<Updater, UpdateError> build_updater(UpdaterSettings const& settings, UpdaterContext const& context)
{
    // Fails on missing endpoints before the executable's path is read.
    if (settings.endpoints.empty())
        return std::unexpected(UpdateError::no_endpoints());
    auto executable = running_executable();
    if (!executable)
        return std::unexpected(executable.error());
    // A path with no parent would leave no folder for extract_path.
    if (!executable->has_parent_path())
        return std::unexpected(UpdateError::no_install_folder());
    return Updater {
        .settings = settings,
        .context = context,
        .os_word = std::string(os_word),
        .arch_word = std::string(arch_word),
        .bundle_type = std::string(bundle_type),
        .executable = std::move(*executable),
    };
}

std::string filled_endpoint(Updater const& updater, Url const& endpoint)
{
    std::string version = encoded_version(updater.context.current_version);
    std::string text = endpoint.href;
    // The percent-encoded forms are replaced first. Both forms are always tried, so one endpoint
    // may mix them.
    replace_all(text, "%7B%7Bcurrent_version%7D%7D", version);
    replace_all(text, "%7B%7Btarget%7D%7D", updater.os_word);
    replace_all(text, "%7B%7Barch%7D%7D", updater.arch_word);
    replace_all(text, "%7B%7Bbundle_type%7D%7D", updater.bundle_type);
    replace_all(text, "{{current_version}}", version);
    replace_all(text, "{{target}}", updater.os_word);
    replace_all(text, "{{arch}}", updater.arch_word);
    replace_all(text, "{{bundle_type}}", updater.bundle_type);
    return text;
}

std::vector<std::string> platform_keys(Updater const& updater)
{
    // With bundle_type "deb" on x86_64 the keys are "linux-x86_64-deb" then "linux-x86_64"; with
    // "unknown" there is only "linux-x86_64".
    std::string base = updater.os_word + '-' + updater.arch_word;
    std::vector<std::string> keys;
    for (std::string_view known : known_bundle_types) {
        if (updater.bundle_type == known)
            keys.push_back(base + '-' + updater.bundle_type);
    }
    keys.push_back(base);
    return keys;
}

asio::awaitable<std::expected<std::optional<AvailableUpdate>, UpdateError>> check_for_update(Updater const& updater)
{
    std::optional<UpdateError> last_failure;
    std::optional<UpdateManifest> release;
    for (Url const& endpoint : updater.settings.endpoints) {
        std::string url_text = filled_endpoint(updater, endpoint);
        auto url = read_url(url_text);
        // An endpoint that does not read as a URL once filled in ends the whole check.
        if (auto* error = std::get_if<UrlError>(&url))
            co_return std::unexpected(UpdateError::bad_url(*error));
        std::string const& href = std::get<Url>(url).href;
        std::string const named = url_as_sent(std::get<Url>(url));

        ClientSettings client = manifest_client_settings();
        // The context may reshape the default manifest client settings before each request.
        if (updater.context.configure_client)
            client = updater.context.configure_client(std::move(client));
        HttpRequest request { .url = href, .accept = "application/json" };
        // Only a 2xx status other than 204 has its body read.
        auto wants_body = [](long status) { return status / 100 == 2 && status != 204; };
        // http_get blocks, so it runs on the blocking pool while this coroutine waits.
        auto exchange = runtime::run_blocking([&] { return http_get(request, client, wants_body); });
        auto response = co_await std::move(exchange);

        if (!response) {
            // Builder and Body failures end the check at once. Any other failure is kept and the
            // next endpoint is asked.
            if (response.error() == HttpFailure::Builder || response.error() == HttpFailure::Body)
                co_return std::unexpected(UpdateError::http(response.error(), named));
            last_failure = UpdateError::http(response.error(), named);
            continue;
        }
        // A status outside 2xx moves on without touching last_failure, so a failure kept earlier
        // stays kept.
        if (response->status / 100 != 2)
            continue;
        if (response->status == 204)
            co_return std::nullopt;

        auto const& body = response->body;
        auto manifest = read_manifest(std::string_view(reinterpret_cast<char const*>(body.data()), body.size()));
        // A 2xx body that is not JSON ends the check as a decode failure.
        if (std::holds_alternative<NotJson>(manifest))
            co_return std::unexpected(UpdateError::http(HttpFailure::Decode, named));
        if (auto* fault = std::get_if<ManifestFault>(&manifest)) {
            last_failure = UpdateError::json(std::move(fault->text));
            continue;
        }
        release = std::get<UpdateManifest>(std::move(manifest));
        // A manifest clears any failure kept from earlier endpoints, so decide_update judges the
        // release.
        last_failure.reset();
        break;
    }
    // Reached after a manifest or after every endpoint. With neither a manifest nor a failure,
    // decide_update answers NoRelease.
    co_return decide_update(updater, std::move(release), std::move(last_failure));
}

} // namespace pemola::update
