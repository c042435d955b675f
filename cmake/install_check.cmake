# Installs the build into a scratch prefix and makes an installer with the installed sfxkit,
# giving it no --stub: it must find the installed stub on its own (bin/ holds no sfxstub, so
# this is the libexec/sfxkit lookup), and the installer must verify; the same for the DOS stub
# and build --dos where the build made SFXSTUB.EXE, and the Windows stub and build --windows
# where it made SFXSTUB.W32.
# cmake -DBUILD=<build dir> -DPREFIX=<scratch dir> -DINPUT=<a file to install> -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
# The install must not need what only a full build makes: the build's own completion scripts
# (the shell_completion target) are moved aside while it runs, as after the README's quick
# start, which builds only sfxkit and sfxstub_linux.
set(aside ${BUILD}/sfxkit.bash ${BUILD}/_sfxkit)
foreach(f ${aside})
  if(EXISTS ${f})
    file(RENAME ${f} ${f}.aside)
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
foreach(f ${aside})
  if(EXISTS ${f}.aside)
    file(RENAME ${f}.aside ${f})
  endif()
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}): ${err}")
endif()
foreach(f bin/sfxkit libexec/sfxkit/sfxstub share/man/man1/sfxkit.1
          share/bash-completion/completions/sfxkit share/zsh/site-functions/_sfxkit)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "cmake --install did not put ${f} in place")
  endif()
endforeach()
# The scripts are the ones the installed sfxkit writes.
foreach(shell_and_file "bash;share/bash-completion/completions/sfxkit"
                       "zsh;share/zsh/site-functions/_sfxkit")
  list(GET shell_and_file 0 shell)
  list(GET shell_and_file 1 file)
  execute_process(COMMAND ${PREFIX}/bin/sfxkit completion ${shell} OUTPUT_VARIABLE expected)
  file(READ ${PREFIX}/${file} installed)
  if(NOT installed STREQUAL expected OR installed STREQUAL "")
    message(FATAL_ERROR "${file} is not the ${shell} script the installed sfxkit writes")
  endif()
endforeach()
if(EXISTS ${PREFIX}/bin/sfxstub)
  message(FATAL_ERROR "a stub in bin/ would hide the libexec lookup this check is for")
endif()
execute_process(COMMAND ${PREFIX}/bin/sfxkit build -q -o ${PREFIX}/check.exe ${INPUT}
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed sfxkit could not build without --stub: ${err}")
endif()
execute_process(COMMAND ${PREFIX}/bin/sfxkit verify ${PREFIX}/check.exe
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installer made by the installed sfxkit does not verify: ${err}")
endif()
# The DOS stub, where this build made one, is installed beside the Linux one and found by --dos.
if(EXISTS ${BUILD}/SFXSTUB.EXE)
  if(NOT EXISTS ${PREFIX}/libexec/sfxkit/SFXSTUB.EXE)
    message(FATAL_ERROR "cmake --install did not put libexec/sfxkit/SFXSTUB.EXE in place")
  endif()
  execute_process(COMMAND ${PREFIX}/bin/sfxkit build -q --dos -o ${PREFIX}/CHECK.EXE ${INPUT}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the installed sfxkit could not build --dos: ${err}")
  endif()
  execute_process(COMMAND ${PREFIX}/bin/sfxkit verify ${PREFIX}/CHECK.EXE
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the DOS installer made by the installed sfxkit does not verify: ${err}")
  endif()
endif()
if(EXISTS ${BUILD}/SFXSTUB.W32)
  if(NOT EXISTS ${PREFIX}/libexec/sfxkit/SFXSTUB.W32)
    message(FATAL_ERROR "cmake --install did not put libexec/sfxkit/SFXSTUB.W32 in place")
  endif()
  execute_process(COMMAND ${PREFIX}/bin/sfxkit build -q --windows -o ${PREFIX}/SETUPW.EXE ${INPUT}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the installed sfxkit could not build --windows: ${err}")
  endif()
  execute_process(COMMAND ${PREFIX}/bin/sfxkit verify ${PREFIX}/SETUPW.EXE
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the Windows installer made by the installed sfxkit does not verify: ${err}")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
