# cmake -DIN=<file> -DOUT=<file> -P checksum.cmake: writes IN's SHA-1 to OUT.
file(SHA1 "${IN}" sum)
file(WRITE "${OUT}" "${sum}\n")
