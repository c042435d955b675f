# The platform's implementations: the host's files and terminal, the tests' double and MS-DOS.
# Each defines the functions of platform/dos.h and platform/pc.h (the host in two halves), so
# each is an object library and reaches a program only through sfx_link_platform: its objects
# always go into the link, whatever the order of the libraries that call them, and a program
# given two implementations fails to link with duplicate definitions instead of quietly taking
# whichever the linker met first.

function(sfx_platform_library name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
endfunction()

# sfx_link_platform(<program> <implementation>), the implementation one of
#   host        files and drives, and the ANSI terminal (the stub, sfxkit, the benchmarks)
#   host_files  files and drives alone (their own tests)
#   double      the in-memory screen, scripted keys and temporary drives (tests, fuzz targets)
#   dos         interrupt 21h and the BIOS (SFXSTUB.EXE)
#   windows     Win32 and the Windows console (SFXSTUB.W32)
function(sfx_link_platform program implementation)
  if(implementation STREQUAL "host")
    set(objects sfx_platform_host_dos sfx_platform_host_term)
  elseif(implementation STREQUAL "host_files")
    set(objects sfx_platform_host_dos)
  elseif(implementation STREQUAL "double")
    set(objects sfx_platform_double)
  elseif(implementation STREQUAL "dos")
    set(objects sfx_platform_dos)
  elseif(implementation STREQUAL "windows")
    set(objects sfx_platform_windows)
  else()
    message(FATAL_ERROR "sfx_link_platform(${program}): no platform '${implementation}'")
  endif()
  target_link_libraries(${program} PRIVATE ${objects})
endfunction()
