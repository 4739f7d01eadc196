#include "market/sim_price.h"

#include <array>
#include <cmath>
#include <limits>

namespace pemola::market {

namespace {

constexpr std::uint64_t golden_ratio = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t seed_start = 0x14650FB0739D0383ULL;
constexpr std::uint64_t fnv_prime = 0x100000001B3ULL;
constexpr std::uint64_t octave_seed_step = 7919;

struct Octave {
    double period_s;
    double amplitude; // fraction of the base price
};

// Slow movement, summed in this order; symbols of one group share it.
constexpr std::array<Octave, 6> octaves { {
    { 600.0, 0.0005 },
    { 3600.0, 0.0013 },
    { 14400.0, 0.0024 },
    { 86400.0, 0.006 },
    { 604800.0, 0.016 },
    { 3456000.0, 0.04 },
} };
// Fast wiggle, seeded by the symbol itself so that group members differ.
constexpr Octave fast_180s { 180.0, 0.00025 };
constexpr Octave fast_20s { 20.0, 0.00008 };

struct BasePrice {
    std::string_view symbol;
    double price;
};
constexpr std::array<BasePrice, 16> base_prices { {
    { "ES", 7725 },
    { "MES", 7725 },
    { "SPX", 7700 },
    { "SPY", 768 },
    { "NQ", 26900 },
    { "MNQ", 26900 },
    { "NDX", 26800 },
    { "QQQ", 611 },
    { "YM", 46700 },
    { "MYM", 46700 },
    { "DJI", 46500 },
    { "DOW", 46500 },
    { "DJIA", 46500 },
    { "INDU", 46500 },
    { "VIX", 15.5 },
    { "NVDA", 212 },
} };

std::string_view seed_group(std::string_view symbol)
{
    if (symbol == "ES" || symbol == "MES" || symbol == "SPY" || symbol == "SPX")
        return "SPX";
    if (symbol == "NQ" || symbol == "MNQ" || symbol == "QQQ" || symbol == "NDX")
        return "NDX";
    if (symbol == "YM" || symbol == "MYM" || symbol == "DOW" || symbol == "DJIA" || symbol == "INDU" || symbol == "DJI")
        return "DJI";
    return symbol;
}

// MurmurHash3's 64-bit finaliser.
std::uint64_t fmix64(std::uint64_t x)
{
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    x ^= x >> 33;
    return x;
}

// A value in [-1, 1] for cell k.
double noise(std::int64_t k, std::uint64_t seed)
{
    std::uint64_t x = fmix64((static_cast<std::uint64_t>(k) * golden_ratio) ^ seed);
    return static_cast<double>(x) * 0x1p-64 * 2.0 + -1.0;
}

std::int64_t saturating_floor(double value)
{
    double whole = std::floor(value);
    if (std::isnan(whole))
        return 0;
    if (whole >= 0x1p63)
        return std::numeric_limits<std::int64_t>::max();
    if (whole < -0x1p63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

std::int64_t next_index(std::int64_t k) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(k) + 1); }

// Smoothstep between the noise of the cell holding t and the next cell. `cell` is the one this term
// used last: while t stays in it, neither the floor nor the noise is worked out again. Where
// start + 1.0 cannot be told from start (cells past 2^53) the test below only ever holds for
// e == start, whose floor is start all the same.
double noise_term(double t, Octave octave, std::uint64_t seed, detail::NoiseCell& cell)
{
    double e = t / octave.period_s;
    if (!(cell.used && e >= cell.start && e < cell.end)) {
        std::int64_t k = saturating_floor(e);
        // Walking forward, the end of the last cell is the start of this one.
        cell.noise_start = cell.used && next_index(cell.index) == k ? cell.noise_end : noise(k, seed);
        cell.noise_end = noise(next_index(k), seed);
        cell.used = true;
        cell.index = k;
        cell.start = static_cast<double>(k);
        cell.end = cell.start + 1.0;
    }
    double f = e - cell.start;
    double w = (3.0 - (f + f)) * (f * f);
    return (cell.noise_end * w + (1.0 - w) * cell.noise_start) * octave.amplitude;
}

std::uint64_t fnv1a(std::string_view text)
{
    std::uint64_t h = seed_start;
    for (char c : text)
        h = (h ^ static_cast<unsigned char>(c)) * fnv_prime;
    return h;
}

std::uint64_t symbol_hash(std::string_view symbol)
{
    std::uint64_t h = 7;
    for (char c : symbol)
        h = h * 31 + static_cast<unsigned char>(c);
    return h;
}

} // namespace

std::uint64_t sim_seed(std::string_view symbol) { return fnv1a(seed_group(symbol)); }

double sim_base_price(std::string_view symbol)
{
    for (const BasePrice& entry : base_prices)
        if (entry.symbol == symbol)
            return entry.price;
    return static_cast<double>(sim_seed(symbol) % 400 + 50);
}

SimPriceCurve::SimPriceCurve(std::string_view symbol)
    : m_group_seed(sim_seed(symbol)), m_symbol_seed(symbol_hash(symbol)), m_base_price(sim_base_price(symbol))
{
}

double SimPriceCurve::at(std::int64_t time_s)
{
    static_assert(std::tuple_size_v<decltype(m_cells)> == octaves.size() + 2);
    const auto time = static_cast<double>(time_s);
    double sum = 0.0;
    std::uint64_t seed = m_group_seed;
    for (std::size_t i = 0; i < octaves.size(); ++i) {
        sum = sum + noise_term(time, octaves[i], seed, m_cells[i]);
        seed += octave_seed_step;
    }
    double term180 = noise_term(time, fast_180s, m_symbol_seed, m_cells[octaves.size()]);
    double term20 = noise_term(time, fast_20s, m_symbol_seed + 1, m_cells[octaves.size() + 1]);
    return ((sum + (term20 + term180)) + 1.0) * m_base_price;
}

double sim_price(std::string_view symbol, std::int64_t time_s) { return SimPriceCurve(symbol).at(time_s); }

} // namespace pemola::market
