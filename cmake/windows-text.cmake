# cmake -DINPUT=... -DOUTPUT=... [-DGROFF=...] -P windows-text.cmake
# Writes INPUT as a Windows text file (CRLF line ends). With GROFF, INPUT is
# a manual page and is first rendered as plain text: no bold, no underline,
# no page breaks.
if(GROFF)
  execute_process(
    COMMAND ${GROFF} -man -Tascii -rcR=1 -P-c -P-b -P-u -P-o ${INPUT}
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff could not render ${INPUT}")
  endif()
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
