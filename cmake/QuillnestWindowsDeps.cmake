# The libraries the MinGW cross build takes from outside the Qt folder.
#  SQLite::SQLite3        the amalgamation shipped beside Qt (<QUILLNEST_WINDOWS_QT>/sqlite), compiled in.
#  nlohmann_json::nlohmann_json  the host's header-only copy, as on Linux. Only its own folder is put on
#                         the include path (never the host's /usr/include, whose C headers are not MinGW's).

if(NOT TARGET SQLite::SQLite3)
    set(_quillnest_sqlite_dir "${QUILLNEST_WINDOWS_QT}/sqlite")
    if(NOT EXISTS "${_quillnest_sqlite_dir}/sqlite3.c")
        message(FATAL_ERROR "No SQLite amalgamation at ${_quillnest_sqlite_dir} (run scripts/windows-toolchain.sh)")
    endif()
    enable_language(C)
    add_library(quillnest_sqlite3 STATIC "${_quillnest_sqlite_dir}/sqlite3.c")
    target_include_directories(quillnest_sqlite3 SYSTEM PUBLIC "${_quillnest_sqlite_dir}")
    # The same build options Debian uses for its libsqlite3 where the program relies on them.
    target_compile_definitions(quillnest_sqlite3 PRIVATE
        SQLITE_ENABLE_FTS5 SQLITE_ENABLE_FTS4 SQLITE_ENABLE_FTS3_PARENTHESIS SQLITE_ENABLE_JSON1
        SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_UNLOCK_NOTIFY SQLITE_ENABLE_DBSTAT_VTAB
        SQLITE_SECURE_DELETE SQLITE_MAX_VARIABLE_NUMBER=250000 SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
    # Third-party C: its own warnings are not ours to fix.
    target_compile_options(quillnest_sqlite3 PRIVATE -w)
    add_library(SQLite::SQLite3 ALIAS quillnest_sqlite3)
endif()

if(NOT TARGET nlohmann_json::nlohmann_json)
    find_path(QUILLNEST_NLOHMANN_INCLUDE nlohmann/json.hpp
        PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
    if(NOT QUILLNEST_NLOHMANN_INCLUDE)
        message(FATAL_ERROR "nlohmann/json.hpp not found (Debian package nlohmann-json3-dev)")
    endif()
    set(_quillnest_json_dir "${PROJECT_BINARY_DIR}/_deps/nlohmann-json/include")
    file(MAKE_DIRECTORY "${_quillnest_json_dir}")
    file(CREATE_LINK "${QUILLNEST_NLOHMANN_INCLUDE}/nlohmann" "${_quillnest_json_dir}/nlohmann" SYMBOLIC)
    add_library(quillnest_nlohmann_json INTERFACE)
    target_include_directories(quillnest_nlohmann_json SYSTEM INTERFACE "${_quillnest_json_dir}")
    add_library(nlohmann_json::nlohmann_json ALIAS quillnest_nlohmann_json)
endif()

# Every program of the cross build lands in one folder beside the Qt and MinGW runtime DLLs and the plugins
# it loads, so the tests and the program run under wine as they would from an installed copy.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")

# The DLLs and plugins a Quillnest program loads (the installer ships the same set).
set(QUILLNEST_QT_RUNTIME_DLLS
    Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
set(QUILLNEST_QT_PLUGINS
    platforms/qwindows.dll
    styles/qwindowsvistastyle.dll
    tls/qschannelbackend.dll
    tls/qcertonlybackend.dll
    imageformats/qico.dll)
# Only the tests need these; they are copied for the build folder but never installed.
set(QUILLNEST_QT_TEST_RUNTIME Qt6Test.dll platforms/qoffscreen.dll platforms/qminimal.dll)

set(_quillnest_runtime_copies)
foreach(_dll IN LISTS QUILLNEST_QT_RUNTIME_DLLS QUILLNEST_QT_PLUGINS QUILLNEST_QT_TEST_RUNTIME)
    if(_dll MATCHES "/")
        set(_from "${QUILLNEST_WINDOWS_QT}/plugins/${_dll}")
    else()
        set(_from "${QUILLNEST_WINDOWS_QT}/bin/${_dll}")
    endif()
    if(NOT EXISTS "${_from}")
        message(FATAL_ERROR "${_from} is missing from the Windows Qt folder")
    endif()
    set(_to "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_dll}")
    add_custom_command(OUTPUT "${_to}" COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_from}" "${_to}"
                       DEPENDS "${_from}" VERBATIM)
    list(APPEND _quillnest_runtime_copies "${_to}")
endforeach()
add_custom_target(quillnest_windows_runtime ALL DEPENDS ${_quillnest_runtime_copies})

# Programs and tests run under wine on this machine, through a script that hands each test the APPDATA
# CTest gives it (wine would replace it with the prefix's own).
find_program(QUILLNEST_WINE NAMES wine wine64)
if(QUILLNEST_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR sh "${PROJECT_SOURCE_DIR}/scripts/lib/wine-test-run.sh")
endif()

# After the programs are defined: the cross build compiles every file of the core and the widgets against
# Qt's big headers, so they are precompiled once per library (a build from scratch, which CI does on every
# run, gets several times shorter); and the programs get their runtime DLLs beside them whichever target
# is built.
function(quillnest_windows_finish_targets)
    foreach(_program quillnest quillnest-cli)
        if(TARGET ${_program})
            add_dependencies(${_program} quillnest_windows_runtime)
        endif()
    endforeach()
    foreach(_library quillnest_common quillnest_library quillnest_settings quillnest_sync quillnest_capture
                     quillnest_analysis quillnest_app)
        if(TARGET ${_library})
            target_precompile_headers(${_library} PRIVATE <QtCore/QtCore> <QtNetwork/QtNetwork> <nlohmann/json.hpp>)
        endif()
    endforeach()
    if(TARGET quillnest_ui)
        target_precompile_headers(quillnest_ui PRIVATE <QtWidgets/QtWidgets>)
    endif()
endfunction()
