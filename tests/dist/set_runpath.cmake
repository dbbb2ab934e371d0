# cmake -DFILE=<elf> -DRUNPATH=<path> -P set_runpath.cmake: gives a copy the search path
# a test plants (it must fit where the file's own path stands).
file(RPATH_SET FILE "${FILE}" NEW_RPATH "${RUNPATH}")
