# STUFF.COM: puts keys into the BIOS keyboard buffer for the next program to read.
#
#   STUFF 1C0D 011B ...   each argument one key as four hex digits: scan code, character code
#
# Each key goes in through int 16h AH=05h, as if typed; the BIOS buffer keeps them after this
# program ends. It holds 15 keys: AH=05h refuses the rest, and STUFF then exits with code 1 so
# that a test with too long a script fails where it starts.
        .code16
        .text
        .globl  _start
_start:
        cld
        mov     $0x81, %si              # command tail
        xor     %dl, %dl                # exit code
word:   xor     %bx, %bx
        xor     %cx, %cx                # digits in this word
digit:  lodsb
        cmp     $'0', %al
        jb      end_word
        cmp     $'9', %al
        jbe     1f
        and     $0xDF, %al              # a-f as A-F
        cmp     $'A', %al
        jb      end_word
        cmp     $'F', %al
        ja      end_word
        sub     $7, %al
1:      sub     $'0', %al
        shl     $4, %bx
        or      %al, %bl
        inc     %cx
        jmp     digit
end_word:
        jcxz    2f
        push    %ax
        push    %cx
        mov     %bx, %cx
        mov     $0x05, %ah
        int     $0x16
        test    %al, %al
        jz      3f
        mov     $1, %dl                 # buffer full
3:      pop     %cx
        pop     %ax
2:      cmp     $0x0D, %al              # the tail ends with CR
        jne     word
        mov     $0x4C, %ah
        mov     %dl, %al
        int     $0x21
