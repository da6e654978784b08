# One static library per folder of src/, linking only the layers below it.
#
# A layer sees the headers of its own folder and of the layers it links, and no
# others: each layer publishes its headers through a folder of its own in the
# build tree (links to the files of src/FOLDER), never through src/ as a whole,
# so an include of a higher layer is not found and fails to build. Windows
# builds use src/ directly (they are not where the layering is checked).

# Sources of one folder; platform files end in _posix.cpp or _windows.cpp.
function(shelvane_sources out dir)
  file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(WIN32)
    list(FILTER found EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER found EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Publishes the headers of src/FOLDER to whoever links `target`.
function(shelvane_publish_headers target folder)
  if(WIN32)
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    return()
  endif()
  set(root "${CMAKE_BINARY_DIR}/layers/${target}")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}/${folder}")
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${folder}/*.h")
  foreach(header ${headers})
    get_filename_component(name "${header}" NAME)
    file(CREATE_LINK "${header}" "${root}/${folder}/${name}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()

# shelvane_layer(TARGET FOLDER [EXCLUDE regex] [LINKS lower layers and libraries...])
function(shelvane_layer target folder)
  cmake_parse_arguments(arg "" "EXCLUDE" "LINKS" ${ARGN})
  shelvane_sources(sources "${CMAKE_SOURCE_DIR}/src/${folder}")
  if(arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${arg_EXCLUDE}")
  endif()
  add_library(${target} STATIC ${sources})
  shelvane_publish_headers(${target} ${folder})
  target_link_libraries(${target} PUBLIC ${arg_LINKS})
  set_property(GLOBAL APPEND PROPERTY SHELVANE_LAYERS ${target})
endfunction()
