# Prints the DOS stub's size and memory, and fails the build when the payload's marker could
# not lie within the installer's first 40000 bytes (cmake -P script; STUB is SFXSTUB.EXE).
file(SIZE ${STUB} size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "SFXSTUB.EXE is ${size} bytes, over the limit of ${LIMIT}: the payload's "
                      "marker would no longer lie in the installer's first 40000 bytes.")
endif()
# The MZ header's own figures: the image DOS loads and the paragraphs it adds (minalloc).
file(READ ${STUB} header LIMIT 12 HEX)
string(SUBSTRING "${header}" 20 2 low)
string(SUBSTRING "${header}" 22 2 high)
math(EXPR more "0x${high}${low}")
math(EXPR memory "(${size} - 32 + ${more} * 16 + 256 + 1023) / 1024")
math(EXPR spare "${LIMIT} - ${size}")
message(STATUS "SFXSTUB.EXE: ${size} bytes (${spare} under the limit of ${LIMIT}); "
               "runs in ${memory} KB of conventional memory")
