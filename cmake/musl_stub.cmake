# How sfxstub is made:
#   the small-stub build itself (cmake/musl.cmake sets SFX_SMALL_STUB): the executable, and,
#     when static against musl, the stub's own mktime, malloc and file-status calls; then the
#     file cut to its loadable bytes (cmake/musl_trim.cpp) and the size check;
#   the top build: the small-stub build as an external project in stub-musl, its sfxstub
#     packed (static on x86-64: cmake/stub_pack.h; the size check then of the packed file) or
#     else copied to the top of the build directory by the target sfxstub_linux (not named like
#     the file it makes, which make would take for a dependency of itself). Static against musl where musl-tools is
#     installed; otherwise dynamic over the system's C library, said so at configure time;
#   no g++ at all: the stub from the top build's own libraries, dynamic (sfxstub_linux then
#     stands for that executable).
# The payload's marker must lie in the installer's first 40000 bytes, so the stub may not
# pass 39995 bytes; every way of making it ends in the same check. The goal is the size the
# static stub is held to, which leaves room under the limit for what is still to come; the
# check says how far the stub is from it.
option(SFX_MUSL_STUB "Build the stub static against musl where musl-tools is installed" ON)
set(SFX_STUB_LIMIT 39995)
set(SFX_STUB_GOAL 37888)

# The linker's own script for the stub's flags, with two changes: code sections packed without
# the 16-byte alignment the C library's objects ask for (x86 code runs at any address; the
# padding was some 300 bytes), and read-only data sections without the 16 bytes the x86-64 ABI
# gives every array of 16 bytes or more, for vector loads the stub never makes (it is built for
# general registers only, and x86 loads any table element at any address; the padding was 112
# bytes). Where the script cannot be had or changed, the link keeps the linker's default; where
# only the data line differs, the code is packed alone.
function(sfx_packed_script out)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
  execute_process(COMMAND gcc ${flags} -Wl,--verbose -x c /dev/null -o /dev/null
                  OUTPUT_VARIABLE verbose ERROR_QUIET RESULT_VARIABLE ignored)
  string(REGEX MATCH "=====+\n(.*)\n=====+" script "${verbose}")
  set(script "${CMAKE_MATCH_1}")
  string(REPLACE "\n  .text           :\n" "\n  .text           : SUBALIGN(1)\n" packed
                 "${script}")
  if(script STREQUAL "" OR packed STREQUAL script)
    message(STATUS "sfxstub: the linker's script has no .text line to pack; default layout")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(rodata "  .rodata         : ")
  string(REPLACE "\n${rodata}{ *(.rodata .rodata.* " "\n${rodata}SUBALIGN(1) { *(.rodata .rodata.* "
                 packed_data "${packed}")
  if(packed_data STREQUAL packed)
    message(STATUS "sfxstub: the linker's script has no .rodata line to pack; code packed alone")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/sfxstub.ld "${packed_data}\n")
  set(${out} ${CMAKE_BINARY_DIR}/sfxstub.ld PARENT_SCOPE)
endfunction()

