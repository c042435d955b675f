// The DOS build's start-up: the program's first instructions, and its interrupt 23h and 24h
// handlers.
//
// DOS starts an MZ program with CS:IP and SS:SP from the header (platform/dos/dos.ld) and
// DS = ES = the PSP. The start-up points DS and ES at the data segment (which is also SS),
// records the PSP and the save area above the data segment, clears the uninitialised data,
// gives DOS back the memory the program does not use, takes Ctrl-Break (23h) and critical
// errors (24h), and calls main. main's result is the exit status.
//
// GCC's -m16 code is 32-bit code with size prefixes: it keeps the stack pointer in ESP and
// expects the upper halves of ESP and of the segment-relative offsets to be zero, and the
// direction flag clear. Those are 386 instructions, and an 8086 or a 286 would take the first
// of them for something else and run astray; so the first instructions, 8086 ones only, look
// at the processor, and below a 386 the program says so on the console (DOS's string output,
// which a redirection sends on) and ends with status 4, before anything else happens.
        .code16
        .section .dos_entry, "ax"
        .globl dos_entry
dos_entry:
        // FLAGS bits 12-15: an 8086 (and 8088, 80186) always reads them as ones; a 286 in real
        // mode always as zeros; a 386 keeps what was written.
        pushfw                          // the flags DOS started with, given back below
        pushfw
        popw    %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      below_386
        pushfw
        popw    %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        testw   $0xF000, %ax
        jz      below_386
        popfw
        cli
        movw    %cs, %ax
        addw    $dos_code_paragraphs, %ax
        movw    %ax, %ss
        movl    $dos_stack_top, %esp
        sti
        movw    %ds, %bx                // the PSP, before DS changes
        movw    %ax, %ds
        movw    %ax, %es
        cld
        // The uninitialised data, heap and stack start as zeros (DOS leaves them as it found them).
        movl    $dos_bss_start, %edi
        movl    $dos_stack_top, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb
        movw    %bx, dos_psp_segment
        movw    %ds, %ax
        addw    $0x1000, %ax
        movw    %ax, dos_save_segment
        // Keep PSP, code, data segment and save area; the rest of the block goes back to DOS.
        addw    $dos_save_paragraphs, %ax
        subw    %bx, %ax
        movw    %bx, %es
        movw    %ax, %bx
        movb    $0x4A, %ah
        int     $0x21
        movw    %ds, %ax
        movw    %ax, %es
        // Interrupt vectors 23h and 24h: DOS puts both back from the PSP when the program ends.
        pushw   %ds
        pushw   %cs
        popw    %ds
        movw    $break_entry, %dx
        movw    $0x2523, %ax
        int     $0x21
        movw    $critical_error_entry, %dx
        movw    $0x2524, %ax
        int     $0x21
        popw    %ds
        calll   main
        movb    $0x4C, %ah
        int     $0x21

below_386:
        pushw   %cs
        popw    %ds
        movw    $needs_386, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C04, %ax
        int     $0x21
needs_386:
        .ascii  "This installer needs a 386 or later.\r\n$"

// Ctrl-Break, raised by DOS at a DOS call of the program, on the program's own stack. The run
// ends through dos_break_run, which never returns; a break that comes while that ending is in
// progress (its own DOS calls), or once breaks read as keys, returns with IRET, telling DOS to
// go on with the call.
break_entry:
        pushw   %ds
        pushw   %es
        pushal
        movw    %cs, %ax
        addw    $dos_code_paragraphs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp
        cld
        calll   dos_break_ignored
        testl   %eax, %eax
        jnz     1f
        calll   dos_break_run
1:      popal
        popw    %es
        popw    %ds
        iret

// A critical error (a drive not ready, a write-protected disk): "fail" the DOS call, so that it
// returns an error the installer reports in its own box, instead of DOS asking "Abort, Retry,
// Fail?" over the installer's screen. AH says which answers DOS allows: where failing is not
// one of them, "ignore" is taken when allowed (DOS would turn a refused "fail" into "abort",
// which ends the program over its own screen).
critical_error_entry:
        movb    $3, %al                 // fail
        testb   $0x08, %ah
        jnz     1f
        testb   $0x20, %ah
        jz      1f
        movb    $0, %al                 // ignore
1:      iret

        .section .note.GNU-stack, "", @progbits
