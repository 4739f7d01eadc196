/*
 * Writes bars as JSON through JsonWriter. write_bar emits one object with t first, bars_json wraps
 * a span of bars in an array sized up front from a per-bar estimate, and is_finite_bar lets
 * writers drop bars whose values would serialise as null.
 */
#include "history/bar.h"

#include <cmath>

namespace pemola::history {

namespace {

// Bytes of a typical bar object ({"t":1700000000,"o":7725.25,...}), to size the text once.
constexpr std::size_t typical_bar_json_bytes = 96;

} // namespace

void write_t_field(common::JsonWriter& writer, std::int64_t time_s) { writer.key("t").integer(time_s); }

void write_bar(common::JsonWriter& writer, const Bar& bar)
{
    writer.begin_object();
    write_t_field(writer, bar.time_s);
    writer.key("o").number(bar.o);
    writer.key("h").number(bar.h);
    writer.key("l").number(bar.l);
    writer.key("c").number(bar.c);
    writer.key("v").number(bar.v);
    writer.end_object();
}

std::string bars_json(std::span<const Bar> bars)
{
    // Example: 1,000 bars reserve 96,002 bytes, the extra 2 for the brackets. A longer text simply
    // grows past this.
    common::JsonWriter writer(bars.size() * typical_bar_json_bytes + 2);
    writer.begin_array();
    for (const Bar& bar : bars)
        write_bar(writer, bar);
    writer.end_array();
    return writer.take();
}

bool is_finite_bar(const Bar& bar)
{
    return std::isfinite(bar.o) && std::isfinite(bar.h) && std::isfinite(bar.l) && std::isfinite(bar.c) &&
        std::isfinite(bar.v);
}

} // namespace pemola::history
