# Packaging of FMUs whose model is a Java class behind the bvfmu library.
#
#   bvfmu_add_fmu(NAME <Model>
#                 MODEL_CLASS <fully.qualified.JavaClass>
#                 JARS <add_jar target or jar file>...
#                 [MODEL_DESCRIPTION <modelDescription.xml.in>]
#                 [RESOURCES <file>...]
#                 [PROPERTIES <key=value>...]
#                 [OUTPUT_DIRECTORY <dir>]
#                 [PLAIN_LIBRARY | BUNDLE_RUNTIME])
#
# Builds <dir>/<Model>.fmu (default dir: ${CMAKE_BINARY_DIR}/fmu) with the
# target <Model>_fmu, part of ALL. The archive holds
#
#   modelDescription.xml                 generated from the model class's
#                                        declarations, or the configured
#                                        MODEL_DESCRIPTION template
#   binaries/<platform>/<id><suffix>     the companion, named after the FMU (<id> is
#                                        NAME made a C identifier), which starts a
#                                        Java VM when the host runs none and
#                                        forwards to the library beside it:
#   binaries/<platform>/libbvfmu<suffix> the bvfmu library
#                                        With PLAIN_LIBRARY the library alone is the
#                                        binary, <id> is libbvfmu, and the host must
#                                        run the VM (the layout of bvfmu 6.1).
#   binaries/<platform>/runtime/         with BUNDLE_RUNTIME: a Java runtime that
#                                        jlink makes of the modules jdeps finds
#                                        the jars need, for machines without Java
#   resources/bvfmu-java.jar             brivat.vantrel.BrivatSim, always added
#   resources/<each jar of JARS>
#   resources/<each file of RESOURCES>
#   resources/model.properties           model.class=<MODEL_CLASS>, then PROPERTIES
#   documentation/externalDependencies.txt   what the host must provide
#
# The packager brivat.vantrel.fmu.FmuTool (in bvfmu-java.jar) writes it at
# build time, the same program that the installed command bvfmu-package runs:
# from the same inputs both give the same bytes. It checks the model class
# first and stops the build with a message that names the fix.
#
# PROPERTIES: each argument is one line of model.properties, KEY=VALUE split
# at the first '='; the key is letters, digits, '_', '.' and '-'. The value
# reaches the model exactly as written in the call, ';', '@', '=', '\', '$'
# and non-ASCII text included (use a bracket argument, [=[key=value]=], to
# keep CMake from reading escapes in it); it may not hold a line break.
#
# A MODEL_DESCRIPTION template (for a model that declares no variables) is
# configured with @ONLY and these variables:
#   @BVFMU_GUID@              the GUID the library is built to accept (cache
#                             variable BVFMU_GUID): use it as the guid attribute
#   @BVFMU_MODEL_IDENTIFIER@  the binary's base name: the modelIdentifier of
#                             the CoSimulation element (NAME as a C identifier;
#                             libbvfmu with PLAIN_LIBRARY)
#   @BVFMU_VERSION@           the bvfmu version
#   @BVFMU_FMU_NAME@          NAME
#
# The target gets the properties BVFMU_FMU_FILE (the archive) and
# BVFMU_MODEL_DESCRIPTION (the archive's model description, extracted).
#
# An add_jar target of JARS made in the same directory is rewritten after
# each build with fixed entry times and sorted entries (bvfmu_reproducible_jar
# below), so that the same sources give the same FMU; call
# bvfmu_reproducible_jar(<target>) yourself for one made elsewhere.

