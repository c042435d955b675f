# Warning flags and the code rules every target of the project shares.
add_compile_options(-Wall -Wextra -Wshadow -Wformat=2)
# g++ 12 at -O3 (the Release build the benchmarks make) warns -Wrestrict inside libstdc++'s
# char_traits for plain std::string concatenations (a known false positive of that release);
# the warning stays on for every other compiler, version and build type (clang-tidy, which reads
# the default build's commands, would not know the option).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<CONFIG:Release>:-Wno-restrict>)
endif()
if(SFX_WERROR)
  add_compile_options(-Werror)
endif()
if(SFX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Targets that end up in the stub are built without exceptions or RTTI.
function(sfx_stub_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
endfunction()
