# The windows (shelvane_gui, QtWidgets) and the GUI program `shelvane`.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

# "Send label..." of the Tags window where labels are built; elsewhere the
# button says why it is not offered.
if(TARGET shelvane_labels_qt)
  shelvane_layer(shelvane_gui ui/qt EXCLUDE "/main\\.cpp$"
                 LINKS shelvane_ui shelvane_host shelvane_inventory shelvane_labels_qt Qt6::Widgets)
  target_compile_definitions(shelvane_gui PUBLIC SHELVANE_LABELS)
else()
  shelvane_layer(shelvane_gui ui/qt EXCLUDE "/(main|tags_window_labels)\\.cpp$"
                 LINKS shelvane_ui shelvane_host shelvane_inventory shelvane_picture_qt Qt6::Widgets)
endif()
set_target_properties(shelvane_gui PROPERTIES AUTOMOC ON)
if(NOT WIN32)
  # Not a Windows-only file, whatever its name's ending says.
  target_sources(shelvane_gui PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/shelvane_windows.cpp")
endif()

add_executable(shelvane main.cpp)
target_link_libraries(shelvane PRIVATE shelvane_gui shelvane_store)
target_compile_definitions(shelvane PRIVATE SHELVANE_VERSION="${PROJECT_VERSION}")

# The README's screenshot, made by scripts/screenshot.sh.
add_executable(shelvane-screenshot screenshot/screenshot_main.cpp)
target_link_libraries(shelvane-screenshot PRIVATE shelvane_gui)
