# The layers of the code, written once: which folder may include from
# which.  Run by ctest (cmake -DSOURCE_DIR=... -P cmake/layers.cmake); it
# fails, naming each, when a file includes from a folder above its own or
# beside it, or when a folder of code has no place here.
cmake_minimum_required(VERSION 3.25)

# The host's stack, top to bottom.  A folder includes from its own folder
# and from the rows below its own row, never from another folder of its own
# row, never from above: so there is no cycle of folders.
set(HOST_LAYERS
  "flow"                                   # the entry of svcprog, the service menus
  "adjust maintenance sensors testprint"   # the procedures
  "svcctl"                                 # scripted service steps
  "commands patterns"                      # building blocks: frames and operations, check patterns
  "link"                                   #   the forward and reverse channels, replies, the record
  "console"                                #   screen operations, selectors, keys
  "model"                                  # the model table, EEPROM fields by name
  "platform"                               # what the programs run on: DOS, the BIOS, Linux
  "wire")                                  # what host and device share

# Folders beside the host's stack, and what each of them stands on.
set(BESIDE
  "pxsend: platform wire"                  # the sender links nothing of svcprog
  "spool:"                                 # the spool files' generator, on its own
  "vprinter: platform wire"                # the device: nothing of the host's blocks
  "ppdev: vprinter platform wire")         # the ppdev driver's model, in front of the device

# Test support: may include anything.
set(ANYTHING testing fuzz)
# Test code in the other folders may include anything too: the tests, the
# benchmarks, and these headers of shared test support.
set(TEST_FILE_REGEX "(_test\\.cpp|_bench\\.cpp|_fixture\\.h)$")
set(TEST_SUPPORT
  adjust/test_series.h flow/e2e_boot.h link/test_peripheral.h maintenance/test_screens.h
  patterns/test_capture.h)
# A program's own files (its entry FOLDER/NAME_main.cpp, and the vprinter
# tool's command line beside the device) may include these beyond their
# folder's place: an entry chooses the virtual printer as the port's
# backend, and the vprinter tool names EEPROM bytes by the field table.
set(PROGRAM_FILE_REGEX "(_main\\.cpp|^vprinter/tool[a-z_]*\\.(cpp|h))$")
set(PROGRAM_MAY vprinter/port_virtual.h model/eeprom_fields.h)

# What `folder` may include, in ${out}; "*" for anything.
function(allowed_for folder out)
  if(folder IN_LIST ANYTHING)
    set(${out} "*" PARENT_SCOPE)
    return()
  endif()
  foreach(entry IN LISTS BESIDE)
    string(REGEX MATCH "^([a-z_]+):(.*)$" _ "${entry}")
    if(CMAKE_MATCH_1 STREQUAL folder)
      separate_arguments(below UNIX_COMMAND "${CMAKE_MATCH_2}")
      set(${out} ${folder} ${below} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(found OFF)
  set(below "")
  foreach(row IN LISTS HOST_LAYERS)
    separate_arguments(row_folders UNIX_COMMAND "${row}")
    if(found)
      list(APPEND below ${row_folders})
    elseif(folder IN_LIST row_folders)
      set(found ON)
    endif()
  endforeach()
  if(found)
    set(${out} ${folder} ${below} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "layers.cmake: run with -DSOURCE_DIR=<the source tree>")
endif()

file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(faults "")
set(checked 0)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder} OR folder MATCHES "^(\\.|build)")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  if(NOT sources)
    continue()
  endif()
  allowed_for(${folder} allowed)
  if(NOT allowed)
    list(APPEND faults "${folder}/: a folder of code with no place in the layers (cmake/layers.cmake)")
    continue()
  endif()
  foreach(file IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    if(allowed STREQUAL "*" OR file MATCHES "${TEST_FILE_REGEX}" OR file IN_LIST TEST_SUPPORT)
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z0-9_]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"(([a-z0-9_]+)/[^\"]*)\"" _ "${line}")
      set(header ${CMAKE_MATCH_1})
      set(from ${CMAKE_MATCH_2})
      if(from IN_LIST allowed)
        continue()
      endif()
      if(file MATCHES "${PROGRAM_FILE_REGEX}" AND header IN_LIST PROGRAM_MAY)
        continue()
      endif()
      list(APPEND faults "${file}: includes ${header}, from ${from}/, which ${folder}/ may not include from")
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The layers are broken:\n  ${text}")
endif()
message(STATUS "layers: ${checked} files, every include from its own layer or below")
