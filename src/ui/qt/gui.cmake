# The windows (shelvane_gui, QtWidgets) and the GUI program `shelvane`.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

file(GLOB gui_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
list(FILTER gui_sources EXCLUDE REGEX "/(picture_decoder[^/]*|main)\\.cpp$")
add_library(shelvane_gui STATIC ${gui_sources})
set_target_properties(shelvane_gui PROPERTIES AUTOMOC ON)
target_link_libraries(shelvane_gui PUBLIC shelvane_picture shelvane_sim shelvane_logic Qt6::Widgets)
target_include_directories(shelvane_gui PUBLIC "${CMAKE_SOURCE_DIR}/src")

add_executable(shelvane main.cpp)
target_link_libraries(shelvane PRIVATE shelvane_gui)
target_compile_definitions(shelvane PRIVATE SHELVANE_VERSION="${PROJECT_VERSION}")

# The README's screenshot, made by scripts/screenshot.sh.
add_executable(shelvane-screenshot screenshot/screenshot_main.cpp)
target_link_libraries(shelvane-screenshot PRIVATE shelvane_gui)
