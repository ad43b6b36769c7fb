# Runs the resource generator into a fresh folder and compares every JSON document it
# writes with the committed one, byte for byte. The trained networks (model_*_lstm_sd*,
# film_*) are committed as tools/train made them and are not regenerated here.
#   cmake -DRESGEN=<tarvo_resgen> -DREFERENCE_DIR=<resources> -DOUTPUT_DIR=<scratch> -P <this>
cmake_minimum_required(VERSION 3.22)
foreach(var RESGEN REFERENCE_DIR OUTPUT_DIR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE ${OUTPUT_DIR})
execute_process(COMMAND ${RESGEN} ${OUTPUT_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tarvo_resgen failed (${rc})")
endif()

file(GLOB generated RELATIVE ${OUTPUT_DIR} ${OUTPUT_DIR}/*.json)
file(GLOB committed RELATIVE ${REFERENCE_DIR} ${REFERENCE_DIR}/*.json)
list(SORT generated)
list(SORT committed)

set(problems "")
foreach(name ${generated})
    if(NOT name IN_LIST committed)
        list(APPEND problems "not committed: ${name}")
    else()
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT_DIR}/${name} ${REFERENCE_DIR}/${name}
                        RESULT_VARIABLE differs)
        if(NOT differs EQUAL 0)
            list(APPEND problems "differs: ${name}")
        endif()
    endif()
endforeach()
foreach(name ${committed})
    if(NOT name IN_LIST generated AND NOT name MATCHES "^(model_.*_lstm_sd.*|film_.*)\\.json$")
        list(APPEND problems "neither generated nor trained: ${name}")
    endif()
    if(name IN_LIST generated AND name MATCHES "^(model_.*_lstm_sd.*|film_.*)\\.json$")
        list(APPEND problems "a trained network was generated: ${name}")
    endif()
endforeach()

list(LENGTH generated count)
if(NOT count EQUAL 7)
    list(APPEND problems "expected 7 documents, the generator wrote ${count}")
endif()

if(problems)
    string(REPLACE ";" "\n  " text "${problems}")
    message(FATAL_ERROR "resources/ does not match tools/resgen:\n  ${text}\nRegenerate with: tarvo_resgen resources")
endif()
message(STATUS "all ${count} resource documents reproduced exactly")
