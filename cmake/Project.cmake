# Adds DIR when it holds a CMakeLists.txt, else every sub-folder of it that does (recursively).
function(pl_add_tree dir)
  if(NOT IS_DIRECTORY ${dir})
    return()
  endif()
  if(EXISTS ${dir}/CMakeLists.txt AND NOT dir STREQUAL CMAKE_SOURCE_DIR)
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child})
      pl_add_tree(${child})
    endif()
  endforeach()
endfunction()

# pl_add_test(NAME SOURCES a.cpp b.cpp LIBS x y [SERIAL])
# A GoogleTest binary run by ctest. Its main sets QT_QPA_PLATFORM=offscreen and
# PL_TEST_DATA before any test runs, so GUI tests need no display. SERIAL runs each of its tests
# alone: tests that play or record in real time on a sound server time out on a loaded machine.
function(pl_add_test name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # Test code needs little optimisation; the code under test keeps its own flags.
  target_compile_options(${name} PRIVATE -O1)
  target_link_libraries(${name} PRIVATE pl_test_main ${T_LIBS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PL_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;PL_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# pl_add_fuzz(NAME SOURCES a.cpp LIBS x CORPUS seeds-folder [SECONDS n] [RSS_MB n] [ARGS ...] [NO_LEAK_CHECK]
#             [INSTRUMENT libraries it loads at run time])
# A libFuzzer target (only with PL_FUZZ), run as a test for a bounded time over its committed
# seeds. New inputs go to a folder in the build tree; the committed seeds are only read.
function(pl_add_fuzz name)
  cmake_parse_arguments(F "NO_LEAK_CHECK" "CORPUS;SECONDS;RSS_MB" "SOURCES;LIBS;ARGS;INSTRUMENT" ${ARGN})
  if(NOT PL_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  if(NOT F_RSS_MB)
    set(F_RSS_MB 2048)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # A fuzzer is only worth running with the memory checks on.
  set(sanitizers fuzzer)
  if(NOT PL_SANITIZE)
    set(sanitizers fuzzer,address,undefined)
  endif()
  target_compile_options(${name} PRIVATE -fsanitize=${sanitizers})
  target_link_options(${name} PRIVATE -fsanitize=${sanitizers})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${work})
  # The libraries it exercises are built with coverage instrumentation, or it explores blind.
  string(JOIN " " libs ${F_LIBS} ${F_INSTRUMENT})
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _pl_instrument_for_fuzz ${libs})")
  add_test(NAME ${name}
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/run_fuzz.sh $<TARGET_FILE:${name}>
            -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=${F_RSS_MB} -seed=${PL_FUZZ_SEED} ${F_ARGS}
            -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${work} ${F_CORPUS})
  set(props TIMEOUT 120 LABELS fuzz)
  if(F_NO_LEAK_CHECK)
    list(APPEND props ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(${name} PROPERTIES ${props})
endfunction()

# pl_forbid_links(target lib...): the configuration fails when `target` links any of the
# libraries, directly or through another. Checked at the end, once every target exists.
function(pl_forbid_links target)
  # A deferred call reads its arguments' variables when it runs: pass the values themselves.
  string(JOIN " " names ${target} ${ARGN})
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _pl_check_links ${names})")
endfunction()

# pl_forbid_links_below(folder lib... [BELOW folder...]): every library defined under `folder`
# (relative to the source tree) must not link the given libraries, nor any library defined under
# the BELOW folders, directly or through another. Checked at the end, once every target exists.
function(pl_forbid_links_below folder)
  cmake_parse_arguments(F "" "" "BELOW" ${ARGN})
  string(JOIN " " args ${folder} ${F_UNPARSED_ARGUMENTS} BELOW ${F_BELOW})
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _pl_check_links_below ${args})")
endfunction()

# The targets defined in DIR and the folders added below it.
function(_pl_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subs)
    _pl_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The library targets defined below the source folders FOLDER... (relative to the source tree).
function(_pl_libraries_below out)
  get_property(subs DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  set(found "")
  foreach(folder IN LISTS ARGN)
    foreach(sub IN LISTS subs)
      if(sub MATCHES "^${CMAKE_SOURCE_DIR}/${folder}(/|$)")
        _pl_targets_in(${sub} targets)
        foreach(t IN LISTS targets)
          get_target_property(type ${t} TYPE)
          if(type MATCHES "LIBRARY$")
            list(APPEND found ${t})
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_pl_check_links_below folder)
  cmake_parse_arguments(F "" "" "BELOW" ${ARGN})
  _pl_libraries_below(checked ${folder})
  _pl_libraries_below(above ${F_BELOW})
  if(NOT checked)
    message(FATAL_ERROR "pl_forbid_links_below: no library found under ${folder}/")
  endif()
  foreach(target IN LISTS checked)
    _pl_check_links(${target} ${F_UNPARSED_ARGUMENTS} ${above})
  endforeach()
endfunction()

# _pl_layer_case(name file text expected): a sample tree whose one file holds text; the check must
# find exactly one bad include, the one expected names.
function(_pl_layer_case name file text expected)
  set(tree ${CMAKE_BINARY_DIR}/layer_check_${name})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${file} "${text}")
  add_test(NAME layer_check_finds_${name}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake)
  set_tests_properties(layer_check_finds_${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "1 include\\(s\\) break the layers:[ \n]+${expected}\n")
endfunction()

# pl_add_layer_check(): a test that fails naming each file that includes a folder of a higher
# layer (cmake/LayerCheck.cmake), and sample trees that prove the check finds each kind.
function(pl_add_layer_check)
  add_test(NAME layer_check
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake)
  # A small tree with one include of each forbidden kind and allowed ones beside them.
  set(tree ${CMAKE_BINARY_DIR}/layer_check_sample)
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/platform/audio/reader.h "#include <string>\n")
  file(WRITE ${tree}/engine/shell/settings.h "#include \"platform/audio/reader.h\"\n#include \"engine/road/road.h\"\n")
  file(WRITE ${tree}/engine/road/road.h "#include \"engine/shell/settings.h\"\n#include \"windows/shell/menu.h\"\n")
  file(WRITE ${tree}/windows/shell/menu.h "  #  include \"programs/quenmark/start.h\"\n#include \"menu_parts.h\"\n")
  file(WRITE ${tree}/programs/quenmark/start.cpp "#include \"windows/shell/menu.h\"\n")
  add_test(NAME layer_check_finds_upward_includes
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake)
  string(CONCAT expected "3 include\\(s\\) break the layers:[ \n]+"
    "engine/road/road.h includes \"windows/shell/menu.h\" \\(windows/ is above engine/\\)[ \n]+"
    "engine/shell/settings.h includes \"engine/road/road.h\" \\(engine/shell/ is below engine/road/\\)[ \n]+"
    "windows/shell/menu.h includes \"programs/quenmark/start.h\" \\(programs/ is above windows/\\)\n")
  set_tests_properties(layer_check_finds_upward_includes PROPERTIES PASS_REGULAR_EXPRESSION "${expected}")

  # The forms an include can hide in, each in a tree of its own beside an allowed twin.
  _pl_layer_case(angle_brackets
    "engine/road/road.cpp" "#include <windows/shell/menu.h>\n#include <string>\n#include <platform/file/file.h>\n"
    "engine/road/road.cpp includes \"windows/shell/menu.h\" \\(windows/ is above engine/\\)")
  _pl_layer_case(relative
    "engine/road/road.cpp" "#include \"../../windows/shell/menu.h\"\n#include \"../shell/settings.h\"\n#include \"./road.h\"\n"
    "engine/road/road.cpp includes \"../../windows/shell/menu.h\" \\(windows/ is above engine/\\)")
  _pl_layer_case(cc
    "platform/audio/reader.cc" "#include \"engine/road/road.h\"\n"
    "platform/audio/reader.cc includes \"engine/road/road.h\" \\(engine/ is above platform/\\)")
  _pl_layer_case(hpp
    "controls/Lindquar/decoder.hpp" "#include \"windows/shell/menu.h\"\n"
    "controls/Lindquar/decoder.hpp includes \"windows/shell/menu.h\" \\(windows/ is above controls/\\)")
  _pl_layer_case(control_to_control
    "controls/Lindquar/decoder.cpp" "#include \"controls/Wendsley/flac.h\"\n#include \"controls/common/wav.h\"\n#include \"controls/Lindquar/decoder.h\"\n"
    "controls/Lindquar/decoder.cpp includes \"controls/Wendsley/flac.h\" \\(controls/Lindquar/ is not controls/Wendsley/\\)")
endfunction()

function(_pl_check_links target)
  set(forbidden ${ARGN})
  set(todo ${target})
  set(seen "")
  while(todo)
    list(POP_FRONT todo current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
      continue()
    endif()
    set(links "")
    get_target_property(type ${current} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${current} LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
    endif()
    get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link IN_LIST forbidden)
        message(FATAL_ERROR "${target} must not link ${link} (it comes through ${current})")
      endif()
      list(APPEND todo ${link})
    endforeach()
  endwhile()
endfunction()

# Adds coverage instrumentation (-fsanitize=fuzzer-no-link) to the project's own libraries that
# the given ones are or link, once each.
function(_pl_instrument_for_fuzz)
  set(todo ${ARGN})
  set(seen "")
  get_property(done GLOBAL PROPERTY PL_FUZZ_INSTRUMENTED)
  while(todo)
    list(POP_FRONT todo current)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    if(NOT current IN_LIST done)
      set_property(TARGET ${current} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
      list(APPEND done ${current})
    endif()
    get_target_property(links ${current} LINK_LIBRARIES)
    if(links)
      list(APPEND todo ${links})
    endif()
  endwhile()
  set_property(GLOBAL PROPERTY PL_FUZZ_INSTRUMENTED "${done}")
endfunction()
