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
# Test code in the other folders may include anything too: the tests and
# the benchmarks, and the headers only test code includes.
set(TEST_FILE_REGEX "(_test\\.cpp|_bench\\.cpp)$")
# A program's own files (its entry FOLDER/NAME_main.cpp, and the vprinter
# tool's command line beside the device) may include these beyond their
# folder's place: an entry chooses the virtual printer as the port's
# backend, and the vprinter tool names EEPROM bytes by the field table and
# shows them decoded, in text and JSON, as svcctl does.
set(PROGRAM_FILE_REGEX "(_main\\.cpp|^vprinter/tool[a-z_]*\\.(cpp|h))$")
set(PROGRAM_MAY vprinter/port_virtual.h model/eeprom_fields.h model/eeprom_settings.h model/eeprom_json.h)
# Single crossings that are meant, FILE HEADER, each with its reason.
set(CROSSINGS
  # The visit report shows the pages the virtual printer put out, cut with
  # the printer's own reading of its page files.
  "svcctl/report.cpp vprinter/page_crop.h")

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

# Every file of code, with the project headers it includes.
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(all_files "")
set(faults "")
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder} OR folder MATCHES "^(\\.|build)")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(file IN LISTS sources)
    list(APPEND all_files ${file})
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z0-9_]+/")
    set(headers "")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "\"([a-z0-9_]+/[^\"]*)\"" _ "${line}")
      list(APPEND headers ${CMAKE_MATCH_1})
      set_property(GLOBAL APPEND PROPERTY "includers:${CMAKE_MATCH_1}" ${file})
    endforeach()
    set_property(GLOBAL PROPERTY "includes:${file}" ${headers})
  endforeach()
endforeach()

# Test code: the tests and benchmarks, test support's folders, and every
# header that only test code includes (a fixture beside the tests it
# serves), found until nothing more is.
set(test_code "")
foreach(file IN LISTS all_files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(file MATCHES "${TEST_FILE_REGEX}" OR folder IN_LIST ANYTHING)
    list(APPEND test_code ${file})
  endif()
endforeach()
set(grew ON)
while(grew)
  set(grew OFF)
  foreach(file IN LISTS all_files)
    if(NOT file MATCHES "\\.h$" OR file IN_LIST test_code)
      continue()
    endif()
    get_property(includers GLOBAL PROPERTY "includers:${file}")
    if(NOT includers)
      continue()
    endif()
    set(only_tests ON)
    foreach(includer IN LISTS includers)
      if(NOT includer IN_LIST test_code)
        set(only_tests OFF)
        break()
      endif()
    endforeach()
    if(only_tests)
      list(APPEND test_code ${file})
      set(grew ON)
    endif()
  endforeach()
endwhile()

# The product's files against the layers.
set(checked 0)
foreach(file IN LISTS all_files)
  if(file IN_LIST test_code)
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" folder "${file}")
  allowed_for(${folder} allowed)
  if(NOT allowed)
    list(APPEND faults "${folder}/: a folder of code with no place in the layers (cmake/layers.cmake)")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  get_property(headers GLOBAL PROPERTY "includes:${file}")
  foreach(header IN LISTS headers)
    string(REGEX MATCH "^[^/]+" from "${header}")
    if(from IN_LIST allowed)
      continue()
    endif()
    if(file MATCHES "${PROGRAM_FILE_REGEX}" AND header IN_LIST PROGRAM_MAY)
      continue()
    endif()
    if("${file} ${header}" IN_LIST CROSSINGS)
      continue()
    endif()
    list(APPEND faults "${file}: includes ${header}, from ${from}/, which ${folder}/ may not include from")
  endforeach()
endforeach()

if(faults)
  list(REMOVE_DUPLICATES faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The layers are broken:\n  ${text}")
endif()
message(STATUS "layers: ${checked} files of the programs, every include from their own layer or below")
