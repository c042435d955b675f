# Writes the stub's default settings block (see payload/settings.h for its layout) as a C++
# array, from assets/title.bin, assets/main.crn and assets/default_texts.cmake.
# Usage: cmake -DSOURCE_DIR=... -DOUTPUT=... -P embed_settings.cmake
include(${SOURCE_DIR}/assets/default_texts.cmake)

function(hex_of_file path expected out)
  file(SIZE ${path} size)
  if(NOT size EQUAL expected)
    message(FATAL_ERROR "${path}: ${size} bytes, expected ${expected}")
  endif()
  file(READ ${path} hex HEX)
  set(${out} ${hex} PARENT_SCOPE)
endfunction()

function(hex_of_u32 value out)
  math(EXPR b0 "${value} & 255" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR b1 "(${value} >> 8) & 255" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR b2 "(${value} >> 16) & 255" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR b3 "(${value} >> 24) & 255" OUTPUT_FORMAT HEXADECIMAL)
  set(hex "")
  foreach(b ${b0} ${b1} ${b2} ${b3})
    string(SUBSTRING "${b}" 2 -1 digits)
    string(LENGTH "${digits}" n)
    if(n EQUAL 1)
      set(digits "0${digits}")
    endif()
    string(APPEND hex "${digits}")
  endforeach()
  set(${out} ${hex} PARENT_SCOPE)
endfunction()

# A 75-byte slot: the text, zeros to 65 bytes, eight spaces, two zeros.
function(hex_of_slot text out)
  string(LENGTH "${text}" n)
  if(n GREATER 64)
    message(FATAL_ERROR "default text longer than 64 characters: ${text}")
  endif()
  string(HEX "${text}" hex)
  math(EXPR pad "65 - ${n}")
  string(REPEAT "00" ${pad} zeros)
  string(REPEAT "20" 8 spaces)
  set(${out} "${hex}${zeros}${spaces}0000" PARENT_SCOPE)
endfunction()

string(HEX "SFXKIT-SETTINGS" tag_tail)
set(tag "7f${tag_tail}") # 16 bytes
hex_of_file(${SOURCE_DIR}/assets/main.crn 469 main_image)
hex_of_file(${SOURCE_DIR}/assets/title.bin 4000 title_image)

set(slots_at 4511)
set(refs "")
foreach(i RANGE 4)
  math(EXPR at "${slots_at} + ${i} * 75")
  hex_of_u32(${at} ref) # offset word, then a zero segment word
  string(APPEND refs "${ref}")
endforeach()
hex_of_u32(${SFX_REQUIRED_FREE} free_bytes)
set(flags_hex "0${SFX_STOP_ON_DAMAGE}0${SFX_OVERWRITE_SILENTLY}")

set(slots "")
foreach(t SFX_EXIT_TEXT SFX_COMPLETION_TEXT SFX_DESTINATION_TEXT SFX_TITLE_TEXT SFX_CONTACT_TEXT)
  hex_of_slot("${${t}}" slot)
  string(APPEND slots "${slot}")
endforeach()

set(all "${tag}${main_image}${refs}${free_bytes}${flags_hex}${title_image}${slots}")
string(LENGTH "${all}" digits)
if(NOT digits EQUAL 9772)
  message(FATAL_ERROR "settings block is ${digits} hex digits, expected 9772")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${all}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" body "${body}")
file(WRITE ${OUTPUT}.tmp "// Generated from assets/ by cmake/embed_settings.cmake; do not edit.\n"
     "#include \"payload/settings.h\"\n\n"
     "unsigned char settings_block[settings_block_bytes] = {\n${body}\n};\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
