# Translation tables compiled into the module, and the per-language bundles merged
# from the fragments under assets/l10n/src/<code>/ at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

file(GLOB ZARN_L10N_TABLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tables/*.json)
foreach(zarn_module IN ITEMS app zarn_app)
  if(NOT TARGET ${zarn_module})
    continue()
  endif()
  qt_add_resources(${zarn_module} zarn_l10n_tables_${zarn_module}
    PREFIX "/zarn/l10n"
    BASE ${CMAKE_CURRENT_LIST_DIR}/tables
    FILES ${ZARN_L10N_TABLES})
endforeach()

add_custom_target(zarn_l10n_bundles ALL
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/merge_l10n.py
          ${CMAKE_SOURCE_DIR}/assets/l10n/src ${ZARN_MODULE_DIR}/assets/l10n
  # The fragments are sources; only the merged bundles ship.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZARN_MODULE_DIR}/assets/l10n/src
  COMMENT "Merging translation fragments"
  VERBATIM)
add_dependencies(zarn_l10n_bundles zarn_assets)
add_dependencies(app zarn_l10n_bundles)
if(TARGET zarn_app)
  add_dependencies(zarn_app zarn_l10n_bundles)
endif()
