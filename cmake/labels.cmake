# The label drawing of the picture layer: FreeType for the text, libzint for
# the barcodes, nlohmann-json for the templates, and the DejaVu fonts that ship
# with the programs (copied into the build tree and installed beside them).
# Where the libraries are missing (the mingw-w64 cross build of the logic) the
# target is not made, and neither is anything that draws labels.
find_package(Freetype QUIET)
find_package(nlohmann_json 3 QUIET)
find_path(ZINT_INCLUDE_DIR zint.h)
find_library(ZINT_LIBRARY zint)
if(NOT FREETYPE_FOUND OR NOT nlohmann_json_FOUND OR NOT ZINT_INCLUDE_DIR OR NOT ZINT_LIBRARY)
  message(STATUS "Label drawing not built: FreeType, nlohmann-json or libzint is missing")
  return()
endif()

add_library(shelvane_labels STATIC
            "${CMAKE_SOURCE_DIR}/src/picture/fonts.cpp" "${CMAKE_SOURCE_DIR}/src/picture/barcode.cpp"
            "${CMAKE_SOURCE_DIR}/src/picture/label_template.cpp"
            "${CMAKE_SOURCE_DIR}/src/picture/label_drawing.cpp")
target_include_directories(shelvane_labels PRIVATE "${ZINT_INCLUDE_DIR}")
target_link_libraries(shelvane_labels PUBLIC shelvane_picture Freetype::Freetype
                      PRIVATE nlohmann_json::nlohmann_json "${ZINT_LIBRARY}")
set_property(GLOBAL APPEND PROPERTY SHELVANE_LAYERS shelvane_labels)

set(SHELVANE_FONT_SOURCE_DIR "/usr/share/fonts/truetype/dejavu"
    CACHE PATH "Folder holding DejaVuSans.ttf and DejaVuSans-Bold.ttf (Debian's fonts-dejavu-core)")
set(SHELVANE_FONT_DIR "${CMAKE_BINARY_DIR}/share/shelvane/fonts")
set(shelvane_fonts "${SHELVANE_FONT_DIR}/DejaVuSans.ttf" "${SHELVANE_FONT_DIR}/DejaVuSans-Bold.ttf")
foreach(font DejaVuSans.ttf DejaVuSans-Bold.ttf)
  configure_file("${SHELVANE_FONT_SOURCE_DIR}/${font}" "${SHELVANE_FONT_DIR}/${font}" COPYONLY)
endforeach()
if(WIN32)
  install(FILES ${shelvane_fonts} DESTINATION bin/fonts)
else()
  install(FILES ${shelvane_fonts} DESTINATION share/shelvane/fonts COMPONENT shelvane)
endif()
