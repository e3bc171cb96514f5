# Warnings as errors apply to the project's own code only.
add_library(orvel_warnings INTERFACE)
target_compile_options(orvel_warnings INTERFACE -Wall -Wextra -Werror)
# GCC 12 reports std::string copies as overlapping at -O3 (a known false positive
# of its -Wrestrict in libstdc++ inlines); Release builds would not compile.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(orvel_warnings INTERFACE -Wno-restrict)
endif()

# orvel_module(NAME [QT] [DEPS mod...] [LIBS target...] [EXCLUDE subfolder...])
# Builds src/NAME/*.cpp into the static library orvel_NAME. DEPS are other
# Orvel modules (the module graph lives in these calls), LIBS are imported
# targets. Includes are rooted at src/. EXCLUDE leaves out subfolders that
# build a target of their own.
function(orvel_module name)
  cmake_parse_arguments(M "QT" "" "DEPS;LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  # An executable's main.cpp is not part of the library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(folder IN LISTS M_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  add_library(orvel_${name} STATIC ${sources})
  target_include_directories(orvel_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(orvel_${name} PRIVATE orvel_warnings)
  foreach(dep IN LISTS M_DEPS)
    target_link_libraries(orvel_${name} PUBLIC orvel_${dep})
  endforeach()
  target_link_libraries(orvel_${name} PUBLIC ${M_LIBS})
  if(M_QT)
    set_target_properties(orvel_${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
endfunction()

# orvel_tests(NAME [QT] [IMAGE_HELPER] LIBS target... [EXCLUDE subfolder...])
# Builds tests/NAME/**/*.cpp into one GoogleTest executable NAME_tests and
# registers each test with CTest. With IMAGE_HELPER the executable also serves
# as the image pool's helper (`NAME_tests decode`), as the orvel binary does.
function(orvel_tests name)
  cmake_parse_arguments(T "QT;IMAGE_HELPER" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  foreach(folder IN LISTS T_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  set(environment "${PROJECT_SOURCE_DIR}/tests/support_env/test_environment.cpp")
  add_executable(${name}_tests ${sources} "${environment}")
  # Only the file that exports them knows the trees' paths, so every other test
  # object is the same in any checkout and the compiler cache can share it.
  set_source_files_properties("${environment}" TARGET_DIRECTORY ${name}_tests PROPERTIES COMPILE_DEFINITIONS
    "ORVEL_TEST_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\";ORVEL_TEST_BINARY_DIR=\"${PROJECT_BINARY_DIR}\"")
  target_include_directories(${name}_tests PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name}_tests PRIVATE orvel_warnings orvel_test_support ${T_LIBS} GTest::gtest GTest::gmock)
  if(T_QT)
    set_target_properties(${name}_tests PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
  if(T_QT AND T_IMAGE_HELPER)
    target_link_libraries(${name}_tests PRIVATE orvel_test_qt_helper_main)
  elseif(T_QT)
    target_link_libraries(${name}_tests PRIVATE orvel_test_qt_main)
  elseif(T_IMAGE_HELPER)
    target_link_libraries(${name}_tests PRIVATE orvel_test_helper_main)
  else()
    target_link_libraries(${name}_tests PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               TIMEOUT ${ORVEL_TEST_TIMEOUT})
endfunction()
