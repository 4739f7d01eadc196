#pragma once
// One price bar and its JSON form. Every bar list of the back end is a std::vector<Bar>, oldest
// first, in the order its builder produced it.

#include "common/json_writer.h"

#include <cstdint>
#include <span>
#include <string>

namespace pemola::history {

struct Bar {
    std::int64_t time_s = 0; // start of the bucket, Unix seconds
    double o = 0;
    double h = 0;
    double l = 0;
    double c = 0;
    double v = 0;

    bool operator==(const Bar&) const = default;
};

// The member "t" of a Bar, Fill or Tick object: a plain decimal integer.
void write_t_field(common::JsonWriter& writer, std::int64_t time_s);

// {"t":..,"o":..,"h":..,"l":..,"c":..,"v":..}; a value that is not finite is written as null.
void write_bar(common::JsonWriter& writer, const Bar& bar);

// The compact JSON array of the bars, "[]" when empty: the reply of history and cached.
std::string bars_json(std::span<const Bar> bars);

// Whether all five values are finite; a bar with a null in the cache file would make the whole
// file unreadable.
bool is_finite_bar(const Bar& bar);

} // namespace pemola::history