include_guard(GLOBAL)
set_property(GLOBAL PROPERTY BVFMU_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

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
  set(one_value NAME MODEL_DESCRIPTION MODEL_CLASS OUTPUT_DIRECTORY)
  set(multi_value JARS RESOURCES PROPERTIES)
  set(options PLAIN_LIBRARY BUNDLE_RUNTIME)
  cmake_parse_arguments(PARSE_ARGV 0 arg "${options}" "${one_value}" "${multi_value}")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "bvfmu_add_fmu: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required NAME MODEL_CLASS JARS)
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
  set(needed_targets bvfmu::bvfmu bvfmu::java)
  if(NOT arg_PLAIN_LIBRARY)
    list(APPEND needed_targets bvfmu::companion)
  endif()
  foreach(needed ${needed_targets})
    if(NOT TARGET ${needed})
      message(FATAL_ERROR "bvfmu_add_fmu: the target ${needed} is missing: "
                          "add bvfmu with add_subdirectory or find_package(bvfmu) first")
    endif()
  endforeach()
  if(NOT Java_JAVA_EXECUTABLE)
    message(FATAL_ERROR "bvfmu_add_fmu: no java found: call find_package(Java 11 REQUIRED) first")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fmu)
  endif()

  get_property(BVFMU_GUID GLOBAL PROPERTY BVFMU_GUID)
  get_property(BVFMU_VERSION GLOBAL PROPERTY BVFMU_VERSION)
  get_property(BVFMU_MODEL_IDENTIFIER GLOBAL PROPERTY BVFMU_MODEL_IDENTIFIER)
  get_property(platform GLOBAL PROPERTY BVFMU_PLATFORM)
  set(BVFMU_FMU_NAME ${arg_NAME})
  set(binary_arguments)
  if(NOT arg_PLAIN_LIBRARY)
    string(MAKE_C_IDENTIFIER "${arg_NAME}" BVFMU_MODEL_IDENTIFIER)
    set(binary_arguments --companion $<TARGET_FILE:bvfmu::companion>)
    if(arg_BUNDLE_RUNTIME)
      list(APPEND binary_arguments --bundle-runtime yes)
    endif()
  elseif(arg_BUNDLE_RUNTIME)
    message(FATAL_ERROR "bvfmu_add_fmu: BUNDLE_RUNTIME needs the companion: leave out PLAIN_LIBRARY")
  endif()

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}-fmu)
  set(fmu ${arg_OUTPUT_DIRECTORY}/${arg_NAME}.fmu)
  get_target_property(runtime_jar bvfmu::java JAR_FILE)

  set(description_arguments)
  set(dependencies bvfmu::bvfmu $<TARGET_FILE:bvfmu::bvfmu> bvfmu::java ${runtime_jar})
  if(NOT arg_PLAIN_LIBRARY)
    list(APPEND dependencies bvfmu::companion $<TARGET_FILE:bvfmu::companion>)
  endif()
  if(arg_MODEL_DESCRIPTION)
    get_filename_component(template ${arg_MODEL_DESCRIPTION} ABSOLUTE)
    configure_file(${template} ${work}/template/modelDescription.xml @ONLY)
    set(description_arguments --model-description ${work}/template/modelDescription.xml)
    list(APPEND dependencies ${work}/template/modelDescription.xml)
  endif()

  set(jar_arguments)
  set(jar_names bvfmu-java.jar)
  foreach(jar ${arg_JARS})
    if(TARGET ${jar})
      get_target_property(jar_file ${jar} JAR_FILE)
      if(NOT jar_file)
        message(FATAL_ERROR "bvfmu_add_fmu: target ${jar} is not made by add_jar")
      endif()
      list(APPEND dependencies ${jar})
      bvfmu_reproducible_jar(${jar})
    elseif(jar MATCHES "\\.jar$")
      get_filename_component(jar_file ${jar} ABSOLUTE)
    else()
      message(FATAL_ERROR "bvfmu_add_fmu: JARS entry '${jar}' is neither an add_jar target nor a .jar file")
    endif()
    get_filename_component(jar_name ${jar_file} NAME)
    if(jar_name IN_LIST jar_names)
      message(FATAL_ERROR "bvfmu_add_fmu: two jars are named ${jar_name}")
    endif()
    list(APPEND jar_names ${jar_name})
    list(APPEND jar_arguments --jar ${jar_file})
    list(APPEND dependencies ${jar_file})
  endforeach()

  set(resource_arguments)
  foreach(resource ${arg_RESOURCES})
    get_filename_component(resource_file ${resource} ABSOLUTE)
    get_filename_component(resource_name ${resource_file} NAME)
    if(resource_name STREQUAL "model.properties" OR resource_name IN_LIST jar_names)
      message(FATAL_ERROR "bvfmu_add_fmu: the resource ${resource_name} would replace a file of the FMU")
    endif()
    list(APPEND resource_arguments --resource ${resource_file})
    list(APPEND dependencies ${resource_file})
  endforeach()

  # The properties are taken from ARGV one by one: a CMake list of them would
  # lose a ';' in a value, or a '\' before the next one. The packager reads
  # the file as UTF-8 lines, each taken as it stands; a command-line argument
  # could lose non-ASCII text to the build's locale.
  set(properties "")
  set(in_properties FALSE)
  math(EXPR last_argument "${ARGC} - 1")
  foreach(index RANGE ${last_argument})
    set(argument "${ARGV${index}}")
    if(argument STREQUAL "PROPERTIES")
      set(in_properties TRUE)
    elseif(argument IN_LIST one_value OR argument IN_LIST multi_value OR argument IN_LIST options)
      set(in_properties FALSE)
    elseif(in_properties)
      if(NOT argument MATCHES "^[A-Za-z0-9_.-]+=")
        message(FATAL_ERROR "bvfmu_add_fmu: PROPERTIES entry '${argument}' must read key=value "
                            "with a key of letters, digits, '_', '.' and '-'")
      endif()
      if(argument MATCHES "^model\\.class=")
        message(FATAL_ERROR "bvfmu_add_fmu: model.class is set by MODEL_CLASS: remove it from PROPERTIES")
      endif()
      if(argument MATCHES "[\r\n]")
        message(FATAL_ERROR "bvfmu_add_fmu: the PROPERTIES entry '${argument}' holds a line break: "
                            "model.properties takes one line per property")
      endif()
      string(APPEND properties "${argument}\n")
    endif()
  endforeach()
  # Rewritten only when it changes, so that a new configure does not repackage the FMU.
  file(WRITE ${work}/properties.txt.new "${properties}")
  configure_file(${work}/properties.txt.new ${work}/properties.txt COPYONLY)
  list(APPEND dependencies ${work}/properties.txt)

  # The VM decodes its arguments (here: paths) in the locale's character set,
  # which a build in the C locale would make ASCII. macOS always takes UTF-8.
  set(utf8_locale)
  if(NOT APPLE)
    set(utf8_locale ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8)
  endif()
  add_custom_command(OUTPUT ${fmu} ${work}/modelDescription.xml
    COMMAND ${utf8_locale} ${Java_JAVA_EXECUTABLE} -cp ${runtime_jar} brivat.vantrel.fmu.FmuTool package
            --name ${arg_NAME} --model-class ${arg_MODEL_CLASS}
            --guid ${BVFMU_GUID} --model-identifier ${BVFMU_MODEL_IDENTIFIER}
            --library $<TARGET_FILE:bvfmu::bvfmu> ${binary_arguments} --platform ${platform}
            ${description_arguments}
            --bvfmu-jar ${runtime_jar} ${jar_arguments} ${resource_arguments}
            --properties-file ${work}/properties.txt
            --output ${fmu}
    # The archive's entries carry a fixed old time stamp: touched, the
    # extracted description is not older than what it was made from.
    COMMAND ${CMAKE_COMMAND} -E chdir ${work} ${CMAKE_COMMAND} -E tar xf ${fmu} modelDescription.xml
    COMMAND ${CMAKE_COMMAND} -E touch ${work}/modelDescription.xml
    DEPENDS ${dependencies}
    COMMENT "Packaging ${arg_NAME}.fmu"
    VERBATIM)
  add_custom_target(${arg_NAME}_fmu ALL DEPENDS ${fmu})
  set_target_properties(${arg_NAME}_fmu PROPERTIES
    BVFMU_FMU_FILE ${fmu}
    BVFMU_MODEL_DESCRIPTION ${work}/modelDescription.xml)
