# Shared settings for every target of the project.
function(orvantis_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(ORVANTIS_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # Optimised Linux builds get the hardening of Debian's own packages:
  # checked string and memory functions, relocations resolved at start and
  # then made read-only.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ORVANTIS_SANITIZE AND NOT ORVANTIS_FUZZ)
    target_compile_definitions(${target} PRIVATE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
  endif()
endfunction()

# A static library of one layer, with include paths rooted at src/.
function(orvantis_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LINK})
  orvantis_target_defaults(${target})
endfunction()

# A QtTest executable registered with CTest; runs offscreen from the binary folder.
function(orvantis_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} Qt6::Test)
  orvantis_target_defaults(${name})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# A program's icon and version resource on Windows (Explorer shows them).
function(orvantis_windows_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(ORVANTIS_PROGRAM ${target})
  set(ORVANTIS_DESCRIPTION "${description}")
  set(ORVANTIS_ICON "${PROJECT_SOURCE_DIR}/resources/image/app_icon_trimmed.ico")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/orvantis.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
