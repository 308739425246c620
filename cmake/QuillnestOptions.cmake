# One INTERFACE target that every Quillnest target links: language level, warnings and strict Qt defines.
add_library(quillnest_options INTERFACE)
add_library(Quillnest::options ALIAS quillnest_options)

target_compile_features(quillnest_options INTERFACE cxx_std_20)

target_compile_definitions(quillnest_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_KEYWORDS
    QT_USE_QSTRINGBUILDER
    QT_STRICT_ITERATORS
    QT_NO_FOREACH
    QT_DISABLE_DEPRECATED_BEFORE=0x060400
    QUILLNEST_VERSION="${PROJECT_VERSION}"
)

if(MSVC)
    target_compile_options(quillnest_options INTERFACE /W4 /utf-8 /permissive- /Zc:__cplusplus)
    if(QUILLNEST_WERROR)
        target_compile_options(quillnest_options INTERFACE /WX)
    endif()
else()
    target_compile_options(quillnest_options INTERFACE -Wall -Wextra -Wpedantic)
    if(QUILLNEST_WERROR)
        target_compile_options(quillnest_options INTERFACE -Werror)
    endif()
    # GCC 12 at -O3 (the MinGW release build) reports -Wrestrict falsely inside std::string when a string is
    # built in front of a temporary ("g" + std::to_string(i)): a known false positive of that release
    # (GCC bug 105329 and its duplicates), met all over the tests. Only there is the warning off.
    if(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
       AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(quillnest_options INTERFACE -Wno-restrict)
    endif()
endif()

if(QUILLNEST_SANITIZE)
    if(MSVC)
        message(FATAL_ERROR "QUILLNEST_SANITIZE is for GCC and Clang")
    endif()
    target_compile_options(quillnest_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(quillnest_options INTERFACE -fsanitize=address,undefined)
endif()

if(QUILLNEST_TSAN)
    if(MSVC OR QUILLNEST_SANITIZE)
        message(FATAL_ERROR "QUILLNEST_TSAN is for GCC and Clang, and does not mix with QUILLNEST_SANITIZE")
    endif()
    target_compile_options(quillnest_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(quillnest_options INTERFACE -fsanitize=thread)
endif()

if(QUILLNEST_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QUILLNEST_FUZZ needs clang (libFuzzer)")
    endif()
    target_compile_options(quillnest_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(quillnest_options INTERFACE -fsanitize=address,undefined)
endif()
