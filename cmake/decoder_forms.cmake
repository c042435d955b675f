# The decoder as the stubs run it, for the tests. The tool and the ordinary tests build the
# decoder's wide form (decode/decoder_form.h); the static stub names the fast form and is built
# for size, the DOS stub names the small form and is 32-bit code. sfx_decoder_form() builds the
# libraries a test program needs a second time, with the flags a stub's build gives them
# (cmake/stub_code_flags.cmake), so that the decoder's tests and the fuzz corpus run on the code that writes users' files:
#   fast     the static stub's flags, 64-bit;
#   dos32    the DOS stub's flags with -m32 in place of -m16: the same 32-bit code without the
#            size prefixes real mode needs (g++-multilib), GoogleTest built for it here.
#
# sfx_decoder_form(<form> SHIPPED <libraries> SUPPORT <libraries>) makes <library>_<form> of
# each: SHIPPED ones (those the stub links) with the stub's code flags, SUPPORT ones (the test
# double, the test helpers) with only what selects the forms (the optimisation level for size,
# the defines), which every object of a program must share, or the inline functions of the
# headers would differ between them. Links among the copies go to the copies. Sets
# sfx_form_<form>_flags and sfx_form_<form>_link to what a test program of the form adds.
# sfx_decoder_forms_available is the list of the forms this compiler can build.

include(CheckCXXSourceCompiles)

set(sfx_decoder_forms_available)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  string(REGEX REPLACE "-.*" "" sfx_arch "${CMAKE_LIBRARY_ARCHITECTURE}")
  if(sfx_arch STREQUAL "")
    set(sfx_arch ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/stub_code_flags.cmake)
  list(APPEND sfx_decoder_forms_available fast)
  separate_arguments(sfx_form_fast_code UNIX_COMMAND "${sfx_small_cxx_flags}")
  # The form's define is in the code flags; every object must see it.
  set(sfx_form_fast_flags ${sfx_small_opt_flags} -DSFX_DECODER_FORM=SFX_DECODER_FAST)
  # The stub's objects are not position-independent (-fno-pie): neither are its tests.
  set(sfx_form_fast_link -no-pie)

  find_path(sfx_gtest_source src/gtest-all.cc PATHS /usr/src/googletest/googletest
            /usr/src/gtest NO_DEFAULT_PATH)
  set(CMAKE_REQUIRED_FLAGS -m32)
  set(CMAKE_REQUIRED_LINK_OPTIONS -m32)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#include <string>\nint main() { return int(std::string().size()); }"
                            sfx_m32_links)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(sfx_m32_links AND sfx_gtest_source)
    list(APPEND sfx_decoder_forms_available dos32)
    separate_arguments(sfx_form_dos32_code UNIX_COMMAND "${sfx_dos_cxx_flags}")
    # The define is in the code flags; every object must see it. The host's C library (the
    # tests' own; the DOS stub has none) with the 64-bit file offsets and times of the 64-bit
    # host, whose layout of struct stat the drive table relies on.
    set(sfx_form_dos32_flags -m32 ${sfx_dos_opt_flags} -DSFX_DECODER_FORM=SFX_DECODER_SMALL
                             -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
    set(sfx_form_dos32_link -m32 -no-pie)
    add_library(sfx_gtest_dos32 STATIC ${sfx_gtest_source}/src/gtest-all.cc)
    add_library(sfx_gtest_main_dos32 STATIC ${sfx_gtest_source}/src/gtest_main.cc)
    foreach(gtest sfx_gtest_dos32 sfx_gtest_main_dos32)
      target_include_directories(${gtest} SYSTEM PUBLIC ${sfx_gtest_source}/include)
      target_include_directories(${gtest} PRIVATE ${sfx_gtest_source})
      # Its own code, not the project's: no warnings of the project's.
      target_compile_options(${gtest} PRIVATE -m32 -w)
      set_target_properties(${gtest} PROPERTIES EXPORT_COMPILE_COMMANDS OFF)
    endforeach()
    find_package(Threads REQUIRED)
    target_link_libraries(sfx_gtest_dos32 PUBLIC Threads::Threads)
    target_link_libraries(sfx_gtest_main_dos32 PUBLIC sfx_gtest_dos32)
    set(sfx_form_dos32_gtest sfx_gtest_dos32)
    set(sfx_form_dos32_gtest_main sfx_gtest_main_dos32)
  else()
    message(STATUS "Decoder tests in the DOS stub's 32-bit form: not built (no -m32 link or no "
                   "GoogleTest sources; install g++-multilib and googletest)")
  endif()
  set(sfx_form_fast_gtest GTest::gtest)
  set(sfx_form_fast_gtest_main GTest::gtest_main)
endif()

# The copy of one library; originals are the names being copied (their links go to copies).
function(sfx_form_copy original form code_flags originals)
  get_target_property(type ${original} TYPE)
  get_target_property(sources ${original} SOURCES)
  get_target_property(dir ${original} SOURCE_DIR)
  set(absolute)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    list(APPEND absolute ${source})
  endforeach()
  set(copy ${original}_${form})
  if(type STREQUAL "OBJECT_LIBRARY")
    add_library(${copy} OBJECT ${absolute})
  else()
    add_library(${copy} STATIC ${absolute})
  endif()
  # A generated source (the settings block) is made by the original's rule. The copies stay out
  # of compile_commands.json: the analysers read the original's command for each source, and
  # would not know the stub's GCC-only flags.
  add_dependencies(${copy} ${original})
  set_target_properties(${copy} PROPERTIES EXPORT_COMPILE_COMMANDS OFF)
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
                   INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
                   INTERFACE_COMPILE_OPTIONS)
    get_target_property(value ${original} ${property})
    if(value)
      set_property(TARGET ${copy} PROPERTY ${property} ${value})
    endif()
  endforeach()
  target_compile_options(${copy} PRIVATE ${sfx_form_${form}_flags} ${code_flags})
  get_target_property(links ${original} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(link IN_LIST originals)
      target_link_libraries(${copy} PUBLIC ${link}_${form})
    elseif(link STREQUAL "GTest::gtest")
      target_link_libraries(${copy} PUBLIC ${sfx_form_${form}_gtest})
    elseif(link)
      target_link_libraries(${copy} PUBLIC ${link})
    endif()
  endforeach()
endfunction()

function(sfx_decoder_form form)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SHIPPED;SUPPORT")
  set(originals ${arg_SHIPPED} ${arg_SUPPORT})
  foreach(library IN LISTS arg_SHIPPED)
    sfx_form_copy(${library} ${form} "${sfx_form_${form}_code}" "${originals}")
  endforeach()
  foreach(library IN LISTS arg_SUPPORT)
    sfx_form_copy(${library} ${form} "" "${originals}")
  endforeach()
endfunction()

# sfx_form_program(<program> <form> <sources...>): a test program of the form; link it to the
# copies with target_link_libraries. The sources get the form's own flags only.
function(sfx_form_program program form)
  add_executable(${program} ${ARGN})
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${program} PRIVATE ${sfx_form_${form}_flags})
  target_link_options(${program} PRIVATE ${sfx_form_${form}_link})
  set_target_properties(${program} PROPERTIES EXPORT_COMPILE_COMMANDS OFF)
endfunction()
