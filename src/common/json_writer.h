#pragma once
// The one JSON writer of the back end: every command reply, event payload and file goes through it.
// Output is compact (no blanks between tokens). Records are written field by field, so their keys
// come out in exactly the order the code writes them.
//
// Numbers: integers are plain decimal; a double is written in its shortest round-trip form, with
// ".0" after a whole value (100.0), plain digits from 1e-5 up to below 1e16 (1000000000000000.0),
// exponent form only outside that range (1e16, 1.5e-7), and null when it is not finite.
// Strings: quotation mark, backslash and control characters are escaped; everything else is written
// as UTF-8 unchanged. Bytes that are not valid UTF-8 become U+FFFD so the text stays valid JSON.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemola::common {

void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, double value);
void append_json_integer(std::string& out, std::int64_t value);
void append_json_unsigned(std::string& out, std::uint64_t value);

// The JSON string literal of `text`, quotes included.
std::string json_string(std::string_view text);
// Whether `text` is valid UTF-8, so that json_string carries it unchanged.
bool is_valid_utf8(std::string_view text);
// A double in the number convention above ("7725.25", "100.0", "null").
std::string json_number(double value);

class JsonWriter {
public:
    JsonWriter() = default;
    explicit JsonWriter(std::size_t reserve_bytes) { m_out.reserve(reserve_bytes); }

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);

    JsonWriter& null();
    JsonWriter& boolean(bool value);
    JsonWriter& number(double value);
    JsonWriter& integer(std::int64_t value);
    JsonWriter& unsigned_integer(std::uint64_t value);
    JsonWriter& string(std::string_view value);
    // A value that is already JSON text, written unchanged.
    JsonWriter& raw(std::string_view json);

    // value() picks the writer from the type: floating point -> number, bool -> boolean, other
    // integers -> integer, text -> string, std::nullopt/nullptr -> null, optional -> null or value.
    template <std::floating_point F> JsonWriter& value(F v) { return number(static_cast<double>(v)); }
    template <std::same_as<bool> B> JsonWriter& value(B v) { return boolean(v); }
    template <std::signed_integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) JsonWriter& value(I v) { return integer(v); }
    template <std::unsigned_integral U>
    requires(!std::same_as<U, bool>) JsonWriter& value(U v) { return unsigned_integer(v); }
    JsonWriter& value(std::string_view v) { return string(v); }
    JsonWriter& value(const char* v) { return string(v); }
    JsonWriter& value(const std::string& v) { return string(v); }
    JsonWriter& value(std::nullptr_t) { return null(); }
    JsonWriter& value(std::nullopt_t) { return null(); }
    template <class T> JsonWriter& value(const std::optional<T>& v) { return v ? value(*v) : null(); }

    // key(name) followed by value(v).
    template <class T> JsonWriter& field(std::string_view name, const T& v) { return key(name).value(v); }

    const std::string& text() const { return m_out; }
    std::string take() { return std::move(m_out); }

private:
    void before_value();

    std::string m_out;
    // One entry per open object or array: whether it already holds a member.
    std::vector<bool> m_has_member;
    bool m_after_key = false;
};

} // namespace pemola::common
