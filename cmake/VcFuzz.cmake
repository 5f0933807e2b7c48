# libFuzzer targets (clang only, -DVC_BUILD_FUZZ=ON): each *_fuzz.cpp sits
# beside the code it feeds with outside input. scripts/fuzz.sh builds them in
# their own tree and runs each over its seed corpus (testing/fuzz/<name>/).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VC_BUILD_FUZZ needs clang (CC=clang-16 CXX=clang++-16)")
endif()

add_custom_target(fuzzers)
function(vc_fuzz_target name source)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
endfunction()

vc_fuzz_target(url_fuzz base/url_fuzz.cpp vc_base)
vc_fuzz_target(gitignore_fuzz base/gitignore_fuzz.cpp vc_base)
vc_fuzz_target(text_fuzz base/text_fuzz.cpp vc_base)
vc_fuzz_target(url_gate_fuzz tools/url_gate_fuzz.cpp vc_tools)
vc_fuzz_target(markdown_fuzz tools/markdown_fuzz.cpp vc_tools)
vc_fuzz_target(feed_fuzz tools/feed_fuzz.cpp vc_tools)
vc_fuzz_target(feed_diff_fuzz tools/feed_diff_fuzz.cpp vc_tools)
vc_fuzz_target(text_routines_fuzz analyzer/text_routines_fuzz.cpp vc_analyzer)
vc_fuzz_target(dispatch_fuzz app/dispatch_fuzz.cpp vc_app)
vc_fuzz_target(github_replies_fuzz sync/github/replies_fuzz.cpp vc_sync)
