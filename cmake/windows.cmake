# Toolchain for the Windows stub (SFXSTUB.W32), built on its own (see cmake/windows_stub.cmake).
#
# Debian's MinGW-w64 cross compiler for 32-bit x86, which every Windows runs. Nothing of a C
# runtime is linked: platform/windows/windows_start.cpp has the start-up, the memory and string
# functions and malloc over the process heap; the stub imports from kernel32 alone, and libgcc
# gives the 64-bit division and the stack probe of large frames.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
find_program(sfx_mingw_gxx NAMES i686-w64-mingw32-g++-posix i686-w64-mingw32-g++-win32
                                  i686-w64-mingw32-g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${sfx_mingw_gxx})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(SFX_WINDOWS_STUB ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The static stub's flags where they are not about its C library or its target (no jump tables,
# no unwind tables, code in sections the link can drop), and -Oz. Data stays in one section a
# file: GCC puts a zeroed object of its own section in .data$ on this target, where it takes
# file bytes, and only .bss is uninitialised in the image.
string(JOIN " " sfx_windows_cxx_flags
       -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
       -fno-unwind-tables -fno-stack-protector -fno-ident -fno-jump-tables -ffunction-sections
       -fno-tree-loop-distribute-patterns -mgeneral-regs-only
       -DSFX_DECODER_FORM=SFX_DECODER_FAST)
# The passes the Linux stub turns off for its size (cmake/stub_code_flags.cmake says why each),
# 1024 bytes here, and the whole program optimised at its link, which drops and inlines across
# units (4096 bytes more: 43520 -> 38400 together).
string(APPEND sfx_windows_cxx_flags " -fno-tree-tail-merge -fno-shrink-wrap -fno-caller-saves"
       " -fno-expensive-optimizations -fno-tree-scev-cprop -fno-if-conversion"
       " -fno-move-loop-invariants -fno-tree-slsr -fno-early-inlining -fno-tree-copy-prop"
       " -fno-forward-propagate -flto")
set(CMAKE_CXX_FLAGS "${sfx_windows_cxx_flags}" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "" FORCE)
# No relocations: the program is always loaded at its own base.
string(JOIN " " sfx_windows_link_flags
       -flto -Oz -nostdlib -static -s -Wl,--gc-sections -Wl,-e,_mainCRTStartup
       -Wl,--subsystem,console
       -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,1
       -Wl,--disable-dynamicbase -Wl,--disable-reloc-section)
set(CMAKE_EXE_LINKER_FLAGS "${sfx_windows_link_flags}" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "-lkernel32 -lgcc" CACHE STRING "" FORCE)
