// Which form of the decoder a build compiles. The build names it (-DSFX_DECODER_FORM=
// SFX_DECODER_FAST and so on, set by cmake/stub_code_flags.cmake for the stubs and by
// cmake/decoder_forms.cmake for their tests; every use includes this header, which defines the
// names); a build that names none, the tool's and the ordinary tests', gets the wide form.
//
//   SFX_DECODER_SMALL  the DOS stub: 32-bit code for a 386, data memory short. Table entries
//                      hold the symbol alone, the chunk loop's top-up is a call, the CRC-16
//                      folds with its one table, byte by byte.
//   SFX_DECODER_FAST   the static Linux stub: the wide chunk loop and the table entries that
//                      carry their code's length (what makes the installer's decoding as fast
//                      as the tool's), built for size everywhere else.
//   SFX_DECODER_WIDE   the tool: the fast form, and the CRC-16 by carry-less multiplies where
//                      the processor has them.
//
// Every shipped form is tested: the decoder's tests run again on each
// (Decode.<form>.*, tests/CMakeLists.txt).
#pragma once

#define SFX_DECODER_SMALL 1
#define SFX_DECODER_FAST 2
#define SFX_DECODER_WIDE 3

#ifndef SFX_DECODER_FORM
#define SFX_DECODER_FORM SFX_DECODER_WIDE
#endif

#if SFX_DECODER_FORM != SFX_DECODER_SMALL && SFX_DECODER_FORM != SFX_DECODER_FAST &&               \
    SFX_DECODER_FORM != SFX_DECODER_WIDE
#error "SFX_DECODER_FORM names no form of the decoder"
#endif

// The bit reader's and the lookup's small steps: always in place in the small form, where they
// are the whole of the decoding (calls for every code made the DOS stub's decoding a tenth
// slower), left to the compiler elsewhere.
#if SFX_DECODER_FORM == SFX_DECODER_SMALL
#define SFX_DECODER_STEP [[gnu::always_inline]] inline
#else
#define SFX_DECODER_STEP inline
#endif

namespace decoder_form {
constexpr bool small = SFX_DECODER_FORM == SFX_DECODER_SMALL;
// The table entries of short codes carry the code's length, and the chunk loop's wide part runs.
constexpr bool fast = SFX_DECODER_FORM != SFX_DECODER_SMALL;
} // namespace decoder_form
