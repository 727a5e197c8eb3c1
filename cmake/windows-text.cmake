# cmake -DINPUT=... -DOUTPUT=... -P windows-text.cmake
# Writes the text file INPUT as a Windows text file (CR LF line ends).
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
