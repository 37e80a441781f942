# Rewrites a jar with fixed entry times and its entries in sorted order, so
# that the same classes always give the same bytes (the jar tool stamps each
# entry with the build's time). Needs the jar tool of JDK 17 or later (--date).
#
#   cmake -DJAR_TOOL=<jar> -DJAR=<file.jar> -DSTAMP=<file> -P BvfmuReproducibleJar.cmake
#
# Run after every build of the jar's target: it does nothing while STAMP is
# newer than the jar, that is until the jar is made again.

foreach(setting JAR_TOOL JAR STAMP)
  if(NOT DEFINED ${setting})
    message(FATAL_ERROR "BvfmuReproducibleJar.cmake: -D${setting}=... is required")
  endif()
endforeach()
if(EXISTS ${STAMP} AND ${STAMP} IS_NEWER_THAN ${JAR})
  return()
endif()

set(entries ${JAR}.entries)
file(REMOVE_RECURSE ${entries})
file(MAKE_DIRECTORY ${entries})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${JAR} WORKING_DIRECTORY ${entries} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${JAR}")
endif()
file(GLOB_RECURSE files RELATIVE ${entries} LIST_DIRECTORIES false ${entries}/*)
list(REMOVE_ITEM files META-INF/MANIFEST.MF)
list(SORT files)
set(manifest)
if(EXISTS ${entries}/META-INF/MANIFEST.MF)
  set(manifest --manifest ${entries}/META-INF/MANIFEST.MF)
else()
  set(manifest --no-manifest)
endif()
# An even second: zip keeps times in 2 s steps.
execute_process(COMMAND ${JAR_TOOL} --create --date=2000-01-01T00:00:00Z --file ${JAR}.new ${manifest} ${files}
  WORKING_DIRECTORY ${entries} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${JAR_TOOL} could not rewrite ${JAR}")
endif()
file(RENAME ${JAR}.new ${JAR})
file(REMOVE_RECURSE ${entries})
file(TOUCH ${STAMP})
