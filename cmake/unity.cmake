# Unity builds: a target's C++ sources are compiled a few at a time, each batch through a
# generated file that includes them, so that what they share (the standard library, JSON,
# GoogleTest and the templates each instantiates) is read and compiled once per batch instead of
# once per source: a build from nothing (CI's, a fresh clone's) spends about a third less, and
# the test programs, whose sources share the most, well under half.
#
# CMake's own UNITY_BUILD includes the sources by their absolute paths. With ccache's base folder
# (CMakeLists.txt), a second checkout still finds the objects of most batches, but each only
# after running the preprocessor (the batch file's text names the checkout, so ccache's direct
# mode misses), and those whose sources expand __FILE__ not at all: every test source does,
# through GoogleTest's macros, and its object would hold the checkout's own path. These files
# include the sources by paths relative to themselves, the same text in every worktree and build
# folder of the same layout, so a second checkout finds its objects in the direct mode: on this
# project a second checkout's build from a warm cache took about a third of the time it takes
# with CMake's own (all but one of 53 objects found, against 39).

# Sources per batch: more saves little (the shared headers are already read once per eight) and
# makes a change to one source recompile more of its neighbours.
set(PELLORY_UNITY_BATCH_SIZE 8)

# Compiles `target`'s C++ sources in batches. A source that must be compiled alone (a generated
# one, or one whose file-level names clash with another's) keeps its own object: list it in the
# target's PELLORY_UNITY_ALONE property, or mark it GENERATED.
function(pellory_unity_build target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  get_target_property(alone ${target} PELLORY_UNITY_ALONE)
  if(NOT alone)
    set(alone "")
  endif()

  set(kept "")
  set(joined "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      list(APPEND kept "${source}") # a generator expression: known only when generating
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
    get_source_file_property(generated "${path}" TARGET_DIRECTORY ${target} GENERATED)
    cmake_path(GET path FILENAME name)
    if(path MATCHES "\\.cpp$" AND NOT generated AND NOT name IN_LIST alone)
      list(APPEND joined "${path}")
    endif()
    list(APPEND kept "${path}")
  endforeach()
  list(LENGTH joined count)
  if(count LESS 2)
    return()
  endif()

  # As many batches as the size allows, of even sizes, so that none is left far longer.
  math(EXPR batches "(${count} + ${PELLORY_UNITY_BATCH_SIZE} - 1) / ${PELLORY_UNITY_BATCH_SIZE}")
  math(EXPR last "${batches} - 1")
  foreach(index RANGE ${last})
    math(EXPR first "${count} * ${index} / ${batches}")
    math(EXPR length "${count} * (${index} + 1) / ${batches} - ${first}")
    list(SUBLIST joined ${first} ${length} batch)
    _pellory_unity_file(${target} "${binary_dir}/unity" ${index} "${batch}" unity_file)
    list(APPEND kept "${unity_file}")
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES "${kept}")
endfunction()

# Writes the file that compiles `batch` (only when its text changes, so that configuring again
# rebuilds nothing) and keeps the batch's sources in the target as headers, for IDEs.
function(_pellory_unity_file target unity_dir index batch out)
  set(text "// Made by CMake: the sources of ${target} compiled together.\n")
  foreach(path IN LISTS batch)
    file(RELATIVE_PATH relative "${unity_dir}" "${path}")
    string(APPEND text "#include \"${relative}\"\n")
  endforeach()
  set(file "${unity_dir}/${target}_${index}.cpp")
  file(CONFIGURE OUTPUT "${file}" CONTENT "${text}" @ONLY)
  set_source_files_properties(${batch} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  set(${out} "${file}" PARENT_SCOPE)
endfunction()

# Every C++ target declared in `dir` and the folders below it.
function(pellory_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    pellory_targets_below("${subdir}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()
