# Builds the probes: the own-layer one must build, the others must fail, each
# for the include it names.
function(build_probe target result_var output_var)
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD_DIR}" --target ${target}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

build_probe(layer_probe_own result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a file including its own layer did not build:\n${output}")
endif()

foreach(probe_and_header "layer_probe_upward;link/mailbox.h" "layer_probe_qt;QString")
  list(GET probe_and_header 0 probe)
  list(GET probe_and_header 1 header)
  build_probe(${probe} result output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${probe} built: an include of ${header} was not refused")
  endif()
  string(FIND "${output}" "${header}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${probe} failed for another reason than ${header}:\n${output}")
  endif()
  message(STATUS "${probe}: ${header} refused")
endforeach()
