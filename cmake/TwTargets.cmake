# tw_add_test(NAME n SOURCES ... [LIBS ...] [LABELS ...] [PROPERTIES k v ...] [LAUNCHER script] [QT_MAIN])
#   One GoogleTest executable; each test case becomes a ctest entry, run in a network namespace of its
#   own when the user may make one (LAUNCHER: a script of tests/support/ that makes a richer one).
#   QT_MAIN links the Qt tests' main (tests/support/QtTestMain.cpp) in place of gtest_main; QT_GUI_MAIN
#   the same main with a QGuiApplication.
# tw_add_bench(NAME n SOURCES ... [LIBS ...])
#   One Google Benchmark program, built only with -DTW_BENCH=ON.
# tw_add_fuzz(NAME n SOURCES ... [LIBS ...])
#   One libFuzzer target, built only with -DTW_FUZZ=ON; its seeds live in fuzz/corpus/<n>/.

include(GoogleTest)

function(tw_add_test)
    cmake_parse_arguments(T "QT_MAIN;QT_GUI_MAIN" "NAME;LAUNCHER" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
    if(NOT TW_TESTS)
        return()
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_QT_GUI_MAIN)
        set(T_QT_MAIN TRUE)
        set(_main tw_test_qt_gui_main)
    elseif(T_QT_MAIN)
        set(_main tw_test_qt_main)
    else()
        set(_main GTest::gtest_main)
    endif()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock ${_main} Threads::Threads)
    if(TW_SANITIZE MATCHES "address")
        # LeakSanitizer's exit scan and unloaded drivers: see tests/support/KeepLibrariesLoaded.cpp.
        target_link_libraries(${T_NAME} PRIVATE tw_test_keep_libraries_loaded)
        target_link_options(${T_NAME} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
    endif()
    # Each test process gets a network namespace of its own where that is allowed (see the script).
    if(NOT T_LAUNCHER)
        set(T_LAUNCHER run-in-netns.sh)
    endif()
    set_target_properties(${T_NAME} PROPERTIES
        CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/${T_LAUNCHER})
    set(_properties ${T_PROPERTIES})
    if(T_QT_MAIN AND TW_SANITIZE MATCHES "thread")
        # Qt's own synchronisation is invisible to ThreadSanitizer (see the suppressions file); QProcess
        # children start no threads before exec, so a fork in a threaded process is fine.
        list(APPEND _properties ENVIRONMENT
            "TSAN_OPTIONS=halt_on_error=1:die_after_fork=0:suppressions=${PROJECT_SOURCE_DIR}/tests/support/qt-tsan.supp")
    endif()
    if(T_LABELS)
        list(APPEND _properties LABELS "${T_LABELS}")
    endif()
    if(_properties)
        gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
            PROPERTIES ${_properties})
    else()
        gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
    endif()
endfunction()

function(tw_add_bench)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
    set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
    set_property(GLOBAL APPEND PROPERTY TW_BENCH_TARGETS ${B_NAME})
endfunction()

function(tw_add_fuzz)
    cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/bin)
    set_property(GLOBAL APPEND PROPERTY TW_FUZZ_TARGETS ${F_NAME})
endfunction()

# Writes the names of the bench and fuzz programs for scripts/bench.sh and scripts/test.sh.
function(tw_write_target_lists)
    get_property(_bench GLOBAL PROPERTY TW_BENCH_TARGETS)
    get_property(_fuzz GLOBAL PROPERTY TW_FUZZ_TARGETS)
    string(REPLACE ";" "\n" _bench "${_bench}")
    string(REPLACE ";" "\n" _fuzz "${_fuzz}")
    file(WRITE ${CMAKE_BINARY_DIR}/bench-targets.txt "${_bench}\n")
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/fuzz-targets.txt "${_fuzz}\n")
endfunction()
