# Toolchain for the small stub, built on its own (see cmake/musl_stub.cmake).
#
# With musl (the normal case): the system's g++ compiles against musl's C headers and the
# header-only parts of the C++ library, and gcc links statically with musl's specs, so neither
# libstdc++ nor glibc can reach the stub: a symbol from either fails the link, which is the
# check. With SFX_STUB_SYSTEM_LIBC (no musl here): the same size-minded flags over the system's
# own C library, linked dynamically; still without libstdc++.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER g++)
set(SFX_SMALL_STUB ON)

execute_process(COMMAND g++ -dumpversion OUTPUT_VARIABLE sfx_gxx_version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND g++ -dumpmachine OUTPUT_VARIABLE sfx_gxx_machine
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "-.*" "" sfx_arch "${sfx_gxx_machine}")
set(sfx_musl_specs /usr/lib/${sfx_arch}-linux-musl/musl-gcc.specs)

include(${CMAKE_CURRENT_LIST_DIR}/stub_code_flags.cmake)
# A small common page size lets the data segment follow the code in the file without padding
# to a page (the loader still maps whole pages: addresses stay congruent to file offsets). 16,
# the data's own alignment: a larger one only pads (64 left up to 48 bytes of it).
string(JOIN " " sfx_small_link_flags
       -no-pie -Wl,--gc-sections -Wl,-z,noseparate-code -Wl,--build-id=none -Wl,-z,norelro
       -Wl,-z,common-page-size=16 -s)

if(SFX_STUB_SYSTEM_LIBC)
  set(SFX_STATIC_STUB OFF)
else()
  set(SFX_STATIC_STUB ON)
  string(JOIN " " sfx_small_cxx_flags
         -nostdinc
         -isystem /usr/include/c++/${sfx_gxx_version}
         -isystem /usr/include/${sfx_gxx_machine}/c++/${sfx_gxx_version}
         -isystem /usr/include/${sfx_arch}-linux-musl
         -isystem /usr/lib/gcc/${sfx_gxx_machine}/${sfx_gxx_version}/include
         -include ${CMAKE_CURRENT_LIST_DIR}/musl_compat.h
         ${sfx_small_cxx_flags})
  # musl's own start file only: the compiler's (crtbegin, crtend) register exception frames,
  # which a program built without exceptions or unwind tables never reads; musl's start-up
  # runs the constructor list itself, and static destructors go through __cxa_atexit.
  string(JOIN " " sfx_small_link_flags -specs=${sfx_musl_specs} -static -nostartfiles
         /usr/lib/${sfx_arch}-linux-musl/crt1.o ${sfx_small_link_flags})
endif()

# Forced, not initial values: a change here must reach a build directory configured before.
set(CMAKE_CXX_FLAGS "${sfx_small_cxx_flags}" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_MINSIZEREL "${sfx_small_opt_flags} -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS "${sfx_small_link_flags}" CACHE STRING "" FORCE)

# gcc, not g++, drives the link: g++ would add libstdc++ (and, with musl, the host's libm).
set(CMAKE_CXX_LINK_EXECUTABLE
    "gcc <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

# Link-time optimisation across the stub's libraries; archives need gcc's plugin-aware tools.
find_program(sfx_gcc_ar gcc-ar)
find_program(sfx_gcc_ranlib gcc-ranlib)
if(sfx_gcc_ar AND sfx_gcc_ranlib)
  set(CMAKE_AR ${sfx_gcc_ar} CACHE FILEPATH "" FORCE)
  set(CMAKE_RANLIB ${sfx_gcc_ranlib} CACHE FILEPATH "" FORCE)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
endif()
