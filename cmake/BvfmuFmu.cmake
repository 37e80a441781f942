# Packaging of FMUs whose model is a Java class behind the bvfmu library.
#
#   bvfmu_add_fmu(NAME <Model>
#                 MODEL_DESCRIPTION <modelDescription.xml.in>
#                 MODEL_CLASS <fully.qualified.JavaClass>
#                 JARS <add_jar target or jar file>...
#                 [RESOURCES <file>...]
#                 [PROPERTIES <key=value>...]
#                 [OUTPUT_DIRECTORY <dir>])
#
# Builds <dir>/<Model>.fmu (default dir: ${CMAKE_BINARY_DIR}/fmu) with the
# target <Model>_fmu, part of ALL. The archive holds
#
#   modelDescription.xml                 the template, configured (see below)
#   binaries/<platform>/<id><suffix>     the bvfmu library: linux64/libbvfmu.so,
#                                        darwin64/libbvfmu.dylib
#   resources/bvfmu-java.jar             brivat.vantrel.BrivatSim, always added
#   resources/<each jar of JARS>
#   resources/<each file of RESOURCES>
#   resources/model.properties           model.class=<MODEL_CLASS>, then PROPERTIES
#   documentation/externalDependencies.txt   what the host must provide
#
# The template is configured with @ONLY and these variables:
#   @BVFMU_GUID@              the GUID the library is built to accept (cache
#                             variable BVFMU_GUID): use it as the guid attribute
#   @BVFMU_MODEL_IDENTIFIER@  the library's base name: the modelIdentifier of
#                             the CoSimulation element
#   @BVFMU_VERSION@           the bvfmu version
#   @BVFMU_FMU_NAME@          NAME
#
# The target gets the properties BVFMU_FMU_FILE (the archive) and
# BVFMU_MODEL_DESCRIPTION (the configured model description).

include_guard(GLOBAL)

# Records the bvfmu that bvfmu_add_fmu packages: called once by bvfmu's own
# build or by an installed bvfmu's bvfmuConfig.cmake. Kept globally: a project
# that adds bvfmu as a subdirectory calls bvfmu_add_fmu from a scope that does
# not see bvfmu's variables.
function(bvfmu_set_packaging)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "GUID;VERSION;JAVA_RELEASE;PLATFORM;MODEL_IDENTIFIER" "")
  foreach(setting GUID VERSION JAVA_RELEASE PLATFORM MODEL_IDENTIFIER)
    if(NOT arg_${setting})
      message(FATAL_ERROR "bvfmu_set_packaging: ${setting} is required")
    endif()
    set_property(GLOBAL PROPERTY BVFMU_${setting} ${arg_${setting}})
  endforeach()
endfunction()

