# Prints the Windows stub's size and fails the build when the payload's marker could not lie
# within the installer's first 40000 bytes (cmake -P script; STUB is SFXSTUB.W32).
file(SIZE ${STUB} size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "SFXSTUB.W32 is ${size} bytes, over the limit of ${LIMIT}: the payload's "
                      "marker would no longer lie in the installer's first 40000 bytes.")
endif()
math(EXPR spare "${LIMIT} - ${size}")
message(STATUS "SFXSTUB.W32: ${size} bytes (${spare} under the limit of ${LIMIT})")
