# Builds the page with esbuild and compiles its files, Brotli-compressed, into the library
# pemola_ui_assets. The list below is the whole set the executable serves.
find_program(NODE_EXECUTABLE node REQUIRED)

set(PEMOLA_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(PEMOLA_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(PEMOLA_UI_ASSETS /index.html /assets/app.js /assets/app.css /assets/logo.svg)
# The font files, from the list the page's build reads too.
file(READ ${PEMOLA_UI_DIR}/fonts.json fonts_json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PEMOLA_UI_DIR}/fonts.json)
string(JSON font_count LENGTH "${fonts_json}")
math(EXPR last_font "${font_count} - 1")
foreach(i RANGE ${last_font})
  string(JSON font_package GET "${fonts_json}" ${i} package)
  string(JSON font_weight GET "${fonts_json}" ${i} weight)
  list(APPEND PEMOLA_UI_ASSETS /assets/${font_package}-latin-${font_weight}-normal.woff2
                               /assets/${font_package}-latin-${font_weight}-normal.woff)
endforeach()

set(ui_outputs "")
foreach(asset ${PEMOLA_UI_ASSETS})
  list(APPEND ui_outputs ${PEMOLA_UI_DIST}${asset})
endforeach()

file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS
     ${PEMOLA_UI_DIR}/src/*.js ${PEMOLA_UI_DIR}/src/*.css)
if(NOT EXISTS ${PEMOLA_UI_DIR}/node_modules/esbuild)
  message(WARNING "ui/node_modules is missing: run scripts/install-deps.sh before building")
endif()

add_custom_command(
  OUTPUT ${ui_outputs}
  COMMAND ${NODE_EXECUTABLE} ${PEMOLA_UI_DIR}/build.mjs --out ${PEMOLA_UI_DIST}
  DEPENDS ${ui_sources} ${PEMOLA_UI_DIR}/build.mjs ${PEMOLA_UI_DIR}/font-files.mjs ${PEMOLA_UI_DIR}/fonts.json
          ${PEMOLA_UI_DIR}/index.html
          ${PEMOLA_UI_DIR}/logo.svg ${PEMOLA_UI_DIR}/package-lock.json
  WORKING_DIRECTORY ${PEMOLA_UI_DIR}
  COMMENT "Bundling the page"
  VERBATIM)
add_custom_target(ui_dist DEPENDS ${ui_outputs})

add_executable(pemola-embed-assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(pemola-embed-assets PRIVATE PkgConfig::BROTLI)

set(ui_generated ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${ui_generated}
  COMMAND pemola-embed-assets ${ui_generated} embedded_assets ${PEMOLA_UI_DIST} ${PEMOLA_UI_ASSETS}
  DEPENDS pemola-embed-assets ${ui_outputs}
  COMMENT "Compressing and embedding the page"
  VERBATIM)
# The default window icon travels the same way.
set(icon_generated ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
add_custom_command(
  OUTPUT ${icon_generated}
  COMMAND pemola-embed-assets ${icon_generated} window_icon_assets ${CMAKE_SOURCE_DIR}/icons /128x128.png
  DEPENDS pemola-embed-assets ${CMAKE_SOURCE_DIR}/icons/128x128.png
  COMMENT "Embedding the window icon"
  VERBATIM)
add_library(pemola_ui_assets STATIC ${ui_generated} ${icon_generated})
# Each generated file holds its data under the same names; they are compiled apart.
set_target_properties(pemola_ui_assets PROPERTIES UNITY_BUILD OFF)
target_include_directories(pemola_ui_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
