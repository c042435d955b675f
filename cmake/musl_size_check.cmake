# Prints the stub's size and fails the build when it passes the limit (cmake -P script).
# STUB the file; UNPACKED, when STUB is the packed stub, the file it was packed from (its size
# is said beside); UNPACKED_ONLY, for a stub that is still to be packed: its size said alone.
file(SIZE ${STUB} size)
if(UNPACKED_ONLY)
  message(STATUS "sfxstub: ${size} bytes unpacked (packed and checked by the top build)")
  return()
endif()
set(unpacked "")
if(UNPACKED)
  file(SIZE ${UNPACKED} unpacked_size)
  set(unpacked " packed, ${unpacked_size} unpacked")
endif()
if(size GREATER LIMIT)
  message(FATAL_ERROR "sfxstub is ${size} bytes${unpacked}, over the limit of ${LIMIT}: the "
                      "payload's marker would no longer lie in the installer's first 40000 bytes.")
endif()
math(EXPR spare "${LIMIT} - ${size}")
if(size GREATER GOAL)
  math(EXPR over "${size} - ${GOAL}")
  message(WARNING "sfxstub: ${size} bytes${unpacked} (${spare} under the limit of ${LIMIT}; ${over} over "
                  "the goal of ${GOAL})")
else()
  message(STATUS "sfxstub: ${size} bytes${unpacked} (${spare} under the limit of ${LIMIT}; within the goal of ${GOAL})")
endif()
