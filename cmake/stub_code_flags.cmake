# The flags that shape the static stub's code (not those that pick its C library or its link).
# The stub's toolchain (cmake/musl.cmake) compiles with them, and the tests of the decoder in the
# stubs' forms (cmake/decoder_forms.cmake) compile the decoder with them too, so that the code
# under test is the code that ships. Needs sfx_arch (x86_64, aarch64, ...); sets
# sfx_small_cxx_flags (a command-line string) and sfx_small_opt_flags (the optimisation level), and
# the same for the DOS stub (cmake/dos.cmake): sfx_dos_cxx_flags, less the 16-bit mode, and
# sfx_dos_opt_flags.

# No jump tables: the stub's switches are over keys and states, not in the decoder's hot loop,
# and compare chains are smaller than tables of addresses. General registers only: the stub
# computes nothing in floating point, and vector moves of small records are longer than plain
# ones.
string(JOIN " " sfx_small_cxx_flags
       -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
       -fno-unwind-tables -fno-stack-protector -fno-pie -fno-ident -fno-jump-tables
       -ffunction-sections -fdata-sections)
# Tail merging and shrink-wrapping off: on the stub's code both make it larger (measured: 224
# bytes), and neither is in the decoder's hot loop.
string(APPEND sfx_small_cxx_flags " -fno-tree-tail-merge -fno-shrink-wrap")
# Also off, for the stub's size: loops turned into calls of memset and memcpy, registers saved
# around calls in place of callee-saved ones, the costlier passes of common-subexpression and
# jump optimisation, loop exit values computed ahead, branches turned into conditional moves,
# and the RTL pass that moves loop-invariant code out of loops (448 bytes together). --check
# of a 120 MB installer takes about the same CPU time (8 runs each on a busy machine: 0.50-0.64 s,
# mean 0.61 s, before; 0.56-0.67 s, mean 0.63 s, after).
string(APPEND sfx_small_cxx_flags " -fno-tree-loop-distribute-patterns -fno-caller-saves"
       " -fno-expensive-optimizations -fno-tree-scev-cprop -fno-if-conversion"
       " -fno-move-loop-invariants")
if(sfx_arch STREQUAL "x86_64")
  # Arrays aligned as the ABI asks (16 bytes), not to the 32 the compiler prefers for vector
  # loads it never makes here: the padding stands in the file before the data.
  string(APPEND sfx_small_cxx_flags " -mgeneral-regs-only -malign-data=abi")
endif()
# Straight-line strength reduction off: its shared address terms cost more registers and
# moves than they save here (16 bytes); --check of a 160 MB installer takes the same CPU time
# (5 runs each: mean 0.35 s before and after). Early inlining off too: the later inliner,
# which weighs size, still inlines what pays (16 bytes; 8 runs each: 0.449 s before, 0.446 s
# after). The tree copy propagation off as well: the RTL passes after it do enough of it
# here (32 bytes; 8 runs each: 0.458 s before, 0.450 s after). And the RTL forward
# propagation (32 bytes; 8 runs each: 0.46 s before, 0.44 s after).
string(APPEND sfx_small_cxx_flags " -fno-tree-slsr -fno-early-inlining -fno-tree-copy-prop"
       " -fno-forward-propagate")
# The decoder's form (decode/decoder_form.h): the fast one, whose chunk loop is the tool's.
string(APPEND sfx_small_cxx_flags " -DSFX_DECODER_FORM=SFX_DECODER_FAST")
# -Oz: smaller than -Os where the two differ (constants, calls), and the decoder keeps its speed
# (bench/: the stub's install figures).
set(sfx_small_opt_flags "-Oz")

# The DOS stub's code: for a 386 (no cmov or bswap, which DOSBox's CPU lacks either), over no C
# library, with the decoder's small form (decode/decoder_form.h: data memory is short there). Given with -m16 in the
# stub's build; the tests give the same flags with -m32, the same 32-bit code without the size
# prefixes.
string(JOIN " " sfx_dos_cxx_flags
       -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
       -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics
       -fno-stack-protector -fno-ident -ffunction-sections -fdata-sections
       -DSFX_DECODER_FORM=SFX_DECODER_SMALL)
set(sfx_dos_opt_flags "-Os")
