# add_module_library(<target> SOURCES <files...> [LINK <libs...>] [EXPORTS <symbols...>])
#
# Builds one deliverable: a shared library named exactly <target> with the
# platform's suffix and no "lib" prefix, exporting exactly EXPORTS (default:
# the newer generation's getModuleProperties and makeModule).
function(add_module_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;EXPORTS" ${ARGN})
  if(NOT ARG_EXPORTS)
    set(ARG_EXPORTS getModuleProperties makeModule)
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${target}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
  target_link_libraries(${target} PRIVATE ${ARG_LINK})
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    # Only the entry points leave the library, whatever the headers it uses declare.
    list(JOIN ARG_EXPORTS "; " symbols)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    file(WRITE ${script} "{ global: ${symbols}; local: *; };\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    # clang leaves the sanitizer runtime to the program that loads the module.
    if(NOT ORLO_FUZZ)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()

# module_path_definition(<target> <macro> <module target>)
# Gives <target> a compile definition <macro>="path of the built module", in a
# form the target's platform can load (a Z: drive path under wine).
function(module_path_definition target macro module)
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    target_compile_definitions(${target} PRIVATE ${macro}="Z:$<TARGET_FILE:${module}>")
  else()
    target_compile_definitions(${target} PRIVATE ${macro}="$<TARGET_FILE:${module}>")
  endif()
endfunction()

# module_path_definitions(<target> <MACRO=module>...)
# The same for each pair, and the target is built after each module.
function(module_path_definitions target)
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 macro)
    list(GET parts 1 module)
    module_path_definition(${target} ${macro} ${module})
    add_dependencies(${target} ${module})
  endforeach()
endfunction()

# built_deliverable_paths(<pairs variable> <flags variable>)
# The deliverables this build has, as MACRO=target pairs (for add_unit_test's
# MODULES or module_path_definition) and a HAVE_<MACRO> flag for each, so that
# a test or benchmark covers every module there is and skips the others.
#
# The deliverables, in this one place: the alias users type, the library
# target (its file's stem), and the macro through which tests and benchmarks
# receive its path. The host library's list of names is generated from it.
set(ORLO_DELIVERABLES oscillator:Orlo_Tessel_SE:OSCILLATOR_PATH reverb:Orlo_Morvane:REVERB_PATH
    vocoder:Orlo_Voccoder:VOCODER_PATH logic:Kestrin:LOGIC_PATH)
set(ORLO_DELIVERABLE_MACROS "")
foreach(entry IN LISTS ORLO_DELIVERABLES)
  string(REPLACE ":" ";" fields ${entry})
  list(GET fields 1 deliverable)
  list(GET fields 2 macro)
  list(APPEND ORLO_DELIVERABLE_MACROS ${macro}=${deliverable})
endforeach()
function(built_deliverable_paths pairs_variable flags_variable)
  set(pairs "")
  set(flags "")
  foreach(pair IN LISTS ORLO_DELIVERABLE_MACROS)
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 macro)
    list(GET parts 1 deliverable)
    if(TARGET ${deliverable})
      list(APPEND pairs ${pair})
      list(APPEND flags HAVE_${macro})
    endif()
  endforeach()
  set(${pairs_variable} ${pairs} PARENT_SCOPE)
  set(${flags_variable} ${flags} PARENT_SCOPE)
endfunction()
