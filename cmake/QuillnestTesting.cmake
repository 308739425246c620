# quillnest_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [ENV <VAR=value...>]
#                    [WRAPPER <script>])  WRAPPER runs the test through a script (for example a desktop session).
# One Qt Test executable per module, registered with CTest. Every test runs with APPDATA, HOME and
# XDG_CONFIG_HOME inside its own build folder, so no test can touch the real user's files.
function(quillnest_add_test name)
    cmake_parse_arguments(ARG "" "WRAPPER" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # Every test program, so that a sanitizer build can make the tests and nothing else.
    set_property(GLOBAL APPEND PROPERTY QUILLNEST_TEST_TARGETS ${name})
    target_link_libraries(${name} PRIVATE quillnest_options Qt6::Test ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_compile_definitions(${name} PRIVATE
        QUILLNEST_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
        QUILLNEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(ARG_WRAPPER)
        add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set(sandbox "${CMAKE_CURRENT_BINARY_DIR}/sandbox/${name}")
    if(CMAKE_CROSSCOMPILING AND WIN32)
        # Under wine the test's log goes to a file that the runner shows (scripts/lib/wine-test-run.sh).
        list(APPEND ARG_ENV "QUILLNEST_QTEST_LOG=${sandbox}/qtest.txt")
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABELS}"
        TIMEOUT 600
        ENVIRONMENT "APPDATA=${sandbox}/appdata;HOME=${sandbox}/home;XDG_CONFIG_HOME=${sandbox}/config;QT_QPA_PLATFORM=offscreen;${ARG_ENV}")
endfunction()
