# What cmake --install puts where: sfxkit in bin/, the stubs it writes installers from in
# libexec/sfxkit/ (sfxstub, SFXSTUB.EXE for DOS, SFXSTUB.W32 for Windows), the manual page in
# share/man/man1/, the bash completion script in share/bash-completion/completions/ and the zsh one in
# share/zsh/site-functions/ (vendor-completions/ for a /usr install).
#
# sfxkit finds its stub beside itself first (the build directory), then at
# <its directory>/../libexec/sfxkit/sfxstub and <its directory>/../lib/sfxkit/sfxstub
# (default_stub_path in tools/build.cpp). Those paths are relative to the executable, so the
# install tree can be moved as a whole; they hold for the usual bin/ and libexec/ layout.
include(GNUInstallDirs)

if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin" OR NOT CMAKE_INSTALL_LIBEXECDIR STREQUAL "libexec")
  message(WARNING "sfxkit looks for its stub at ../libexec/sfxkit/ from its own directory; with "
                  "bin=${CMAKE_INSTALL_BINDIR} and libexec=${CMAKE_INSTALL_LIBEXECDIR} it will "
                  "not find it, and sfxkit build will need --stub.")
endif()

install(TARGETS sfxkit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The stub is a file at the top of the build directory either way: copied there from the
# static build (stub-musl/) or linked there as the dynamic fallback.
install(PROGRAMS ${CMAKE_BINARY_DIR}/sfxstub DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/sfxkit)
# The DOS stub, where the build could make it (cmake/dos_stub.cmake), goes beside it.
# A build of only sfxkit and sfxstub_linux (the README's quick start) has none: the install says
# so and goes on without it.
if(SFX_DOS_STUB_BUILT)
  install(CODE "if(NOT EXISTS \"${CMAKE_BINARY_DIR}/SFXSTUB.EXE\")
    message(STATUS \"SFXSTUB.EXE was not built (the target sfxstub_dos makes it): no DOS stub installed\")
  endif()")
  install(FILES ${CMAKE_BINARY_DIR}/SFXSTUB.EXE DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/sfxkit
          OPTIONAL)
endif()
# The Windows stub likewise (cmake/windows_stub.cmake), where the cross compiler made it.
if(SFX_WINDOWS_STUB_BUILT)
  install(CODE "if(NOT EXISTS \"${CMAKE_BINARY_DIR}/SFXSTUB.W32\")
    message(STATUS \"SFXSTUB.W32 was not built (the target sfxstub_windows makes it): no Windows stub installed\")
  endif()")
  install(FILES ${CMAKE_BINARY_DIR}/SFXSTUB.W32 DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/sfxkit
          OPTIONAL)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/sfxkit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The completion scripts are made at install time by the sfxkit being installed, so that an
# install needs no target built but sfxkit (the build's own shell_completion target is not
# part of the quick start) and the scripts always match the program they complete.
set(completion_dir ${CMAKE_BINARY_DIR}/install-completion)
install(CODE "file(MAKE_DIRECTORY \"${completion_dir}\")
  foreach(shell bash zsh)
    execute_process(COMMAND \"$<TARGET_FILE:sfxkit>\" completion \${shell}
                            -o \"${completion_dir}/\${shell}\"
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"sfxkit could not make the \${shell} completion script: \${err}\")
    endif()
  endforeach()")
# Where bash-completion's loader looks for a command's script (also relative to the command's
# own prefix, so a /usr/local or scratch install completes too).
install(FILES ${completion_dir}/bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME sfxkit)
# Where zsh's function path looks, and compinit picks up #compdef files: site-functions below
# /usr/local or another prefix, vendor-completions for a package under /usr (Debian's zsh has
# no /usr/share/zsh/site-functions in its path).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zsh_functions vendor-completions)
else()
  set(zsh_functions site-functions)
endif()
install(FILES ${completion_dir}/zsh DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/${zsh_functions}
        RENAME _sfxkit)

# The install tree works: the installed sfxkit finds the installed stub (cmake/install_check.cmake).
if(SFX_TESTS)
  add_test(NAME install_tree_finds_its_stub
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
                   -DPREFIX=${CMAKE_BINARY_DIR}/install-check
                   -DINPUT=${PROJECT_SOURCE_DIR}/assets/demo/README.TXT
                   -P ${PROJECT_SOURCE_DIR}/cmake/install_check.cmake)
endif()
