# The package's maintainer scripts remove the font farm's folder wholesale (with its
# .next and .old siblings), so it must be a folder of the package's own: an absolute
# path, written plainly, whose parent folder is named after the package
# (/var/cache/zarn-x/fonts). zarn_font_farm_dir_problem sets <out> to why <dir> is
# refused, or to "" when it is fine.
function(zarn_font_farm_dir_problem dir package out)
  set(_why "")
  string(REGEX MATCHALL "[^/]+" _parts "${dir}")
  list(LENGTH _parts _count)
  if(NOT dir MATCHES "^/")
    set(_why "it is not an absolute path")
  elseif(dir MATCHES "//|/$")
    set(_why "it has an empty folder name (a doubled or trailing slash)")
  elseif("." IN_LIST _parts OR ".." IN_LIST _parts)
    set(_why "it names . or ..")
  elseif(_count LESS 2)
    set(_why "it does not lie in a folder named ${package}")
  else()
    math(EXPR _parent "${_count} - 2")
    list(GET _parts ${_parent} _parent_name)
    if(NOT _parent_name STREQUAL package)
      set(_why "it does not lie in a folder named ${package}")
    endif()
  endif()
  set(${out} "${_why}" PARENT_SCOPE)
endfunction()
