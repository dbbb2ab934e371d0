# Translation tables compiled into the module, and the per-language bundles merged
# from the fragments under assets/l10n/src/<code>/ at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The built-in tables are compiled into the logic layer as constant data, every text
# once: nothing is parsed at run time and only the texts looked up are read.
file(GLOB ZARN_L10N_TABLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tables/*.json)
set(ZARN_L10N_TABLES_SOURCE ${ZARN_GENERATED_DIR}/l10n_tables_data.cpp)
add_custom_command(OUTPUT ${ZARN_L10N_TABLES_SOURCE}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/l10n_tables.py
          ${CMAKE_CURRENT_LIST_DIR}/tables ${ZARN_L10N_TABLES_SOURCE}
  DEPENDS ${ZARN_L10N_TABLES} ${CMAKE_SOURCE_DIR}/cmake/l10n_tables.py ${CMAKE_SOURCE_DIR}/cmake/merge_l10n.py
  COMMENT "Compiling the translation tables"
  VERBATIM)
target_sources(zarn_logic PRIVATE ${ZARN_L10N_TABLES_SOURCE})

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
