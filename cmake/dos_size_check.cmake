# Prints the DOS stub's size and memory, and fails the build when the payload's marker could
# not lie within the installer's first 40000 bytes (cmake -P script; STUB is SFXSTUB.EXE, ELF
# the linked program and NM the tool that reads its symbols).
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
# The stack is what the data and the heap leave of the data segment (platform/dos/dos.ld).
set(stack "")
if(ELF AND NM)
  execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols)
  string(REGEX MATCH "([0-9a-f]+) A dos_stack_bytes" found "${symbols}")
  if(found)
    math(EXPR stack_bytes "0x${CMAKE_MATCH_1}")
    set(stack "; stack ${stack_bytes} bytes")
  endif()
endif()
message(STATUS "SFXSTUB.EXE: ${size} bytes (${spare} under the limit of ${LIMIT}); "
               "runs in ${memory} KB of conventional memory${stack}")
