# How SFXSTUB.EXE, the DOS stub, is made:
#   the DOS build itself (cmake/dos.cmake sets SFX_DOS_STUB): the run, the core and
#     platform/dos linked by platform/dos/dos.ld into an MZ file, then the size check;
#   the top build: the DOS build as an external project in stub-dos, when g++ can compile
#     16-bit code (g++-multilib); its SFXSTUB.EXE copied to the top of the build directory.
# The payload's marker must lie in the installer's first 40000 bytes, as for the Linux stub.
set(SFX_DOS_STUB_LIMIT 39995)

if(SFX_DOS_STUB)
  enable_language(ASM)
  set(dos ${PROJECT_SOURCE_DIR}/platform/dos)
  add_executable(sfxstub_dos ${PROJECT_SOURCE_DIR}/installer/main_dos.cpp ${dos}/dos_entry.S)
  target_link_libraries(sfxstub_dos PRIVATE sfx_installer sfx_platform_dos_runtime)
  sfx_link_platform(sfxstub_dos dos)
  target_link_options(sfxstub_dos PRIVATE -T ${dos}/dos.ld
                      -Wl,-Map,${CMAKE_BINARY_DIR}/SFXSTUB.map -Wl,--build-id=none)
  set_target_properties(sfxstub_dos PROPERTIES OUTPUT_NAME SFXSTUB SUFFIX .elf
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                        LINK_DEPENDS ${dos}/dos.ld)
  set(exe ${CMAKE_BINARY_DIR}/SFXSTUB.EXE)
  add_custom_command(TARGET sfxstub_dos POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:sfxstub_dos> ${exe}
    COMMAND ${CMAKE_COMMAND} -DSTUB=${exe} -DLIMIT=${SFX_DOS_STUB_LIMIT}
            -DELF=$<TARGET_FILE:sfxstub_dos> -DNM=${CMAKE_NM}
            -P ${PROJECT_SOURCE_DIR}/cmake/dos_size_check.cmake
    VERBATIM)
  return()
endif()

# The top build: is there a compiler for 16-bit code with the 32-bit headers it needs?
find_program(SFX_GXX g++)
set(sfx_dos_probe ${CMAKE_BINARY_DIR}/CMakeFiles/dos_probe.cpp)
file(WRITE ${sfx_dos_probe} "#include <cstdint>\n#include <cstring>\nint f() { return 0; }\n")
set(sfx_dos_toolchain_works OFF)
if(SFX_GXX)
  execute_process(COMMAND ${SFX_GXX} -m16 -march=i386 -ffreestanding -c ${sfx_dos_probe}
                          -o ${CMAKE_BINARY_DIR}/CMakeFiles/dos_probe.o
                  RESULT_VARIABLE sfx_dos_probe_result OUTPUT_QUIET ERROR_QUIET)
  if(sfx_dos_probe_result EQUAL 0)
    set(sfx_dos_toolchain_works ON)
  endif()
endif()

if(NOT sfx_dos_toolchain_works)
  message(STATUS "SFXSTUB.EXE: not built (g++ cannot compile 16-bit code here; install "
                 "g++-multilib for the DOS stub).")
  return()
endif()

include(ExternalProject)
set(sfx_dos_dir ${CMAKE_BINARY_DIR}/stub-dos)
ExternalProject_Add(sfxstub_dos_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${sfx_dos_dir}
  CMAKE_ARGS -DSFX_STUB_ONLY=ON -DCMAKE_BUILD_TYPE=MinSizeRel
             -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/dos.cmake
             -DSFX_WERROR=${SFX_WERROR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${sfx_dos_dir}/SFXSTUB.EXE
  USES_TERMINAL_BUILD ON)
ExternalProject_Add_StepDependencies(sfxstub_dos_build configure
  ${PROJECT_SOURCE_DIR}/cmake/dos.cmake ${PROJECT_SOURCE_DIR}/cmake/stub_code_flags.cmake)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/SFXSTUB.EXE
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${sfx_dos_dir}/SFXSTUB.EXE
          ${CMAKE_BINARY_DIR}/SFXSTUB.EXE
  DEPENDS sfxstub_dos_build ${sfx_dos_dir}/SFXSTUB.EXE
  VERBATIM)
add_custom_target(sfxstub_dos ALL DEPENDS ${CMAKE_BINARY_DIR}/SFXSTUB.EXE)
set(SFX_DOS_STUB_BUILT ON)
