// Feeds arbitrary bytes to the framer and the decoder, as a stream cut into chunks and as single
// payloads. Whatever the bytes, decoding must end in a message or a protocol failure: never a
// crash, an overrun or a hang.

#include "tws/bar_time.h"
#include "tws/error_codes.h"
#include "tws/framer.h"
#include "tws/messages.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>

using namespace pemola::tws;

namespace {

// Touches what a decoded message holds, so a view into freed or foreign memory would show.
std::size_t touch(Message const& message)
{
    return std::visit(
        [](auto const& m) -> std::size_t {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, ErrorMessage>) {
                return static_cast<std::size_t>(error_meaning(m.code, m.text)) + m.text.size();
            } else if constexpr (std::is_same_v<M, HistoricalDataMessage>) {
                std::size_t sum = 0;
                for (auto const& bar : m.bars) {
                    sum += bar_time(bar.time).has_value() + bar.time.size();
                }
                return sum;
            } else if constexpr (std::is_same_v<M, ContractDataMessage>) {
                return m.details.contract.symbol.size() + m.details.long_name.size();
            } else if constexpr (std::is_same_v<M, MalformedMessage>) {
                return m.reason.size();
            } else {
                return 1;
            }
        },
        message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    // The first byte picks a server version of the range the client speaks, the second how the
    // stream is cut.
    int const server_version = 157 + data[0] % 22;
    std::size_t const chunk = 1 + data[1];
    std::string_view const bytes(reinterpret_cast<char const*>(data) + 2, size - 2);

    volatile std::size_t sink = 0;
    Framer framer;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        framer.feed(bytes.substr(at, chunk));
        std::string_view payload;
        FrameStatus status;
        while ((status = framer.next(payload)) == FrameStatus::Frame) {
            sink = sink + touch(decode_message(payload, server_version));
        }
        if (status == FrameStatus::TooLong) {
            break;
        }
    }

    sink = sink + touch(decode_message(bytes, server_version));
    auto const hello = decode_server_hello(bytes);
    sink = sink + hello.index();
    sink = sink + bar_time(bytes).has_value();
    return 0;
}
