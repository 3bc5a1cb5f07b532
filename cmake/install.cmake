# Install rules: the module with its headers, a CMake package and a pkg-config
# file for hosts built elsewhere, popctl with its man page and bash
# completion, and the sample VIP library as an example. Tests, benchmarks and their helper libraries install nothing.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZPC_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zpopctrl)
set(ZPC_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/zpopctrl/examples)

# Hosts that link the module get libzpopctrl.so.1; a new major version is a
# new binary interface. The build tree then holds the same symlink chain, so
# loading bin/libzpopctrl.so keeps working there.
set_target_properties(zpopctrl PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})

# popctl dlopens the module by name when none lies beside it; the installed
# one sits in the library folder next to bin/.
set_target_properties(popctl PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

# The exported target carries only the installed include folder: TinyXML,
# threads and dl stay private to the shared library.
install(TARGETS zpopctrl EXPORT zpopctrlTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zpopctrl
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(TARGETS popctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  # Where man and bash-completion look below a prefix (/usr/local/share too).
  if(ZPC_MAN_PAGE)
    install(FILES ${ZPC_MAN_PAGE_FILE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/tools/popctl/popctl.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME popctl)
endif()

# The sample VIP library is kept off the library search path: a host picks a
# VIP library by copying one beside the module.
install(TARGETS zvipcore LIBRARY DESTINATION ${ZPC_EXAMPLES_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/zvipcore/README.md DESTINATION ${ZPC_EXAMPLES_DIR})

install(EXPORT zpopctrlTargets
  NAMESPACE zpopctrl::
  FILE zpopctrlTargets.cmake
  DESTINATION ${ZPC_PACKAGE_DIR})

file(WRITE ${PROJECT_BINARY_DIR}/zpopctrlConfig.cmake.in [=[
# zpopctrl: the pop-control module. Gives the imported target zpopctrl::zpopctrl.
@PACKAGE_INIT@

include("${CMAKE_CURRENT_LIST_DIR}/zpopctrlTargets.cmake")
check_required_components(zpopctrl)
]=])
configure_package_config_file(
  ${PROJECT_BINARY_DIR}/zpopctrlConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zpopctrlConfig.cmake
  INSTALL_DESTINATION ${ZPC_PACKAGE_DIR}
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/zpopctrlConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/zpopctrlConfig.cmake
  ${PROJECT_BINARY_DIR}/zpopctrlConfigVersion.cmake
  DESTINATION ${ZPC_PACKAGE_DIR})

# The .pc file finds its prefix from its own place, so that an install with
# `cmake --install --prefix` or DESTDIR elsewhere stays usable.
set(ZPC_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  # Folders given absolutely are where the files go whatever the prefix.
  set(ZPC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ZPC_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(ZPC_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH ZPC_PC_UP /zpc-prefix/${ZPC_PC_DIR} /zpc-prefix)
  string(REGEX REPLACE "/$" "" ZPC_PC_UP "${ZPC_PC_UP}")
  set(ZPC_PC_PREFIX "\${pcfiledir}/${ZPC_PC_UP}")
  set(ZPC_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(ZPC_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zpopctrl.pc.in
  ${PROJECT_BINARY_DIR}/zpopctrl.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zpopctrl.pc DESTINATION ${ZPC_PC_DIR})
