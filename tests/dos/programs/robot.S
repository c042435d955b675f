# ROBOT.COM: a keyboard robot for running an interactive DOS program unattended.
#
# Installed resident before the program under test, it answers interrupt 16h from a key script
# and records what the program showed and did, all as files on drive Y: (the harness's own
# directory, so that the program's changes of drive and directory never move them):
#
#   Y:\KEYS.BIN    read once at installation: the script, one word per key, character code in
#                  the low byte and scan code in the high byte (what int 16h AH=00h returns).
#   Y:\BEFORE.BIN  the 4000 bytes of displayed video memory at installation.
#   Y:\SCRnnn.BIN  the video memory at the nth key read (from 000), taken before the key is
#                  answered, so each file shows the screen that was waiting for that key.
#   Y:\AFTER.BIN   the video memory when a program exits (int 21h AH=4Ch or 00h, int 20h).
#   Y:\STATE.BIN   at the same moment: cursor start line, end line, row, column (int 10h AH=03h),
#                  the BIOS video-mode byte and the exit code (AL of AH=4Ch, else 0).
#   Y:\STAMPS.BIN  at the same moment: every int 21h AX=5701h call seen so far, 70 bytes each:
#                  handle, CX (time word), DX (date word), then the 64-byte zero-padded path of
#                  the int 21h AH=3Ch create or AH=3Dh open that returned that handle (zeros if
#                  none did).
#
# Read calls (AH=00h, 10h) take the next key; peek calls (AH=01h, 11h) report it waiting. A
# script word FFFFh followed by a count n holds the key after it back from the next n peeks
# (they find no key), for a program that looks at the keyboard while it works; a read takes the
# key at once all the same. Without
# Y:\KEYS.BIN the robot only watches: reads and peeks go on to the BIOS (keys put in its buffer
# beforehand, see STUFF.COM), and each read still dumps the screen first. Once
# the script is spent every read and peek answers Esc, so a program that asks for more keys than
# a test gave it ends instead of hanging; the count of SCRnnn files shows the overrun. Other
# int 16h and int 21h calls go to the previous handlers unchanged. Video memory is B800h, or
# B000h when the BIOS video-mode byte at 0040:0049 is 7.
#
# Files are written only when DOS is not busy (the InDOS flag is zero): a key read from inside
# DOS skips its dump but keeps the numbering.

        .code16
        .text
        .globl  _start
_start:
        jmp     install

        .set    STAMP_BYTES, 70
        .set    STAMP_MAX, 64
        .set    KEY_MAX, 256
        .set    ESC_KEY, 0x011B

old16:          .long   0
old21:          .long   0
old20:          .long   0
indos:          .long   0
key_count:      .word   0
watch_only:     .byte   0
key_next:       .word   0
hold_peeks:     .word   0
dump_number:    .word   0
stamp_count:    .word   0
open_handle:    .word   0xFFFF
saved_ss:       .word   0
saved_sp:       .word   0
screen_name:    .asciz  "Y:\\SCR000.BIN"
before_name:    .asciz  "Y:\\BEFORE.BIN"
after_name:     .asciz  "Y:\\AFTER.BIN"
state_name:     .asciz  "Y:\\STATE.BIN"
stamps_name:    .asciz  "Y:\\STAMPS.BIN"
keys_name:      .asciz  "Y:\\KEYS.BIN"
state_bytes:    .space  6
open_path:      .space  64
stamps:         .space  STAMP_BYTES * STAMP_MAX
keys:           .space  KEY_MAX * 2
                .space  512
own_stack:

# ---- interrupt 16h ----
int16:
        cmp     $0x00, %ah
        je      key_read
        cmp     $0x10, %ah
        je      key_read
        cmp     $0x01, %ah
        je      key_peek
        cmp     $0x11, %ah
        je      key_peek
        ljmp    *%cs:old16

key_read:
        call    dump_for_key
        cmpb    $0, %cs:watch_only
        je      2f
        ljmp    *%cs:old16
2:      call    take_hold
        movw    $0, %cs:hold_peeks
        call    peek_script
        push    %bx
        mov     %cs:key_next, %bx
        cmp     %cs:key_count, %bx
        jae     1f
        incw    %cs:key_next
1:      pop     %bx
        iret

key_peek:
        cmpb    $0, %cs:watch_only
        je      1f
        ljmp    *%cs:old16
1:      call    take_hold
        push    %bp
        mov     %sp, %bp
        cmpw    $0, %cs:hold_peeks
        je      2f
        decw    %cs:hold_peeks
        orw     $0x0040, 6(%bp)         # ZF set in the caller's flags: no key
        pop     %bp
        iret
