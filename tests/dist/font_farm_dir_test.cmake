cmake_minimum_required(VERSION 3.25)
# cmake -DSOURCE=<source dir> -P font_farm_dir_test.cmake: which font farm folders the
# configuration accepts (the removal deletes the folder wholesale).
include(${SOURCE}/cmake/ZarnFontFarmDir.cmake)
set(_failed 0)
foreach(_case
    "ok|/var/cache/zarn-x/fonts" "ok|/opt/zarn/var/cache/zarn-x/fonts" "ok|/usr/lib/zarn-x/fonts"
    "no|/usr/share/fonts" "no|/" "no|/var/cache" "no|/var/cache/zarn-x" "no|/zarn-x"
    "no|var/cache/zarn-x/fonts" "no|/var/cache/zarn-x/fonts/" "no|/var/cache/zarn-x//fonts"
    "no|/var/cache/zarn-x/../../../usr/share/fonts" "no|/var/cache/zarn-x/.." "no|/var/cache/zarn-x/."
    "no|/var/cache/zarn-xy/fonts" "no|/var/cache/other/zarn-x-fonts" "no|")
  string(REPLACE "|" ";" _pair "${_case}")
  list(GET _pair 0 _expect)
  list(LENGTH _pair _n)
  set(_dir "")
  if(_n GREATER 1)
    list(GET _pair 1 _dir)
  endif()
  zarn_font_farm_dir_problem("${_dir}" zarn-x _why)
  if(_expect STREQUAL "ok" AND NOT _why STREQUAL "")
    message(SEND_ERROR "[${_dir}] refused: ${_why}")
    set(_failed 1)
  elseif(_expect STREQUAL "no" AND _why STREQUAL "")
    message(SEND_ERROR "[${_dir}] accepted")
    set(_failed 1)
  endif()
endforeach()
if(NOT _failed)
  message(STATUS "font farm folders: every case as expected")
endif()
