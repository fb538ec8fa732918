include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Vornix)
install(TARGETS vornix_core vornix_kelvra EXPORT Vornix)
install(DIRECTORY include/vornix TYPE INCLUDE)
install(EXPORT Vornix NAMESPACE Vornix:: FILE VornixConfig.cmake DESTINATION ${package_dir})

write_basic_package_version_file(VornixConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VornixConfigVersion.cmake DESTINATION ${package_dir})

# Paths are relative to the file itself, so that it holds under any installation prefix.
file(RELATIVE_PATH pkgconfig_to_include ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/vornix-kelvra.pc.in vornix-kelvra.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vornix-kelvra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