endfunction()

# Makes the jar of an add_jar target of the current directory reproducible:
# after each build of it, its entries get a fixed time (2000-01-01) and a
# sorted order. Needs the jar tool of JDK 17 or later; with an older one the
# jar stays as add_jar made it. Called once per target.
function(bvfmu_reproducible_jar target)
  get_target_property(jar_file ${target} JAR_FILE)
  get_target_property(target_dir ${target} SOURCE_DIR)
  get_property(done TARGET ${target} PROPERTY BVFMU_REPRODUCIBLE)
  if(done OR NOT jar_file OR NOT target_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    return()
  endif()
  if(NOT Java_JAR_EXECUTABLE OR Java_VERSION VERSION_LESS 17)
    message(STATUS "bvfmu_reproducible_jar: the jar tool of Java ${Java_VERSION} lacks --date (JDK 17): "
                   "${target} keeps its build times")
    return()
  endif()
  get_property(cmake_dir GLOBAL PROPERTY BVFMU_CMAKE_DIR)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DJAR_TOOL=${Java_JAR_EXECUTABLE} -DJAR=${jar_file}
            -DSTAMP=${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.reproducible
            -P ${cmake_dir}/BvfmuReproducibleJar.cmake
    VERBATIM)
  set_property(TARGET ${target} PROPERTY BVFMU_REPRODUCIBLE TRUE)
endfunction()
