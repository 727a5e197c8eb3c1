/* A DOS program in one 64 KiB segment, which CS, DS, ES and SS all hold:
 * the program's prefix at offset 0, the image from 0x100 (code, data, then
 * .bss), the heap after it and the stack at the top of the segment. The
 * output is the .EXE itself: a 32-byte MZ header with no relocations,
 * whose initial CS and SS of -0x10 paragraphs point at the prefix, so
 * that the image runs at offset 0x100 as a .COM program would. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The program segment prefix, where DOS leaves the command tail. */
dos_prefix = 0;
dos_segment_size = 0x10000;
dos_image_offset = 0x100;
dos_header_size = 32;
/* Room kept for the stack below the top of the segment; the heap ends
 * there. The deepest walk the 142-character path allows (about 70 levels
 * of some 130 bytes) and the formatting of a share (2 KiB, done at the top
 * level) need about 10 KiB of it. */
dos_stack_size = 12 * 1024;

/* Read-only code and data, then what the program writes to. */
PHDRS
{
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS
{
  . = dos_image_offset - dos_header_size;
  .header : {
    SHORT(0x5A4D)                                           /* "MZ" */
    SHORT(dos_file_size % 512)                              /* bytes in the last page */
    SHORT((dos_file_size + 511) / 512)                      /* pages of 512 bytes */
    SHORT(0)                                                /* relocations */
    SHORT(dos_header_size / 16)                             /* header paragraphs */
    SHORT(dos_extra_paragraphs)                             /* least memory beyond the image */
    SHORT(dos_extra_paragraphs)                             /* most: no more than that */
    SHORT(0xFFF0)                                           /* SS: the prefix's segment */
    SHORT(0xFFFE)                                           /* SP */
    SHORT(0)                                                /* checksum */
    SHORT(dos_image_offset)                                 /* IP */
    SHORT(0xFFF0)                                           /* CS: the prefix's segment */
    SHORT(0x1C)                                             /* where relocations would be */
    SHORT(0)                                                /* overlay */
    LONG(0)
  } :text

  . = dos_image_offset;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : ALIGN(4) {
    dos_init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    dos_init_array_end = .;
  }
  .data : { *(.data .data.*) } :data
  dos_image_end = .;

  .bss (NOLOAD) : {
    dos_bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    dos_bss_end = .;
  }
  dos_heap_start = ALIGN(8);
  dos_heap_end = dos_segment_size - dos_stack_size;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.gcc_except_table*) }
}

dos_file_size = dos_image_end - (dos_image_offset - dos_header_size);
/* From the image's end to the segment's end, in paragraphs. */
dos_extra_paragraphs = (dos_segment_size - dos_image_end + 15) / 16;

ASSERT(dos_heap_start + 4096 <= dos_heap_end,
       "the program does not fit in one 64 KiB segment with room for its heap and stack")
