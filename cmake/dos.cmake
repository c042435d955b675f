# Toolchain for the DOS stub (SFXSTUB.EXE), built on its own (see cmake/dos_stub.cmake).
#
# Debian's g++ with -m16 writes 32-bit code with operand and address size prefixes that runs
# in real mode on a 386 or later; -march=i386 keeps out the instructions a 386 lacks (cmov,
# bswap), which DOSBox's CPU lacks as well. Nothing of a C library or of libgcc is linked:
# platform/dos supplies the start-up, the runtime functions GCC calls and malloc, and
# platform/dos/dos.ld writes the MZ file directly.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(SFX_DOS_STUB ON)
# Generic systems have no shared libraries to try; tests of the compiler link nothing.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

include(${CMAKE_CURRENT_LIST_DIR}/stub_code_flags.cmake)
set(CMAKE_CXX_FLAGS "-m16 ${sfx_dos_cxx_flags}" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_MINSIZEREL "${sfx_dos_opt_flags} -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_ASM_FLAGS "-m16" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS "-m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--no-check-sections"
    CACHE STRING "" FORCE)
