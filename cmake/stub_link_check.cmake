# Fails the build when the static stub links an object of an archive other than the project's
# (the C library's, the compiler's) that cmake/stub_libc_objects.txt does not list (cmake -P
# script, after the link). The stub's start-up sets up only what the listed objects read; an
# object off the list may read what it leaves unset, and would do so only at run time.
#   -DMAP=<the linker's map of the stub (-Wl,-Map=...)> -DLIST=<the list>
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LIST} list_lines REGEX "^[^# \t]")
set(allowed)
foreach(line IN LISTS list_lines)
  string(REGEX MATCH "^[^ \t]+" object "${line}")
  list(APPEND allowed "${object}")
endforeach()

file(STRINGS ${MAP} map_lines)
set(in_section OFF)
set(found_section OFF)
set(pending "")
set(linked)
set(refused)
foreach(line IN LISTS map_lines)
  if(line STREQUAL "Archive member included to satisfy reference by file (symbol)")
    set(in_section ON)
    set(found_section ON)
    continue()
  endif()
  if(NOT in_section)
    continue()
  endif()
  # A member at the margin, with the reference that pulled it in (the file and the symbol) on
  # the same line when the member's name is short, else on the next, indented. The section ends
  # at the next heading, a line of text at the margin that names no member.
  if(line MATCHES "^([^ \t]*/)?([^/ \t()]+\\.a)\\(([^) \t]+)\\)([ \t]+(.*))?$")
    set(archive ${CMAKE_MATCH_2})
    set(object "${archive}(${CMAKE_MATCH_3})")
    set(why "${CMAKE_MATCH_5}")
    set(pending "")
    # The project's own libraries are not the C library's business.
    if(NOT archive MATCHES "^libsfx_")
      list(APPEND linked "${object}")
      if(NOT object IN_LIST allowed AND why)
        list(APPEND refused "${object}, for ${why}")
      elseif(NOT object IN_LIST allowed)
        set(pending "${object}")
      endif()
    endif()
  elseif(line MATCHES "^[ \t]+(.*)$")
    if(pending)
      string(STRIP "${CMAKE_MATCH_1}" why)
      list(APPEND refused "${pending}, for ${why}")
    endif()
    set(pending "")
  elseif(NOT line STREQUAL "")
    break()
  endif()
endforeach()
if(pending)
  list(APPEND refused "${pending}")
endif()

if(NOT found_section)
  message(FATAL_ERROR "sfxstub: ${MAP} is no linker map with archive members; the check of the "
                      "C library's objects cannot run")
endif()
if(refused)
  list(JOIN refused "\n  " refused_text)
  message(FATAL_ERROR "sfxstub links objects of the C library that are not on the list of those "
                      "its start-up serves (${LIST}):\n  ${refused_text}\nReplace the call in "
                      "platform/host/ or, when what the object reads is set up, add it to the "
                      "list with why it is safe.")
endif()
list(REMOVE_DUPLICATES linked)
list(LENGTH linked count)
message(STATUS "sfxstub: ${count} objects of the C library, every one on its list")