2:      call    peek_script
        andw    $0xFFBF, 6(%bp)         # ZF clear in the caller's flags: a key is waiting
        pop     %bp
        iret

# A hold marker (FFFFh, n) at the head of the script: n peeks to hold the next key back from.
take_hold:
        push    %ax
        push    %bx
        mov     %cs:key_next, %bx
        inc     %bx
        cmp     %cs:key_count, %bx
        jae     1f                      # no room for a marker and its count
        shl     $1, %bx
        cmpw    $0xFFFF, %cs:keys-2(%bx)
        jne     1f
        mov     %cs:keys(%bx), %ax
        mov     %ax, %cs:hold_peeks
        addw    $2, %cs:key_next
1:      pop     %bx
        pop     %ax
        ret

# AX = the next key of the script, or Esc once it is spent.
peek_script:
        push    %bx
        mov     %cs:key_next, %bx
        cmp     %cs:key_count, %bx
        jae     1f
        shl     $1, %bx
        mov     %cs:keys(%bx), %ax
        pop     %bx
        ret
1:      mov     $ESC_KEY, %ax
        pop     %bx
        ret

# Writes Y:\SCRnnn.BIN for the current dump number, then counts it.
dump_for_key:
        push    %ax
        push    %bx
        push    %dx
        push    %es
        les     %cs:indos, %bx
        cmpb    $0, %es:(%bx)
        jne     1f
        mov     %cs:dump_number, %ax
        cmp     $999, %ax
        ja      1f
        mov     $10, %bl
        div     %bl                     # AL = n / 10, AH = n % 10
        add     $'0', %ah
        mov     %ah, %cs:screen_name+8
        xor     %ah, %ah
        div     %bl
        add     $'0', %ah
        mov     %ah, %cs:screen_name+7
        add     $'0', %al
        mov     %al, %cs:screen_name+6
        mov     $screen_name, %dx
        call    write_screen
1:      incw    %cs:dump_number
        pop     %es
        pop     %dx
        pop     %bx
        pop     %ax
        ret

# Writes the displayed video memory to the file named at CS:DX, on the robot's own stack (the
# program's stack may be small). Keeps every register.
write_screen:
        mov     %ss, %cs:saved_ss
        mov     %sp, %cs:saved_sp
        push    %cs
        pop     %ss
        mov     $own_stack, %sp
        push    %ax
        push    %bx
        push    %cx
        push    %dx
        push    %ds
        push    %es
        push    %cs
        pop     %ds
        xor     %cx, %cx
        mov     $0x3C, %ah
        int     $0x21
        jc      1f
        mov     %ax, %bx
        mov     $0x40, %ax
        mov     %ax, %es
        mov     $0xB800, %ax
        cmpb    $7, %es:0x49
        jne     2f
        mov     $0xB000, %ax
2:      mov     %ax, %ds
        xor     %dx, %dx
        mov     $4000, %cx
        mov     $0x40, %ah
        int     $0x21
        mov     $0x3E, %ah
        int     $0x21
1:      pop     %es
        pop     %ds
        pop     %dx
        pop     %cx
        pop     %bx
        pop     %ax
        mov     %cs:saved_ss, %ss
        mov     %cs:saved_sp, %sp
        ret

# Writes CX bytes from CS:SI to the file named at CS:DX. Keeps every register.
write_file:
        push    %ax
        push    %bx
        push    %cx
        push    %dx
        push    %ds
        push    %cs
        pop     %ds
        push    %cx
        xor     %cx, %cx
        mov     $0x3C, %ah
        int     $0x21
        pop     %cx
        jc      1f
        mov     %ax, %bx
        mov     %si, %dx
        mov     $0x40, %ah
        int     $0x21
        mov     $0x3E, %ah
        int     $0x21
1:      pop     %ds
        pop     %dx
        pop     %cx
        pop     %bx
        pop     %ax
        ret

# ---- interrupt 21h ----
int21:
        cmp     $0x4C, %ah
        je      on_exit
        test    %ah, %ah
        je      on_exit
        cmp     $0x5701, %ax
        je      on_set_time
        cmp     $0x3D, %ah
        je      on_open
        cmp     $0x3C, %ah
        je      on_open
        ljmp    *%cs:old21

# Creates and opens (both name the file at DS:DX): remember the path and, once DOS has
# answered, the handle it gave.
on_open:
        push    %bp
        mov     %sp, %bp
        push    %cx
        push    %si
        push    %di
        push    %es
        push    %cs
        pop     %es
        cld
        mov     %dx, %si
        mov     $open_path, %di
        mov     $63, %cx
