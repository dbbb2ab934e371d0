# Debug information is most of a build's size on disk; compressed sections keep a
# full build (two presets) within a few gigabytes while gdb and sanitizers still read it.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
check_cxx_compiler_flag(-gz ZARN_HAVE_GZ_COMPILE)
check_linker_flag(CXX -gz ZARN_HAVE_GZ_LINK)
if(ZARN_HAVE_GZ_COMPILE AND ZARN_HAVE_GZ_LINK)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()
