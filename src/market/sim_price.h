#pragma once
// The made-up price curve of the simulated source. Ticks, bars and levels all read it, so it must
// give the same bits for the same symbol and second in every process: the arithmetic runs in a
// fixed order on doubles, and the build forbids fused multiply-add (-ffp-contract=off).

#include <array>
#include <cstdint>
#include <string_view>

namespace pemola::market {

// Hash of the symbol's group (ES, MES, SPY and SPX share one; NQ family and Dow family likewise),
// so that related symbols share the slow movements of the curve.
std::uint64_t sim_seed(std::string_view symbol);

// Price level around which the symbol's curve moves.
double sim_base_price(std::string_view symbol);

// The price of `symbol` (a cleaned symbol) at Unix second `time_s`. Pure and total.
double sim_price(std::string_view symbol, std::int64_t time_s);

namespace detail {

// The cell one term of the curve last fell in, with the noise at both of its ends.
struct NoiseCell {
    bool used = false;
    std::int64_t index = 0;
    double start = 0.0; // index as a double
    double end = 0.0;   // start + 1.0: the cell holds start <= e < end
    double noise_start = 0.0;
    double noise_end = 0.0;
};

} // namespace detail

// sim_price with the per-symbol work (group lookup, hashes, base price) done once, for builders
// that sample one symbol hundreds of thousands of times. at(time_s) == sim_price(symbol, time_s), bit for bit.
// It keeps the noise of the cell each term last fell in, since builders sample a cell (ten minutes
// to forty days for the slow terms) many times in a row: a curve belongs to one thread.
class SimPriceCurve {
public:
    explicit SimPriceCurve(std::string_view symbol);

    double at(std::int64_t time_s);
    double base_price() const { return m_base_price; }

private:
    std::uint64_t m_group_seed;
    std::uint64_t m_symbol_seed;
    double m_base_price;
    std::array<detail::NoiseCell, 8> m_cells {}; // the slow terms in their order, then the 180 s and 20 s terms
};

} // namespace pemola::market
