# Installation: the library with its headers under include/qaxhl7/, a CMake
# package (qaxhl7::qaxhl7), a pkg-config file, the qaxhl7 command and the window
# program; and the Debian package made from the same install (cpack -G DEB).
include(CMakePackageConfigHelpers)

set(QAX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qaxhl7)

install(TARGETS qaxhl7_lib EXPORT qaxhl7Targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
foreach(module hl7 messages files transport dmhl7)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${module}/include/qaxhl7
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
    FILES_MATCHING PATTERN "*.h")
endforeach()

install(EXPORT qaxhl7Targets NAMESPACE qaxhl7:: DESTINATION ${QAX_CMAKE_DIR} COMPONENT dev)

# The NATS JetStream component, when built: its own library, headers and
# targets file, so that find_package(qaxhl7 COMPONENTS nats) asks for it and a
# plain find_package(qaxhl7) needs no NATS client.
if(TARGET qaxhl7_nats)
  install(TARGETS qaxhl7_nats EXPORT qaxhl7NatsTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/nats/include/qaxhl7
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
    FILES_MATCHING PATTERN "*.h")
  install(EXPORT qaxhl7NatsTargets NAMESPACE qaxhl7:: DESTINATION ${QAX_CMAKE_DIR}
    COMPONENT dev)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qaxhl7Config.cmake.in
  ${PROJECT_BINARY_DIR}/qaxhl7Config.cmake INSTALL_DESTINATION ${QAX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qaxhl7ConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qaxhl7Config.cmake
  ${PROJECT_BINARY_DIR}/qaxhl7ConfigVersion.cmake
  DESTINATION ${QAX_CMAKE_DIR} COMPONENT dev)

# The prefix is found from the file's own place, so one file serves any prefix.
file(RELATIVE_PATH QAX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QAX_PC_TO_PREFIX "${QAX_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qaxhl7.pc.in ${PROJECT_BINARY_DIR}/qaxhl7.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qaxhl7.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

if(TARGET qaxhl7)
  install(TARGETS qaxhl7 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endif()
if(TARGET qaxhl7-organizer)
  install(TARGETS qaxhl7-organizer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT programs)
endif()

# One Debian package holds the programs and the library with its headers.
set(CPACK_PACKAGE_NAME qaxhl7)
set(CPACK_PACKAGE_VENDOR "qaxhl7 developers")
set(CPACK_PACKAGE_CONTACT "qaxhl7 developers <qaxhl7@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# Runtime dependencies, declared by hand so that the package builds without
# dpkg-shlibdeps's view of the build machine.
set(QAX_DEB_DEPENDS "libc6, libstdc++6 (>= 12), libgcc-s1, libssl3")
if(TARGET qaxhl7_nats)
  # Debian names the C client's package after its soname: libnats.so.3.4, libnats3.4.
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" QAX_NATS_SONAME_VERSION "${QAX_NATS_CLIENT_VERSION}")
  string(APPEND QAX_DEB_DEPENDS ", libnats${QAX_NATS_SONAME_VERSION}")
endif()
if(TARGET qaxhl7-organizer)
  string(APPEND QAX_DEB_DEPENDS ", libqt6widgets6, libqt6gui6, libqt6core6")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QAX_DEB_DEPENDS}")
set(CPACK_GENERATOR DEB)
include(CPack)
