# The layers of the program and the include roots that keep them apart.
#
# Every layer is one static library whose headers are reachable only through
# its own include root: a folder in the build tree holding a link to the
# layer's source folder (or, for the platform's player side, to its
# player-facing headers alone). A library names the layers it uses as
# PRIVATE dependencies, so it sees their roots and no other: an include of a
# layer it does not name fails to build.

set(QUELP_ROOTS ${CMAKE_BINARY_DIR}/include)

# quelp_root(ROOT PATH...): the include root ROOT exposes each PATH (a file or
# folder under src/) at the same path below it.
function(quelp_root root)
  foreach(path ${ARGN})
    set(link ${QUELP_ROOTS}/${root}/${path})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    set(target ${CMAKE_SOURCE_DIR}/src/${path})
    set(current "")
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} current)
    endif()
    if(NOT current STREQUAL target)
      file(REMOVE ${link})
      file(CREATE_LINK ${target} ${link} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# The libraries of the machine (sinks, audio files, host terminal, sim pictures) are not
# the player's: in the player's layers their headers are answered by one
# that stops the build, found before the system's.
set(QUELP_MACHINE_ONLY_HEADERS
  fluidsynth.h rtmidi/RtMidi.h RtMidi.h jack/jack.h jack/midiport.h curses.h ncurses.h ncursesw/curses.h term.h ncursesw/term.h
  png.h libpng16/png.h sndfile.h pulse/pulseaudio.h)
foreach(header ${QUELP_MACHINE_ONLY_HEADERS})
  file(CONFIGURE OUTPUT ${QUELP_ROOTS}/machine_only/${header}
    CONTENT "#error \"<${header}> belongs to the machine's libraries: player code reaches the machine through platform/platform.h\"\n")
endforeach()

# quelp_layer(NAME [USES LAYER...]): the library quelp_NAME of src/NAME/*.cpp,
# its headers exposed as "NAME/...", using the named layers below it.
function(quelp_layer name)
  cmake_parse_arguments(LAYER "" "" "USES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(quelp_${name} STATIC ${sources})
  quelp_root(${name} ${name})
  target_include_directories(quelp_${name} PUBLIC ${QUELP_ROOTS}/${name})
  target_include_directories(quelp_${name} BEFORE PRIVATE ${QUELP_ROOTS}/machine_only)
  foreach(used ${LAYER_USES})
    target_link_libraries(quelp_${name} PRIVATE quelp_${used})
  endforeach()
endfunction()

# quelp_machine_library(NAME FOLDER [EXCLUDE REGEX] [USES NAME...] [LIBS TARGET...]):
# the library quelp_NAME of src/FOLDER/**/*.cpp (less the files whose path
# matches REGEX), its headers exposed as "FOLDER/...", using the named
# libraries of the machine side (platform_api: the player-facing headers
# alone) and the system's LIBS, all PRIVATE: an include of a folder it does
# not name fails to build.
function(quelp_machine_library name folder)
  cmake_parse_arguments(LIB "" "EXCLUDE" "USES;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  if(LIB_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${LIB_EXCLUDE}")
  endif()
  add_library(quelp_${name} STATIC ${sources})
  quelp_root(${name} ${folder})
  target_include_directories(quelp_${name} PUBLIC ${QUELP_ROOTS}/${name})
  foreach(used ${LIB_USES})
    target_link_libraries(quelp_${name} PRIVATE quelp_${used})
  endforeach()
  target_link_libraries(quelp_${name} PRIVATE ${LIB_LIBS})
endfunction()
