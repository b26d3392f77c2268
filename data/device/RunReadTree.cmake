# Runs readTree on a menu binary and stores its standard output: the menu XML.
# cmake -DREADTREE=<program> -DIN=<menu.bin> -DOUT=<menu.xml> -P RunReadTree.cmake
execute_process(COMMAND ${READTREE} ${IN}
                OUTPUT_FILE ${OUT}.new
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUT}.new)
    message(FATAL_ERROR "readTree ${IN} failed: ${result}")
endif()
file(RENAME ${OUT}.new ${OUT})