1:      lodsb
        stosb
        test    %al, %al
        loopnz  1b
        xor     %al, %al
        rep     stosb
        stosb
        pop     %es
        pop     %di
        pop     %si
        pop     %cx
        movw    $0xFFFF, %cs:open_handle
        pushf
        lcall   *%cs:old21
        jc      2f
        mov     %ax, %cs:open_handle
        andw    $0xFFFE, 6(%bp)         # carry of the answer into the caller's flags
        pop     %bp
        iret
2:      orw     $1, 6(%bp)
        pop     %bp
        iret

# Set date and time: log handle, time and date (and the path it was opened by), then let DOS
# do it.
on_set_time:
        push    %ax
        push    %cx
        push    %si
        push    %di
        push    %ds
        push    %es
        mov     %cs:stamp_count, %ax
        cmp     $STAMP_MAX, %ax
        jae     1f
        incw    %cs:stamp_count
        imul    $STAMP_BYTES, %ax, %di
        add     $stamps, %di
        cld
        push    %cs
        pop     %es
        push    %cs
        pop     %ds
        mov     %bx, %ax
        stosw
        mov     %cx, %ax
        stosw
        mov     %dx, %ax
        stosw
        mov     $32, %cx
        cmp     %bx, %cs:open_handle
        jne     2f
        mov     $open_path, %si
        rep     movsw
        jmp     1f
2:      xor     %ax, %ax
        rep     stosw
1:      pop     %es
        pop     %ds
        pop     %di
        pop     %si
        pop     %cx
        pop     %ax
        ljmp    *%cs:old21

# Exit: write what the run left behind, then let DOS end the program.
on_exit:
        movb    $0, %cs:state_bytes+5
        test    %ah, %ah
        jz      1f
        mov     %al, %cs:state_bytes+5
1:      call    write_exit_records
        ljmp    *%cs:old21

int20:
        movb    $0, %cs:state_bytes+5
        call    write_exit_records
        ljmp    *%cs:old20

write_exit_records:
        push    %ax
        push    %bx
        push    %cx
        push    %dx
        push    %si
        mov     $after_name, %dx
        call    write_screen
        mov     $0x03, %ah
        xor     %bh, %bh
        int     $0x10
        mov     %ch, %cs:state_bytes
        mov     %cl, %cs:state_bytes+1
        mov     %dh, %cs:state_bytes+2
        mov     %dl, %cs:state_bytes+3
        push    %es
        mov     $0x40, %ax
        mov     %ax, %es
        mov     %es:0x49, %al
        mov     %al, %cs:state_bytes+4
        pop     %es
        mov     $state_name, %dx
        mov     $state_bytes, %si
        mov     $6, %cx
        call    write_file
        mov     %cs:stamp_count, %ax
        imul    $STAMP_BYTES, %ax, %cx
        mov     $stamps_name, %dx
        mov     $stamps, %si
        call    write_file
        pop     %si
        pop     %dx
        pop     %cx
        pop     %bx
        pop     %ax
        ret

resident_end:

# ---- installation (not kept resident) ----
install:
        mov     $0x34, %ah
        int     $0x21
        mov     %bx, indos
        mov     %es, indos+2
        mov     $0x3D00, %ax
        mov     $keys_name, %dx
        int     $0x21
        jnc     3f
        movb    $1, watch_only
        jmp     1f
3:      mov     %ax, %bx
        mov     $0x3F, %ah
        mov     $KEY_MAX * 2, %cx
        mov     $keys, %dx
        int     $0x21
        jc      2f
        shr     $1, %ax
        mov     %ax, key_count
2:      mov     $0x3E, %ah
        int     $0x21
1:      mov     $before_name, %dx
        call    write_screen
        mov     $0x3516, %ax
        int     $0x21
        mov     %bx, old16
        mov     %es, old16+2
        mov     $0x3521, %ax
        int     $0x21
        mov     %bx, old21
        mov     %es, old21+2
        mov     $0x3520, %ax
        int     $0x21
        mov     %bx, old20
        mov     %es, old20+2
        mov     $0x2520, %ax
        mov     $int20, %dx
        int     $0x21
        mov     $0x2516, %ax
        mov     $int16, %dx
        int     $0x21
        mov     $0x2521, %ax
        mov     $int21, %dx
        int     $0x21
        mov     $0x3100, %ax
        mov     $(resident_end - _start + 0x100 + 15) >> 4, %dx
        int     $0x21
