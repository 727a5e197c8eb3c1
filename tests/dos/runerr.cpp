// RUNERR.EXE [/1] FILE PROGRAM [ARGS]: runs PROGRAM with ARGS, its standard
// error (handle 2) written to the new file FILE, and ends with PROGRAM's
// exit status; 255 when FILE cannot be made or PROGRAM cannot be run. /1
// closes standard output first, so that every write to it fails. DOSBox's
// shell redirects standard output only; this gives the tests the other
// stream. The program is all assembly: DOS may leave any register but CS
// and IP changed when a program it ran returns.
asm(R"(
    .code16
    .pushsection .text.start, "ax", @progbits
    .globl _start
_start:
    cld
    movw $0x81, %si             # the command tail, ended by a carriage return
    call skip_blanks
    cmpw $0x312F, (%si)         # "/1"
    jne 1f
    movw $0x3E00, %ax           # close handle 1
    movw $1, %bx
    int $0x21
    addw $2, %si
    call skip_blanks
1:  movw %si, %dx               # FILE
    call skip_word
    cmpb $0x0D, (%si)
    je fail                     # no PROGRAM
    movb $0, (%si)
    incw %si
    call skip_blanks
    movw %si, program
    call skip_word
    movw %si, %bx               # where PROGRAM's name ends and its tail begins
    movw $tail + 1, %di
    xorw %cx, %cx
2:  lodsb
    stosb
    cmpb $0x0D, %al
    je 3f
    incw %cx
    jmp 2b
3:  movb %cl, tail
    movb $0, (%bx)

    movw $0x3C00, %ax           # create FILE
    xorw %cx, %cx
    int $0x21
    jc fail
    movw %ax, %bx
    movw $0x4600, %ax           # make handle 2 a copy of it
    movw $2, %cx
    int $0x21
    jc fail
    movw $0x3E00, %ax           # close the original
    int $0x21

    movw %cs, %ax               # the parameter block's far pointers
    movw %ax, tail_segment
    movw %ax, fcb1_segment
    movw %ax, fcb2_segment
    movw %sp, saved_sp
    movw $0x4B00, %ax           # run PROGRAM
    movw program, %dx
    movw $parameters, %bx
    int $0x21
    movw %cs, %bx               # restore the segment and stack first
    movw %bx, %ds
    movw %bx, %es
    cli
    movw %bx, %ss
    movw saved_sp, %sp
    sti
    jc fail
    movb $0x4D, %ah             # PROGRAM's exit status
    int $0x21
    movb $0x4C, %ah
    int $0x21

fail:
    movw $0x4CFF, %ax
    int $0x21

skip_blanks:
    cmpb $0x20, (%si)
    je 4f
    cmpb $0x09, (%si)
    jne 5f
4:  incw %si
    jmp skip_blanks
5:  ret

skip_word:
    cmpb $0x20, (%si)
    je 6f
    cmpb $0x09, (%si)
    je 6f
    cmpb $0x0D, (%si)
    je 6f
    incw %si
    jmp skip_word
6:  ret
    .popsection

    .pushsection .data, "aw", @progbits
parameters:
    .word 0                     # the environment: a copy of ours
    .word tail
tail_segment:
    .word 0
    .word 0x5C                  # the two FCBs of our own prefix
fcb1_segment:
    .word 0
    .word 0x6C
fcb2_segment:
    .word 0
    .popsection

    .pushsection .bss, "aw", @nobits
program:
    .skip 2
saved_sp:
    .skip 2
tail:
    .skip 128
    .popsection
    .code16gcc
)");
