# The back end's targets. Each one lists its sources and the targets and
# system libraries it links, and belongs to a layer; dependencies point down
# only. Layers, lowest first:
#
#   base         base/: core, URL, HTTP client, walker and ignore rules, regex
#   config       config/: the credential store and the product settings
#   subsystem    tools, sync, analyzer, bridge, game
#   app_core     the application's frame: invoke record, argument reading,
#                states, permission check, assets
#   app          the command table and dispatcher, which link every subsystem
#   top          the desktop shell, the executables, the benchmarks
#
# Two layers stand apart: `testing` (shared test support: links base only,
# and only tests link it) and `test` (test binaries: may link anything).
# Once every folder has been read, vc_check_layers() fails the configuration
# when a target links a target of a higher layer or its sources include a
# header of one, and vc_check_listed_sources() when a source file of the tree
# belongs to no target.

set(VC_LAYERS base config subsystem app_core app top)

# Precompiled headers: one set for the libraries and one for the test
# binaries, each compiled once and reused by every target built with the
# same flags (the game, built with its own floating-point flags, keeps its own).
set(VC_LIBRARY_PCH <nlohmann/json.hpp> <string> <vector> <map>)
set(VC_TEST_PCH <gtest/gtest.h> <nlohmann/json.hpp>)

function(_vc_layer_rank layer out)
  list(FIND VC_LAYERS "${layer}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

function(_vc_register name layer)
  if(NOT layer STREQUAL "testing" AND NOT layer STREQUAL "test")
    _vc_layer_rank("${layer}" rank)
    if(rank LESS 0)
      message(FATAL_ERROR "${name}: unknown layer '${layer}' (one of ${VC_LAYERS}, testing, test)")
    endif()
  endif()
  set_property(TARGET ${name} PROPERTY VC_LAYER ${layer})
  set_property(GLOBAL APPEND PROPERTY VC_TARGETS ${name})
endfunction()

# Records the sources of a library or program for the include check: the
# target keeps their full paths, and a library of a layer owns the headers of
# the same name beside them ("sync/records.h" belongs to the target that
# builds "sync/records.cpp"); a header without a source of its name belongs
# to the lowest layer that builds a source in its folder.
function(_vc_own_sources name)
  get_target_property(layer ${name} VC_LAYER)
  _vc_layer_rank("${layer}" rank)
  set(paths "")
  foreach(src IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
    list(APPEND paths ${path})
    if(rank LESS 0 AND NOT layer STREQUAL "testing")
      continue()
    endif()
    cmake_path(REMOVE_EXTENSION path LAST_ONLY OUTPUT_VARIABLE stem)
    string(MD5 key "${stem}")
    set_property(GLOBAL PROPERTY VC_OWNER_${key} ${name})
    cmake_path(GET path PARENT_PATH dir)
    string(MD5 key "${dir}")
    get_property(lowest GLOBAL PROPERTY VC_FOLDER_OWNER_${key})
    if(lowest)
      get_target_property(lowest_layer ${lowest} VC_LAYER)
      _vc_layer_rank("${lowest_layer}" lowest_rank)
      if(NOT rank LESS lowest_rank)
        continue()
      endif()
    endif()
    set_property(GLOBAL PROPERTY VC_FOLDER_OWNER_${key} ${name})
  endforeach()
  set_property(TARGET ${name} PROPERTY VC_OWN_SOURCES ${paths})
endfunction()

# Records the files of the current folder that a target builds.
function(_vc_claim_sources)
  foreach(src IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
    set_property(GLOBAL APPEND PROPERTY VC_LISTED_SOURCES ${path})
  endforeach()
endfunction()

# The precompiled headers of a target: the shared set of its kind by default,
# PCH <headers...> for a set of its own, NO_PCH for none.
function(_vc_use_pch name shared_from)
  cmake_parse_arguments(PCH "NO_PCH" "" "PCH" ${ARGN})
  if(PCH_NO_PCH)
    return()
  elseif(PCH_PCH)
    target_precompile_headers(${name} PRIVATE ${PCH_PCH})
  else()
    target_precompile_headers(${name} REUSE_FROM ${shared_from})
  endif()
endfunction()

# vc_library(<name> LAYER <layer> [SOURCES <files...>] [DEPS <targets...>]
#            [PRIVATE_DEPS <targets...>] [PCH <headers...> | NO_PCH])
# A static library of the current folder, or an interface library when it has
# no sources (header-only). DEPS are linked publicly: the target's headers
# use them. PRIVATE_DEPS serve its sources only.
function(vc_library name)
  cmake_parse_arguments(ARG "NO_PCH" "LAYER" "SOURCES;DEPS;PRIVATE_DEPS;PCH" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vc_library(${name}): unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set(pass "")
    if(ARG_NO_PCH)
      set(pass NO_PCH)
    elseif(ARG_PCH)
      set(pass PCH ${ARG_PCH})
    endif()
    _vc_use_pch(${name} vc_library_pch ${pass})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  _vc_register(${name} ${ARG_LAYER})
  _vc_claim_sources(${ARG_SOURCES})
  _vc_own_sources(${name} ${ARG_SOURCES})
endfunction()

# vc_executable(<name> [LAYER <layer>] SOURCES <files...> [DEPS <targets...>])
# A program of the current folder; layer `top` unless given.
function(vc_executable name)
  cmake_parse_arguments(ARG "" "LAYER" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LAYER)
    set(ARG_LAYER top)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  _vc_register(${name} ${ARG_LAYER})
  _vc_claim_sources(${ARG_SOURCES})
  _vc_own_sources(${name} ${ARG_SOURCES})
endfunction()

# vc_test(<name> SOURCES <files...> DEPS <targets...> [ENVIRONMENT <VAR=value...>]
#         [RESOURCE_LOCK <resources...>] [PCH <headers...> | NO_PCH] [NO_MAIN])
# The test binary vc_<name>_tests of the current folder, run by CTest as
# <name> with VC_SOURCE_DIR, VC_BINARY_DIR and VC_CHECK_CONTRACT=1 set; CTest runs no two tests
# that hold the same RESOURCE_LOCK at once (`keyring`: the one throwaway
# keyring). Does nothing unless the tests are built (the sources still count
# as listed).
function(vc_test name)
  cmake_parse_arguments(ARG "NO_PCH;NO_MAIN" "" "SOURCES;DEPS;ENVIRONMENT;RESOURCE_LOCK;PCH" ${ARGN})
  _vc_claim_sources(${ARG_SOURCES})
  if(NOT VC_BUILD_TESTS)
    return()
  endif()
  set(binary vc_${name}_tests)
  add_executable(${binary} ${ARG_SOURCES})
  target_link_libraries(${binary} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${binary} PRIVATE GTest::gtest_main)
  endif()
  set(pass "")
  if(ARG_NO_PCH)
    set(pass NO_PCH)
  elseif(ARG_PCH)
    set(pass PCH ${ARG_PCH})
  endif()
  _vc_use_pch(${binary} vc_test_pch ${pass})
  # The sources are compiled VC_TEST_BATCH at a time, each batch as one unit:
  # that more than halves the time the tests take to build, most of which
  # goes into the same test-framework code, compiled for every file. So the
  # names in one test file's anonymous namespace must differ from those of
  # the files listed next to it (helpers several files share go into a
  # header).
  if(VC_TEST_BATCH GREATER 1)
    set_target_properties(${binary} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VC_TEST_BATCH})
  endif()
  _vc_register(${binary} test)
  add_test(NAME ${name} COMMAND ${binary} --gtest_brief=1)
  # VC_CHECK_CONTRACT: every command call is checked against the command
  # table's contract (app/contract.h).
  set(environment VC_SOURCE_DIR=${PROJECT_SOURCE_DIR} VC_BINARY_DIR=${PROJECT_BINARY_DIR} VC_CHECK_CONTRACT=1
                  ${ARG_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
endfunction()

# vc_benchmark(<name> SOURCES <files...> DEPS <targets...>)
# A Google Benchmark program of the current folder, built with
# -DVC_BUILD_BENCH=ON; CTest does not run it.
function(vc_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  _vc_claim_sources(${ARG_SOURCES})
  if(VC_BUILD_BENCH)
    vc_executable(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} benchmark::benchmark)
    # A benchmark may measure a command against the test support's local
    # servers (the fake GitHub), as the tests do.
    set_target_properties(${name} PROPERTIES VC_BENCH ON)
  endif()
endfunction()

# vc_fuzzer(<name> SOURCES <files...> DEPS <targets...>)
# A libFuzzer program of the current folder, built with -DVC_BUILD_FUZZ=ON
# (cmake/VcFuzz.cmake) into the top of the build tree, where scripts/fuzz.sh
# finds it. With VC_BUILD_FUZZ_REPLAY (on by default) the other trees but the
# sanitizer one build it too, with cmake/fuzz_replay_main.cpp in place of
# libFuzzer (it runs the target over the files it is given): a fuzz target
# that no longer compiles, or whose DEPS miss a library it uses, then fails
# the release build everyone runs before landing, not only the clang tree of
# CI's fuzz stage (which builds them anyway, so CI turns this off).
function(vc_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  _vc_claim_sources(${ARG_SOURCES})
  if(VC_BUILD_FUZZ)
    vc_executable(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
    add_dependencies(fuzzers ${name})
  elseif(VC_BUILD_FUZZ_REPLAY AND NOT VC_SANITIZE)
    if(NOT TARGET vc_fuzz_replay_main)
      add_library(vc_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    endif()
    vc_executable(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} vc_fuzz_replay_main)
    _vc_use_pch(${name} vc_library_pch)
  endif()
endfunction()

# vc_unbuilt_sources(<files...>): files of the current folder that a part of
# the build switched off would build (the desktop shell), so that the check of
# listed files does not report them.
function(vc_unbuilt_sources)
  _vc_claim_sources(${ARGN})
endfunction()

# The donors of the shared precompiled headers: each compiles its header set
# once for every target that reuses it.
function(vc_shared_pch)
  set(stub ${PROJECT_BINARY_DIR}/pch/pch_stub.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// Compiles the shared precompiled headers.\n")
  add_library(vc_library_pch OBJECT ${stub})
  target_link_libraries(vc_library_pch PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(vc_library_pch PRIVATE ${VC_LIBRARY_PCH})
  if(VC_BUILD_TESTS)
    add_library(vc_test_pch OBJECT ${stub})
    target_link_libraries(vc_test_pch PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
    target_precompile_headers(vc_test_pch PRIVATE ${VC_TEST_PCH})
  endif()
endfunction()

# What `name` links itself, private and public.
function(_vc_direct_deps name out)
  get_target_property(kind ${name} TYPE)
  set(deps "")
  if(NOT kind STREQUAL "INTERFACE_LIBRARY")
    get_target_property(linked ${name} LINK_LIBRARIES)
    if(linked)
      list(APPEND deps ${linked})
    endif()
  endif()
  get_target_property(iface ${name} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND deps ${iface})
  endif()
  list(TRANSFORM deps REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
  list(REMOVE_DUPLICATES deps)
  set(${out} ${deps} PARENT_SCOPE)
endfunction()

# Fails when a target of the project links a target of a higher layer, when a
# target outside the tests links the shared test support, or when a target
# reaches a library that vc_forbid_links() keeps from it. Benchmarks may link
# the test support too.
function(vc_check_layers)
  get_property(targets GLOBAL PROPERTY VC_TARGETS)
  set(errors "")
  foreach(name IN LISTS targets)
    get_target_property(layer ${name} VC_LAYER)
    get_target_property(is_bench ${name} VC_BENCH)
    _vc_layer_rank("${layer}" rank)
    _vc_direct_deps(${name} deps)
    foreach(dep IN LISTS deps)
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(dep_layer ${dep} VC_LAYER)
      if(NOT dep_layer)
        continue()  # a system library
      endif()
      _vc_layer_rank("${dep_layer}" dep_rank)
      if(layer STREQUAL "test")
        continue()
      elseif(dep_layer STREQUAL "test")
        list(APPEND errors "${name} (${layer}) links the test binary ${dep}")
      elseif(dep_layer STREQUAL "testing")
        if(NOT layer STREQUAL "testing" AND NOT is_bench)
          list(APPEND errors "${name} (${layer}) links the test support ${dep}: only tests may")
        endif()
      elseif(layer STREQUAL "testing")
        if(dep_rank GREATER 0)
          list(APPEND errors "${name} (testing) links ${dep} (${dep_layer}): test support links base only")
        endif()
      elseif(dep_rank GREATER rank)
        list(APPEND errors "${name} (${layer}) links ${dep} (${dep_layer}), a higher layer")
      endif()
    endforeach()
  endforeach()

  # Libraries a target must not reach, even through others.
  get_property(rules GLOBAL PROPERTY VC_FORBIDDEN_LINKS)
  foreach(rule IN LISTS rules)
    string(REPLACE "=" ";" parts "${rule}")
    list(GET parts 0 name)
    list(GET parts 1 banned)
    if(NOT TARGET ${name})
      continue()
    endif()
    set(seen "")
    set(queue ${name})
    while(queue)
      list(POP_FRONT queue current)
      if(current IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${current})
      if(NOT TARGET ${current})
        continue()
      endif()
      _vc_direct_deps(${current} deps)
      foreach(dep IN LISTS deps)
        if(dep STREQUAL banned)
          list(APPEND errors "${name} must not link ${banned}, but ${current} does")
        endif()
        list(APPEND queue ${dep})
      endforeach()
    endwhile()
  endforeach()

  foreach(name IN LISTS targets)
    _vc_check_includes(${name} include_errors)
    list(APPEND errors ${include_errors})
  endforeach()

  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Dependencies must point down only:\n  ${text}")
  endif()
endfunction()

# The project files that `file` includes by their path from the project's
# root ("base/json.h"), read once per file.
function(_vc_file_includes file out)
  string(MD5 key "${file}")
  get_property(read GLOBAL PROPERTY VC_INCLUDES_${key} SET)
  if(NOT read)
    set(found "")
    if(EXISTS ${file})
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line IN LISTS lines)
        # (Two steps: the arguments of one if() are expanded before it matches.)
        if(line MATCHES "include[ \t]*\"([^\"]+)\"")
          set(path ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1})
          if(EXISTS ${path})
            list(APPEND found ${path})
          endif()
        endif()
      endforeach()
    endif()
    set_property(GLOBAL PROPERTY VC_INCLUDES_${key} "${found}")
  endif()
  get_property(found GLOBAL PROPERTY VC_INCLUDES_${key})
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The target a project header belongs to (see _vc_own_sources), or nothing.
function(_vc_header_owner header out)
  cmake_path(REMOVE_EXTENSION header LAST_ONLY OUTPUT_VARIABLE stem)
  string(MD5 key "${stem}")
  get_property(owner GLOBAL PROPERTY VC_OWNER_${key})
  if(NOT owner)
    cmake_path(GET header PARENT_PATH dir)
    string(MD5 key "${dir}")
    get_property(owner GLOBAL PROPERTY VC_FOLDER_OWNER_${key})
  endif()
  set(${out} "${owner}" PARENT_SCOPE)
endfunction()

# The headers a target's sources include, and those they include in turn
# within the target's own layer, must belong to its layer or a lower one; the
# test support's only to the test support. Tests and programs of the top
# layer may include anything.
function(_vc_check_includes name out)
  set(errors "")
  get_target_property(layer ${name} VC_LAYER)
  get_target_property(sources ${name} VC_OWN_SOURCES)
  _vc_layer_rank("${layer}" rank)
  if(layer STREQUAL "test" OR layer STREQUAL "top" OR NOT sources)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(queue ${sources})
  set(seen ${sources})
  while(queue)
    list(POP_FRONT queue file)
    _vc_file_includes(${file} included)
    foreach(header IN LISTS included)
      if(header IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${header})
      _vc_header_owner(${header} owner)
      if(NOT owner)
        continue()
      endif()
      get_target_property(owner_layer ${owner} VC_LAYER)
      _vc_layer_rank("${owner_layer}" owner_rank)
      file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${header})
      file(RELATIVE_PATH from ${PROJECT_SOURCE_DIR} ${file})
      if(owner_layer STREQUAL "testing" AND NOT layer STREQUAL "testing")
        list(APPEND errors "${name} (${layer}) includes ${shown} of the test support ${owner} (from ${from}): only tests may")
      elseif(layer STREQUAL "testing" AND NOT owner_layer STREQUAL "testing" AND owner_rank GREATER 0)
        list(APPEND errors "${name} (testing) includes ${shown} of ${owner} (${owner_layer}) (from ${from}): test support uses base only")
      elseif(owner_rank GREATER rank AND NOT layer STREQUAL "testing")
        list(APPEND errors "${name} (${layer}) includes ${shown} of ${owner} (${owner_layer}), a higher layer (from ${from})")
      elseif(owner_layer STREQUAL layer)
        list(APPEND queue ${header})
      endif()
    endforeach()
  endwhile()
  set(${out} "${errors}" PARENT_SCOPE)
endfunction()

# vc_forbid_links(<target> <libraries...>): `target` must not reach any of
# `libraries`, directly or through the targets it links.
function(vc_forbid_links name)
  foreach(lib IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY VC_FORBIDDEN_LINKS "${name}=${lib}")
  endforeach()
endfunction()

# Fails when a C or C++ source below one of `folders` belongs to no target:
# a file left out of its folder's list would otherwise never be compiled.
function(vc_check_listed_sources)
  get_property(listed GLOBAL PROPERTY VC_LISTED_SOURCES)
  set(patterns "")
  foreach(folder IN LISTS ARGN)
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.cc
         ${PROJECT_SOURCE_DIR}/${folder}/*.c)
  endforeach()
  # Re-checked at every build, so a new file fails the next build, not the
  # next fresh configuration.
  file(GLOB_RECURSE present CONFIGURE_DEPENDS ${patterns})
  set(missing "")
  list(FILTER present EXCLUDE REGEX "/testdata/")  # fixtures, not code of ours
  foreach(path IN LISTS present)
    if(NOT path IN_LIST listed)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
      list(APPEND missing ${rel})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " text)
    message(FATAL_ERROR "These sources belong to no target; list them in their folder's CMakeLists.txt:\n  ${text}")
  endif()
endfunction()
