# PROBE.COM: a stand-in for an installer, for checking the robot itself. It reads three keys
# with int 16h AH=00h (peeking with AH=01h first) and shows each key's word in hex on row 1,
# (in the video memory the BIOS mode byte selects), then creates Y:\PROBE.TXT, stamps it through a handle opened for reading (time 1234h, date
# 5678h) and exits with code 7.
        .code16
        .text
        .globl  _start
_start:
        mov     $0x40, %ax
        mov     %ax, %es
        mov     $0xB800, %ax
        cmpb    $7, %es:0x49
        jne     1f
        mov     $0xB000, %ax
1:      mov     %ax, %es
        xor     %di, %di
        mov     $3, %si
next:   mov     $0x01, %ah
        int     $0x16
        jz      next
        mov     %ax, %bx
        xor     %ah, %ah
        int     $0x16
        cmp     %ax, %bx
        je      1f
        mov     $'!', %ax
        call    put
1:      mov     %bx, %dx
        mov     $4, %cx
2:      rol     $4, %dx
        mov     %dl, %al
        and     $0x0F, %al
        add     $'0', %al
        cmp     $'9', %al
        jbe     3f
        add     $7, %al
3:      call    put
        loop    2b
        mov     $' ', %al
        call    put
        dec     %si
        jnz     next
        mov     $0x3C, %ah
        xor     %cx, %cx
        mov     $name, %dx
        int     $0x21
        mov     %ax, %bx
        mov     $0x3E, %ah
        int     $0x21
        mov     $0x3D00, %ax
        mov     $name, %dx
        int     $0x21
        mov     %ax, %bx
        mov     $0x5701, %ax
        mov     $0x1234, %cx
        mov     $0x5678, %dx
        int     $0x21
        mov     $0x3E, %ah
        int     $0x21
        mov     $0x4C07, %ax
        int     $0x21

put:    mov     $0x1E, %ah
        stosw
        ret

name:   .asciz  "Y:\\PROBE.TXT"
