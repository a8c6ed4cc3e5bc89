# cmake -DSOURCE_DIR=<tree> -P LayerCheck.cmake
# Folders are layers: programs > windows > engine > controls, cdwriter > platform. No file includes
# a folder of a higher layer; within engine/ and windows/, shell/ is below the rest (the converter's
# and the cutter's folders), so it includes nothing of them; a control includes no other control's
# folder but controls/common/. Quoted and angle-bracket includes both count, and a relative include
# counts for the file it reaches. Fails naming every file and include.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "LayerCheck: pass -DSOURCE_DIR=<source tree>")
endif()

set(rank_platform 0)
set(rank_controls 1)
set(rank_cdwriter 1)
set(rank_engine 2)
set(rank_windows 3)
set(rank_programs 4)

set(bad "")
set(files 0)
foreach(layer platform controls cdwriter engine windows programs)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.hpp ${SOURCE_DIR}/${layer}/*.c
    ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.cc ${SOURCE_DIR}/${layer}/*.cxx
    ${SOURCE_DIR}/${layer}/*.hh ${SOURCE_DIR}/${layer}/*.hxx ${SOURCE_DIR}/${layer}/*.inc)
  list(SORT sources)
  foreach(source IN LISTS sources)
    math(EXPR files "${files} + 1")
    string(REPLACE "/" ";" parts "${source}")
    list(GET parts 1 own_part)
    get_filename_component(own_dir ${source} DIRECTORY)
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "#[ \t]*include[ \t]*(\"([^\"]+)\"|<([^>]+)>)")
        continue()
      endif()
      set(included "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
      set(target "${included}")
      if(included MATCHES "^\\.\\.?/")
        # Relative to the including file: judge the file it reaches.
        get_filename_component(target "${SOURCE_DIR}/${own_dir}/${included}" ABSOLUTE)
        file(RELATIVE_PATH target "${SOURCE_DIR}" "${target}")
      endif()
      if(NOT target MATCHES "^([^/]+)/([^/]+)/")
        continue()  # beside the file itself, or outside the layers
      endif()
      set(top "${CMAKE_MATCH_1}")
      set(part "${CMAKE_MATCH_2}")
      if(NOT DEFINED rank_${top})
        continue()
      endif()
      if(rank_${top} GREATER rank_${layer})
        list(APPEND bad "${source} includes \"${included}\" (${top}/ is above ${layer}/)")
      elseif(top STREQUAL layer AND layer MATCHES "^(engine|windows)$"
             AND own_part STREQUAL "shell" AND NOT part STREQUAL "shell")
        list(APPEND bad "${source} includes \"${included}\" (${layer}/shell/ is below ${layer}/${part}/)")
      elseif(top STREQUAL "controls" AND layer STREQUAL "controls"
             AND NOT part STREQUAL own_part AND NOT part STREQUAL "common")
        list(APPEND bad "${source} includes \"${included}\" (controls/${own_part}/ is not controls/${part}/)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(files EQUAL 0)
  message(FATAL_ERROR "LayerCheck: no sources found below ${SOURCE_DIR}")
endif()
if(bad)
  list(LENGTH bad count)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "LayerCheck: ${count} include(s) break the layers:\n  ${text}")
endif()
message(STATUS "LayerCheck: ${files} files, no include breaks the layers")