function(sfx_stub_executable)
  # The installer's own objects right after main's (the library then adds nothing): the
  # link-time optimiser's result depends on the order it meets the objects in, and this one
  # made the smaller stub (32 bytes against the platform's objects first).
  add_executable(sfxstub ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp $<TARGET_OBJECTS:sfx_installer>)
  target_compile_options(sfxstub PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(sfxstub PRIVATE sfx_installer ${ARGN})
  sfx_link_platform(sfxstub host)
  set_target_properties(sfxstub PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(SFX_SMALL_STUB AND SFX_STATIC_STUB AND sfx_arch STREQUAL "x86_64")
    sfx_packed_script(script)
    if(script)
      target_link_options(sfxstub PRIVATE -Wl,-T,${script})
      set_target_properties(sfxstub PROPERTIES LINK_DEPENDS ${script})
    endif()
  endif()
  if(SFX_SMALL_STUB AND SFX_STATIC_STUB AND sfx_arch STREQUAL "x86_64")
    # The stub's own start-up (platform/host/stub_start.cpp) serves only the C library's objects
    # on a list: the link's map says which it took, and one off the list fails the build.
    set(map ${CMAKE_BINARY_DIR}/sfxstub.map)
    target_link_options(sfxstub PRIVATE -Wl,-Map=${map})
    set_property(TARGET sfxstub APPEND PROPERTY LINK_DEPENDS
                 ${PROJECT_SOURCE_DIR}/cmake/stub_libc_objects.txt)
    add_custom_command(TARGET sfxstub POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DMAP=${map} -DLIST=${PROJECT_SOURCE_DIR}/cmake/stub_libc_objects.txt
              -P ${PROJECT_SOURCE_DIR}/cmake/stub_link_check.cmake
      VERBATIM)
  endif()
  if(SFX_SMALL_STUB)
    # The section table a stripped file still carries goes too; the loader never reads it.
    # (Named by its file: the toolchain file makes CMake treat the build as a cross build.)
    add_executable(sfx_musl_trim ${PROJECT_SOURCE_DIR}/cmake/musl_trim.cpp)
    add_dependencies(sfxstub sfx_musl_trim)
    add_custom_command(TARGET sfxstub POST_BUILD
      COMMAND $<TARGET_FILE:sfx_musl_trim> $<TARGET_FILE:sfxstub>
      VERBATIM)
  endif()
  # A stub the top build packs is checked there, packed; here its size is only said.
  if(SFX_STUB_PACKED)
    set(packed -DUNPACKED_ONLY=ON)
  endif()
  add_custom_command(TARGET sfxstub POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSTUB=$<TARGET_FILE:sfxstub> -DLIMIT=${SFX_STUB_LIMIT}
            -DGOAL=${SFX_STUB_GOAL} ${packed} -P ${PROJECT_SOURCE_DIR}/cmake/musl_size_check.cmake
    VERBATIM)
endfunction()

set(sfx_musl_specs /usr/lib/${CMAKE_SYSTEM_PROCESSOR}-linux-musl/musl-gcc.specs)
find_program(SFX_GXX g++)
find_program(SFX_GCC gcc)

if(SFX_SMALL_STUB)
  if(SFX_STATIC_STUB)
    sfx_stub_executable(sfx_platform_stub_runtime)
  else()
    sfx_stub_executable()
  endif()
elseif(NOT SFX_STUB_ONLY AND SFX_GXX AND SFX_GCC)
  set(sfx_system_libc OFF)
  if(NOT SFX_MUSL_STUB OR NOT EXISTS ${sfx_musl_specs})
    set(sfx_system_libc ON)
    message(WARNING "sfxstub: building a DYNAMIC stub (musl-tools not found, or SFX_MUSL_STUB "
                    "off); it runs only where this system's C library is. Install musl-tools "
                    "for the static one.")
  endif()
  # The static stub for x86-64 is packed after its link (cmake/stub_pack.h): its code unpacked
  # at start-up by a loader of its own. The packer and its loader are the top build's.
  # (Built on every x86-64 host, for its tests, even where the stub is dynamic and not packed.)
  set(sfx_pack_stub OFF)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    if(NOT sfx_system_libc)
      set(sfx_pack_stub ON)
    endif()
    enable_language(ASM)
    add_library(sfx_stub_pack STATIC ${PROJECT_SOURCE_DIR}/cmake/stub_pack_codec.cpp
                ${PROJECT_SOURCE_DIR}/cmake/stub_pack_elf.cpp
                ${PROJECT_SOURCE_DIR}/cmake/stub_loader.S)
    target_include_directories(sfx_stub_pack PUBLIC ${PROJECT_SOURCE_DIR}/cmake)
    add_executable(sfx_stub_packer ${PROJECT_SOURCE_DIR}/cmake/stub_pack.cpp)
    target_link_libraries(sfx_stub_packer PRIVATE sfx_stub_pack)
    set_property(GLOBAL PROPERTY SFX_STUB_PACKED ${sfx_pack_stub}) # for the tests
  endif()
  include(ExternalProject)
  set(sfx_stub_dir ${CMAKE_BINARY_DIR}/stub-musl)
  ExternalProject_Add(sfxstub_musl
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${sfx_stub_dir}
    CMAKE_ARGS -DSFX_STUB_ONLY=ON -DCMAKE_BUILD_TYPE=MinSizeRel
               -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/musl.cmake
               -DSFX_STUB_SYSTEM_LIBC=${sfx_system_libc} -DSFX_WERROR=${SFX_WERROR}
               -DSFX_STUB_PACKED=${sfx_pack_stub}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${sfx_stub_dir}/sfxstub
    USES_TERMINAL_BUILD ON)
  ExternalProject_Add_StepDependencies(sfxstub_musl configure
    ${PROJECT_SOURCE_DIR}/cmake/musl.cmake ${PROJECT_SOURCE_DIR}/cmake/musl_compat.h
    ${PROJECT_SOURCE_DIR}/cmake/stub_code_flags.cmake)
  if(sfx_pack_stub)
    # The packer checks its own output (unpacked again, compared); the size check is of the
    # packed file, the unpacked size said beside it.
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/sfxstub
      COMMAND sfx_stub_packer ${sfx_stub_dir}/sfxstub ${CMAKE_BINARY_DIR}/sfxstub
      COMMAND ${CMAKE_COMMAND} -DSTUB=${CMAKE_BINARY_DIR}/sfxstub -DUNPACKED=${sfx_stub_dir}/sfxstub
              -DLIMIT=${SFX_STUB_LIMIT} -DGOAL=${SFX_STUB_GOAL}
              -P ${PROJECT_SOURCE_DIR}/cmake/musl_size_check.cmake
      DEPENDS sfxstub_musl ${sfx_stub_dir}/sfxstub sfx_stub_packer
      VERBATIM)
  else()
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/sfxstub
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${sfx_stub_dir}/sfxstub
              ${CMAKE_BINARY_DIR}/sfxstub
      DEPENDS sfxstub_musl ${sfx_stub_dir}/sfxstub
      VERBATIM)
  endif()
  add_custom_target(sfxstub_linux ALL DEPENDS ${CMAKE_BINARY_DIR}/sfxstub)
else()
  message(WARNING "sfxstub: no g++ for the small stub; building it DYNAMIC from this build's "
                  "libraries, which may pass the size limit.")
  sfx_stub_executable()
  target_link_options(sfxstub PRIVATE -s -Wl,--gc-sections)
  add_custom_target(sfxstub_linux DEPENDS sfxstub)
endif()
