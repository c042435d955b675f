# Writes the stub's default settings block (see payload/settings.h for its layout) as a C++
# array, from assets/title.crn, assets/main.crn and assets/default_texts.cmake.
# Usage: cmake -DSOURCE_DIR=... -DOUTPUT=... -P embed_settings.cmake
include(${SOURCE_DIR}/assets/default_texts.cmake)

function(hex_of_file path out)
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

string(HEX "SFXKIT-SETTING2" tag_tail) # the last byte is the layout's number
set(tag "7f${tag_tail}") # 16 bytes

# The screen pool, 2048 bytes: the title's code length (u16), the title's code, the main
# screen's code, no-op codes (1c) to the end.
hex_of_file(${SOURCE_DIR}/assets/title.crn title_image)
hex_of_file(${SOURCE_DIR}/assets/main.crn main_image)
string(LENGTH "${title_image}" title_digits)
string(LENGTH "${main_image}" main_digits)
math(EXPR title_bytes "${title_digits} / 2")
math(EXPR pad "2046 - (${title_digits} + ${main_digits}) / 2")
if(pad LESS 0)
  message(FATAL_ERROR "assets/title.crn and assets/main.crn do not fit the pool of 2046 bytes")
endif()
hex_of_u32(${title_bytes} title_count)
string(SUBSTRING "${title_count}" 0 4 title_count) # a u16
string(REPEAT "1c" ${pad} padding)
set(pool "${title_count}${title_image}${main_image}${padding}")

set(slots_at 2090)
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

set(all "${tag}${refs}${free_bytes}${flags_hex}${pool}${slots}")
string(LENGTH "${all}" digits)
if(NOT digits EQUAL 4930)
  message(FATAL_ERROR "settings block is ${digits} hex digits, expected 4930")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${all}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" body "${body}")
file(WRITE ${OUTPUT}.tmp "// Generated from assets/ by cmake/embed_settings.cmake; do not edit.\n"
     "#include \"payload/settings.h\"\n\n"
     "unsigned char settings_block[settings_block_bytes] = {\n${body}\n};\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
