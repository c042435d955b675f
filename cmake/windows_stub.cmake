# How SFXSTUB.W32, the Windows stub, is made:
#   the Windows build itself (cmake/windows.cmake sets SFX_WINDOWS_STUB): the run, the core and
#     platform/windows linked into a console program, then the size check;
#   the top build: the Windows build as an external project in stub-windows, when the MinGW-w64
#     cross compiler is there; its SFXSTUB.W32 copied to the top of the build directory.
# The payload's marker must lie in the installer's first 40000 bytes, as for the other stubs.
set(SFX_WINDOWS_STUB_LIMIT 39995)

if(SFX_WINDOWS_STUB)
  add_executable(sfxstub_windows ${PROJECT_SOURCE_DIR}/installer/main_windows.cpp)
  target_link_libraries(sfxstub_windows PRIVATE sfx_installer)
  sfx_link_platform(sfxstub_windows windows)
  set_target_properties(sfxstub_windows PROPERTIES OUTPUT_NAME SFXSTUB SUFFIX .W32
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_custom_command(TARGET sfxstub_windows POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSTUB=$<TARGET_FILE:sfxstub_windows>
            -DLIMIT=${SFX_WINDOWS_STUB_LIMIT}
            -P ${PROJECT_SOURCE_DIR}/cmake/windows_size_check.cmake
    VERBATIM)
  return()
endif()

find_program(SFX_MINGW_GXX NAMES i686-w64-mingw32-g++-posix i686-w64-mingw32-g++-win32
                                  i686-w64-mingw32-g++)
if(NOT SFX_MINGW_GXX)
  message(STATUS "SFXSTUB.W32: not built (no i686-w64-mingw32-g++; install "
                 "g++-mingw-w64-i686-posix for the Windows stub).")
  return()
endif()

include(ExternalProject)
set(sfx_windows_dir ${CMAKE_BINARY_DIR}/stub-windows)
ExternalProject_Add(sfxstub_windows_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${sfx_windows_dir}
  CMAKE_ARGS -DSFX_STUB_ONLY=ON -DCMAKE_BUILD_TYPE=MinSizeRel
             -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/windows.cmake
             -DSFX_WERROR=${SFX_WERROR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${sfx_windows_dir}/SFXSTUB.W32
  USES_TERMINAL_BUILD ON)
ExternalProject_Add_StepDependencies(sfxstub_windows_build configure
  ${PROJECT_SOURCE_DIR}/cmake/windows.cmake)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/SFXSTUB.W32
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${sfx_windows_dir}/SFXSTUB.W32
          ${CMAKE_BINARY_DIR}/SFXSTUB.W32
  DEPENDS sfxstub_windows_build ${sfx_windows_dir}/SFXSTUB.W32
  VERBATIM)
add_custom_target(sfxstub_windows ALL DEPENDS ${CMAKE_BINARY_DIR}/SFXSTUB.W32)
set(SFX_WINDOWS_STUB_BUILT ON)
