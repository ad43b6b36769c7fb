# Writes one ctest entry per test suite of the GUI test program: every entry starts its own
# virtual X server, which costs about a second, so servers are shared by a suite's tests.
# Called after each build with EXE, EMULATOR, OUT, ENV and TIMEOUT.

execute_process(COMMAND "${EXE}" --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "listing the GUI tests failed: ${status}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
        set(suite "${CMAKE_MATCH_1}")
        if(suite MATCHES "^DISABLED_")
            continue()
        endif()
        string(APPEND script "add_test([==[gui.${suite}]==] [==[${EMULATOR}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n")
        string(APPEND script "set_tests_properties([==[gui.${suite}]==] PROPERTIES ENVIRONMENT [==[${ENV}]==] LABELS gui TIMEOUT ${TIMEOUT})\n")
    endif()
endforeach()
file(WRITE "${OUT}" "${script}")
