# Sanitizer builds: BVFMU_SANITIZE names the sanitizers every target of this
# build is compiled and linked with (the asan preset: address;undefined). Any
# finding ends the process with an error: an undefined-behaviour report too.
#
# The run-time options (the VM handles SIGSEGV itself, the suppressions of
# the VM's own leaks) come from the test preset's environment; the tests whose
# process needs more say so with bvfmu_sanitizer_test_environment.

set(BVFMU_SANITIZE "" CACHE STRING "Sanitizers for every target, as a list (e.g. address;undefined)")

if(BVFMU_SANITIZE)
  list(JOIN BVFMU_SANITIZE "," _bvfmu_sanitizers)
  add_compile_options(-fsanitize=${_bvfmu_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_bvfmu_sanitizers})
  # A process that is not built with the sanitizers (the Python hosts) loads
  # the library only with the sanitizer's run time preloaded.
  if("address" IN_LIST BVFMU_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE BVFMU_SANITIZER_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()

# bvfmu_sanitizer_test_environment(<test>... [VM_BY_DLOPEN] [FOREIGN_HOST])
# VM_BY_DLOPEN: the test's processes load the VM library with dlopen; leak
#   checking is off there (the VM's own allocations cannot be told from ours).
# FOREIGN_HOST: the host process is not built with the sanitizers and loads
#   the library (Python with ctypes): the sanitizer's run time is preloaded.
# Does nothing in a build without sanitizers.
function(bvfmu_sanitizer_test_environment)
  cmake_parse_arguments(PARSE_ARGV 0 arg "VM_BY_DLOPEN;FOREIGN_HOST" "" "")
  if(NOT BVFMU_SANITIZE OR NOT "address" IN_LIST BVFMU_SANITIZE)
    return()
  endif()
  set(changes)
  if(arg_VM_BY_DLOPEN OR arg_FOREIGN_HOST)
    list(APPEND changes "ASAN_OPTIONS=string_append::detect_leaks=0")
  endif()
  if(arg_FOREIGN_HOST)
    list(APPEND changes "LD_PRELOAD=set:${BVFMU_SANITIZER_RUNTIME}")
  endif()
  set_property(TEST ${arg_UNPARSED_ARGUMENTS} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${changes})
endfunction()