function(bvfmu_add_fmu)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "NAME;MODEL_DESCRIPTION;MODEL_CLASS;OUTPUT_DIRECTORY" "JARS;RESOURCES;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "bvfmu_add_fmu: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required NAME MODEL_DESCRIPTION MODEL_CLASS JARS)
    if(NOT arg_${required})
      message(FATAL_ERROR "bvfmu_add_fmu: ${required} is required")
    endif()
  endforeach()
  if(NOT arg_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_.-]*$")
    message(FATAL_ERROR "bvfmu_add_fmu: NAME '${arg_NAME}' must be usable as a file and target name")
  endif()
  if(NOT arg_MODEL_CLASS MATCHES "^[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*$")
    message(FATAL_ERROR "bvfmu_add_fmu: MODEL_CLASS '${arg_MODEL_CLASS}' is not a Java class name")
  endif()
  foreach(needed bvfmu::bvfmu bvfmu::java)
    if(NOT TARGET ${needed})
      message(FATAL_ERROR "bvfmu_add_fmu: the target ${needed} is missing: "
                          "add bvfmu with add_subdirectory or find_package(bvfmu) first")
    endif()
  endforeach()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fmu)
  endif()

  get_property(BVFMU_GUID GLOBAL PROPERTY BVFMU_GUID)
  get_property(BVFMU_VERSION GLOBAL PROPERTY BVFMU_VERSION)
  get_property(BVFMU_MODEL_IDENTIFIER GLOBAL PROPERTY BVFMU_MODEL_IDENTIFIER)
  get_property(java_release GLOBAL PROPERTY BVFMU_JAVA_RELEASE)
  get_property(platform GLOBAL PROPERTY BVFMU_PLATFORM)
  set(BVFMU_FMU_NAME ${arg_NAME})
  set(binary_name ${BVFMU_MODEL_IDENTIFIER}${CMAKE_SHARED_LIBRARY_SUFFIX})

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}-fmu)
  set(stage ${work}/content)
  set(fmu ${arg_OUTPUT_DIRECTORY}/${arg_NAME}.fmu)

  get_filename_component(template ${arg_MODEL_DESCRIPTION} ABSOLUTE)
  configure_file(${template} ${work}/modelDescription.xml @ONLY)

  # The runtime jar first: every FMU carries its own copy of BrivatSim.
  set(jar_files)
  set(jar_names)
  set(dependencies)
  foreach(jar bvfmu::java ${arg_JARS})
    if(TARGET ${jar})
      get_target_property(jar_file ${jar} JAR_FILE)
      if(NOT jar_file)
        message(FATAL_ERROR "bvfmu_add_fmu: target ${jar} is not made by add_jar")
      endif()
      list(APPEND dependencies ${jar})
    else()
      get_filename_component(jar_file ${jar} ABSOLUTE)
    endif()
    get_filename_component(jar_name ${jar_file} NAME)
    if(jar_name IN_LIST jar_names)
      message(FATAL_ERROR "bvfmu_add_fmu: two jars are named ${jar_name}")
    endif()
    list(APPEND jar_files ${jar_file})
    list(APPEND jar_names ${jar_name})
  endforeach()
  list(APPEND dependencies ${jar_files})

  set(resource_files)
  foreach(resource ${arg_RESOURCES})
    get_filename_component(resource_file ${resource} ABSOLUTE)
    get_filename_component(resource_name ${resource_file} NAME)
    if(resource_name STREQUAL "model.properties" OR resource_name IN_LIST jar_names)
      message(FATAL_ERROR "bvfmu_add_fmu: the resource ${resource_name} would replace a file of the FMU")
    endif()
    list(APPEND resource_files ${resource_file})
  endforeach()

  set(properties "# Selects the Java model of this FMU; read by brivat.vantrel.BrivatSim.\n")
  string(APPEND properties "model.class=${arg_MODEL_CLASS}\n")
  foreach(property ${arg_PROPERTIES})
    if(NOT property MATCHES "^[A-Za-z0-9_.-]+=")
      message(FATAL_ERROR "bvfmu_add_fmu: PROPERTIES entry '${property}' must read key=value")
    endif()
    string(APPEND properties "${property}\n")
  endforeach()
  # Written as given: neither @ nor ${ is a placeholder here. Rewritten only
  # when it changes, so that a new configure does not repackage the FMU.
  file(WRITE ${work}/model.properties.new "${properties}")
  configure_file(${work}/model.properties.new ${work}/model.properties COPYONLY)

  set(jar_lines)
  foreach(jar_name ${jar_names})
    string(APPEND jar_lines "    resources/${jar_name}\n")
  endforeach()
  set(title "What a host of the ${arg_NAME} FMU must provide")
  string(LENGTH "${title}" title_length)
  string(REPEAT "=" ${title_length} underline)
  file(CONFIGURE OUTPUT ${work}/externalDependencies.txt CONTENT
"${title}
${underline}

The binary binaries/${platform}/${binary_name} holds no model: it calls the
Java class ${arg_MODEL_CLASS}
through JNI, in a Java virtual machine that must already be running inside
the host process when fmi2Instantiate is called. The binary never starts a
virtual machine itself.

1. A Java virtual machine of version ${java_release} or later, created in the host
   process (by JNI_CreateJavaVM, or by a bridge such as JPype's startJVM)
   before the first fmi2Instantiate.

2. These jars from the FMU's resources folder on the class path that the
   virtual machine is started with (-Djava.class.path or its equivalent):
${jar_lines}
   The binary looks the classes up through the system class loader, so jars
   added later to a separate class loader (for example with JPype's
   addClassPath) are not found.

3. fmuResourceLocation: the file: URI (or the path) of the FMU's unpacked
   resources folder, as FMI 2.0 prescribes.

4. Calls from one thread at a time, over all instances of the process. Any
   thread will do: the binary attaches a thread the virtual machine does not
   know for the length of each call and detaches it again.
" @ONLY)

  set(copy_resources)
  if(resource_files)
    set(copy_resources COMMAND ${CMAKE_COMMAND} -E copy ${resource_files} ${stage}/resources/)
  endif()
  add_custom_command(OUTPUT ${fmu}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory
            ${stage}/binaries/${platform} ${stage}/resources ${stage}/documentation ${arg_OUTPUT_DIRECTORY}
    COMMAND ${CMAKE_COMMAND} -E copy ${work}/modelDescription.xml ${stage}/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:bvfmu::bvfmu> ${stage}/binaries/${platform}/${binary_name}
    COMMAND ${CMAKE_COMMAND} -E copy ${jar_files} ${work}/model.properties ${stage}/resources/
    ${copy_resources}
    COMMAND ${CMAKE_COMMAND} -E copy ${work}/externalDependencies.txt ${stage}/documentation/
    COMMAND ${CMAKE_COMMAND} -E rm -f ${fmu}
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage}
            ${CMAKE_COMMAND} -E tar cf ${fmu} --format=zip
            modelDescription.xml binaries resources documentation
    DEPENDS bvfmu::bvfmu $<TARGET_FILE:bvfmu::bvfmu> ${dependencies} ${resource_files}
            ${work}/modelDescription.xml ${work}/model.properties ${work}/externalDependencies.txt
    COMMENT "Packaging ${arg_NAME}.fmu"
    VERBATIM)
  add_custom_target(${arg_NAME}_fmu ALL DEPENDS ${fmu})
  set_target_properties(${arg_NAME}_fmu PROPERTIES
    BVFMU_FMU_FILE ${fmu}
    BVFMU_MODEL_DESCRIPTION ${work}/modelDescription.xml)
endfunction()
