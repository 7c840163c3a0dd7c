# Build rules shared by every module: warnings, sanitizers, tests and fuzz targets.

set(KS_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Werror)

# Every target of ours gets the same warnings; third-party headers come in as system includes.
function(ks_warnings target)
    target_compile_options(${target} PRIVATE ${KS_WARNINGS})
endfunction()

macro(ks_apply_sanitizers)
    if(KS_SANITIZE)
        string(REPLACE ";" "," _ks_san "${KS_SANITIZE}")
        add_compile_options(-fsanitize=${_ks_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
        add_link_options(-fsanitize=${_ks_san})
    endif()
    if(KS_LIBFUZZER)
        # Coverage in every library a target links, not only in the target's own file: that is what guides
        # libFuzzer through the parsers.
        add_compile_options(-fsanitize=fuzzer-no-link)
    endif()
endmacro()

# ks_add_test(NAME <name> LABELS <labels...> SOURCES <files...> [LIBS <libs...>])
# Labels: unit (no privileges), lab (root and network namespaces), gui (Qt offscreen), threads (also run
# under ThreadSanitizer). A test that cannot run here calls GTEST_SKIP with its reason and is counted as
# skipped, never as passed.
function(ks_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    ks_warnings(${T_NAME})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    set(extra)
    if("lab" IN_LIST T_LABELS)
        # Lab tests build namespaces and start daemons: one at a time.
        set(extra RESOURCE_LOCK lab)
    endif()
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ${extra})
    # Labels are a list, and a list loses its separators on its way through the discovered tests' properties:
    # they are set by a script of our own that CTest includes after the discovered tests.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${labels_file}
        "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
    if("threads" IN_LIST T_LABELS)
        set_property(GLOBAL APPEND PROPERTY KS_THREAD_TESTS ${T_NAME})
    endif()

endfunction()

# ks_add_fuzzer(NAME <name> SOURCES <files...> LIBS <libs...> [CORPUS <dir>])
# With KS_LIBFUZZER the target is a libFuzzer binary; otherwise it replays its seed corpus as a unit test,
# so every parser's seeds and past crashes run in the ordinary test suite.
function(ks_add_fuzzer)
    cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
    if(KS_LIBFUZZER)
        add_executable(${F_NAME} ${F_SOURCES})
        target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
        target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    else()
        add_executable(${F_NAME} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
        if(F_CORPUS)
            add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${F_CORPUS})
        else()
            add_test(NAME ${F_NAME} COMMAND ${F_NAME})
        endif()
        set_tests_properties(${F_NAME} PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
    endif()
    ks_warnings(${F_NAME})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    set_property(GLOBAL APPEND PROPERTY KS_FUZZ_TARGETS ${F_NAME})
endfunction()

# A target that builds every target recorded in a global property: thread_tests (the tests labelled
# "threads", for the ThreadSanitizer run) and fuzz_targets (what fuzz/run builds).
function(ks_add_collecting_target target property)
    get_property(members GLOBAL PROPERTY ${property})
    add_custom_target(${target})
    if(members)
        add_dependencies(${target} ${members})
    endif()
endfunction()
