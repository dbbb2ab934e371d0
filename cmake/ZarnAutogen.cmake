# AUTOMOC with Ninja re-runs only when files it already knows change, so a new
# Q_OBJECT header picked up by a glob would never be moc'ed in an existing build tree
# (undefined vtable at link time). When a target's source list changes, its autogen
# stamp is removed at configure time, which makes the next build run AUTOMOC again.
function(zarn_autogen_tracks_sources target)
  get_target_property(_sources ${target} SOURCES)
  list(SORT _sources)
  string(REPLACE ";" "\n" _content "${_sources}")
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(_previous "")
  if(EXISTS ${_list})
    file(READ ${_list} _previous)
  endif()
  if(NOT _previous STREQUAL "${_content}\n")
    file(WRITE ${_list} "${_content}\n")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
