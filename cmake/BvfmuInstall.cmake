# Install rules: what `cmake --install` puts under the prefix.
#
#   bin/bvfmu-sim                          the co-simulation command
#   bin/bvfmu-package                      packages a Java model as an FMU, no CMake needed
#   lib/libbvfmu.so (.dylib)               the library the FMU's binary forwards to
#   lib/libbvfmu-companion.so (.dylib)     the FMU's binary: the companion
#   include/bvfmu/                         the FMI 2.0 headers and bvfmu.h
#   share/bvfmu/java/bvfmu-java.jar        BrivatSim, CoSimModel, FmuTool
#   share/bvfmu/maven/                     the Maven repository folder of the build
#                                          (BVFMU_BUILD_MAVEN: maven/CMakeLists.txt)
#   lib/cmake/bvfmu/                       the CMake package: find_package(bvfmu) gives
#                                          bvfmu_add_fmu and the targets bvfmu::bvfmu,
#                                          bvfmu::java, bvfmu::bvfmu-sim
#
# (lib stands for CMAKE_INSTALL_LIBDIR, and so on.)

include(CMakePackageConfigHelpers)

set(BVFMU_INSTALL_JAVADIR ${CMAKE_INSTALL_DATADIR}/bvfmu/java CACHE STRING
    "Where bvfmu-java.jar goes, relative to the prefix")
set(BVFMU_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/bvfmu CACHE STRING
    "Where the CMake package goes, relative to the prefix")
foreach(dir CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR BVFMU_INSTALL_JAVADIR BVFMU_INSTALL_CMAKEDIR)
  if(IS_ABSOLUTE "${${dir}}")
    # bvfmu-package and the package find their files from where they are.
    message(FATAL_ERROR "${dir} must be relative to the install prefix, got '${${dir}}'")
  endif()
endforeach()

install(TARGETS bvfmu EXPORT bvfmuTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
set_target_properties(bvfmu_companion PROPERTIES EXPORT_NAME companion)
install(TARGETS bvfmu_companion EXPORT bvfmuTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES
    ${PROJECT_SOURCE_DIR}/include/bvfmu.h
    ${PROJECT_SOURCE_DIR}/include/fmi2Functions.h
    ${PROJECT_SOURCE_DIR}/include/fmi2FunctionTypes.h
    ${PROJECT_SOURCE_DIR}/include/fmi2TypesPlatform.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bvfmu)
if(TARGET bvfmu-sim)
  install(TARGETS bvfmu-sim EXPORT bvfmuTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install_jar(bvfmu_java DESTINATION ${BVFMU_INSTALL_JAVADIR})
if(TARGET bvfmu_maven)
  install(DIRECTORY ${BVFMU_MAVEN_REPOSITORY}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/bvfmu/maven)
endif()
get_target_property(_runtime_jar bvfmu_java JAR_FILE)
get_filename_component(BVFMU_JAR_NAME ${_runtime_jar} NAME)

install(EXPORT bvfmuTargets NAMESPACE bvfmu:: DESTINATION ${BVFMU_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/bvfmuConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/bvfmuConfig.cmake
  INSTALL_DESTINATION ${BVFMU_INSTALL_CMAKEDIR}
  PATH_VARS BVFMU_INSTALL_JAVADIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/bvfmuConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/package/bvfmuConfig.cmake
    ${PROJECT_BINARY_DIR}/package/bvfmuConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/BvfmuFmu.cmake
    ${PROJECT_SOURCE_DIR}/cmake/BvfmuReproducibleJar.cmake
  DESTINATION ${BVFMU_INSTALL_CMAKEDIR})

# bvfmu-package finds the library and the jar relative to its own folder, so
# the installed tree works under any prefix, DESTDIR or later move.
file(RELATIVE_PATH BVFMU_BIN_TO_LIBRARY /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${CMAKE_INSTALL_LIBDIR}/${BVFMU_LIBRARY_FILE_NAME})
file(RELATIVE_PATH BVFMU_BIN_TO_COMPANION /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${CMAKE_INSTALL_LIBDIR}/libbvfmu-companion${CMAKE_SHARED_LIBRARY_SUFFIX})
file(RELATIVE_PATH BVFMU_BIN_TO_JAR /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${BVFMU_INSTALL_JAVADIR}/${BVFMU_JAR_NAME})
configure_file(${PROJECT_SOURCE_DIR}/cmake/bvfmu-package.sh.in ${PROJECT_BINARY_DIR}/package/bvfmu-package @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/package/bvfmu-package DESTINATION ${CMAKE_INSTALL_BINDIR})
