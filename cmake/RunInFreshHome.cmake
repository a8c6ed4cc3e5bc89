# Runs a test program with HOME and TMPDIR set to one new, empty folder (no Desktop, no
# settings), then removes the folder: the program must not depend on what the user's home holds.
# Usage: cmake -DPROGRAM=path -P RunInFreshHome.cmake
string(RANDOM LENGTH 12 suffix)
set(home "${CMAKE_CURRENT_BINARY_DIR}/fresh-home-${suffix}")
file(MAKE_DIRECTORY "${home}")
set(ENV{HOME} "${home}")
set(ENV{TMPDIR} "${home}")
unset(ENV{XDG_CONFIG_HOME})
unset(ENV{XDG_DATA_HOME})
unset(ENV{XDG_CACHE_HOME})
unset(ENV{XDG_DESKTOP_DIR})
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE rc)
file(REMOVE_RECURSE "${home}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} in a fresh home: ${rc}")
endif()
