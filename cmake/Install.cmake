# Install rules and the Debian package (cpack -G DEB in the build folder). The content is
# installed only when the build makes it (GRUMBLEFERN_CONTENT).
foreach(program grumblefern grumblefern-capture grumblefern-archive grumblefern-sync grumblefern-view)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
if(GRUMBLEFERN_CONTENT AND TARGET content_archive)
    install(FILES ${CMAKE_BINARY_DIR}/run/quillmoss DESTINATION ${GRUMBLEFERN_INSTALLED_DATA_DIR})
    install(DIRECTORY ${CMAKE_BINARY_DIR}/run/data/ DESTINATION ${GRUMBLEFERN_INSTALLED_DATA_DIR}/data
        FILES_MATCHING PATTERN "*.sync")
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/grumblefern.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME grumblefern)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "GRUMBLEFERN developers <grumblefern@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Real-time audiovisual demo: one piece of music and its pictures")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries' packages, found by dpkg-shlibdeps from the installed programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs without their debugging information, as Debian ships them.
set(CPACK_STRIP_FILES ON)
include(CPack)
