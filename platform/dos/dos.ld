/* The DOS stub's linker script: the MZ header and the program's segments. The link makes an
   ELF file (so that unused sections can be dropped); objcopy -O binary then writes its loaded
   sections as they lie here, which is the MZ file.

   File:   MZ header (32 bytes) | code | initialised data
   Memory, from the load segment DOS picks (after the PSP's 256 bytes):
     CS      code, offsets from 0; the first instruction is dos_entry
     DS=SS   one 64 KB segment right after the code: 16 bytes kept free (no object at offset
             0, so no pointer to one is null), read-only data, initialised data, uninitialised
             data, then the heap up to the stack, and the stack up to dos_stack_top
     save    4000 bytes at DS + 1000h for the display (the screen found at start)
   The header asks for exactly this memory (minalloc = maxalloc), and the start-up shrinks the
   block to it as well. Nothing needs relocating: DOS adds the load segment to CS and SS itself,
   and the start-up derives DS from CS. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(dos_entry)

/* The heap holds the payload search's buffer (20005 bytes: it reads the 40000 bytes searched in
   two halves) behind one block header, and later, in the same place, the decoder's buffers
   (38013 bytes in nine blocks, with their headers and alignment under 38080). The stack takes the rest of
   the segment up to dos_stack_top (SP stays below 10000h, so ESP's upper half stays 0). The
   deepest call chain needs under 900 bytes (by -fcallgraph-info), a break handled at its bottom
   under 300 more; hardware interrupts and BIOS calls borrow the stack as well, so 1536 bytes is
   the least the link accepts. */
dos_heap_bytes = 38080;
dos_stack_least = 1536;
dos_save_paragraphs = 250;
dos_stack_top = 0xFFFC;

SECTIONS
{
    .mz_header 0 : AT(0)
    {
        SHORT(0x5A4D)                          /* "MZ" */
        SHORT(dos_file_bytes % 512)            /* bytes in the last 512-byte page */
        SHORT((dos_file_bytes + 511) / 512)    /* pages, the last one partly used */
        SHORT(0)                               /* relocation entries */
        SHORT(2)                               /* header paragraphs */
        SHORT(dos_more_paragraphs)             /* minalloc */
        SHORT(dos_more_paragraphs)             /* maxalloc */
        SHORT(dos_code_paragraphs)             /* SS, from the load segment */
        SHORT(dos_stack_top)                   /* SP */
        SHORT(0)                               /* checksum, unused */
        SHORT(dos_entry)                       /* IP */
        SHORT(0)                               /* CS, from the load segment */
        SHORT(0x1C)                            /* relocation table offset */
        SHORT(0)                               /* overlay number */
        . = 32;
    }

    .text 0 : AT(32)
    {
        *(.dos_entry)
        *(.text .text.*)
        . = ALIGN(16);
    }
    dos_code_paragraphs = SIZEOF(.text) / 16;

    .data 0 : AT(32 + SIZEOF(.text))
    {
        LONG(0) LONG(0) LONG(0) LONG(0)
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(16);
    }
    dos_file_bytes = 32 + SIZEOF(.text) + SIZEOF(.data);

    .bss SIZEOF(.data) (NOLOAD) :
    {
        dos_bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
    }
    dos_heap_start = ADDR(.bss) + SIZEOF(.bss);
    dos_heap_end = dos_heap_start + dos_heap_bytes;
    dos_stack_bytes = dos_stack_top - dos_heap_end;
    /* The data segment holds all of DS; the save area follows at 1000h paragraphs. */
    dos_more_paragraphs = 0x1000 + dos_save_paragraphs - SIZEOF(.data) / 16;

    /* Static constructors would need a start-up that runs them; this one does not. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "static constructors: the DOS start-up does not run them")
    ASSERT(SIZEOF(.text) <= 0x10000, "the code passes its 64 KB segment")
    ASSERT(dos_stack_bytes >= dos_stack_least,
           "the data segment has no room left for the stack beside data and heap")

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
