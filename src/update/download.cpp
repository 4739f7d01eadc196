/*
 * Fetches a release's package and returns its bytes only after a 2xx status and a passing
 * verify_package check; the GET runs on the blocking pool with the package limits, first passed
 * through the release's hook when it has one.
 */
#include "update/download.h"

#include "runtime/runtime.h"
#include "update/signature.h"

namespace pemola::update {

asio::awaitable<std::expected<std::vector<std::uint8_t>, UpdateError>> download_update(AvailableUpdate const& release)
{
    ClientSettings client = package_client_settings();
    if (release.configure_client)
        client = release.configure_client(std::move(client));
    HttpRequest request { .url = release.download_url.href, .accept = "application/octet-stream" };
    auto is_success = [](long status) { return status / 100 == 2; };
    auto exchange = runtime::run_blocking([&] { return http_get(request, client, is_success); });
    auto response = co_await std::move(exchange);
    if (!response)
        co_return std::unexpected(UpdateError::http(response.error(), url_as_sent(release.download_url)));
    // is_success refused any other status, so http_get hands it back with an empty body; it
    // becomes a status error here.
    if (response->status / 100 != 2)
        co_return std::unexpected(UpdateError::download_status(response->status));
    if (auto verified = verify_package(response->body, release); !verified)
        co_return std::unexpected(std::move(verified.error()));
    co_return std::move(response->body);
}

} // namespace pemola::update
