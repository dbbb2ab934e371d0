# One generated configuration: each subsystem keeps its build-time constants in
# app/<subsystem>/build_config.cmake (cache variables holding the shipped values)
# and a build_config.h.in template; all generated headers land in one folder.
set(ZARN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ZARN_GENERATED_DIR})

file(GLOB ZARN_CONFIG_PARTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*/build_config.cmake)
list(SORT ZARN_CONFIG_PARTS)
foreach(part IN LISTS ZARN_CONFIG_PARTS)
  get_filename_component(_dir ${part} DIRECTORY)
  get_filename_component(ZARN_CONFIG_SUBSYSTEM ${_dir} NAME)
  include(${part})
  if(EXISTS ${_dir}/build_config.h.in)
    configure_file(${_dir}/build_config.h.in ${ZARN_GENERATED_DIR}/${ZARN_CONFIG_SUBSYSTEM}_build_config.h @ONLY)
  endif()
endforeach()
