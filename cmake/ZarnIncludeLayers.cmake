# Which folder of app/ may include which, read from the #include lines of every file:
#  - frame/ is what every screen builds on: of the subsystems it includes wallet/store/
#    only (the language service keeps its choice in the secure store);
#  - platform/ includes no subsystem at all;
#  - a subsystem never includes the ui/ of a later one, in this order: frame, wallet,
#    chain, accounts, security, signin, markets, home, records, mining, lab;
#  - shell/ is the top floor: it may include every subsystem, and nothing includes it.
# A lower screen that shows a later subsystem's screen goes through a slot the shell
# fills (frame/seams/screen_slot.h).
#
# Runs at configure time (included from app/CMakeLists.txt) and again at build time
# whenever a file of app/ changes (cmake -DZARN_APP_DIR=... -DZARN_STAMP=... -P this).

set(ZARN_LAYER_ORDER frame wallet chain accounts security signin markets home records mining lab)

function(zarn_check_include_layers app_dir)
  set(folders ${ZARN_LAYER_ORDER} shell)
  file(GLOB_RECURSE files RELATIVE ${app_dir} ${app_dir}/*.h ${app_dir}/*.cpp ${app_dir}/*.inc)
  set(faults "")
  foreach(rel IN LISTS files)
    string(REGEX MATCH "^[^/]+" from "${rel}")
    list(FIND ZARN_LAYER_ORDER "${from}" from_rank)
    file(STRINGS ${app_dir}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
      string(REGEX MATCH "^[^/]+" to "${inc}")
      list(FIND folders "${to}" to_known)
      if(to_known LESS 0 OR NOT inc MATCHES "/")
        continue()
      endif()
      set(why "")
      if(to STREQUAL "shell" AND NOT from STREQUAL "shell")
        set(why "nothing below the shell includes it")
      elseif(from STREQUAL "platform")
        set(why "platform/ includes no subsystem")
      elseif(from STREQUAL "frame" AND NOT to STREQUAL "frame" AND NOT inc MATCHES "^wallet/store/")
        set(why "frame/ includes no subsystem but wallet/store/")
      elseif(from_rank GREATER_EQUAL 0 AND inc MATCHES "^[^/]+/(.*/)?ui/")
        list(FIND ZARN_LAYER_ORDER "${to}" to_rank)
        if(to_rank GREATER from_rank)
          set(why "${from}/ does not include the screens of ${to}/, a later subsystem")
        endif()
      endif()
      if(why)
        string(APPEND faults "\n  app/${rel}: #include \"${inc}\" (${why})")
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "Includes across the layers of app/:${faults}\n"
      "A lower screen shows a later subsystem's screen through a slot the shell fills (frame/seams/screen_slot.h).")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ZARN_STAMP)
  zarn_check_include_layers(${ZARN_APP_DIR})
  file(TOUCH ${ZARN_STAMP})
endif()
