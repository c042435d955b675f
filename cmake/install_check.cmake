# Installs the build into a scratch prefix and makes an installer with the installed sfxkit,
# giving it no --stub: it must find the installed stub on its own (bin/ holds no sfxstub, so
# this is the libexec/sfxkit lookup), and the installer must verify; the same for the DOS stub
# and build --dos where the build made SFXSTUB.EXE.
# cmake -DBUILD=<build dir> -DPREFIX=<scratch dir> -DINPUT=<a file to install> -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status})")
endif()
foreach(f bin/sfxkit libexec/sfxkit/sfxstub share/man/man1/sfxkit.1
          share/bash-completion/completions/sfxkit share/zsh/site-functions/_sfxkit)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "cmake --install did not put ${f} in place")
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
file(REMOVE_RECURSE ${PREFIX})
