# The installed program's identity on the desktop: its desktop entry, icons and
# metadata are named after this id, and the window names it to the desktop; it must
# stay stable from release to release.
set(ZARN_DESKTOP_ID "com.zarn_labs.ZarnX" CACHE STRING "Desktop entry and metadata id (reverse domain)")

# Where an installed program finds its module, assets and font farm, relative to its own
# folder.
function(zarn_relative_to_bindir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(_full "${dir}")
  else()
    set(_full "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  file(RELATIVE_PATH _rel "${CMAKE_INSTALL_FULL_BINDIR}" "${_full}")
  set(${out} "${_rel}" PARENT_SCOPE)
endfunction()
zarn_relative_to_bindir(ZARN_MODULE_FROM_BINDIR "${ZARN_INSTALL_PKGLIBDIR}")
zarn_relative_to_bindir(ZARN_DATA_FROM_BINDIR "${ZARN_INSTALL_PKGDATADIR}")
zarn_relative_to_bindir(ZARN_FONTFARM_FROM_BINDIR "${ZARN_INSTALL_FONTFARMDIR}")
