/*
 * Turns one TWS message payload, a run of NUL-terminated fields, into a Message variant.
 * decode_message reads the leading message id and finds its decoder through a 128-slot table built
 * at compile time from the decoders list. It then runs that decoder on the same FieldReader, which
 * keeps its position and its first error across calls. Each decoder reads fields in wire order,
 * skips those the client does not keep, and shifts the layout by server version. A reader failure
 * anywhere turns the result into a MalformedMessage that names the message; unlisted ids become
 * SkippedMessage, and decode_server_hello reads the handshake answer on its own.
 */
#include "tws/field_reader.h"
#include "tws/message_ids.h"
#include "tws/messages.h"

#include <array>
#include <limits>

namespace pemola::tws {

namespace {

namespace sv = server_version;

// Tick types of the tick-by-tick stream that carry a trade.
constexpr int tick_by_tick_last = 1;
constexpr int tick_by_tick_all_last = 2;

// "20240315 09:30" or "20240315-09:30": TWS may add the time of day to a contract's last date.
void split_last_trade_date(std::string_view text, Contract& contract, std::string& time)
{
    // "20240315 09:30" cuts at 8: the date is "20240315" and time becomes "09:30". Without a
    // separator the whole text is the date and time stays as it was. A third part after another
    // space or dash is dropped.
    auto const cut = text.find_first_of(" -");
    contract.last_trade_date_or_contract_month = std::string(text.substr(0, cut));
    if (cut != std::string_view::npos) {
        auto rest = text.substr(cut + 1);
        time = std::string(rest.substr(0, rest.find_first_of(" -")));
    }
}

// The unnamed server version is unused. An empty price or size reads as NaN through
// optional_number.
Message decode_tick_price(FieldReader& r, int)
{
    TickPriceMessage m;
    r.skip(); // version
    m.request_id = r.integer("reqId");
    m.tick.tick_type = r.small_integer("tickType");
    m.tick.price = r.optional_number("price");
    m.tick.size = r.optional_number("size");
    m.tick.attributes = r.small_integer("attrMask");
    return m;
}

Message decode_tick_by_tick(FieldReader& r, int)
{
    TickByTickMessage m;
    m.request_id = r.integer("reqId");
    auto const tick_type = r.small_integer("tickType");
    // Any other tick type is skipped after reading only the id and type; the rest of the payload
    // is left unread.
    if (tick_type != tick_by_tick_last && tick_type != tick_by_tick_all_last) {
        return SkippedMessage { incoming::tick_by_tick };
    }
    m.trade.time_s = r.integer("time");
    // Price is required: an empty field reads as 0.0 rather than NaN, unlike size.
    m.trade.price = r.number("price");
    m.trade.size = r.optional_number("size");
    m.trade.attributes = r.small_integer("attrMask");
    m.trade.exchange = r.string("exchange");
    m.trade.special_conditions = r.string("specialConditions");
    return m;
}

Message decode_error(FieldReader& r, int server_version)
{
    ErrorMessage m;
    r.skip(); // version
    m.id = r.integer("id");
    m.code = r.small_integer("errorCode");
    auto const text = r.text("errorMsg");
    m.text = server_version >= sv::encode_msg_ascii7 ? unescape_unicode(text) : std::string(text);
    // From 166 an advancedOrderRejectJson follows; it concerns orders only.
    return m;
}

// The version field, then the one id the message carries.
std::int64_t version_and_id(FieldReader& r, char const* name)
{
    r.skip(); // version
    return r.integer(name);
}

// TWS's order ids are 32-bit. Request ids count up from this one, so a value near the top of the
// 64-bit range would overflow the counter.
Message decode_next_valid_id(FieldReader& r, int)
{
    r.skip(); // version
    // small_integer fails the message when the id lies outside the int range.
    return NextValidIdMessage { r.small_integer("orderId") };
}

Message decode_current_time(FieldReader& r, int) { return CurrentTimeMessage { version_and_id(r, "time") }; }

Message decode_managed_accounts(FieldReader& r, int)
{
    ManagedAccountsMessage m;
    r.skip(); // version
    m.accounts = r.string("accountsList");
    return m;
}

Message decode_contract_data(FieldReader& r, int server_version)
{
    ContractDataMessage m;
    auto& c = m.details.contract;
    // Only servers below size_rules put a version field in front of the request id.
    if (server_version < sv::size_rules) {
        r.skip(); // version
    }
    m.request_id = r.integer("reqId");
    c.symbol = r.string("symbol");
    c.sec_type = r.string("secType");
    split_last_trade_date(r.text("lastTradeDateOrContractMonth"), c, m.details.last_trade_time);
    c.strike = r.number("strike");
    c.right = r.string("right");
    c.exchange = r.string("exchange");
    c.currency = r.string("currency");
    c.local_symbol = r.string("localSymbol");
    m.details.market_name = r.string("marketName");
    c.trading_class = r.string("tradingClass");
    c.con_id = r.integer("conId");
    r.skip(); // minTick
    // mdSizeMultiplier is on the wire only from md_size_multiplier up to just below size_rules.
    if (server_version >= sv::md_size_multiplier && server_version < sv::size_rules) {
        r.skip(); // mdSizeMultiplier
    }
    c.multiplier = r.string("multiplier");
    r.skip(4); // orderTypes, validExchanges, priceMagnifier, underConId
    auto const long_name = r.text("longName");
    m.details.long_name =
        server_version >= sv::encode_msg_ascii7 ? unescape_unicode(long_name) : std::string(long_name);
    c.primary_exchange = r.string("primaryExchange");
    r.skip(4); // contractMonth, industry, category, subcategory
    m.details.time_zone_id = r.string("timeZoneId");
    r.skip(4); // tradingHours, liquidHours, evRule, evMultiplier
    auto const sec_ids = r.integer("secIdListCount");
    // Each security id takes two fields, so 3 ids need 6 remaining fields. Checking first rejects
    // a negative count before the size_t cast and keeps a bogus count from skipping past the
    // message.
    if (sec_ids < 0 || static_cast<std::uint64_t>(sec_ids) > r.remaining_fields() / 2) {
        r.fail("secIdListCount " + std::to_string(sec_ids) + " does not fit the message");
        return m;
    }
    r.skip(2 * static_cast<std::size_t>(sec_ids));
    r.skip(4); // aggGroup, underSymbol, underSecType, marketRuleIds
    m.details.real_expiration_date = r.string("realExpirationDate");
    r.skip(); // stockType
    if (server_version >= sv::fractional_size_support && server_version < sv::size_rules) {
        r.skip(); // sizeMinTick
    }
    if (server_version >= sv::size_rules) {
        r.skip(3); // minSize, sizeIncrement, suggestedSizeIncrement
    }
    return m;
}

// Both end messages share this decoder: after the version, all they carry is the request id.
Message decode_answer_end(FieldReader& r, int) { return AnswerEndMessage { version_and_id(r, "reqId") }; }

// Without a version field from server version 136 on, below every version this client accepts.
Message decode_execution_data(FieldReader& r, int server_version)
{
    ExecutionDataMessage m;
    auto& e = m.execution;
    auto& c = e.contract;
    m.request_id = r.integer("reqId");
    e.order_id = r.integer("orderId");
    c.con_id = r.integer("conId");
    c.symbol = r.string("symbol");
    c.sec_type = r.string("secType");
    c.last_trade_date_or_contract_month = r.string("lastTradeDateOrContractMonth");
    c.strike = r.number("strike");
    c.right = r.string("right");
    c.multiplier = r.string("multiplier");
    c.exchange = r.string("exchange");
    c.currency = r.string("currency");
    c.local_symbol = r.string("localSymbol");
    c.trading_class = r.string("tradingClass");
    e.exec_id = r.string("execId");
    e.time = r.string("time");
    e.account = r.string("acctNumber");
    e.exchange = r.string("exchange");
    e.side = r.string("side");
    // An empty shares or cumQty field reads as NaN, so "not given" stays apart from zero.
    e.shares = r.optional_number("shares");
    e.price = r.number("price");
    e.perm_id = r.integer("permId");
    e.client_id = r.integer("clientId");
    r.skip(); // liquidation
    e.cum_qty = r.optional_number("cumQty");
    e.avg_price = r.number("avgPrice");
    e.order_ref = r.string("orderRef");
    r.skip(4); // evRule, evMultiplier, modelCode, lastLiquidity
    if (server_version >= sv::pending_price_revision) {
        r.skip(); // pendingPriceRevision
    }
    return m;
}

// Without a version field (and without hasGaps in each bar) from server version 124 on.
Message decode_historical_data(FieldReader& r, int)
{
    // Each bar takes exactly the eight fields read in the loop below.
    constexpr std::size_t fields_per_bar = 8;
    HistoricalDataMessage m;
    m.request_id = r.integer("reqId");
    r.skip(2); // startDateStr, endDateStr
    auto const count = r.integer("itemCount");
    // Checking against the fields left, 16 for 2 bars, keeps a bogus itemCount from allocating a
    // huge vector before any bar is read.
    if (count < 0 || static_cast<std::uint64_t>(count) > r.remaining_fields() / fields_per_bar) {
        r.fail("itemCount " + std::to_string(count) + " does not fit the message");
        return m;
    }
    m.bars.resize(static_cast<std::size_t>(count));
    for (auto& bar : m.bars) {
        bar.time = r.string("date");
        bar.open = r.number("open");
        bar.high = r.number("high");
        bar.low = r.number("low");
        bar.close = r.number("close");
        bar.volume = r.optional_number("volume");
        bar.wap = r.optional_number("wap");
        bar.count = r.integer("barCount");
    }
    return m;
}

using DecodeFunction = Message (*)(FieldReader&, int server_version);

// Columns: message id, name (for error texts), decoder. Ids not listed are skipped unread.
struct DecoderEntry {
    int id;
    char const* name;
    DecodeFunction decode;
};

// Order does not matter: make_lookup places each entry by its id.
constexpr std::array decoders {
    DecoderEntry { incoming::tick_price, "TICK_PRICE", decode_tick_price },
    DecoderEntry { incoming::error_message, "ERR_MSG", decode_error },
    DecoderEntry { incoming::next_valid_id, "NEXT_VALID_ID", decode_next_valid_id },
    DecoderEntry { incoming::contract_data, "CONTRACT_DATA", decode_contract_data },
    DecoderEntry { incoming::execution_data, "EXECUTION_DATA", decode_execution_data },
    DecoderEntry { incoming::managed_accounts, "MANAGED_ACCTS", decode_managed_accounts },
    DecoderEntry { incoming::historical_data, "HISTORICAL_DATA", decode_historical_data },
    DecoderEntry { incoming::current_time, "CURRENT_TIME", decode_current_time },
    DecoderEntry { incoming::contract_data_end, "CONTRACT_DATA_END", decode_answer_end },
    DecoderEntry { incoming::execution_data_end, "EXECUTION_DATA_END", decode_answer_end },
    DecoderEntry { incoming::tick_by_tick, "TICK_BY_TICK", decode_tick_by_tick },
};

// Message ids are small; a direct table keeps the lookup off the hot path's profile.
constexpr std::size_t lookup_size = 128;

// Every listed id must be below lookup_size. A later entry with the same id would replace an
// earlier one, and ids with no entry stay nullptr.
constexpr std::array<DecoderEntry const*, lookup_size> make_lookup()
{
    std::array<DecoderEntry const*, lookup_size> lookup {};
    for (auto const& entry : decoders) {
        lookup[static_cast<std::size_t>(entry.id)] = &entry;
    }
    return lookup;
}

constexpr auto lookup = make_lookup();

} // namespace

Message decode_message(std::string_view payload, int server_version)
{
    FieldReader reader(payload);
    // Failure here means no complete field or a non-integer id; it is reported with id 0, since no
    // message is known yet.
    auto const id = reader.integer("message id");
    if (reader.failed()) {
        return MalformedMessage { 0, reader.error() };
    }
    // Negative, too large or unlisted ids are skipped. The SkippedMessage carries the id when it
    // fits an int, otherwise -1.
    if (id < 0 || static_cast<std::uint64_t>(id) >= lookup_size || lookup[static_cast<std::size_t>(id)] == nullptr) {
        return SkippedMessage { id >= 0 && id <= std::numeric_limits<int>::max() ? static_cast<int>(id) : -1 };
    }
    auto const& entry = *lookup[static_cast<std::size_t>(id)];
    // Decoders do not check for failure themselves. After the first error every read yields zero
    // or empty, and the error is caught here once, together with the message's name.
    auto message = entry.decode(reader, server_version);
    if (reader.failed()) {
        return MalformedMessage { entry.id, std::string(entry.name) + ": " + reader.error() };
    }
    return message;
}

std::variant<ServerHello, MalformedMessage> decode_server_hello(std::string_view payload)
{
    FieldReader reader(payload);
    ServerHello hello;
    // The handshake answer has no message id: just the server version and the connection time.
    hello.server_version = reader.small_integer("server version");
    hello.connection_time = reader.string("connection time");
    if (reader.failed()) {
        return MalformedMessage { 0, "handshake answer: " + reader.error() };
    }
    return hello;
}

} // namespace pemola::tws
