/*
 * Decides whether a historical-data request breaks pacing, keeping three histories: the last time
 * each exact request was seen, recent arrival times per contract, and recent arrival times of
 * small-bar requests. Old times are dropped from the deques before each check. Only a request that
 * passes is added to any history.
 */
#include "tws/fake/fake_pacing.h"

#include <algorithm>
#include <string_view>

namespace pemola::tws::fake {

namespace {

using namespace std::chrono_literals;

// Fields of a historical-data request after the message id: the request id, the twelve contract
// fields, include-expired, the end time, then the bar size.
constexpr std::size_t contract_first = 1;
constexpr std::size_t contract_fields = 12;
constexpr std::size_t bar_size_at = 15;

// Appends a NUL after each field in [first, last), so different field lists never give the same
// key. `last` is clamped to the field count, so a short request gives a shorter key instead of
// reading past the end.
std::string joined(Request const& request, std::size_t first, std::size_t last)
{
    std::string text;
    for (std::size_t i = first; i < std::min(last, request.fields.size()); ++i) {
        text += request.fields[i];
        text += '\0';
    }
    return text;
}

// Drops every time at or before `start`, scanning from the front and stopping at the first later
// time.
void forget_before(std::deque<HistoryReferee::Time>& times, HistoryReferee::Time start)
{
    while (!times.empty() && times.front() <= start)
        times.pop_front();
}

} // namespace

bool HistoryReferee::refuses(Request const& request, Time at)
{
    std::string const key = joined(request, contract_first, request.fields.size());
    // Keyed on the twelve contract fields alone, so requests for one contract with different end
    // times or bar sizes share the 2 s window.
    auto& contract = m_contracts[joined(request, contract_first, contract_first + contract_fields)];
    std::string_view const bar_size = request.field(bar_size_at);
    // "30 secs" and "1 sec" count as small; "1 min" does not.
    bool const small = bar_size.ends_with(" secs") || bar_size.ends_with(" sec");

    forget_before(contract, at - 2s);
    forget_before(m_small_bars, at - 10min);
    auto const identical = m_identical.find(key);
    if ((identical != m_identical.end() && at - identical->second < 15s) || contract.size() >= 5 ||
        (small && m_small_bars.size() >= 60))
        return true;
    m_identical[key] = at;
    contract.push_back(at);
    if (small)
        m_small_bars.push_back(at);
    return false;
}

} // namespace pemola::tws::fake
