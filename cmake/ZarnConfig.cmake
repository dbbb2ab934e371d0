# One generated configuration: build-time constants are CMake cache variables that
# hold the shipped values, declared in app/<subsystem>/[<folder>/]<topic>.config.cmake; the
# template <topic>.config.h.in beside it becomes generated/<topic>_config.h.
set(ZARN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ZARN_GENERATED_DIR})

file(GLOB_RECURSE ZARN_CONFIG_PARTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.config.cmake)
list(SORT ZARN_CONFIG_PARTS)
foreach(part IN LISTS ZARN_CONFIG_PARTS)
  get_filename_component(_dir ${part} DIRECTORY)
  get_filename_component(_file ${part} NAME)
  string(REGEX REPLACE "\\.config\\.cmake$" "" _topic ${_file})
  include(${part})
  set(_template ${_dir}/${_topic}.config.h.in)
  if(EXISTS ${_template})
    configure_file(${_template} ${ZARN_GENERATED_DIR}/${_topic}_config.h @ONLY)
  endif()
endforeach()
