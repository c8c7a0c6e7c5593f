# Turns the descriptor set that protoc wrote into a C++ source holding it as
# upper-case hexadecimal text, the form in which the engine keeps its schema.
# cmake -DINPUT=<descriptor set> -DOUTPUT=<source> -P embed_schema.cmake
file(READ "${INPUT}" hex HEX)
string(TOUPPER "${hex}" hex)
string(LENGTH "${hex}" total)
set(body "")
set(pos 0)
while(pos LESS total)
  string(SUBSTRING "${hex}" ${pos} 96 piece)
  string(APPEND body "    \"${piece}\"\n")
  math(EXPR pos "${pos} + 96")
endwhile()
file(WRITE "${OUTPUT}.tmp"
"// Written by embed_schema.cmake from CSMsg.proto; do not edit.\n"
"#include \"messaging/core/commands/payload.h\"\n\n"
"const char* const kCSMsgSchemaHex =\n${body}    \"\";\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
