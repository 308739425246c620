# quillnest_check_links(<library>) proves that a layer's library links on its own: every object of the
# library, with only the targets it declares, goes into a small program. A call into a layer the library
# does not link (an upper layer, or a platform implementation it forgot) fails this link, so a wrong
# edge in the layer graph breaks the build. GNU toolchains on the build's own system only: elsewhere
# (the MinGW cross build, MSVC) the check is skipped.
set(QUILLNEST_LINK_CHECKS_SUPPORTED OFF)
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE AND NOT WIN32
   AND CMAKE_VERSION VERSION_GREATER_EQUAL 3.24 AND NOT QUILLNEST_FUZZ)
    set(QUILLNEST_LINK_CHECKS_SUPPORTED ON)
endif()
option(QUILLNEST_LINK_CHECKS "Link every layer's library on its own to catch calls across the layers"
    ${QUILLNEST_LINK_CHECKS_SUPPORTED})

function(quillnest_check_links library)
    if(QUILLNEST_LINK_CHECKS AND QUILLNEST_LINK_CHECKS_SUPPORTED)
        set(main "${PROJECT_BINARY_DIR}/link_check_main.cpp")
        if(NOT EXISTS "${main}")
            file(WRITE "${main}" "int main() { return 0; }\n")
        endif()
        add_executable(${library}_link_check "${main}")
        set_target_properties(${library}_link_check PROPERTIES AUTOMOC OFF)
        target_link_libraries(${library}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
    endif()
endfunction()
