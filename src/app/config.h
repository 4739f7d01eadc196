/*
 * Compile-time constants naming the product, its identifiers and the main window's label, page,
 * title, background colour and its initial and minimum sizes in pixels.
 */
#pragma once
// The application's configuration, fixed at build time.

#include <string_view>

namespace pemola::app {

inline constexpr std::string_view product_name = "Pemola Chart";
// From project() in the top CMakeLists.txt.
inline constexpr std::string_view version = PEMOLA_VERSION;
inline constexpr std::string_view identifier = "com.pemola.chart";
inline constexpr std::string_view old_identifier = "com.pemola.tarnelchart";
inline constexpr std::string_view package_name = "pemola-chart";

// Matches the window_label that command bodies receive for calls from the main window; other
// windows are labelled "pop-<id>".
inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view main_page = "index.html";
inline constexpr std::string_view main_title = "Pemola Chart by Pemola Technologies";
inline constexpr int main_width = 1400;
inline constexpr int main_height = 860;
inline constexpr int main_min_width = 800;
inline constexpr int main_min_height = 500;
inline constexpr std::string_view main_background = "#0F1216";

} // namespace pemola::app
