// The packed stub's loader: its entry point. It unpacks the code segment (the form:
// cmake/stub_pack.h) where the code was linked, makes it executable and jumps to the code's own
// entry with the stack and every register as the kernel gave them, so that the start-up finds
// argc, argv, the environment and the auxiliary vector where it looks. Its only system call is
// mprotect (on failure: one line and status 1, by write and exit_group).
//
// Assembled into the packer (cmake/stub_pack_elf.cpp), which copies these bytes, from
// sfx_loader_begin to sfx_loader_end, behind the packed file's headers and fills in the
// parameter block. Everything it reads of its own is addressed relative to itself.
        .intel_syntax noprefix
        .section .rodata.sfx_loader, "a"
        .globl sfx_loader_begin, sfx_loader_params, sfx_loader_end

        // The parameter block's fields (32-bit addresses: the stub is linked below 4 GiB).
        .set entry, 0          // 64 bits: the code's own entry
        .set code, 8           // where the code segment begins (a page's start)
        .set code_size, 12     // its size in memory
        .set first, 16         // the first part of the stream
        .set first_end, 20     // where its output ends
        .set second, 24        // the second part
        .set code_end, 28      // where the second's output, and the file bytes, end

sfx_loader_begin:
        push rax
        push rcx
        push rdx
        push rbx
        push rbp
        push rsi
        push rdi
        push r11
        lea rbx, [rip + sfx_loader_params]
        xor eax, eax                    // the last offset: none yet
        mov edi, [rbx + code]
        mov esi, [rbx + first]
        mov ebp, [rbx + first_end]
        call unpack
        mov esi, [rbx + second]
        mov ebp, [rbx + code_end]
        call unpack

        // The call filter undone: each 0xE8's four bytes back to relative.
        mov al, 0xE8
        mov edi, [rbx + code]
        sub ebp, 4
calls:  cmp edi, ebp
        jae executable
        scasb
        jne calls
        sub [rdi], edi
        scasd                           // past the four bytes
        jmp calls

executable:
        mov edi, [rbx + code]
        mov esi, [rbx + code_size]
        push 5                          // PROT_READ | PROT_EXEC
        pop rdx
        push 10                         // mprotect
        pop rax
        syscall
        test eax, eax
        jnz cannot
        pop r11
        pop rdi
        pop rsi
        pop rbp
        pop rbx
        pop rdx
        pop rcx
        pop rax
        jmp [rip + sfx_loader_params + entry]

cannot: push 2
        pop rdi
        lea rsi, [rip + message]
        push message_end - message
        pop rdx
        push 1                          // write
        pop rax
        syscall
        push 1
        pop rdi
        mov eax, 231                    // exit_group
        syscall

// One part of the stream: from rsi into rdi up to rbp. eax holds the last offset, dl the bits.
unpack: mov dl, 0x80
token:  cmp rdi, rbp
        jae done
        call bit
        jc match
        movsb                           // a literal
        jmp token
match:  call number
        dec ecx
        dec ecx
        jz again                        // 2: the last offset again
        dec ecx
        mov ah, cl
        lodsb
        inc eax
        call number
        cmp ah, 0x08                    // far offsets (0x800 on) are one byte longer at least
        sbb ecx, -1
        jmp copy
again:  call number
copy:   push rsi
        mov rsi, rdi
        sub rsi, rax
        rep movsb
        pop rsi
        jmp token

// G(v) into ecx: v = 1, then v = 2v + bit while the bit after says more.
number: xor ecx, ecx
        inc ecx
more:   call bit
        adc ecx, ecx
        call bit
        jc more
done:   ret

// The next bit into the carry flag; dl keeps the rest of the byte behind a 1 that marks its end.
bit:    add dl, dl
        jnz 1f
        mov dl, [rsi]
        inc rsi
        adc dl, dl
1:      ret

message:
        .ascii "sfxstub: cannot make its code executable\n"
message_end:
        .balign 4
sfx_loader_params:
        .quad 0
        .long 0, 0, 0, 0, 0, 0
sfx_loader_end:
        .section .note.GNU-stack, "", @progbits
