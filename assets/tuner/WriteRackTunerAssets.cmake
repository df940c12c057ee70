# cmake -DFACE=... -DFONT=... -DOUT=... -P WriteRackTunerAssets.cmake

function(byte_array file name out_var)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    # Sixteen bytes to a line keeps the source readable for compilers and diff tools alike.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    set(line "")
    foreach(i RANGE 1 16)
        string(APPEND line "0x[0-9a-f][0-9a-f],")
    endforeach()
    string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
    set(${out_var} "static const unsigned char ${name}[${size}] = {\n    ${bytes}\n};\n" PARENT_SCOPE)
    set(${out_var}_size ${size} PARENT_SCOPE)
endfunction()

byte_array("${FACE}" faceBytes face)
byte_array("${FONT}" fontBytes font)

set(text "// Generated from assets/tuner/ at build time; do not edit.\n\n#include \"RackTunerAssets.h\"\n\n")
string(APPEND text "${face}\n${font}\n")
string(APPEND text "const char* const rackTunerFacePng = reinterpret_cast<const char*> (faceBytes);\n")
string(APPEND text "const int rackTunerFacePngSize = ${face_size};\n")
string(APPEND text "const char* const rackTunerFontTtf = reinterpret_cast<const char*> (fontBytes);\n")
string(APPEND text "const int rackTunerFontTtfSize = ${font_size};\n")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
