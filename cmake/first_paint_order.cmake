# The functions that run from the program's start to its first paint lie all over its code, and
# each first call of one maps the 64 KiB around it (the kernel maps a page's neighbours with it).
# Compiled into sections of their own (-ffunction-sections), they are gathered by a linker script
# into one block, in front of the rest of the code, so that the first paint maps a few pages
# instead of most of them. The list of those functions, src/first_paint_functions.txt, is written
# by tools/bench/startup/order. A name it holds that no longer exists matches nothing, and a
# function it misses is placed as usual: a stale list costs memory at start, never correctness.
#
# orvane_order_first_paint(EXECUTABLE LIST LIBRARIES...): EXECUTABLE's own code and that of the
# static LIBRARIES get a section per function; EXECUTABLE is linked with the block made from LIST.
# Nothing is done where the linker cannot take such a script (it must know INSERT: GNU ld, lld).
function(orvane_order_first_paint executable list)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} names REGEX "^[^#]")
  # First what the compiler already sets apart: static constructors and main; and the code that
  # has no section of its own, which is the C runtime's start (_start, crtbegin).
  set(patterns "    *(.text.startup .text.startup.*)\n    *(.text)\n")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    # Only what a section name is made of: anything else would be read as a wildcard or worse.
    if(NOT name MATCHES "^[A-Za-z0-9_.$]+$")
      continue()
    endif()
    # One statement each: the block keeps the list's order.
    string(APPEND patterns "    *(.text.${name})\n")
    # The part of a function split off as unlikely to run lies in a section of its own.
    if(name MATCHES "^(.+)\\.cold$")
      string(APPEND patterns "    *(.text.unlikely.${CMAKE_MATCH_1})\n")
    endif()
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/first_paint.ld)
  # Rewritten only when its text changes, so that an unchanged list links nothing again.
  file(CONFIGURE OUTPUT ${script} CONTENT
"/* Made by cmake/first_paint_order.cmake from ${list}. */
SECTIONS
{
  .text.first_paint :
  {
${patterns}  }
}
INSERT BEFORE .text;
" @ONLY)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "LINKER:-T,${script}" ORVANE_LINKER_ORDERS_FUNCTIONS)
  if(NOT ORVANE_LINKER_ORDERS_FUNCTIONS)
    return()
  endif()
  foreach(target ${executable} ${ARGN})
    target_compile_options(${target} PRIVATE -ffunction-sections)
  endforeach()
  target_link_options(${executable} PRIVATE "LINKER:-T,${script}")
  set_property(TARGET ${executable} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
