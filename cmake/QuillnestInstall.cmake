# Install layout and packages.
#  Linux (prefix /usr): bin/quillnest, bin/quillnest-cli, share/quillnest/translations/,
#    share/applications/quillnest.desktop, share/metainfo/quillnest.metainfo.xml,
#    share/icons/hicolor/<n>x<n>/apps/quillnest.png. A DEB package through CPack.
#  Windows: quillnest.exe in the install root, shipped files under _internal/.
include(GNUInstallDirs)

if(WIN32)
    set(QUILLNEST_DATA_DESTINATION "_internal")
    set(QUILLNEST_BIN_DESTINATION ".")
else()
    set(QUILLNEST_DATA_DESTINATION "${CMAKE_INSTALL_DATADIR}/quillnest")
    set(QUILLNEST_BIN_DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

install(TARGETS quillnest RUNTIME DESTINATION "${QUILLNEST_BIN_DESTINATION}")
if(TARGET quillnest-cli)
    install(TARGETS quillnest-cli RUNTIME DESTINATION "${QUILLNEST_BIN_DESTINATION}")
endif()
install(DIRECTORY "${PROJECT_SOURCE_DIR}/translations/" DESTINATION "${QUILLNEST_DATA_DESTINATION}/translations"
        FILES_MATCHING PATTERN "*.json")

# The MinGW build deploys the Qt and MinGW runtime DLLs beside the program and the plugins in their
# folders below it, where Qt looks first (what windeployqt does on Windows).
if(WIN32 AND QUILLNEST_QT_RUNTIME_DLLS)
    foreach(_dll IN LISTS QUILLNEST_QT_RUNTIME_DLLS)
        install(FILES "${QUILLNEST_WINDOWS_QT}/bin/${_dll}" DESTINATION "${QUILLNEST_BIN_DESTINATION}")
    endforeach()
    foreach(_plugin IN LISTS QUILLNEST_QT_PLUGINS)
        get_filename_component(_plugin_dir "${_plugin}" DIRECTORY)
        install(FILES "${QUILLNEST_WINDOWS_QT}/plugins/${_plugin}"
                DESTINATION "${QUILLNEST_BIN_DESTINATION}/${_plugin_dir}")
    endforeach()
endif()

if(NOT WIN32)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/quillnest.desktop"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/quillnest.metainfo.xml"
                   "${PROJECT_BINARY_DIR}/quillnest.metainfo.xml" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/quillnest.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

    if(NOT CMAKE_CROSSCOMPILING)
        set(icon_dir "${PROJECT_BINARY_DIR}/icons/hicolor")
        add_custom_command(
            OUTPUT "${icon_dir}/256x256/apps/quillnest.png"
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:quillnest-make-icons> "${icon_dir}"
            DEPENDS quillnest-make-icons
            COMMENT "Drawing the application icons")
        add_custom_target(quillnest_icons ALL DEPENDS "${icon_dir}/256x256/apps/quillnest.png")
        install(DIRECTORY "${icon_dir}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
    endif()
endif()

set(CPACK_PACKAGE_NAME "quillnest")
set(CPACK_PACKAGE_VENDOR "Quillnest")
set(CPACK_PACKAGE_CONTACT "Quillnest developers <quillnest@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies come from the libraries the executables link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR "DEB")
include(CPack)
