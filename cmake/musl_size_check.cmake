# Prints the stub's size and fails the build when it passes the limit (cmake -P script).
file(SIZE ${STUB} size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "sfxstub is ${size} bytes, over the limit of ${LIMIT}: the payload's "
                      "marker would no longer lie in the installer's first 40000 bytes.")
endif()
math(EXPR spare "${LIMIT} - ${size}")
if(size GREATER GOAL)
  math(EXPR over "${size} - ${GOAL}")
  message(WARNING "sfxstub: ${size} bytes (${spare} under the limit of ${LIMIT}; ${over} over "
                  "the goal of ${GOAL})")
else()
  message(STATUS "sfxstub: ${size} bytes (${spare} under the limit of ${LIMIT}; within the goal of ${GOAL})")
endif()
